// Framing: each message travels on a TCP connection as a 4-byte big-endian
// length prefix (not counting itself) followed by the message's bytes.
//
// CMessageBufferReader assembles incoming frames into new buffers;
// CMessageBufferWriter sends one buffer as a frame. Both work on a
// non-blocking socket, never wait, and cope with partial reads and writes.
//
// Both keep system calls few. The reader reads up to 64 KiB at once into a
// buffer of its own and cuts frames out of it (a large body is read straight
// into its final buffer). The writer hands a frame's prefix and body to one
// send, and can add the frames queued behind it to the same send.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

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
    // Most bytes one read asks for into the reader's own buffer. A body with
    // at least this much left is read straight into the frame's buffer.
    static constexpr unsigned int READ_AHEAD_SIZE = 0x10000;

    static void Create(CSmartPointer<MessageBufferProcessorIntf>* out);
    ~CMessageBufferReader() override;

    // Also gives back the frame's share of the process's assembly budget.
    void Reset() override;
    // Bytes this reader has read from its socket so far.
    uint64_t GetBytesRead() const { return m_uBytesRead; }

    // A reader makes its own buffers.
    void SetMessageBuffer(MessageBufferIntf*) override {}
    bool HasMessageBeenProcessed() override;
    // Moves bytes already read ahead into the current frame, and reads from
    // the socket only when none are left. Bytes read ahead beyond the frame
    // stay for the next frames (Reset keeps them). After a read that emptied
    // the socket and whose frames are all taken it returns "would block"
    // without reading again, so a poll-driven caller saves the read that
    // would fail. A frame in progress always reads on. Also throws
    // CSystemException (EMSGSIZE) for a frame above MAX_FRAME_LENGTH,
    // CSystemException (ENOBUFS) for a large frame that would take the
    // frames being assembled in the process beyond their limit, and
    // CSystemException (ENOMEM) when the body cannot be allocated.
    int Process(CSocketBase* socket) override;

private:
    friend class CMessageBufferReaderTesting;

    // Bodies of large frames being assembled by all readers of the process
    // (see MessagingLimits::MAX_ASSEMBLING_FRAME_BYTES).
    static uint64_t GetAssemblingFrameBytes();
    // Moves read-ahead bytes into the prefix or the body of the frame.
    void TakeReadAhead();
    // The prefix is complete: checks the length and creates the body.
    void StartBody();

    std::unique_ptr<char[]> m_pAhead;  // READ_AHEAD_SIZE bytes, made on first use
    unsigned int m_uAheadBegin = 0;
    unsigned int m_uAheadEnd = 0;
    // The last read into m_pAhead returned less than it asked for: the
    // socket was empty then. Once its frames are all taken, Process reports
    // "would block" without another read (the socket's readiness brings the
    // caller back for anything newer).
    bool m_bDrained = false;
    uint64_t m_uBytesRead = 0;
    // The current frame's share of the process's assembly budget.
    uint64_t m_uReserved = 0;
};

class CMessageBufferWriter : public CMessageBufferProcessorBase {
public:
    // Most bytes handed to one send, prefixes included.
    static constexpr unsigned int MAX_WRITE_CHUNK = 0x10000;

    static void Create(CSmartPointer<MessageBufferProcessorIntf>* out);

    // A writer without a buffer, or with an empty one, sends nothing (not
    // even a prefix) and counts as finished.
    bool HasMessageBeenProcessed() override;
    // Sends the rest of the frame, at most MAX_WRITE_CHUNK bytes; a pending
    // prefix goes out in the same send as the body that follows it.
    int Process(CSocketBase* socket) override;
    // Like Process, but fills the send (up to MAX_WRITE_CHUNK bytes) with the
    // frames of `queue` after the current one, front first. Each frame that
    // went out whole is taken off the queue; the writer is left on the last
    // frame the send reached (finished or not). Returns the codes of Process.
    int ProcessQueued(CSocketBase* socket, std::deque<CSmartPointer<MessageBufferIntf>>& queue);

    // Takes over a frame whose first `sent` bytes (prefix included) another
    // writer already sent; Process sends the rest.
    void ResumeMessageBuffer(MessageBufferIntf* buffer, uint32_t sent);
    // Bytes this writer has handed to the socket since it was made.
    uint64_t GetBytesSent() const { return m_uBytesSent; }

private:
    // Bytes of the current frame still to send (prefix included).
    uint64_t Remaining();
    // Copies up to `room` bytes of the current frame's unsent part, from
    // `processed` on, to `to`; returns the count.
    unsigned int CopyUnsent(MessageBufferIntf* buffer, uint32_t processed, char* to, unsigned int room);
    // Sends `length` bytes at `data`; 0 when bytes went out (their count in
    // `sent`), else the Process result.
    int Send(CSocketBase* socket, const char* data, unsigned int length, unsigned int* sent);

    std::unique_ptr<char[]> m_pGather;  // MAX_WRITE_CHUNK bytes, made on first use
    uint64_t m_uBytesSent = 0;
};
