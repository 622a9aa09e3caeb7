// One TCP connection of the framework: a connected socket joined to a frame
// reader, a frame writer and a send queue.
//
// Lifecycle: created (no connected object, no queue) -> handshake with
// ReadFully/WriteFully -> attached by the connection manager -> driven by
// its socket I/O thread (ReadMoreData, SendMoreData) -> OnClosed -> removed
// and released.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "ConnectedObjectIntf.h"
#include "MessageBuffer.h"
#include "MessageBufferProcessor.h"
#include "MessagingLimits.h"
#include "ObjectModel.h"
#include "ThreadBase.h"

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
    ~MessagingSocketIntf() override {}
};

class CMessagingSocket : public MessagingSocketIntf {
public:
    // Takes ownership of the socket (null allowed). A socket is made
    // non-blocking and gets its reader and writer.
    explicit CMessagingSocket(CSocketBase* socket);
    ~CMessagingSocket() override;

    // Connects a TCP client socket to host:port, waiting at most
    // `timeoutMs` (see CClientSockets::Connect). Failures are logged (the
    // exception's trace) and leave the output handle null.
    static void CreateClient(CSmartPointer<MessagingSocketIntf>* out, const char* host, unsigned short port,
                             int family, int type, int protocol, bool noDelay,
                             unsigned int timeoutMs = CThreadBase::INFINITE_WAIT);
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
        READ_PAUSED,        // the unhandled bytes reached their limit: stop reading
    };
    // Like ReadMoreData, but stops once it has read `maxBytes` bytes or
    // handed on `maxFrames` frames. Used by the I/O thread, so that one busy
    // connection cannot hold it.
    EReadResult ReadWithBudget(uint64_t maxBytes, unsigned int maxFrames);
    // The bytes this connection read and did not hand to its handler yet.
    const std::shared_ptr<CIncomingByteCount>& GetIncomingByteCount() const { return m_spIncoming; }
    // Queues a non-null buffer and sends what the socket accepts. Frames
    // queued together go out in as few sends as the writer's limit allows.
    // Exceptions of the writer propagate.
    void SendMoreData(MessageBufferIntf* buffer) override;
    // Queues a non-null buffer without sending; the next SendMoreData sends
    // it. The I/O thread queues a whole batch first, so that its frames share
    // sends.
    void QueueSendData(MessageBufferIntf* buffer);
    // Drops the queued frames and the one being written. For the I/O thread
    // that served the socket, once the socket is off its list.
    void DiscardPendingSends();
    // Gives the closing notice (at most once per attachment) and detaches the
    // connected object.
    void OnClosed() override;

    // Handshake I/O, before the connection is attached. The time-out applies
    // to each wait. Both return true only when exactly `length` bytes moved.
    bool ReadFully(char* buffer, unsigned int length, unsigned int timeoutMs) override;
    bool WriteFully(const char* data, unsigned int length, unsigned int timeoutMs) override;

    unsigned short GetPeerAddr(unsigned int& address) override;

private:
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
    CSmartPointer<MessageBufferProcessorIntf> m_spWriter;
    CMessageBufferWriter* m_pWriter;  // m_spWriter's object
    std::deque<CSmartPointer<MessageBufferIntf>> m_SendQueue;
    // Shared with the queue events that carry this connection's messages.
    std::shared_ptr<CIncomingByteCount> m_spIncoming;
};
