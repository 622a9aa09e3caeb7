// The SDK engine behind every facade.
//
// One engine per private facade plus one process-wide shared engine
// (CreateSingleInstance / ReleaseSingleInstance). Every engine of a process
// uses the one connection manager pConnManager_G. The engine's construction
// returns at once: its first look-up of the service and its first connect
// (with the handshake) run on a thread of its own, as its reconnections run
// on its finder thread, so that no program's GUI thread waits for a service
// that is hung, stopped or slow. A call that needs the connection, made
// while that first attempt is still in progress, waits for its end (see
// WaitForFirstConnection), so callers still find the engine connected as if
// it had connected in its construction, or not connected as before when the
// attempt fails. When the service cannot be reached the engine runs one
// finder thread (the port file, or local multicast) until the client object
// holds a connection again (shown to the program yet or not), and after
// each reconnection it sends again everything the program registered.
//
// Incoming messages, from the service and the engine's own local messages
// (222 re-registration, 15 empty board list), go through one queue and are
// dispatched through a table indexed by message id, either at once on the
// delivering thread or later on a thread of the program's choice.
//
// The engine also keeps the board-settings cache: the service's board list,
// fetched once after every (re)connection and replaced by every board-status
// change, from which the board getters answer without asking the service.
//
// Locks, each a recursive CSCriticalSection:
// - CSCM_G (process-wide): pConnManager_G and iCMRefCount_G, and the time of
//   the last stalled first connect; held through the engine's teardown,
//   never across a connect;
// - m_csFinders: the two finder threads and the stopped finders still to be
//   deleted (m_DeferredFinders), and each finder start and stop;
// - m_csQueue: the incoming queue and its byte count;
// - m_csBoardCache: the board list (m_BoardSettings), and the setting of
//   the mark that the connecting thread took a list in for its connection
//   (m_bListFetchedOnConnect) together with that list;
// - m_csWindows: the registered windows with their registrations and the
//   attached processes;
// - m_csWndState: the primary, XY-target and orientation windows and the
//   results of the last attached-window list calls;
// - m_csTools: the tool lists and the result of the last GetXMLToolA.
// Order: CSCM_G before m_csFinders before the other five. A lost connection
// dispatches its empty board list with m_csFinders held, so the handlers
// that list raises run under it. The other five are never held while one of
// the engine's locks is taken, a handler runs or a request waits (the replay
// and the setters copy under the lock and send from the copy).
// The connected object (VXSDKClientObject.h) has locks of its own. Its
// m_EngineCS is held while it hands a delivery or a lost connection to the
// engine, so it comes before the engine's locks those take (m_csQueue;
// m_csFinders and, under it, the board cache's and the handlers').
// Its m_SilenceMutex is taken alone. A blocking request takes the base
// class's m_BlockingCS, then m_CS, then m_ClosingMutex
// (ConnectedObjectBase.h). The first attempt's end is told under
// m_FirstConnectionMutex, a leaf: nothing else is taken under it. Innermost
// of all is the shutdown deadline's std::mutex
// (messaging/ShutdownDeadline.cpp): a wait registers under it with a
// blocking request's locks held, or none (the connect of the first
// attempt). The end actions it runs under it take only leaves, one after
// the other: a blocking request's takes the request's m_ResponseMutex
// (MessageBase.h) and then its wait event's lock (CWaitEvent, EventBase.h)
// to set it; a multicast look-up's takes its event's lock alike; a socket
// wait's shuts its socket down and takes none. Nothing is taken under those
// leaves, so no order of them with the locks above can close a cycle.
// The handler slots and lists are guarded by the std::mutex of
// m_HandlerCalls (VXSDKHandlerCalls.h), a leaf: taken under any of the
// engine's and the connected object's locks, never with the shutdown
// deadline's or m_FirstConnectionMutex, and never held while a handler runs.
// Replacing or removing a handler waits there until no call of it is in
// progress (except from inside one of its own calls).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "ConnectionManager.h"
#include "ConnectedObjectIntf.h"
#include "CriticalSection.h"
#include "MessageBuffer.h"
#include "ObjectModel.h"
#include "ServerFinder.h"
#include "VariableData.h"
#include "VXSDKClientObject.h"
#include "VXSDKEnums.h"
#include "VXSDKEventHandlers.h"
#include "VXSDKHandlerCalls.h"
#include "VXSDKInternalIntf.h"
#include "VXSDKTypes.h"
#include "VXSDKWnd.h"
#include "WinServerFinder.h"

class CThreadBase;
class CVXSDKCatalogue;
class CVXSDKInternal;
class CVXSDKMulticastFinder;

// One row of the incoming-message catalogue: the message id, the name of its
// handler, and what the handler does with a buffer of that id (decode it and
// raise the events). A call with another id does nothing.
struct SVXSDKCatalogueRow {
    int iId;
    const char* pszHandler;
    std::function<void(CVXSDKInternal& engine, int id, MessageBufferIntf* buffer)> Handle;
};

// The connection manager that every engine of the process uses, the number
// of live engines that use it, and the lock that guards both. The lock is a
// function-local static behind its accessor, so it exists before any engine
// of any file's static initialisation can take it.
extern CConnectionManager* pConnManager_G;
extern int iCMRefCount_G;
CSCriticalSection& CSCM_G();

// Logged when the engine, left without a finder, starts one again.
const char* const ERRLOG_VXSDK_FINDER_RETRY = "CVXSDKInternal: No server finder is running; starting it again.";

// One registered window with the registrations remembered for it.
struct CRegWnd {
    struct SRegistration {
        int iFlag;
        int iValue;
    };

    CVXSDKWnd m_Wnd;
    bool m_bProjected = false;
    std::list<SRegistration> m_GestureRegistrations;  // one entry per distinct value
    int m_iWindowLevel = 0;
    std::list<SRegistration> m_MouseEventRegistrations;  // one entry per distinct value
};

// One attached process.
struct SAttachedProcess {
    unsigned long ulProcessID;
    bool bFlag;
};

// One stored XML tool text: the key is a pointer id (1 or more) or, for XML
// without one, the board number. The text is owned (new[]) and may be null.
struct _XML_TOOL {
    wchar_t* pszXML;
    int iKey;
};

// One remembered application setting (settings 0 to 4).
// Written by the program's thread and read by the re-registration on the
// dispatching thread, hence atomic.
struct SAppSetting {
    std::atomic<bool> bSet{false};
    std::atomic<int> iValue{0};
};

class CVXSDKInternal : public CServerFinderCallbackIntf,
                       public CWinServerFinderCallbackIntf,
                       public CVXSDKInternalIntf {
public:
    // Builds the engine and starts its first connection attempt on a
    // thread of its own; returns at once. Never fails for want of the
    // service: the attempt then starts a finder thread and the engine
    // reports zero boards. Every facade passes null and 2.
    CVXSDKInternal(CVXSDK* legacyHandler, int registrationId);
    ~CVXSDKInternal() override;

    CVXSDKInternal(const CVXSDKInternal&) = delete;
    CVXSDKInternal& operator=(const CVXSDKInternal&) = delete;

    // The shared engine, built on first use; every call adds one user. The
    // user count is not locked: only the program's main thread may build or
    // release the shared engine (the facades that take it do so from their
    // constructors and destructors).
    static CVXSDKInternal* CreateSingleInstance(int registrationId);
    // Drops one user; the last one deletes the shared engine.
    static void ReleaseSingleInstance();

    // ---- connection ----
    // Connects the client object on `port` and, on success, posts the local
    // re-registration message 222. False at once for port 0 or without a
    // connection manager. True at once, with nothing sent and the
    // connection's showing unchanged, while the client object already holds
    // a connection (a finder that found the service again).
    bool ConnectToServer(unsigned short port);
    // Finder callbacks; both connect through ConnectToServer.
    void OnServerPortFound(unsigned short port) override;
    bool OnWinServerPortFound(unsigned short port) override;
    // Creates and starts the port-file finder; the caller holds m_csFinders.
    void StartWinServerFinder();
    // The connection ended (called by the client object with its lock held).
    void OnDisconnected() override;
    // Blocking request 8 / 9: returns when the service has answered, that
    // is, when everything sent before has reached it. At once when not
    // connected.
    void SendFlushMessage();
    // True while the client object holds a live connection (for an engine
    // that answers at once: one shown to the program already). Like every
    // call that needs the connection, it first waits for the end of the
    // first connection attempt (WaitForFirstConnection).
    bool IsConnected();
    // True while the service is there but has not answered this engine:
    // its first connection attempt found the service's port and ran out the
    // connection time-out without a completed handshake (or left the
    // connect to its finder because another engine's attempt had just done
    // so), and no connection has been made since; or, connected, a blocking
    // request on the current connection ran out its whole time-out with
    // nothing arriving on it, and nothing has arrived since. A program that
    // asks several engines in a row (a report) learns from it that a later
    // question would only wait out the same silence. Waits for the first
    // connection attempt as IsConnected does; asks the service nothing.
    bool IsServiceSilent();
    // Returns once the engine's first connection attempt (look-up, connect,
    // handshake) has made its connection or ended without one: at once
    // after it, on the attempt's own thread, in the handlers of a lost
    // connection, once an ending program's shutdown deadline has passed, and
    // for an engine that answers at once (below). The attempt is
    // bounded by its own time-outs (the multicast look-up, the connect and
    // the handshake read) and by that deadline, whose Begin ends it at once.
    void WaitForFirstConnection();
    // For a program that learns of the connection from the engine's events
    // (its GUI thread must not wait for a service): from now on no call
    // waits for the first connection attempt. Each new connection (the
    // first included) is shown to the program only by its re-registration
    // (222), dispatched on the program's thread: until then its calls
    // answer as not connected (-3, zero boards) and send nothing, and the
    // re-registration sends what they registered, once. The connection's
    // board list is asked for on the connecting thread before that, so the
    // program's thread never waits for a new connection's first request.
    void AnswerAtOnceWhileConnecting();
    // An ending program's shutdown (VXSDKShutdownAll, which begins the
    // framework's CShutdownDeadline) bounds every engine's waits: its
    // blocking requests, its connects and its multicast look-ups, those of
    // engines built later included. A request past the deadline returns -2
    // at once without being sent. One-way messages still go out while
    // connected, and the flush still lets those queued before it reach the
    // socket (at least SHUTDOWN_SEND_MILLIS once the budget is spent).

    // ---- incoming queue and dispatch ----
    // Entry point of every incoming buffer: queues it, then dispatches at
    // once on this thread unless the program dispatches later.
    void OnMessageReceived(MessageBufferIntf* buffer) override;
    // Appends the buffer, dropping a backlog of more than 4096 buffers or
    // more than 16 MiB of them.
    void QueueData(MessageBufferIntf* buffer);
    // Dispatches up to `n` queued messages on this thread (all, including
    // those arriving meanwhile, for a negative n; none for 0). Returns the
    // number still queued when the n-th was taken, else 0.
    int ProcessData(int n);
    // Fills the table with exactly the catalogue's rows; frees it.
    void CreateJumpTable();
    void DestroyJumpTable();
    // Every row of the incoming-message catalogue, by ascending id.
    static const std::vector<SVXSDKCatalogueRow>& Catalogue();

    // ---- handler registry ----
    void SetVXSDK2EventHandler(CVXSDK2EventHandler* handler);
    void SetVXSDK2AdvancedEventHandler(CVXSDK2AdvancedEventHandler* handler);
    void SetVXSDK2BoardSettingsEventHandler(CVXSDK2BoardSettingsEventHandler* handler);
    void SetVXSDK2DiagEventHandler(CVXSDK2DiagEventHandler* handler);
    void SetVXSDK2TestEventHandler(CVXSDK2TestEventHandler* handler);
    long SetVXSDK3MessageReceivedEventHandler(CVXSDK3MessageReceivedEventHandler* handler);
    long AddVXSDK3EventHandler(CVXSDK3EventHandler* handler);
    long AddVXSDK3AdvancedEventHandler(CVXSDK3AdvancedEventHandler* handler);
    long AddVXSDK3BoardSettingsEventHandler(CVXSDK3BoardSettingsEventHandler* handler);
    long AddVXSDK3DiagEventHandler(CVXSDK3DiagEventHandler* handler);
    long AddVXSDK3TestEventHandler(CVXSDK3TestEventHandler* handler);
    long RemoveVXSDK3EventHandler(CVXSDK3EventHandler* handler);
    long RemoveVXSDK3AdvancedEventHandler(CVXSDK3AdvancedEventHandler* handler);
    long RemoveVXSDK3BoardSettingsEventHandler(CVXSDK3BoardSettingsEventHandler* handler);
    long RemoveVXSDK3DiagEventHandler(CVXSDK3DiagEventHandler* handler);
    long RemoveVXSDK3TestEventHandler(CVXSDK3TestEventHandler* handler);

    // ---- board-settings cache ----
    // Sends the board-list request unless a list has arrived since the last
    // (re)connection.
    void CheckForFirstUpdate();
    // Blocking request 16 / 17 on this thread; a decoded reply replaces the
    // cache and (with `raise`) raises OnVXSDKBoardStatusChange here. With
    // `onConnect` (the connecting thread of an engine that answers at once)
    // it also marks, under the cache's lock, that the list was taken in for
    // the new connection (m_bListFetchedOnConnect). True when a list was
    // taken in.
    bool SendRequestBoardStatusUpdate(bool raise = true, bool onConnect = false);
    // The cached records as they stand, without asking the service; true
    // when the list is current (one has arrived since the last
    // (re)connection), false while it is still to be asked for.
    bool GetCachedBoardSettings(std::vector<tagVXSDK_BOARD_SETTINGS>& boards);
    // The first record with that board number, or the default record.
    tagVXSDK_BOARD_SETTINGS FindVXSDKBoardSettings(int board);

    int GetBoardCount();
    int GetConnectedBoardCount();
    int GetBoardStatus(int board);
    int GetBoardModelNumber(int board);
    bool IsBoardProjected(int board);
    bool IsBoardGreyfern(int board);
    bool IsBoardTormel(int board);
    int GetBoardIsMouseAssistOn(int board, bool& value);
    int GetBoardIsDoHover(int board, int& value);
    int GetBoardDoubleClickZoneSize(int board, int& value);
    int GetBoardMouseAssistDoubleClickEdge(int board, int& value);
    int GetBoardGestureRecognition(int board, bool& value);
    int GetBoardIsSwapHorizontal(int board, bool& value);
    int GetBoardIsSwapVertical(int board, bool& value);
    int GetBoardIsSwapAxis(int board, bool& value);
    int GetBoardIsSwapAuto(int board, bool& value);
    int GetBoardOrientationPrecision(int board, int& value);
    int GetBoardFullScaleCalData(int board, int& a, int& b, int& c, int& d);
    int GetBoardDisplayRectangle(int board, int* a, int* b, int* c, int* d);
    void GetBoardPenTrayStripRectangle(int board, int& a, int& b, int& c, int& d, int& e);
    void GetBoardDisplayStripRectangle(int board, int& a, int& b, int& c, int& d, int& e);
    void GetBoardCustomStripRectangle(int board, int& a, int& b, int& c, int& d);
    int GetBoardDisplayNameW(int board, CVXSDKStringT<wchar_t>& name);
    int GetBoardDisplayNameA(int board, CVXSDKStringT<char>& name);

    int SetBoardStatus(int board, VX_BOARD_STATUS status);
    int SetBoardIsProjected(int board, bool value);
    int SetBoardOrientationPoints(int board, int rows, int columns, tagVXSDK_ORIENT_PTS* points);
    int SetBoardDisplayRectangle(int board, int a, int b, int c, int d);
    int SetBoardDisplayNameW(int board, const wchar_t* name);
    int SetBoardDisplayNameA(int board, const char* name);
    void SetBoardPenTrayStripRectangle(int board, int a, int b, int c, int d, int e);
    void SetBoardDisplayStripRectangle(int board, int a, int b, int c, int d, int e);
    void SetBoardCustomStripRectangle(int board, int a, int b, int c, int d);
    int SetBoardFullScaleCalData(int board, int a, int b, int c, int d);
    int SetBoardOrientationPrecision(int board, int value);
    int SetBoardIsMouseAssistOn(int board, bool value);
    int SetBoardIsDoHover(int board, int value);
    int SetBoardDoubleClickZoneSize(int board, int value);
    int SetBoardMouseAssistDoubleClickEdge(int board, int value);
    int SetBoardIsSwapHorizontal(int board, bool value);
    int SetBoardIsSwapVertical(int board, bool value);
    int SetBoardIsSwapAxis(int board, bool value);
    int SetBoardIsSwapAuto(int board, bool value);
    int SetBoardGestureRecognition(int board, bool value);
    int SetBoardModelNumber(int board, unsigned char value);

    // ---- registrations that the re-registration sends again ----
    // Each remembers its argument first, connected or not; the one-way
    // sends return 0, or -3 when not connected.
    int SendToolChanges(VXSDK_TOOL_CHANGE_TYPE type);
    int SendMultiPointContacts(bool on);
    int SetApplicationSettingInternal(_VXSDK_APP_SETTING setting, int value);
    int SetAttributionState(VXSDK_ATTR_STATE state);
    int SetMarkerApp(bool on);
    int SendRegisterDataMonitor();
    int SendVolumeMuteEvents(bool on);

    // ---- windows and processes ----
    // The registry (m_RegisteredWindows, m_AttachedProcesses) survives
    // disconnections and is replayed after each reconnection. Operations
    // that return "0 or -3" send nothing while disconnected; the others
    // still update the registry and their message is dropped.
    int AttachHWND(CVXSDKWnd& window, bool projected);
    int DetachWnd(CVXSDKWnd& window);
    int AttachProcess(unsigned long processId, bool flag);
    void AttachProcessInternal(unsigned long processId, bool flag);
    int DetachProcess(unsigned long processId, bool flag);
    // Remember the registration for the window (see SetSendMouseEventsForWnd)
    // and send it.
    int SendMouseEvents(CVXSDKWnd& window, VXSDK_MOUSE_EVENT_FLAG flag, int value);
    int SendMouseEventsInternal(CVXSDKWnd& window, VXSDK_MOUSE_EVENT_FLAG flag, int value);
    int SendGestures(CVXSDKWnd& window, VXSDK_GESTURE_EVENT_FLAG flag, int value);
    int SendGesturesInternal(CVXSDKWnd& window, VXSDK_GESTURE_EVENT_FLAG flag, int value);
    // In the first registered entry of the window: an entry with the same
    // value takes the new flag, another value is appended. Nothing when the
    // window is not registered.
    void SetSendMouseEventsForWnd(CVXSDKWnd& window, VXSDK_MOUSE_EVENT_FLAG flag, int value);
    void SetSendGesturesForWnd(CVXSDKWnd& window, VXSDK_GESTURE_EVENT_FLAG flag, int value);
    void SendRegisterProjectedWindow(CVXSDKWnd& window, bool projected);
    void SendDeregisterWindow(CVXSDKWnd& window);
    void SendRegisterProcess(unsigned long processId, bool flag);
    int SendVideoDisplayWindow(CVXSDKWnd& window, bool flag, int value);
    int SendVideoDisplayWindowInternal(CVXSDKWnd& window, bool flag, int value);
    int AllowFocusForSDKContacts(CVXSDKWnd& window, bool allow);
    // Blocking request 18 / 19 with the name (wide or narrow text) and the
    // flag: 0, -1 for an undecodable reply, -2 or -3.
    int SendRegisterProjectedWindowByNameW(const wchar_t* name, bool projected);
    int SendRegisterProjectedWindowByNameA(const char* name, bool projected);
    int AttachOrient(CVXSDKWnd& window, bool flag);
    int DetachOrient(CVXSDKWnd& window);
    // Blocking request 209 / 210: the reply's first item is a buffer of
    // 32-bit window ids. The array stays owned by the engine and valid until
    // the next call or the engine's destruction. An empty buffer gives a
    // count of 0 and a null array; a reply whose first item is not a buffer
    // gives -1 and leaves the outputs alone.
    // Assumption to check against the real service: the ids in the buffer
    // are big-endian, like every other integer on the wire (the simulated
    // service writes them so).
    int GetAttachedWndList(CVXSDKWnd** windows, int& count);
    // Blocking requests 330 / 331 (triples) and 320 / 321 (pairs); the array
    // follows the rule above and is null for an empty list.
    int GetAttachedWndListEx2(_VXSDK_WND_LIST_EX** windows, int& count);
    int GetAttachedWndListEx(_VXSDK_WND_LIST_EX** windows, int& count);
    // Stores the level in the window's first entry: 1, or 0 when the window
    // is not registered.
    int SetWindowLevelForWnd(CVXSDKWnd& window, int level);
    // Decodes message 118 (six ints); false, storing nothing, when it does
    // not decode.
    bool GetOnXYToWndMessageData(MessageBufferIntf* buffer, int& x, int& y, int& c3, int& c4, int& state,
                                 CVXSDKWnd& window);
    // Copies of the primary window and of the window named by the XY input
    // being handled.
    CVXSDKWnd GetPrimaryWnd();
    CVXSDKWnd GetXYDestinationWnd();
    void SetXYDestinationWnd(const CVXSDKWnd& window);
    // Not available on this platform: nothing, 0 or -4.
    void InitializeWnd(CVXSDKWnd& window);
    void GetWindowWithFocus(CVXSDKWnd& window);
    void AttachMarker(CVXSDKWnd& window);
    void AttachAnnWnd(CVXSDKWnd& window);
    void DetachAnnWnd(CVXSDKWnd& window);
    int UpdateWindowInList(CVXSDKWnd& window);
    int WindowMoved(CVXSDKWnd& window);
    int WindowHasFocus(CVXSDKWnd& window, bool focus);
    int WindowLevel(CVXSDKWnd& window, int level);
    int GetWindowWithFocusEx(CVXSDKWnd& window);
    int AttachHWNDWithMsgWnd(CVXSDKWnd& window, CVXSDKWnd& messageWindow, bool projected);

    // ---- tool state ----
    // The board's tool record (a pointer id names its board in the low 8
    // bits), or the default record: type 0, colours 0, opacity 1.0, fill
    // opacity 0.0, width 1.
    tagVXSDK_TOOL FindVXSDKTool(int board);
    // Overwrites every record of the tool's board with it; appends it when
    // there is none and `append` is set.
    void StoreTool(const tagVXSDK_TOOL& tool, bool append);
    // The pointer id that follows "tool_meta_data" in the XML, 0 when none.
    static int GetPointerIDFromXML(const wchar_t* xml);
    int AddToolXMLW(int board, const wchar_t* xml);
    int AddToolXMLA(int board, const char* xml);
    // The stored XML tool text of a pointer id or board ("<no_tool />" is
    // stored for a board without one). The text stays owned by the engine
    // and valid only until the next message 25 or XML-tool call on any
    // thread; callers on other threads use the copying forms below.
    const wchar_t* GetXMLToolW(int id);
    // The same converted to multibyte, valid until the next GetXMLToolA;
    // null when the text does not convert.
    const char* GetXMLToolA(int id);
    // Copy the text into the string under the tool lock (old buffer freed;
    // left null when there is none or it does not convert). Always 0.
    int GetXMLToolW(int id, CVXSDKStringT<wchar_t>& text);
    int GetXMLToolA(int id, CVXSDKStringT<char>& text);
    void ClearToolXMLList();

    // ---- strips, annotations, settings, hardware, volume, usage ----
    int SetBoardStripDimensionsW(int board, const wchar_t* strip, int a, int b, int c, int d, int e);
    int SetBoardStripDimensionsA(int board, const char* strip, int a, int b, int c, int d, int e);
    int GetBoardStripDimensionsW(int board, const wchar_t* strip, int& a, int& b, int& c, int& d, int& e);
    int GetBoardStripDimensionsA(int board, const char* strip, int& a, int& b, int& c, int& d, int& e);
    int SetBoardStripButtonTypeW(int board, const wchar_t* strip, int button, const wchar_t* type);
    int SetBoardStripButtonTypeA(int board, const char* strip, int button, const char* type);
    int GetBoardStripButtonTypeW(int board, const wchar_t* strip, int button, CVXSDKStringT<wchar_t>& type);
    int GetBoardStripButtonTypeA(int board, const char* strip, int button, CVXSDKStringT<char>& type);
    int SetBoardStripButtonPropertiesW(int board, const wchar_t* strip, int button, const wchar_t* properties);
    int SetBoardStripButtonPropertiesA(int board, const char* strip, int button, const char* properties);
    int GetBoardStripButtonPropertiesW(int board, const wchar_t* strip, int button,
                                       CVXSDKStringT<wchar_t>& properties);
    int GetBoardStripButtonPropertiesA(int board, const char* strip, int button, CVXSDKStringT<char>& properties);
    int GetTavoSystemType(int board, int& type);
    // The int the reply carries; 0 without a connection, without a reply or
    // when it does not decode.
    int SendXMLAnnoW(unsigned int id, const wchar_t* xml);
    int SendXMLAnnoA(unsigned int id, const char* xml);
    int GetBoardDoubleSetting(_VXSDK_GET_BOARD_DOUBLE_SETTING setting, int board, double& value);
    int SetBoardDoubleSetting(_VXSDK_SET_BOARD_DOUBLE_SETTING setting, int board, double value);
    int SetHardwareParameter(int board, _VXSDK_WRITABLE_HARDWARE_PARAMETER parameter, double value);
    int SetVolume(int board, _VXSDK_VOLUME_DEVICE device, float volume);
    int GetUsageMetric(_VXSDK_USAGE_METRIC metric, double& value);

    // ---- requests to the service ----
    // Each returns a status code: 0, -1 (undecodable reply, failed text
    // conversion), -2 (no reply within the time-out), -3 (not connected),
    // -6 (null argument). Integer outputs take a reply's values only when it
    // carries exactly the expected count; "written on a reply" outputs read
    // through a local whose start value (given below) they then receive.
    // Blocking requests are never to be made from a handler on the queue
    // thread: the reply would be delivered by that thread, so they time out.
    int GetSoftwareVersion(int* major, int* minor, int* build, int* revision);  // -1 for a null pointer
    void SendTool(tagVXSDK_TOOL* tool);  // no connection test, no result
    int SendToolXMLW(int board, const wchar_t* xml);
    int SendToolXMLA(int board, const char* xml);
    int SendToolXMLExW(int board, const wchar_t* xml);  // board 0 travels as -1
    int SendToolXMLExA(int board, const char* xml);
    int CheckForFWUpdates(int a, int b);
    int GetPenTrayToolType(int board, VXSDK_PEN_TRAY_TOOL& tool);  // sends board & 0xFF; 0 on a reply of another count
    int GetPenTrayToolTypeEx(int board, VXSDK_PEN_TRAY_TOOL& tool);
    int RequestCameraRawData(int board);
    int StopCameraRawData(int board);
    int GoBackOnePointInCameraCalibration(int board);
    int SetOrientDisplayRowsColumns(int rows, int columns);
    int GetOrientDisplayRowsColumns(int& rows, int& columns);
    int SetEdgeOrientPoints(int board, CEdgeOrientPoints& points);
    int GetBoardCalibrationRectangle(int board, int& a, int& b, int& c, int& d);
    int SetBoardCalibrationRectangle(int board, int a, int b, int c, int d);
    int BeginCameraEnumeration(int a, int b);
    int DoPnPEnumeration(int board);
    int SetTavo3CameraSupportMode(int board, bool on);
    int GetTavo3CameraSupportMode(int board);
    int ReportDIPSwitches(int board);
    int SetTavoSystemType(int board, int type);
    int GetCurrentBoard(int& board);
    int GetCurrentTool();
    int SendToolChangesForAllBoards(VXSDK_TOOL_DETAIL detail);
    int SendRawInput(int board, unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3, int last);
    // The bytes in groups of four (message 128 each); -6 for null data with
    // a positive length.
    int SendRawInputTW7(int board, const unsigned char* data, int length, bool final);
    int GetMultiPointerMode(int board);
    int SetMultiPointerMode(int board, bool on);
    int IsDeviceHIDOnly(int board);
    int BoardStartProximityData(int board);
    int BoardStopProximityData(int board);
    int TavoStartTrackerMode(int board);
    int TavoStopTrackerMode(int board);
    int TavoStartFlashApp(int board);
    int TavoStopFlashApp(int board);
    int TavoStartFlashWizard(int board);
    int TavoLaunchedFlashWizard(int board);
    int TavoStopFlashWizard(int board);
    int TavoFWFlashW(int board, TAVO_TARGET target, TAVO_FW_SECTOR sector, bool flag, const wchar_t* path);
    int TavoFWFlashA(int board, TAVO_TARGET target, TAVO_FW_SECTOR sector, bool flag, const char* path);
    int TavoCameraView(int board, TAVO_TARGET target);
    int TavoCameraViewDone(int board);
    int TavoSendRawCmd(int board, unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3);
    int TavoGetCameraSettings(int board);
    int TavoGetCalibrationData(int board);
    int TavoGetCamSerialNum(int board, TAVO_TARGET target);
    int TavoGetFwVersions(int board, TAVO_TARGET target);
    int TavoGetFwChecksums(int board, TAVO_TARGET target);
    int TavoRequestNumberAliveCameras(int board);
    int TavoGetFwUpgradeInfo(int board);
    int GetMouseState(VXSDK_MOUSE_STATE& state);  // 0 on a reply of another count
    int SetMouseState(VXSDK_MOUSE_STATE state);
    int DeviceCheckUpgrade(int a, int b);
    int DeviceStartFlashApp(int a, int b);
    int PrepareReportFileW(const wchar_t* path);
    int PrepareReportFileA(const char* path);
    int GetPenTrayToolXMLW(int board, VXSDK_PEN_TRAY_TOOL tool, CVXSDKStringT<wchar_t>& xml);
    int GetPenTrayToolXMLA(int board, VXSDK_PEN_TRAY_TOOL tool, CVXSDKStringT<char>& xml);
    int SetPenTrayToolXMLW(int board, VXSDK_PEN_TRAY_TOOL tool, const wchar_t* xml);  // -3, then -6 for null
    int SetPenTrayToolXMLA(int board, VXSDK_PEN_TRAY_TOOL tool, const char* xml);     // -6 for null first
    int GetPenTrayButtonAction(int board, int button, bool flag, VXSDK_BUTTON_ACTION& action);  // 0 before the request
    int SetPenTrayButtonAction(int board, int button, bool flag, VXSDK_BUTTON_ACTION action);
    int BoardTestCommand(int a, int b, int c);
    int SendRawDataToController(int board, int value, unsigned char* bytes, int length);

    // Without a reply: false and true with -2.
    int GetVyraSettings(bool* first, bool* second);
    int GetVyraBoardNameW(CVXSDKStringT<wchar_t>& name);
    int GetVyraBoardNameA(CVXSDKStringT<char>& name);
    int SetVyraSettings(bool first, bool second);
    int SetVyraBoardNameW(const wchar_t* name);
    int SetVyraBoardNameA(const char* name);
    int GetPDASetting(bool& on);  // false on a reply of another count
    int SetPDASetting(bool on);
    int GetCalligraphicInkDefault(bool& on);  // false on a reply of another count
    int SetCalligraphicInkDefault(bool on);
    int GetBatteryStateUpdate(int board);
    int GetLorixStateUpdate(int board);
    int GetStylusTipStateUpdate(int board);
    int StylusTipConfigChange(int a, int b);
    int PenFingerMode(int board, int mode);
    int GetPenFingerMode(int board, int& mode);
    int SetGreyfernPenAction(int board, VXSDK_GREYFERN_PEN_ACTION action);
    int GetGreyfernPenAction(int board, VXSDK_GREYFERN_PEN_ACTION& action);
    int SetGreyfernRoomControlBtnAppW(int board, const wchar_t* application);
    int SetGreyfernRoomControlBtnAppA(int board, const char* application);
    int GetGreyfernRoomControlBtnAppW(int board, CVXSDKStringT<wchar_t>& application);
    int GetGreyfernRoomControlBtnAppA(int board, CVXSDKStringT<char>& application);
    int GetBoardIsAuto(int board, bool& on);
    int GetBoardFirmwareVersion(int board, unsigned short& version);
    int GetBoardIsUSB(int board, bool& on);
    int GetBoardUSBDongleVersion(int board, unsigned short& version);
    int GetBoardUSBProductID(int board, unsigned short& id);
    int GetBoardFriendlyPortNameW(int board, CVXSDKStringT<wchar_t>& name);
    int GetBoardFriendlyPortNameA(int board, CVXSDKStringT<char>& name);
    int AddBoardOnComPortW(const wchar_t* port, int& board);
    int AddBoardOnComPortA(const char* port, int& board);  // -1 when the text does not convert
    int SetTouchHoldOn(int board, bool on);
    int GetTouchHoldOn(int board, bool& on);  // true on a reply of another count
    int SetHardwarePopupsOn(int board, bool on);
    int GetHardwarePopupsOn(int board, bool& on);  // true on a reply of another count
    // No connection test: -2 without a connection.
    int GetBoardIsTiledModeOn(int board, bool& on);
    int SetBoardIsTiledModeOn(int board, bool on);
    int NewTiledModeRecord(int a, int b);
    int SetBoardDisplayOrientDataW(VXSDK_DISPLAY_INFO_W& info);
    int SetBoardOrientAllow80Point(int board, bool on);
    int GetBoardOrientAllow80Point(int board, bool& on);  // false on a reply of another count
    int GetBoardIntSetting(_VXSDK_BOARD_INT_SETTING setting, int board, unsigned int& value);
    int SetBoardIntSetting(_VXSDK_BOARD_INT_SETTING setting, int board, unsigned int value);
    int GetLogFilePathW(CVXSDKStringT<wchar_t>& path);
    int GetLogFilePathA(CVXSDKStringT<char>& path);
    int ClearLogFile();
    int GetTraceFlags(unsigned int& flags);  // 1 before the request when connected
    int SetTraceFlags(unsigned int flags);
    int SetMaxLogFileSize(int size);
    int SetEnableUsageMonitor(int value);
    int GetEnableUsageMonitor(int& value);
    int SetUsageMonitorFileNameW(const wchar_t* name);
    int SetUsageMonitorFileNameA(const char* name);
    int GetUsageMonitorFileNameW(CVXSDKStringT<wchar_t>& name);
    int GetUsageMonitorFileNameA(CVXSDKStringT<char>& name);
    int SendUsageMonitorCommand(_VXSDK_USAGE_MONITOR_COMMAND command);
    // -1 (board untouched) when the service answers -1.
    int CreateRemoteBoard(unsigned int& board);
    int GetHardwareParameter(int board, _VXSDK_HARDWARE_PARAMETER parameter);
    int GetIntHardwareParameter(int board, _VXSDK_INT_HARDWARE_PARAMETER parameter);
    int SetIntHardwareParameter(int board, _VXSDK_INT_WRITABLE_HARDWARE_PARAMETER parameter, unsigned int value);
    int QueryHardwareParameter(int board, _VXSDK_QUERY_HARDWARE_PARAMETER parameter);
    int SetToolModeSwitchThreshold(int a, int b, int c);
    int GetBoardDevicePathW(int board, CVXSDKStringT<wchar_t>& path);
    int GetBoardDevicePathA(int board, CVXSDKStringT<char>& path);
    int GetBoardSerialNumberW(int board, CVXSDKStringT<wchar_t>& serial);
    int GetBoardSerialNumberA(int board, CVXSDKStringT<char>& serial);
    int GetBoardModelNameW(int board, CVXSDKStringT<wchar_t>& name);
    int GetBoardModelNameA(int board, CVXSDKStringT<char>& name);
    int GetBoardTiledModeTileCount(int board, int& count);
    int GetBoardTiledModeTileRect(int board, int tile, int& a, int& b, int& c, int& d);
    int GetGalvestBatteryStatus(int board);
    int SetProjectorState(int board, _VXSDK_PROJECTOR_STATE state);
    void SendDeregisterProcess(unsigned long processId);  // no connection test, no result
    // Board, rows and columns as floats, then rows x columns points; -6 for
    // points to send without an array or more than a frame can carry.
    int SetBoardGalvestCalibrationPoints(int board, int rows, int columns, const _VXSDK_FPOINT* points);
    int SetBoardGalvestCameraRegistrationVector(int board, int value, int rows, int columns,
                                                const _VXSDK_SENSOR_COLUMNS* data);
    int RequestRawData(int board, int value, bool flag);
    int CaptureContacts(int board, VXSDK_CAPTURE_FLAG flag, unsigned int limit);
    int SetMute(int board, _VXSDK_MUTE_DEVICE device, bool on);
    int GetBoardCapabilities(int board, VXSDK_BOARD_CAPABILITIES capability);
    int StartQZCalibration(int board);
    int CancelQZCalibration(int board);
    int QueryQZCalibrationStatus(int board);
    int QueryQZCalibrationPoints(int board);
    int GetMyAppId(int& id);  // 0 on a reply of another count
    // Settings 0 to 4 are remembered for the replay, connected or not.
    int SetApplicationSetting(_VXSDK_APP_SETTING setting, int value);
    int GetPenTrayExists(int board);
    int GetPenTrayState(int board, unsigned int& state);  // sends board & 0xFF; 0 on a reply of another count
    int GetAttributionState(VXSDK_ATTR_STATE& state);
    int GetUPDDVersion(int& major, int& minor, int& build);
    int CanDeviceCalibrate(int board, bool& can);  // false before the request
    int GetVDQScalerVersion(int board);
    // Fills the record from the reply's six typed values; without a usable
    // reply prints "GetDeviceProperty blocked for 10 seconds" and gives -2.
    int GetDeviceProperty(_VXSDK_DEVICE_SEARCH_TYPE search, int key, _VXSDK_DEVICE_PROPERTY_TYPE type,
                          _VXSDK_DEVICE_PROPERTY& property);

    // Reply forms of the requests above, by decoding group: with
    // `decodeTested` an undecodable reply gives -1 and nothing is copied;
    // without it the request still succeeds and copies what a failed
    // decoding leaves (no values, no text).
    // Ints: `values` holds the reply's values when they are exactly `count`,
    // and is empty otherwise.
    int RequestIntReply(MessageIntf* request, size_t count, bool decodeTested, std::vector<int>& values);
    int RequestTextReply(MessageIntf* request, bool decodeTested, CVXSDKStringT<wchar_t>& text);
    int RequestTextReply(MessageIntf* request, bool decodeTested, CVXSDKStringT<char>& text);

    // ---- generic requests ----
    // One-way: a message of class TMessage made by its factory (Create,
    // CreateW or CreateA) from the id and the values; -3 when not connected,
    // otherwise handed to the connection and 0.
    template <class TMessage, class... TValues>
    int SendOneWay(int messageId, TValues... values) {
        if (!IsConnected()) return -3;
        CSmartPointer<MessageIntf> message;
        TMessage::Create(&message, messageId, values...);
        Transmit(message);
        return 0;
    }
    template <class TMessage, class... TValues>
    int SendOneWayW(int messageId, TValues... values) {
        if (!IsConnected()) return -3;
        CSmartPointer<MessageIntf> message;
        TMessage::CreateW(&message, messageId, values...);
        Transmit(message);
        return 0;
    }
    template <class TMessage, class... TValues>
    int SendOneWayA(int messageId, TValues... values) {
        if (!IsConnected()) return -3;
        CSmartPointer<MessageIntf> message;
        TMessage::CreateA(&message, messageId, values...);
        Transmit(message);
        return 0;
    }
    // One-way variable data; 0 or -3.
    int SendVariableData(int messageId, const CVariableData& data);
    // A blocking request message of class TRequest made by its factory from
    // the request id, the reply id and the values.
    template <class TRequest, class... TValues>
    static CSmartPointer<MessageIntf> MakeRequest(int requestId, int replyId, TValues... values) {
        CSmartPointer<MessageIntf> request;
        TRequest::Create(&request, requestId, replyId, values...);
        return request;
    }
    static CSmartPointer<MessageIntf> MakeVariableDataRequest(int requestId, int replyId, const CVariableData& data);
    // Sends a blocking request and waits for its reply (10000 ms): 0 with
    // the reply buffer, -2 without a reply (at once, unsent, while the
    // service has been silent since an earlier request timed out), -3 when
    // not connected (nothing is sent), -1 for a request that could not get
    // its wait event (nothing is sent; logged).
    int TransmitRequest(MessageIntf* request, CSmartPointer<MessageBufferIntf>& reply);
    // Blocking requests with the reply decoded: 0 with the values, -1 when
    // the reply does not decode as the reply class (outputs untouched), -2,
    // -3. The reply object carries (the request's reply id, its id).
    // CVariableIntResponseMessage: every int32 the reply carries.
    int RequestInts(MessageIntf* request, std::vector<int>& values);
    // CIntArrayResponseMessage.
    int RequestIntArray(MessageIntf* request, std::vector<int>& values);
    // CStringResponseMessage: the caller's old buffer is freed and a copy
    // of the text made (null when the reply holds none).
    int RequestString(MessageIntf* request, CVXSDKStringT<wchar_t>& text);
    int RequestString(MessageIntf* request, CVXSDKStringT<char>& text);
    // CVariableDataResponseMessage: the reply's list.
    int RequestVariableData(MessageIntf* request, CVariableData& data);
    // The same, with the reply's first `count` items read by
    // CVariableData::GetData (tag, then out-argument(s), per item): -1 also
    // when the items do not match. Items read before a mismatch stay
    // written, so callers read into locals.
    template <class... TItems>
    int RequestVariableDataItems(MessageIntf* request, int count, TItems... items) {
        CVariableData reply;
        const int status = RequestVariableData(request, reply);
        if (status != 0) return status;
        return reply.GetData(count, items...) ? 0 : -1;
    }

    // ---- dispatch-table handlers of their own (the catalogue holds the rest) ----
    void ProcessReregisterWithServer(int id, MessageBufferIntf* buffer);
    void ProcessBoardSettingsChange(int id, MessageBufferIntf* buffer);
    // Decodes a board list (message 15), replaces the cache with it and
    // raises OnVXSDKBoardStatusChange. With `unlessFetchedOnConnect` (a
    // loss's empty list dispatched after a newer connection was made) it
    // leaves the cache alone once that connection's list has been taken in
    // on the connecting thread: the mark is read under the cache's lock,
    // which that thread holds while it stores its list and sets the mark.
    void TakeBoardList(MessageBufferIntf* buffer, bool unlessFetchedOnConnect);

    // Wire ids of the messages this engine builds or handles itself.
    static const int MSG_FLUSH;                  // 8
    static const int MSG_FLUSH_REPLY;            // 9
    static const int MSG_BOARD_SETTINGS;         // 15
    static const int MSG_BOARD_LIST_REQUEST;     // 16
    static const int MSG_BOARD_LIST_REPLY;       // 17
    static const int MSG_REREGISTER;             // 222
    static const int MSG_BOARD_MUTE;             // 256
    static const int JUMP_TABLE_SIZE;            // 362
    // A queue holding more than this many buffers, or more than this many
    // bytes of messages, is dropped at the next arrival.
    static const size_t MAX_QUEUED_MESSAGES = 4096;
    static const size_t MAX_QUEUED_BYTES = 16u * 1024u * 1024u;
    // Time-out of every blocking request.
    static const unsigned int REQUEST_TIMEOUT_IN_MILLIS = 10000;
    // After the shutdown's budget is spent, how long a flush still waits for the
    // one-way messages queued before it to be handed to the socket.
    static const unsigned int SHUTDOWN_SEND_MILLIS = 300;

private:
    friend class CVXSDKCatalogue;
    friend class CVXSDKMulticastFinder;
    // The engine's tests: they read the queue, the finders and the cache
    // under the engine's own locks, shorten the request time-out and make
    // finder starts fail. Defined with the tests, never in production code.
    friend class CVXSDKInternalTesting;

    struct SQueuedMessage {
        CSmartPointer<MessageBufferIntf> spBuffer;
        bool bLocal;  // posted by the engine itself (222 or the empty 15)
        // For a local 222: the connection it was posted for; for the local
        // empty 15: the loss it reports (see m_uConnection); 0 otherwise.
        uint64_t uConnection;
        size_t uBytes;  // the buffer's size when it was queued
    };

    // Queues a message the engine posts to itself, then dispatches as for
    // a service message. A re-registration names its connection: it is
    // dropped instead of dispatched once that connection has ended. The
    // empty board list of a loss names the loss: once a newer connection
    // has been made and its list taken in on the connecting thread (an
    // engine that answers at once), it is dropped too, so the fresh list
    // stays for that connection's re-registration to raise.
    void OnLocalMessageReceived(MessageBufferIntf* buffer, uint64_t connection = 0);
    void ReceiveMessage(MessageBufferIntf* buffer, bool local, uint64_t connection = 0);
    void QueueMessage(MessageBufferIntf* buffer, bool local, uint64_t connection = 0);
    void DispatchMessage(MessageBufferIntf* buffer);
    void SetJumpTableEntry(const SVXSDKCatalogueRow* row);

    // The first connection attempt, on m_FirstConnection: the look-up (the
    // multicast discovery or the port file) and the connect, then the
    // finder thread when it failed.
    void RunFirstConnection();
    // Marks the first attempt ended and wakes the calls waiting for it;
    // true for an engine that answers at once.
    bool EndFirstConnection();
    // After a connect of the client object: counts the connection, fetches
    // the board list here for an engine that answers at once whose
    // connection is not shown yet, and (with `reregister`) posts the
    // re-registration for this connection.
    void OnConnectionMade(bool reregister);
    // False while an engine that answers at once has a connection its
    // program has not been shown yet (see AnswerAtOnceWhileConnecting).
    bool ConnectionShown() const;
    // True while the client object holds a live connection, shown to the
    // program or not, without waiting for anything: what ends the finders
    // and keeps a finder's connect from replacing it.
    bool HoldsConnection() const;
    // Starts the finder thread as after a failed connection; m_csFinders held.
    void StartFinderLocked();
    // When the last start left the engine without a finder: logs it and
    // starts one again. Called where the program finds the engine not
    // connected (requests, one-way sends, the first board-list fetch).
    void RetryFinderStart();
    // Stops and deletes both finders (one running on this thread is
    // stopped and kept for later deletion); m_csFinders held.
    void DeleteFindersLocked();
    // True while the multicast finder's thread still looks (has not left
    // its loop); m_csFinders held. What the engine's tests read of it.
    bool MulticastFinderLookingLocked() const;
    // Deletes the finders kept for later whose threads are not this one.
    void DeleteDeferredFindersLocked(bool all);
    void DeleteFinder(CThreadBase* finder);

    // Registry lists, each under m_csWindows: append an entry; remove the
    // first entry of the window or process (false when there is none).
    void AddWndToList(CVXSDKWnd& window, bool projected);
    bool RemoveWndFromList(CVXSDKWnd& window);
    void AddProcessIDToList(unsigned long processId, bool flag);
    bool RemoveProcessIDFromList(unsigned long processId);
    // The strip-button text forms: one-way (board, strip, button, text) and
    // blocking (board, strip, button) with a wide text in the reply.
    int SendStripButtonText(int messageId, int board, const wchar_t* strip, int button, const wchar_t* text);
    int RequestStripButtonText(int requestId, int replyId, int board, const wchar_t* strip, int button,
                               CVXSDKStringT<wchar_t>& text);
    // The two extended attached-window queries: groups of `group` ints.
    int GetAttachedWndListExOf(int requestId, int replyId, int group, _VXSDK_WND_LIST_EX** windows, int& count);

    // Sends a one-way message; -3 when not connected.
    int TransmitIfConnected(MessageIntf* message);
    void Transmit(MessageIntf* message);

    // Raises OnVXSDKBoardStatusChange on the main handlers.
    void RaiseBoardStatusChange();
    // Applies one setter: marks every record, edits those of `board` (or
    // appends one) and sends the whole list as message 15.
    template <class Edit>
    int ApplySetting(int board, int mask, bool checkConnection, Edit edit);
    // The cached record of `board` (the default record when none), without
    // fetching a first board list: what handlers use, since a blocking
    // request from the delivering thread could only time out.
    tagVXSDK_BOARD_SETTINGS FindCachedBoardSettings(int board);
    static tagVXSDK_BOARD_SETTINGS DefaultBoardSettings(int board);
    // Models whose mute event also means that the pen-tray pad was muted.
    static bool IsPadModel(unsigned char model);
    static bool IsConnectedStatus(int status);

    // ---- fields ----
    // Handlers (the engine owns none of them). The slots and lists below are
    // read and changed only through m_HandlerCalls, under its mutex.
    CVXSDK* m_pLegacyHandler;
    CVXSDKEX* m_pLegacyHandlerEx;
    CVXSDKHandlerCalls m_HandlerCalls;
    CVXSDK2EventHandler* m_pVXSDK2EventHandler;
    CVXSDK2AdvancedEventHandler* m_pVXSDK2AdvancedEventHandler;
    CVXSDK2BoardSettingsEventHandler* m_pVXSDK2BoardSettingsEventHandler;
    CVXSDK2DiagEventHandler* m_pVXSDK2DiagEventHandler;
    CVXSDK2TestEventHandler* m_pVXSDK2TestEventHandler;
    CVXSDK3MessageReceivedEventHandler* m_pVXSDK3MessageReceivedEventHandler;
    std::vector<CVXSDK3EventHandler*> m_VXSDK3EventHandlers;
    std::vector<CVXSDK3AdvancedEventHandler*> m_VXSDK3AdvancedEventHandlers;
    std::vector<CVXSDK3BoardSettingsEventHandler*> m_VXSDK3BoardSettingsEventHandlers;
    std::vector<CVXSDK3DiagEventHandler*> m_VXSDK3DiagEventHandlers;
    std::vector<CVXSDK3TestEventHandler*> m_VXSDK3TestEventHandlers;

    // Connection and finders.
    CSmartPointer<ConnectedObjectIntf> m_pClientObject;
    CVXSDKMulticastFinder* m_pServerFinder;
    CWinServerFinder* m_pWinServerFinder;
    std::vector<CThreadBase*> m_DeferredFinders;  // stopped, to be deleted from another thread
    CSCriticalSection m_csFinders;
    std::atomic<bool> m_bUseMulticast;
    std::atomic<bool> m_bDestroying;
    // The last finder start left no finder running.
    std::atomic<bool> m_bFinderMissing;
    // Test seams (see CVXSDKInternalTesting): the number of port-file
    // finder starts still to fail as if the thread could not be started,
    // a function called with the engine as each finder start begins, and
    // one called on the connecting thread of an engine that answers at once
    // right after its connect's board-list request (taken in or not).
    static std::atomic<int> m_iFailingFinderStarts;
    static std::atomic<void (*)(CVXSDKInternal*)> m_pFinderStartObserver;
    static std::atomic<void (*)(CVXSDKInternal*)> m_pListTakenInObserver;
    std::atomic<bool> m_bFirstUpdateDone;
    // The first connection attempt: its thread, whether it has ended (under
    // the mutex, told through the condition), and the choice of
    // AnswerAtOnceWhileConnecting (set under the mutex).
    std::thread m_FirstConnection;
    std::mutex m_FirstConnectionMutex;
    std::condition_variable m_FirstConnectionEnded;
    bool m_bFirstConnectionDone = false;
    std::atomic<bool> m_bAnswerAtOnce{false};
    // The first attempt found a port and did not connect because the
    // handshake did not complete within the connection time-out (or because
    // another engine's had just not): see IsServiceSilent. Set before the
    // attempt is marked ended.
    std::atomic<bool> m_bFirstConnectTimedOut{false};
    // For an engine that answers at once: the current connection has been
    // shown to the program (its re-registration dispatched), and a list the
    // connecting thread took in still waits for it to raise its status
    // change (set under m_csBoardCache together with that list).
    std::atomic<bool> m_bShown{false};
    std::atomic<bool> m_bListFetchedOnConnect{false};
    // Counts the connections made and lost: one more at every reconnection
    // (ConnectToServer) and at every loss (OnDisconnected). A queued
    // re-registration replays only while it still holds the number it was
    // posted with; a loss's empty board list, dispatched once a newer
    // connection's list has been taken in, leaves that list in place.
    std::atomic<uint64_t> m_uConnection;

    // Incoming queue and dispatch table.
    std::deque<SQueuedMessage> m_IncomingQueue;
    size_t m_uQueuedBytes = 0;  // sum of the queued entries' uBytes
    CSCriticalSection m_csQueue;
    const SVXSDKCatalogueRow** m_pJumpTable;
    int m_iJumpTableSize;

    // Board cache.
    std::list<tagVXSDK_BOARD_SETTINGS> m_BoardSettings;
    CSCriticalSection m_csBoardCache;

    // Registration state that the re-registration reads.
    // The scalars are written by the program's thread and read by the
    // re-registration on the dispatching thread, hence atomic.
    std::atomic<int> m_iToolChangeType;
    std::atomic<bool> m_bMultiPointContacts;
    SAppSetting m_AppSettings[5];
    std::atomic<int> m_iAttributionState;
    std::atomic<bool> m_bOrientAttached;
    std::atomic<bool> m_bOrientFlag;
    std::atomic<bool> m_bMarkerApp;
    std::atomic<bool> m_bDataMonitor;
    std::atomic<bool> m_bVolumeMuteEvents;
    // Guards the two lists below. Never held across a transmit or a
    // first-update check: the replay copies the lists under it.
    CSCriticalSection m_csWindows;
    std::list<CRegWnd> m_RegisteredWindows;
    std::list<SAttachedProcess> m_AttachedProcesses;
    // Guards the primary, XY-target and orientation windows and the two
    // attached-window arrays; held only to read or write them.
    CSCriticalSection m_csWndState;
    CVXSDKWnd m_wndOrient;
    CVXSDKWnd m_wndPrimary;
    CVXSDKWnd m_wndXYTarget;
    std::vector<CVXSDKWnd> m_AttachedWnds;          // result of the last GetAttachedWndList
    std::vector<_VXSDK_WND_LIST_EX> m_AttachedWndsEx;  // result of the last GetAttachedWndListEx(2)

    // Tool state, guarded by m_csTools (never held while a handler runs).
    CSCriticalSection m_csTools;
    std::list<tagVXSDK_TOOL> m_Tools;
    std::list<_XML_TOOL> m_XMLTools;
    char* m_pszXMLToolA;  // result of the last GetXMLToolA

    // Time-out of this engine's blocking requests: REQUEST_TIMEOUT_IN_MILLIS
    // unless a test shortens it through CVXSDKInternalTesting.
    std::atomic<unsigned int> m_uRequestTimeoutMillis;

    // The shared engine and its number of users.
    static CVXSDKInternal* m_pSingleInstance;
    static int m_iRefCount;
};
