// boardprobe: the smallest real client of the board SDK, on its public
// facades only. It connects to the board service (through the per-user port
// file, or by discovery when that file says so), lists the boards by their
// numbers, then prints every event the SDK2 facades raise for a while, one
// line each with the event-handler operation's name and its values. Events
// are dispatched on the probe's own thread through VXSDKProcessData, as a
// program with an event loop does. Used by the main job against the
// simulated board service.
#include <atomic>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>

#include "VXSDK2.h"

namespace {

// A board number travels in the low 8 bits of a pointer id.
const int kMaxBoardNumber = 255;
// The status the cache gives a board it does not hold.
const int kStatusAbsent = 4;

// Asks the SDK about numbers from 0 upwards and stops as soon as as many boards are listed as the
// count taken at the start. With a count of 2 and boards 0 and 3 in the cache, the scan ends after
// number 3 instead of running on to 255. main calls this once when connected and again after a
// status change.
void PrintBoards(CVXSDK2& sdk, CVXSDK2Advanced& advanced, CVXSDK2BoardSettings& settings) {
    const int count = sdk.VXSDKGetBoardCount();
    std::printf("boards: %d known, %d connected\n", count, sdk.VXSDKGetConnectedBoardCount());
    int listed = 0;
    for (int board = 0; board <= kMaxBoardNumber && listed < count; ++board) {
        // Status and model are read together because neither decides alone: a board with the
        // absent status but a non-zero model is still listed and still counts towards the total.
        const int status = advanced.VXSDKGetBoardStatus(board);
        const int model = settings.VXSDKGetBoardModelNumber(board);
        // A board not in the cache reads as absent, of model 0.
        if (status == kStatusAbsent && model == 0) continue;
        ++listed;
        // A fresh string for each board, so a name left by the previous one cannot show up here.
        // Its pointer is tested before printing because passing null to %s is undefined.
        CVXSDKStringT<char> name;
        settings.VXSDKGetBoardDisplayNameA(board, name);
        std::printf("  board %d: model %d, status %d, name \"%s\"\n", board, model, status,
                    name.m_pString ? name.m_pString : "");
    }
    // What the scan could not list is reported as a remainder, so the printed numbers add up: a
    // count of 3 with two boards listed gives "1 more absent".
    if (listed < count) std::printf("  %d more absent\n", count - listed);
    // Output into a pipe or file is held back by stdio, so the flush lets a reader see the list
    // while the probe is still running.
    std::fflush(stdout);
}

// What an event's values look like on the probe's line.
struct SBytes {
    // Pointer and length travel as one value, so that they print as one item. Passed bare, an
    // unsigned char pointer would match no text overload, convert to bool and print as "true". The
    // bytes belong to the caller and are not kept after the line is built.
    const unsigned char* pBytes;
    int iLength;
};
// The same pairing for an array of camera lists: iCount is the number of elements behind pLists,
// not the number of targets in them.
struct STargetLists {
    const CVXSDKCameraTargetList* pLists;
    int iCount;
};

// The overload set PrintEvent picks from by argument type. The SDK's enumeration values have no
// overload of their own and print as plain numbers through an integer one. An overload for another
// built-in type must be declared above PrintEvent, since a template looks such names up where it
// is defined.
void Append(std::string& line, int value) { line += std::to_string(value); }
void Append(std::string& line, unsigned int value) { line += std::to_string(value); }
void Append(std::string& line, unsigned long value) { line += std::to_string(value); }
// Bytes print as numbers: 65 gives "65", where appending the byte itself to the string would give
// "A".
void Append(std::string& line, unsigned char value) { line += std::to_string(static_cast<unsigned int>(value)); }
// Pointers convert to bool implicitly, so a pointer type without an overload of its own compiles
// and lands here, printing "true" instead of its contents. Give such a type its own overload or a
// wrapper like SBytes.
void Append(std::string& line, bool value) { line += value ? "true" : "false"; }
// %g keeps six significant digits and drops trailing zeros: 0.5 prints as "0.5" and 1234567 as
// "1.23457e+06". The decimal sign follows the locale main sets, so it can be a comma.
void Append(std::string& line, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    line += text;
}
// Widening 0.1f to double gives about 0.10000000149, but the six digits of %g still print "0.1".
void Append(std::string& line, float value) { Append(line, static_cast<double>(value)); }
// A null pointer prints as the bare word null and an empty text as two quotes, so the two can be
// told apart in the output.
void Append(std::string& line, const char* text) { line += text ? "\"" + std::string(text) + "\"" : "null"; }
// Wide texts in the locale's multibyte form.
void Append(std::string& line, const wchar_t* text) {
    // Checked before the loop, which dereferences the pointer at once; the result is the same bare
    // null as for narrow text.
    if (text == nullptr) {
        line += "null";
        return;
    }
    std::string narrow;
    // The conversion state is carried from one character to the next, as encodings with shift
    // sequences need; zero-initialised, it is the initial state.
    std::mbstate_t state{};
    for (const wchar_t* c = text; *c; ++c) {
        // MB_LEN_MAX is the compile-time upper bound for one character in every supported locale,
        // so the array has room whatever locale is set.
        char bytes[MB_LEN_MAX];
        const size_t n = std::wcrtomb(bytes, *c, &state);
        // wcrtomb returns -1 for a character the locale cannot express and leaves the state
        // unspecified, so the state is reset before going on. One such character costs a single
        // '?' and the rest of the text is still converted.
        if (n == static_cast<size_t>(-1)) {
            narrow += '?';
            state = std::mbstate_t{};
        } else {
            // The length is passed because wcrtomb adds no terminator here. In a UTF-8 locale an é
            // arrives as two bytes, so n is 2.
            narrow.append(bytes, n);
        }
    }
    line += "\"" + narrow + "\"";
}
// The window is shown as its handle in hexadecimal, the form X tools use too, so a line can be
// matched with their output.
void Append(std::string& line, const CVXSDKWnd& window) {
    char text[32];
    std::snprintf(text, sizeof text, "window 0x%lx", window.GetWindow());
    line += text;
}
// The number of contacts stands for the whole list; their positions are not printed.
void Append(std::string& line, const CVXSDKContactList& contacts) {
    line += std::to_string(contacts.GetCount()) + " contacts";
}
// The size stands for the contents, which keeps large blocks off the line. A null pointer prints
// "no bytes" whatever length came with it.
void Append(std::string& line, const SBytes& bytes) {
    line += bytes.pBytes ? std::to_string(bytes.iLength) + " bytes" : std::string("no bytes");
}
// Adds up the targets of all lists: two lists holding 3 and 1 give "2 camera lists, 4 targets".
// With a null pointer the loop does not start, so the list count is printed as received, with 0
// targets.
void Append(std::string& line, const STargetLists& lists) {
    int targets = 0;
    for (int i = 0; lists.pLists && i < lists.iCount; ++i) targets += lists.pLists[i].GetCount();
    line += std::to_string(lists.iCount) + " camera lists, " + std::to_string(targets) + " targets";
}

// One line per event: "event: <operation>(<values>)", with the operation's
// name in the SDK's event-handler interfaces.
template <class... T>
void PrintEvent(const char* operation, const T&... values) {
    // The line is built whole before it is printed. PrintEvent("OnXYDown", 10, 20, 0, 1) gives
    // "event: OnXYDown(10, 20, 0, 1)"; an operation without values gives an empty pair of
    // brackets, because the expansion below is then empty.
    std::string line = std::string("event: ") + operation + "(";
    // Suppresses the separator before the first value. The comma fold runs strictly from left to
    // right, so the flag is cleared before the second value is reached and the values keep their
    // argument order.
    bool first = true;
    ((line += first ? "" : ", ", first = false, Append(line, values)), ...);
    line += ")\n";
    // One fputs call for the whole line: stdio locks the stream for each call, so a status change
    // printed from another thread cannot land inside this line. The text is not used as a format
    // either, so a percent sign in a board's XML prints as it is.
    std::fputs(line.c_str(), stdout);
}

// Prints every event the SDK2 facades raise: the main, advanced,
// board-settings, diagnostics and board-test families. The engine calls
// OnMessageReceived on its delivering thread; everything else runs on the
// probe's thread inside VXSDKProcessData (a board status change may also come
// from the thread of a board-cache query that fetched the first list).
class CProbeHandler : public CVXSDK2EventHandler,
                      public CVXSDK2AdvancedEventHandler,
                      public CVXSDK2BoardSettingsEventHandler,
                      public CVXSDK2DiagEventHandler,
                      public CVXSDK2TestEventHandler {
public:
    // Set on the delivering thread and taken by the loop in main, hence atomic. It says that
    // something is waiting, not how much: several messages between two polls leave the same single
    // true.
    std::atomic<bool> m_bQueued{false};
    // Tells main to list the boards again. Atomic because the callback that sets it may run on a
    // thread other than the probe's.
    std::atomic<bool> m_bStatusChanged{false};

    // Does no dispatching itself. The events are printed when main sees the flag and calls
    // VXSDKProcessData, which keeps the delivering thread out of the printing handlers.
    bool OnMessageReceived() override {
        m_bQueued.store(true);
        return true;
    }

    // Main family.
    void OnXYDown(int x, int y, int a, int b) override { PrintEvent("OnXYDown", x, y, a, b); }
    void OnXYMove(int x, int y, int a, int b) override { PrintEvent("OnXYMove", x, y, a, b); }
    void OnXYUp(int x, int y, int a, int b) override { PrintEvent("OnXYUp", x, y, a, b); }
    void OnXYHover(int x, int y, int a, int b) override { PrintEvent("OnXYHover", x, y, a, b); }
    void OnXYNonProjectedDown(int x, int y, int a, int b) override { PrintEvent("OnXYNonProjectedDown", x, y, a, b); }
    void OnXYNonProjectedMove(int x, int y, int a, int b) override { PrintEvent("OnXYNonProjectedMove", x, y, a, b); }
    void OnXYNonProjectedUp(int x, int y, int a, int b) override { PrintEvent("OnXYNonProjectedUp", x, y, a, b); }
    void OnXYNonProjectedHover(int x, int y, int a, int b) override {
        PrintEvent("OnXYNonProjectedHover", x, y, a, b);
    }
    // The wide form passes through the locale conversion in Append, so characters the locale lacks
    // become '?'; the narrow form below is printed byte for byte.
    void OnXMLAnnotW(wchar_t* xml) override { PrintEvent("OnXMLAnnotW", static_cast<const wchar_t*>(xml)); }
    void OnXMLAnnotA(char* xml) override { PrintEvent("OnXMLAnnotA", static_cast<const char*>(xml)); }
    void OnNoTool(int board) override { PrintEvent("OnNoTool", board); }
    void OnPen(int board) override { PrintEvent("OnPen", board); }
    void OnEraser(int board) override { PrintEvent("OnEraser", board); }
    void OnRectangle(int board) override { PrintEvent("OnRectangle", board); }
    void OnLine(int board) override { PrintEvent("OnLine", board); }
    void OnCircle(int board) override { PrintEvent("OnCircle", board); }
    void OnStamp(int board) override { PrintEvent("OnStamp", board); }
    void OnXMLToolChangeW(int board, wchar_t* xml) override {
        PrintEvent("OnXMLToolChangeW", board, static_cast<const wchar_t*>(xml));
    }
    void OnXMLToolChangeA(int board, char* xml) override {
        PrintEvent("OnXMLToolChangeA", board, static_cast<const char*>(xml));
    }
    void OnPrint(int value) override { PrintEvent("OnPrint", value); }
    void OnNext(int value) override { PrintEvent("OnNext", value); }
    void OnPrevious(int value) override { PrintEvent("OnPrevious", value); }
    void OnClear(int value) override { PrintEvent("OnClear", value); }
    // The event line is printed before the flag is set, so it stands ahead of the board list it
    // leads to. The list is left to main, after VXSDKProcessData has returned, so this callback
    // makes no SDK query of its own.
    void OnVXSDKBoardStatusChange() override {
        PrintEvent("OnVXSDKBoardStatusChange");
        m_bStatusChanged.store(true);
    }
    void OnAttributionStateChange(VXSDK_ATTR_STATE state) override { PrintEvent("OnAttributionStateChange", state); }

    // Advanced family.
    void OnTavoTrackerData(int board, unsigned char a, unsigned char b, unsigned char c) override {
        PrintEvent("OnTavoTrackerData", board, a, b, c);
    }
    void OnTavoTrackerDataEx(int board, int count, CVXSDKCameraTargetList* lists) override {
        // The callback gives the count before the pointer, while STargetLists holds the pointer
        // first, so the two are swapped here.
        PrintEvent("OnTavoTrackerDataEx", board, STargetLists{lists, count});
    }
    void OnTavoRawWidthHeight(int board, int width, int height) override {
        PrintEvent("OnTavoRawWidthHeight", board, width, height);
    }
    void OnTavoAspectRatioAndDeltaAngles(double a, double b, double c, double d, double e) override {
        PrintEvent("OnTavoAspectRatioAndDeltaAngles", a, b, c, d, e);
    }
    void OnTavoCameraPositions(int board, float a, float b, float c, float d) override {
        PrintEvent("OnTavoCameraPositions", board, a, b, c, d);
    }
    void OnXYDownRaw(int x, int y, int a, int b) override { PrintEvent("OnXYDownRaw", x, y, a, b); }
    void OnXYMoveRaw(int x, int y, int a, int b) override { PrintEvent("OnXYMoveRaw", x, y, a, b); }
    void OnXYUpRaw(int x, int y, int a, int b) override { PrintEvent("OnXYUpRaw", x, y, a, b); }
    void OnXYHoverRaw(int x, int y, int a, int b) override { PrintEvent("OnXYHoverRaw", x, y, a, b); }
    void OnRightMouse(int value) override { PrintEvent("OnRightMouse", value); }
    void OnMiddleMouse(int value) override { PrintEvent("OnMiddleMouse", value); }
    void OnFloatMouse(int value) override { PrintEvent("OnFloatMouse", value); }
    void OnKeyboard(int value) override { PrintEvent("OnKeyboard", value); }
    void OnPenTrayButton(VXSDK_BUTTON_ACTION action, int pointer) override {
        PrintEvent("OnPenTrayButton", action, pointer);
    }
    void OnTavoMultiPointerMode(int board, bool on) override { PrintEvent("OnTavoMultiPointerMode", board, on); }
    void OnMouseStateChange(VXSDK_MOUSE_STATE state) override { PrintEvent("OnMouseStateChange", state); }
    void OnRawDataFromController(int board, int value, unsigned char* bytes, int length) override {
        // The block counts as one value: board 0, value 7 and 64 bytes print as
        // "OnRawDataFromController(0, 7, 64 bytes)".
        PrintEvent("OnRawDataFromController", board, value, SBytes{bytes, length});
    }
    // The list comes as a reference and is passed on by const reference, so it is neither copied
    // nor changed on its way to Append.
    void OnMultiPointContact(CVXSDKContactList& contacts) override { PrintEvent("OnMultiPointContact", contacts); }
    void OnGestureDown(int a, CVXSDKWnd& w, VXSDK_GESTURE_TYPE t, int b, int c, float d, float e) override {
        PrintEvent("OnGestureDown", a, w, t, b, c, d, e);
    }
    void OnGestureMove(int a, CVXSDKWnd& w, VXSDK_GESTURE_TYPE t, int b, int c, float d, float e) override {
        PrintEvent("OnGestureMove", a, w, t, b, c, d, e);
    }
    void OnGestureUp(int a, CVXSDKWnd& w, VXSDK_GESTURE_TYPE t, int b, int c, float d, float e) override {
        PrintEvent("OnGestureUp", a, w, t, b, c, d, e);
    }
    void OnGestureDownEx(int a, CVXSDKWnd& w, VXSDK_GESTURE_TYPE t, int b, int c, float d, float e, int f, int g,
                         int h, int i) override {
        PrintEvent("OnGestureDownEx", a, w, t, b, c, d, e, f, g, h, i);
    }
    void OnGestureMoveEx(int a, CVXSDKWnd& w, VXSDK_GESTURE_TYPE t, int b, int c, float d, float e, int f, int g,
                         int h, int i) override {
        PrintEvent("OnGestureMoveEx", a, w, t, b, c, d, e, f, g, h, i);
    }
    void OnGestureUpEx(int a, CVXSDKWnd& w, VXSDK_GESTURE_TYPE t, int b, int c, float d, float e, int f, int g,
                       int h, int i) override {
        PrintEvent("OnGestureUpEx", a, w, t, b, c, d, e, f, g, h, i);
    }
    void OnBoardCapabilities(int board, VXSDK_BOARD_CAPABILITIES capability, int value) override {
        PrintEvent("OnBoardCapabilities", board, capability, value);
    }
    void OnProximityStateChange(int board, VXSDK_PROXIMITY_STATE state) override {
        PrintEvent("OnProximityStateChange", board, state);
    }
    void OnWindowState(_VXSDK_WINDOW_STATE state, CVXSDKWnd window, _VXSDK_WND_FLAGS flags, int value) override {
        PrintEvent("OnWindowState", state, window, flags, value);
    }

    // Board-settings family.
    void OnTavoCalibrateGotoNextPt(int board) override { PrintEvent("OnTavoCalibrateGotoNextPt", board); }
    void OnCalibrateTargetColorChange(int board, int color) override {
        PrintEvent("OnCalibrateTargetColorChange", board, color);
    }
    void OnTavoCalibrationError(int board, _VXSDK_CALIBRATION_ERROR error) override {
        PrintEvent("OnTavoCalibrationError", board, error);
    }
    void OnVXSDKCameraEnumerationState(int state) override { PrintEvent("OnVXSDKCameraEnumerationState", state); }
    void OnVXSDK3CameraSupportMode(int board, bool on) override { PrintEvent("OnVXSDK3CameraSupportMode", board, on); }
    void OnQZCalibrationStarted(int board) override { PrintEvent("OnQZCalibrationStarted", board); }
    void OnQZCalibrationCanceled(int board) override { PrintEvent("OnQZCalibrationCanceled", board); }
    void OnQZCalibrationFinished(int board) override { PrintEvent("OnQZCalibrationFinished", board); }
    void OnQZCalibrationStatus(int board, int a, int b) override { PrintEvent("OnQZCalibrationStatus", board, a, b); }
    void OnQZCalibrationPointQuery(int board, int a, int b, float x, float y) override {
        PrintEvent("OnQZCalibrationPointQuery", board, a, b, x, y);
    }
    // The flag comes before the board number in this operation and the next, and the line keeps
    // that order: "OnBringUpAcetate(true, 0)".
    void OnBringUpAcetate(bool on, int board) override { PrintEvent("OnBringUpAcetate", on, board); }
    void OnBringUpAcetateOnBoardOrTile(bool on, int board, int tile) override {
        PrintEvent("OnBringUpAcetateOnBoardOrTile", on, board, tile);
    }
    void OnErrorLogChanged() override { PrintEvent("OnErrorLogChanged"); }
    void OnUpdateBatteryStatus(int board, int status) override { PrintEvent("OnUpdateBatteryStatus", board, status); }
    void OnUpdateStylusTipStatus(int board, int status) override {
        PrintEvent("OnUpdateStylusTipStatus", board, status);
    }
    void OnRightClickBubble(int board, int type) override { PrintEvent("OnRightClickBubble", board, type); }
    void OnUpdateLorixStatus(int board, int status) override { PrintEvent("OnUpdateLorixStatus", board, status); }
    void OnFerrypadMute(int board, bool muted) override { PrintEvent("OnFerrypadMute", board, muted); }
    void OnBoardMute(int board, bool muted) override { PrintEvent("OnBoardMute", board, muted); }
    void OnPenTrayExists(int board, bool exists) override { PrintEvent("OnPenTrayExists", board, exists); }
    void OnBubbleNotification(int board, _VXSDK_BUBBLE_NOTIFICATION_TYPE type, int x, int y) override {
        PrintEvent("OnBubbleNotification", board, type, x, y);
    }
    void OnGalvestBatteryStatus(int board, int pen, int status) override {
        PrintEvent("OnGalvestBatteryStatus", board, pen, status);
    }
    void OnVolume(int board, _VXSDK_VOLUME_DEVICE device, float volume) override {
        PrintEvent("OnVolume", board, device, volume);
    }
    void OnMute(int board, _VXSDK_MUTE_DEVICE device, bool muted) override { PrintEvent("OnMute", board, device, muted); }
    void OnCalligraphicInkDefault(bool on) override { PrintEvent("OnCalligraphicInkDefault", on); }

    // Diagnostics family.
    void OnTavoFWFlashCompletedPercentage(int percent) override {
        PrintEvent("OnTavoFWFlashCompletedPercentage", percent);
    }
    void OnTavoFWFlashTotalPercentage(int percent) override { PrintEvent("OnTavoFWFlashTotalPercentage", percent); }
    void OnTavoFWFlashResult(bool ok) override { PrintEvent("OnTavoFWFlashResult", ok); }
    void OnTavoAllCamsAlive(bool alive) override { PrintEvent("OnTavoAllCamsAlive", alive); }
    void OnTAVOFWFileNotFoundA(char* name) override { PrintEvent("OnTAVOFWFileNotFoundA", static_cast<const char*>(name)); }
    void OnTAVOFWFileNotFoundW(wchar_t* name) override {
        PrintEvent("OnTAVOFWFileNotFoundW", static_cast<const wchar_t*>(name));
    }
    void OnTavoFWFlashWizardResult(int result) override { PrintEvent("OnTavoFWFlashWizardResult", result); }
    // Length and pointer become one value, and the camera number, though a byte, prints as a
    // number: "OnTavoCameraPixels(1280 bytes, 2, 0)".
    void OnTavoCameraPixels(unsigned char* bytes, int length, TAVO_TARGET target, unsigned char camera) override {
        PrintEvent("OnTavoCameraPixels", SBytes{bytes, length}, target, camera);
    }
    void OnTavoDeviceTargetSectorInProgress(int a, int b, int c) override {
        PrintEvent("OnTavoDeviceTargetSectorInProgress", a, b, c);
    }
    void OnRow_Delay(int a, int b, int c) override { PrintEvent("OnRow_Delay", a, b, c); }
    void OnFrame_Delay(int a, int b, int c) override { PrintEvent("OnFrame_Delay", a, b, c); }
    void OnStart_Col(int a, int b, int c) override { PrintEvent("OnStart_Col", a, b, c); }
    void OnStart_Row(int a, int b, int c) override { PrintEvent("OnStart_Row", a, b, c); }
    void OnAtod_Gain(int a, unsigned char b, unsigned char c, unsigned char d) override {
        PrintEvent("OnAtod_Gain", a, b, c, d);
    }
    void OnRow_Integration(int a, int b, int c) override { PrintEvent("OnRow_Integration", a, b, c); }
    // The text is read up to its terminating zero, so it has to be terminated; size is printed as
    // a value of its own and does not limit the reading. The same holds for the narrow form below.
    void OnTavoCamSerialNumsW(int board, TAVO_TARGET target, wchar_t* text, int size) override {
        PrintEvent("OnTavoCamSerialNumsW", board, target, static_cast<const wchar_t*>(text), size);
    }
    void OnTavoCamSerialNumsA(int board, TAVO_TARGET target, char* text, int size) override {
        PrintEvent("OnTavoCamSerialNumsA", board, target, static_cast<const char*>(text), size);
    }
    void OnTavoFwVersions(int board, TAVO_TARGET target, unsigned char part, int a, int b) override {
        PrintEvent("OnTavoFwVersions", board, target, part, a, b);
    }
    void OnTavoFwUpgradeInfo(TAVO_TARGET target, unsigned char part, int a, int b) override {
        PrintEvent("OnTavoFwUpgradeInfo", target, part, a, b);
    }
    void OnTavoFwChecksums(int board, TAVO_TARGET target, unsigned char part, unsigned long sum) override {
        PrintEvent("OnTavoFwChecksums", board, target, part, sum);
    }
    void OnFirmwareChecksumsW(int board, TAVO_TARGET target, unsigned char part, wchar_t* text) override {
        PrintEvent("OnFirmwareChecksumsW", board, target, part, static_cast<const wchar_t*>(text));
    }
    void OnFirmwareChecksumsA(int board, TAVO_TARGET target, unsigned char part, char* text) override {
        PrintEvent("OnFirmwareChecksumsA", board, target, part, static_cast<const char*>(text));
    }
    void OnTavoCalibrationData(unsigned char* bytes, int length) override {
        PrintEvent("OnTavoCalibrationData", SBytes{bytes, length});
    }
    void OnDeviceCheckUpgrade(int a, int b) override { PrintEvent("OnDeviceCheckUpgrade", a, b); }
    void OnDeviceFlashPercentage(int percent) override { PrintEvent("OnDeviceFlashPercentage", percent); }
    void OnDeviceFlashStep(int step) override { PrintEvent("OnDeviceFlashStep", step); }
    void OnDeviceFlashError(int error) override { PrintEvent("OnDeviceFlashError", error); }
    void OnDeviceHardwareVersionA(TAVO_TARGET target, char* text, int length) override {
        PrintEvent("OnDeviceHardwareVersionA", target, static_cast<const char*>(text), length);
    }
    void OnDeviceHardwareVersionWithBoardA(int board, TAVO_TARGET target, const char* text) override {
        PrintEvent("OnDeviceHardwareVersionWithBoardA", board, target, text);
    }
    void OnDeviceHardwareVersionWithBoardW(int board, TAVO_TARGET target, const wchar_t* text) override {
        PrintEvent("OnDeviceHardwareVersionWithBoardW", board, target, text);
    }
    // The value goes through %g, so a parameter with more than six significant digits is shown
    // rounded.
    void OnGetHardwareParameter(int board, _VXSDK_HARDWARE_PARAMETER parameter, double value) override {
        PrintEvent("OnGetHardwareParameter", board, parameter, value);
    }
    // The unsigned overload keeps values above the int range as they are: 4294967295 does not turn
    // into -1.
    void OnGetIntHardwareParameter(int board, _VXSDK_INT_HARDWARE_PARAMETER parameter, unsigned int value) override {
        PrintEvent("OnGetIntHardwareParameter", board, parameter, value);
    }
    void OnVDQScalerVersion(int board, int a, int b, int c, int d) override {
        PrintEvent("OnVDQScalerVersion", board, a, b, c, d);
    }

    // Board-test family.
    void OnBoardTestMsg(int a, int b) override { PrintEvent("OnBoardTestMsg", a, b); }
};

// Returns the exit status for main to pass on: 0 when help was asked for, 2 for an argument that
// is not understood. The text goes to standard output in both cases.
int Usage(const char* arg) {
    std::printf("usage: boardprobe [--wait SECONDS]\n"
                "Connects to the board service, lists its boards and prints every event the\n"
                "SDK2 facades raise for SECONDS seconds (default 3).\n");
    return std::strcmp(arg, "--help") == 0 ? 0 : 2;
}

}  // namespace

// Runs in a fixed order: arguments, handlers on, wait for the service, first board list, event
// loop, handlers off. The exit status is 0 after a full run, 1 when the service was not reached
// and 2 for a wrong argument.
int main(int argc, char** argv) {
    // Board names are converted to the locale's multibyte text.
    std::setlocale(LC_ALL, "");
    // The usage text names this default as well, so the two have to be changed together.
    int waitSeconds = 3;
    for (int i = 1; i < argc; ++i) {
        // A --wait at the end of the line has no value and falls through to Usage, giving status
        // 2. atoi turns text that is not a number into 0; with 0 or less the boards are still
        // listed, but the event loop does not run.
        if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc)
            waitSeconds = std::atoi(argv[++i]);
        else
            return Usage(argv[i]);
    }

    // Declared before the facades because locals are destroyed in reverse order: the handler
    // outlives the objects it is registered with, and sdk outlives the four facades built on its
    // address.
    CProbeHandler handler;
    CVXSDK2 sdk(true);
    CVXSDK2Advanced advanced(&sdk);
    CVXSDK2BoardSettings settings(&sdk);
    CVXSDK2Diag diag(&sdk);
    CVXSDK2Test test(&sdk);
    // The main handler first on and last off: while it is registered, every
    // event waits for the probe's thread.
    const auto setHandlers = [&](bool on) {
        if (on) sdk.SetEventHandler(&handler);
        // The same object serves all five facades; each call converts its address to the base
        // class that facade expects.
        advanced.SetEventHandler(on ? &handler : nullptr);
        settings.SetEventHandler(on ? &handler : nullptr);
        diag.SetEventHandler(on ? &handler : nullptr);
        test.SetEventHandler(on ? &handler : nullptr);
        if (!on) sdk.SetEventHandler(nullptr);
    };
    // Registered before the connection is checked, so a message announced during the wait already
    // sets m_bQueued. The flag stays set until the event loop takes it.
    setHandlers(true);
    if (!advanced.VXSDKIsConnected()) {
        std::printf("board service: not reachable yet, waiting\n");
        std::fflush(stdout);
        // At most 50 pauses of 100 ms, about 5 seconds in all. The connection is tested before
        // each pause, so the wait ends soon after the service appears.
        for (int i = 0; i < 50 && !advanced.VXSDKIsConnected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Asked afresh instead of judging by the loop counter, so a connection made during the last
    // pause still counts.
    if (!advanced.VXSDKIsConnected()) {
        std::printf("board service: not reachable\n");
        // The handlers come off on this early way out too, before the locals they point to are
        // destroyed.
        setHandlers(false);
        return 1;
    }
    std::printf("board service: connected\n");
    // The first list fetched raises a status change of its own.
    PrintBoards(sdk, advanced, settings);
    // Cleared so that the change raised by that first fetch does not make the loop print the same
    // list again. m_bQueued is left alone, since messages announced so far still have to be
    // processed.
    handler.m_bStatusChanged.store(false);

    // The time starts after the connection and the first list, so the wait for the service does
    // not shorten it. The steady clock keeps the length right if the system time is changed
    // meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    while (std::chrono::steady_clock::now() < end) {
        // The flag is polled, so an event is printed up to about 50 ms after it was announced, and
        // the run can exceed its end by a similar amount.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The flag is taken before the messages are processed. A message announced during
        // processing sets it again and is seen on the next turn; clearing it afterwards would lose
        // that announcement.
        if (!handler.m_bQueued.exchange(false)) continue;
        sdk.VXSDKProcessData();
        // Several status changes in one dispatch lead to one list, printed after their event
        // lines.
        if (handler.m_bStatusChanged.exchange(false)) PrintBoards(sdk, advanced, settings);
        std::fflush(stdout);
    }
    setHandlers(false);
    // Success means the service was reached and the time ran out, even when no event came; whether
    // the expected events arrived has to be read from the output.
    return 0;
}
