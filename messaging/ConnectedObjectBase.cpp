#include "ConnectedObjectBase.h"

#include "ConnectionManager.h"
#include "ErrorLog.h"
#include "MessageBase.h"
#include "MessageQueueIntf.h"
#include "MessagingSocket.h"
#include "ShutdownDeadline.h"

CConnectedObjectBase::CConnectedObjectBase()
    : m_pOutgoingQueue(nullptr),
      m_pIncomingQueue(nullptr),
      m_bClosing(false),
      m_pWaitingRequest(nullptr) {}

CConnectedObjectBase::~CConnectedObjectBase() {
    m_spSocket.Release();
}

void CConnectedObjectBase::SetConnectionState(COutgoingMessageQueueIntf* outgoing, CIncomingMessageQueueIntf* incoming,
                                              MessagingSocketIntf* socket) {
    CSmartPointer<MessagingSocketIntf> previous;
    CSmartPointer<MessagingSocketIntf> current(socket);
    {
        CCriticalSectionProtectScope scope(&m_CS);
        previous = m_spSocket;
        m_spSocket = socket;
        m_pOutgoingQueue = outgoing;
        m_pIncomingQueue = incoming;
        std::lock_guard<std::mutex> guard(m_ClosingMutex);
        if (socket) {
            // A new connection starts open.
            m_bClosing = false;
        } else if (m_pWaitingRequest) {
            // The connection is gone: a blocking request that waits on it
            // can get no response any more.
            m_pWaitingRequest->EndWithoutResponse();
        }
    }
    if (!current.IsNull()) {
        unsigned int address = 0;
        const unsigned short port = current->GetPeerAddr(address);
        OnConnected(address, port);
    } else if (!previous.IsNull()) {
        // Only the call that ends a connection raises the notice, so two
        // removals of one connection that race give one OnDisconnected.
        OnDisconnected();
    }
}

bool CConnectedObjectBase::IsConnected() {
    {
        std::lock_guard<std::mutex> guard(m_ClosingMutex);
        if (m_bClosing) return false;
    }
    CCriticalSectionProtectScope scope(&m_CS);
    return !m_spSocket.IsNull() && m_pOutgoingQueue && m_pIncomingQueue;
}

void CConnectedObjectBase::OnConnectionClosing() {
    std::lock_guard<std::mutex> guard(m_ClosingMutex);
    m_bClosing = true;
    if (m_pWaitingRequest) m_pWaitingRequest->EndWithoutResponse();
}

void CConnectedObjectBase::GetSocket(CSmartPointer<MessagingSocketIntf>* out) {
    if (!out) return;
    CCriticalSectionProtectScope scope(&m_CS);
    *out = m_spSocket;
}

bool CConnectedObjectBase::WaitForSendRoom() {
    CSmartPointer<MessagingSocketIntf> socket;
    GetSocket(&socket);
    CMessagingSocket* messaging = socket.IsNull() ? nullptr : socket->GetMessagingSocket();
    if (!messaging || messaging->WaitForSendRoom(CConnectionManager::GetConnectionTimeoutMillis())) return true;
    LogError(ERRLOG_SEND_ROOM_TIMEOUT, static_cast<unsigned long long>(messaging->GetUnsentBytes()));
    return false;
}

bool CConnectedObjectBase::WaitUntilSent(unsigned int timeoutMs) {
    CSmartPointer<MessagingSocketIntf> socket;
    GetSocket(&socket);
    CMessagingSocket* messaging = socket.IsNull() ? nullptr : socket->GetMessagingSocket();
    if (!messaging) return false;
    return messaging->WaitUntilSent(timeoutMs);
}

void CConnectedObjectBase::TransmitMessage(MessageIntf* message) {
    if (!message) return;
    // Outside the object's lock: the removal of the connection, which takes
    // it, is one of the things that end the wait.
    if (!WaitForSendRoom()) return;
    QueueForSending(message);
}

void CConnectedObjectBase::QueueForSending(MessageIntf* message) {
    CCriticalSectionProtectScope scope(&m_CS);
    if (!m_spSocket.IsNull() && m_pOutgoingQueue) m_pOutgoingQueue->OnSendMessage(m_spSocket, message);
}

void CConnectedObjectBase::TransmitBlockingMessage(MessageIntf* request, CSmartPointer<MessageBufferIntf>* response,
                                                   unsigned int timeoutMs) {
    if (!request || request->GetMessageType() != CMessageConstants::MESSAGE_TYPE_BLOCKING_REQUEST) return;
    CBlockingRequestMessageBase* blocking = dynamic_cast<CBlockingRequestMessageBase*>(request);
    // A request without a wait event (logged when it was made) is not sent.
    if (!blocking || !blocking->CanWait()) return;
    if (!WaitForSendRoom()) return;
    // Only one blocking request of this object waits at a time. The
    // object's lock is not held while it waits: one-way sends, state
    // queries and the connection's state changes go on meanwhile.
    CCriticalSectionProtectScope serial(&m_BlockingCS);
    // Hold the request until the queue thread is done with it.
    CSmartPointer<MessageIntf> hold(request);
    CIncomingMessageQueueIntf* incoming = nullptr;
    // An ending program's shutdown ends the wait at once.
    CShutdownDeadline::CWait shutdownWait(
        [](void* request) { static_cast<CBlockingRequestMessageBase*>(request)->EndWithoutResponse(); }, blocking);
    {
        // Under the object's lock, which the connection's state changes
        // take too: either the connection is seen gone here, or its end
        // (OnConnectionClosing, SetConnectionState) ends the wait.
        CCriticalSectionProtectScope scope(&m_CS);
        if (!m_pIncomingQueue || m_spSocket.IsNull()) return;
        std::lock_guard<std::mutex> guard(m_ClosingMutex);
        if (m_bClosing) return;
        // Registered before it is sent: a shutdown either finds it waiting
        // (and ends it) or bounds it here; past the deadline it is not sent.
        if (!shutdownWait.Start(timeoutMs)) return;
        incoming = m_pIncomingQueue;
        m_pWaitingRequest = blocking;
    }
    // The queue belongs to the connection manager and outlives the
    // connection.
    incoming->MonitorBlockingRequest(request);
    // The room was waited for above, outside the object's lock.
    QueueForSending(request);
    CSmartPointer<MessageBufferIntf> received;
    blocking->GetResponse(&received, timeoutMs);
    shutdownWait.Stop();
    {
        std::lock_guard<std::mutex> guard(m_ClosingMutex);
        m_pWaitingRequest = nullptr;
    }
    // An answered request left the monitored list when its response was
    // matched; only one that timed out or was ended by the close is cleared.
    if (received.IsNull()) incoming->ClearBlockingRequest(request);
    if (response) *response = received;
}

void CConnectedObjectBase::OnConnected(unsigned int, unsigned short) {}

void CConnectedObjectBase::OnDisconnected() {}
