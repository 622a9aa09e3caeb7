// The engine's requests to the board service, one table row per operation:
// the id and content on the wire (as the simulated service decodes it), the
// reply, the outputs and the status, with the undecodable, no-reply and
// not-connected rows; then the operations whose rules a row cannot show.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <functional>
#include <string>

#include "EngineRequestTable.h"
#include "VXSDKMessages.h"

using namespace enginetest;
using boardsim::SLoggedFrame;

namespace {

using Call = std::function<int(CVXSDKInternal&)>;

// A one-way request: 0 when connected, -3 (nothing sent) when not.
RequestCase OneWay(const char* name, int32_t id, Bytes content, Call call) {
    // The call is captured by value because the row outlives this function's parameters. The two
    // zeros before -3 fill undecodable and noReply, which the suites do not read for a row with
    // blocking false.
    return {name, id, false, std::move(content), nullptr,
            [call](CVXSDKInternal& e, std::string&) { return call(e); }, 0, "", "", 0, 0, -3};
}

// A blocking request with one output of type T read back as text. `tested`
// replies that do not decode give -1; the others 0 with the output as a
// failed decoding leaves it (`afterBadReply`).
template <class T>
RequestCase Getter(const char* name, int32_t id, Bytes content, std::vector<int32_t> reply,
                   std::function<int(CVXSDKInternal&, T&)> call, T sentinel, std::string outputs, bool tested,
                   const char* afterBadReply = nullptr) {
    // `tested` picks the status for an undecodable reply: -1 when true, 0 when false. With false,
    // afterBadReply gives the output that such a reply leaves, and null means the sentinel stays.
    // GetMouseState passes "0", so its 99 becomes 0, while GetCurrentBoard passes nothing and
    // keeps 99.
    return {name,
            id,
            true,
            std::move(content),
            ReplyInts(id, reply),
            [call, sentinel](CVXSDKInternal& e, std::string& out) {
                // A fresh copy for every run, since the same row is called by several tests and a
                // changed value must not carry over from one to the next.
                T value = sentinel;
                const int status = call(e, value);
                // The unary plus promotes bool and unsigned short to int, so the output is
                // compared as a plain number. Narrowing shows in the rows: a reply of 0x12345 read
                // into an unsigned short is 0x2345, or "9029", and 0xFFFF1 becomes 0xFFF1, or
                // "65521". A reply of 2 or -1 read into a bool gives "1".
                out = Join(+value);
                return status;
            },
            0,
            std::move(outputs),
            Join(+sentinel),
            tested ? -1 : 0,
            -2,
            -3,
            afterBadReply};
}

// A blocking request with a text output (starting as "old").
// Narrow forms that go through the wide one keep their text when the wide
// result is null (`viaWide`).
template <class C>
RequestCase TextGetter(const char* name, int32_t id, Bytes content, std::string reply,
                       std::function<int(CVXSDKInternal&, CVXSDKStringT<C>&)> call, bool tested,
                       bool viaWide = false) {
    // The last field is the text after an undecodable reply. With `tested` or `viaWide` it is
    // null, so "old" is expected to survive; otherwise the text is cleared and shows as "(null)".
    // GetLogFilePathW expects "(null)", GetLogFilePathA, which is marked viaWide, expects "old",
    // and both return 0.
    return {name,
            id,
            true,
            std::move(content),
            ReplyText(id, reply),
            [call](CVXSDKInternal& e, std::string& out) {
                CVXSDKStringT<C> text;
                // Built from single characters cast to C, because one literal cannot serve both
                // char and wchar_t. The temporary string lives until the end of the statement, so
                // its pointer is valid for the whole Assign call.
                text.Assign(std::basic_string<C>({C('o'), C('l'), C('d')}).c_str());
                const int status = call(e, text);
                out = Text(text.m_pString);
                return status;
            },
            0,
            reply,
            "old",
            tested ? -1 : 0,
            -2,
            -3,
            (tested || viaWide) ? nullptr : "(null)"};
}

// #Op turns the method name into the row name, so the two cannot drift apart. A macro is needed
// because the lambda has to name the member function itself. viaWide keeps its default of false
// here.
#define W_GETTER(Op, id, content, reply, tested)                                                                   \
    TextGetter<wchar_t>(#Op, id, content, reply,                                                                    \
                        [](CVXSDKInternal& e, CVXSDKStringT<wchar_t>& t) { return e.Op(t); }, tested)
// viaWide has to be given per method, as the narrow getters differ: GetVyraBoardNameA passes false
// and loses its text on an undecodable reply, while GetUsageMonitorFileNameA passes true and keeps
// it.
#define A_GETTER(Op, id, content, reply, tested, viaWide)                                                          \
    TextGetter<char>(#Op, id, content, reply, [](CVXSDKInternal& e, CVXSDKStringT<char>& t) { return e.Op(t); }, \
                     tested, viaWide)
// The board number 3 is written both into the expected content and into the call, so the two have
// to be changed together.
#define W_BOARD_GETTER(Op, id, reply, tested)                                                                      \
    TextGetter<wchar_t>(#Op, id, Ints({3}), reply,                                                                  \
                        [](CVXSDKInternal& e, CVXSDKStringT<wchar_t>& t) { return e.Op(3, t); }, tested)
// Has no viaWide parameter. The rows that use it pass true for `tested`, and then viaWide makes no
// difference to the row. An operation with `tested` false that keeps its text would need
// TextGetter directly.
#define A_BOARD_GETTER(Op, id, reply, tested)                                                                      \
    TextGetter<char>(#Op, id, Ints({3}), reply, [](CVXSDKInternal& e, CVXSDKStringT<char>& t) { return e.Op(3, t); }, \
                     tested)
// For operations whose one argument, the board number, is also the whole content of the message.
#define BOARD_ONE_WAY(Op, id) OneWay(#Op, id, Ints({3}), [](CVXSDKInternal& e) { return e.Op(3); })
// Expands to the same row as BOARD_ONE_WAY; it is used for the four QZ calibration operations.
#define BOARD_LIST_ONE_WAY(Op, id) OneWay(#Op, id, Ints({3}), [](CVXSDKInternal& e) { return e.Op(3); })

// Some rows pin an argument that changes on its way out. SendToolXMLExW turns board 0 into -1,
// while board 5 goes out as 5 in the narrow row. GetPenTrayToolType and GetPenTrayState send the
// low byte of 0x105, which is 5, but GetPenTrayToolTypeEx sends 0x105 whole. Bools travel as the
// ints 0 and 1. Wide and narrow forms of an operation share one id and one expected content.
const RequestCase kServiceRequests[] = {
    // ---- versions, tools, pen tray ----
    {"GetSoftwareVersion", 6, true, Bytes(), ReplyInts(6, {12, 17, 557, 3}),
     [](CVXSDKInternal& e, std::string& out) {
         // Starting at 0 lets the single `untouched` text "0,0,0,0" serve both the no-reply test,
         // where the call zeroes the values, and the not-connected test.
         int a = 0, b = 0, c = 0, d = 0;  // zeroed before the request anyway
         const int status = e.GetSoftwareVersion(&a, &b, &c, &d);
         out = Join(a, b, c, d);
         return status;
     },
     0, "12,17,557,3", "0,0,0,0", 0, -2, -3},
    OneWay("SendToolXMLW", 25, boardsim::EncodeIntString(4, "<t/>"), [](CVXSDKInternal& e) { return e.SendToolXMLW(4, L"<t/>"); }),
    OneWay("SendToolXMLA", 25, boardsim::EncodeIntString(4, "<t/>"), [](CVXSDKInternal& e) { return e.SendToolXMLA(4, "<t/>"); }),
    OneWay("SendToolXMLExWBoard0", 25, boardsim::EncodeIntString(-1, "<t/>"),
           [](CVXSDKInternal& e) { return e.SendToolXMLExW(0, L"<t/>"); }),
    OneWay("SendToolXMLExABoard5", 25, boardsim::EncodeIntString(5, "<t/>"),
           [](CVXSDKInternal& e) { return e.SendToolXMLExA(5, "<t/>"); }),
    OneWay("CheckForFWUpdates", 97, Ints({1, 2}), [](CVXSDKInternal& e) { return e.CheckForFWUpdates(1, 2); }),
    Getter<int>("GetPenTrayToolTypeLowByte", 145, Ints({5}), {2},
                [](CVXSDKInternal& e, int& v) { return e.GetPenTrayToolType(0x105, v); }, 99, "2", false, "0"),
    Getter<int>("GetPenTrayToolTypeEx", 145, Ints({0x105}), {2},
                [](CVXSDKInternal& e, int& v) { return e.GetPenTrayToolTypeEx(0x105, v); }, 99, "2", false, "0"),
    TextGetter<wchar_t>("GetPenTrayToolXMLW", 149, Ints({3, 2}), "<pen/>",
                        [](CVXSDKInternal& e, CVXSDKStringT<wchar_t>& t) { return e.GetPenTrayToolXMLW(3, 2, t); }, false),
    TextGetter<char>("GetPenTrayToolXMLA", 149, Ints({3, 2}), "<pen/>",
                     [](CVXSDKInternal& e, CVXSDKStringT<char>& t) { return e.GetPenTrayToolXMLA(3, 2, t); }, false,
                     true),
    OneWay("SetPenTrayToolXMLW", 148, boardsim::EncodeTwoIntString(3, 2, "<x/>"),
           [](CVXSDKInternal& e) { return e.SetPenTrayToolXMLW(3, 2, L"<x/>"); }),
    OneWay("SetPenTrayToolXMLA", 148, boardsim::EncodeTwoIntString(3, 2, "<x/>"),
           [](CVXSDKInternal& e) { return e.SetPenTrayToolXMLA(3, 2, "<x/>"); }),
    // Set to 0 before the request when connected (see the rules below).
    {"GetPenTrayButtonAction", 152, true, Ints({3, 4, 1}), ReplyInts(152, {6}),
     [](CVXSDKInternal& e, std::string& out) {
         // The bool argument true is the trailing 1 of the expected content {3, 4, 1}. Starting at
         // 0 hides the reset, so RepliesOfAnotherCountAndTheEdgeAnswers repeats the call with 99.
         int action = 0;
         const int status = e.GetPenTrayButtonAction(3, 4, true, action);
         out = Join(action);
         return status;
     },
     0, "6", "0", 0, -2, -3},
    OneWay("SetPenTrayButtonAction", 151, Ints({3, 4, 0, 6}),
           [](CVXSDKInternal& e) { return e.SetPenTrayButtonAction(3, 4, false, 6); }),
    BOARD_ONE_WAY(GetPenTrayExists, 338),
    Getter<unsigned int>("GetPenTrayStateLowByte", 340, Ints({5}), {9},
                         [](CVXSDKInternal& e, unsigned int& v) { return e.GetPenTrayState(0x105, v); }, 99u, "9", false,
                         "0"),

    // ---- orientation, calibration, cameras ----
    BOARD_ONE_WAY(RequestCameraRawData, 100),
    BOARD_ONE_WAY(StopCameraRawData, 101),
    BOARD_ONE_WAY(GoBackOnePointInCameraCalibration, 102),
    OneWay("SetOrientDisplayRowsColumns", 103, Ints({2, 3}), [](CVXSDKInternal& e) { return e.SetOrientDisplayRowsColumns(2, 3); }),
    {"GetOrientDisplayRowsColumns", 191, true, Bytes(), ReplyInts(191, {4, 5}),
     [](CVXSDKInternal& e, std::string& out) {
         // An undecodable reply gives status 0 with both values still at 9, so the status alone
         // does not tell a caller whether the outputs were filled.
         int rows = 9, columns = 9;
         const int status = e.GetOrientDisplayRowsColumns(rows, columns);
         out = Join(rows, columns);
         return status;
     },
     0, "4,5", "9,9", 0, -2, -3},
    // Half of a four-value reply is a well-formed reply of two values:
    // another count, so nothing is copied and the status is 0.
    {"GetBoardCalibrationRectangle", 293, true, Ints({3}), ReplyInts(293, {1, 2, 3, 4}),
     [](CVXSDKInternal& e, std::string& out) {
         int a = 9, b = 9, c = 9, d = 9;
         const int status = e.GetBoardCalibrationRectangle(3, a, b, c, d);
         out = Join(a, b, c, d);
         return status;
     },
     0, "1,2,3,4", "9,9,9,9", 0, -2, -3},
    OneWay("SetBoardCalibrationRectangle", 292, Ints({3, 1, 2, 3, 4}),
           [](CVXSDKInternal& e) { return e.SetBoardCalibrationRectangle(3, 1, 2, 3, 4); }),
    OneWay("BeginCameraEnumeration", 106, Ints({3, 1}), [](CVXSDKInternal& e) { return e.BeginCameraEnumeration(3, 1); }),
    BOARD_ONE_WAY(DoPnPEnumeration, 108),
    OneWay("SetTavo3CameraSupportMode", 110, Ints({3, 1}), [](CVXSDKInternal& e) { return e.SetTavo3CameraSupportMode(3, true); }),
    BOARD_ONE_WAY(GetTavo3CameraSupportMode, 111),
    BOARD_ONE_WAY(ReportDIPSwitches, 109),
    OneWay("SetTavoSystemType", 122, Ints({3, 7}), [](CVXSDKInternal& e) { return e.SetTavoSystemType(3, 7); }),
    Getter<int>("GetCurrentBoard", 22, Bytes(), {2}, [](CVXSDKInternal& e, int& v) { return e.GetCurrentBoard(v); }, 99,
                "2", false),
    OneWay("GetCurrentTool", 24, Bytes(), [](CVXSDKInternal& e) { return e.GetCurrentTool(); }),
    OneWay("SendToolChangesForAllBoards", 304, Ints({2}), [](CVXSDKInternal& e) { return e.SendToolChangesForAllBoards(2); }),
    OneWay("SendRawInput", 128, Ints({3, 1, 2, 255, 4, 1}),
           [](CVXSDKInternal& e) { return e.SendRawInput(3, 1, 2, 255, 4, 1); }),
    OneWay("BoardTestCommand", 143, Ints({1, 2, 3}), [](CVXSDKInternal& e) { return e.BoardTestCommand(1, 2, 3); }),
    OneWay("SendRawDataToController", 162, boardsim::EncodeTwoIntBuf(3, 7, Bytes{1, 2, 3}),
           [](CVXSDKInternal& e) {
               // The three bytes follow the ints 3 and 7 in the expected content. The last
               // argument is their count and has to match the array.
               unsigned char bytes[] = {1, 2, 3};
               return e.SendRawDataToController(3, 7, bytes, 3);
           }),

    // ---- pointer modes, proximity, tracker, flashing ----
    BOARD_ONE_WAY(GetMultiPointerMode, 130),
    OneWay("SetMultiPointerMode", 161, Ints({3, 0}), [](CVXSDKInternal& e) { return e.SetMultiPointerMode(3, false); }),
    BOARD_ONE_WAY(IsDeviceHIDOnly, 349),
    BOARD_ONE_WAY(BoardStartProximityData, 322),
    BOARD_ONE_WAY(BoardStopProximityData, 323),
    BOARD_ONE_WAY(TavoStartTrackerMode, 55),
    BOARD_ONE_WAY(TavoStopTrackerMode, 56),
    BOARD_ONE_WAY(TavoStartFlashApp, 124),
    BOARD_ONE_WAY(TavoStopFlashApp, 127),
    BOARD_ONE_WAY(TavoStartFlashWizard, 64),
    BOARD_ONE_WAY(TavoLaunchedFlashWizard, 105),
    BOARD_ONE_WAY(TavoStopFlashWizard, 65),
    OneWay("TavoFWFlashW", 60, boardsim::EncodeTwoIntOneBoolString(3, 1, 2, true, "/fw.bin"),
           [](CVXSDKInternal& e) { return e.TavoFWFlashW(3, 1, 2, true, L"/fw.bin"); }),
    OneWay("TavoFWFlashA", 60, boardsim::EncodeTwoIntOneBoolString(3, 1, 2, false, "/fw.bin"),
           [](CVXSDKInternal& e) { return e.TavoFWFlashA(3, 1, 2, false, "/fw.bin"); }),
    OneWay("TavoCameraView", 68, Ints({3, 1}), [](CVXSDKInternal& e) { return e.TavoCameraView(3, 1); }),
    BOARD_ONE_WAY(TavoCameraViewDone, 70),
    OneWay("TavoSendRawCmd", 78, Ints({3, 0xA0, 1, 2, 0xFF}),
           [](CVXSDKInternal& e) { return e.TavoSendRawCmd(3, 0xA0, 1, 2, 0xFF); }),
    BOARD_ONE_WAY(TavoGetCameraSettings, 71),
    BOARD_ONE_WAY(TavoGetCalibrationData, 125),
    OneWay("TavoGetCamSerialNum", 80, Ints({3, 1}), [](CVXSDKInternal& e) { return e.TavoGetCamSerialNum(3, 1); }),
    OneWay("TavoGetFwVersions", 82, Ints({3, 1}), [](CVXSDKInternal& e) { return e.TavoGetFwVersions(3, 1); }),
    OneWay("TavoGetFwChecksums", 84, Ints({3, 1}), [](CVXSDKInternal& e) { return e.TavoGetFwChecksums(3, 1); }),
    BOARD_ONE_WAY(TavoRequestNumberAliveCameras, 121),
    BOARD_ONE_WAY(TavoGetFwUpgradeInfo, 86),
    Getter<int>("GetMouseState", 94, Bytes(), {2}, [](CVXSDKInternal& e, int& v) { return e.GetMouseState(v); }, 99, "2",
                false, "0"),
    OneWay("SetMouseState", 96, Ints({2}), [](CVXSDKInternal& e) { return e.SetMouseState(2); }),
    OneWay("DeviceCheckUpgrade", 138, Ints({3, 4}), [](CVXSDKInternal& e) { return e.DeviceCheckUpgrade(3, 4); }),
    OneWay("DeviceStartFlashApp", 139, Ints({3, 4}), [](CVXSDKInternal& e) { return e.DeviceStartFlashApp(3, 4); }),
    OneWay("PrepareReportFileW", 187, boardsim::EncodeString("/tmp/r.html"),
           [](CVXSDKInternal& e) { return e.PrepareReportFileW(L"/tmp/r.html"); }),
    OneWay("PrepareReportFileA", 187, boardsim::EncodeString("/tmp/r.html"),
           [](CVXSDKInternal& e) { return e.PrepareReportFileA("/tmp/r.html"); }),

    // ---- relay and pen settings ----
    W_GETTER(GetVyraBoardNameW, 156, Bytes(), "relay", false),
    A_GETTER(GetVyraBoardNameA, 156, Bytes(), "relay", false, false),
    OneWay("SetVyraSettings", 158, Ints({1, 0}), [](CVXSDKInternal& e) { return e.SetVyraSettings(true, false); }),
    OneWay("SetVyraBoardNameW", 159, boardsim::EncodeString("relay"), [](CVXSDKInternal& e) { return e.SetVyraBoardNameW(L"relay"); }),
    OneWay("SetVyraBoardNameA", 159, boardsim::EncodeString("relay"), [](CVXSDKInternal& e) { return e.SetVyraBoardNameA("relay"); }),
    Getter<bool>("GetPDASetting", 184, Bytes(), {2}, [](CVXSDKInternal& e, bool& v) { return e.GetPDASetting(v); }, true,
                 "1", false, "0"),
    OneWay("SetPDASetting", 186, Ints({1}), [](CVXSDKInternal& e) { return e.SetPDASetting(true); }),
    Getter<bool>("GetCalligraphicInkDefault", 326, Bytes(), {1},
                 [](CVXSDKInternal& e, bool& v) { return e.GetCalligraphicInkDefault(v); }, true, "1", false, "0"),
    OneWay("SetCalligraphicInkDefault", 328, Ints({0}), [](CVXSDKInternal& e) { return e.SetCalligraphicInkDefault(false); }),
    BOARD_ONE_WAY(GetBatteryStateUpdate, 164),
    BOARD_ONE_WAY(GetLorixStateUpdate, 227),
    BOARD_ONE_WAY(GetStylusTipStateUpdate, 166),
    OneWay("StylusTipConfigChange", 165, Ints({3, 1}), [](CVXSDKInternal& e) { return e.StylusTipConfigChange(3, 1); }),
    OneWay("PenFingerMode", 174, Ints({3, 2}), [](CVXSDKInternal& e) { return e.PenFingerMode(3, 2); }),
    Getter<int>("GetPenFingerMode", 181, Ints({3}), {2}, [](CVXSDKInternal& e, int& v) { return e.GetPenFingerMode(3, v); },
                99, "2", false),
    OneWay("SetGreyfernPenAction", 175, Ints({3, 4}), [](CVXSDKInternal& e) { return e.SetGreyfernPenAction(3, 4); }),
    Getter<int>("GetGreyfernPenAction", 176, Ints({3}), {4},
                [](CVXSDKInternal& e, int& v) { return e.GetGreyfernPenAction(3, v); }, 99, "4", false),
    OneWay("SetGreyfernRoomControlBtnAppW", 178, boardsim::EncodeIntString(3, "app"),
           [](CVXSDKInternal& e) { return e.SetGreyfernRoomControlBtnAppW(3, L"app"); }),
    OneWay("SetGreyfernRoomControlBtnAppA", 178, boardsim::EncodeIntString(3, "app"),
           [](CVXSDKInternal& e) { return e.SetGreyfernRoomControlBtnAppA(3, "app"); }),
    W_BOARD_GETTER(GetGreyfernRoomControlBtnAppW, 179, "app", true),
    A_BOARD_GETTER(GetGreyfernRoomControlBtnAppA, 179, "app", true),

    // ---- board facts ----
    Getter<bool>("GetBoardIsAuto", 193, Ints({3}), {-1}, [](CVXSDKInternal& e, bool& v) { return e.GetBoardIsAuto(3, v); },
                 false, "1", false),
    Getter<unsigned short>("GetBoardFirmwareVersion", 195, Ints({3}), {0x12345},
                           [](CVXSDKInternal& e, unsigned short& v) { return e.GetBoardFirmwareVersion(3, v); }, 99,
                           "9029", false),
    Getter<bool>("GetBoardIsUSB", 197, Ints({3}), {1}, [](CVXSDKInternal& e, bool& v) { return e.GetBoardIsUSB(3, v); },
                 false, "1", false),
    Getter<unsigned short>("GetBoardUSBDongleVersion", 199, Ints({3}), {258},
                           [](CVXSDKInternal& e, unsigned short& v) { return e.GetBoardUSBDongleVersion(3, v); }, 99,
                           "258", false),
    Getter<unsigned short>("GetBoardUSBProductID", 201, Ints({3}), {0xFFFF1},
                           [](CVXSDKInternal& e, unsigned short& v) { return e.GetBoardUSBProductID(3, v); }, 99,
                           "65521", false),
    W_BOARD_GETTER(GetBoardFriendlyPortNameW, 203, "ttyUSB0", true),
    A_BOARD_GETTER(GetBoardFriendlyPortNameA, 203, "ttyUSB0", true),
    Getter<int>("AddBoardOnComPortW", 205, boardsim::EncodeString("COM3"), {4},
                [](CVXSDKInternal& e, int& v) { return e.AddBoardOnComPortW(L"COM3", v); }, 99, "4", false),
    Getter<int>("AddBoardOnComPortA", 205, boardsim::EncodeString("COM3"), {4},
                [](CVXSDKInternal& e, int& v) { return e.AddBoardOnComPortA("COM3", v); }, 99, "4", false),
    OneWay("SetTouchHoldOn", 171, Ints({3, 1}), [](CVXSDKInternal& e) { return e.SetTouchHoldOn(3, true); }),
    Getter<bool>("GetTouchHoldOn", 172, Ints({3}), {0}, [](CVXSDKInternal& e, bool& v) { return e.GetTouchHoldOn(3, v); },
                 true, "0", false, "1"),
    OneWay("SetHardwarePopupsOn", 170, Ints({3, 0}), [](CVXSDKInternal& e) { return e.SetHardwarePopupsOn(3, false); }),
    Getter<bool>("GetHardwarePopupsOn", 168, Ints({3}), {0},
                 [](CVXSDKInternal& e, bool& v) { return e.GetHardwarePopupsOn(3, v); }, true, "0", false, "1"),
    OneWay("SetBoardIsTiledModeOn", 219, Ints({3, 1}), [](CVXSDKInternal& e) { return e.SetBoardIsTiledModeOn(3, true); }),
    OneWay("NewTiledModeRecord", 220, Ints({3, 2}), [](CVXSDKInternal& e) { return e.NewTiledModeRecord(3, 2); }),
    OneWay("SetBoardOrientAllow80Point", 223, Ints({3, 1}), [](CVXSDKInternal& e) { return e.SetBoardOrientAllow80Point(3, true); }),
    Getter<bool>("GetBoardOrientAllow80Point", 224, Ints({3}), {1},
                 [](CVXSDKInternal& e, bool& v) { return e.GetBoardOrientAllow80Point(3, v); }, true, "1", false, "0"),
    Getter<unsigned int>("GetBoardIntSetting", 230, Ints({47, 3}), {1},
                         [](CVXSDKInternal& e, unsigned int& v) { return e.GetBoardIntSetting(47, 3, v); }, 99u, "1",
                         false),
    OneWay("SetBoardIntSetting", 229, Ints({47, 3, 0}), [](CVXSDKInternal& e) { return e.SetBoardIntSetting(47, 3, 0); }),
    W_BOARD_GETTER(GetBoardDevicePathW, 267, "/dev/hidraw0", true),
    A_BOARD_GETTER(GetBoardDevicePathA, 267, "/dev/hidraw0", true),
    W_BOARD_GETTER(GetBoardSerialNumberW, 270, "SN-1", true),
    A_BOARD_GETTER(GetBoardSerialNumberA, 270, "SN-1", true),
    W_BOARD_GETTER(GetBoardModelNameW, 343, "Model 152", true),
    A_BOARD_GETTER(GetBoardModelNameA, 343, "Model 152", true),
    Getter<int>("GetBoardTiledModeTileCount", 274, Ints({3}), {2},
                [](CVXSDKInternal& e, int& v) { return e.GetBoardTiledModeTileCount(3, v); }, 99, "2", true),
    {"GetBoardTiledModeTileRect", 276, true, Ints({3, 1}), ReplyInts(276, {5, 6, 7, 8}),
     [](CVXSDKInternal& e, std::string& out) {
         // The same rule as for GetBoardCalibrationRectangle: four values are copied together, and
         // an undecodable reply leaves the 9s with status 0.
         int a = 9, b = 9, c = 9, d = 9;
         const int status = e.GetBoardTiledModeTileRect(3, 1, a, b, c, d);
         out = Join(a, b, c, d);
         return status;
     },
     0, "5,6,7,8", "9,9,9,9", 0, -2, -3},
    BOARD_ONE_WAY(GetGalvestBatteryStatus, 278),
    OneWay("SetProjectorState", 280, Ints({3, 1}), [](CVXSDKInternal& e) { return e.SetProjectorState(3, 1); }),
    {"GetUPDDVersion", 356, true, Bytes(), ReplyInts(356, {6, 1, 2}),
     [](CVXSDKInternal& e, std::string& out) {
         // Unlike the rows with two and four int outputs, this one expects -1 for an undecodable
         // reply; the outputs stay at 9 here as well.
         int a = 9, b = 9, c = 9;
         const int status = e.GetUPDDVersion(a, b, c);
         out = Join(a, b, c);
         return status;
     },
     0, "6,1,2", "9,9,9", -1, -2, -3},
    // Set to false before the request when connected (see the rules below).
    Getter<bool>("CanDeviceCalibrate", 358, Ints({3}), {1},
                 [](CVXSDKInternal& e, bool& v) { return e.CanDeviceCalibrate(3, v); }, false, "1", false),
    BOARD_ONE_WAY(GetVDQScalerVersion, 361),

    // ---- log, trace, usage monitor ----
    W_GETTER(GetLogFilePathW, 232, Bytes(), "/var/log/board.log", false),
    A_GETTER(GetLogFilePathA, 232, Bytes(), "/var/log/board.log", false, true),
    OneWay("ClearLogFile", 241, Bytes(), [](CVXSDKInternal& e) { return e.ClearLogFile(); }),
    OneWay("SetTraceFlags", 234, Ints({6}), [](CVXSDKInternal& e) { return e.SetTraceFlags(6); }),
    OneWay("SetMaxLogFileSize", 355, Ints({4096}), [](CVXSDKInternal& e) { return e.SetMaxLogFileSize(4096); }),
    OneWay("SetEnableUsageMonitor", 246, Ints({1}), [](CVXSDKInternal& e) { return e.SetEnableUsageMonitor(1); }),
    Getter<int>("GetEnableUsageMonitor", 247, Bytes(), {1}, [](CVXSDKInternal& e, int& v) { return e.GetEnableUsageMonitor(v); },
                99, "1", false),
    OneWay("SetUsageMonitorFileNameW", 249, boardsim::EncodeString("u.log"),
           [](CVXSDKInternal& e) { return e.SetUsageMonitorFileNameW(L"u.log"); }),
    OneWay("SetUsageMonitorFileNameA", 249, boardsim::EncodeString("u.log"),
           [](CVXSDKInternal& e) { return e.SetUsageMonitorFileNameA("u.log"); }),
    W_GETTER(GetUsageMonitorFileNameW, 250, Bytes(), "u.log", false),
    A_GETTER(GetUsageMonitorFileNameA, 250, Bytes(), "u.log", false, true),
    OneWay("SendUsageMonitorCommand", 252, Ints({2}), [](CVXSDKInternal& e) { return e.SendUsageMonitorCommand(2); }),

    // ---- remote boards, hardware parameters, calibration ----
    Getter<unsigned int>("CreateRemoteBoard", 262, Bytes(), {7},
                         [](CVXSDKInternal& e, unsigned int& v) { return e.CreateRemoteBoard(v); }, 99u, "7", false, "0"),
    OneWay("GetHardwareParameter", 264, Ints({3, 2}), [](CVXSDKInternal& e) { return e.GetHardwareParameter(3, 2); }),
    OneWay("GetIntHardwareParameter", 315, Ints({3, 2}), [](CVXSDKInternal& e) { return e.GetIntHardwareParameter(3, 2); }),
    OneWay("SetIntHardwareParameter", 316, Ints({3, 2, 9}), [](CVXSDKInternal& e) { return e.SetIntHardwareParameter(3, 2, 9); }),
    OneWay("QueryHardwareParameter", 299, Ints({3, 2}), [](CVXSDKInternal& e) { return e.QueryHardwareParameter(3, 2); }),
    OneWay("SetToolModeSwitchThreshold", 273, Ints({1, 2, 3}),
           [](CVXSDKInternal& e) { return e.SetToolModeSwitchThreshold(1, 2, 3); }),
    OneWay("SetBoardGalvestCalibrationPoints2x3", 290,
           boardsim::EncodeFloatArray({3, 2, 3, 0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f, 5, 5.5f}),
           [](CVXSDKInternal& e) {
               // Six points for the 2 by 3 grid, each with x = i and y = i + 0.5. On the wire they
               // follow the 3, 2, 3 of the call as plain pairs: 0, 0.5, 1, 1.5 and so on up to 5,
               // 5.5. The row after this one sends -2 by 3 with a null pointer, and there just the
               // three leading numbers go out.
               _VXSDK_FPOINT points[6];
               for (int i = 0; i < 6; ++i) points[i] = {static_cast<float>(i), i + 0.5f};
               return e.SetBoardGalvestCalibrationPoints(3, 2, 3, points);
           }),
    OneWay("SetBoardGalvestCalibrationPointsNegative", 290, boardsim::EncodeFloatArray({3, -2, 3}),
           [](CVXSDKInternal& e) { return e.SetBoardGalvestCalibrationPoints(3, -2, 3, nullptr); }),
    OneWay("SetBoardGalvestCameraRegistrationVector", 289, boardsim::EncodeFloatArray({3, 7, 1, 2, 1, 2, 3, 4}),
           [](CVXSDKInternal& e) {
               // One times two gives two elements. They are flattened in array order behind the
               // header 3, 7, 1, 2, so the expected content ends in 1, 2, 3, 4.
               _VXSDK_SENSOR_COLUMNS data[2] = {{1, 2}, {3, 4}};
               return e.SetBoardGalvestCameraRegistrationVector(3, 7, 1, 2, data);
           }),
    OneWay("RequestRawData", 291, Ints({3, 2, 1}), [](CVXSDKInternal& e) { return e.RequestRawData(3, 2, true); }),
    OneWay("CaptureContacts", 297, Ints({3, 1, 0x7FFFFFFF}),
           [](CVXSDKInternal& e) { return e.CaptureContacts(3, 1, 0x7FFFFFFF); }),
    OneWay("SetMute", 335, Ints({3, 1, 1}), [](CVXSDKInternal& e) { return e.SetMute(3, 1, true); }),
    OneWay("GetBoardCapabilities", 301, Ints({3, 4}), [](CVXSDKInternal& e) { return e.GetBoardCapabilities(3, 4); }),
    BOARD_LIST_ONE_WAY(StartQZCalibration, 305),
    BOARD_LIST_ONE_WAY(CancelQZCalibration, 306),
    BOARD_LIST_ONE_WAY(QueryQZCalibrationStatus, 307),
    BOARD_LIST_ONE_WAY(QueryQZCalibrationPoints, 308),
    Getter<int>("GetMyAppId", 259, Bytes(), {12}, [](CVXSDKInternal& e, int& v) { return e.GetMyAppId(v); }, 99, "12",
                false, "0"),
    OneWay("SetApplicationSetting", 329, Ints({2, 8}), [](CVXSDKInternal& e) { return e.SetApplicationSetting(2, 8); }),
    Getter<int>("GetAttributionState", 346, Bytes(), {3}, [](CVXSDKInternal& e, int& v) { return e.GetAttributionState(v); },
                99, "3", false),
};

// The TEST_P bodies of both fixtures are in EngineRequestsTest.cpp, so the two files have to be
// linked into one program. The prefix ServiceRequests keeps these runs apart from the Requests
// runs there.
INSTANTIATE_TEST_SUITE_P(ServiceRequests, EngineRequestTest, ::testing::ValuesIn(kServiceRequests), CaseName);
// Takes the blocking rows alone: the undecodable and no-reply tests have nothing to act on in a
// one-way row.
INSTANTIATE_TEST_SUITE_P(ServiceRequests, EngineBlockingRequestTest,
                         ::testing::ValuesIn(BlockingRequests(kServiceRequests)), CaseName);

// The ids of the frames the engine sent for a call, and their contents.
class EngineServiceRequestRules : public EngineSimTest {
protected:
    // The count has to be taken before the call runs; the frames after it are then those of this
    // call, however many calls the test made earlier on the same connection.
    std::vector<SLoggedFrame> SentBy(const std::function<void()>& call) {
        const size_t before = ConnectEngineOnce();
        call();
        return SentSince(before);
    }
    // Connects when the fixture has no engine yet; otherwise it counts the frames logged so far. A
    // test can therefore call SentBy in a loop, or after its own ConnectEngine, and each call gets
    // back just its own frames. It relies on m_pEngine being null or pointing to a live engine.
    size_t ConnectEngineOnce() {
        if (!m_pEngine) m_uSkip = ConnectEngine();
        else m_uSkip = FramesOf(*m_pSim, 1).size();
        return m_uSkip;
    }
    // The number of frames logged before the latest call; each ConnectEngineOnce overwrites it.
    size_t m_uSkip = 0;
};

// Takes the sixth int out of each raw input frame. A frame of message 128 is six ints, or 24
// bytes: the board, four data values and the value that the raw input test is about.
std::vector<int32_t> LastValues(const std::vector<SLoggedFrame>& frames) {
    std::vector<int32_t> last;
    for (const SLoggedFrame& f : frames) {
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // so do not compile in a function that returns one.
        EXPECT_EQ(f.iId, 128);
        EXPECT_EQ(f.content.size(), 24u);
        // Bytes 20 to 23 hold the sixth int with the highest byte first: 0, 0, 0, 6 reads as 6.
        last.push_back(static_cast<int32_t>((f.content[20] << 24) | (f.content[21] << 16) | (f.content[22] << 8) |
                                            f.content[23]));
    }
    return last;
}

}  // namespace

// Each frame carries up to four bytes, and the last value of a data frame is 2 plus their number.
// Nine final bytes go as 4, 4 and 1, giving 6, 6, 3, and then a closing frame of 1. Eight bytes
// that are not final end with a frame of no bytes, whose value is 2. Three bytes that are not
// final give a single 5, with nothing after it.
TEST_F(EngineServiceRequestRules, RawInputTravelsInGroupsOfFour) {
    const unsigned char nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A length of -1 sends no data: with `final` set just the closing 1 goes out, without it
    // nothing at all, and the status is 0 in both cases.
    struct Case {
        int length;
        bool final;
        std::vector<int32_t> lastValues;
    } cases[] = {{9, true, {6, 6, 3, 1}}, {8, false, {6, 6, 2}}, {0, false, {2}}, {3, false, {5}},
                 {6, true, {6, 4, 1}},   {-1, true, {1}},        {-1, false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<SLoggedFrame> sent = SentBy([&] { EXPECT_EQ(m_pEngine->SendRawInputTW7(2, nine, c.length, c.final), 0); });
        EXPECT_EQ(LastValues(sent), c.lastValues);
        if (!sent.empty()) {
            // The first frame is checked whole, with unused data places as 0: length 3 gives {2,
            // 1, 2, 3, 0, 5} and length 0 gives {2, 0, 0, 0, 0, 2}. The test for an empty list is
            // for the case of -1 without `final`, which sends no frame to look at.
            EXPECT_EQ(sent[0].content, Ints({2, c.length > 0 ? 1 : 0, c.length > 1 ? 2 : 0, c.length > 2 ? 3 : 0,
                                             c.length > 3 ? 4 : 0, c.lastValues[0]}));
        }
    }
    // Null data with bytes to send is refused; with none it is fine.
    EXPECT_EQ(m_pEngine->SendRawInputTW7(2, nullptr, 4, true), -6);
    // Null data of length 0 gives the same single frame with value 2 as the row {0, false} above,
    // so the pointer is not needed when there is nothing to read.
    EXPECT_EQ(LastValues(SentBy([&] { EXPECT_EQ(m_pEngine->SendRawInputTW7(2, nullptr, 0, false), 0); })),
              std::vector<int32_t>{2});
}

// Makes refused calls first without and then with a connection. The status shows which test comes
// first in a method, and the empty id list at the end shows that the refused calls on the
// connected engine sent nothing.
TEST_F(EngineServiceRequestRules, NullArgumentsAndTheirOrderAgainstTheConnection) {
    // Not connected first.
    StartSim();
    // Stopped before the engine is made, so that the first half runs without a connection.
    m_pSim->Stop();
    NewEngine();
    int a, b, c, d;
    // The null pointer is not reported here: the missing connection comes first and gives -3. The
    // same kind of call on a connected engine below gives -1.
    EXPECT_EQ(m_pEngine->GetSoftwareVersion(&a, nullptr, &c, &d), -3);
    EXPECT_EQ(m_pEngine->SetPenTrayToolXMLA(1, 2, nullptr), -6);  // null before the connection
    EXPECT_EQ(m_pEngine->SetPenTrayToolXMLW(1, 2, nullptr), -3);  // the connection before null
    // Gives -1 rather than -3, so the narrow port name is looked at before the connection.
    EXPECT_EQ(m_pEngine->AddBoardOnComPortA(nullptr, a), -1);
    // GetBoardIsTiledModeOn asks without a connection test: no reply, -2.
    bool on = false;
    EXPECT_EQ(m_pEngine->GetBoardIsTiledModeOn(1, on), -2);
    unsigned int flags = 77;
    // Without a connection the output keeps its 77. This differs from a missing reply, which sets
    // it to 1, as the edge answers test shows.
    EXPECT_EQ(m_pEngine->GetTraceFlags(flags), -3);
    EXPECT_EQ(flags, 77u);
    // The unconnected engine is dropped and the pointer cleared, so nothing can reach the deleted
    // object before ConnectEngine brings up a connected one.
    delete m_pEngine;
    m_pEngine = nullptr;

    const size_t before = ConnectEngine();
    // The 5 is a marker for the last check: neither the refused GetSoftwareVersion nor the failed
    // AddBoardOnComPortA may write to a.
    for (int* p : {&a, &b, &c, &d}) *p = 5;
    EXPECT_EQ(m_pEngine->GetSoftwareVersion(&a, &b, nullptr, &d), -1);
    EXPECT_EQ(m_pEngine->SetPenTrayToolXMLW(1, 2, nullptr), -6);
    // A text that does not convert gives -1, while a null text gives -6 as on the unconnected
    // engine, so a caller can tell the two apart.
    EXPECT_EQ(m_pEngine->SetPenTrayToolXMLA(1, 2, "\xff\xfe"), -1);
    EXPECT_EQ(m_pEngine->AddBoardOnComPortA("\xff", a), -1);
    _VXSDK_FPOINT point;
    // Two by three needs six points, so null is refused. The table row with -2 by 3 passes null as
    // well and succeeds, because no points are expected there.
    EXPECT_EQ(m_pEngine->SetBoardGalvestCalibrationPoints(1, 2, 3, nullptr), -6);
    // The product is 2 to the power of 32, which 32-bit arithmetic would wrap to 0 and so take for
    // an empty grid. The size therefore has to be tested in a wider type, and before any point is
    // read, as just one exists here.
    EXPECT_EQ(m_pEngine->SetBoardGalvestCalibrationPoints(1, 0x10000, 0x10000, &point), -6);  // past the frame cap
    EXPECT_EQ(m_pEngine->SetBoardGalvestCameraRegistrationVector(1, 0, 3, 3, nullptr), -6);
    EXPECT_EQ(Ids(SentSince(before)), std::vector<int32_t>());
    EXPECT_EQ(a, 5);
}

// Covers what an output holds when the reply is odd or missing. Start values are mostly chosen to
// differ from the expected ones, so that a written output can be told from an untouched one. The
// order matters: the time-outs come first, and the good replies follow HearFromService.
TEST_F(EngineServiceRequestRules, RepliesOfAnotherCountAndTheEdgeAnswers) {
    ConnectEngine();
    // Another count: untouched, status 0.
    m_pSim->SetReplyInts(22, {1, 2});
    // The reply has two ints where the method takes one, so 42 survives although the status is 0.
    int board = 42;
    EXPECT_EQ(m_pEngine->GetCurrentBoard(board), 0);
    EXPECT_EQ(board, 42);
    // With a local's start value: that value.
    m_pSim->SetReplyInts(172, {});
    // Starts at false and ends as true: the empty reply still counts as success, and the output
    // takes the method's own start value. This matches the "1" given for GetTouchHoldOn in the
    // table.
    bool on = false;
    EXPECT_EQ(m_pEngine->GetTouchHoldOn(1, on), 0);
    EXPECT_TRUE(on);
    m_pSim->SetReplyInts(224, {});
    // The opposite default: here the output goes from true to false, as the "0" in the table row
    // says.
    on = true;
    EXPECT_EQ(m_pEngine->GetBoardOrientAllow80Point(1, on), 0);
    EXPECT_FALSE(on);
    // The remote board -1 is a refusal.
    m_pSim->SetReplyInts(262, {-1});
    // A refusal gives status -1 and leaves the output alone, so the 5 stays and the caller does
    // not see -1 turned into a large unsigned number.
    unsigned int remote = 5;
    EXPECT_EQ(m_pEngine->CreateRemoteBoard(remote), -1);
    EXPECT_EQ(remote, 5u);
    // Without an answer.
    m_pSim->SetReplyFault(154, boardsim::EReplyFault::NoReply);
    // Each starts as the opposite of its expected default, so false and true below prove that both
    // were written although no reply came.
    bool first = true, second = false;
    EXPECT_EQ(m_pEngine->GetVyraSettings(&first, &second), -2);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    // Null pointers are accepted here: the status is that of the missing reply, not an argument
    // error.
    EXPECT_EQ(m_pEngine->GetVyraSettings(nullptr, nullptr), -2);
    m_pSim->SetReplyFault(152, boardsim::EReplyFault::NoReply);
    // 99 has to become 0 although no reply came, which the table row cannot show because it starts
    // at 0.
    int action = 99;
    EXPECT_EQ(m_pEngine->GetPenTrayButtonAction(1, 2, false, action), -2);
    EXPECT_EQ(action, 0);
    m_pSim->SetReplyFault(358, boardsim::EReplyFault::NoReply);
    // Starts at true to make the reset visible; the table row starts at false.
    bool can = true;
    EXPECT_EQ(m_pEngine->CanDeviceCalibrate(1, can), -2);
    EXPECT_FALSE(can);
    m_pSim->SetReplyFault(6, boardsim::EReplyFault::NoReply);
    // The four 9s have to become 0 on a missing reply, so a caller does not keep an old version
    // number after a failure.
    int major = 9, minor = 9, build = 9, revision = 9;
    EXPECT_EQ(m_pEngine->GetSoftwareVersion(&major, &minor, &build, &revision), -2);
    EXPECT_EQ(Join(major, minor, build, revision), "0,0,0,0");
    m_pSim->SetReplyFault(235, boardsim::EReplyFault::NoReply);
    // Without a reply the flags become 1, not 0, and the start value of 0 makes that visible.
    unsigned int flags = 0;
    EXPECT_EQ(m_pEngine->GetTraceFlags(flags), -2);
    EXPECT_EQ(flags, 1u);
    m_pSim->SetReplyFault(217, boardsim::EReplyFault::NoReply);
    EXPECT_EQ(m_pEngine->GetBoardIsTiledModeOn(1, on), -2);
    // With an answer (once the service was heard from again: until then a
    // request after a time-out fails at once).
    m_pSim->SetReplyInts(154, {1, 0});
    // Clearing the fault is not enough after the time-outs above, so HearFromService has to come
    // before the next request. The reply {1, 0} is the reverse of the defaults false and true seen
    // without an answer, so the values must come from the reply.
    m_pSim->SetReplyFault(154, boardsim::EReplyFault::None);
    HearFromService();
    EXPECT_EQ(m_pEngine->GetVyraSettings(&first, &second), 0);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    m_pSim->SetReplyInts(235, {6});
    m_pSim->SetReplyFault(235, boardsim::EReplyFault::None);
    EXPECT_EQ(m_pEngine->GetTraceFlags(flags), 0);
    EXPECT_EQ(flags, 6u);
    m_pSim->SetReplyInts(217, {0});
    m_pSim->SetReplyFault(217, boardsim::EReplyFault::None);
    // Set back to true so that the false below can come just from the reply.
    on = true;
    EXPECT_EQ(m_pEngine->GetBoardIsTiledModeOn(1, on), 0);
    EXPECT_FALSE(on);
    // A text reply without a string clears the caller's text.
    m_pSim->SetReplyContent(232, Bytes());
    // The text has to end as a null pointer with status 0, so a caller cannot take success as
    // proof that there is a string. This is the case TextGetter writes as "(null)".
    CVXSDKStringT<wchar_t> path;
    path.Assign(L"old");
    EXPECT_EQ(m_pEngine->GetLogFilePathW(path), 0);
    EXPECT_EQ(path.m_pString, nullptr);
}

// Two calls are made and one frame is expected, because a null tool sends nothing. The content
// then has to carry the fields in the order they are set here.
TEST_F(EngineServiceRequestRules, SendToolUpdatesTheStoreAndSendsWithoutATest) {
    ConnectEngine();
    // The two colours and the two opacities have different values, so a mix-up between the line
    // and the fill fields would change the content.
    tagVXSDK_TOOL tool;
    tool.iBoardNumber = 2;
    tool.iToolType = 1;
    tool.ulColor = 0xFF0000;
    tool.fOpacity = 0.5f;
    tool.ulFillColor = 0x00FF00;
    tool.fFillOpacity = 0.25f;
    tool.iWidth = 3;
    const std::vector<SLoggedFrame> sent = SentBy([&] {
        m_pEngine->SendTool(nullptr);  // nothing
        m_pEngine->SendTool(&tool);
    });
    // An ASSERT, since sent[0] is read next.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].iId, 11);
    EXPECT_EQ(sent[0].content, boardsim::EncodeTool(2, 1, 0xFF0000, 0.5f, 0x00FF00, 0.25f, 3));
}

// Both records are passed as constructed, without values of the test's own. The test checks the
// ids, their order and that the simulated service decodes both messages; it does not compare their
// contents.
TEST_F(EngineServiceRequestRules, OrientationAndDisplayMessagesAreWellFormed) {
    ConnectEngine();
    CEdgeOrientPoints points;
    VXSDK_DISPLAY_INFO_W info;
    const std::vector<SLoggedFrame> sent = SentBy([&] {
        EXPECT_EQ(m_pEngine->SetEdgeOrientPoints(2, points), 0);
        EXPECT_EQ(m_pEngine->SetBoardDisplayOrientDataW(info), 0);
    });
    EXPECT_EQ(Ids(sent), (std::vector<int32_t>{228, 221}));
    // An empty sError means that the service decoded the frame; the id is printed to show which of
    // the two failed.
    for (const SLoggedFrame& f : sent) EXPECT_EQ(f.sError, "") << f.iId;
    EXPECT_TRUE(m_pSim->Errors().empty()) << ::testing::PrintToString(m_pSim->Errors());
}

// A status of -3 says that nothing was sent now, not that the setting is lost: setting 2 is kept
// for the next connection and setting 5 is not, although both calls return the same.
TEST_F(EngineServiceRequestRules, ApplicationSettingsAreRememberedAndReplayed) {
    StartSim();
    m_pSim->Stop();
    NewEngine();
    EXPECT_EQ(m_pEngine->SetApplicationSetting(2, 8), -3);  // remembered while disconnected
    EXPECT_EQ(m_pEngine->SetApplicationSetting(5, 9), -3);  // not remembered
    EXPECT_EQ(m_pEngine->SendMultiPointContacts(true), -3);
    // The service appears: the replay sends the remembered setting.
    ASSERT_TRUE(m_pSim->Start()) << m_pSim->LastError();
    // The engine connects by itself once the service is up, so the test waits for its registration
    // before it looks for replayed messages.
    ASSERT_TRUE(m_pSim->WaitForRegisteredCount(1, kWaitMs));
    std::vector<Bytes> settings;
    // Stays true once 284 has been seen with the content {1}, so the loop below waits for
    // whichever message is still missing.
    bool multipoint = false;
    // The replay sends 284 before 329: wait for both.
    for (int i = 0; i < kWaitMs / 10 && (!multipoint || settings.empty()); ++i) {
        // A step of 10 ms, so the loop gives up after about kWaitMs instead of hanging when a
        // message does not come.
        usleep(10000);
        // The whole frame list is read again in every round, so without this the same 329 frame
        // would be added once per round and the comparison with one entry would fail.
        settings.clear();
        for (const SLoggedFrame& f : FramesOf(*m_pSim, 1)) {
            if (f.iId == 329) settings.push_back(f.content);
            if (f.iId == 284) multipoint = f.content == Ints({1});
        }
    }
    // Exactly one entry is expected, which also shows that setting 5 was not replayed.
    EXPECT_EQ(settings, std::vector<Bytes>{Ints({2, 8})});
    EXPECT_TRUE(multipoint);
}

// DetachOrient has to forget the orientation even when it returns -3; otherwise the next
// connection would attach it again for a window that was already given up.
TEST_F(EngineServiceRequestRules, DetachOrientWhileDisconnectedForgetsTheOrientation) {
    // Attached while connected, detached while the service is away: the
    // replay after its return attaches nothing.
    // A remembered process is replayed after the orientation, so its
    // registration arriving means the orientation had its turn.
    ConnectEngine();
    CVXSDKWnd window(0x1234);
    EXPECT_EQ(m_pEngine->AttachOrient(window, true), 0);
    // The process is there as a marker: its message 283 shows how far the replay has come.
    m_pEngine->AttachProcess(4242, true);
    // Both messages have to arrive before the service is stopped, so that the engine really was
    // attached when the connection went away.
    ASSERT_TRUE(m_pSim->WaitForMessage(98, kWaitMs));
    ASSERT_TRUE(m_pSim->WaitForMessage(283, kWaitMs));
    m_pSim->Stop();
    // The engine notices the lost service with some delay. Going on too early would let
    // DetachOrient run on a connection that still looks open, which is another case than the one
    // meant here.
    for (int i = 0; i < kWaitMs / 10 && m_pEngine->IsConnected(); ++i) usleep(10000);
    ASSERT_FALSE(m_pEngine->IsConnected());
    EXPECT_EQ(m_pEngine->DetachOrient(window), -3);
    // Drops the 98 and 283 of the first connection. It has to happen after the stop and before the
    // new start: a later call could wipe out part of the replay, and without it the old 283 would
    // end the wait at once.
    m_pSim->ClearLog();
    ASSERT_TRUE(m_pSim->Start()) << m_pSim->LastError();
    ASSERT_TRUE(m_pSim->WaitForMessage(283, kWaitMs)) << "no replay";
    // Message 98 is the one that attached the orientation above, so its absence before the 283 of
    // the replay means that it was forgotten.
    for (const SLoggedFrame& f : m_pSim->Log()) EXPECT_NE(f.iId, 98) << "orientation re-attached";
}

// The record is filled completely or left as it was, and its text belongs to the caller: the
// engine frees the old text when it fills the record again, and the test frees the last one.
TEST_F(EngineServiceRequestRules, DevicePropertyFillsTheRecordOrSaysItBlocked) {
    ConnectEngine();
    m_pSim->SetReplyItems(353, {SVarItem::StringW("Pen tray"), SVarItem::Int32(7), SVarItem::Boolean(true),
                                SVarItem::Float(1.5f), SVarItem::Byte(9), SVarItem::Int16(-4)});
    // A zeroed record, then the same record reused: the old text is freed
    // (ASan shows a leak or a double free otherwise).
    _VXSDK_DEVICE_PROPERTY property;
    // The second round passes a record that already owns a text, which is where a leak or a double
    // free would show.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(m_pEngine->GetDeviceProperty(1, 2, 3, property), 0);
        // An ASSERT, so that the test stops here rather than going on with a record that was not
        // filled.
        ASSERT_NE(property.pszValue, nullptr);
        EXPECT_EQ(Text(property.pszValue), "Pen tray");
        EXPECT_EQ(property.iValue, 7);
        EXPECT_TRUE(property.bValue);
        EXPECT_EQ(property.fValue, 1.5f);
        EXPECT_EQ(property.ucValue, 9);
        EXPECT_EQ(property.sValue, -4);
    }
    // The status is not looked at here: this call is for the wire content, the three arguments as
    // ints in the order of the call.
    const std::vector<SLoggedFrame> sent = SentBy([&] { m_pEngine->GetDeviceProperty(4, 5, 6, property); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].iId, 353);
    EXPECT_EQ(sent[0].content, Ints({4, 5, 6}));

    // The cases run in this order on one connection, so the last one has to set the fault back to
    // None. Otherwise its reply of a single int would not be what the engine gets.
    struct Case {
        const char* name;
        std::function<void()> fault;
    } cases[] = {
        {"no reply", [&] { m_pSim->SetReplyFault(353, boardsim::EReplyFault::NoReply); }},
        {"undecodable", [&] { m_pSim->SetReplyFault(353, boardsim::EReplyFault::Undecodable); }},
        {"other types", [&] {
             m_pSim->SetReplyFault(353, boardsim::EReplyFault::None);
             m_pSim->SetReplyItems(353, {SVarItem::Int32(1)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        ::testing::internal::CaptureStdout();
        // The status is -2 in all three cases, also when a reply came but could not be used,
        // whereas the table rows give -1 or 0 for an undecodable reply.
        EXPECT_EQ(m_pEngine->GetDeviceProperty(1, 2, 3, property), -2);
        // The line names 10 seconds whatever the cause, so it is no measure of the time spent. The
        // capture has to begin before the call, and the comparison is exact, including the line
        // break.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "GetDeviceProperty blocked for 10 seconds\n");
        // The values of the last good reply survive the failure, so a caller has to go by the
        // status and not by whether the record holds something.
        EXPECT_EQ(Text(property.pszValue), "Pen tray");  // kept
        EXPECT_EQ(property.iValue, 7);
    }
    // Allocated by the engine with the last successful fill and owned by the caller, so it is
    // released here with delete[].
    delete[] property.pszValue;
}

// A keyed reply is chosen by the leading ints of the request, here the board number, so one
// message id can answer differently for each board.
TEST_F(EngineServiceRequestRules, RepliesPerBoardAndIntSettingsThatReadBack) {
    ConnectEngine();
    m_pSim->SetKeyedReplyText(343, {1}, "Model 152");
    m_pSim->SetKeyedReplyText(343, {2}, "Model 143");
    m_pSim->SetKeyedReplyInts(195, {2}, {0x0205});
    // The same string object is used for both boards, so the second call also has to replace a
    // text that is already there.
    CVXSDKStringT<wchar_t> name;
    EXPECT_EQ(m_pEngine->GetBoardModelNameW(1, name), 0);
    EXPECT_EQ(Text(name.m_pString), "Model 152");
    EXPECT_EQ(m_pEngine->GetBoardModelNameW(2, name), 0);
    EXPECT_EQ(Text(name.m_pString), "Model 143");
    // Goes from 0 to 0x0205 for board 2 and back to 0 for board 1, for which no keyed reply was
    // set. The status is 0 both times, so the value is what tells the boards apart.
    unsigned short version = 0;
    EXPECT_EQ(m_pEngine->GetBoardFirmwareVersion(2, version), 0);
    EXPECT_EQ(version, 0x0205);
    EXPECT_EQ(m_pEngine->GetBoardFirmwareVersion(1, version), 0);
    EXPECT_EQ(version, 0);
    // 229 writes what 230 reads, per (setting, board).
    unsigned int value = 9;
    // The simulated service keeps what 229 writes. Board 2 then reads back 1, while board 1, with
    // the same setting number, still reads 0. The arguments are setting first, then board.
    EXPECT_EQ(m_pEngine->SetBoardIntSetting(47, 2, 1), 0);
    EXPECT_EQ(m_pEngine->GetBoardIntSetting(47, 2, value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(m_pEngine->GetBoardIntSetting(47, 1, value), 0);
    EXPECT_EQ(value, 0u);
}
