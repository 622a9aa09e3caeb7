// The version-3 programming interface of the board SDK: CVXSDK3 (main),
// CVXSDK3Advanced, CVXSDK3BoardSettings, CVXSDK3Diag and CVXSDK3Test.
//
// The same engine operations as the SDK2 facades (VXSDK2.h, whose shared
// tables these facades expand too), with three differences: an operation
// that can fail returns a VXSDK status code (0 success, -1 undecodable
// reply, -2 no reply, -3 not connected, -4 not available on this platform,
// -6 null argument) and passes values through out-parameters, which hold a
// fresh value only after 0; any number of event handlers per family are
// added and removed, from any thread (the engine does not own them;
// RemoveEventHandler and SetMessageReceivedEventHandler wait, as the SDK2
// SetEventHandler does, until no call of the handler they drop is running);
// and CVXSDK3 always owns a private engine, starting to connect when built
// and disconnecting when destroyed, which its sub-facades borrow: a
// sub-facade must not outlive its CVXSDK3. None of them can be copied. The
// facades take no lock.
#pragma once

#include "VXSDK2.h"

// What every SDK3 sub-facade is: the engine of its CVXSDK3, borrowed.
#define VXSDK3_SUB_FACADE(Class)      \
public:                               \
    explicit Class(CVXSDK3& sdk);     \
    virtual ~Class();                 \
    VXSDK_NOT_COPYABLE(Class)         \
                                      \
private:                              \
    CVXSDKInternal* m_pVXSDKInternal; \
                                      \
public:

#define VXSDK3_DECLARE_VALUE(Result, Name, Op, Params, Args) int Name(VXSDK_UNPAREN Params, Result& value);
#define VXSDK3_DECLARE_VALUE0(Result, Name, Op) int Name(Result& value);
#define VXSDK3_DECLARE_RENAMED(Result, Name2, Name3, Params, Call) Result Name3 Params;

// The handlers of one family: any number, each called once per entry.
#define VXSDK3_HANDLER_OPERATIONS(X, Handler)                                                  \
    X(F, int, AddEventHandler, (CVXSDK3##Handler * handler), AddVXSDK3##Handler(handler))      \
    X(F, int, RemoveEventHandler, (CVXSDK3##Handler * handler), RemoveVXSDK3##Handler(handler))

#define VXSDK3_MAIN_OPERATIONS(X)                                                                          \
    X(F, int, SetMessageReceivedEventHandler, (CVXSDK3MessageReceivedEventHandler * handler),             \
      SetVXSDK3MessageReceivedEventHandler(handler))                                                      \
    X(F, int, VXSDKDetach, (CVXSDKWnd & window), DetachWnd(window))                                        \
    X(F, int, VXSDKDetachProcess, (unsigned long processId), DetachProcess(processId, false))             \
    /* not available on this platform: -4 */                                                              \
    X(F, int, VXSDKWindowMoved, (CVXSDKWnd & window), WindowMoved(window))                                 \
    X(F, int, VXSDKWindowHasFocus, (CVXSDKWnd & window, bool focus), WindowHasFocus(window, focus))        \
    X(F, int, VXSDKWindowLevel, (CVXSDKWnd & window, int level), WindowLevel(window, level))               \
    X(F, int, VXSDKProcessData, (int count), ProcessData(count))                                           \
    /* copies of the stored text; always 0 */                                                             \
    X(F, int, VXSDKGetXMLToolW, (int id, CVXSDKStringT<wchar_t> & text), GetXMLToolW(id, text))            \
    X(F, int, VXSDKGetXMLToolA, (int id, CVXSDKStringT<char> & text), GetXMLToolA(id, text))               \
    /* cache counts; always 0 */                                                                          \
    X(O, int, VXSDKIsABoardConnected, (bool& connected), connected, GetConnectedBoardCount() > 0)          \
    X(O, int, VXSDKGetConnectedBoardCount, (int& count), count, GetConnectedBoardCount())                  \
    X(O, int, VXSDKGetBoardCount, (int& count), count, GetBoardCount())                                    \
    /* the board number as given, not masked to 8 bits */                                                \
    X(O, int, VXSDKIsBoardProjected, (int board, bool& projected), projected, IsBoardProjected(board))     \
    X(F, int, VXSDKGetSoftwareVersion, (int& major, int& minor, int& build, int& revision),               \
      GetSoftwareVersion(&major, &minor, &build, &revision))

class CVXSDK3Advanced;
class CVXSDK3BoardSettings;
class CVXSDK3Diag;
class CVXSDK3Test;

class CVXSDK3 {
public:
    // Builds a private engine, which connects at once.
    CVXSDK3();
    virtual ~CVXSDK3();
    VXSDK_NOT_COPYABLE(CVXSDK3)

    CVXSDKInternal* GetVXSDKInternal() { return m_pVXSDKInternal; }

    VXSDK3_HANDLER_OPERATIONS(VXSDK_DECLARE, EventHandler)
    VXSDK_MAIN_OPERATIONS(VXSDK_DECLARE)
    VXSDK3_MAIN_OPERATIONS(VXSDK_DECLARE)
    VXSDK_MAIN_ADDITIONS(VXSDK_DECLARE)
    VXSDK_MAIN_VALUES(VXSDK3_DECLARE_VALUE, VXSDK3_DECLARE_VALUE0)

private:
    friend class CVXSDK3Advanced;
    friend class CVXSDK3BoardSettings;
    friend class CVXSDK3Diag;
    friend class CVXSDK3Test;
    friend class CVXSDK3Testing;

    CVXSDKInternal* m_pVXSDKInternal;
};

#define VXSDK3_ADVANCED_OPERATIONS(X)                                                                       \
    X(F, int, VXSDKIsDeviceHIDOnly, (int board), IsDeviceHIDOnly(board))                                    \
    /* the engine's status, where SDK2 gives a bool */                                                      \
    X(F, int, VXSDKRegisterProjectedWindowByNameW, (const wchar_t* name, bool projected),                   \
      SendRegisterProjectedWindowByNameW(name, projected))                                                  \
    X(F, int, VXSDKRegisterProjectedWindowByNameA, (const char* name, bool projected),                      \
      SendRegisterProjectedWindowByNameA(name, projected))                                                  \
    /* the cached model byte (0 for a board not in the cache); always 0 */                                  \
    X(O, int, VXSDKGetBoardModelNumber, (int board, unsigned char& model), model, GetBoardModelNumber(board)) \
    /* not available on this platform: -4 */                                                                \
    X(F, int, VXSDKGetWindowWithFocusEx, (CVXSDKWnd & window), GetWindowWithFocusEx(window))                \
    /* a cache read: 0, -3 or -6 */                                                                         \
    X(F, int, VXSDKGetBoardDisplayRectangle, (int board, int& a, int& b, int& c, int& d),                   \
      GetBoardDisplayRectangle(board, &a, &b, &c, &d))

class CVXSDK3Advanced {
    VXSDK3_SUB_FACADE(CVXSDK3Advanced)
    VXSDK3_HANDLER_OPERATIONS(VXSDK_DECLARE, AdvancedEventHandler)
    VXSDK_ADVANCED_OPERATIONS(VXSDK_DECLARE)
    VXSDK3_ADVANCED_OPERATIONS(VXSDK_DECLARE)
    VXSDK_ADVANCED_VALUES(VXSDK3_DECLARE_VALUE, VXSDK3_DECLARE_VALUE0)
    // Copies of the attached windows into the list, which is cleared first;
    // the engine's status (the list stays empty on failure).
    int VXSDKGetAttachedWndList(CVXSDKWndList& list);
};

#define VXSDK3_BOARD_SETTINGS_OPERATIONS(X)                                                          \
    /* the flag false, where SDK2 passes true */                                                     \
    X(F, int, VXSDKAttachOrient, (CVXSDKWnd & window), AttachOrient(window, false))                  \
    X(F, int, VXSDKGetVyraSettings, (bool& first, bool& second), GetVyraSettings(&first, &second))   \
    X(F, int, VXSDKSetMultiPointerMode, (int board, bool on), SetMultiPointerMode(board, on))        \
    X(F, int, VXSDKGetUPDDVersion, (int& major, int& minor, int& build), GetUPDDVersion(major, minor, build))

class CVXSDK3BoardSettings {
    VXSDK3_SUB_FACADE(CVXSDK3BoardSettings)
    VXSDK3_HANDLER_OPERATIONS(VXSDK_DECLARE, BoardSettingsEventHandler)
    VXSDK_BOARD_SETTINGS_OPERATIONS(VXSDK_DECLARE)
    VXSDK3_BOARD_SETTINGS_OPERATIONS(VXSDK_DECLARE)
    VXSDK_BOARD_SETTINGS_VALUES(VXSDK3_DECLARE_VALUE, VXSDK3_DECLARE_VALUE0)
};

class CVXSDK3Diag {
    VXSDK3_SUB_FACADE(CVXSDK3Diag)
    VXSDK3_HANDLER_OPERATIONS(VXSDK_DECLARE, DiagEventHandler)
    VXSDK_DIAG_OPERATIONS(VXSDK_DECLARE)
    VXSDK_DIAG_RENAMED_OPERATIONS(VXSDK3_DECLARE_RENAMED)
    VXSDK_DIAG_VALUES(VXSDK3_DECLARE_VALUE, VXSDK3_DECLARE_VALUE0)
};

class CVXSDK3Test {
    VXSDK3_SUB_FACADE(CVXSDK3Test)
    VXSDK3_HANDLER_OPERATIONS(VXSDK_DECLARE, TestEventHandler)
    VXSDK_TEST_OPERATIONS(VXSDK_DECLARE)
};
