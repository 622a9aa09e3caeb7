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
