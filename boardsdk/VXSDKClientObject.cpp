#include "VXSDKClientObject.h"

#include "MessageBase.h"
#include "MessagingSocket.h"

CVXSDKClientObject::CVXSDKClientObject(CVXSDKInternalIntf* engine, int registrationId)
    : m_pVXSDKInternal(engine), m_iRegistrationID(registrationId) {}

CVXSDKClientObject::~CVXSDKClientObject() {}

void CVXSDKClientObject::Create(CSmartPointer<ConnectedObjectIntf>* target, CVXSDKInternalIntf* engine,
                                int registrationId) {
    if (!target) return;
    *target = new CVXSDKClientObject(engine, registrationId);
}

void CVXSDKClientObject::OnMessageReceived(MessageBufferIntf* buffer) {
    CCriticalSectionProtectScope scope(&m_EngineCS);
    if (m_pVXSDKInternal) m_pVXSDKInternal->OnMessageReceived(buffer);
}

void CVXSDKClientObject::OnConnected(unsigned int, unsigned short) {
    CSmartPointer<MessageIntf> registration;
    CRegistrationMessage::Create(&registration, m_iRegistrationID);
    TransmitMessage(registration);
}

void CVXSDKClientObject::OnDisconnected() {
    ReleaseSilentSocket();
    CCriticalSectionProtectScope scope(&m_EngineCS);
    if (m_pVXSDKInternal) m_pVXSDKInternal->OnDisconnected();
}

void CVXSDKClientObject::DisconnectFromVXSDKInternal() {
    CCriticalSectionProtectScope scope(&m_EngineCS);
    m_pVXSDKInternal = nullptr;
}

void CVXSDKClientObject::TransmitBlockingMessage(MessageIntf* request, CSmartPointer<MessageBufferIntf>* response,
                                                 unsigned int timeoutMs) {
    CBlockingRequestMessageBase* blocking = dynamic_cast<CBlockingRequestMessageBase*>(request);
    if (!blocking || !blocking->CanWait() ||
        blocking->GetMessageType() != CMessageConstants::MESSAGE_TYPE_BLOCKING_REQUEST) {
        CConnectedObjectBase::TransmitBlockingMessage(request, response, timeoutMs);
        return;
    }
    // The count is taken before the request goes out: whatever arrives from
    // here on, during the wait or after it, shows the service is not silent.
    CSmartPointer<MessagingSocketIntf> socket;
    GetSocket(&socket);
    const uint64_t framesBefore = FramesOf(socket);
    CSmartPointer<MessagingSocketIntf> forgotten;
    {
        std::lock_guard<std::mutex> guard(m_SilenceMutex);
        if (!m_spSilentSocket.IsNull()) {
            if (!socket.IsNull() && m_spSilentSocket.Get() == socket.Get() && framesBefore == m_uFramesAtSilence) {
                // Nothing has come on this connection since a request timed
                // out: this one would only wait out its time-out too.
                if (response) response->Release();
                return;
            }
            // Heard from since, or another connection: released outside the lock.
            forgotten = m_spSilentSocket;
            m_spSilentSocket.Release();
        }
    }
    forgotten.Release();
    CSmartPointer<MessageBufferIntf> received;
    CConnectedObjectBase::TransmitBlockingMessage(request, &received, timeoutMs);
    // Only a wait that ran its whole time-out can show silence: one that was
    // shortened or ended early (the connection closed, the program is
    // ending), or a request that was not sent, proves none.
    const bool ranOut = blocking->WaitedOut(timeoutMs);
    if (received.IsNull() && ranOut && !socket.IsNull() && IsConnected() && FramesOf(socket) == framesBefore) {
        CSmartPointer<MessagingSocketIntf> current;
        GetSocket(&current);
        if (current.Get() == socket.Get()) {
            std::lock_guard<std::mutex> guard(m_SilenceMutex);
            m_spSilentSocket = socket;
            m_uFramesAtSilence = framesBefore;
        }
    }
    if (response) *response = received;
}

bool CVXSDKClientObject::IsFoundSilent() {
    CSmartPointer<MessagingSocketIntf> socket;
    GetSocket(&socket);
    if (socket.IsNull()) return false;
    const uint64_t frames = FramesOf(socket);
    std::lock_guard<std::mutex> guard(m_SilenceMutex);
    return m_spSilentSocket.Get() == socket.Get() && frames == m_uFramesAtSilence;
}

uint64_t CVXSDKClientObject::FramesOf(MessagingSocketIntf* socket) {
    CMessagingSocket* messaging = socket ? socket->GetMessagingSocket() : nullptr;
    return messaging ? messaging->GetIncomingByteCount()->GetFramesAdded() : 0;
}

void CVXSDKClientObject::ReleaseSilentSocket() {
    CSmartPointer<MessagingSocketIntf> forgotten;
    {
        std::lock_guard<std::mutex> guard(m_SilenceMutex);
        forgotten = m_spSilentSocket;
        m_spSilentSocket.Release();
    }
}
