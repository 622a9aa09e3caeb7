#include "VXSDKClientObject.h"

#include "MessageBase.h"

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
    {
        // A new connection: the service has not been silent on it yet.
        std::lock_guard<std::mutex> guard(m_SilenceMutex);
        ++m_uConnection;
        m_bSilent = false;
    }
    CSmartPointer<MessageIntf> registration;
    CRegistrationMessage::Create(&registration, m_iRegistrationID);
    TransmitMessage(registration);
}

void CVXSDKClientObject::OnDisconnected() {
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
    uint64_t connection;
    {
        std::lock_guard<std::mutex> guard(m_SilenceMutex);
        connection = m_uConnection;
        if (m_bSilent) {
            if (GetFramesReceived() == m_uFramesAtSilence) {
                // Nothing has come from the service since a request timed
                // out: this one would only wait out its time-out too.
                if (response) response->Release();
                return;
            }
            m_bSilent = false;
        }
    }
    CSmartPointer<MessageBufferIntf> received;
    CConnectedObjectBase::TransmitBlockingMessage(request, &received, timeoutMs);
    if (received.IsNull() && IsConnected()) {
        std::lock_guard<std::mutex> guard(m_SilenceMutex);
        // Only a request that waited on a connection that is still this
        // one counts; its frame count is read now, so a reply arriving
        // from here on ends the silence.
        if (connection == m_uConnection) {
            m_bSilent = true;
            m_uFramesAtSilence = GetFramesReceived();
        }
    }
    if (response) *response = received;
}
