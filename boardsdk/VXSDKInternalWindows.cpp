// The engine's window and process registry: attaching and detaching windows
// and processes, the mouse-event and gesture registrations remembered for
// the replay, the orientation window, the attached-window queries, the
// decoding of the XY input for a window (its events are raised by the
// incoming catalogue) and the window operations that do nothing on this
// platform.
#include <cstdint>

#include "VXSDKInternal.h"
#include "VXSDKMessages.h"

namespace {

// The trailing numbers are the resulting ids and show a base of 5: 5 + 9 = 14. A reply id is its
// request id plus one.
const int kBase = CMessageConstants::USER_MESSAGE_BASE_ID;
const int MSG_REGISTER_PROJECTED_WINDOW = kBase + 9;  // 14
const int MSG_REGISTER_BY_NAME = kBase + 13;          // 18
const int MSG_REGISTER_BY_NAME_REPLY = kBase + 14;    // 19
const int MSG_MOUSE_EVENTS = kBase + 16;              // 21
const int MSG_DEREGISTER_WINDOW = kBase + 21;         // 26
const int MSG_ATTACH_ORIENT = kBase + 93;             // 98
const int MSG_DETACH_ORIENT = kBase + 94;             // 99
const int MSG_ATTACHED_WNDS = kBase + 204;            // 209
const int MSG_ATTACHED_WNDS_REPLY = kBase + 205;      // 210
const int MSG_REGISTER_PROCESS = kBase + 278;         // 283
const int MSG_GESTURES = kBase + 290;                 // 295
const int MSG_ALLOW_FOCUS = kBase + 295;              // 300
const int MSG_ATTACHED_WNDS_EX = kBase + 315;         // 320
const int MSG_ATTACHED_WNDS_EX_REPLY = kBase + 316;   // 321
const int MSG_ATTACHED_WNDS_EX2 = kBase + 325;        // 330
const int MSG_ATTACHED_WNDS_EX2_REPLY = kBase + 326;  // 331
const int MSG_VIDEO_DISPLAY_WINDOW = kBase + 337;     // 342

// Narrows the id to the int that travels; WindowFromWire is the way back. Id 0x80000001 becomes a
// negative int and returns as 0x80000001, without sign extension.
int WindowId(const CVXSDKWnd& window) { return static_cast<int>(window.GetWindow()); }

// X11 window ids travel as 32-bit values; a negative int is the same id.
unsigned long WindowFromWire(int id) { return static_cast<uint32_t>(id); }

// In a list of registrations: an entry with the same value takes the new
// flag; otherwise the pair is appended.
void Remember(std::list<CRegWnd::SRegistration>& registrations, int flag, int value) {
    // The value is the key: after (flag 1, value 7) and (flag 2, value 7) the list holds just the
    // second pair, so repeated registrations do not make it grow.
    for (CRegWnd::SRegistration& registration : registrations) {
        if (registration.iValue == value) {
            registration.iFlag = flag;
            return;
        }
    }
    registrations.push_back(CRegWnd::SRegistration{flag, value});
}

}  // namespace

// ---------------------------------------------------------------------------
// Registry lists

void CVXSDKInternal::AddWndToList(CVXSDKWnd& window, bool projected) {
    // Duplicates are not checked: a window attached twice has two entries, and the functions below
    // act on the first.
    CRegWnd registered;
    registered.m_Wnd = window;
    registered.m_bProjected = projected;
    CCriticalSectionProtectScope windows(&m_csWindows);
    m_RegisteredWindows.push_back(registered);
}

// Removes one entry per call, so a window attached twice needs two calls. False means it was not
// in the list.
bool CVXSDKInternal::RemoveWndFromList(CVXSDKWnd& window) {
    CCriticalSectionProtectScope windows(&m_csWindows);
    for (auto it = m_RegisteredWindows.begin(); it != m_RegisteredWindows.end(); ++it) {
        if (it->m_Wnd == window) {
            m_RegisteredWindows.erase(it);
            return true;
        }
    }
    return false;
}

void CVXSDKInternal::AddProcessIDToList(unsigned long processId, bool flag) {
    CCriticalSectionProtectScope windows(&m_csWindows);
    m_AttachedProcesses.push_back(SAttachedProcess{processId, flag});
}

// Takes out the first entry with this id, whatever its flag; a process attached twice stays listed
// once.
bool CVXSDKInternal::RemoveProcessIDFromList(unsigned long processId) {
    CCriticalSectionProtectScope windows(&m_csWindows);
    for (auto it = m_AttachedProcesses.begin(); it != m_AttachedProcesses.end(); ++it) {
        if (it->ulProcessID == processId) {
            m_AttachedProcesses.erase(it);
            return true;
        }
    }
    return false;
}

// Remembers the registration in the window's entry. A window that was not attached has no entry,
// and nothing is remembered for it, so AttachHWND has to come first.
void CVXSDKInternal::SetSendMouseEventsForWnd(CVXSDKWnd& window, VXSDK_MOUSE_EVENT_FLAG flag, int value) {
    CCriticalSectionProtectScope windows(&m_csWindows);
    for (CRegWnd& registered : m_RegisteredWindows) {
        if (registered.m_Wnd != window) continue;
        Remember(registered.m_MouseEventRegistrations, flag, value);
        return;
    }
}

void CVXSDKInternal::SetSendGesturesForWnd(CVXSDKWnd& window, VXSDK_GESTURE_EVENT_FLAG flag, int value) {
    CCriticalSectionProtectScope windows(&m_csWindows);
    for (CRegWnd& registered : m_RegisteredWindows) {
        if (registered.m_Wnd != window) continue;
        Remember(registered.m_GestureRegistrations, flag, value);
        return;
    }
}

// Records the level in the registry and sends nothing. Returns 1 when the window was found,
// otherwise 0.
int CVXSDKInternal::SetWindowLevelForWnd(CVXSDKWnd& window, int level) {
    CCriticalSectionProtectScope windows(&m_csWindows);
    for (CRegWnd& registered : m_RegisteredWindows) {
        if (registered.m_Wnd != window) continue;
        registered.m_iWindowLevel = level;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Windows

int CVXSDKInternal::AttachHWND(CVXSDKWnd& window, bool projected) {
    CheckForFirstUpdate();
    {
        CCriticalSectionProtectScope state(&m_csWndState);
        // The first window attached becomes the primary one and stays it until it is detached;
        // later windows do not replace it.
        if (m_wndPrimary.IsEmpty()) m_wndPrimary = window;
    }
    // An empty window is neither listed nor sent, yet the call still reports 0.
    if (window.IsEmpty()) return 0;
    AddWndToList(window, projected);
    SendRegisterProjectedWindow(window, projected);
    return 0;
}

int CVXSDKInternal::DetachWnd(CVXSDKWnd& window) {
    {
        CCriticalSectionProtectScope state(&m_csWndState);
        // No other attached window moves up as primary. The place stays empty until the next
        // AttachHWND, or an AttachOrient with its flag set.
        if (window == m_wndPrimary) m_wndPrimary.Empty();
    }
    if (window.IsEmpty()) return 0;
    RemoveWndFromList(window);
    // Sent even when the window was not in the list.
    SendDeregisterWindow(window);
    return 0;
}

void CVXSDKInternal::SendRegisterProjectedWindow(CVXSDKWnd& window, bool projected) {
    // The leading 2 is the number of type and value pairs that follow and must change with them.
    CVariableData data(2, CVariableData::DATA_TYPE_INT32, WindowId(window), CVariableData::DATA_TYPE_BOOLEAN,
                       projected ? 1 : 0);
    CSmartPointer<MessageIntf> message;
    CVariableDataAsyncMessage::Create(&message, MSG_REGISTER_PROJECTED_WINDOW, &data);
    Transmit(message);
}

void CVXSDKInternal::SendDeregisterWindow(CVXSDKWnd& window) {
    CSmartPointer<MessageIntf> message;
    CIntMessage::Create(&message, MSG_DEREGISTER_WINDOW, WindowId(window));
    Transmit(message);
}

// Remembers the registration first and then sends it, so it is kept whatever the send returns. The
// Internal variant sends without touching the registry.
int CVXSDKInternal::SendMouseEvents(CVXSDKWnd& window, VXSDK_MOUSE_EVENT_FLAG flag, int value) {
    SetSendMouseEventsForWnd(window, flag, value);
    return SendMouseEventsInternal(window, flag, value);
}

int CVXSDKInternal::SendMouseEventsInternal(CVXSDKWnd& window, VXSDK_MOUSE_EVENT_FLAG flag, int value) {
    // -1 passes unchanged; any other value is cut to its low byte, so 258 is sent as 2 and -2 as
    // 254. The registry keeps the uncut value, which makes 2 and 258 two entries there.
    const int sent = value == -1 ? -1 : (value & 0xFF);
    return SendOneWay<C3IntMessage>(MSG_MOUSE_EVENTS, WindowId(window), flag, sent);
}

// Same order as SendMouseEvents: remember, then send. Here the value travels uncut.
int CVXSDKInternal::SendGestures(CVXSDKWnd& window, VXSDK_GESTURE_EVENT_FLAG flag, int value) {
    SetSendGesturesForWnd(window, flag, value);
    return SendGesturesInternal(window, flag, value);
}

int CVXSDKInternal::SendGesturesInternal(CVXSDKWnd& window, VXSDK_GESTURE_EVENT_FLAG flag, int value) {
    // The 3 counts the ints that follow. It is a variadic count, so it must match the arguments
    // exactly.
    return SendOneWay<CVariableIntMessage>(MSG_GESTURES, 3, WindowId(window), flag, value);
}

// Unlike mouse events and gestures, this setting is not entered in the registry.
int CVXSDKInternal::SendVideoDisplayWindow(CVXSDKWnd& window, bool flag, int value) {
    return SendVideoDisplayWindowInternal(window, flag, value);
}

int CVXSDKInternal::SendVideoDisplayWindowInternal(CVXSDKWnd& window, bool flag, int value) {
    return SendOneWay<CVariableIntMessage>(MSG_VIDEO_DISPLAY_WINDOW, 3, WindowId(window), flag ? 1 : 0, value);
}

int CVXSDKInternal::AllowFocusForSDKContacts(CVXSDKWnd& window, bool allow) {
    return SendOneWay<CVariableIntMessage>(MSG_ALLOW_FOCUS, 2, WindowId(window), allow ? 1 : 0);
}

int CVXSDKInternal::SendRegisterProjectedWindowByNameW(const wchar_t* name, bool projected) {
    // Without a connection the result is -3 and no request is built.
    if (!IsConnected()) return -3;
    CVariableData data(2, CVariableData::DATA_TYPE_STRING_W, name, CVariableData::DATA_TYPE_BOOLEAN, projected ? 1 : 0);
    CVariableData reply;
    // The caller gets the status of the request; the values in the reply are not looked at.
    return RequestVariableData(MakeVariableDataRequest(MSG_REGISTER_BY_NAME, MSG_REGISTER_BY_NAME_REPLY, data), reply);
}

int CVXSDKInternal::SendRegisterProjectedWindowByNameA(const char* name, bool projected) {
    if (!IsConnected()) return -3;
    CVariableData data(2, CVariableData::DATA_TYPE_STRING_A, name, CVariableData::DATA_TYPE_BOOLEAN, projected ? 1 : 0);
    CVariableData reply;
    return RequestVariableData(MakeVariableDataRequest(MSG_REGISTER_BY_NAME, MSG_REGISTER_BY_NAME_REPLY, data), reply);
}

// ---------------------------------------------------------------------------
// Orientation window

int CVXSDKInternal::AttachOrient(CVXSDKWnd& window, bool flag) {
    // Returns before any state changes, so an attach tried while disconnected is not remembered.
    // DetachOrient differs on purpose, as its own comment explains.
    if (!IsConnected()) return -3;
    CheckForFirstUpdate();
    m_bOrientAttached.store(true);
    m_bOrientFlag.store(flag);
    {
        CCriticalSectionProtectScope state(&m_csWndState);
        m_wndOrient = window;
        // The orientation window becomes primary only if asked for by the flag and if no other
        // window holds the place.
        if (flag && m_wndPrimary.IsEmpty()) m_wndPrimary = window;
    }
    // The result of the send is dropped; once past the connection check, this method returns 0.
    SendOneWay<CVariableIntMessage>(MSG_ATTACH_ORIENT, 1, WindowId(window));
    return 0;
}

int CVXSDKInternal::DetachOrient(CVXSDKWnd& window) {
    // The remembered orientation state is cleared even while disconnected,
    // so the next replay does not attach a window the program detached.
    m_bOrientAttached.store(false);
    {
        CCriticalSectionProtectScope state(&m_csWndState);
        if (window == m_wndPrimary) m_wndPrimary.Empty();
    }
    // Here the caller does get the result of the send, unlike in AttachOrient.
    return SendOneWay<CEmptyMessage>(MSG_DETACH_ORIENT);
}

// ---------------------------------------------------------------------------
// Processes

int CVXSDKInternal::AttachProcess(unsigned long processId, bool flag) {
    // Listed before it is sent. The list takes duplicates, and DetachProcess removes one entry per
    // call.
    AddProcessIDToList(processId, flag);
    AttachProcessInternal(processId, flag);
    return 0;
}

// Announces the process without adding it to the list, so a process already listed can be sent
// again without a second entry.
void CVXSDKInternal::AttachProcessInternal(unsigned long processId, bool flag) {
    CheckForFirstUpdate();
    SendRegisterProcess(processId, flag);
}

void CVXSDKInternal::SendRegisterProcess(unsigned long processId, bool flag) {
    CVariableData data(2, CVariableData::DATA_TYPE_INT32, static_cast<int>(processId), CVariableData::DATA_TYPE_BOOLEAN,
                       flag ? 1 : 0);
    CSmartPointer<MessageIntf> message;
    CVariableDataAsyncMessage::Create(&message, MSG_REGISTER_PROCESS, &data);
    Transmit(message);
}

int CVXSDKInternal::DetachProcess(unsigned long processId, bool flag) {
    // The flag clears the primary window whichever window it is, and does so even for process id
    // 0, which otherwise ends the call without sending.
    if (flag) {
        CCriticalSectionProtectScope state(&m_csWndState);
        m_wndPrimary.Empty();
    }
    if (processId == 0) return 0;
    SendDeregisterProcess(processId);
    RemoveProcessIDFromList(processId);
    return 0;
}

// ---------------------------------------------------------------------------
// Attached-window queries

int CVXSDKInternal::GetAttachedWndList(CVXSDKWnd** windows, int& count) {
    // Asks for the window ids, decodes them into a new list and swaps that in at the end. A
    // failure on the way leaves the previous array and both outputs as they were.
    CVariableData data;
    const int status = RequestVariableData(MakeRequest<CEmptyRequestMessage>(MSG_ATTACHED_WNDS, MSG_ATTACHED_WNDS_REPLY),
                                           data);
    if (status != 0) return status;
    char* bytes = nullptr;
    int length = 0;
    // Values are numbered from 1. The buffer is handed over to this method, which frees it on both
    // paths.
    if (!data.GetData(1, CVariableData::DATA_TYPE_MEMORYBUFFER, &bytes, &length)) {
        delete[] bytes;
        return -1;
    }
    // The ids are read as big-endian 32-bit values, as every other integer
    // on the wire (see the header).
    const size_t n = length > 0 ? static_cast<size_t>(length) / 4 : 0;
    std::vector<CVXSDKWnd> list(n);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i, p += 4) {
        // Bytes 00 00 01 02 give 258. Each byte is widened to unsigned before the shift, because
        // shifting a high first byte as a signed int would reach the sign bit.
        const uint32_t id = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                            (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
        list[i].SetWindow(id);
    }
    delete[] bytes;

    // The lock covers just the swap and the outputs, not the wait for the reply. The array stays
    // owned by the engine: the caller must not free it, and the next successful call replaces it.
    CCriticalSectionProtectScope state(&m_csWndState);
    m_AttachedWnds.swap(list);
    // An empty list is reported as null with a count of 0.
    if (windows) *windows = m_AttachedWnds.empty() ? nullptr : m_AttachedWnds.data();
    count = static_cast<int>(m_AttachedWnds.size());
    return 0;
}

// This request answers in triples, hence the group of 3; GetAttachedWndListEx asks for pairs. The
// group must fit the message id, or ids and other values would be mixed up.
int CVXSDKInternal::GetAttachedWndListEx2(_VXSDK_WND_LIST_EX** windows, int& count) {
    return GetAttachedWndListExOf(MSG_ATTACHED_WNDS_EX2, MSG_ATTACHED_WNDS_EX2_REPLY, 3, windows, count);
}

int CVXSDKInternal::GetAttachedWndListEx(_VXSDK_WND_LIST_EX** windows, int& count) {
    return GetAttachedWndListExOf(MSG_ATTACHED_WNDS_EX, MSG_ATTACHED_WNDS_EX_REPLY, 2, windows, count);
}

int CVXSDKInternal::GetAttachedWndListExOf(int requestId, int replyId, int group, _VXSDK_WND_LIST_EX** windows,
                                           int& count) {
    std::vector<int> values;
    const int status = RequestIntArray(MakeRequest<CEmptyRequestMessage>(requestId, replyId), values);
    std::vector<_VXSDK_WND_LIST_EX> list;
    if (status == 0) {
        // Each group: window id, second value and (in triples) third value;
        // a trailing incomplete group is ignored.
        const size_t n = values.size() / static_cast<size_t>(group);
        // Seven values in groups of three make two entries; the seventh is dropped.
        list.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const int* item = &values[i * static_cast<size_t>(group)];
            list[i].wnd.SetWindow(WindowFromWire(item[0]));
            // Pairs carry no third value, so iThird keeps the value the record was constructed
            // with.
            if (group > 2) list[i].iThird = item[2];
            list[i].iSecond = item[1];
        }
    }
    // Both Ex queries share this one array, so a call to either ends the life of the pointer the
    // other returned. After a failed request the empty list is swapped in, unlike in
    // GetAttachedWndList.
    CCriticalSectionProtectScope state(&m_csWndState);
    // The previous array goes in every case.
    m_AttachedWndsEx.swap(list);
    // On failure the outputs are not written, so the caller must check the status before using
    // them.
    if (status != 0) return status;
    if (windows) *windows = m_AttachedWndsEx.empty() ? nullptr : m_AttachedWndsEx.data();
    count = static_cast<int>(m_AttachedWndsEx.size());
    return 0;
}

// ---------------------------------------------------------------------------
// Primary and XY-target windows

CVXSDKWnd CVXSDKInternal::GetPrimaryWnd() {
    CCriticalSectionProtectScope state(&m_csWndState);
    // Returned by value, so the caller's window is not affected by a later attach or detach.
    return m_wndPrimary;
}

CVXSDKWnd CVXSDKInternal::GetXYDestinationWnd() {
    CCriticalSectionProtectScope state(&m_csWndState);
    return m_wndXYTarget;
}

void CVXSDKInternal::SetXYDestinationWnd(const CVXSDKWnd& window) {
    CCriticalSectionProtectScope state(&m_csWndState);
    m_wndXYTarget = window;
}

bool CVXSDKInternal::GetOnXYToWndMessageData(MessageBufferIntf* buffer, int& x, int& y, int& c3, int& c4, int& state,
                                             CVXSDKWnd& window) {
    // The six zeros set how many ints are expected, as this kind of message carries no count on
    // the wire.
    CVariableIntMessage decoded(kBase + 113, std::vector<int>(6, 0));  // 118
    // On failure the outputs and the window keep what they had.
    if (!decoded.Deserialize(buffer)) return false;
    int id = 0;
    // The count must equal the number of ints held; with any other count nothing would be handed
    // out. The window id comes last and is turned back into an unsigned id below.
    decoded.GetVariableIntData(6, &x, &y, &c3, &c4, &state, &id);
    window.SetWindow(WindowFromWire(id));
    return true;
}

// ---------------------------------------------------------------------------
// Not available on this platform

void CVXSDKInternal::InitializeWnd(CVXSDKWnd&) {}
void CVXSDKInternal::GetWindowWithFocus(CVXSDKWnd&) {}
void CVXSDKInternal::AttachMarker(CVXSDKWnd&) {}
void CVXSDKInternal::AttachAnnWnd(CVXSDKWnd&) {}
void CVXSDKInternal::DetachAnnWnd(CVXSDKWnd&) {}
// Reports 0 although it does nothing; the methods below return -4 instead.
int CVXSDKInternal::UpdateWindowInList(CVXSDKWnd&) { return 0; }
int CVXSDKInternal::WindowMoved(CVXSDKWnd&) { return -4; }
int CVXSDKInternal::WindowHasFocus(CVXSDKWnd&, bool) { return -4; }
int CVXSDKInternal::WindowLevel(CVXSDKWnd&, int) { return -4; }
int CVXSDKInternal::GetWindowWithFocusEx(CVXSDKWnd&) { return -4; }
int CVXSDKInternal::AttachHWNDWithMsgWnd(CVXSDKWnd&, CVXSDKWnd&, bool) { return -4; }
