// Message constants and the message interface.
//
// Wire layout of a message (the frame body; all integers big-endian):
//   0  4  message id (int32)                      every message
//   4  1  message type (uint8: 1, 2 or 3)         every message
//   5  4  blocking id (uint32)                    types 2 and 3 only
//   5/9   content, as the concrete class encodes it (may be empty)
#pragma once

#include "MessageBuffer.h"
#include "ObjectModel.h"

class CMessageConstants {
public:
    static constexpr unsigned char MESSAGE_TYPE_ASYNC = 1;             // one-way message
    static constexpr unsigned char MESSAGE_TYPE_BLOCKING_REQUEST = 2;  // sender waits for a response
    static constexpr unsigned char MESSAGE_TYPE_BLOCKING_RESPONSE = 3; // response to a request
    static constexpr int REGISTRATION_MESSAGE_ID = 1;
    // First id of the messages defined above the framework.
    static constexpr int USER_MESSAGE_BASE_ID = 5;
};

class MessageIntf : public virtual ObjectIntf {
public:
    virtual int GetMessageID() const = 0;
    virtual unsigned char GetMessageType() const = 0;
    // Bytes of the serialised message (header, blocking id, content).
    virtual unsigned int GetMessageSize() const = 0;
    // Encodes the message into a new buffer of exactly GetMessageSize() bytes.
    virtual void Serialize(CSmartPointer<MessageBufferIntf>* out) const = 0;
    // Decodes the buffer into this object. False for a null buffer, another
    // id or type, or content that cannot be decoded. Never throws for bad
    // input and never reads outside the buffer.
    virtual bool Deserialize(MessageBufferIntf* buffer) = 0;
    virtual void PrintDebugTrace() = 0;
    ~MessageIntf() override {}
};
