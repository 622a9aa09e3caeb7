// The incoming-message catalogue as test cases: for every message id (and
// every state, button code and tool type that selects an operation) the
// content as the simulated service encodes it, and the lines a CRecorder
// tagged main2/main3, adv2/adv3, bs2/bs3, diag2/diag3, test2/test3 (SDK2 and
// SDK3 handler of each family) must log, in order.
#pragma once

#include <string>
#include <vector>

#include "BoardSimWire.h"

namespace cataloguetest {

// One row drives CatalogueRowTest: a new engine with a recorder in every family receives the
// content under the id, and the whole log must equal the expected lines. The same rows are also
// sent one after another to a single engine by the tests with empty handlers and with no handlers,
// which ignore the expected lines and look at the queue, and in the second case also at the tool
// store.
struct SCatalogueCase {
    // Joined to the id to form the GoogleTest parameter name, for example "10_XY_Down". It may
    // therefore hold only letters, digits and underscores, and the pair of id and name must be
    // unique. The pointer is not owned; the rows use string literals, so copies of a row stay
    // valid.
    const char* name;
    // Several rows may share an id, one for each state, code or edge case. CatalogueTableTest
    // collects the ids into a set and compares it with the engine's own Catalogue(), so an id
    // added to the engine needs at least one row here, and a row with an id the engine does not
    // list fails that test.
    int id;
    // Only the payload. The id is not part of it: the test wraps both with boardsim::AsyncBody
    // just before delivery. Messages without a payload, such as 79 and 222, use an empty Bytes().
    boardsim::Bytes content;
    // Compared as a whole vector, so a missing line, an extra line or a changed order fails the
    // row. An empty list is a real expectation: the message must raise nothing, as for message 10
    // with state 4, although message 118 with state 4 does raise OnXYHover.
    std::vector<std::string> expected;
};
// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of SCatalogueCase. Without it a failing row would be printed as raw bytes instead of, say,
// "10_XY_Down".
inline void PrintTo(const SCatalogueCase& c, std::ostream* os) { *os << c.id << "_" << c.name; }

// The SDK2 handler's line, then the SDK3 handler's, of one family.
inline std::vector<std::string> Both(const std::string& family, const std::string& call) {
    // Both("main", "OnPen(2)") gives "main2 OnPen(2)", then "main3 OnPen(2)". It fits only when
    // the two handlers log the same call with the same arguments. Rows where they differ spell out
    // their lines: message 350 reaches only adv3, and message 162 goes to adv2 but to diag3.
    return {family + "2 " + call, family + "3 " + call};
}
// For messages that raise more than one operation. Join({Both(W), Both(A)}) states that the wide
// call reaches the SDK2 and the SDK3 handler before the narrow call reaches either. Messages 117
// and 147 run the other way, with all SDK2 calls before the first SDK3 call, so their rows list
// the lines by hand.
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    // Appending at the end keeps the order of the parts and of the lines within each part, which
    // the exact comparison of the log depends on. An empty part adds nothing.
    for (const std::vector<std::string>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The values are signed, and a brace list does not compile with a constant above INT32_MAX. An
// unsigned result is therefore reached through a negative input: message 85 sends -1 and expects
// 4294967295. CatalogueTest.cpp also uses this helper with too few values to build contents that
// must be dropped.
inline boardsim::Bytes Ints(std::initializer_list<int32_t> values) { return boardsim::EncodeInts(values); }

// Builds the whole table anew on each call. The order of rows matters where one engine receives
// them all: the last message 11 for board 2 has tool type 6, and CatalogueNoHandlersTest expects
// FindVXSDKTool(2) to report 6 afterwards. A later tool row for board 2 with another type would
// break that test. CatalogueRowTest uses a new engine per row, so no row may rely on state left by
// an earlier one.
inline std::vector<SCatalogueCase> CatalogueCases() {
    using namespace boardsim;
    // Shortens the typed item factories below. The item type is part of what a row tests: message
    // 303 is sent once with a StringW item and once with a StringA item, and both must raise the
    // wide and the narrow call.
    typedef SVarItem S;
    // Payload shared by the rows of message 296. Item 0 is the state, which selects the operation
    // and is not passed on; the other seven arrive as arguments in this order. 0x1FE00123 is the
    // window and is logged in decimal as wnd:534774051. The numbers all differ, so swapped
    // arguments would show, and 1.5 and 2.5 are exact in binary, so their text is exact too.
    const std::vector<SVarItem> gesture = {S::Int32(0), S::Int32(9), S::Int32(0x1FE00123), S::Int32(4),
                                           S::Int32(5), S::Int32(6), S::Float(1.5f),  S::Float(2.5f)};
    // Takes the list by value, so each row changes its own copy and the shared lists keep their
    // contents. State 0 gives Down, 1 Move and 2 Up, while 3 must raise nothing. These numbers
    // start one lower than in the XY messages, where 1 is Down.
    auto withState = [](std::vector<SVarItem> items, int state) {
        // Needs a list with at least one item; the two lists passed in have 8 and 12.
        items[0] = S::Int32(state);
        return EncodeVarData(items);
    };
    // Message 325 has the layout of message 296 with four more integers at the end, so its list
    // starts as a copy. It is not const because the loop below extends it.
    std::vector<SVarItem> gestureEx = gesture;
    // Brings the list to 12 items. The new ones follow the two floats, so the expected calls end
    // in "1.5,2.5,10,11,12,13".
    for (int v : {10, 11, 12, 13}) gestureEx.push_back(S::Int32(v));
    // The single contact of message 285, logged as "(wnd:0 1 7 8 0 1 2.75 ... 9.75)". The state is
    // passed through as a plain value here; it does not choose an operation as it does for
    // gestures.
    SContact contact;
    // Window 0 is kept as a value: the contact is still reported, with "wnd:0".
    contact.uWindow = 0;
    contact.iState = 1;
    contact.uContactId = 7;
    contact.iExtra = 8;
    // Gives 0.75, 1.75 and so on up to 9.75. The first two are expected as 0 and 1, so they must
    // be cut to integers, and the fraction .75 tells cutting from rounding, which would give 1 and
    // 2. The other eight keep their fraction, which a float holds exactly.
    for (int i = 0; i < 10; ++i) contact.values[i] = static_cast<float>(i) + 0.75f;
    // Logged by message 318 as "1/1.5/2.5/4". Its row sends two lists, one with this target and
    // one empty, and expects "[[1/1.5/2.5/4] []]", so an empty inner list must survive decoding.
    // With no lists at all the handler gets a count of 0 and null.
    SCameraTarget target;
    target.a = 1;
    target.b = 1.5f;
    target.c = 2.5f;
    target.d = 4;
    // Message 15 raises an event without arguments, so its row shows only that the list decodes
    // and the event is raised, not which settings were read. Only the board number is set here for
    // that reason. MuteReadsTheModelFromTheCacheWithoutARequest covers a stored setting, the model
    // number.
    SBoardSettings board;
    board.iBoardNumber = 1;

    // Several inputs are wider than the value expected from them, to pin down which bits count. In
    // message 57, 0x1E4 is cut to 0xE4: SDK2 gets 228, while SDK3 gets its two-bit fields from the
    // lowest up, 0, 1, 2, 3, and 0x12 and 0x34 joined as 0x1234. In message 117, 0x0203 splits
    // into 3 from the low byte and 2 from the next. Message 81 cuts its text to 29 characters,
    // leaving one of 30 elements for the terminator, and sends 7 before 2 although the handler
    // receives 2 first.
    return {
        {"XY_Down", 10, Ints({100, 200, 3, 4, 1}), {"main2 OnXYDown(100,200,3,4)"}},
        {"XY_Move", 10, Ints({100, 200, 3, 4, 2}), {"main2 OnXYMove(100,200,3,4)"}},
        {"XY_Up", 10, Ints({100, 200, 3, 4, 3}), {"main2 OnXYUp(100,200,3,4)"}},
        {"XY_HoverIsNotReported", 10, Ints({100, 200, 3, 4, 4}), {}},
        {"Tool_None", 11, EncodeTool(2, 0, 1, 1, 1, 1, 1), Both("main", "OnNoTool(2)")},
        {"Tool_Pen", 11, EncodeTool(2, 1, 1, 1, 1, 1, 1), Both("main", "OnPen(2)")},
        {"Tool_Eraser", 11, EncodeTool(2, 2, 1, 1, 1, 1, 1), Both("main", "OnEraser(2)")},
        {"Tool_Rectangle", 11, EncodeTool(2, 3, 1, 1, 1, 1, 1), Both("main", "OnRectangle(2)")},
        {"Tool_Line", 11, EncodeTool(2, 4, 1, 1, 1, 1, 1), Both("main", "OnLine(2)")},
        {"Tool_Circle", 11, EncodeTool(2, 5, 1, 1, 1, 1, 1), Both("main", "OnCircle(2)")},
        {"Tool_Type6RaisesNothing", 11, EncodeTool(2, 6, 1, 1, 1, 1, 1), {}},
        {"Button_Print", 12, Ints({7, 1}), {"main2 OnPrint(7)", "adv2 OnPenTrayButton(1,7)", "main3 OnPenTrayButton(1,7)"}},
        {"Button_Next", 12, Ints({7, 2}), {"main2 OnNext(7)", "adv2 OnPenTrayButton(2,7)", "main3 OnPenTrayButton(2,7)"}},
        {"Button_Previous", 12, Ints({7, 3}),
         {"main2 OnPrevious(7)", "adv2 OnPenTrayButton(3,7)", "main3 OnPenTrayButton(3,7)"}},
        {"Button_Clear", 12, Ints({7, 4}), {"main2 OnClear(7)", "adv2 OnPenTrayButton(4,7)", "main3 OnPenTrayButton(4,7)"}},
        {"Button_RightMouse", 12, Ints({7, 5}),
         {"adv2 OnRightMouse(7)", "adv2 OnPenTrayButton(5,7)", "main3 OnPenTrayButton(5,7)"}},
        {"Button_MiddleMouse", 12, Ints({7, 6}),
         {"adv2 OnMiddleMouse(7)", "adv2 OnPenTrayButton(6,7)", "main3 OnPenTrayButton(6,7)"}},
        {"Button_Code7OnlyPenTray", 12, Ints({7, 7}), {"adv2 OnPenTrayButton(7,7)", "main3 OnPenTrayButton(7,7)"}},
        {"Button_FloatMouse", 12, Ints({7, 8}),
         {"adv2 OnFloatMouse(7)", "adv2 OnPenTrayButton(8,7)", "main3 OnPenTrayButton(8,7)"}},
        {"Button_Keyboard9", 12, Ints({7, 9}),
         {"adv2 OnKeyboard(7)", "adv2 OnPenTrayButton(9,7)", "main3 OnPenTrayButton(9,7)"}},
        {"Button_Keyboard24", 12, Ints({7, 24}),
         {"adv2 OnKeyboard(7)", "adv2 OnPenTrayButton(24,7)", "main3 OnPenTrayButton(24,7)"}},
        {"Button_Code25OnlyPenTray", 12, Ints({7, 25}), {"adv2 OnPenTrayButton(25,7)", "main3 OnPenTrayButton(25,7)"}},
        {"NonProjected_Down", 13, Ints({1, 2, 3, 4, 1}), Both("main", "OnXYNonProjectedDown(1,2,3,4)")},
        {"NonProjected_Move", 13, Ints({1, 2, 3, 4, 2}), Both("main", "OnXYNonProjectedMove(1,2,3,4)")},
        {"NonProjected_Up", 13, Ints({1, 2, 3, 4, 3}), Both("main", "OnXYNonProjectedUp(1,2,3,4)")},
        {"NonProjected_Hover", 13, Ints({1, 2, 3, 4, 4}), Both("main", "OnXYNonProjectedHover(1,2,3,4)")},
        {"NonProjected_State5", 13, Ints({1, 2, 3, 4, 5}), {}},
        {"NonProjected_LowestState", 13, Ints({1, 2, 3, 4, INT32_MIN}), {}},
        {"BoardSettings", 15, EncodeBoardSettingsList({board}), Both("main", "OnVXSDKBoardStatusChange()")},
        {"XMLAnnot", 20, EncodeString("<a/>"),
         Join({Both("main", "OnXMLAnnotW(L\"<a/>\")"), Both("main", "OnXMLAnnotA(\"<a/>\")")})},
        {"XMLAnnot_EmptyIsNull", 20, EncodeString(""),
         Join({Both("main", "OnXMLAnnotW(null)"), Both("main", "OnXMLAnnotA(null)")})},
        {"ToolChangeXML", 25, EncodeIntString(1, "<tool/>"),
         Join({Both("main", "OnXMLToolChangeW(1,L\"<tool/>\")"), Both("main", "OnXMLToolChangeA(1,\"<tool/>\")")})},
        {"TrackerData", 57, Ints({3, 0xE4, 0x12, 0x34}),
         {"adv2 OnTavoTrackerData(3,228,18,52)", "adv3 OnTavoTrackerData(3,0,1,2,3,0x1234)"}},
        {"TrackerData_LowBytes", 57, Ints({3, 0x1E4, 0x212, 0x334}),
         {"adv2 OnTavoTrackerData(3,228,18,52)", "adv3 OnTavoTrackerData(3,0,1,2,3,0x1234)"}},
        {"RawWidthHeight", 58, Ints({1, 2, 3}), Both("adv", "OnTavoRawWidthHeight(1,2,3)")},
        {"AspectDelta", 59, EncodeFiveDoubles(1.5, 2.5, 3.5, 4.5, 5.5),
         Both("adv", "OnTavoAspectRatioAndDeltaAngles(1.5,2.5,3.5,4.5,5.5)")},
        {"FlashCompleted", 61, Ints({40}), Both("diag", "OnTavoFWFlashCompletedPercentage(40)")},
        {"FlashTotal", 62, Ints({41}), Both("diag", "OnTavoFWFlashTotalPercentage(41)")},
        {"FlashResult", 63, EncodeBool(true), Both("diag", "OnTavoFWFlashResult(true)")},
        {"TargetSector", 66, Ints({1, 2, 3}), Both("diag", "OnTavoDeviceTargetSectorInProgress(1,2,3)")},
        {"WizardResult", 67, Ints({5}), Both("diag", "OnTavoFWFlashWizardResult(5)")},
        {"ViewData", 69, EncodeBuf2UC(Bytes("\x01\x02\x03", 3), 4, 9), Both("diag", "OnTavoCameraPixels([01 02 03],3,4,9)")},
        {"ViewData_EmptyLeavesTheSmallValuesZero", 69, EncodeBuf2UC(Bytes(), 4, 9),
         Both("diag", "OnTavoCameraPixels(null,0,0,0)")},
        {"RowDelay", 72, Ints({1, 2, 3}), Both("diag", "OnRow_Delay(1,2,3)")},
        {"FrameDelay", 73, Ints({1, 2, 3}), Both("diag", "OnFrame_Delay(1,2,3)")},
        {"StartCol", 74, Ints({1, 2, 3}), Both("diag", "OnStart_Col(1,2,3)")},
        {"StartRow", 75, Ints({1, 2, 3}), Both("diag", "OnStart_Row(1,2,3)")},
        {"AtodGain", 76, Ints({1, 0x1FF, 0x102, 3}), Both("diag", "OnAtod_Gain(1,255,2,3)")},
        {"Integration", 77, Ints({1, 2, 3}), Both("diag", "OnRow_Integration(1,2,3)")},
        {"ErrorLogChanged", 79, Bytes(), Both("bs", "OnErrorLogChanged()")},
        {"SerialNums_TargetBeforeBoard", 81, EncodeTwoIntOneBoolString(7, 2, 9, true, "SN-123"),
         Join({Both("diag", "OnTavoCamSerialNumsW(2,7,L\"SN-123\",120)"),
               Both("diag", "OnTavoCamSerialNumsA(2,7,\"SN-123\",30)")})},
        {"SerialNums_CutAt29", 81, EncodeTwoIntOneBoolString(7, 2, 9, true, std::string(40, 'x')),
         Join({Both("diag", "OnTavoCamSerialNumsW(2,7,L\"" + std::string(29, 'x') + "\",120)"),
               Both("diag", "OnTavoCamSerialNumsA(2,7,\"" + std::string(29, 'x') + "\",30)")})},
        {"FWVersions", 83, Ints({1, 2, 0x1FF, 4, 5}),
         {"diag2 OnTavoFwVersions(1,2,255,4,5)", "diag3 OnFwVersions(1,2,255,4,5)"}},
        {"FWChecksums", 85, Ints({1, 2, 3, -1}), Both("diag", "OnTavoFwChecksums(1,2,3,4294967295)")},
        {"FWUpgradeInfo", 87, Ints({1, 0x101, 3, 4}), Both("diag", "OnTavoFwUpgradeInfo(1,1,3,4)")},
        {"Raw_Down", 93, Ints({1, 2, 3, 4, 1}), Both("adv", "OnXYDownRaw(1,2,3,4)")},
        {"Raw_Move", 93, Ints({1, 2, 3, 4, 2}), Both("adv", "OnXYMoveRaw(1,2,3,4)")},
        {"Raw_Up", 93, Ints({1, 2, 3, 4, 3}), Both("adv", "OnXYUpRaw(1,2,3,4)")},
        {"Raw_Hover", 93, Ints({1, 2, 3, 4, 4}), Both("adv", "OnXYHoverRaw(1,2,3,4)")},
        {"Raw_State0", 93, Ints({1, 2, 3, 4, 0}), {}},
        {"CalibrateGotoNextPt", 104, Ints({3}), Both("bs", "OnTavoCalibrateGotoNextPt(3)")},
        {"CameraEnumerationState", 107, Ints({2}), Both("bs", "OnVXSDKCameraEnumerationState(2)")},
        {"CameraSupportMode", 112, Ints({1, 2}), Both("bs", "OnVXSDK3CameraSupportMode(1,true)")},
        {"CameraSupportMode_Off", 112, Ints({1, 0}), Both("bs", "OnVXSDK3CameraSupportMode(1,false)")},
        {"FileNotFound", 113, EncodeString("fw.bin"),
         Join({Both("diag", "OnTAVOFWFileNotFoundW(L\"fw.bin\")"), Both("diag", "OnTAVOFWFileNotFoundA(\"fw.bin\")")})},
        {"Acetate", 117, EncodeIntBool(0x0203, true),
         {"bs2 OnBringUpAcetate(true,3)", "bs2 OnBringUpAcetateOnBoardOrTile(true,3,2)",
          "bs3 OnBringUpAcetateOnBoardOrTile(true,3,2)"}},
        {"XYToWnd_Down", 118, Ints({10, 20, 3, 4, 1, 0x1FE00123}),
         {"main2 OnXYDown(10,20,3,4)", "main3 OnXYDown(wnd:534774051,10,20,3,4)"}},
        {"XYToWnd_Move", 118, Ints({10, 20, 3, 4, 2, 0x1FE00123}),
         {"main2 OnXYMove(10,20,3,4)", "main3 OnXYMove(wnd:534774051,10,20,3,4)"}},
        {"XYToWnd_Up", 118, Ints({10, 20, 3, 4, 3, 0x1FE00123}), {"main2 OnXYUp(10,20,3,4)", "main3 OnXYUp(wnd:534774051,10,20,3,4)"}},
        {"XYToWnd_Hover", 118, Ints({10, 20, 3, 4, 4, 0x1FE00123}),
         {"main2 OnXYHover(10,20,3,4)", "main3 OnXYHover(wnd:534774051,10,20,3,4)"}},
        {"XYToWnd_State5", 118, Ints({10, 20, 3, 4, 5, 0x1FE00123}), {}},
        {"AllCamsAlive", 123, EncodeBool(false), Both("diag", "OnTavoAllCamsAlive(false)")},
        {"CalibrationData", 126, EncodeBuf2UC(Bytes("\x05\x06", 2), 4, 9), Both("diag", "OnTavoCalibrationData([05 06],2)")},
        {"MultiPointerMode", 129, Ints({1, 5}), Both("adv", "OnTavoMultiPointerMode(1,true)")},
        {"DeviceCheckUpgrade", 138, Ints({1, 2}), Both("diag", "OnDeviceCheckUpgrade(1,2)")},
        {"DeviceFlashPercentage", 140, Ints({50}), Both("diag", "OnDeviceFlashPercentage(50)")},
        {"DeviceFlashStep", 141, Ints({2}), Both("diag", "OnDeviceFlashStep(2)")},
        {"DeviceFlashError", 142, Ints({-4}), Both("diag", "OnDeviceFlashError(-4)")},
        {"BoardTest", 143, Ints({1, 2}), Both("test", "OnBoardTestMsg(1,2)")},
        {"HardwareVersion_TargetBeforeBoard", 147, EncodeTwoIntOneBoolString(7, 2, 0, false, "HW 1.2"),
         {"diag2 OnDeviceHardwareVersionA(7,\"HW 1.2\",6)", "diag2 OnDeviceHardwareVersionWithBoardA(2,7,\"HW 1.2\")",
          "diag2 OnDeviceHardwareVersionWithBoardW(2,7,L\"HW 1.2\")",
          "diag3 OnDeviceHardwareVersionWithBoardA(2,7,\"HW 1.2\")",
          "diag3 OnDeviceHardwareVersionWithBoardW(2,7,L\"HW 1.2\")"}},
        {"HardwareVersion_CutAt63", 147, EncodeTwoIntOneBoolString(7, 2, 0, false, std::string(70, 'v')),
         {"diag2 OnDeviceHardwareVersionA(7,\"" + std::string(63, 'v') + "\",63)",
          "diag2 OnDeviceHardwareVersionWithBoardA(2,7,\"" + std::string(63, 'v') + "\")",
          "diag2 OnDeviceHardwareVersionWithBoardW(2,7,L\"" + std::string(63, 'v') + "\")",
          "diag3 OnDeviceHardwareVersionWithBoardA(2,7,\"" + std::string(63, 'v') + "\")",
          "diag3 OnDeviceHardwareVersionWithBoardW(2,7,L\"" + std::string(63, 'v') + "\")"}},
        {"MouseStateChange", 160, Ints({2}), Both("adv", "OnMouseStateChange(2)")},
        {"RawData", 162, EncodeTwoIntBuf(1, 2, Bytes("\x0a\x0b", 2)),
         {"adv2 OnRawDataFromController(1,2,[0a 0b],2)", "diag3 OnRawDataFromController(1,2,[0a 0b],2)"}},
        {"RawData_EmptyIsNull", 162, EncodeTwoIntBuf(1, 2, Bytes()),
         {"adv2 OnRawDataFromController(1,2,null,0)", "diag3 OnRawDataFromController(1,2,null,0)"}},
        {"BatteryState", 163, Ints({1, 2}), Both("bs", "OnUpdateBatteryStatus(1,2)")},
        {"StylusTipState", 167, Ints({1, 2}), Both("bs", "OnUpdateStylusTipStatus(1,2)")},
        {"RightClickBubble", 183, Ints({1, 2}), Both("bs", "OnRightClickBubble(1,2)")},
        {"Reregister_NotConnected", 222, Bytes(), {}},
        {"LorixState", 226, Ints({1, 2}), Both("bs", "OnUpdateLorixStatus(1,2)")},
        {"BoardMute", 256, Ints({3, 1}), Both("bs", "OnBoardMute(3,true)")},
        {"PenTrayExists", 261, Ints({2, 0}), Both("bs", "OnPenTrayExists(2,false)")},
        {"HardwareParameter", 264, EncodeVarData({S::Int32(1), S::Int32(2), S::Double(2.5)}),
         Both("diag", "OnGetHardwareParameter(1,2,2.5)")},
        {"HardwareParameter_TwoItemsGiveZeros", 264, EncodeVarData({S::Int32(1), S::Int32(2)}),
         Both("diag", "OnGetHardwareParameter(0,0,0)")},
        {"BubbleNotification", 269, Ints({1, 2, 3, 4}), Both("bs", "OnBubbleNotification(1,2,3,4)")},
        {"GalvestBattery", 279, Ints({1, 2, 3}), Both("bs", "OnGalvestBatteryStatus(1,2,3)")},
        {"MultiPointContact", 285, EncodeContacts({contact}),
         Both("adv", "OnMultiPointContact([(wnd:0 1 7 8 0 1 2.75 3.75 4.75 5.75 6.75 7.75 8.75 9.75)])")},
        {"Gesture_Down", 296, withState(gesture, 0), Both("adv", "OnGestureDown(9,wnd:534774051,4,5,6,1.5,2.5)")},
        {"Gesture_Move", 296, withState(gesture, 1), Both("adv", "OnGestureMove(9,wnd:534774051,4,5,6,1.5,2.5)")},
        {"Gesture_Up", 296, withState(gesture, 2), Both("adv", "OnGestureUp(9,wnd:534774051,4,5,6,1.5,2.5)")},
        {"Gesture_State3", 296, withState(gesture, 3), {}},
        {"CameraPositions", 298,
         EncodeVarData({S::Int32(1), S::Float(1.5f), S::Float(2.5f), S::Float(3.5f), S::Float(4.5f)}),
         Both("adv", "OnTavoCameraPositions(1,1.5,2.5,3.5,4.5)")},
        {"BoardCapabilities", 302, Ints({1, 2, 3}), Both("adv", "OnBoardCapabilities(1,2,3)")},
        {"FirmwareChecksums", 303, EncodeVarData({S::Int32(1), S::Int32(2), S::Int32(0x1FF), S::StringW("abc")}),
         Join({Both("diag", "OnFirmwareChecksumsW(1,2,255,L\"abc\")"),
               Both("diag", "OnFirmwareChecksumsA(1,2,255,\"abc\")")})},
        {"FirmwareChecksums_NarrowItem", 303,
         EncodeVarData({S::Int32(1), S::Int32(2), S::Int32(3), S::StringA("abc")}),
         Join({Both("diag", "OnFirmwareChecksumsW(1,2,3,L\"abc\")"), Both("diag", "OnFirmwareChecksumsA(1,2,3,\"abc\")")})},
        {"FirmwareChecksums_EmptyTextRaisesNothing", 303,
         EncodeVarData({S::Int32(1), S::Int32(2), S::Int32(3), S::StringW("")}), {}},
        {"QZStarted", 309, Ints({1}), Both("bs", "OnQZCalibrationStarted(1)")},
        {"QZCanceled", 310, Ints({2}), Both("bs", "OnQZCalibrationCanceled(2)")},
        {"QZFinished", 311, Ints({3}), Both("bs", "OnQZCalibrationFinished(3)")},
        {"QZStatus", 312, Ints({1, 2, 3}), Both("bs", "OnQZCalibrationStatus(1,2,3)")},
        {"QZPointQuery", 313,
         EncodeVarData({S::Int32(1), S::Int32(2), S::Int32(3), S::Float(1.5f), S::Float(2.5f)}),
         Both("bs", "OnQZCalibrationPointQuery(1,2,3,1.5,2.5)")},
        {"TargetColorChange", 314, Ints({1, 2}), Both("bs", "OnCalibrateTargetColorChange(1,2)")},
        {"IntHardwareParameter", 315, EncodeVarData({S::Int32(1), S::Int32(2), S::Int32(-1)}),
         Both("diag", "OnGetIntHardwareParameter(1,2,4294967295)")},
        {"CalibrateError", 317, Ints({1, 2}), Both("bs", "OnTavoCalibrationError(1,2)")},
        {"TrackerDataEx", 318, EncodeCameraTargetLists(2, {{target}, {}}),
         Both("adv", "OnTavoTrackerDataEx(2,2,[[1/1.5/2.5/4] []])")},
        {"TrackerDataEx_NoLists", 318, EncodeCameraTargetLists(2, {}), Both("adv", "OnTavoTrackerDataEx(2,0,null)")},
        {"ProximityState", 324, Ints({1, 2}), Both("adv", "OnProximityStateChange(1,2)")},
        {"GestureEx_Down", 325, withState(gestureEx, 0),
         Both("adv", "OnGestureDownEx(9,wnd:534774051,4,5,6,1.5,2.5,10,11,12,13)")},
        {"GestureEx_Move", 325, withState(gestureEx, 1),
         Both("adv", "OnGestureMoveEx(9,wnd:534774051,4,5,6,1.5,2.5,10,11,12,13)")},
        {"GestureEx_Up", 325, withState(gestureEx, 2), Both("adv", "OnGestureUpEx(9,wnd:534774051,4,5,6,1.5,2.5,10,11,12,13)")},
        {"GestureEx_State3", 325, withState(gestureEx, 3), {}},
        {"WindowState", 332, Ints({1, 0x1FE00123, 3, 4}), Both("adv", "OnWindowState(1,wnd:534774051,3,4)")},
        {"Volume", 336, EncodeVarData({S::Int32(1), S::Int32(2), S::Float(0.5f)}), Both("bs", "OnVolume(1,2,0.5)")},
        {"Mute", 337, Ints({1, 2, 3}), Both("bs", "OnMute(1,2,true)")},
        {"CalligraphicInkDefault", 339, Ints({1}), Both("bs", "OnCalligraphicInkDefault(true)")},
        {"AttributionState", 348, Ints({2}), Both("main", "OnAttributionStateChange(2)")},
        {"HIDOnly_Sdk3Only", 350, Ints({1, 1}), {"adv3 OnGetDeviceIsHIDOnly(1,true)"}},
        {"VDQScalerVersion", 360, Ints({1, 2, 3, 4, 5}), Both("diag", "OnVDQScalerVersion(1,2,3,4,5)")},
    };
}

}  // namespace cataloguetest
