// The version-2 programming interface of the board SDK: CVXSDK2 (main),
// CVXSDK2Advanced, CVXSDK2BoardSettings, CVXSDK2Diag and CVXSDK2Test.
//
// Each facade is a thin layer over the engine CVXSDKInternal: an operation
// calls one engine operation on the caller's thread and returns its result.
// The facades hold no state but the engine pointer and whether they took
// the shared engine; every value, handler, cache and registration lives in
// the engine. They take no lock, and blocking requests block the caller for
// up to 10000 ms.
//
// SetEventHandler (each facade's) returns only once no call of the handler
// it replaces is running on any thread, so the caller may delete that
// handler right after; from inside a call of that handler it returns at once
// instead of waiting for itself. A handler call that waits for the thread
// dropping it would never end: drop a handler with nothing held that its
// calls wait for.
//
// Ownership of the engine:
// - CVXSDK2(true) builds a private engine and deletes it when destroyed.
// - CVXSDK2(false) and every sub-facade built with null share the process-wide
//   engine (CVXSDKInternal::CreateSingleInstance / ReleaseSingleInstance);
//   it lives until the last of them is destroyed. Its user count is not
//   locked: build and destroy these facades on the program's main thread only.
// - A sub-facade built with a CVXSDK2 borrows that object's engine, never
//   deletes it, and must be destroyed before the CVXSDK2 that lends it.
// The facades own raw engine pointers, so none of them can be copied.
//
// The operations are listed once, in the tables below, as rows of
//   shape, result, operation, parameters, engine call
// and each row both declares the operation here and defines it in the
// facade's source file. The shapes:
//   F  returns the engine call's result;
//   V  a value getter: a local `result` that starts at 0 (false) receives the
//      engine's out-parameter; the engine's status is dropped, so a missing
//      connection, a missing reply or an unknown board reads as 0 or false
//      (or as a default the engine writes before it asks);
//   S  true exactly when the engine call returns 0;
//   O  (SDK3) writes the engine call's value to an out-parameter, returns 0;
//   P  no engine call.
// Value getters shared with SDK3 are rows of their own,
//   result, operation, engine operation, parameters, arguments
// which SDK2 turns into `result operation(parameters)` through a zeroed
// local and SDK3 into `int operation(parameters, result& value)`.
// Rows whose engine call differs from a plain forward carry a comment.
#pragma once

#include <vector>

#include "VXSDKEnums.h"
#include "VXSDKEventHandlers.h"
#include "VXSDKTypes.h"
#include "VXSDKWnd.h"

// Expands tables of operations into the member declarations of five facade classes that share one
// engine type. A class body hands a declaring macro to its tables and gets one prototype per row;
// the engine call in the row is dropped here and serves where the same tables are expanded into
// definitions. CVXSDK2 stands at the centre: it comes first when an engine is to be lent, and the
// four sub-facades take it in their constructors to work on that engine. The engine is declared
// without its definition, which is enough for the pointers held here.
class CVXSDKInternal;

// Strips the parentheses from a row's argument column. Written directly before a parenthesized
// list it becomes a macro call, so VXSDK_UNPAREN (board, button, flag) leaves board, button, flag.
// The column needs its parentheses to travel through a table as one macro argument; without them
// its commas would split it into three. Once stripped, one more argument such as the out-parameter
// can follow after a comma. An empty list does not work this way: it would leave a call that
// begins with a comma, which is why getters without parameters have the separate Y0 form.
#define VXSDK_UNPAREN(...) __VA_ARGS__

// Declarations made from the rows.
#define VXSDK_DECLARE(Shape, Result, Name, Params, ...) Result Name Params;
// Keeps three of a value row's five columns. The row for VXSDKGetTavoSystemType becomes int
// VXSDKGetTavoSystemType(int board); while the engine operation and the argument names are
// discarded. A misspelt engine name therefore passes through this header unnoticed and shows up
// where the row is turned into a definition. The macro has no variadic tail, so a row must have
// exactly five columns, and the commas inside a parameter list are harmless because its
// parentheses protect them. The closing semicolon is part of the macro, which lets rows follow one
// another without separators.
#define VXSDK2_DECLARE_VALUE(Result, Name, Op, Params, Args) Result Name Params;
// The form for getters that take no parameters: the row has three columns and the macro writes the
// empty parentheses itself, so the VXSDKGetMyAppId row becomes int VXSDKGetMyAppId();. The value
// tables take the two macros in a fixed order, the five-column one first. Swapping them does not
// compile, because a row would then have the wrong number of arguments for its macro. A getter
// that gains a parameter has to move from Y0 to Y and receive both a typed parameter list and a
// matching list of names.
#define VXSDK2_DECLARE_VALUE0(Result, Name, Op) Result Name();

// The facades own a raw engine pointer.
#define VXSDK_NOT_COPYABLE(Class)          \
    Class(const Class&) = delete;          \
    Class& operator=(const Class&) = delete;

// What every SDK2 sub-facade is: built with a CVXSDK2 it borrows that
// object's engine; built with null it takes the shared engine, which its
// destructor releases.
#define VXSDK2_SUB_FACADE(Class)      \
public:                               \
    explicit Class(CVXSDK2* sdk);     \
    virtual ~Class();                 \
    VXSDK_NOT_COPYABLE(Class)         \
                                      \
private:                              \
    CVXSDKInternal* m_pVXSDKInternal; \
    bool m_bSharedEngine;             \
                                      \
public:

// ---------------------------------------------------------------------------
// Main family

// Shared by CVXSDK2 and CVXSDK3.
#define VXSDK_MAIN_OPERATIONS(X)                                                                       \
    X(F, int, VXSDKAttach, (CVXSDKWnd & window, bool projected), AttachHWND(window, projected))        \
    X(F, int, VXSDKAttachProcess, (unsigned long processId, bool flag), AttachProcess(processId, flag)) \
    /* the fields of the board's tool record */                                                        \
    X(F, int, VXSDKGetToolType, (int board), FindVXSDKTool(board).iToolType)                           \
    X(F, unsigned long, VXSDKGetToolColor, (int board), FindVXSDKTool(board).ulColor)                  \
    X(F, float, VXSDKGetToolOpacity, (int board), FindVXSDKTool(board).fOpacity)                       \
    X(F, unsigned long, VXSDKGetToolFillColor, (int board), FindVXSDKTool(board).ulFillColor)          \
    X(F, float, VXSDKGetToolFillOpacity, (int board), FindVXSDKTool(board).fFillOpacity)               \
    X(F, int, VXSDKGetToolWidth, (int board), FindVXSDKTool(board).iWidth)                             \
    X(F, int, VXSDKSendToolChanges, (VXSDK_TOOL_CHANGE_TYPE type), SendToolChanges(type))              \
    X(F, int, VXSDKSendMouseEvents, (CVXSDKWnd & window, VXSDK_MOUSE_EVENT_FLAG flag, int value),      \
      SendMouseEvents(window, flag, value))                                                            \
    /* the low 8 bits of a pointer id carry the board number */                                        \
    X(P, int, VXSDKGetBoardNumberFromPointerID, (int pointerId), pointerId & 0xFF)                     \
    X(F, int, VXSDKGetCurrentTool, (), GetCurrentTool())                                               \
    X(F, int, VXSDKSendToolChangesForAllBoards, (VXSDK_TOOL_DETAIL detail),                            \
      SendToolChangesForAllBoards(detail))                                                             \
    X(F, int, VXSDKSetAttributionState, (VXSDK_ATTR_STATE state), SetAttributionState(state))          \
    X(V, VXSDK_ATTR_STATE, VXSDKGetAttributionState, (), GetAttributionState(result))

// Takes both row macros although its single row uses Y0, so that this table is expanded with the
// same pair of arguments as the other value tables, and a getter with parameters can be added
// without touching the places that expand it. The choice of table decides the signature in SDK3: a
// row here becomes a status with an out-parameter there, while a V row such as
// VXSDKGetAttributionState in the shared operations returns the value itself in both versions.
// Here the SDK2 form is int VXSDKGetCurrentBoard();, and 0 is also what it returns when the engine
// writes nothing.
#define VXSDK_MAIN_VALUES(Y, Y0) Y0(int, VXSDKGetCurrentBoard, GetCurrentBoard)

// This system's own additions to the main facade (CVXSDK2 and CVXSDK3 alike),
// beyond the interface the rows above follow:
// - VXSDKAnswerAtOnceWhileConnecting: for a program whose GUI thread must
//   never wait for the service. From the call on, no operation of the engine
//   waits for its first connection attempt: until a connection has been
//   shown to the program by its re-registration (dispatched on the program's
//   thread) the operations answer as not connected and send nothing, and the
//   re-registration then sends what they registered, once.
// - VXSDKIsServiceSilent: whether the service is there but did not answer
//   (a handshake that never completed in time, or a request that waited out
//   its time-out with nothing heard since), told from a service that is not
//   there, which reads as not connected; see CVXSDKInternal::IsServiceSilent.
#define VXSDK_MAIN_ADDITIONS(X)                                                              \
    X(F, void, VXSDKAnswerAtOnceWhileConnecting, (), AnswerAtOnceWhileConnecting())          \
    X(F, bool, VXSDKIsServiceSilent, (), IsServiceSilent())

// The rows that CVXSDK2 has beyond the shared ones. VXSDKIsBoardProjected accepts a pointer id as
// well as a board number: 258 is 0x102, and 0x102 & 0xFF gives board 2, while numbers from 0 to
// 255 pass unchanged. VXSDKIsABoardConnected is derived from the count, so a result of 0 or below
// reads as false. Notes between rows must be block comments. The backslashes join the lines before
// comments are removed, so a line comment would swallow all the rows after it.
#define VXSDK2_MAIN_OPERATIONS(X)                                                                         \
    X(F, void, SetEventHandler, (CVXSDK2EventHandler * handler), SetVXSDK2EventHandler(handler))          \
    X(F, int, VXSDKDetachProcess, (unsigned long processId, bool flag), DetachProcess(processId, flag))   \
    X(F, int, VXSDKDetachWnd, (CVXSDKWnd & window), DetachWnd(window))                                    \
    X(F, CVXSDKWnd, VXSDKGetXYDestinationWnd, (), GetXYDestinationWnd())                                  \
    /* every queued message */                                                                            \
    X(F, int, VXSDKProcessData, (), ProcessData(-1))                                                      \
    /* the flag as the change type: false 0, true 1 */                                                    \
    X(F, int, VXSDKSendXMLToolChanges, (bool on), SendToolChanges(on ? 1 : 0))                            \
    /* texts owned by the engine, valid until the next call of the same kind */                           \
    X(F, const wchar_t*, VXSDKGetXMLToolW, (int id), GetXMLToolW(id))                                     \
    X(F, const char*, VXSDKGetXMLToolA, (int id), GetXMLToolA(id))                                        \
    X(F, bool, VXSDKIsABoardConnected, (), GetConnectedBoardCount() > 0)                                  \
    X(F, int, VXSDKGetConnectedBoardCount, (), GetConnectedBoardCount())                                  \
    X(F, int, VXSDKGetBoardCount, (), GetBoardCount())                                                    \
    /* the board named by the low 8 bits */                                                               \
    X(F, bool, VXSDKIsBoardProjected, (int pointerId), IsBoardProjected(pointerId & 0xFF))                \
    X(S, bool, VXSDKGetSoftwareVersion, (int* major, int* minor, int* build, int* revision),              \
      GetSoftwareVersion(major, minor, build, revision))

// The main facade, and the object that lends its engine to the sub-facades. The constructor
// argument settles for the whole life of the object which engine it uses and how the destructor
// gives it up; m_bOwnsEngine records that choice. GetVXSDKInternal is the one member with a body
// in the class; the operations come from four tables. Names may repeat across those tables where
// the parameter lists differ, as overloads, but two rows with the same name and parameters are a
// redeclaration and do not compile. To change a signature, edit its row, since both the
// declaration and the definition follow from it.
class CVXSDK2 {
public:
    // True: a private engine, connecting at once. False: the shared engine.
    explicit CVXSDK2(bool privateEngine);
    // Virtual, so deleting a derived object through a CVXSDK2 pointer runs the whole chain of
    // destructors. Sub-facades that borrowed the engine keep plain pointers to it, and nothing in
    // this class records them, so the order of destruction rests with the caller. C++ destroys
    // locals and members in reverse order of declaration: with CVXSDK2 declared first and
    // CVXSDK2Advanced after it, the borrower goes first, as it must. Declared the other way round,
    // or held by pointers released in the wrong order, the borrower would outlive the engine its
    // pointer refers to.
    virtual ~CVXSDK2();
    // A copied object would hold the same engine pointer and the same ownership flag, so two
    // destructors would delete one private engine or give up one use of the shared engine twice.
    // Declaring the copy operations as deleted also keeps the compiler from generating move
    // operations. A facade therefore cannot be moved out of a named local or kept by value in a
    // std::vector that grows; hold it as a member or through a std::unique_ptr. The macro supplies
    // its own semicolons, so none follows here.
    VXSDK_NOT_COPYABLE(CVXSDK2)

    CVXSDKInternal* GetVXSDKInternal() { return m_pVXSDKInternal; }

    // VXSDK_DECLARE reads the result, name and parameters of a row and discards its shape and
    // engine call. The VXSDKGetBoardNumberFromPointerID row thus becomes int
    // VXSDKGetBoardNumberFromPointerID(int pointerId);, with no trace of the mask. The same table
    // has to be expanded for the definitions too: a row declared here without a definition
    // compiles and then fails to link at the first use. The operations are not virtual, so adding
    // or reordering rows changes neither the object's size nor its virtual table, and a derived
    // class can hide an operation but not override it.
    VXSDK_MAIN_OPERATIONS(VXSDK_DECLARE)
    VXSDK2_MAIN_OPERATIONS(VXSDK_DECLARE)
    VXSDK_MAIN_ADDITIONS(VXSDK_DECLARE)
    VXSDK_MAIN_VALUES(VXSDK2_DECLARE_VALUE, VXSDK2_DECLARE_VALUE0)

private:
    // The engine this facade's operations run on. It has no initializer, so the constructor must
    // set it before anything reads it, and it should stay the same until the destructor.
    // Sub-facades store a pointer of their own, so assigning another engine here later would leave
    // them on the old one. GetVXSDKInternal hands this pointer out without handing over ownership:
    // a caller may use it while this object lives but must not delete it. Its counterpart in the
    // sub-facades bears the same name but belongs to a separate object.
    CVXSDKInternal* m_pVXSDKInternal;
    // Tells the destructor which way to give up the engine: true means delete the private one,
    // false means release one use of the shared one. Both values call for an action, unlike
    // m_bSharedEngine in the sub-facades, where true means release and false means borrowed and
    // left alone. The two flags thus have opposite senses, and code moved from one kind of facade
    // to the other must turn the test round. The flag must match the way the pointer was obtained,
    // since deleting the shared engine would take it from its other users. It has no initializer
    // either.
    bool m_bOwnsEngine;
};

// ---------------------------------------------------------------------------
// Advanced family

// Shared by CVXSDK2Advanced and CVXSDK3Advanced.
#define VXSDK_ADVANCED_OPERATIONS(X)                                                                       \
    X(F, bool, VXSDKIsConnected, (), IsConnected())                                                        \
    /* the board's cached status; 4 for a board not in the cache */                                        \
    X(F, int, VXSDKGetBoardStatus, (int board), GetBoardStatus(board))                                     \
    X(F, int, VXSDKGetMultiPointerMode, (int board), GetMultiPointerMode(board))                           \
    /* board 0 travels as -1 */                                                                            \
    X(F, int, VXSDKSetBoardToolXMLExW, (int board, const wchar_t* xml), SendToolXMLExW(board, xml))        \
    X(F, int, VXSDKSetBoardToolXMLExA, (int board, const char* xml), SendToolXMLExA(board, xml))           \
    X(F, int, VXSDKGetPenTrayToolTypeEx, (int board, VXSDK_PEN_TRAY_TOOL & tool),                          \
      GetPenTrayToolTypeEx(board, tool))                                                                   \
    X(F, int, VXSDKRegisterDataMonitor, (), SendRegisterDataMonitor())                                     \
    X(F, int, VXSDKSetMouseState, (VXSDK_MOUSE_STATE state), SetMouseState(state))                         \
    X(F, int, VXSDKStartProximityData, (int board), BoardStartProximityData(board))                        \
    X(F, int, VXSDKStopProximityData, (int board), BoardStopProximityData(board))                          \
    X(F, int, VXSDKTavoStartTrackerMode, (int board), TavoStartTrackerMode(board))                         \
    X(F, int, VXSDKTavoStopTrackerMode, (int board), TavoStopTrackerMode(board))                           \
    X(F, int, VXSDKSendXMLAnnoA, (unsigned int id, const char* xml), SendXMLAnnoA(id, xml))                \
    X(F, int, VXSDKSendXMLAnnoW, (unsigned int id, const wchar_t* xml), SendXMLAnnoW(id, xml))             \
    /* the triple form of the query */                                                                     \
    X(F, int, VXSDKGetAttachedWndListEx, (_VXSDK_WND_LIST_EX * *windows, int& count),                      \
      GetAttachedWndListEx2(windows, count))                                                               \
    X(F, int, VXSDKSendMultiPointContacts, (bool on), SendMultiPointContacts(on))                          \
    X(F, int, VXSDKSendGestures, (CVXSDKWnd & window, VXSDK_GESTURE_EVENT_FLAG flag, int value),           \
      SendGestures(window, flag, value))                                                                   \
    /* without a limit of the caller's */                                                                  \
    X(F, int, VXSDKCaptureContacts, (int board, VXSDK_CAPTURE_FLAG flag), CaptureContacts(board, flag, 0x7FFFFFFF)) \
    X(F, int, VXSDKAllowFocusForSDKContacts, (CVXSDKWnd & window, bool allow),                             \
      AllowFocusForSDKContacts(window, allow))                                                             \
    X(F, int, VXSDKGetBoardCapabilities, (int board, VXSDK_BOARD_CAPABILITIES capability),                 \
      GetBoardCapabilities(board, capability))                                                             \
    /* remembered for the replay after a reconnection */                                                   \
    X(F, int, VXSDKSetApplicationSetting, (_VXSDK_APP_SETTING setting, int value),                         \
      SetApplicationSetting(setting, value))                                                               \
    X(F, int, VXSDKGetPenTrayState, (int board, unsigned int& state), GetPenTrayState(board, state))

// A Y row lists its parameters twice, with types for the declaration and as bare names for the
// engine call, and the two lists must agree in order. For the first row the SDK2 form is
// VXSDK_PEN_TRAY_TOOL VXSDKGetPenTrayToolType(int board);, and the engine call is
// GetPenTrayToolType(board, result). As result starts at zero and the status is dropped, a zero
// tool and a failed request look alike to the caller. VXSDKGetPenTrayToolTypeEx in the operations
// table returns the engine's int and delivers the tool through a reference, which keeps the two
// apart.
#define VXSDK_ADVANCED_VALUES(Y, Y0)                                                       \
    Y(VXSDK_PEN_TRAY_TOOL, VXSDKGetPenTrayToolType, GetPenTrayToolType, (int board), (board)) \
    Y0(VXSDK_MOUSE_STATE, VXSDKGetMouseState, GetMouseState)                               \
    Y0(int, VXSDKGetMyAppId, GetMyAppId)

// Several rows here are special cases of one engine operation. VXSDKSetToolXMLW(xml) reaches the
// engine just as VXSDKSetBoardToolXMLW(0, xml) does, and VXSDKProcessData(-1) does the same as the
// CVXSDK2 operation without an argument. The S rows turn a status into a bool by comparing it with
// 0, so 0 becomes true and an error such as -3 becomes false, the reverse of a plain cast. The
// comma in the VXSDKFlush row makes the call first and then yields 0; it is also why the
// engine-call column has to be the variadic last one.
#define VXSDK2_ADVANCED_OPERATIONS(X)                                                                          \
    X(F, void, SetEventHandler, (CVXSDK2AdvancedEventHandler * handler), SetVXSDK2AdvancedEventHandler(handler)) \
    X(F, int, VXSDKSetMultiPointerMode, (int board, bool on), SetMultiPointerMode(board, on))                  \
    /* board 0 */                                                                                              \
    X(F, int, VXSDKSetToolXMLW, (const wchar_t* xml), SendToolXMLW(0, xml))                                    \
    X(F, int, VXSDKSetToolXMLA, (const char* xml), SendToolXMLA(0, xml))                                       \
    X(F, int, VXSDKSetBoardToolXMLW, (int board, const wchar_t* xml), SendToolXMLW(board, xml))                \
    X(F, int, VXSDKSetBoardToolXMLA, (int board, const char* xml), SendToolXMLA(board, xml))                   \
    X(S, bool, VXSDKRegisterProjectedWindowByNameW, (const wchar_t* name, bool projected),                     \
      SendRegisterProjectedWindowByNameW(name, projected))                                                     \
    X(S, bool, VXSDKRegisterProjectedWindowByNameA, (const char* name, bool projected),                        \
      SendRegisterProjectedWindowByNameA(name, projected))                                                     \
    X(F, bool, VXSDKIsBoardGreyfern, (int board), IsBoardGreyfern(board))                                      \
    /* the number of windows; the array stays the engine's */                                                  \
    X(V, int, VXSDKGetAttachedWndList, (CVXSDKWnd * *windows), GetAttachedWndList(windows, result))            \
    X(F, int, VXSDKProcessData, (int count), ProcessData(count))                                               \
    /* always 0 */                                                                                             \
    X(F, int, VXSDKFlush, (), SendFlushMessage(), 0)

// The advanced operations, put together from a table shared with CVXSDK3Advanced, a table for SDK2
// alone and a table of value getters. Handlers and registrations live in the engine and not in
// this object, so two objects built on one CVXSDK2 do not have separate handlers: both set theirs
// through SetVXSDK2AdvancedEventHandler, and the later call replaces the handler of the earlier.
// Destroying one of these objects is therefore not a substitute for dropping its handler by
// calling SetEventHandler while the object still exists.
class CVXSDK2Advanced {
    // Has to stand first in the class. A class body starts out private, and the macro switches to
    // public for the constructor, the destructor and the deleted copy operations, to private for
    // its two data members, and back to public at its end. The tables below rely on that last
    // switch: placed above the macro, their operations would be private and callers could not
    // reach them. The constructor is explicit, so a CVXSDK2 pointer passed where a facade is
    // expected does not silently build a temporary one, and asking for the shared engine takes a
    // written nullptr.
    VXSDK2_SUB_FACADE(CVXSDK2Advanced)
    VXSDK_ADVANCED_OPERATIONS(VXSDK_DECLARE)
    VXSDK2_ADVANCED_OPERATIONS(VXSDK_DECLARE)
    VXSDK_ADVANCED_VALUES(VXSDK2_DECLARE_VALUE, VXSDK2_DECLARE_VALUE0)
};

// ---------------------------------------------------------------------------
// Board-settings family

// Shared by CVXSDK2BoardSettings and CVXSDK3BoardSettings.
#define VXSDK_BOARD_SETTINGS_OPERATIONS(X)                                                                      \
    X(F, int, VXSDKSetBoardStatus, (int board, VX_BOARD_STATUS status), SetBoardStatus(board, status))          \
    X(F, int, VXSDKSetBoardIsMouseAssistOn, (int board, bool on), SetBoardIsMouseAssistOn(board, on))           \
    X(F, int, VXSDKSetBoardIsDoHover, (int board, int on), SetBoardIsDoHover(board, on))                        \
    X(F, int, VXSDKSetBoardDoubleClickZoneSize, (int board, int size), SetBoardDoubleClickZoneSize(board, size)) \
    X(F, int, VXSDKSetBoardMouseAssistDoubleClickEdge, (int board, int edge),                                   \
      SetBoardMouseAssistDoubleClickEdge(board, edge))                                                          \
    X(F, int, VXSDKSetBoardGestureRecognition, (int board, bool on), SetBoardGestureRecognition(board, on))     \
    X(F, int, VXSDKSetBoardIsSwapHorizontal, (int board, bool on), SetBoardIsSwapHorizontal(board, on))         \
    X(F, int, VXSDKSetBoardIsSwapVertical, (int board, bool on), SetBoardIsSwapVertical(board, on))             \
    X(F, int, VXSDKSetBoardIsSwapAxis, (int board, bool on), SetBoardIsSwapAxis(board, on))                     \
    X(F, int, VXSDKSetBoardIsSwapAuto, (int board, bool on), SetBoardIsSwapAuto(board, on))                     \
    X(F, int, VXSDKDetachOrient, (CVXSDKWnd & window), DetachOrient(window))                                    \
    X(F, int, VXSDKRequestCameraRawData, (int board), RequestCameraRawData(board))                              \
    X(F, int, VXSDKStopCameraRawData, (int board), StopCameraRawData(board))                                    \
    X(F, int, VXSDKGoBackOnePointInCameraCalibration, (int board), GoBackOnePointInCameraCalibration(board))    \
    X(F, int, VXSDKSetBoardIsProjected, (int board, bool on), SetBoardIsProjected(board, on))                   \
    X(F, int, VXSDKSetBoardOrientationPoints, (int board, int rows, int columns, tagVXSDK_ORIENT_PTS* points),  \
      SetBoardOrientationPoints(board, rows, columns, points))                                                  \
    X(F, int, VXSDKSetBoardOrientationPrecision, (int board, int precision),                                    \
      SetBoardOrientationPrecision(board, precision))                                                           \
    X(F, int, VXSDKSetBoardOrientAllow80Point, (int board, bool on), SetBoardOrientAllow80Point(board, on))     \
    X(F, int, VXSDKSetBoardDisplayRectangle, (int board, int a, int b, int c, int d),                           \
      SetBoardDisplayRectangle(board, a, b, c, d))                                                              \
    X(F, int, VXSDKSetBoardDisplayNameA, (int board, const char* name), SetBoardDisplayNameA(board, name))      \
    X(F, int, VXSDKSetBoardDisplayNameW, (int board, const wchar_t* name), SetBoardDisplayNameW(board, name))   \
    X(F, int, VXSDKGetBoardDisplayNameA, (int board, CVXSDKStringT<char> & name), GetBoardDisplayNameA(board, name)) \
    X(F, int, VXSDKGetBoardDisplayNameW, (int board, CVXSDKStringT<wchar_t> & name),                            \
      GetBoardDisplayNameW(board, name))                                                                        \
    X(F, int, VXSDKSetOrientDisplayRowsColumns, (int rows, int columns), SetOrientDisplayRowsColumns(rows, columns)) \
    X(F, int, VXSDKGetOrientDisplayRowsColumns, (int& rows, int& columns), GetOrientDisplayRowsColumns(rows, columns)) \
    X(F, int, VXSDKSetEdgeOrientPoints, (int board, CEdgeOrientPoints & points), SetEdgeOrientPoints(board, points)) \
    X(F, int, VXSDKGetBoardCalibrationRectangle, (int board, int& a, int& b, int& c, int& d),                   \
      GetBoardCalibrationRectangle(board, a, b, c, d))                                                          \
    X(F, int, VXSDKSetBoardCalibrationRectangle, (int board, int a, int b, int c, int d),                       \
      SetBoardCalibrationRectangle(board, a, b, c, d))                                                          \
    X(F, int, VXSDKSetBoardStripDimensionsW, (int board, const wchar_t* strip, int a, int b, int c, int d, int e), \
      SetBoardStripDimensionsW(board, strip, a, b, c, d, e))                                                    \
    X(F, int, VXSDKSetBoardStripDimensionsA, (int board, const char* strip, int a, int b, int c, int d, int e), \
      SetBoardStripDimensionsA(board, strip, a, b, c, d, e))                                                    \
    X(F, int, VXSDKSetBoardStripButtonTypeW, (int board, const wchar_t* strip, int button, const wchar_t* type), \
      SetBoardStripButtonTypeW(board, strip, button, type))                                                     \
    X(F, int, VXSDKSetBoardStripButtonTypeA, (int board, const char* strip, int button, const char* type),      \
      SetBoardStripButtonTypeA(board, strip, button, type))                                                     \
    X(F, int, VXSDKGetBoardStripDimensionsW,                                                                    \
      (int board, const wchar_t* strip, int& a, int& b, int& c, int& d, int& e),                                \
      GetBoardStripDimensionsW(board, strip, a, b, c, d, e))                                                    \
    X(F, int, VXSDKGetBoardStripDimensionsA, (int board, const char* strip, int& a, int& b, int& c, int& d, int& e), \
      GetBoardStripDimensionsA(board, strip, a, b, c, d, e))                                                    \
    X(F, int, VXSDKGetBoardStripButtonTypeW,                                                                    \
      (int board, const wchar_t* strip, int button, CVXSDKStringT<wchar_t>& type),                              \
      GetBoardStripButtonTypeW(board, strip, button, type))                                                     \
    X(F, int, VXSDKGetBoardStripButtonTypeA, (int board, const char* strip, int button, CVXSDKStringT<char>& type), \
      GetBoardStripButtonTypeA(board, strip, button, type))                                                     \
    X(F, int, VXSDKSetBoardStripButtonPropertiesW,                                                              \
      (int board, const wchar_t* strip, int button, const wchar_t* properties),                                 \
      SetBoardStripButtonPropertiesW(board, strip, button, properties))                                         \
    X(F, int, VXSDKSetBoardStripButtonPropertiesA, (int board, const char* strip, int button, const char* properties), \
      SetBoardStripButtonPropertiesA(board, strip, button, properties))                                         \
    X(F, int, VXSDKGetBoardStripButtonPropertiesW,                                                              \
      (int board, const wchar_t* strip, int button, CVXSDKStringT<wchar_t>& properties),                        \
      GetBoardStripButtonPropertiesW(board, strip, button, properties))                                         \
    X(F, int, VXSDKGetBoardStripButtonPropertiesA,                                                              \
      (int board, const char* strip, int button, CVXSDKStringT<char>& properties),                              \
      GetBoardStripButtonPropertiesA(board, strip, button, properties))                                         \
    X(F, int, VXSDKGetBoardFullScaleCalData, (int board, int& a, int& b, int& c, int& d),                       \
      GetBoardFullScaleCalData(board, a, b, c, d))                                                              \
    X(F, int, VXSDKSetBoardFullScaleCalData, (int board, int a, int b, int c, int d),                           \
      SetBoardFullScaleCalData(board, a, b, c, d))                                                              \
    X(F, int, VXSDKBeginCameraEnumeration, (int a, int b), BeginCameraEnumeration(a, b))                        \
    X(F, int, VXSDKDoPnPEnumeration, (int board), DoPnPEnumeration(board))                                      \
    X(F, int, VXSDKReportDIPSwitches, (int board), ReportDIPSwitches(board))                                    \
    X(F, int, VXSDKSetTavo3CameraSupportMode, (int board, bool on), SetTavo3CameraSupportMode(board, on))       \
    /* a one-way request: its answer comes as an event */                                                       \
    X(F, int, VXSDKGetTavo3CameraSupportMode, (int board), GetTavo3CameraSupportMode(board))                    \
    X(F, int, VXSDKSetTavoSystemType, (int board, int type), SetTavoSystemType(board, type))                    \
    X(F, int, VXSDKSetMarkerApp, (bool on), SetMarkerApp(on))                                                   \
    X(F, int, VXSDKGetPenTrayToolXMLW, (int board, VXSDK_PEN_TRAY_TOOL tool, CVXSDKStringT<wchar_t> & xml),     \
      GetPenTrayToolXMLW(board, tool, xml))                                                                     \
    X(F, int, VXSDKGetPenTrayToolXMLA, (int board, VXSDK_PEN_TRAY_TOOL tool, CVXSDKStringT<char> & xml),        \
      GetPenTrayToolXMLA(board, tool, xml))                                                                     \
    X(F, int, VXSDKSetPenTrayToolXMLW, (int board, VXSDK_PEN_TRAY_TOOL tool, const wchar_t* xml),               \
      SetPenTrayToolXMLW(board, tool, xml))                                                                     \
    X(F, int, VXSDKSetPenTrayToolXMLA, (int board, VXSDK_PEN_TRAY_TOOL tool, const char* xml),                  \
      SetPenTrayToolXMLA(board, tool, xml))                                                                     \
    X(F, int, VXSDKSetPenTrayButtonAction, (int board, int button, bool flag, VXSDK_BUTTON_ACTION action),      \
      SetPenTrayButtonAction(board, button, flag, action))                                                      \
    X(F, int, VXSDKSetTouchHoldOn, (int board, bool on), SetTouchHoldOn(board, on))                             \
    X(F, int, VXSDKSetHardwarePopupsOn, (int board, bool on), SetHardwarePopupsOn(board, on))                   \
    X(F, int, VXSDKGetVyraBoardNameW, (CVXSDKStringT<wchar_t> & name), GetVyraBoardNameW(name))                 \
    X(F, int, VXSDKGetVyraBoardNameA, (CVXSDKStringT<char> & name), GetVyraBoardNameA(name))                    \
    X(F, int, VXSDKSetVyraSettings, (bool first, bool second), SetVyraSettings(first, second))                  \
    X(F, int, VXSDKSetVyraBoardNameW, (const wchar_t* name), SetVyraBoardNameW(name))                           \
    X(F, int, VXSDKSetVyraBoardNameA, (const char* name), SetVyraBoardNameA(name))                              \
    X(F, int, VXSDKSetPDASetting, (bool on), SetPDASetting(on))                                                 \
    X(F, int, VXSDKGetCalligraphicInkDefault, (bool& on), GetCalligraphicInkDefault(on))                        \
    X(F, int, VXSDKSetCalligraphicInkDefault, (bool on), SetCalligraphicInkDefault(on))                         \
    X(F, int, VXSDKStylusTipConfigChange, (int a, int b), StylusTipConfigChange(a, b))                          \
    X(F, int, VXSDKGetBatteryStateUpdate, (int board), GetBatteryStateUpdate(board))                            \
    X(F, int, VXSDKGetStylusTipStateUpdate, (int board), GetStylusTipStateUpdate(board))                        \
    X(F, int, VXSDKGetLorixStateUpdate, (int board), GetLorixStateUpdate(board))                                \
    X(F, int, VXSDKPenFingerMode, (int board, int mode), PenFingerMode(board, mode))                            \
    X(F, int, VXSDKSetGreyfernPenAction, (int board, VXSDK_GREYFERN_PEN_ACTION action),                         \
      SetGreyfernPenAction(board, action))                                                                      \
    X(F, int, VXSDKSetGreyfernRoomControlBtnAppW, (int board, const wchar_t* application),                      \
      SetGreyfernRoomControlBtnAppW(board, application))                                                        \
    X(F, int, VXSDKGetGreyfernRoomControlBtnAppW, (int board, CVXSDKStringT<wchar_t> & application),            \
      GetGreyfernRoomControlBtnAppW(board, application))                                                        \
    X(F, int, VXSDKSetGreyfernRoomControlBtnAppA, (int board, const char* application),                         \
      SetGreyfernRoomControlBtnAppA(board, application))                                                        \
    X(F, int, VXSDKGetGreyfernRoomControlBtnAppA, (int board, CVXSDKStringT<char> & application),               \
      GetGreyfernRoomControlBtnAppA(board, application))                                                        \
    X(F, int, VXSDKGetBoardFriendlyPortNameW, (int board, CVXSDKStringT<wchar_t> & name),                       \
      GetBoardFriendlyPortNameW(board, name))                                                                   \
    X(F, int, VXSDKGetBoardFriendlyPortNameA, (int board, CVXSDKStringT<char> & name),                          \
      GetBoardFriendlyPortNameA(board, name))                                                                   \
    X(F, int, VXSDKSetBoardIsTiledModeOn, (int board, bool on), SetBoardIsTiledModeOn(board, on))               \
    X(F, int, VXSDKNewTiledModeRecord, (int a, int b), NewTiledModeRecord(a, b))                                \
    X(F, int, VXSDKSetBoardDisplayOrientDataW, (VXSDK_DISPLAY_INFO_W & info), SetBoardDisplayOrientDataW(info)) \
    X(F, int, VXSDKSetBoardIntSetting, (_VXSDK_BOARD_INT_SETTING setting, int board, unsigned int value),       \
      SetBoardIntSetting(setting, board, value))                                                                \
    X(F, int, VXSDKGetBoardDoubleSetting, (_VXSDK_GET_BOARD_DOUBLE_SETTING setting, int board, double& value),  \
      GetBoardDoubleSetting(setting, board, value))                                                             \
    X(F, int, VXSDKSetBoardDoubleSetting, (_VXSDK_SET_BOARD_DOUBLE_SETTING setting, int board, double value),   \
      SetBoardDoubleSetting(setting, board, value))                                                             \
    X(F, int, VXSDKCreateRemoteBoard, (unsigned int& board), CreateRemoteBoard(board))                          \
    X(F, int, VXSDKGetBoardDevicePathW, (int board, CVXSDKStringT<wchar_t> & path), GetBoardDevicePathW(board, path)) \
    X(F, int, VXSDKGetBoardDevicePathA, (int board, CVXSDKStringT<char> & path), GetBoardDevicePathA(board, path)) \
    X(F, int, VXSDKGetBoardSerialNumberW, (int board, CVXSDKStringT<wchar_t> & serial),                         \
      GetBoardSerialNumberW(board, serial))                                                                     \
    X(F, int, VXSDKGetBoardSerialNumberA, (int board, CVXSDKStringT<char> & serial),                            \
      GetBoardSerialNumberA(board, serial))                                                                     \
    X(F, int, VXSDKGetBoardModelNameW, (int board, CVXSDKStringT<wchar_t> & name), GetBoardModelNameW(board, name)) \
    X(F, int, VXSDKGetBoardModelNameA, (int board, CVXSDKStringT<char> & name), GetBoardModelNameA(board, name)) \
    X(F, int, VXSDKGetBoardTiledModeTileCount, (int board, int& count), GetBoardTiledModeTileCount(board, count)) \
    X(F, int, VXSDKGetBoardTiledModeTileRect, (int board, int tile, int& a, int& b, int& c, int& d),            \
      GetBoardTiledModeTileRect(board, tile, a, b, c, d))                                                       \
    X(F, int, VXSDKGetGalvestBatteryStatus, (int board), GetGalvestBatteryStatus(board))                        \
    X(F, int, VXSDKSetProjectorState, (int board, _VXSDK_PROJECTOR_STATE state), SetProjectorState(board, state)) \
    X(F, int, VXSDKSetBoardGalvestCalibrationPoints, (int board, int rows, int columns, const _VXSDK_FPOINT* points), \
      SetBoardGalvestCalibrationPoints(board, rows, columns, points))                                           \
    X(F, int, VXSDKSetBoardGalvestCameraRegistrationVector,                                                     \
      (int board, int value, int rows, int columns, const _VXSDK_SENSOR_COLUMNS* data),                         \
      SetBoardGalvestCameraRegistrationVector(board, value, rows, columns, data))                               \
    /* with the caller's limit */                                                                               \
    X(F, int, VXSDKCaptureContacts, (int board, VXSDK_CAPTURE_FLAG flag, unsigned int limit),                   \
      CaptureContacts(board, flag, limit))                                                                      \
    X(F, int, VXSDKSendVolumeMuteEvents, (bool on), SendVolumeMuteEvents(on))                                   \
    X(F, int, VXSDKSetVolume, (int board, _VXSDK_VOLUME_DEVICE device, float volume), SetVolume(board, device, volume)) \
    X(F, int, VXSDKSetMute, (int board, _VXSDK_MUTE_DEVICE device, bool on), SetMute(board, device, on))        \
    X(F, int, VXSDKGetPenTrayExists, (int board), GetPenTrayExists(board))                                      \
    X(F, int, VXSDKSendVideoDisplayWindow, (CVXSDKWnd & window, bool flag, int value),                          \
      SendVideoDisplayWindow(window, flag, value))                                                              \
    X(F, int, VXSDKGetDeviceProperty,                                                                           \
      (_VXSDK_DEVICE_SEARCH_TYPE search, int key, _VXSDK_DEVICE_PROPERTY_TYPE type, _VXSDK_DEVICE_PROPERTY & property), \
      GetDeviceProperty(search, key, type, property))                                                           \
    X(F, int, VXSDKCanDeviceCalibrate, (int board, bool& can), CanDeviceCalibrate(board, can))

// The value getters: the cache getters first (false or 0 when not connected
// or the board is not in the cache), then the requests.
#define VXSDK_BOARD_SETTINGS_VALUES(Y, Y0)                                                                     \
    Y(bool, VXSDKGetBoardIsMouseAssistOn, GetBoardIsMouseAssistOn, (int board), (board))                       \
    Y(int, VXSDKGetBoardIsDoHover, GetBoardIsDoHover, (int board), (board))                                    \
    Y(int, VXSDKGetBoardDoubleClickZoneSize, GetBoardDoubleClickZoneSize, (int board), (board))                \
    Y(int, VXSDKGetBoardMouseAssistDoubleClickEdge, GetBoardMouseAssistDoubleClickEdge, (int board), (board))  \
    Y(bool, VXSDKGetBoardGestureRecognition, GetBoardGestureRecognition, (int board), (board))                 \
    Y(bool, VXSDKGetBoardIsSwapHorizontal, GetBoardIsSwapHorizontal, (int board), (board))                     \
    Y(bool, VXSDKGetBoardIsSwapVertical, GetBoardIsSwapVertical, (int board), (board))                         \
    Y(bool, VXSDKGetBoardIsSwapAxis, GetBoardIsSwapAxis, (int board), (board))                                 \
    Y(bool, VXSDKGetBoardIsSwapAuto, GetBoardIsSwapAuto, (int board), (board))                                 \
    Y(int, VXSDKGetBoardOrientationPrecision, GetBoardOrientationPrecision, (int board), (board))              \
    Y(bool, VXSDKGetBoardOrientAllow80Point, GetBoardOrientAllow80Point, (int board), (board))                 \
    Y(int, VXSDKGetTavoSystemType, GetTavoSystemType, (int board), (board))                                    \
    Y(VXSDK_BUTTON_ACTION, VXSDKGetPenTrayButtonAction, GetPenTrayButtonAction, (int board, int button, bool flag), \
      (board, button, flag))                                                                                   \
    Y(bool, VXSDKGetTouchHoldOn, GetTouchHoldOn, (int board), (board))                                         \
    Y(bool, VXSDKGetHardwarePopupsOn, GetHardwarePopupsOn, (int board), (board))                               \
    Y0(bool, VXSDKGetPDASetting, GetPDASetting)                                                                \
    Y(int, VXSDKGetPenFingerMode, GetPenFingerMode, (int board), (board))                                      \
    Y(VXSDK_GREYFERN_PEN_ACTION, VXSDKGetGreyfernPenAction, GetGreyfernPenAction, (int board), (board))        \
    Y(bool, VXSDKGetBoardIsAuto, GetBoardIsAuto, (int board), (board))                                         \
    Y(unsigned short, VXSDKGetBoardFirmwareVersion, GetBoardFirmwareVersion, (int board), (board))             \
    Y(bool, VXSDKGetBoardIsUSB, GetBoardIsUSB, (int board), (board))                                           \
    Y(unsigned short, VXSDKGetBoardUSBDongleVersion, GetBoardUSBDongleVersion, (int board), (board))           \
    Y(unsigned short, VXSDKGetBoardUSBProductID, GetBoardUSBProductID, (int board), (board))                   \
    /* the board number the service assigned */                                                                \
    Y(int, VXSDKAddBoardOnComPortW, AddBoardOnComPortW, (const wchar_t* port), (port))                         \
    Y(int, VXSDKAddBoardOnComPortA, AddBoardOnComPortA, (const char* port), (port))                            \
    Y(bool, VXSDKGetBoardIsTiledModeOn, GetBoardIsTiledModeOn, (int board), (board))                           \
    Y(unsigned int, VXSDKGetBoardIntSetting, GetBoardIntSetting, (_VXSDK_BOARD_INT_SETTING setting, int board), \
      (setting, board))

// Board-settings rows with no shared SDK3 form. The F shape covers the void rows as well, because
// C++ lets a void function return a void expression. The void strip getters report no status, so a
// caller that needs to notice a missing answer should give its variables a known value before the
// call. The pen-tray and display strips take five numbers but the custom strip takes four, so
// their calls are not interchangeable. VXSDKAttachOrient fixes the engine's second argument to
// true. VXSDKIsBoardGreyfern is also an advanced operation, and both names reach the same engine
// call.
#define VXSDK2_BOARD_SETTINGS_OPERATIONS(X)                                                                   \
    X(F, void, SetEventHandler, (CVXSDK2BoardSettingsEventHandler * handler),                                 \
      SetVXSDK2BoardSettingsEventHandler(handler))                                                            \
    /* the cached model byte is 142, respectively 143 */                                                      \
    X(F, bool, VXSDKIsBoardGreyfern, (int board), IsBoardGreyfern(board))                                     \
    X(F, bool, VXSDKIsBoardTormel, (int board), IsBoardTormel(board))                                         \
    /* 0 for a board not in the cache */                                                                      \
    X(F, unsigned char, VXSDKGetBoardModelNumber, (int board), GetBoardModelNumber(board))                    \
    X(F, int, VXSDKAttachOrient, (CVXSDKWnd & window), AttachOrient(window, true))                            \
    X(F, void, VXSDKSetBoardPenTrayStripRectangle, (int board, int a, int b, int c, int d, int e),            \
      SetBoardPenTrayStripRectangle(board, a, b, c, d, e))                                                    \
    X(F, void, VXSDKSetBoardDisplayStripRectangle, (int board, int a, int b, int c, int d, int e),            \
      SetBoardDisplayStripRectangle(board, a, b, c, d, e))                                                    \
    X(F, void, VXSDKSetBoardCustomStripRectangle, (int board, int a, int b, int c, int d),                    \
      SetBoardCustomStripRectangle(board, a, b, c, d))                                                        \
    X(F, void, VXSDKGetBoardPenTrayStripRectangle, (int board, int& a, int& b, int& c, int& d, int& e),       \
      GetBoardPenTrayStripRectangle(board, a, b, c, d, e))                                                    \
    X(F, void, VXSDKGetBoardDisplayStripRectangle, (int board, int& a, int& b, int& c, int& d, int& e),       \
      GetBoardDisplayStripRectangle(board, a, b, c, d, e))                                                    \
    X(F, void, VXSDKGetBoardCustomStripRectangle, (int board, int& a, int& b, int& c, int& d),                \
      GetBoardCustomStripRectangle(board, a, b, c, d))                                                        \
    /* a cache read: 0, -3 when not connected, -6 for a null pointer */                                       \
    X(F, int, VXSDKGetBoardDisplayRectangle, (int board, int* a, int* b, int* c, int* d),                     \
      GetBoardDisplayRectangle(board, a, b, c, d))                                                            \
    X(F, int, VXSDKGetVyraSettings, (bool* first, bool* second), GetVyraSettings(first, second))              \
    X(F, int, VXSDKStartQZCalibration, (int board), StartQZCalibration(board))                                \
    X(F, int, VXSDKCancelQZCalibration, (int board), CancelQZCalibration(board))                              \
    X(F, int, VXSDKQueryQZCalibrationStatus, (int board), QueryQZCalibrationStatus(board))                    \
    X(F, int, VXSDKQueryQZCalibrationPoints, (int board), QueryQZCalibrationPoints(board))

// This system's own additions to the board-settings facade, beyond the
// interface the rows above follow: the two reads the suite's programs need,
// so that no program reaches the engine behind the facades.
// - VXSDKGetCachedBoardSettings: the board list as the engine caches it,
//   read without asking the service; true when the list is current (one has
//   arrived since the last (re)connection), false while one is still to be
//   asked for.
// - VXSDKGetBoardIntSetting with an out-parameter: the engine's status (0, or
//   -1, -2, -3 as the SDK3 forms give them), the value written only on 0 from
//   a reply that carries it, so a failed read is told from a setting of 0.
#define VXSDK2_BOARD_SETTINGS_ADDITIONS(X)                                                                 \
    X(F, bool, VXSDKGetCachedBoardSettings, (std::vector<tagVXSDK_BOARD_SETTINGS> & boards),               \
      GetCachedBoardSettings(boards))                                                                      \
    X(F, int, VXSDKGetBoardIntSetting, (_VXSDK_BOARD_INT_SETTING setting, int board, unsigned int& value), \
      GetBoardIntSetting(setting, board, value))

// The largest facade, built from four tables. Two of them contribute VXSDKGetBoardIntSetting: the
// value table gives unsigned int with (setting, board), and the additions give int with (setting,
// board, value). They differ in parameter count, so they coexist as overloads; use the second
// where a failure must not pass for a setting of 0. VXSDKCaptureContacts takes its limit from the
// caller here, while the operation of that name in CVXSDK2Advanced passes 0x7FFFFFFF, which is
// 2147483647. Calling this one with that number makes the same engine call.
class CVXSDK2BoardSettings {
    // What is passed to the constructor decides whose boards and settings this facade sees. Given
    // the program's CVXSDK2, it works on that object's engine, m_bSharedEngine is false and its
    // destructor leaves the engine alone. Given null, it uses the process-wide engine and the flag
    // is true. The two are easily mixed up: in a program whose main object was built with
    // CVXSDK2(true), null does not find that private engine but brings in the shared one, with a
    // cache and handlers of its own, so a handler set on one engine knows nothing of the other.
    VXSDK2_SUB_FACADE(CVXSDK2BoardSettings)
    VXSDK_BOARD_SETTINGS_OPERATIONS(VXSDK_DECLARE)
    VXSDK2_BOARD_SETTINGS_OPERATIONS(VXSDK_DECLARE)
    VXSDK_BOARD_SETTINGS_VALUES(VXSDK2_DECLARE_VALUE, VXSDK2_DECLARE_VALUE0)
    VXSDK2_BOARD_SETTINGS_ADDITIONS(VXSDK_DECLARE)
};

// ---------------------------------------------------------------------------
// Diagnostics family

// Shared by CVXSDK2Diag and CVXSDK3Diag under the same names.
#define VXSDK_DIAG_OPERATIONS(X)                                                                          \
    X(F, int, VXSDKCheckForFWUpdates, (int a, int b), CheckForFWUpdates(a, b))                            \
    X(F, int, VXSDKDeviceCheckUpgrade, (int a, int b), DeviceCheckUpgrade(a, b))                          \
    X(F, int, VXSDKDeviceStartFlashApp, (int a, int b), DeviceStartFlashApp(a, b))                        \
    X(F, int, VXSDKPrepareReportFileW, (const wchar_t* path), PrepareReportFileW(path))                   \
    X(F, int, VXSDKPrepareReportFileA, (const char* path), PrepareReportFileA(path))                      \
    X(F, int, VXSDKGetLogFilePathW, (CVXSDKStringT<wchar_t> & path), GetLogFilePathW(path))               \
    X(F, int, VXSDKGetLogFilePathA, (CVXSDKStringT<char> & path), GetLogFilePathA(path))                  \
    X(F, int, VXSDKClearLogFile, (), ClearLogFile())                                                      \
    X(F, int, VXSDKSetTraceFlags, (unsigned int flags), SetTraceFlags(flags))                             \
    X(F, int, VXSDKSetMaxLogFileSize, (int size), SetMaxLogFileSize(size))                                \
    X(F, int, VXSDKSetEnableUsageMonitor, (int value), SetEnableUsageMonitor(value))                      \
    X(F, int, VXSDKSetUsageMonitorFileNameW, (const wchar_t* name), SetUsageMonitorFileNameW(name))       \
    X(F, int, VXSDKSetUsageMonitorFileNameA, (const char* name), SetUsageMonitorFileNameA(name))          \
    X(F, int, VXSDKGetUsageMonitorFileNameW, (CVXSDKStringT<wchar_t> & name), GetUsageMonitorFileNameW(name)) \
    X(F, int, VXSDKGetUsageMonitorFileNameA, (CVXSDKStringT<char> & name), GetUsageMonitorFileNameA(name)) \
    X(F, int, VXSDKSendUsageMonitorCommand, (_VXSDK_USAGE_MONITOR_COMMAND command), SendUsageMonitorCommand(command)) \
    X(F, int, VXSDKGetHardwareParameter, (int board, _VXSDK_HARDWARE_PARAMETER parameter),                \
      GetHardwareParameter(board, parameter))                                                             \
    X(F, int, VXSDKSetHardwareParameter, (int board, _VXSDK_WRITABLE_HARDWARE_PARAMETER parameter, double value), \
      SetHardwareParameter(board, parameter, value))                                                      \
    X(F, int, VXSDKGetIntHardwareParameter, (int board, _VXSDK_INT_HARDWARE_PARAMETER parameter),         \
      GetIntHardwareParameter(board, parameter))                                                          \
    X(F, int, VXSDKSetIntHardwareParameter,                                                               \
      (int board, _VXSDK_INT_WRITABLE_HARDWARE_PARAMETER parameter, unsigned int value),                  \
      SetIntHardwareParameter(board, parameter, value))                                                   \
    X(F, int, VXSDKQueryHardwareParameter, (int board, _VXSDK_QUERY_HARDWARE_PARAMETER parameter),        \
      QueryHardwareParameter(board, parameter))                                                           \
    X(F, int, VXSDKSetToolModeSwitchThreshold, (int a, int b, int c), SetToolModeSwitchThreshold(a, b, c)) \
    X(F, int, VXSDKGetUsageMetric, (_VXSDK_USAGE_METRIC metric, double& value), GetUsageMetric(metric, value)) \
    X(F, int, VXSDKRequestRawData, (int board, int value, bool flag), RequestRawData(board, value, flag)) \
    /* a board-cache setter */                                                                            \
    X(F, int, VXSDKSetBoardModelNumber, (int board, unsigned char model), SetBoardModelNumber(board, model)) \
    X(F, int, VXSDKGetVDQScalerVersion, (int board), GetVDQScalerVersion(board))

// Shared under two names: the SDK2 name, then the SDK3 name.
#define VXSDK_DIAG_RENAMED_OPERATIONS(R)                                                                          \
    R(int, VXTavoStartFlashApp, VXSDKTavoStartFlashApp, (int board), TavoStartFlashApp(board))                    \
    R(int, VXTavoStopFlashApp, VXSDKTavoStopFlashApp, (int board), TavoStopFlashApp(board))                       \
    R(int, VXTavoStartFlashWizard, VXSDKTavoStartFlashWizard, (int board), TavoStartFlashWizard(board))           \
    R(int, VXTavoStopFlashWizard, VXSDKTavoStopFlashWizard, (int board), TavoStopFlashWizard(board))              \
    R(int, VXTavoLaunchedFlashWizard, VXSDKTavoLaunchedFlashWizard, (int board), TavoLaunchedFlashWizard(board))  \
    R(int, VXTavoFWFlashW, VXSDKTavoFWFlashW,                                                                     \
      (int board, TAVO_TARGET target, TAVO_FW_SECTOR sector, bool flag, const wchar_t* path),                     \
      TavoFWFlashW(board, target, sector, flag, path))                                                            \
    R(int, VXTavoFWFlashA, VXSDKTavoFWFlashA,                                                                     \
      (int board, TAVO_TARGET target, TAVO_FW_SECTOR sector, bool flag, const char* path),                        \
      TavoFWFlashA(board, target, sector, flag, path))                                                            \
    R(int, VXTavoCameraView, VXSDKTavoCameraView, (int board, TAVO_TARGET target), TavoCameraView(board, target)) \
    R(int, VXTavoCameraViewDone, VXSDKTavoCameraViewDone, (int board), TavoCameraViewDone(board))                 \
    R(int, VXGetCameraSettings, VXSDKGetCameraSettings, (int board), TavoGetCameraSettings(board))                \
    R(int, VXTavoGetCalibrationData, VXSDKTavoGetCalibrationData, (int board), TavoGetCalibrationData(board))     \
    R(int, VXTavoGetCamSerialNum, VXSDKTavoGetCamSerialNum, (int board, TAVO_TARGET target),                      \
      TavoGetCamSerialNum(board, target))                                                                         \
    R(int, VXTavoGetFwVersions, VXSDKGetFwVersions, (int board, TAVO_TARGET target), TavoGetFwVersions(board, target)) \
    R(int, VXTavoGetFwUpgradeInfo, VXSDKTavoGetFwUpgradeInfo, (int board), TavoGetFwUpgradeInfo(board))           \
    R(int, VXTavoRequestNumberAliveCameras, VXSDKTavoRequestNumberAliveCameras, (int board),                      \
      TavoRequestNumberAliveCameras(board))                                                                       \
    R(int, VXTavoGetFwChecksums, VXSDKTavoGetFwChecksums, (int board, TAVO_TARGET target),                        \
      TavoGetFwChecksums(board, target))                                                                          \
    R(int, VXTavoSendRawCmd, VXSDKTavoSendRawCmd,                                                                 \
      (int board, unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3),                        \
      TavoSendRawCmd(board, b0, b1, b2, b3))                                                                      \
    R(int, VXSendRawInput, VXSDKSendRawInput,                                                                     \
      (int board, unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3, bool last),             \
      SendRawInput(board, b0, b1, b2, b3, last))                                                                  \
    R(int, VXSendRawInputTW7, VXSDKSendRawInputTW7, (int board, const unsigned char* data, int length, bool final), \
      SendRawInputTW7(board, data, length, final))

// The trace flags read 1 when the service does not answer: the engine
// writes 1 before it asks.
#define VXSDK_DIAG_VALUES(Y, Y0)                              \
    Y0(unsigned int, VXSDKGetTraceFlags, GetTraceFlags)       \
    Y0(int, VXSDKGetEnableUsageMonitor, GetEnableUsageMonitor)

// Selects the SDK2 name from a row that carries two and drops the SDK3 name and the engine call.
// Both names are spelled out because one cannot be formed from the other by changing a prefix:
// VXTavoGetFwVersions pairs with VXSDKGetFwVersions, where a middle part disappears, and
// VXGetCameraSettings calls an engine operation that has such a part. Unlike VXSDK_DECLARE, this
// macro has five fixed parameters and no variadic tail, so the engine call in a row may hold
// commas inside its parentheses but not outside them.
#define VXSDK2_DECLARE_RENAMED(Result, Name2, Name3, Params, Call) Result Name2 Params;

// Diagnostics over the same engine as the other facades, so what is changed here can be felt
// elsewhere. VXSDKSetBoardModelNumber writes the board cache: giving a cached board the model 142
// changes what VXSDKIsBoardGreyfern of CVXSDK2BoardSettings reports on that engine. The two value
// getters also differ when no answer comes, since VXSDKGetTraceFlags then reads 1 and
// VXSDKGetEnableUsageMonitor keeps its starting 0. Many of the renamed operations, such as
// VXTavoGetFwChecksums(board, target), have no out-parameter, so their int is all that the call
// itself hands back.
class CVXSDK2Diag {
    // The argument must be the exact name of the enclosing class, because the macro pastes it into
    // the constructor, the destructor and the copy operations. With another class's name the
    // constructor line would be a function without a return type and would not compile.
    // SetEventHandler follows by hand, since the diagnostics have no table for SDK2 alone where it
    // could be a row. Its definition is thus not produced by expanding a table either: a change to
    // its signature has to be made in two places, unlike a change to a row.
    VXSDK2_SUB_FACADE(CVXSDK2Diag)
    void SetEventHandler(CVXSDK2DiagEventHandler* handler);
    // The three tables below have different columns, and each needs its own macro: rows with a
    // leading shape letter take VXSDK_DECLARE, rows with two names take VXSDK2_DECLARE_RENAMED,
    // and value rows take the pair. A mix-up is not caught by the preprocessor. Handing
    // VXSDK_DECLARE to the renamed table would read int as the shape and the SDK2 name as the
    // result type, and give VXTavoStartFlashApp VXSDKTavoStartFlashApp(int board);, which the
    // compiler then rejects as an unknown type. Such an error points at this expansion and not at
    // the row, so compare the columns first.
    VXSDK_DIAG_OPERATIONS(VXSDK_DECLARE)
    VXSDK_DIAG_RENAMED_OPERATIONS(VXSDK2_DECLARE_RENAMED)
    VXSDK_DIAG_VALUES(VXSDK2_DECLARE_VALUE, VXSDK2_DECLARE_VALUE0)
};

// ---------------------------------------------------------------------------
// Board-test family

#define VXSDK_TEST_OPERATIONS(X)                                                                 \
    X(F, int, VXSDKBoardTestCommand, (int a, int b, int c), BoardTestCommand(a, b, c))           \
    X(F, int, VXSDKSendRawDataToController, (int board, int value, unsigned char* bytes, int length), \
      SendRawDataToController(board, value, bytes, length))

// The smallest facade: two operations from one table and a handler setter of its own type.
// VXSDKSendRawDataToController takes a bare pointer and a separate length, so the caller must keep
// length within the array it passes; nothing in the signature can check that. The pointer is to
// non-const bytes, unlike the data of VXSendRawInputTW7 in the diagnostics, so a constant buffer
// has to be copied into a writable one before the call. As with the other sub-facades, the engine
// lent to the constructor must still exist during each call.
class CVXSDK2Test {
    // Declares the engine pointer before the flag, and C++ initializes members in order of
    // declaration, whatever order a constructor's initializer list uses. An initializer for
    // m_pVXSDKInternal that consulted m_bSharedEngine would therefore read a value not yet set;
    // both have to be worked out from the sdk argument. Neither has a default, so a constructor
    // that forgot the flag would leave the destructor to act on an undefined value. An object
    // built with null also counts as a user of the shared engine, which binds its creation and
    // destruction to the main thread.
    VXSDK2_SUB_FACADE(CVXSDK2Test)
    void SetEventHandler(CVXSDK2TestEventHandler* handler);
    // Expands to two prototypes, the first being int VXSDKBoardTestCommand(int a, int b, int c);.
    // The parameter names in a row are more than documentation, because the engine-call column
    // uses the same names. Renaming one in the parameter list alone still compiles here, where the
    // call is dropped, and breaks where the row is expanded into a definition, so change both
    // columns together. This table has no value getters and hence needs no second macro; the first
    // getter added to this family would call for a value table like those of the other facades.
    VXSDK_TEST_OPERATIONS(VXSDK_DECLARE)
};
