// The engine's requests to the board service: one message per call, one-way
// or blocking, with the status codes 0, -1, -2, -3 and -6. The ids below are
// wire ids (the message offset plus CMessageConstants::USER_MESSAGE_BASE_ID).
//
// Blocking replies are read by group: "tested" replies that do not decode
// give -1 and copy nothing; the others succeed and copy what the failed
// decoding left, which is nothing. Integer outputs change only when the
// reply carries exactly the expected number of values, except outputs read
// through a local, which then receive the local's start value.
#include <climits>
#include <cstdio>
#include <vector>

#include "MessageBase.h"
#include "MessageBufferProcessor.h"
#include "Serializer.h"
#include "StringUtils.h"
#include "VXSDKInternal.h"
#include "VXSDKMessages.h"
#include "VXSDKTextCopies.h"

namespace {

// The flag changes the outcome only for status -1 from a reply that came but did not decode. A
// missing reply (-2) and a missing connection (-3) are passed on alike in both modes.
const bool kTested = true;     // an undecodable reply gives -1
const bool kUntested = false;  // an undecodable reply copies nothing and gives 0

int Flag(bool on) { return on ? 1 : 0; }

// Request messages: without content, or with a list of ints.
CSmartPointer<MessageIntf> EmptyRequest(int id, int replyId) {
    return CVXSDKInternal::MakeRequest<CEmptyRequestMessage>(id, replyId);
}
// The count is taken from the argument pack, so it cannot disagree with the list. Values travel in
// the order written: IntsRequest(276, 277, board, tile) asks with the count 2, then board, then
// tile. The cast lets enumerators share the list with plain ints.
template <class... TInts>
CSmartPointer<MessageIntf> IntsRequest(int id, int replyId, TInts... values) {
    return CVXSDKInternal::MakeRequest<CVariableIntRequestMessage>(id, replyId, static_cast<int>(sizeof...(values)),
                                                                  static_cast<int>(values)...);
}

// One int of a reply into `out` through `convert`. Without `fallback`, a
// reply of another count leaves `out` untouched; with it, `out` receives
// the fallback (the start value of the local the value is read through).
template <class T, class Convert>
int OneValue(CVXSDKInternal& engine, CSmartPointer<MessageIntf> request, bool tested, T& out, Convert convert,
             const T* fallback = nullptr) {
    std::vector<int> values;
    // The wanted count of 1 is tested inside this call, which empties the list on a mismatch. A
    // reply of three ints therefore arrives here as status 0 with no values and takes the fallback
    // branch below.
    const int status = engine.RequestIntReply(request, 1, tested, values);
    // With any other status `out` is not written, not even with the fallback. A caller that wants
    // a defined value after a time-out must set it before the call, as CanDeviceCalibrate does.
    if (status == 0) {
        if (values.size() == 1)
            out = convert(values[0]);
        else if (fallback)
            out = *fallback;
    }
    return status;
}

const auto AsIs = [](int v) { return v; };
// Negative values count as off here and as on in NonZero: a reply of -1 gives false through
// Positive and true through NonZero. Swapping the two changes what such a reply means to the
// caller.
const auto Positive = [](int v) { return v > 0; };
const auto NonZero = [](int v) { return v != 0; };
// Keeps the low 16 bits and drops the rest without an error: 0x12345 becomes 0x2345, and -1
// becomes 65535.
const auto Low16 = [](int v) { return static_cast<unsigned short>(v & 0xFFFF); };
// The bits are kept, so -1 on the wire reads as 4294967295. This is the inverse of the cast to int
// that the setters of unsigned values apply before sending.
const auto Unsigned = [](int v) { return static_cast<unsigned int>(v); };

// Several ints of a reply, each into its reference, when the count matches.
template <class... TOut>
int Values(CVXSDKInternal& engine, CSmartPointer<MessageIntf> request, bool tested, TOut&... out) {
    // The number of references passed is also the number of ints demanded of the reply, so adding
    // or removing an output changes which replies are accepted.
    std::vector<int> values;
    const int status = engine.RequestIntReply(request, sizeof...(out), tested, values);
    // All outputs are written or none is. Four outputs and a reply of three ints give status 0
    // with the caller's variables as they were.
    if (status == 0 && values.size() == sizeof...(out)) {
        // The comma fold runs from left to right, so the first int goes to the first reference.
        // The argument order at the call must therefore be the order of the values in the reply.
        size_t i = 0;
        ((out = values[i++]), ...);
    }
    return status;
}

// The narrow form of a wide string getter: the wide result converted, the
// caller's text replaced only when the conversion gives text.
template <class WideCall>
int ViaWide(CVXSDKStringT<char>& narrow, WideCall call) {
    // The wide text lives only for this call. The conversion runs whatever the status, and the
    // status of the wide getter is returned unchanged, so a failed conversion does not show in the
    // result.
    CVXSDKStringT<wchar_t> wide;
    const int status = call(wide);
    AssignNarrow(narrow, wide.m_pString);
    return status;
}

// Floats of the two calibration messages: the leading values, then the
// pairs of rows x columns entries (none when the product is 0 or less).
// False when there are pairs to send and no array, or when the message
// would make a frame longer than a reader accepts.
template <class TPair, class First, class Second>
bool BuildFloatArray(std::vector<float>& out, std::initializer_list<int> leading, int rows, int columns,
                     const TPair* pairs, First first, Second second) {
    // Both factors are widened before the multiplication: 65536 x 65536 is 4294967296 here and
    // would not fit an int.
    const long long product = static_cast<long long>(rows) * static_cast<long long>(columns);
    const long long pairsToSend = product > 0 ? product : 0;
    // Each pair becomes two floats. With three leading values, 2 rows and 3 columns there are 6
    // pairs, so 3 + 2 * 6 = 15 floats, which take 60 bytes behind the header and the count.
    const long long total = static_cast<long long>(leading.size()) + 2 * pairsToSend;
    // The frame's bytes: the message header, the float count and four bytes
    // a float, against the reader's cap.
    const long long frameBytes = static_cast<long long>(CMessageCommonBase::GetCommonMessageHeaderSize()) +
                                 CSerializer::GetIntSize() + 4 * total;
    // The length is tested before anything is reserved or read from `pairs`, so a refused size
    // costs no allocation and leaves `out` as it was.
    if (frameBytes > static_cast<long long>(CMessageBufferReader::MAX_FRAME_LENGTH)) return false;
    // A null array is accepted when there are no pairs to send; the message then holds just the
    // leading values.
    if (pairsToSend > 0 && !pairs) return false;
    out.clear();
    out.reserve(static_cast<size_t>(total));
    // The leading ints travel as floats, since the message has one element type. A float holds
    // integers exactly up to 16777216; larger ones may be rounded.
    for (int value : leading) out.push_back(static_cast<float>(value));
    for (long long i = 0; i < pairsToSend; ++i) {
        // The two members of a pair are sent next to each other, pair by pair, and not as one
        // block of first members followed by one of second members.
        out.push_back(first(pairs[i]));
        out.push_back(second(pairs[i]));
    }
    return true;
}

// False for a request that was never sent because it has no wait event: its
// -1 is a failed call, not an undecodable reply.
bool RequestCanWait(MessageIntf* request) {
    // RequestInts and RequestString return -1 both for a request that cannot wait and for a reply
    // that does not decode. This repeats TransmitRequest's own test on the same request to tell
    // the two apart.
    CBlockingRequestMessageBase* blocking = dynamic_cast<CBlockingRequestMessageBase*>(request);
    return blocking && blocking->CanWait();
}

}  // namespace

// One-way requests whose whole content is the board, or one or two ints.
#define VXSDK_ONE_INT(Name, id) \
    int CVXSDKInternal::Name(int board) { return SendOneWay<CIntMessage>(id, board); }
// The casts let one macro serve plain ints and enumeration parameters. The first argument is sent
// first, which in the uses with an enumeration is the board.
#define VXSDK_TWO_INTS(Name, id, T1, T2) \
    int CVXSDKInternal::Name(T1 a, T2 b) { return SendOneWay<C2IntMessage>(id, static_cast<int>(a), static_cast<int>(b)); }
#define VXSDK_BOARD_FLAG(Name, id) \
    int CVXSDKInternal::Name(int board, bool on) { return SendOneWay<C2IntMessage>(id, board, Flag(on)); }
// To the caller this looks like VXSDK_ONE_INT, but the board travels in a list message with the
// count 1 instead of a single-int message. The two forms are different message classes, so an id
// must stay with the form it uses here.
#define VXSDK_INT_LIST_BOARD(Name, id) \
    int CVXSDKInternal::Name(int board) { return SendOneWay<CVariableIntMessage>(id, 1, board); }

// ---------------------------------------------------------------------------
// Reply forms

int CVXSDKInternal::RequestIntReply(MessageIntf* request, size_t count, bool decodeTested, std::vector<int>& values) {
    // Cleared first because RequestInts leaves the list alone when it fails; without this, values
    // of an earlier call could pass for a reply.
    values.clear();
    int status = RequestInts(request, values);
    // Only an undecodable reply is forgiven. If the request could not wait, nothing was sent and
    // -1 stands even in untested mode.
    if (status == -1 && !decodeTested && RequestCanWait(request)) status = 0;
    // After this the list holds exactly `count` values or none, which is the rule OneValue and
    // Values build on. A wrong count does not change the status: the caller gets 0 and no values.
    if (status != 0 || values.size() != count) values.clear();
    return status;
}

// The caller's text survives a time-out, a missing connection and, in tested mode, an undecodable
// reply. Only a decoded reply, or an undecodable one in untested mode, replaces it.
int CVXSDKInternal::RequestTextReply(MessageIntf* request, bool decodeTested, CVXSDKStringT<wchar_t>& text) {
    int status = RequestString(request, text);
    if (status == -1 && !decodeTested && RequestCanWait(request)) {
        text.Assign(nullptr);  // a reply came: the old text goes, and none replaces it
        status = 0;
    }
    return status;
}

// Same rules as the wide form, but the reply is read as narrow text directly. Getters built on
// ViaWide do not come through here; they convert the wide result instead.
int CVXSDKInternal::RequestTextReply(MessageIntf* request, bool decodeTested, CVXSDKStringT<char>& text) {
    int status = RequestString(request, text);
    if (status == -1 && !decodeTested && RequestCanWait(request)) {
        text.Assign(nullptr);
        status = 0;
    }
    return status;
}

// ---------------------------------------------------------------------------
// Versions, tools and pen tray

int CVXSDKInternal::GetSoftwareVersion(int* major, int* minor, int* build, int* revision) {
    // The connection is tested before the pointers, so without one the result is -3 even for null
    // arguments, and the outputs are not zeroed. Past both tests the outputs are 0 unless a reply
    // of exactly four ints arrives.
    if (!IsConnected()) return -3;
    if (!major || !minor || !build || !revision) return -1;
    *major = *minor = *build = *revision = 0;
    return Values(*this, EmptyRequest(6, 7), kUntested, *major, *minor, *build, *revision);
}

// Records the tool in the engine's own table before sending it, so the table changes even when
// there is no connection. A board without an entry gets none; its tool is just sent.
void CVXSDKInternal::SendTool(tagVXSDK_TOOL* tool) {
    if (!tool) return;
    {
        // The lock covers only the table and is released at the closing brace, so it is not held
        // while the message is made and transmitted.
        CCriticalSectionProtectScope lock(&m_csTools);
        for (tagVXSDK_TOOL& entry : m_Tools) {
            // The loop goes on after a match, so each entry with this board number is updated, not
            // just the first.
            if (entry.iBoardNumber != tool->iBoardNumber) continue;
            entry.iToolType = tool->iToolType;
            entry.ulColor = tool->ulColor;
            entry.ulFillColor = tool->ulFillColor;
            entry.fOpacity = tool->fOpacity;
            entry.fFillOpacity = tool->fFillOpacity;
            entry.iWidth = tool->iWidth;
        }
    }
    CSmartPointer<MessageIntf> message;
    // Each opacity follows its own colour in this argument list, an order that differs from the
    // order of the assignments above.
    CToolMessage::Create(&message, 11, tool->iBoardNumber, tool->iToolType, tool->ulColor, tool->fOpacity,
                         tool->ulFillColor, tool->fFillOpacity, tool->iWidth);
    Transmit(message);  // dropped by the client object without a connection
}

int CVXSDKInternal::SendToolXMLW(int board, const wchar_t* xml) { return SendOneWayW<C1i1StringMessage>(25, board, xml); }
int CVXSDKInternal::SendToolXMLA(int board, const char* xml) { return SendOneWayA<C1i1StringMessage>(25, board, xml); }
// Board 0 is turned into -1 before sending, and other numbers pass unchanged. SendToolXMLW itself
// sends 0 as 0, so the two calls differ for that one number.
int CVXSDKInternal::SendToolXMLExW(int board, const wchar_t* xml) { return SendToolXMLW(board == 0 ? -1 : board, xml); }
int CVXSDKInternal::SendToolXMLExA(int board, const char* xml) { return SendToolXMLA(board == 0 ? -1 : board, xml); }
VXSDK_TWO_INTS(CheckForFWUpdates, 97, int, int)

int CVXSDKInternal::GetPenTrayToolType(int board, VXSDK_PEN_TRAY_TOOL& tool) { return GetPenTrayToolTypeEx(board & 0xFF, tool); }

int CVXSDKInternal::GetPenTrayToolTypeEx(int board, VXSDK_PEN_TRAY_TOOL& tool) {
    // A decoded reply of the wrong length, or an undecodable one, stores this 0 and still returns
    // 0. GetPenTrayToolType comes through here with the board cut to its low byte, so 257 asks for
    // board 1 there and for board 257 here.
    const VXSDK_PEN_TRAY_TOOL start = 0;
    return OneValue(*this, IntsRequest(145, 146, board), kUntested, tool, AsIs, &start);
}

int CVXSDKInternal::GetPenTrayToolXMLW(int board, VXSDK_PEN_TRAY_TOOL tool, CVXSDKStringT<wchar_t>& xml) {
    return RequestTextReply(IntsRequest(149, 150, board, tool), kUntested, xml);
}
int CVXSDKInternal::GetPenTrayToolXMLA(int board, VXSDK_PEN_TRAY_TOOL tool, CVXSDKStringT<char>& xml) {
    return ViaWide(xml, [&](CVXSDKStringT<wchar_t>& wide) { return GetPenTrayToolXMLW(board, tool, wide); });
}

int CVXSDKInternal::SetPenTrayToolXMLW(int board, VXSDK_PEN_TRAY_TOOL tool, const wchar_t* xml) {
    // The connection is tested before the text, so a null text without a connection gives -3 here.
    // The narrow form tests the text first and gives -6 for the same call.
    if (!IsConnected()) return -3;
    if (!xml) return -6;
    return SendOneWayW<C2i1StringMessage>(148, board, tool, xml);
}

int CVXSDKInternal::SetPenTrayToolXMLA(int board, VXSDK_PEN_TRAY_TOOL tool, const char* xml) {
    if (!xml) return -6;
    // Holds the converted text for the length of the call below, so it must stay in scope until
    // that call returns. When no converted text results, the function gives -1 and sends nothing.
    CWideCopy wide(xml);
    if (!wide.Get()) return -1;
    return SetPenTrayToolXMLW(board, tool, wide.Get());
}

int CVXSDKInternal::GetPenTrayButtonAction(int board, int button, bool flag, VXSDK_BUTTON_ACTION& action) {
    if (!IsConnected()) return -3;
    // Set before the request, so a time-out also leaves 0 in `action`. This is stronger than a
    // fallback, which is stored only when the status is 0. Without a connection the old value
    // stays.
    action = 0;
    return OneValue(*this, IntsRequest(152, 153, board, button, Flag(flag)), kUntested, action, AsIs);
}

int CVXSDKInternal::SetPenTrayButtonAction(int board, int button, bool flag, VXSDK_BUTTON_ACTION action) {
    // The 4 is the number of ints that follow and must change with them. The order board, button,
    // flag is the one the getter's request uses.
    return SendOneWay<CVariableIntMessage>(151, 4, board, button, Flag(flag), static_cast<int>(action));
}

// No answer comes back through this call: it is a one-way question, and its result is only a
// status code. The same holds for the other operations made with these macros, even those whose
// names begin with Get.
VXSDK_ONE_INT(GetPenTrayExists, 338)

int CVXSDKInternal::GetPenTrayState(int board, unsigned int& state) {
    // Stored when a reply brings no single value. The request below carries only the low byte of
    // the board, so -1 asks for board 255.
    const unsigned int start = 0;
    return OneValue(*this, IntsRequest(340, 341, board & 0xFF), kUntested, state, Unsigned, &start);
}

// ---------------------------------------------------------------------------
// Orientation, calibration and cameras

VXSDK_ONE_INT(RequestCameraRawData, 100)
VXSDK_ONE_INT(StopCameraRawData, 101)
VXSDK_ONE_INT(GoBackOnePointInCameraCalibration, 102)

int CVXSDKInternal::SetOrientDisplayRowsColumns(int rows, int columns) {
    return SendOneWay<CVariableIntMessage>(103, 2, rows, columns);
}

int CVXSDKInternal::GetOrientDisplayRowsColumns(int& rows, int& columns) {
    return Values(*this, EmptyRequest(191, 192), kUntested, rows, columns);
}

int CVXSDKInternal::SetEdgeOrientPoints(int board, CEdgeOrientPoints& points) {
    return SendOneWay<CEdgeOrientPtsMessage>(228, board, static_cast<const CEdgeOrientPoints*>(&points));
}

int CVXSDKInternal::GetBoardCalibrationRectangle(int board, int& a, int& b, int& c, int& d) {
    // The reply holds just the four values, while the setter's message puts the board in front of
    // them and so counts five. In tested mode an undecodable reply gives -1, and a reply of
    // another length gives 0 with the four outputs unchanged.
    return Values(*this, IntsRequest(293, 294, board), kTested, a, b, c, d);
}

int CVXSDKInternal::SetBoardCalibrationRectangle(int board, int a, int b, int c, int d) {
    return SendOneWay<CVariableIntMessage>(292, 5, board, a, b, c, d);
}

VXSDK_TWO_INTS(BeginCameraEnumeration, 106, int, int)
VXSDK_ONE_INT(DoPnPEnumeration, 108)
VXSDK_BOARD_FLAG(SetTavo3CameraSupportMode, 110)
VXSDK_ONE_INT(GetTavo3CameraSupportMode, 111)
VXSDK_ONE_INT(ReportDIPSwitches, 109)
VXSDK_TWO_INTS(SetTavoSystemType, 122, int, int)

int CVXSDKInternal::GetCurrentBoard(int& board) { return OneValue(*this, EmptyRequest(22, 23), kUntested, board, AsIs); }
// Sends a question without a reply id and returns no tool, unlike GetCurrentBoard, which blocks
// until its reply comes or the time runs out.
int CVXSDKInternal::GetCurrentTool() { return SendOneWay<CEmptyMessage>(24); }
int CVXSDKInternal::SendToolChangesForAllBoards(VXSDK_TOOL_DETAIL detail) { return SendOneWay<CIntMessage>(304, detail); }

// ---------------------------------------------------------------------------
// Raw input

int CVXSDKInternal::SendRawInput(int board, unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3,
                                 int last) {
    return SendOneWay<CVariableIntMessage>(128, 6, board, static_cast<int>(b0), static_cast<int>(b1),
                                           static_cast<int>(b2), static_cast<int>(b3), last);
}

// Cuts the data into groups of four bytes, one message each, and closes with a group of the 0 to 3
// bytes left over. Ten bytes give two full groups marked 6, then one with two bytes and two zeros
// marked 4.
int CVXSDKInternal::SendRawInputTW7(int board, const unsigned char* data, int length, bool final) {
    if (!IsConnected()) return -3;
    // Null data is accepted when the length is 0 or less, since no byte is then read.
    if (!data && length > 0) return -6;
    if (length >= 0) {
        int i = 0;
        // The mark 6 follows the same rule as the closing group: four data bytes plus 2. The
        // condition i + 4 <= length keeps data[i + 3] inside the buffer.
        for (; i + 4 <= length; i += 4) SendRawInput(board, data[i], data[i + 1], data[i + 2], data[i + 3], 6);
        // This is 0 when the length is a multiple of four, and the closing group is sent all the
        // same, with four zeros and the mark 2. Eight bytes therefore make three messages, and a
        // length of 0 makes one.
        const int rest = length - i;
        const unsigned char b0 = rest > 0 ? data[i] : 0;
        const unsigned char b1 = rest > 1 ? data[i + 1] : 0;
        const unsigned char b2 = rest > 2 ? data[i + 2] : 0;
        // The last value tells how many data bytes the group holds, plus 2.
        SendRawInput(board, b0, b1, b2, 0, rest + 2);
    }
    // The mark 1 lies below the 2 to 6 of the data groups, so the end message cannot be taken for
    // one of them. It is also sent when a negative length skipped the data.
    if (final) SendRawInput(board, 0, 0, 0, 0, 1);
    // The results of the single sends are not collected: 0 says that the arguments passed and the
    // connection was there at the start, not that each group went out.
    return 0;
}

int CVXSDKInternal::SendRawDataToController(int board, int value, unsigned char* bytes, int length) {
    return SendOneWay<C2IBufMessage>(162, board, value, static_cast<const unsigned char*>(bytes), length);
}

int CVXSDKInternal::BoardTestCommand(int a, int b, int c) { return SendOneWay<C3IntMessage>(143, a, b, c); }

// ---------------------------------------------------------------------------
// Pointer modes, proximity, tracker and flashing

VXSDK_ONE_INT(GetMultiPointerMode, 130)
VXSDK_BOARD_FLAG(SetMultiPointerMode, 161)
VXSDK_ONE_INT(IsDeviceHIDOnly, 349)
VXSDK_ONE_INT(BoardStartProximityData, 322)
VXSDK_ONE_INT(BoardStopProximityData, 323)
VXSDK_ONE_INT(TavoStartTrackerMode, 55)
VXSDK_ONE_INT(TavoStopTrackerMode, 56)
VXSDK_ONE_INT(TavoStartFlashApp, 124)
VXSDK_ONE_INT(TavoStopFlashApp, 127)
VXSDK_ONE_INT(TavoStartFlashWizard, 64)
VXSDK_ONE_INT(TavoLaunchedFlashWizard, 105)
VXSDK_ONE_INT(TavoStopFlashWizard, 65)

int CVXSDKInternal::TavoFWFlashW(int board, TAVO_TARGET target, TAVO_FW_SECTOR sector, bool flag, const wchar_t* path) {
    return SendOneWayW<C2i1bStringMessage>(60, board, target, sector, flag, path);
}
int CVXSDKInternal::TavoFWFlashA(int board, TAVO_TARGET target, TAVO_FW_SECTOR sector, bool flag, const char* path) {
    return SendOneWayA<C2i1bStringMessage>(60, board, target, sector, flag, path);
}

VXSDK_TWO_INTS(TavoCameraView, 68, int, TAVO_TARGET)
VXSDK_ONE_INT(TavoCameraViewDone, 70)

int CVXSDKInternal::TavoSendRawCmd(int board, unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3) {
    // Five ints, one fewer than SendRawInput: the four bytes follow the board, and there is no
    // closing mark. The unsigned bytes are widened to 0 to 255, so 0xFF travels as 255 and not as
    // -1.
    return SendOneWay<CVariableIntMessage>(78, 5, board, static_cast<int>(b0), static_cast<int>(b1),
                                           static_cast<int>(b2), static_cast<int>(b3));
}

VXSDK_ONE_INT(TavoGetCameraSettings, 71)
VXSDK_ONE_INT(TavoGetCalibrationData, 125)
VXSDK_TWO_INTS(TavoGetCamSerialNum, 80, int, TAVO_TARGET)
VXSDK_TWO_INTS(TavoGetFwVersions, 82, int, TAVO_TARGET)
VXSDK_TWO_INTS(TavoGetFwChecksums, 84, int, TAVO_TARGET)
VXSDK_ONE_INT(TavoRequestNumberAliveCameras, 121)
VXSDK_ONE_INT(TavoGetFwUpgradeInfo, 86)

int CVXSDKInternal::GetMouseState(VXSDK_MOUSE_STATE& state) {
    // An answer without exactly one value sets the state to 0; after a time-out or without a
    // connection the caller's value is left alone.
    const VXSDK_MOUSE_STATE start = 0;
    return OneValue(*this, EmptyRequest(94, 95), kUntested, state, AsIs, &start);
}
int CVXSDKInternal::SetMouseState(VXSDK_MOUSE_STATE state) { return SendOneWay<CIntMessage>(96, state); }
VXSDK_TWO_INTS(DeviceCheckUpgrade, 138, int, int)
VXSDK_TWO_INTS(DeviceStartFlashApp, 139, int, int)

int CVXSDKInternal::PrepareReportFileW(const wchar_t* path) { return SendOneWayW<CStringMessage>(187, path); }
int CVXSDKInternal::PrepareReportFileA(const char* path) { return SendOneWayA<CStringMessage>(187, path); }

// ---------------------------------------------------------------------------
// Relay and pen settings

int CVXSDKInternal::GetVyraSettings(bool* first, bool* second) {
    if (!IsConnected()) return -3;
    // The start values decide what is reported without a usable reply: `first` false and `second`
    // true.
    int a = 0;
    int b = 1;
    const int status = Values(*this, EmptyRequest(154, 155), kUntested, a, b);
    // The outputs are written whatever the status, so after a time-out they hold false and true
    // alongside -2. Either pointer may be null if that setting is not wanted.
    if (first) *first = a > 0;
    if (second) *second = b > 0;
    return status;
}

int CVXSDKInternal::GetVyraBoardNameW(CVXSDKStringT<wchar_t>& name) {
    return RequestTextReply(EmptyRequest(156, 157), kUntested, name);
}
int CVXSDKInternal::GetVyraBoardNameA(CVXSDKStringT<char>& name) {
    // Asks with the same ids as the wide form but reads the reply as narrow text itself, without
    // going through ViaWide.
    return RequestTextReply(EmptyRequest(156, 157), kUntested, name);
}
int CVXSDKInternal::SetVyraSettings(bool first, bool second) { return SendOneWay<C2IntMessage>(158, Flag(first), Flag(second)); }
int CVXSDKInternal::SetVyraBoardNameW(const wchar_t* name) { return SendOneWayW<CStringMessage>(159, name); }
int CVXSDKInternal::SetVyraBoardNameA(const char* name) { return SendOneWayA<CStringMessage>(159, name); }

int CVXSDKInternal::GetPDASetting(bool& on) {
    // The fallback applies only with status 0. A reply of exactly one int is on when it is above
    // 0, so both 0 and -1 read as off.
    const bool start = false;
    return OneValue(*this, EmptyRequest(184, 185), kUntested, on, Positive, &start);
}
int CVXSDKInternal::SetPDASetting(bool on) { return SendOneWay<CIntMessage>(186, Flag(on)); }
int CVXSDKInternal::GetCalligraphicInkDefault(bool& on) {
    const bool start = false;
    return OneValue(*this, EmptyRequest(326, 327), kUntested, on, Positive, &start);
}
int CVXSDKInternal::SetCalligraphicInkDefault(bool on) { return SendOneWay<CIntMessage>(328, Flag(on)); }

VXSDK_ONE_INT(GetBatteryStateUpdate, 164)
VXSDK_ONE_INT(GetLorixStateUpdate, 227)
VXSDK_ONE_INT(GetStylusTipStateUpdate, 166)
VXSDK_TWO_INTS(StylusTipConfigChange, 165, int, int)
VXSDK_TWO_INTS(PenFingerMode, 174, int, int)

int CVXSDKInternal::GetPenFingerMode(int board, int& mode) {
    // No fallback is given, so status 0 does not prove that `mode` was written: a reply with
    // another number of ints leaves it unchanged. Callers should set it before the call.
    return OneValue(*this, IntsRequest(181, 182, board), kUntested, mode, AsIs);
}

VXSDK_TWO_INTS(SetGreyfernPenAction, 175, int, VXSDK_GREYFERN_PEN_ACTION)

int CVXSDKInternal::GetGreyfernPenAction(int board, VXSDK_GREYFERN_PEN_ACTION& action) {
    return OneValue(*this, IntsRequest(176, 177, board), kUntested, action, AsIs);
}

int CVXSDKInternal::SetGreyfernRoomControlBtnAppW(int board, const wchar_t* application) {
    return SendOneWayW<C1i1StringMessage>(178, board, application);
}
int CVXSDKInternal::SetGreyfernRoomControlBtnAppA(int board, const char* application) {
    return SendOneWayA<C1i1StringMessage>(178, board, application);
}
int CVXSDKInternal::GetGreyfernRoomControlBtnAppW(int board, CVXSDKStringT<wchar_t>& application) {
    // Tested, so an undecodable reply gives -1 and the caller keeps the old text, where an
    // untested text getter would drop it and return 0.
    return RequestTextReply(IntsRequest(179, 180, board), kTested, application);
}
int CVXSDKInternal::GetGreyfernRoomControlBtnAppA(int board, CVXSDKStringT<char>& application) {
    return RequestTextReply(IntsRequest(179, 180, board), kTested, application);
}

// ---------------------------------------------------------------------------
// Board facts

int CVXSDKInternal::GetBoardIsAuto(int board, bool& on) { return OneValue(*this, IntsRequest(193, 194, board), kUntested, on, NonZero); }
int CVXSDKInternal::GetBoardFirmwareVersion(int board, unsigned short& version) {
    // Only 16 bits of the answer are kept. A reply that brings no single value leaves `version` as
    // it was, with status 0.
    return OneValue(*this, IntsRequest(195, 196, board), kUntested, version, Low16);
}
int CVXSDKInternal::GetBoardIsUSB(int board, bool& on) { return OneValue(*this, IntsRequest(197, 198, board), kUntested, on, NonZero); }
int CVXSDKInternal::GetBoardUSBDongleVersion(int board, unsigned short& version) {
    return OneValue(*this, IntsRequest(199, 200, board), kUntested, version, Low16);
}
int CVXSDKInternal::GetBoardUSBProductID(int board, unsigned short& id) {
    return OneValue(*this, IntsRequest(201, 202, board), kUntested, id, Low16);
}

int CVXSDKInternal::GetBoardFriendlyPortNameW(int board, CVXSDKStringT<wchar_t>& name) {
    return RequestTextReply(IntsRequest(203, 204, board), kTested, name);
}
int CVXSDKInternal::GetBoardFriendlyPortNameA(int board, CVXSDKStringT<char>& name) {
    // Both forms send the wide getter's request; the narrow one differs only in converting the
    // result, so ids and decoding rules are kept in one place.
    return ViaWide(name, [&](CVXSDKStringT<wchar_t>& wide) { return GetBoardFriendlyPortNameW(board, wide); });
}

int CVXSDKInternal::AddBoardOnComPortW(const wchar_t* port, int& board) {
    // The request carries text and the reply an int, so it is built by hand instead of through
    // IntsRequest. `board` changes only if the reply holds exactly one value.
    CSmartPointer<MessageIntf> request;
    CStringRequestMessage::CreateW(&request, 205, 206, port);
    return OneValue(*this, request, kUntested, board, AsIs);
}
int CVXSDKInternal::AddBoardOnComPortA(const char* port, int& board) {
    CWideCopy wide(port);
    // A failed conversion ends the call before any request is made, so it gives -1 even when there
    // is no connection.
    if (!wide.Get()) return -1;
    return AddBoardOnComPortW(wide.Get(), board);
}

int CVXSDKInternal::SetTouchHoldOn(int board, bool on) { return SendOneWay<CVariableIntMessage>(171, 2, board, Flag(on)); }
int CVXSDKInternal::GetTouchHoldOn(int board, bool& on) {
    // An unusable reply reads as on here, and likewise for the hardware popups and the tiled mode,
    // while GetBoardOrientAllow80Point falls back to off.
    const bool start = true;
    return OneValue(*this, IntsRequest(172, 173, board), kUntested, on, NonZero, &start);
}
int CVXSDKInternal::SetHardwarePopupsOn(int board, bool on) { return SendOneWay<CVariableIntMessage>(170, 2, board, Flag(on)); }
int CVXSDKInternal::GetHardwarePopupsOn(int board, bool& on) {
    const bool start = true;
    return OneValue(*this, IntsRequest(168, 169, board), kUntested, on, NonZero, &start);
}

int CVXSDKInternal::GetBoardIsTiledModeOn(int board, bool& on) {
    // This one asks without testing the connection first: without one, the
    // exchange ends with no reply.
    const bool start = true;
    const int status = OneValue(*this, IntsRequest(217, 218, board), kUntested, on, NonZero, &start);
    // TransmitRequest does report a missing connection, as -3. It becomes -2 here, so a caller of
    // this getter cannot tell it from a time-out; `on` is unchanged in both cases.
    return status == -3 ? -2 : status;
}
VXSDK_BOARD_FLAG(SetBoardIsTiledModeOn, 219)
VXSDK_TWO_INTS(NewTiledModeRecord, 220, int, int)

int CVXSDKInternal::SetBoardDisplayOrientDataW(VXSDK_DISPLAY_INFO_W& info) {
    return SendOneWayW<COrientDataMessage>(221, static_cast<const VXSDK_DISPLAY_INFO_W&>(info));
}
VXSDK_BOARD_FLAG(SetBoardOrientAllow80Point, 223)
int CVXSDKInternal::GetBoardOrientAllow80Point(int board, bool& on) {
    const bool start = false;
    return OneValue(*this, IntsRequest(224, 225, board), kUntested, on, NonZero, &start);
}

int CVXSDKInternal::GetBoardIntSetting(_VXSDK_BOARD_INT_SETTING setting, int board, unsigned int& value) {
    // The setting comes before the board, the reverse of most requests here, and the setter below
    // uses the same order. Swapping them would still compile, because both travel as ints.
    return OneValue(*this, IntsRequest(230, 231, setting, board), kUntested, value, Unsigned);
}
int CVXSDKInternal::SetBoardIntSetting(_VXSDK_BOARD_INT_SETTING setting, int board, unsigned int value) {
    // The value keeps its bits in the cast, so 4294967295 travels as -1, and the getter's Unsigned
    // turns -1 back into 4294967295.
    return SendOneWay<C3IntMessage>(229, setting, board, static_cast<int>(value));
}

int CVXSDKInternal::GetBoardDevicePathW(int board, CVXSDKStringT<wchar_t>& path) {
    return RequestTextReply(IntsRequest(267, 268, board), kTested, path);
}
int CVXSDKInternal::GetBoardDevicePathA(int board, CVXSDKStringT<char>& path) {
    return ViaWide(path, [&](CVXSDKStringT<wchar_t>& wide) { return GetBoardDevicePathW(board, wide); });
}
int CVXSDKInternal::GetBoardSerialNumberW(int board, CVXSDKStringT<wchar_t>& serial) {
    return RequestTextReply(IntsRequest(270, 271, board), kTested, serial);
}
int CVXSDKInternal::GetBoardSerialNumberA(int board, CVXSDKStringT<char>& serial) {
    return ViaWide(serial, [&](CVXSDKStringT<wchar_t>& wide) { return GetBoardSerialNumberW(board, wide); });
}
int CVXSDKInternal::GetBoardModelNameW(int board, CVXSDKStringT<wchar_t>& name) {
    return RequestTextReply(IntsRequest(343, 344, board), kTested, name);
}
int CVXSDKInternal::GetBoardModelNameA(int board, CVXSDKStringT<char>& name) {
    return ViaWide(name, [&](CVXSDKStringT<wchar_t>& wide) { return GetBoardModelNameW(board, wide); });
}
int CVXSDKInternal::GetBoardTiledModeTileCount(int board, int& count) {
    return OneValue(*this, IntsRequest(274, 275, board), kTested, count, AsIs);
}
int CVXSDKInternal::GetBoardTiledModeTileRect(int board, int tile, int& a, int& b, int& c, int& d) {
    // Board and tile select the rectangle, and the reply must hold its four values alone; with
    // another count the outputs stay unchanged and the status is 0.
    return Values(*this, IntsRequest(276, 277, board, tile), kTested, a, b, c, d);
}

VXSDK_ONE_INT(GetGalvestBatteryStatus, 278)
VXSDK_TWO_INTS(SetProjectorState, 280, int, _VXSDK_PROJECTOR_STATE)

int CVXSDKInternal::GetUPDDVersion(int& major, int& minor, int& build) {
    return Values(*this, EmptyRequest(356, 357), kTested, major, minor, build);
}

int CVXSDKInternal::CanDeviceCalibrate(int board, bool& can) {
    if (!IsConnected()) return -3;
    // Cleared after the connection test: a time-out or an unusable reply reads as false, while a
    // call without a connection leaves the caller's value.
    can = false;
    return OneValue(*this, IntsRequest(358, 359, board), kUntested, can, NonZero);
}

VXSDK_ONE_INT(GetVDQScalerVersion, 361)

// ---------------------------------------------------------------------------
// Log, trace and usage monitor

int CVXSDKInternal::GetLogFilePathW(CVXSDKStringT<wchar_t>& path) { return RequestTextReply(EmptyRequest(232, 233), kUntested, path); }
int CVXSDKInternal::GetLogFilePathA(CVXSDKStringT<char>& path) {
    return ViaWide(path, [&](CVXSDKStringT<wchar_t>& wide) { return GetLogFilePathW(wide); });
}
int CVXSDKInternal::ClearLogFile() { return SendOneWay<CEmptyMessage>(241); }

int CVXSDKInternal::GetTraceFlags(unsigned int& flags) {
    if (!IsConnected()) return -3;
    // The preset 1 stays in place if no usable value arrives, so after a time-out the caller sees
    // 1 together with -2. Without a connection `flags` is not touched.
    flags = 1;
    return OneValue(*this, EmptyRequest(235, 236), kUntested, flags, Unsigned);
}
int CVXSDKInternal::SetTraceFlags(unsigned int flags) { return SendOneWay<CIntMessage>(234, static_cast<int>(flags)); }
int CVXSDKInternal::SetMaxLogFileSize(int size) { return SendOneWay<CIntMessage>(355, size); }
int CVXSDKInternal::SetEnableUsageMonitor(int value) { return SendOneWay<CIntMessage>(246, value); }
int CVXSDKInternal::GetEnableUsageMonitor(int& value) { return OneValue(*this, EmptyRequest(247, 248), kUntested, value, AsIs); }
int CVXSDKInternal::SetUsageMonitorFileNameW(const wchar_t* name) { return SendOneWayW<CStringMessage>(249, name); }
int CVXSDKInternal::SetUsageMonitorFileNameA(const char* name) { return SendOneWayA<CStringMessage>(249, name); }
int CVXSDKInternal::GetUsageMonitorFileNameW(CVXSDKStringT<wchar_t>& name) {
    return RequestTextReply(EmptyRequest(250, 251), kUntested, name);
}
int CVXSDKInternal::GetUsageMonitorFileNameA(CVXSDKStringT<char>& name) {
    return ViaWide(name, [&](CVXSDKStringT<wchar_t>& wide) { return GetUsageMonitorFileNameW(wide); });
}
int CVXSDKInternal::SendUsageMonitorCommand(_VXSDK_USAGE_MONITOR_COMMAND command) {
    return SendOneWay<CIntMessage>(252, command);
}

// ---------------------------------------------------------------------------
// Remote boards, hardware parameters and calibration

int CVXSDKInternal::CreateRemoteBoard(unsigned int& board) {
    // Read into a local so that the -1 in a reply can be tested before the caller's variable is
    // written. A reply of another length leaves the local at 0, which is then handed out as the
    // board with status 0.
    int value = 0;
    const int status = OneValue(*this, EmptyRequest(262, 263), kUntested, value, AsIs);
    if (status != 0) return status;
    // Here -1 is the service's answer and not a decoding failure; the caller gets the same code
    // for it as for a request that could not be made, and `board` is unchanged.
    if (value == -1) return -1;
    board = static_cast<unsigned int>(value);
    return 0;
}

int CVXSDKInternal::GetHardwareParameter(int board, _VXSDK_HARDWARE_PARAMETER parameter) {
    // The value asked for is not returned: the message is one-way and the result is only the
    // status of sending it. GetIntHardwareParameter and QueryHardwareParameter work the same way
    // under their own ids.
    return SendOneWay<CVariableIntMessage>(264, 2, board, parameter);
}
int CVXSDKInternal::GetIntHardwareParameter(int board, _VXSDK_INT_HARDWARE_PARAMETER parameter) {
    return SendOneWay<CVariableIntMessage>(315, 2, board, parameter);
}
int CVXSDKInternal::SetIntHardwareParameter(int board, _VXSDK_INT_WRITABLE_HARDWARE_PARAMETER parameter,
                                            unsigned int value) {
    return SendOneWay<CVariableIntMessage>(316, 3, board, parameter, static_cast<int>(value));
}
int CVXSDKInternal::QueryHardwareParameter(int board, _VXSDK_QUERY_HARDWARE_PARAMETER parameter) {
    return SendOneWay<CVariableIntMessage>(299, 2, board, parameter);
}
int CVXSDKInternal::SetToolModeSwitchThreshold(int a, int b, int c) {
    return SendOneWay<CVariableIntMessage>(273, 3, a, b, c);
}

void CVXSDKInternal::SendDeregisterProcess(unsigned long processId) {
    CSmartPointer<MessageIntf> message;
    // The mask keeps the low 32 bits, which matters where unsigned long has 64. An id above
    // 2147483647 travels as a negative int with the same bits.
    CIntMessage::Create(&message, 282, static_cast<int>(processId & 0xFFFFFFFFUL));
    Transmit(message);  // dropped by the client object without a connection
}

int CVXSDKInternal::SetBoardGalvestCalibrationPoints(int board, int rows, int columns, const _VXSDK_FPOINT* points) {
    if (!IsConnected()) return -3;
    std::vector<float> values;
    // The order is board, rows, columns, then x and y of each point. For 2 rows and 2 columns that
    // is 3 + 2 * 4 = 11 floats. A false result, from a null array that is needed or a frame that
    // is too long, becomes -6.
    if (!BuildFloatArray(values, {board, rows, columns}, rows, columns, points,
                         [](const _VXSDK_FPOINT& p) { return p.x; }, [](const _VXSDK_FPOINT& p) { return p.y; }))
        return -6;
    return SendOneWay<CFloatArrayMessage>(290, static_cast<const float*>(values.data()), static_cast<int>(values.size()));
}

int CVXSDKInternal::SetBoardGalvestCameraRegistrationVector(int board, int value, int rows, int columns,
                                                            const _VXSDK_SENSOR_COLUMNS* data) {
    if (!IsConnected()) return -3;
    std::vector<float> values;
    // One more leading value than in the points message: `value` stands between the board and the
    // rows, so the pairs begin at the fifth float. `data` must hold rows x columns entries,
    // because the loop reads that many.
    if (!BuildFloatArray(values, {board, value, rows, columns}, rows, columns, data,
                         [](const _VXSDK_SENSOR_COLUMNS& c) { return c.fFirst; },
                         [](const _VXSDK_SENSOR_COLUMNS& c) { return c.fSecond; }))
        return -6;
    return SendOneWay<CFloatArrayMessage>(289, static_cast<const float*>(values.data()), static_cast<int>(values.size()));
}

int CVXSDKInternal::RequestRawData(int board, int value, bool flag) {
    return SendOneWay<CVariableIntMessage>(291, 3, board, value, Flag(flag));
}
int CVXSDKInternal::CaptureContacts(int board, VXSDK_CAPTURE_FLAG flag, unsigned int limit) {
    return SendOneWay<CVariableIntMessage>(297, 3, board, flag, static_cast<int>(limit));
}
int CVXSDKInternal::SetMute(int board, _VXSDK_MUTE_DEVICE device, bool on) {
    return SendOneWay<CVariableIntMessage>(335, 3, board, device, Flag(on));
}
int CVXSDKInternal::GetBoardCapabilities(int board, VXSDK_BOARD_CAPABILITIES capability) {
    return SendOneWay<CVariableIntMessage>(301, 2, board, capability);
}
VXSDK_INT_LIST_BOARD(StartQZCalibration, 305)
VXSDK_INT_LIST_BOARD(CancelQZCalibration, 306)
VXSDK_INT_LIST_BOARD(QueryQZCalibrationStatus, 307)
VXSDK_INT_LIST_BOARD(QueryQZCalibrationPoints, 308)

int CVXSDKInternal::GetMyAppId(int& id) {
    // Without a usable reply the id becomes 0 with status 0, so a caller that needs to know
    // whether an id came has to test for 0 too.
    const int start = 0;
    return OneValue(*this, EmptyRequest(259, 260), kUntested, id, AsIs, &start);
}

int CVXSDKInternal::SetApplicationSetting(_VXSDK_APP_SETTING setting, int value) {
    // The range is tested before the setting is used as an index, so only 0 to 4 are remembered.
    // Other settings are still passed on to be sent.
    if (setting >= 0 && setting < 5) {
        // The value is stored before its flag, so code that looks at the flag first does not find
        // it set for a value not yet written. Both are kept even if the send below fails, for
        // instance without a connection.
        m_AppSettings[setting].iValue.store(value);
        m_AppSettings[setting].bSet.store(true);
    }
    return SetApplicationSettingInternal(setting, value);
}

int CVXSDKInternal::GetAttributionState(VXSDK_ATTR_STATE& state) {
    return OneValue(*this, EmptyRequest(346, 347), kUntested, state, AsIs);
}

// ---------------------------------------------------------------------------
// Device properties

int CVXSDKInternal::GetDeviceProperty(_VXSDK_DEVICE_SEARCH_TYPE search, int key, _VXSDK_DEVICE_PROPERTY_TYPE type,
                                      _VXSDK_DEVICE_PROPERTY& property) {
    if (!IsConnected()) return -3;
    CVariableData data;
    // Whatever nonzero status comes back, including -1 for an undecodable reply, is not passed on;
    // control falls through to the -2 at the end.
    if (RequestVariableData(IntsRequest(353, 354, search, key, type), data) == 0) {
        // Each local has a start value, and the caller's property is filled from them only after
        // the whole reply was read. A failed call thus leaves the property as it was.
        wchar_t* text = nullptr;
        int integer = 0;
        bool flag = false;
        float real = 0.0f;
        unsigned char byte = 0;
        short shortValue = 0;
        // The count 6 and the type and address pairs must match each other, and the types must
        // come in this order. A reply that does not yield all six is treated as a failure, even if
        // only one of them was wanted.
        if (data.GetData(6, CVariableData::DATA_TYPE_STRING_W, &text, CVariableData::DATA_TYPE_INT32, &integer,
                         CVariableData::DATA_TYPE_BOOLEAN, &flag, CVariableData::DATA_TYPE_FLOAT, &real,
                         CVariableData::DATA_TYPE_BYTE, &byte, CVariableData::DATA_TYPE_INT16, &shortValue)) {
            // The old text is freed here, so `pszValue` must be null or an array made with new[]
            // when the function is called. An uninitialized pointer would be deleted.
            delete[] property.pszValue;
            property.pszValue = nullptr;
            // A null text is a valid result: `pszValue` stays null and the other five values are
            // still copied.
            if (text) {
                // The property gets its own copy, with room for the closing zero, because `text`
                // is freed below. The property keeps this array until the next successful call
                // replaces it, or until its owner frees it.
                property.pszValue = new wchar_t[StringLenW(text) + 1];
                StringCopyW(property.pszValue, text);
            }
            property.iValue = integer;
            property.bValue = flag;
            property.fValue = real;
            property.ucValue = byte;
            property.sValue = shortValue;
            delete[] text;
            return 0;
        }
        // Reading may have filled `text` before it failed at a later value, so it is freed on this
        // path too; deleting null does nothing.
        delete[] text;
    }
    fputs("GetDeviceProperty blocked for 10 seconds\n", stdout);
    fflush(stdout);
    // A lost connection after the first test, a time-out, and a reply that cannot be read all end
    // here with the same -2. Only the test at the top gives -3.
    return -2;
}
