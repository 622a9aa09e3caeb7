/*
 * Packs typed values into one byte buffer per parameter and unpacks them again, both driven by
 * tags in a variadic argument list. The list constructor fills the buffers, Serialize writes them
 * behind a count, Deserialize rebuilds them from received bytes, and GetData decodes them into the
 * caller's variables. Tags are checked when values go in and when they come out, not while the
 * list is on the wire. Each of the three message classes owns a deep copy of a list and forwards
 * its content size, writing and reading to it, so the size and the written bytes agree only while
 * the list stays unchanged between those calls.
 */
#include "VariableData.h"

#include <cstdarg>
#include <cstring>

namespace {

// Hands a newly made message to the caller's handle (or frees it when the
// caller passed none).
void StoreMessage(CSmartPointer<MessageIntf>* out, MessageIntf* message) {
    if (out) {
        *out = message;
    } else {
        // The temporary smart pointer becomes the message's owner and releases it at the end of
        // this block.
        CSmartPointer<MessageIntf> drop(message);
    }
}

// A parameter buffer of `size` bytes (tag + value), filled by `write`.
template <class Writer>
CSmartPointer<MessageBufferIntf> MakeParameter(int tag, int valueSize, Writer write) {
    // One byte for the tag comes on top of the value, so a four-byte value gets a five-byte
    // buffer. valueSize must equal the number of bytes that write emits, because the buffer is not
    // resized afterwards.
    const unsigned int size = static_cast<unsigned int>(1 + valueSize);
    CSmartPointer<MessageBufferIntf> buffer;
    CMessageBuffer::Create(&buffer, size);
    char* cursor = nullptr;
    buffer->GetInternalBuffer(&cursor, nullptr);
    // Writing the tag moves the cursor on, so write starts at byte 1. GetData relies on this
    // layout: it takes byte 0 as the tag and decodes from byte 1.
    CSerializer::SerializePrimitive_Int8(cursor, static_cast<unsigned char>(tag));
    write(cursor);
    return buffer;
}

}  // namespace

CVariableData::CVariableData() {}

CVariableData::CVariableData(int count, ...) {
    // Returning before va_start means there is no va_end to match.
    if (count <= 0) return;
    va_list args;
    va_start(args, count);
    m_Parameters.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The tag decides which type is fetched next. The caller's arguments must have exactly
        // those types, since a mismatch is undefined behaviour and would also misread everything
        // after it.
        const int tag = va_arg(args, int);
        CSmartPointer<MessageBufferIntf> parameter;
        switch (tag) {
            case DATA_TYPE_BYTE: {
                // Types narrower than int are promoted when passed through "...", so they are
                // fetched as int and then cut down. A value of 300 is stored as 44.
                const unsigned char value = static_cast<unsigned char>(va_arg(args, int));
                // The lambda holds the local value by reference, which works because MakeParameter
                // runs it before returning. The other cases do the same.
                parameter = MakeParameter(tag, CSerializer::GetUnsignedByteSize(),
                                          [&](char*& c) { CSerializer::SerializeUnsignedByte(c, value); });
                break;
            }
            case DATA_TYPE_BOOLEAN: {
                // Comparing with zero keeps a value such as 256 true, where a cast to a byte would
                // have made it 0.
                const bool value = va_arg(args, int) != 0;
                parameter = MakeParameter(tag, CSerializer::GetBooleanSize(),
                                          [&](char*& c) { CSerializer::SerializeBoolean(c, value); });
                break;
            }
            case DATA_TYPE_CHAR_A: {
                const char value = static_cast<char>(va_arg(args, int));
                parameter = MakeParameter(tag, CSerializer::GetCharSize(),
                                          [&](char*& c) { CSerializer::SerializeCharA(c, value); });
                break;
            }
            case DATA_TYPE_INT16: {
                // Negative numbers keep their bit pattern: -1 is stored as 0xFFFF and GetData's
                // cast to short turns it back into -1.
                const unsigned short value = static_cast<unsigned short>(va_arg(args, int));
                parameter = MakeParameter(tag, CSerializer::GetPrimitiveSize_Int16(),
                                          [&](char*& c) { CSerializer::SerializePrimitive_Int16(c, value); });
                break;
            }
            case DATA_TYPE_INT32: {
                const unsigned int value = static_cast<unsigned int>(va_arg(args, int));
                parameter = MakeParameter(tag, CSerializer::GetPrimitiveSize_Int32(),
                                          [&](char*& c) { CSerializer::SerializePrimitive_Int32(c, value); });
                break;
            }
            case DATA_TYPE_FLOAT: {
                // A float argument arrives promoted to double, so fetching it as float would be
                // undefined.
                const float value = static_cast<float>(va_arg(args, double));
                parameter = MakeParameter(tag, CSerializer::GetFloatSize(),
                                          [&](char*& c) { CSerializer::SerializeFloat(c, value); });
                break;
            }
            case DATA_TYPE_DOUBLE: {
                const double value = va_arg(args, double);
                parameter = MakeParameter(tag, CSerializer::GetDoubleSize(),
                                          [&](char*& c) { CSerializer::SerializeDouble(c, value); });
                break;
            }
            case DATA_TYPE_STRING_A: {
                const char* value = va_arg(args, const char*);
                // The size and the bytes are both taken from the same pointer. The string has to
                // stay valid only until the constructor returns, as its content is written into
                // the parameter's buffer.
                parameter = MakeParameter(tag, CSerializer::GetStringSizeA(value),
                                          [&](char*& c) { CSerializer::SerializeStringA(c, value); });
                break;
            }
            case DATA_TYPE_MEMORYBUFFER: {
                // The pointer and the length are fetched in separate statements because the order
                // in which function arguments are evaluated is not fixed, and these two must be
                // read in list order.
                const char* data = va_arg(args, const char*);
                const int length = va_arg(args, int);
                parameter = MakeParameter(tag, CSerializer::GetMemoryBufferSize(data, length),
                                          [&](char*& c) { CSerializer::SerializeMemoryBuffer(c, data, length); });
                break;
            }
            case DATA_TYPE_STRING_W: {
                const wchar_t* value = va_arg(args, const wchar_t*);
                parameter = MakeParameter(tag, CSerializer::GetStringSizeW(value),
                                          [&](char*& c) { CSerializer::SerializeStringW(c, value); });
                break;
            }
            case DATA_TYPE_CHAR_W: {
                // wchar_t travels through the variadic list as an int.
                const wchar_t value = static_cast<wchar_t>(va_arg(args, int));
                // The narrow character case uses the same size call, so both kinds of character
                // take equally many bytes.
                parameter = MakeParameter(tag, CSerializer::GetCharSize(),
                                          [&](char*& c) { CSerializer::SerializeCharW(c, value); });
                break;
            }
            default:
                // Unknown tag: the rest of the list cannot be read, so no part of it is kept.
                ClearParameterArray();
                // va_start has already run, so this early exit needs its own va_end.
                va_end(args);
                return;
        }
        m_Parameters.push_back(parameter);
    }
    va_end(args);
}

CVariableData::CVariableData(const CVariableData& other) {
    CopyFrom(other);
}

CVariableData& CVariableData::operator=(const CVariableData& other) {
    // CopyFrom would survive self-assignment, since it finishes the copy before replacing
    // anything; the test just saves the work.
    if (this != &other) CopyFrom(other);
    return *this;
}

CVariableData::~CVariableData() {
    ClearParameterArray();
}

// Makes a deep copy, so the two lists share no buffers. The new list is built aside and swapped in
// last: if an allocation throws, the current parameters are untouched, and after the swap the old
// ones are released with the local vector.
void CVariableData::CopyFrom(const CVariableData& other) {
    std::vector<CSmartPointer<MessageBufferIntf> > copy;
    copy.reserve(other.m_Parameters.size());
    for (const CSmartPointer<MessageBufferIntf>& source : other.m_Parameters) {
        char* data = nullptr;
        unsigned int size = 0;
        if (source) source->GetInternalBuffer(&data, &size);
        // An empty slot is copied as a zero-size buffer instead of being dropped, which keeps the
        // parameter count and the positions intact.
        if (!data) size = 0;
        CSmartPointer<MessageBufferIntf> buffer;
        CMessageBuffer::Create(&buffer, size);
        char* bytes = nullptr;
        buffer->GetInternalBuffer(&bytes, nullptr);
        // memcpy must not be given null pointers even for zero bytes, hence the test.
        if (size > 0) memcpy(bytes, data, size);
        copy.push_back(buffer);
    }
    m_Parameters.swap(copy);
}

void CVariableData::CreateParameterArray(int count) {
    // Clearing first makes every slot a fresh null pointer; resize alone would keep old parameters
    // at the front.
    ClearParameterArray();
    if (count > 0) m_Parameters.resize(static_cast<size_t>(count));
}

void CVariableData::ClearParameterArray() {
    m_Parameters.clear();
}

void CVariableData::GetParameterBytes(int index, const char*& data, unsigned int& size) const {
    // The outputs are reset first, so a bad index and an empty slot both end as null data with
    // size 0. Otherwise data points into the buffer held by the list and is not the caller's to
    // free.
    data = nullptr;
    size = 0;
    if (index < 0 || index >= GetNumberOfArguments()) return;
    const CSmartPointer<MessageBufferIntf>& parameter = m_Parameters[static_cast<size_t>(index)];
    if (!parameter) return;
    char* bytes = nullptr;
    parameter->GetInternalBuffer(&bytes, &size);
    // Null data never comes with a non-zero size, so callers can test the size alone before
    // reading.
    if (!bytes) size = 0;
    data = bytes;
}

// Must mirror Serialize exactly, since the result tells how much room Serialize needs. With
// four-byte integers, two parameters of 5 and 2 bytes give 4 + (4 + 5) + (4 + 2) = 19.
int CVariableData::GetSerializedSize() const {
    int size = CSerializer::GetIntSize();
    for (int i = 0; i < GetNumberOfArguments(); ++i) {
        const char* data;
        unsigned int length;
        GetParameterBytes(i, data, length);
        size += CSerializer::GetIntSize() + static_cast<int>(length);
    }
    return size;
}

void CVariableData::Serialize(char*& cursor) const {
    CSerializer::SerializeInt(cursor, GetNumberOfArguments());
    for (int i = 0; i < GetNumberOfArguments(); ++i) {
        const char* data;
        unsigned int length;
        GetParameterBytes(i, data, length);
        // The length prefix lets Deserialize step over a parameter without understanding its tag.
        // An empty slot is written as length 0, so it still counts as a parameter.
        CSerializer::SerializeMemoryBuffer(cursor, data, static_cast<int>(length));
    }
}

bool CVariableData::Deserialize(CReadCursor& cursor) {
    // The old content goes first, so it is lost even when reading fails.
    ClearParameterArray();
    const int count = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    if (count <= 0) return true;
    // Every parameter takes at least its 4-byte length.
    if (!cursor.CountFits(static_cast<uint64_t>(count), 4)) return false;
    // The slots are allocated only after the count has been checked against the remaining input.
    // With 10 bytes left, a count of 3 would need at least 12 and has already been refused.
    CreateParameterArray(count);
    for (int i = 0; i < count; ++i) {
        char* bytes = nullptr;
        const int length = CSerializer::DeserializeMemoryBuffer(cursor, bytes);
        if (!cursor.Ok()) {
            // Keep what was read completely.
            m_Parameters.resize(static_cast<size_t>(i));
            return false;
        }
        // A negative length is turned into 0 before the cast, because -1 as unsigned would become
        // 4294967295. The tag inside the bytes is not examined here; a wrong one shows up only in
        // GetData.
        CMessageBuffer::Create(&m_Parameters[static_cast<size_t>(i)], length > 0 ? static_cast<unsigned int>(length) : 0,
                               bytes);
    }
    return true;
}

// Only the narrow and wide forms of a character or a string may stand in for each other. Numeric
// tags must be identical, so an INT16 cannot be read as INT32 although the value would fit.
bool CVariableData::TagsMatch(int expected, int stored) {
    if (expected == stored) return true;
    return (expected == DATA_TYPE_CHAR_A && stored == DATA_TYPE_CHAR_W) ||
           (expected == DATA_TYPE_CHAR_W && stored == DATA_TYPE_CHAR_A) ||
           (expected == DATA_TYPE_STRING_A && stored == DATA_TYPE_STRING_W) ||
           (expected == DATA_TYPE_STRING_W && stored == DATA_TYPE_STRING_A);
}

int CVariableData::GetData(int count, ...) const {
    // Reading starts at the first parameter and may stop before the last, but asking for none
    // fails, even on an empty list.
    if (count < 1 || count > GetNumberOfArguments()) return 0;
    va_list args;
    va_start(args, count);
    int result = 1;
    for (int i = 0; i < count && result; ++i) {
        const int expected = va_arg(args, int);
        const char* data;
        unsigned int size;
        GetParameterBytes(i, data, size);
        // The order of these tests matters. An unknown expected tag is refused first, because
        // TagsMatch would accept it if the same number were stored, and the size test guards
        // data[0] against null. The cast makes the stored tag compare as 0 to 255 whether or not
        // char is signed.
        if (!IsKnownTag(expected) || size < 1 || !TagsMatch(expected, static_cast<unsigned char>(data[0]))) {
            result = 0;
            break;
        }
        // The cursor covers this parameter's value bytes only, so a short value fails here and
        // does not run on into other memory.
        CReadCursor cursor(data + 1, size - 1);
        // Decoding follows the expected tag, not the stored one, so a stored STRING_W requested as
        // STRING_A goes through the narrow reader and the caller gets the type it named.
        switch (expected) {
            case DATA_TYPE_BYTE: {
                unsigned char* out = va_arg(args, unsigned char*);
                const unsigned char value = CSerializer::DeserializeUnsignedByte(cursor);
                // The target is written only after a complete decode. A null target skips the
                // value, yet it is still decoded and a short one still fails the call.
                if (cursor.Ok() && out) *out = value;
                break;
            }
            case DATA_TYPE_BOOLEAN: {
                bool* out = va_arg(args, bool*);
                const bool value = CSerializer::DeserializeBoolean(cursor);
                if (cursor.Ok() && out) *out = value;
                break;
            }
            case DATA_TYPE_CHAR_A: {
                char* out = va_arg(args, char*);
                const char value = CSerializer::DeserializeCharA(cursor);
                if (cursor.Ok() && out) *out = value;
                break;
            }
            case DATA_TYPE_INT16: {
                short* out = va_arg(args, short*);
                const short value = static_cast<short>(CSerializer::DeserializePrimitive_Int16(cursor));
                if (cursor.Ok() && out) *out = value;
                break;
            }
            case DATA_TYPE_INT32: {
                int* out = va_arg(args, int*);
                const int value = static_cast<int>(CSerializer::DeserializePrimitive_Int32(cursor));
                if (cursor.Ok() && out) *out = value;
                break;
            }
            case DATA_TYPE_FLOAT: {
                float* out = va_arg(args, float*);
                const float value = CSerializer::DeserializeFloat(cursor);
                if (cursor.Ok() && out) *out = value;
                break;
            }
            case DATA_TYPE_DOUBLE: {
                double* out = va_arg(args, double*);
                const double value = CSerializer::DeserializeDouble(cursor);
                if (cursor.Ok() && out) *out = value;
                break;
            }
            case DATA_TYPE_STRING_A: {
                char** out = va_arg(args, char**);
                char* value = nullptr;
                CSerializer::DeserializeStringA(cursor, value);
                // The array ends up either with the caller or freed here, including when the
                // decode worked but no target was given. delete[] accepts null, which covers a
                // read that allocated nothing.
                if (cursor.Ok() && out) {
                    *out = value;
                } else {
                    delete[] value;
                }
                break;
            }
            case DATA_TYPE_MEMORYBUFFER: {
                char** out = va_arg(args, char**);
                int* length = va_arg(args, int*);
                char* value = nullptr;
                const int n = CSerializer::DeserializeMemoryBuffer(cursor, value);
                // Both targets are needed, because an array without its length is of no use to the
                // caller. If either is null the array is freed, but the parameter still counts as
                // read.
                if (cursor.Ok() && out && length) {
                    *out = value;
                    *length = n > 0 ? n : 0;
                } else {
                    delete[] value;
                }
                break;
            }
            case DATA_TYPE_STRING_W: {
                wchar_t** out = va_arg(args, wchar_t**);
                wchar_t* value = nullptr;
                CSerializer::DeserializeStringW(cursor, value);
                if (cursor.Ok() && out) {
                    *out = value;
                } else {
                    delete[] value;
                }
                break;
            }
            case DATA_TYPE_CHAR_W: {
                wchar_t* out = va_arg(args, wchar_t*);
                const wchar_t value = CSerializer::DeserializeCharW(cursor);
                if (cursor.Ok() && out) *out = value;
                break;
            }
        }
        // Bytes left over behind a value are not an error; only a failed read is. Arrays handed
        // out for earlier parameters stay with the caller, who must free them even when the result
        // is 0.
        if (!cursor.Ok()) result = 0;
    }
    // The break after a tag mismatch leaves only the loop, so that path comes through here too.
    va_end(args);
    return result;
}

// ---------------------------------------------------------------------------

CVariableDataAsyncMessage::CVariableDataAsyncMessage(int messageId, const CVariableData* data)
    : CAsyncMessageBase(messageId) {
    // The copy is deep, so the caller may change or destroy its own list afterwards.
    if (data) m_Data = *data;
}

void CVariableDataAsyncMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, const CVariableData* data) {
    StoreMessage(out, new CVariableDataAsyncMessage(messageId, data));
}

// Has to equal what SerializeContent writes. GetVariableData hands out a modifiable list, so
// finish any changes before the size is taken.
unsigned int CVariableDataAsyncMessage::GetContentSize() const {
    return static_cast<unsigned int>(m_Data.GetSerializedSize());
}

void CVariableDataAsyncMessage::SerializeContent(char*& cursor) const {
    m_Data.Serialize(cursor);
}

// On failure the message keeps whichever parameters were read completely, so the result must be
// checked before the list is used.
bool CVariableDataAsyncMessage::DeserializeContent(CReadCursor& cursor) {
    return m_Data.Deserialize(cursor);
}

// ---------------------------------------------------------------------------

CVariableDataRequestMessage::CVariableDataRequestMessage(int messageId, int responseId, const CVariableData* data)
    : CBlockingRequestMessageBase(messageId, responseId) {
    // Both identifiers go to the base class; the content methods below handle the list alone.
    if (data) m_Data = *data;
}

void CVariableDataRequestMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int responseId,
                                         const CVariableData* data) {
    StoreMessage(out, new CVariableDataRequestMessage(messageId, responseId, data));
}

unsigned int CVariableDataRequestMessage::GetContentSize() const {
    return static_cast<unsigned int>(m_Data.GetSerializedSize());
}

void CVariableDataRequestMessage::SerializeContent(char*& cursor) const {
    m_Data.Serialize(cursor);
}

bool CVariableDataRequestMessage::DeserializeContent(CReadCursor& cursor) {
    return m_Data.Deserialize(cursor);
}

// ---------------------------------------------------------------------------

CVariableDataResponseMessage::CVariableDataResponseMessage(int messageId, uint32_t blockingId,
                                                           const CVariableData* data)
    : CBlockingResponseMessageBase(messageId, blockingId) {
    // The blocking id is likewise passed to the base class and is not part of the content written
    // here.
    if (data) m_Data = *data;
}

void CVariableDataResponseMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId,
                                          const CVariableData* data) {
    StoreMessage(out, new CVariableDataResponseMessage(messageId, blockingId, data));
}

unsigned int CVariableDataResponseMessage::GetContentSize() const {
    return static_cast<unsigned int>(m_Data.GetSerializedSize());
}

void CVariableDataResponseMessage::SerializeContent(char*& cursor) const {
    m_Data.Serialize(cursor);
}

bool CVariableDataResponseMessage::DeserializeContent(CReadCursor& cursor) {
    return m_Data.Deserialize(cursor);
}
