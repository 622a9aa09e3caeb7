// One TCP connection of the framework: a connected socket joined to a frame
// reader, a frame writer and a send queue.
//
// Lifecycle: created (no connected object, no queue) -> handshake with
// ReadFully/WriteFully -> attached by the connection manager -> driven by
// its socket I/O thread (ReadMoreData, SendMoreData) -> OnClosed -> removed
// and released.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "ConnectedObjectIntf.h"
#include "MessageBuffer.h"
#include "MessageBufferProcessor.h"
#include "MessagingLimits.h"
#include "ObjectModel.h"
#include "ShutdownDeadline.h"
#include "ThreadBase.h"

class CMessagingSocket;
class CSocketBase;
class CSocketEvent;
class CIncomingMessageQueueIntf;

class MessagingSocketIntf : public virtual ObjectIntf {
public:
    virtual void SetConnectedObject(ConnectedObjectIntf* connectedObject) = 0;
    virtual void SetEventQueue(CIncomingMessageQueueIntf* queue) = 0;
    virtual CSocketEvent* GetSocketEvent() = 0;
    virtual int GetNativeSocket() = 0;
    virtual void ReadMoreData() = 0;
    virtual void SendMoreData(MessageBufferIntf* buffer) = 0;
    virtual void OnClosed() = 0;
    virtual bool ReadFully(char* buffer, unsigned int length, unsigned int timeoutMs) = 0;
    virtual bool WriteFully(const char* data, unsigned int length, unsigned int timeoutMs) = 0;
    virtual unsigned short GetPeerAddr(unsigned int& address) = 0;
    // The framework's own socket behind the interface, or null: lets the
    // send path use its queue and direct writes without a cast.
    virtual CMessagingSocket* GetMessagingSocket() { return nullptr; }
    ~MessagingSocketIntf() override {}
};

class CMessagingSocket : public MessagingSocketIntf {
public:
    // Unsent bytes (accepted for sending, not yet handed to the kernel)
    // above which an application thread's send waits until they fall below
    // half of it (see WaitForSendRoom).
    static constexpr uint64_t SEND_HIGH_WATER_MARK = 2u * 1024u * 1024u;
    // The mark in force: SEND_HIGH_WATER_MARK unless a test changed it
    // (MessagingSocketTesting.h).
    static uint64_t GetSendHighWaterMark();

    // Takes ownership of the socket (null allowed). A socket is made
    // non-blocking and gets its reader and writer.
    explicit CMessagingSocket(CSocketBase* socket);
    ~CMessagingSocket() override;

    // Connects a TCP client socket to host:port, waiting at most
    // `timeoutMs` (see CClientSockets::Connect). Failures are logged (the
    // exception's trace) and leave the output handle null; `error` (when
    // given) then holds why: the connect's errno (ECONNREFUSED, ETIMEDOUT
    // for a connect that waited out its time-out, ...), ECANCELED when the
    // shutdown ended it, EINVAL for a host that does not resolve. With
    // `shutdownWait` (started by the caller) the socket is watched by it from
    // before the connect on: an ending program's shutdown ends the connect
    // at once.
    static void CreateClient(CSmartPointer<MessagingSocketIntf>* out, const char* host, unsigned short port, int family,
                             int type, int protocol, bool noDelay, unsigned int timeoutMs = CThreadBase::INFINITE_WAIT,
                             CShutdownDeadline::CWait* shutdownWait = nullptr, int* error = nullptr);
    // Wraps an accepted descriptor; the output handle is null for -1.
    static void CreateWrapper(CSmartPointer<MessagingSocketIntf>* out, int descriptor);

    void SetConnectedObject(ConnectedObjectIntf* connectedObject) override;
    void SetEventQueue(CIncomingMessageQueueIntf* queue) override;
    CSocketEvent* GetSocketEvent() override;
    int GetNativeSocket() override;

    // Reads every complete frame the socket holds and hands each to the
    // incoming queue (dropped when no connected object or queue is set).
    // Stops early when the connection's unhandled bytes reach their limit.
    // Exceptions of the reader propagate: the connection is to be closed.
    void ReadMoreData() override;

    // Results of ReadWithBudget.
    enum EReadResult {
        READ_DRAINED,       // the socket would block: wait for it
        READ_BUDGET_SPENT,  // stopped on the budget: more may be ready at once
        READ_PAUSED,        // the unhandled bytes reached their limit, or the peer does
                            // not take what was sent to it: stop reading
    };
    // Like ReadMoreData, but stops once it has read `maxBytes` bytes or
    // handed on `maxFrames` frames. Used by the I/O thread, so that one busy
    // connection cannot hold it.
    EReadResult ReadWithBudget(uint64_t maxBytes, unsigned int maxFrames);
    // The bytes this connection read and did not hand to its handler yet.
    const std::shared_ptr<CIncomingByteCount>& GetIncomingByteCount() const { return m_spIncoming; }
    // I/O thread. Reading also stops while the unsent bytes are above the
    // high-water mark: the handlers answer what is read, and the queue
    // thread never waits for send room, so a peer that sends requests and
    // never reads the replies would otherwise make them pile up without
    // end. True once a held connection's unsent bytes fell below half of
    // the mark: the caller reads it again.
    bool ResumeReadsIfSent();
    bool AreReadsHeldForUnsent() const { return m_bReadsHeldForUnsent; }
    // I/O thread: queues a non-null buffer and sends what the socket
    // accepts of the queued frames. Frames queued together go out in as few
    // sends as the writer's limit allows. Exceptions of the writer propagate.
    void SendMoreData(MessageBufferIntf* buffer) override;
    // Gives the closing notice (at most once per attachment) and detaches the
    // connected object.
    void OnClosed() override;

    // Handshake I/O, before the connection is attached. The read's time-out
    // bounds the whole read, however the peer spreads its bytes; the
    // write's applies to each wait. Both return true only when exactly
    // `length` bytes moved.
    bool ReadFully(char* buffer, unsigned int length, unsigned int timeoutMs) override;
    bool WriteFully(const char* data, unsigned int length, unsigned int timeoutMs) override;

    unsigned short GetPeerAddr(unsigned int& address) override;
    CMessagingSocket* GetMessagingSocket() override { return this; }

    // --- Send side, any thread. The send lock guards the frames queued on
    // the socket, its writer and the unsent-byte count. Write interest is
    // only changed on the I/O thread (its SendMoreData).

    // Queues a frame for the I/O thread. True when the I/O thread has to be
    // told (nothing told it yet since it last sent on this socket).
    bool QueueFrame(MessageBufferIntf* buffer);
    // With nothing queued and the writer idle, writes the whole frame with
    // one non-blocking send (prefix and body) on the calling thread. A
    // partial write leaves the rest to the writer; a full socket or an error
    // queues the frame (the I/O thread then meets the error and closes the
    // connection). Otherwise queues it like QueueFrame. Returns what
    // QueueFrame returns (false when the frame went out whole).
    bool WriteThrough(MessageBufferIntf* buffer);
    // Blocks an application thread while the unsent bytes are above the
    // high-water mark, until they fall below half of it, the connection
    // closes or is removed from its I/O thread, or `timeoutMs` passes
    // (false then). Returns at once on threads that must never wait (the
    // queue thread and the I/O threads). An ending program's shutdown
    // (CShutdownDeadline) ends the wait as the time-out does, and bounds it
    // by what is left of the budget.
    bool WaitForSendRoom(unsigned int timeoutMs);
    // Blocks until every byte accepted for sending has been handed to the
    // kernel (true), the connection ended for senders (closed or removed:
    // nothing more is written), or `timeoutMs` passed (false then). Woken by
    // the writes themselves.
    bool WaitUntilSent(unsigned int timeoutMs);
    // Drops the queued frames and releases waiting senders: the socket left
    // its I/O thread.
    void DiscardQueuedFrames();
    uint64_t GetUnsentBytes() const { return m_uUnsentBytes.load(); }

    // Marks the calling thread as one that must never wait for send room.
    static void SetThreadNeverWaitsForSendRoom();

private:
    friend class CMessagingSocketTesting;

    // Application threads waiting in WaitForSendRoom now.
    int GetSendRoomWaiters();
    // Adds a frame's bytes to the unsent count; under the send lock.
    void CountAccepted(uint64_t bytes);
    // Subtracts written bytes and wakes waiting senders once the count is
    // below half of the mark, and those waiting for all to be sent once it
    // is 0; under the send lock.
    void CountWritten(uint64_t bytes);
    // Ends the waits of senders for good (closed or removed).
    void EndSendRoomWaits();
    // I/O thread: true (and the connection marked held) when the unsent
    // bytes are above the high-water mark.
    bool HoldReadsForUnsent();

    // Waits on the socket for the poll conditions in `mask`; returns the
    // event bits seen, or 0 when the wait timed out or failed.
    unsigned char WaitForSocket(short mask, unsigned int timeoutMs);

    CSocketBase* m_pSocket;
    // The attachment is set and cleared by the connection manager while the
    // I/O thread reads it; m_AttachMutex guards both fields and is never held
    // while calling out.
    std::mutex m_AttachMutex;
    CSmartPointer<ConnectedObjectIntf> m_spConnectedObject;
    CIncomingMessageQueueIntf* m_pEventQueue;
    // Used only on the I/O thread that owns the socket.
    CSmartPointer<MessageBufferProcessorIntf> m_spReader;
    CMessageBufferReader* m_pReader;  // m_spReader's object
    bool m_bReadsHeldForUnsent = false;
    // Shared with the queue events that carry this connection's messages.
    std::shared_ptr<CIncomingByteCount> m_spIncoming;
    // Under m_SendMutex: the writer, the frames queued behind its frame, the
    // unsent bytes (also read without the lock), whether the I/O thread was
    // told of queued frames, whether the connection ended for senders.
    std::mutex m_SendMutex;
    std::condition_variable m_SendRoom;
    CSmartPointer<MessageBufferProcessorIntf> m_spWriter;
    CMessageBufferWriter* m_pWriter;  // m_spWriter's object
    std::deque<CSmartPointer<MessageBufferIntf>> m_SendQueue;
    std::atomic<uint64_t> m_uUnsentBytes;
    std::atomic<uint64_t> m_uPeakUnsentBytes;  // most unsent at once (CMessagingSocketTesting)
    bool m_bFlushPosted;
    bool m_bSendEnded;
    int m_iSendRoomWaiters;
    int m_iAllSentWaiters;  // threads in WaitUntilSent
};
