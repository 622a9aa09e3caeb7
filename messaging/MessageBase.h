// Message base classes. A concrete message derives from CAsyncMessageBase,
// CBlockingRequestMessageBase or CBlockingResponseMessageBase and gives only
// its content:
//   GetContentSize()            bytes of the content (size pass)
//   SerializeContent(cursor)    writes exactly that many bytes (value pass)
//   DeserializeContent(cursor)  reads the content through a bounded cursor;
//                               returns false when it cannot be decoded
// A decode whose cursor ran past the end of the buffer fails even when the
// content decoder returned true.
#pragma once

#include <cstdint>
#include <mutex>

#include "MessageDefs.h"
#include "Serializer.h"

class CWaitEvent;

class CMessageCommonBase : public MessageIntf {
public:
    // Size of the id and the type that start every message.
    static unsigned int GetCommonMessageHeaderSize() { return 5; }

    explicit CMessageCommonBase(int messageId) : m_iMessageID(messageId) {}
    ~CMessageCommonBase() override {}

    int GetMessageID() const override { return m_iMessageID; }
    void PrintDebugTrace() override {}

    virtual unsigned int GetContentSize() const = 0;
    virtual void SerializeContent(char*& cursor) const = 0;
    virtual bool DeserializeContent(CReadCursor& cursor) = 0;

protected:
    // Writes the id (int32) and GetMessageType() (uint8).
    void SerializeCommonMessageHeader(char*& cursor) const;
    // True only when the id and the type read equal this message's.
    bool DeserializeCommonMessageHeader(CReadCursor& cursor) const;

    // Allocates a buffer of GetMessageSize() bytes into `out` and returns the
    // cursor at its start.
    char* AllocateMessageBuffer(CSmartPointer<MessageBufferIntf>* out) const;

private:
    int m_iMessageID;
};

// One-way message (type 1): header, then content.
class CAsyncMessageBase : public CMessageCommonBase {
public:
    explicit CAsyncMessageBase(int messageId) : CMessageCommonBase(messageId) {}

    unsigned char GetMessageType() const override { return CMessageConstants::MESSAGE_TYPE_ASYNC; }
    unsigned int GetMessageSize() const override { return GetCommonMessageHeaderSize() + GetContentSize(); }
    void Serialize(CSmartPointer<MessageBufferIntf>* out) const override;
    bool Deserialize(MessageBufferIntf* buffer) override;
};

// Header, blocking id (uint32), then content.
class CBlockingMessageCommonBase : public CMessageCommonBase {
public:
    explicit CBlockingMessageCommonBase(int messageId) : CMessageCommonBase(messageId), m_uBlockingID(0) {}

    uint32_t GetBlockingID() const { return m_uBlockingID; }
    void SetBlockingID(uint32_t blockingId) { m_uBlockingID = blockingId; }

    unsigned int GetMessageSize() const override { return GetCommonMessageHeaderSize() + 4 + GetContentSize(); }
    void Serialize(CSmartPointer<MessageBufferIntf>* out) const override;
    bool Deserialize(MessageBufferIntf* buffer) override;

private:
    uint32_t m_uBlockingID;
};

// A request whose sender waits for a response (type 2). Each request gets a
// process-wide unique, non-zero blocking id, which the peer echoes in its
// response. One request object serves one exchange.
class CBlockingRequestMessageBase : public CBlockingMessageCommonBase {
public:
    // Its wait event comes from a process-wide pool of the events of
    // finished requests (and goes back there when the request is destroyed).
    // Never throws: when a new wait event cannot be created (no descriptor
    // left) the failure is logged and the request cannot wait (CanWait).
    CBlockingRequestMessageBase(int messageId, int responseId);
    ~CBlockingRequestMessageBase() override;

    unsigned char GetMessageType() const override { return CMessageConstants::MESSAGE_TYPE_BLOCKING_REQUEST; }
    // The message id the response is expected to carry.
    int GetResponseID() const { return m_iResponseID; }
    // False for a request that got no wait event: it is never sent, and
    // GetResponse returns at once without a response.
    bool CanWait() const { return m_pWaitEvent != nullptr; }

    // Stores the response and wakes the waiting sender (incoming-queue thread).
    void SetResponse(MessageBufferIntf* response);
    // Wakes the waiting sender without a response, unless one is stored: its
    // GetResponse then returns as after a time-out (the connection closed).
    void EndWithoutResponse();
    // Waits up to `timeoutMs` for the response. `out` is cleared first and
    // stays null on time-out or a wait error.
    void GetResponse(CSmartPointer<MessageBufferIntf>* out, unsigned int timeoutMs);
    // Whether the last GetResponse waited out a time-out of at least
    // `timeoutMs` with nothing waking it: false when it was answered, woken
    // without a response (EndWithoutResponse), given a shorter time-out, or
    // did not wait. For the waiting thread, after its GetResponse.
    bool WaitedOut(unsigned int timeoutMs) const { return m_bWaitedOut && m_uWaitedMs >= timeoutMs; }

    // The next blocking id of the process: a counter that skips 0.
    static uint32_t NextBlockingID();

private:
    int m_iResponseID;
    CWaitEvent* m_pWaitEvent;
    std::mutex m_ResponseMutex;  // guards m_spResponse
    CSmartPointer<MessageBufferIntf> m_spResponse;
    // How the last GetResponse ended; the waiting thread's own.
    bool m_bWaitedOut = false;
    unsigned int m_uWaitedMs = 0;
};

// A response (type 3), carrying the request's blocking id.
class CBlockingResponseMessageBase : public CBlockingMessageCommonBase {
public:
    CBlockingResponseMessageBase(int messageId, uint32_t blockingId) : CBlockingMessageCommonBase(messageId) {
        SetBlockingID(blockingId);
    }

    unsigned char GetMessageType() const override { return CMessageConstants::MESSAGE_TYPE_BLOCKING_RESPONSE; }
};

// The first message a client sends after the handshake: id 1, type 1, the
// registration id as an int32 (always 9 bytes, a 13-byte frame).
class CRegistrationMessage : public CAsyncMessageBase {
public:
    explicit CRegistrationMessage(int registrationId = 0)
        : CAsyncMessageBase(CMessageConstants::REGISTRATION_MESSAGE_ID), m_iRegistrationID(registrationId) {}

    static void Create(CSmartPointer<MessageIntf>* out, int registrationId);

    int GetRegistrationID() const { return m_iRegistrationID; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    int m_iRegistrationID;
};
