// Reads the header fields of a serialised message without decoding it. Each
// operation holds a reference to the buffer while reading and reads only
// inside it.
#pragma once

#include <cstdint>

#include "MessageBuffer.h"

class CMessageUtils {
public:
    // The int32 at offset 0; 0 for a null buffer or one shorter than 4 bytes.
    static int DecodeMessageID(MessageBufferIntf* buffer);
    // The byte at offset 4; 1 for a null buffer or one shorter than 5 bytes.
    static unsigned char DecodeMessageType(MessageBufferIntf* buffer);
    // The uint32 at offset 5 of a response (type 3) of at least 9 bytes;
    // 0 otherwise, for requests too.
    static uint32_t DecodeBlockingID(MessageBufferIntf* buffer);
};
