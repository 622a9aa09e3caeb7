#include "ConnectedObjectBase.h"

#include "ConnectionManager.h"
#include "ErrorLog.h"
#include "MessageBase.h"
#include "MessageQueueIntf.h"
#include "MessagingSocket.h"

CConnectedObjectBase::CConnectedObjectBase()
    : m_pOutgoingQueue(nullptr), m_pIncomingQueue(nullptr), m_bClosing(false), m_pWaitingRequest(nullptr) {}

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
        if (socket) {
            // A new connection starts open.
            std::lock_guard<std::mutex> guard(m_ClosingMutex);
            m_bClosing = false;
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
    if (!request) return;
    if (request->GetMessageType() == CMessageConstants::MESSAGE_TYPE_BLOCKING_REQUEST && !WaitForSendRoom()) return;
    CCriticalSectionProtectScope scope(&m_CS);
    if (!m_pIncomingQueue || request->GetMessageType() != CMessageConstants::MESSAGE_TYPE_BLOCKING_REQUEST) return;
    CBlockingRequestMessageBase* blocking = dynamic_cast<CBlockingRequestMessageBase*>(request);
    if (!blocking) return;
    // Hold the request until the queue thread is done with it.
    CSmartPointer<MessageIntf> hold(request);
    {
        // A request is never sent on a connection known to be closed; one
        // sent before that is known is ended by OnConnectionClosing.
        std::lock_guard<std::mutex> guard(m_ClosingMutex);
        if (m_bClosing) return;
        m_pWaitingRequest = blocking;
    }
    CIncomingMessageQueueIntf* incoming = m_pIncomingQueue;
    incoming->MonitorBlockingRequest(request);
    // The room was waited for above, outside the object's lock.
    QueueForSending(request);
    CSmartPointer<MessageBufferIntf> received;
    blocking->GetResponse(&received, timeoutMs);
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
