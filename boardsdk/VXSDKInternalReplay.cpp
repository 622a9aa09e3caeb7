// Re-registration after a reconnection (local message 222) and the
// registration sends it repeats.
#include "VariableData.h"
#include "VXSDKInternal.h"
#include "VXSDKMessages.h"

namespace {

const int kBase = CMessageConstants::USER_MESSAGE_BASE_ID;
const int MSG_TOOL_CHANGES = kBase + 22;              // 27
const int MSG_REGISTER_DATA_MONITOR = kBase + 87;     // 92
const int MSG_MARKER_APP = kBase + 139;               // 144
const int MSG_MULTI_POINT_CONTACTS = kBase + 279;     // 284
const int MSG_APPLICATION_SETTING = kBase + 324;      // 329
const int MSG_VOLUME_MUTE_EVENTS = kBase + 328;       // 333
const int MSG_ATTRIBUTION_STATE = kBase + 340;        // 345

// Application settings that are remembered for the re-registration.
const int kRememberedAppSettings = 5;

}  // namespace

// ---------------------------------------------------------------------------
// Registration sends

int CVXSDKInternal::SendToolChanges(VXSDK_TOOL_CHANGE_TYPE type) {
    m_iToolChangeType.store(type);
    if (!IsConnected()) return -3;
    CSmartPointer<MessageIntf> message;
    CIntMessage::Create(&message, MSG_TOOL_CHANGES, type);
    return TransmitIfConnected(message);
}

int CVXSDKInternal::SendMultiPointContacts(bool on) {
    m_bMultiPointContacts.store(on);
    if (!IsConnected()) return -3;
    CSmartPointer<MessageIntf> message;
    CIntMessage::Create(&message, MSG_MULTI_POINT_CONTACTS, on ? 1 : 0);
    return TransmitIfConnected(message);
}

int CVXSDKInternal::SetApplicationSettingInternal(_VXSDK_APP_SETTING setting, int value) {
    if (!IsConnected()) return -3;
    CSmartPointer<MessageIntf> message;
    CVariableIntMessage::Create(&message, MSG_APPLICATION_SETTING, 2, setting, value);
    return TransmitIfConnected(message);
}

int CVXSDKInternal::SetAttributionState(VXSDK_ATTR_STATE state) {
    m_iAttributionState.store(state);
    if (!IsConnected()) return -3;
    CSmartPointer<MessageIntf> message;
    CIntMessage::Create(&message, MSG_ATTRIBUTION_STATE, state);
    return TransmitIfConnected(message);
}

int CVXSDKInternal::SetMarkerApp(bool on) {
    m_bMarkerApp.store(on);
    if (!IsConnected()) return -3;
    CSmartPointer<MessageIntf> message;
    CIntMessage::Create(&message, MSG_MARKER_APP, on ? 1 : 0);
    return TransmitIfConnected(message);
}

int CVXSDKInternal::SendRegisterDataMonitor() {
    m_bDataMonitor.store(true);
    if (!IsConnected()) return -3;
    CSmartPointer<MessageIntf> message;
    CEmptyMessage::Create(&message, MSG_REGISTER_DATA_MONITOR);
    return TransmitIfConnected(message);
}

int CVXSDKInternal::SendVolumeMuteEvents(bool on) {
    m_bVolumeMuteEvents.store(on);
    if (!IsConnected()) return -3;
    CSmartPointer<MessageIntf> message;
    CIntMessage::Create(&message, MSG_VOLUME_MUTE_EVENTS, on ? 1 : 0);
    return TransmitIfConnected(message);
}

// ---------------------------------------------------------------------------
// Re-registration

void CVXSDKInternal::ProcessReregisterWithServer(int id, MessageBufferIntf*) {
    if (id != MSG_REREGISTER) return;
    // From here on the program's calls find the connection (an engine that
    // answers at once); what they registered before goes out now.
    m_bShown.store(true);

    // The fresh board list first, so the programs see it before anything is
    // registered again: the one the connecting thread took in for this
    // connection (raised here, on the program's thread), else asked now.
    if (m_bListFetchedOnConnect.exchange(false) && m_bFirstUpdateDone.load()) {
        RaiseBoardStatusChange();
    } else {
        m_bFirstUpdateDone.store(false);
        CheckForFirstUpdate();
    }

    if (const int type = m_iToolChangeType.load()) SendToolChanges(type);
    if (m_bMultiPointContacts.load()) SendMultiPointContacts(true);
    for (int setting = 0; setting < kRememberedAppSettings; ++setting)
        if (m_AppSettings[setting].bSet.load())
            SetApplicationSettingInternal(setting, m_AppSettings[setting].iValue.load());
    if (const int state = m_iAttributionState.load()) SetAttributionState(state);

    // The registry is copied under its lock and sent from the copy, so no
    // attach or dispatch on another thread waits for these sends.
    std::list<CRegWnd> windows;
    std::list<SAttachedProcess> processes;
    {
        CCriticalSectionProtectScope scope(&m_csWindows);
        windows = m_RegisteredWindows;
        processes = m_AttachedProcesses;
    }

    if (m_bOrientAttached.load()) {
        CVXSDKWnd orient;
        {
            CCriticalSectionProtectScope state(&m_csWndState);
            orient = m_wndOrient;
        }
        if (!orient.IsEmpty()) AttachOrient(orient, m_bOrientFlag.load());
    } else {
        if (m_bMarkerApp.load()) SetMarkerApp(true);
        for (CRegWnd& registered : windows) {
            SendRegisterProjectedWindow(registered.m_Wnd, registered.m_bProjected);
            for (const CRegWnd::SRegistration& gesture : registered.m_GestureRegistrations)
                SendGesturesInternal(registered.m_Wnd, gesture.iFlag, gesture.iValue);
            if (registered.m_iWindowLevel != 0) WindowLevel(registered.m_Wnd, registered.m_iWindowLevel);
            for (const CRegWnd::SRegistration& mouse : registered.m_MouseEventRegistrations)
                SendMouseEventsInternal(registered.m_Wnd, mouse.iFlag, mouse.iValue);
        }
    }

    for (const SAttachedProcess& process : processes) AttachProcessInternal(process.ulProcessID, process.bFlag);

    if (m_bDataMonitor.load()) SendRegisterDataMonitor();
    if (m_bVolumeMuteEvents.load()) SendVolumeMuteEvents(true);
}
