// Re-registration after a reconnection (local message 222) and the
// registration sends it repeats.
#include "VariableData.h"
#include "VXSDKInternal.h"
#include "VXSDKMessages.h"

namespace {

const int kBase = CMessageConstants::USER_MESSAGE_BASE_ID;
const int MSG_REGISTER_PROJECTED_WINDOW = kBase + 9;  // 14
const int MSG_MOUSE_EVENTS = kBase + 16;              // 21
const int MSG_TOOL_CHANGES = kBase + 22;              // 27
const int MSG_REGISTER_DATA_MONITOR = kBase + 87;     // 92
const int MSG_ATTACH_ORIENT = kBase + 93;             // 98
const int MSG_MARKER_APP = kBase + 139;               // 144
const int MSG_REGISTER_PROCESS = kBase + 278;         // 283
const int MSG_MULTI_POINT_CONTACTS = kBase + 279;     // 284
const int MSG_GESTURES = kBase + 290;                 // 295
const int MSG_APPLICATION_SETTING = kBase + 324;      // 329
const int MSG_VOLUME_MUTE_EVENTS = kBase + 328;       // 333
const int MSG_ATTRIBUTION_STATE = kBase + 340;        // 345

// Application settings that are remembered for the re-registration.
const int kRememberedAppSettings = 5;

int WindowId(const CVXSDKWnd& window) { return static_cast<int>(window.GetWindow()); }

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

int CVXSDKInternal::AttachOrient(CVXSDKWnd& window, bool flag) {
    if (!IsConnected()) return -3;
    CheckForFirstUpdate();
    m_bOrientAttached.store(true);
    m_bOrientFlag.store(flag);
    {
        CCriticalSectionProtectScope windows(&m_csWindows);
        m_wndOrient = window;
        if (flag && m_wndPrimary.IsEmpty()) m_wndPrimary = window;
    }
    CSmartPointer<MessageIntf> message;
    CVariableIntMessage::Create(&message, MSG_ATTACH_ORIENT, 1, WindowId(window));
    TransmitIfConnected(message);
    return 0;
}

void CVXSDKInternal::SendRegisterProjectedWindow(CVXSDKWnd& window, bool projected) {
    CVariableData data(2, CVariableData::DATA_TYPE_INT32, WindowId(window), CVariableData::DATA_TYPE_BOOLEAN,
                       projected ? 1 : 0);
    CSmartPointer<MessageIntf> message;
    CVariableDataAsyncMessage::Create(&message, MSG_REGISTER_PROJECTED_WINDOW, &data);
    Transmit(message);
}

int CVXSDKInternal::SendGesturesInternal(CVXSDKWnd& window, VXSDK_GESTURE_EVENT_FLAG flag, int value) {
    if (!IsConnected()) return -3;
    CSmartPointer<MessageIntf> message;
    CVariableIntMessage::Create(&message, MSG_GESTURES, 3, WindowId(window), flag, value);
    return TransmitIfConnected(message);
}

int CVXSDKInternal::SendMouseEventsInternal(CVXSDKWnd& window, VXSDK_MOUSE_EVENT_FLAG flag, int value) {
    if (!IsConnected()) return -3;
    const int sent = value == -1 ? -1 : (value & 0xFF);
    CSmartPointer<MessageIntf> message;
    C3IntMessage::Create(&message, MSG_MOUSE_EVENTS, WindowId(window), flag, sent);
    return TransmitIfConnected(message);
}

int CVXSDKInternal::WindowLevel(CVXSDKWnd&, int) { return -4; }

void CVXSDKInternal::AttachProcessInternal(unsigned long processId, bool flag) {
    CheckForFirstUpdate();
    CVariableData data(2, CVariableData::DATA_TYPE_INT32, static_cast<int>(processId), CVariableData::DATA_TYPE_BOOLEAN,
                       flag ? 1 : 0);
    CSmartPointer<MessageIntf> message;
    CVariableDataAsyncMessage::Create(&message, MSG_REGISTER_PROCESS, &data);
    Transmit(message);
}

// ---------------------------------------------------------------------------
// Re-registration

void CVXSDKInternal::ProcessReregisterWithServer(int id, MessageBufferIntf*) {
    if (id != MSG_REREGISTER) return;

    // The fresh board list first, so the programs see it before anything is
    // registered again.
    m_bFirstUpdateDone.store(false);
    CheckForFirstUpdate();

    if (const int type = m_iToolChangeType.load()) SendToolChanges(type);
    if (m_bMultiPointContacts.load()) SendMultiPointContacts(true);
    for (int setting = 0; setting < kRememberedAppSettings; ++setting)
        if (m_AppSettings[setting].bSet.load())
            SetApplicationSettingInternal(setting, m_AppSettings[setting].iValue.load());
    if (const int state = m_iAttributionState.load()) SetAttributionState(state);

    if (m_bOrientAttached.load()) {
        CVXSDKWnd orient;
        {
            CCriticalSectionProtectScope windows(&m_csWindows);
            orient = m_wndOrient;
        }
        if (!orient.IsEmpty()) AttachOrient(orient, m_bOrientFlag.load());
    } else {
        CCriticalSectionProtectScope windows(&m_csWindows);
        if (m_bMarkerApp.load()) SetMarkerApp(true);
        for (CRegWnd& registered : m_RegisteredWindows) {
            SendRegisterProjectedWindow(registered.m_Wnd, registered.m_bProjected);
            for (const CRegWnd::SRegistration& gesture : registered.m_GestureRegistrations)
                SendGesturesInternal(registered.m_Wnd, gesture.iFlag, gesture.iValue);
            if (registered.m_iWindowLevel != 0) WindowLevel(registered.m_Wnd, registered.m_iWindowLevel);
            for (const CRegWnd::SRegistration& mouse : registered.m_MouseEventRegistrations)
                SendMouseEventsInternal(registered.m_Wnd, mouse.iFlag, mouse.iValue);
        }
    }

    {
        CCriticalSectionProtectScope windows(&m_csWindows);
        for (const SAttachedProcess& process : m_AttachedProcesses)
            AttachProcessInternal(process.ulProcessID, process.bFlag);
    }

    if (m_bDataMonitor.load()) SendRegisterDataMonitor();
    if (m_bVolumeMuteEvents.load()) SendVolumeMuteEvents(true);
}
