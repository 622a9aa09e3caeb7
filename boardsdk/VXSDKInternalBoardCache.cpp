// The engine's board-settings cache: the service's board list, its getters
// and setters and the board-status change (message 15).
#include <cstdint>
#include <cstring>

#include "ExceptionBase.h"
#include "StringUtils.h"
#include "VXSDKInternal.h"
#include "VXSDKMessages.h"

namespace {

// Change-mask bits, one per setter.
const int MASK_STATUS = 0x1;
const int MASK_PROJECTED = 0x2;
const int MASK_ORIENT_POINTS = 0x4;
const int MASK_DISPLAY_RECT = 0x8;
const int MASK_DISPLAY_NAME = 0x10;
const int MASK_PEN_TRAY_STRIP = 0x20;
const int MASK_DISPLAY_STRIP = 0x40;
const int MASK_CUSTOM_STRIP = 0x80;
const int MASK_FULL_SCALE_CAL = 0x100;
const int MASK_ORIENT_PRECISION = 0x200;
const int MASK_MOUSE_ASSIST = 0x400;
const int MASK_DO_HOVER = 0x800;
const int MASK_DOUBLE_CLICK_ZONE = 0x1000;
const int MASK_MOUSE_ASSIST_EDGE = 0x2000;
const int MASK_SWAP_HORIZONTAL = 0x4000;
const int MASK_SWAP_VERTICAL = 0x8000;
const int MASK_SWAP_AXIS = 0x10000;
const int MASK_SWAP_AUTO = 0x20000;
const int MASK_GESTURE_RECOGNITION = 0x40000;
// This is bit 19, and the masks above fill bits 0 to 18 without a gap, so the next free value is
// 0x100000. ApplySetting assigns the mask rather than OR-ing it in, so one call marks one kind of
// change.
const int MASK_MODEL_NUMBER = 0x80000;

// Status of a board that is not in the cache.
const int STATUS_ABSENT = 4;
// Models whose mute event also means the pen-tray pad was muted.
const unsigned char MODEL_FERRYPAD_A = 64;
const unsigned char MODEL_FERRYPAD_B = 70;
const unsigned char MODEL_GREYFERN = 142;
const unsigned char MODEL_TORMEL = 143;

}  // namespace

// ---------------------------------------------------------------------------
// Cache access

tagVXSDK_BOARD_SETTINGS CVXSDKInternal::DefaultBoardSettings(int board) {
    // The result stands in for a board that the list doesn't hold. Only these three fields are set
    // here; the others keep whatever the struct's own construction gives them. So an unknown board
    // reads as status 4 and as projected.
    tagVXSDK_BOARD_SETTINGS settings;
    settings.iStatus = STATUS_ABSENT;
    settings.iBoardNumber = board;
    settings.bProjected = true;
    return settings;
}

bool CVXSDKInternal::IsPadModel(unsigned char model) { return model == MODEL_FERRYPAD_A || model == MODEL_FERRYPAD_B; }

// STATUS_ABSENT (4) is not among these codes, so the default record for an unknown board never
// counts as connected.
bool CVXSDKInternal::IsConnectedStatus(int status) {
    return status == 0 || status == 11 || status == 12 || status == 13;
}

// Getters call this to fill the cache on first use. Once the mark is set it costs one atomic load.
// Until then, a connected caller sends the request on its own thread and waits for the reply, and
// an unconnected one only prompts the finder and goes on with whatever the cache holds. Nothing is
// returned, so a getter can't tell which of these happened.
void CVXSDKInternal::CheckForFirstUpdate() {
    if (m_bFirstUpdateDone.load()) return;
    if (!IsConnected()) {
        RetryFinderStart();
        return;
    }
    SendRequestBoardStatusUpdate();
}

// Asks for the whole board list and blocks for up to m_uRequestTimeoutMillis. On an exception, an
// empty reply or a reply that can't be decoded it returns false with the cache and both marks
// unchanged, so while the first-update mark is still unset the next getter on a live connection
// asks again.
bool CVXSDKInternal::SendRequestBoardStatusUpdate(bool raise, bool onConnect) {
    CSmartPointer<MessageBufferIntf> reply;
    const unsigned int waitMillis = m_uRequestTimeoutMillis.load();
    try {
        CSmartPointer<MessageIntf> request;
        CEmptyRequestMessage::Create(&request, MSG_BOARD_LIST_REQUEST, MSG_BOARD_LIST_REPLY);
        m_pClientObject->TransmitBlockingMessage(request, &reply, waitMillis);
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        return false;
    }
    if (reply.IsNull()) return false;

    CBoardSettingsResponseMessage decoded(MSG_BOARD_LIST_REPLY, MSG_BOARD_LIST_REQUEST, nullptr);
    if (!decoded.Deserialize(reply)) return false;

    {
        // The lock is taken only after the wait for the reply is over, so other threads can read
        // the old list meanwhile.
        CCriticalSectionProtectScope scope(&m_csBoardCache);
        m_BoardSettings = decoded.GetData();
        // Under the same lock as the list: a loss's empty list dispatched on
        // the program's thread finds the list and the mark together, or
        // neither (TakeBoardList).
        if (onConnect) m_bListFetchedOnConnect.store(true);
    }
    // Marked only once the list is in the cache: a getter on another thread
    // that sees the mark asks nothing more and must read this list.
    m_bFirstUpdateDone.store(true);
    // Raised with the cache lock released and the first-update mark set, so a handler that calls a
    // getter reads the new list without sending another request.
    if (raise) RaiseBoardStatusChange();
    return true;
}

// Copies whatever the cache holds without contacting the service. False means that no list has
// been received yet; boards is overwritten either way and may then be empty or hold only records
// added by setters.
bool CVXSDKInternal::GetCachedBoardSettings(std::vector<tagVXSDK_BOARD_SETTINGS>& boards) {
    CCriticalSectionProtectScope scope(&m_csBoardCache);
    // Read first: the mark is set only once its list is in the cache.
    const bool current = m_bFirstUpdateDone.load();
    boards.assign(m_BoardSettings.begin(), m_BoardSettings.end());
    return current;
}

tagVXSDK_BOARD_SETTINGS CVXSDKInternal::FindVXSDKBoardSettings(int board) {
    // Must come before the cache lock is taken: it may wait for the service, and it takes the same
    // lock to store the reply.
    CheckForFirstUpdate();
    return FindCachedBoardSettings(board);
}

// Returns a copy, so the caller can use the record after the lock is released and the list
// replaced. If a board number appears twice, the first record wins.
tagVXSDK_BOARD_SETTINGS CVXSDKInternal::FindCachedBoardSettings(int board) {
    CCriticalSectionProtectScope scope(&m_csBoardCache);
    for (const tagVXSDK_BOARD_SETTINGS& settings : m_BoardSettings)
        if (settings.iBoardNumber == board) return settings;
    return DefaultBoardSettings(board);
}

// The callbacks carry no data, so handlers read the new state through the getters. Both callers in
// this source release the cache lock first; keep it so, since a handler may run code that needs
// that lock.
void CVXSDKInternal::RaiseBoardStatusChange() {
    m_HandlerCalls.Call(m_pVXSDK2EventHandler,
                        [](CVXSDK2EventHandler* handler) { handler->OnVXSDKBoardStatusChange(); });
    m_HandlerCalls.CallEach(m_VXSDK3EventHandlers,
                            [](CVXSDK3EventHandler* handler) { handler->OnVXSDKBoardStatusChange(); });
}

// ---------------------------------------------------------------------------
// Dispatch handlers

void CVXSDKInternal::ProcessBoardSettingsChange(int id, MessageBufferIntf* buffer) {
    if (id != MSG_BOARD_SETTINGS) return;
    // With false, a list that the service sends replaces the cache even if one was already fetched
    // on connecting.
    TakeBoardList(buffer, false);
}

// Replaces the whole cache with the list in buffer, then sets the mark and raises the event. A
// buffer that can't be decoded changes nothing and raises nothing. The same holds when
// unlessFetchedOnConnect is true and the connecting thread has already stored its list: the early
// return skips the mark and the event too.
void CVXSDKInternal::TakeBoardList(MessageBufferIntf* buffer, bool unlessFetchedOnConnect) {
    CBoardSettingsMessage decoded(MSG_BOARD_SETTINGS, nullptr);
    if (!decoded.Deserialize(buffer)) return;
    {
        CCriticalSectionProtectScope scope(&m_csBoardCache);
        // The mark is read under the lock the connecting thread stores its
        // list and sets the mark with: no list taken in between the two.
        if (unlessFetchedOnConnect && m_bListFetchedOnConnect.load()) return;
        m_BoardSettings = decoded.GetData();
    }
    // Set before the event, or a handler calling a getter could start a blocking request for a
    // list that has just arrived.
    m_bFirstUpdateDone.store(true);
    RaiseBoardStatusChange();
}

// ---------------------------------------------------------------------------
// Getters

int CVXSDKInternal::GetBoardCount() {
    CheckForFirstUpdate();
    CCriticalSectionProtectScope scope(&m_csBoardCache);
    return static_cast<int>(m_BoardSettings.size());
}

// Counts by status, so it can be lower than GetBoardCount: boards with statuses 0, 4 and 12 give 2
// here and 3 there.
int CVXSDKInternal::GetConnectedBoardCount() {
    CheckForFirstUpdate();
    CCriticalSectionProtectScope scope(&m_csBoardCache);
    int count = 0;
    for (const tagVXSDK_BOARD_SETTINGS& settings : m_BoardSettings)
        if (IsConnectedStatus(settings.iStatus)) ++count;
    return count;
}

// Gives 4 (STATUS_ABSENT) for a board that is not in the cache, so absence needs no separate error
// code.
int CVXSDKInternal::GetBoardStatus(int board) { return FindVXSDKBoardSettings(board).iStatus; }

int CVXSDKInternal::GetBoardModelNumber(int board) { return FindVXSDKBoardSettings(board).ucModelNumber; }

bool CVXSDKInternal::IsBoardProjected(int board) { return FindVXSDKBoardSettings(board).bProjected; }

bool CVXSDKInternal::IsBoardGreyfern(int board) { return FindVXSDKBoardSettings(board).ucModelNumber == MODEL_GREYFERN; }

bool CVXSDKInternal::IsBoardTormel(int board) { return FindVXSDKBoardSettings(board).ucModelNumber == MODEL_TORMEL; }

// Getters made by this macro return -3 and leave value untouched when there is no connection. A
// board missing from the cache is no error: the result is 0 and value takes the default record's
// field.
#define VXSDK_CONNECTED_GETTER(name, type, field)                  \
    int CVXSDKInternal::name(int board, type& value) {            \
        if (!IsConnected()) return -3;                             \
        value = FindVXSDKBoardSettings(board).field;               \
        return 0;                                                  \
    }

VXSDK_CONNECTED_GETTER(GetBoardIsMouseAssistOn, bool, bMouseAssistOn)
VXSDK_CONNECTED_GETTER(GetBoardIsDoHover, int, iDoHover)
VXSDK_CONNECTED_GETTER(GetBoardDoubleClickZoneSize, int, iDoubleClickZoneSize)
VXSDK_CONNECTED_GETTER(GetBoardMouseAssistDoubleClickEdge, int, iMouseAssistDoubleClickEdge)
VXSDK_CONNECTED_GETTER(GetBoardGestureRecognition, bool, bGestureRecognition)
VXSDK_CONNECTED_GETTER(GetBoardIsSwapHorizontal, bool, bSwapHorizontal)
VXSDK_CONNECTED_GETTER(GetBoardIsSwapVertical, bool, bSwapVertical)
VXSDK_CONNECTED_GETTER(GetBoardIsSwapAxis, bool, bSwapAxis)
VXSDK_CONNECTED_GETTER(GetBoardIsSwapAuto, bool, bSwapAuto)
VXSDK_CONNECTED_GETTER(GetBoardOrientationPrecision, int, iOrientationPrecision)

#undef VXSDK_CONNECTED_GETTER

int CVXSDKInternal::GetBoardFullScaleCalData(int board, int& a, int& b, int& c, int& d) {
    if (!IsConnected()) return -3;
    // One copy serves all four values, so they come from the same list even if another thread
    // replaces the cache between the assignments.
    const tagVXSDK_BOARD_SETTINGS settings = FindVXSDKBoardSettings(board);
    a = settings.fullScaleCalData[0];
    b = settings.fullScaleCalData[1];
    c = settings.fullScaleCalData[2];
    d = settings.fullScaleCalData[3];
    return 0;
}

int CVXSDKInternal::GetBoardDisplayRectangle(int board, int* a, int* b, int* c, int* d) {
    if (!IsConnected()) return -3;
    // All four pointers are checked before any is written, so a -6 leaves the outputs unchanged.
    // The connection is tested first, so -3 takes precedence over -6.
    if (!a || !b || !c || !d) return -6;
    const tagVXSDK_BOARD_SETTINGS settings = FindVXSDKBoardSettings(board);
    *a = settings.rcDisplay[0];
    *b = settings.rcDisplay[1];
    *c = settings.rcDisplay[2];
    *d = settings.rcDisplay[3];
    return 0;
}

// The strip getters return no result code and don't test the connection. Without one they answer
// from the cache as it stands, or from the default record.
void CVXSDKInternal::GetBoardPenTrayStripRectangle(int board, int& a, int& b, int& c, int& d, int& e) {
    const tagVXSDK_BOARD_SETTINGS settings = FindVXSDKBoardSettings(board);
    a = settings.penTrayStrip[0];
    b = settings.penTrayStrip[1];
    c = settings.penTrayStrip[2];
    d = settings.penTrayStrip[3];
    e = settings.penTrayStrip[4];
}

void CVXSDKInternal::GetBoardDisplayStripRectangle(int board, int& a, int& b, int& c, int& d, int& e) {
    const tagVXSDK_BOARD_SETTINGS settings = FindVXSDKBoardSettings(board);
    a = settings.displayStrip[0];
    b = settings.displayStrip[1];
    c = settings.displayStrip[2];
    d = settings.displayStrip[3];
    e = settings.displayStrip[4];
}

void CVXSDKInternal::GetBoardCustomStripRectangle(int board, int& a, int& b, int& c, int& d) {
    const tagVXSDK_BOARD_SETTINGS settings = FindVXSDKBoardSettings(board);
    a = settings.customStrip[0];
    b = settings.customStrip[1];
    c = settings.customStrip[2];
    d = settings.customStrip[3];
}

// Searches the list itself instead of using the default record, so for a board that is not in the
// cache it returns 0 and leaves name as it was.
int CVXSDKInternal::GetBoardDisplayNameW(int board, CVXSDKStringT<wchar_t>& name) {
    if (!IsConnected()) return -3;
    CheckForFirstUpdate();
    CCriticalSectionProtectScope scope(&m_csBoardCache);
    for (const tagVXSDK_BOARD_SETTINGS& settings : m_BoardSettings) {
        if (settings.iBoardNumber != board) continue;
        // The record's name is always terminated within its 32 characters.
        wchar_t source[VXSDK_DISPLAY_NAME_LENGTH];
        VXSDKCopyDisplayName(source, settings.szDisplayName);
        const size_t length = StringLenW(source);
        // The extra element is for the terminator: "Lab" has length 3, so 4 characters are
        // allocated and copied.
        wchar_t* copy = new wchar_t[length + 1];
        memcpy(copy, source, (length + 1) * sizeof(wchar_t));
        // The old string is freed only after the new one is complete, so a failed allocation
        // leaves name intact. name then owns the copy, which must come from new[] to match this
        // delete[].
        delete[] name.m_pString;
        name.m_pString = copy;
        return 0;
    }
    return 0;
}

// Fetches the wide name and converts it. The conversion is tried whatever the result code, and
// name is replaced only if it yields a buffer, which name then owns.
int CVXSDKInternal::GetBoardDisplayNameA(int board, CVXSDKStringT<char>& name) {
    CVXSDKStringT<wchar_t> wide;
    const int result = GetBoardDisplayNameW(board, wide);
    char* narrow = nullptr;
    UnicodeToMultiByte(wide.m_pString, narrow);
    if (narrow) {
        delete[] name.m_pString;
        name.m_pString = narrow;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Setters

template <class Edit>
int CVXSDKInternal::ApplySetting(int board, int mask, bool checkConnection, Edit edit) {
    if (checkConnection && !IsConnected()) return -3;

    // The list is edited and copied into the message under the lock, and
    // sent after it is released.
    CSmartPointer<MessageIntf> message;
    {
        CCriticalSectionProtectScope scope(&m_csBoardCache);
        bool found = false;
        for (tagVXSDK_BOARD_SETTINGS& settings : m_BoardSettings) {
            // Clears marks left by earlier calls, so the message flags only this change. With
            // boards 1 and 2 cached, SetBoardIsSwapAxis(2, true) sends board 1 with mask 0 and
            // board 2 with 0x10000.
            settings.iChangeMask = 0;
            if (settings.iBoardNumber == board) {
                edit(settings);
                settings.iChangeMask = mask;
                found = true;
            }
        }
        // Setting a value on an unknown board adds a record for it. That record starts from the
        // struct's own initial values, not from DefaultBoardSettings, so STATUS_ABSENT isn't
        // filled in.
        if (!found) {
            tagVXSDK_BOARD_SETTINGS settings;
            settings.iBoardNumber = board;
            settings.iChangeMask = mask;
            edit(settings);
            m_BoardSettings.push_back(settings);
        }
        CBoardSettingsMessage::Create(&message, MSG_BOARD_SETTINGS, &m_BoardSettings);
    }
    Transmit(message);
    // Zero means that the cache was edited and the message passed to Transmit; it doesn't report
    // an answer from the service.
    return 0;
}

// Each setter made here stores one field and pairs it with one mask bit; a mismatched pair would
// flag the wrong change to the receiver.
#define VXSDK_FIELD_SETTER(name, type, field, mask)                                                          \
    int CVXSDKInternal::name(int board, type value) {                                                      \
        return ApplySetting(board, mask, true, [value](tagVXSDK_BOARD_SETTINGS& s) { s.field = value; }); \
    }

VXSDK_FIELD_SETTER(SetBoardStatus, VX_BOARD_STATUS, iStatus, MASK_STATUS)
VXSDK_FIELD_SETTER(SetBoardIsProjected, bool, bProjected, MASK_PROJECTED)
VXSDK_FIELD_SETTER(SetBoardOrientationPrecision, int, iOrientationPrecision, MASK_ORIENT_PRECISION)
VXSDK_FIELD_SETTER(SetBoardIsMouseAssistOn, bool, bMouseAssistOn, MASK_MOUSE_ASSIST)
VXSDK_FIELD_SETTER(SetBoardIsDoHover, int, iDoHover, MASK_DO_HOVER)
VXSDK_FIELD_SETTER(SetBoardDoubleClickZoneSize, int, iDoubleClickZoneSize, MASK_DOUBLE_CLICK_ZONE)
VXSDK_FIELD_SETTER(SetBoardMouseAssistDoubleClickEdge, int, iMouseAssistDoubleClickEdge, MASK_MOUSE_ASSIST_EDGE)
VXSDK_FIELD_SETTER(SetBoardIsSwapHorizontal, bool, bSwapHorizontal, MASK_SWAP_HORIZONTAL)
VXSDK_FIELD_SETTER(SetBoardIsSwapVertical, bool, bSwapVertical, MASK_SWAP_VERTICAL)
VXSDK_FIELD_SETTER(SetBoardIsSwapAxis, bool, bSwapAxis, MASK_SWAP_AXIS)
VXSDK_FIELD_SETTER(SetBoardIsSwapAuto, bool, bSwapAuto, MASK_SWAP_AUTO)
VXSDK_FIELD_SETTER(SetBoardGestureRecognition, bool, bGestureRecognition, MASK_GESTURE_RECOGNITION)
VXSDK_FIELD_SETTER(SetBoardModelNumber, unsigned char, ucModelNumber, MASK_MODEL_NUMBER)

#undef VXSDK_FIELD_SETTER

int CVXSDKInternal::SetBoardOrientationPoints(int board, int rows, int columns, tagVXSDK_ORIENT_PTS* points) {
    if (!IsConnected()) return -3;
    // Multiplied in 64 bits so that a large grid can't wrap past the check: 65536 by 65536 is
    // 4294967296 here, but would come out as 0 in 32 bits.
    const int64_t product = static_cast<int64_t>(rows) * columns;
    if (product > VXSDK_MAX_ORIENT_POINTS || product < 0) return -6;
    return ApplySetting(board, MASK_ORIENT_POINTS, true, [rows, columns, points, product](tagVXSDK_BOARD_SETTINGS& s) {
        s.iOrientRows = rows;
        s.iOrientColumns = columns;
        // With null points, or a product of 0, only the row and column counts change and the
        // stored points stay. The -6 check above caps the copy at VXSDK_MAX_ORIENT_POINTS entries.
        if (points && product > 0) memcpy(s.orientPoints, points, static_cast<size_t>(product) * sizeof(tagVXSDK_ORIENT_PTS));
    });
}

int CVXSDKInternal::SetBoardDisplayRectangle(int board, int a, int b, int c, int d) {
    return ApplySetting(board, MASK_DISPLAY_RECT, true, [=](tagVXSDK_BOARD_SETTINGS& s) {
        s.rcDisplay[0] = a;
        s.rcDisplay[1] = b;
        s.rcDisplay[2] = c;
        s.rcDisplay[3] = d;
    });
}

int CVXSDKInternal::SetBoardDisplayNameW(int board, const wchar_t* name) {
    // The lambda keeps only the pointer, which is enough because ApplySetting runs it before
    // returning; name need not outlive the call.
    return ApplySetting(board, MASK_DISPLAY_NAME, true,
                        [name](tagVXSDK_BOARD_SETTINGS& s) { VXSDKCopyDisplayName(s.szDisplayName, name); });
}

int CVXSDKInternal::SetBoardDisplayNameA(int board, const char* name) {
    wchar_t* wide = nullptr;
    MultiByteToUnicode(name, wide);
    // A failed conversion returns -1 before the connection is tested, with the cache untouched and
    // nothing sent.
    if (!wide) return -1;
    const int result = SetBoardDisplayNameW(board, wide);
    // Can be freed now because the characters were copied into the cached record during the call.
    delete[] wide;
    return result;
}

void CVXSDKInternal::SetBoardPenTrayStripRectangle(int board, int a, int b, int c, int d, int e) {
    // The strip setters pass false, so they edit the cache and call Transmit even without a
    // connection, and they drop the result code.
    ApplySetting(board, MASK_PEN_TRAY_STRIP, false, [=](tagVXSDK_BOARD_SETTINGS& s) {
        s.penTrayStrip[0] = a;
        s.penTrayStrip[1] = b;
        s.penTrayStrip[2] = c;
        s.penTrayStrip[3] = d;
        s.penTrayStrip[4] = e;
    });
}

void CVXSDKInternal::SetBoardDisplayStripRectangle(int board, int a, int b, int c, int d, int e) {
    ApplySetting(board, MASK_DISPLAY_STRIP, false, [=](tagVXSDK_BOARD_SETTINGS& s) {
        s.displayStrip[0] = a;
        s.displayStrip[1] = b;
        s.displayStrip[2] = c;
        s.displayStrip[3] = d;
        s.displayStrip[4] = e;
    });
}

// Unlike the other two strips, this one has four values, not five.
void CVXSDKInternal::SetBoardCustomStripRectangle(int board, int a, int b, int c, int d) {
    ApplySetting(board, MASK_CUSTOM_STRIP, false, [=](tagVXSDK_BOARD_SETTINGS& s) {
        s.customStrip[0] = a;
        s.customStrip[1] = b;
        s.customStrip[2] = c;
        s.customStrip[3] = d;
    });
}

// Unlike the strip setters, this one needs a connection: without one it returns -3 and leaves the
// cache unedited.
int CVXSDKInternal::SetBoardFullScaleCalData(int board, int a, int b, int c, int d) {
    return ApplySetting(board, MASK_FULL_SCALE_CAL, true, [=](tagVXSDK_BOARD_SETTINGS& s) {
        s.fullScaleCalData[0] = a;
        s.fullScaleCalData[1] = b;
        s.fullScaleCalData[2] = c;
        s.fullScaleCalData[3] = d;
    });
}
