// Framing: each message travels on a TCP connection as a 4-byte big-endian
// length prefix (not counting itself) followed by the message's bytes.
//
// CMessageBufferReader assembles incoming frames into new buffers;
// CMessageBufferWriter sends one buffer as a frame. Both work on a
// non-blocking socket, never wait, and cope with partial reads and writes.
#pragma once

#include <cstdint>

#include "MessageBuffer.h"
#include "ObjectModel.h"

class CSocketBase;

class MessageBufferProcessorIntf : public virtual ObjectIntf {
public:
    // Results of Process.
    static constexpr int PROCESS_WOULD_BLOCK = 1;  // call again when the socket is ready
    static constexpr int PROCESS_CONTINUE = 2;     // bytes moved or frame complete: call again

    virtual void Reset() = 0;
    // Hands out the current buffer with a new reference (null when none).
    virtual void GetMessageBuffer(CSmartPointer<MessageBufferIntf>* out) = 0;
    virtual void SetMessageBuffer(MessageBufferIntf* buffer) = 0;
    virtual bool HasMessageBeenProcessed() = 0;
    // Moves what the socket accepts. Throws CSocketLibException (code 0) when
    // the peer has closed and CSystemException (errno) on a socket error.
    virtual int Process(CSocketBase* socket) = 0;
    ~MessageBufferProcessorIntf() override {}
};

class CMessageBufferProcessorBase : public MessageBufferProcessorIntf {
public:
    static constexpr unsigned int PREFIX_SIZE = 4;

    CMessageBufferProcessorBase();
    ~CMessageBufferProcessorBase() override;

    void Reset() override;
    void GetMessageBuffer(CSmartPointer<MessageBufferIntf>* out) override;
    void SetMessageBuffer(MessageBufferIntf* buffer) override;

protected:
    CSmartPointer<MessageBufferIntf> m_spBuffer;
    uint32_t m_uProcessed;  // frame bytes moved so far, prefix included
    unsigned char m_abPrefix[PREFIX_SIZE];  // length prefix, network byte order
};

class CMessageBufferReader : public CMessageBufferProcessorBase {
public:
    // Largest frame a reader accepts. A prefix that announces more closes
    // the connection instead of allocating.
    static constexpr uint32_t MAX_FRAME_LENGTH = 16u * 1024u * 1024u;

    static void Create(CSmartPointer<MessageBufferProcessorIntf>* out);

    // A reader makes its own buffers.
    void SetMessageBuffer(MessageBufferIntf*) override {}
    bool HasMessageBeenProcessed() override;
    // Also throws CSystemException (EMSGSIZE) for a frame above
    // MAX_FRAME_LENGTH and CSystemException (ENOMEM) when the body cannot be
    // allocated.
    int Process(CSocketBase* socket) override;
};

class CMessageBufferWriter : public CMessageBufferProcessorBase {
public:
    // Largest piece of a frame's body handed to one send.
    static constexpr unsigned int MAX_WRITE_CHUNK = 0x10000;

    static void Create(CSmartPointer<MessageBufferProcessorIntf>* out);

    // A writer without a buffer, or with an empty one, sends nothing (not
    // even a prefix) and counts as finished.
    bool HasMessageBeenProcessed() override;
    int Process(CSocketBase* socket) override;
};
