// The usual connected object: keeps the connection's socket and queues,
// transmits messages and blocking requests, and raises OnConnected and
// OnDisconnected. Subclasses give OnMessageReceived.
#pragma once

#include <cstdint>
#include <mutex>

#include "ConnectedObjectIntf.h"
#include "CriticalSection.h"
#include "MessageBuffer.h"
#include "MessageDefs.h"
#include "ObjectModel.h"

class CBlockingRequestMessageBase;

class CConnectedObjectBase : public ConnectedObjectIntf {
public:
    CConnectedObjectBase();
    ~CConnectedObjectBase() override;

    // Stores the state under the object's lock, then (lock released) raises
    // OnConnected with the peer's address when a socket is given, or
    // OnDisconnected when the call ends a connection.
    void SetConnectionState(COutgoingMessageQueueIntf* outgoing, CIncomingMessageQueueIntf* incoming,
                            MessagingSocketIntf* socket) override;
    // True when socket, outgoing queue and incoming queue are all set and
    // the connection's closing notice has not been handled yet.
    bool IsConnected() override;
    void GetSocket(CSmartPointer<MessagingSocketIntf>* out) override;
    // Serialises the message on this thread and queues it for the I/O
    // thread; dropped without notice when not connected. An application
    // thread first waits while the connection holds more unsent bytes than
    // its high-water mark (see CMessagingSocket::WaitForSendRoom); when the
    // connection time-out or an ending program's shutdown ends that wait,
    // the message is not sent and the failure is logged.
    void TransmitMessage(MessageIntf* message) override;
    // For a blocking request (type 2) on a connected object: monitors it,
    // transmits it and waits up to `timeoutMs` for the response; a request
    // that got no response is cleared again (an answered one left the
    // monitored list when its response was matched). Blocking requests of
    // one object wait one at a time (a lock of their own); the object's lock
    // is taken only to read the connection, never across the wait, so
    // one-way sends, IsConnected and the connection's state changes do not
    // wait for a blocking request. The response handle is null when none
    // came, also when the connection closed or was removed during the wait
    // (the wait then ends at once). Does nothing otherwise, when the
    // connection is known to be closed, or for a request that has no wait
    // event, leaving the handle as it was. Once an ending program began its
    // shutdown (CShutdownDeadline) the wait is shortened to the deadline and
    // ended at once by a later Begin; a request made after the deadline is
    // not sent.
    void TransmitBlockingMessage(MessageIntf* request, CSmartPointer<MessageBufferIntf>* response,
                                 unsigned int timeoutMs) override;
    // From now on the object counts as not connected; a blocking request
    // that waits ends at once without a response.
    void OnConnectionClosing() override;

    // Peer address in host byte order. Both have empty bodies.
    virtual void OnConnected(unsigned int peerAddress, unsigned short peerPort);
    virtual void OnDisconnected();

    // Waits up to `timeoutMs` until every frame queued on the current
    // connection has been written to its socket. False when some are still
    // unsent then, when the connection ended for senders first, or when
    // there is no connection. Woken by the socket's writes, not polled.
    bool WaitUntilSent(unsigned int timeoutMs);

protected:
    CSCriticalSection m_CS;

private:
    // Waits for room on the connection's socket, without the object's lock
    // taken; false (logged) when the wait timed out.
    bool WaitForSendRoom();
    // Hands the message to the outgoing queue, without waiting for room.
    void QueueForSending(MessageIntf* message);

    // Serialises the blocking requests of this object; held across the
    // wait. Outermost: taken before m_CS, never while holding it.
    CSCriticalSection m_BlockingCS;
    CSmartPointer<MessagingSocketIntf> m_spSocket;
    COutgoingMessageQueueIntf* m_pOutgoingQueue;
    CIncomingMessageQueueIntf* m_pIncomingQueue;

    // The closing notice of the connection was handled, and the blocking
    // request waiting on it (null when none). Guarded by m_ClosingMutex,
    // which the closing notice takes without m_CS. Innermost.
    std::mutex m_ClosingMutex;
    bool m_bClosing;
    CBlockingRequestMessageBase* m_pWaitingRequest;
};
