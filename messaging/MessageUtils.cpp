/*
 * Peeks at the fields at fixed offsets of a serialised message, leaving the rest untouched. Each
 * decoder takes the bytes through one helper, checks the length its own field needs and returns a
 * default when the buffer is too short.
 */
#include "MessageUtils.h"

#include "MessageDefs.h"
#include "Serializer.h"

namespace {

// The buffer's bytes, or size 0 when it has none.
void BufferBytes(MessageBufferIntf* buffer, char*& data, unsigned int& size) {
    data = nullptr;
    size = 0;
    buffer->GetInternalBuffer(&data, &size);
    // A size reported along with a null pointer would pass the length checks of the callers.
    if (!data) size = 0;
}

}  // namespace

int CMessageUtils::DecodeMessageID(MessageBufferIntf* buffer) {
    if (!buffer) return 0;
    CSmartPointer<MessageBufferIntf> hold(buffer);
    char* data;
    unsigned int size;
    BufferBytes(buffer, data, size);
    if (size < 4) return 0;
    CReadCursor cursor(data, size);
    return CSerializer::DeserializeInt(cursor);
}

unsigned char CMessageUtils::DecodeMessageType(MessageBufferIntf* buffer) {
    if (!buffer) return CMessageConstants::MESSAGE_TYPE_ASYNC;
    CSmartPointer<MessageBufferIntf> hold(buffer);
    char* data;
    unsigned int size;
    BufferBytes(buffer, data, size);
    if (size < 5) return CMessageConstants::MESSAGE_TYPE_ASYNC;
    return static_cast<unsigned char>(data[4]);
}

uint32_t CMessageUtils::DecodeBlockingID(MessageBufferIntf* buffer) {
    if (!buffer) return 0;
    CSmartPointer<MessageBufferIntf> hold(buffer);
    char* data;
    unsigned int size;
    BufferBytes(buffer, data, size);
    // Id in bytes 0 to 3, type in 4, blocking id in 5 to 8: a 9-byte response leaves the cursor
    // exactly 4 bytes.
    if (size < 9 || static_cast<unsigned char>(data[4]) != CMessageConstants::MESSAGE_TYPE_BLOCKING_RESPONSE)
        return 0;
    CReadCursor cursor(data + 5, size - 5);
    return CSerializer::DeserializeUnsignedInt(cursor);
}
