// A handler of any family that writes every event operation it receives, with
// its arguments, to a shared log: "tag Operation(arg,arg,...)". The class
// declares the operations of every family; those of its base override the
// base's, the others are never called. Texts print as "..." (narrow) and
// L"..." (wide) or null, byte buffers as [hex] or null, windows as wnd:ID.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "VXSDKEventHandlers.h"
#include "VXSDKInternal.h"

namespace cataloguetest {

// Log picks one of these overloads for each argument by its static type. Those for built-in types
// must stand above CRecorder: argument-dependent lookup has no namespace to search for an int, so
// the template finds just what is declared before it.
inline std::string Arg(int v) { return std::to_string(v); }
inline std::string Arg(unsigned int v) { return std::to_string(v); }
// Without its own overload an unsigned long would be ambiguous, since it converts equally well to
// int, unsigned int, bool and the rest.
inline std::string Arg(unsigned long v) { return std::to_string(v); }
// A pointer type with no better overload, such as unsigned char*, would convert to bool and log as
// true or false. That is why byte buffers and target lists are wrapped in SBytesArg and SListsArg
// before they reach Log.
inline std::string Arg(bool v) { return v ? "true" : "false"; }
// Logs the byte as a number, not a character: 'A' gives 65.
inline std::string Arg(unsigned char v) { return std::to_string(static_cast<int>(v)); }
// Pads to four hex digits, so 26 logs as 0x001a. This is the one integer type that does not log in
// decimal, so expected lines must spell it this way.
inline std::string Arg(unsigned short v) {
    char text[16];
    snprintf(text, sizeof text, "0x%04x", static_cast<unsigned int>(v));
    return text;
}
// %g keeps six significant digits and drops trailing zeros: 0.5 stays 0.5, while 1234567 becomes
// 1.23457e+06. Values that differ only beyond the sixth digit log alike.
inline std::string Arg(double v) {
    char text[32];
    snprintf(text, sizeof text, "%g", v);
    return text;
}
// Widening adds digits (0.1f becomes about 0.1000000015), but six significant digits hide them, so
// the log still shows 0.1.
inline std::string Arg(float v) { return Arg(static_cast<double>(v)); }
// The quotes keep a null pointer, logged as null, apart from the text "null". Quotes and commas
// inside the text are not escaped.
inline std::string Arg(const char* v) { return v ? "\"" + std::string(v) + "\"" : "null"; }
// Characters from 128 up log as a question mark, so two texts that differ only in such characters
// give the same line. The null test must come first because the loop reads through the pointer.
inline std::string Arg(const wchar_t* v) {
    if (!v) return "null";
    std::string text = "L\"";
    for (; *v; ++v) text += *v < 128 ? static_cast<char>(*v) : '?';
    return text + "\"";
}
inline std::string Arg(const CVXSDKWnd& w) { return "wnd:" + std::to_string(w.GetWindow()); }

// A byte buffer as the operation received it.
struct SBytesArg {
    // Borrowed, not copied: the wrapper lives just for the Log call that formats it.
    const unsigned char* p;
    // Number of bytes read from p, so p must point to at least that many unless it is null.
    int n;
};
// Null gives null, and a count of zero or less gives [], so a missing buffer can be told from an
// empty one. The bytes 1 and 255 give [01 ff].
inline std::string Arg(const SBytesArg& b) {
    if (!b.p) return "null";
    std::string text = "[";
    // Room for a space, two hex digits and the terminator, the longest piece written per byte.
    char hex[4];
    for (int i = 0; i < b.n; ++i) {
        snprintf(hex, sizeof hex, i ? " %02x" : "%02x", b.p[i]);
        text += hex;
    }
    return text + "]";
}

// Each contact becomes one parenthesised group: window, state, id, data, then the ten floats,
// separated by spaces. Two contacts give [(wnd:3 ...) (wnd:4 ...)], and an empty list gives [].
// Spaces inside the group leave commas to separate the arguments of the operation.
inline std::string Arg(const CVXSDKContactList& contacts) {
    std::string text = "[";
    for (int i = 0; i < contacts.GetCount(); ++i) {
        CVXSDKContact contact;
        contacts.GetAt(i, contact);
        CVXSDKWnd wnd;
        // The outputs start at zero, so a field that GetContactData did not set would log as 0
        // instead of an indeterminate value.
        VXSDK_CONTACT_STATE state = 0;
        unsigned long id = 0;
        int data = 0;
        float f[10] = {};
        // The array index follows the parameter order, and the loop below prints in index order,
        // so the position of a float in the line identifies its parameter.
        contact.GetContactData(wnd, state, id, data, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]);
        text += (i ? " (" : "(") + Arg(wnd) + " " + Arg(state) + " " + Arg(id) + " " + Arg(data);
        for (float v : f) text += " " + Arg(v);
        text += ")";
    }
    return text + "]";
}

// `count` camera-target lists.
struct SListsArg {
    // The reader trusts this count: lists must point to at least that many elements unless it is
    // null.
    int count;
    // Borrowed for the duration of the Log call, like the pointer in SBytesArg.
    const CVXSDKCameraTargetList* lists;
};
// Each list gets its own brackets and each target prints its four values joined by slashes. Two
// lists, the first with one target 1, 0.5, 2, 3 and the second empty, give [[1/0.5/2/3] []]. A
// null pointer gives null whatever the count.
inline std::string Arg(const SListsArg& a) {
    if (!a.lists) return "null";
    std::string text = "[";
    for (int i = 0; i < a.count; ++i) {
        text += i ? " [" : "[";
        for (int j = 0; j < a.lists[i].GetCount(); ++j) {
            CVXSDKCameraTarget t;
            a.lists[i].GetAt(j, t);
            text += (j ? " " : "") + Arg(t.m_iValue1) + "/" + Arg(t.m_fValue2) + "/" + Arg(t.m_fValue3) + "/" +
                    Arg(t.m_iValue4);
        }
        text += "]";
    }
    return text + "]";
}

// One body serves each handler base. The methods carry no override keyword because which of them
// override depends on Base, so the compiler does not report a mismatch: a signature that differs
// from the base's in one parameter type still compiles as a new method, and the event is then
// missing from the log. Change a signature here only together with the base's.
template <class Base>
class CRecorder : public Base {
public:
    // The log is borrowed and must outlive the recorder, while the tag is copied. Base is
    // default-constructed.
    CRecorder(std::vector<std::string>* log, const char* tag) : m_pLog(log), m_sTag(tag) {}

    // Main families.
    void OnXYDown(int a, int b, int c, int d) { Log("OnXYDown", a, b, c, d); }
    void OnXYMove(int a, int b, int c, int d) { Log("OnXYMove", a, b, c, d); }
    void OnXYUp(int a, int b, int c, int d) { Log("OnXYUp", a, b, c, d); }
    void OnXYHover(int a, int b, int c, int d) { Log("OnXYHover", a, b, c, d); }
    // The window overloads log the same operation name as the four-int ones; the leading wnd:
    // field tells them apart, as in OnXYDown(wnd:5,1,2,3,4) against OnXYDown(1,2,3,4).
    void OnXYDown(CVXSDKWnd& w, int a, int b, int c, int d) { Log("OnXYDown", w, a, b, c, d); }
    void OnXYMove(CVXSDKWnd& w, int a, int b, int c, int d) { Log("OnXYMove", w, a, b, c, d); }
    void OnXYUp(CVXSDKWnd& w, int a, int b, int c, int d) { Log("OnXYUp", w, a, b, c, d); }
    void OnXYHover(CVXSDKWnd& w, int a, int b, int c, int d) { Log("OnXYHover", w, a, b, c, d); }
    void OnXYNonProjectedDown(int a, int b, int c, int d) { Log("OnXYNonProjectedDown", a, b, c, d); }
    void OnXYNonProjectedMove(int a, int b, int c, int d) { Log("OnXYNonProjectedMove", a, b, c, d); }
    void OnXYNonProjectedUp(int a, int b, int c, int d) { Log("OnXYNonProjectedUp", a, b, c, d); }
    void OnXYNonProjectedHover(int a, int b, int c, int d) { Log("OnXYNonProjectedHover", a, b, c, d); }
    // The text is copied into the line during the call, so the entry stays valid after the caller
    // reuses its buffer. The non-const pointer still selects the const wchar_t* overload, as
    // adding const ranks above a conversion to bool.
    void OnXMLAnnotW(wchar_t* t) { Log("OnXMLAnnotW", t); }
    void OnXMLAnnotA(char* t) { Log("OnXMLAnnotA", t); }
    void OnNoTool(int b) { Log("OnNoTool", b); }
    void OnPen(int b) { Log("OnPen", b); }
    void OnEraser(int b) { Log("OnEraser", b); }
    void OnRectangle(int b) { Log("OnRectangle", b); }
    void OnLine(int b) { Log("OnLine", b); }
    void OnCircle(int b) { Log("OnCircle", b); }
    void OnStamp(int b) { Log("OnStamp", b); }
    void OnXMLToolChangeW(int b, wchar_t* t) { Log("OnXMLToolChangeW", b, t); }
    void OnXMLToolChangeA(int b, char* t) { Log("OnXMLToolChangeA", b, t); }
    void OnPrint(int v) { Log("OnPrint", v); }
    void OnNext(int v) { Log("OnNext", v); }
    void OnPrevious(int v) { Log("OnPrevious", v); }
    void OnClear(int v) { Log("OnClear", v); }
    // With no arguments the line ends in empty parentheses: OnVXSDKBoardStatusChange().
    void OnVXSDKBoardStatusChange() { Log("OnVXSDKBoardStatusChange"); }
    void OnAttributionStateChange(int v) { Log("OnAttributionStateChange", v); }
    void OnPenTrayButton(int b, int v) { Log("OnPenTrayButton", b, v); }

    // Advanced families.
    void OnTavoTrackerData(int a, unsigned char b, unsigned char c, unsigned char d) {
        Log("OnTavoTrackerData", a, b, c, d);
    }
    // Shares its name with the four-argument form, so the number of fields tells them apart. The
    // last one logs in hex: 1, 2, 3, 4, 5, 6 gives (1,2,3,4,5,0x0006).
    void OnTavoTrackerData(int a, unsigned char b, unsigned char c, unsigned char d, unsigned char e,
                           unsigned short f) {
        Log("OnTavoTrackerData", a, b, c, d, e, f);
    }
    // n is logged as received and is also the number of lists read from l, so a test that fires
    // this event must pass an array of at least n lists.
    void OnTavoTrackerDataEx(int b, int n, CVXSDKCameraTargetList* l) {
        Log("OnTavoTrackerDataEx", b, n, SListsArg{n, l});
    }
    void OnTavoRawWidthHeight(int a, int b, int c) { Log("OnTavoRawWidthHeight", a, b, c); }
    void OnTavoAspectRatioAndDeltaAngles(double a, double b, double c, double d, double e) {
        Log("OnTavoAspectRatioAndDeltaAngles", a, b, c, d, e);
    }
    void OnTavoCameraPositions(int a, float b, float c, float d, float e) {
        Log("OnTavoCameraPositions", a, b, c, d, e);
    }
    void OnXYDownRaw(int a, int b, int c, int d) { Log("OnXYDownRaw", a, b, c, d); }
    void OnXYMoveRaw(int a, int b, int c, int d) { Log("OnXYMoveRaw", a, b, c, d); }
    void OnXYUpRaw(int a, int b, int c, int d) { Log("OnXYUpRaw", a, b, c, d); }
    void OnXYHoverRaw(int a, int b, int c, int d) { Log("OnXYHoverRaw", a, b, c, d); }
    void OnRightMouse(int v) { Log("OnRightMouse", v); }
    void OnMiddleMouse(int v) { Log("OnMiddleMouse", v); }
    void OnFloatMouse(int v) { Log("OnFloatMouse", v); }
    void OnKeyboard(int v) { Log("OnKeyboard", v); }
    void OnTavoMultiPointerMode(int a, bool b) { Log("OnTavoMultiPointerMode", a, b); }
    void OnMouseStateChange(int v) { Log("OnMouseStateChange", v); }
    // n is used twice: in the wrapper to bound the read, and as an argument of its own, so the
    // length is still visible when p is null, as in (1,2,null,8).
    void OnRawDataFromController(int a, int b, unsigned char* p, int n) {
        Log("OnRawDataFromController", a, b, SBytesArg{p, n}, n);
    }
    // The contacts are formatted before the call returns, so later changes to the list do not
    // alter the entry.
    void OnMultiPointContact(CVXSDKContactList& l) { Log("OnMultiPointContact", l); }
    void OnGestureDown(int a, CVXSDKWnd& w, int t, int c, int d, float e, float f) {
        Log("OnGestureDown", a, w, t, c, d, e, f);
    }
    void OnGestureMove(int a, CVXSDKWnd& w, int t, int c, int d, float e, float f) {
        Log("OnGestureMove", a, w, t, c, d, e, f);
    }
    void OnGestureUp(int a, CVXSDKWnd& w, int t, int c, int d, float e, float f) {
        Log("OnGestureUp", a, w, t, c, d, e, f);
    }
    void OnGestureDownEx(int a, CVXSDKWnd& w, int t, int c, int d, float e, float f, int g, int h, int i, int j) {
        Log("OnGestureDownEx", a, w, t, c, d, e, f, g, h, i, j);
    }
    void OnGestureMoveEx(int a, CVXSDKWnd& w, int t, int c, int d, float e, float f, int g, int h, int i, int j) {
        Log("OnGestureMoveEx", a, w, t, c, d, e, f, g, h, i, j);
    }
    void OnGestureUpEx(int a, CVXSDKWnd& w, int t, int c, int d, float e, float f, int g, int h, int i, int j) {
        Log("OnGestureUpEx", a, w, t, c, d, e, f, g, h, i, j);
    }
    void OnBoardCapabilities(int a, int b, int c) { Log("OnBoardCapabilities", a, b, c); }
    void OnProximityStateChange(int a, int b) { Log("OnProximityStateChange", a, b); }
    // Takes the window by value where the gesture operations take a reference; both log as wnd:
    // and the id.
    void OnWindowState(int s, CVXSDKWnd w, int f, int c) { Log("OnWindowState", s, w, f, c); }
    void OnGetDeviceIsHIDOnly(int a, bool b) { Log("OnGetDeviceIsHIDOnly", a, b); }

    // Board-settings families.
    void OnTavoCalibrateGotoNextPt(int v) { Log("OnTavoCalibrateGotoNextPt", v); }
    void OnCalibrateTargetColorChange(int a, int b) { Log("OnCalibrateTargetColorChange", a, b); }
    void OnTavoCalibrationError(int a, int b) { Log("OnTavoCalibrationError", a, b); }
    void OnVXSDKCameraEnumerationState(int v) { Log("OnVXSDKCameraEnumerationState", v); }
    void OnVXSDK3CameraSupportMode(int a, bool b) { Log("OnVXSDK3CameraSupportMode", a, b); }
    void OnQZCalibrationStarted(int v) { Log("OnQZCalibrationStarted", v); }
    void OnQZCalibrationCanceled(int v) { Log("OnQZCalibrationCanceled", v); }
    void OnQZCalibrationFinished(int v) { Log("OnQZCalibrationFinished", v); }
    void OnQZCalibrationStatus(int a, int b, int c) { Log("OnQZCalibrationStatus", a, b, c); }
    void OnQZCalibrationPointQuery(int a, int b, int c, float d, float e) {
        Log("OnQZCalibrationPointQuery", a, b, c, d, e);
    }
    // The bool comes first here, unlike in OnBoardMute and its neighbours, and the log keeps that
    // order: (true,1).
    void OnBringUpAcetate(bool f, int a) { Log("OnBringUpAcetate", f, a); }
    void OnBringUpAcetateOnBoardOrTile(bool f, int a, int b) { Log("OnBringUpAcetateOnBoardOrTile", f, a, b); }
    void OnErrorLogChanged() { Log("OnErrorLogChanged"); }
    void OnUpdateBatteryStatus(int a, int b) { Log("OnUpdateBatteryStatus", a, b); }
    void OnUpdateStylusTipStatus(int a, int b) { Log("OnUpdateStylusTipStatus", a, b); }
    void OnRightClickBubble(int a, int b) { Log("OnRightClickBubble", a, b); }
    void OnUpdateLorixStatus(int a, int b) { Log("OnUpdateLorixStatus", a, b); }
    void OnFerrypadMute(int a, bool b) { Log("OnFerrypadMute", a, b); }
    void OnBoardMute(int a, bool b) { Log("OnBoardMute", a, b); }
    void OnPenTrayExists(int a, bool b) { Log("OnPenTrayExists", a, b); }
    void OnBubbleNotification(int a, int b, int c, int d) { Log("OnBubbleNotification", a, b, c, d); }
    void OnGalvestBatteryStatus(int a, int b, int c) { Log("OnGalvestBatteryStatus", a, b, c); }
    void OnVolume(int a, int b, float c) { Log("OnVolume", a, b, c); }
    void OnMute(int a, int b, bool c) { Log("OnMute", a, b, c); }
    void OnCalligraphicInkDefault(bool v) { Log("OnCalligraphicInkDefault", v); }

    // Diagnostics families.
    void OnTavoFWFlashCompletedPercentage(int v) { Log("OnTavoFWFlashCompletedPercentage", v); }
    void OnTavoFWFlashTotalPercentage(int v) { Log("OnTavoFWFlashTotalPercentage", v); }
    void OnTavoFWFlashResult(bool v) { Log("OnTavoFWFlashResult", v); }
    void OnTavoAllCamsAlive(bool v) { Log("OnTavoAllCamsAlive", v); }
    void OnTAVOFWFileNotFoundA(char* t) { Log("OnTAVOFWFileNotFoundA", t); }
    void OnTAVOFWFileNotFoundW(wchar_t* t) { Log("OnTAVOFWFileNotFoundW", t); }
    void OnTavoFWFlashWizardResult(int v) { Log("OnTavoFWFlashWizardResult", v); }
    // The whole buffer goes into the line, so a large n makes a long entry. Bytes 0, 16, 255 with
    // t 1 and b 2 give ([00 10 ff],3,1,2).
    void OnTavoCameraPixels(unsigned char* p, int n, int t, unsigned char b) {
        Log("OnTavoCameraPixels", SBytesArg{p, n}, n, t, b);
    }
    void OnTavoDeviceTargetSectorInProgress(int a, int b, int c) { Log("OnTavoDeviceTargetSectorInProgress", a, b, c); }
    void OnRow_Delay(int a, int b, int c) { Log("OnRow_Delay", a, b, c); }
    void OnFrame_Delay(int a, int b, int c) { Log("OnFrame_Delay", a, b, c); }
    void OnStart_Col(int a, int b, int c) { Log("OnStart_Col", a, b, c); }
    void OnStart_Row(int a, int b, int c) { Log("OnStart_Row", a, b, c); }
    void OnAtod_Gain(int a, unsigned char b, unsigned char c, unsigned char d) { Log("OnAtod_Gain", a, b, c, d); }
    void OnRow_Integration(int a, int b, int c) { Log("OnRow_Integration", a, b, c); }
    // The text is read up to its terminator; n is logged but does not bound the read, so s must be
    // null-terminated or null. The same holds for the narrow form and for
    // OnDeviceHardwareVersionA.
    void OnTavoCamSerialNumsW(int b, int t, wchar_t* s, int n) { Log("OnTavoCamSerialNumsW", b, t, s, n); }
    void OnTavoCamSerialNumsA(int b, int t, char* s, int n) { Log("OnTavoCamSerialNumsA", b, t, s, n); }
    void OnTavoFwVersions(int a, int b, unsigned char c, int d, int e) { Log("OnTavoFwVersions", a, b, c, d, e); }
    void OnFwVersions(int a, int b, unsigned char c, int d, int e) { Log("OnFwVersions", a, b, c, d, e); }
    void OnTavoFwUpgradeInfo(int a, unsigned char b, int c, int d) { Log("OnTavoFwUpgradeInfo", a, b, c, d); }
    // The unsigned long logs in decimal, without the 0x form used for an unsigned short: 255 gives
    // 255, not 0x00ff.
    void OnTavoFwChecksums(int a, int b, unsigned char c, unsigned long d) { Log("OnTavoFwChecksums", a, b, c, d); }
    void OnFirmwareChecksumsW(int a, int b, unsigned char c, wchar_t* t) { Log("OnFirmwareChecksumsW", a, b, c, t); }
    void OnFirmwareChecksumsA(int a, int b, unsigned char c, char* t) { Log("OnFirmwareChecksumsA", a, b, c, t); }
    void OnTavoCalibrationData(unsigned char* p, int n) { Log("OnTavoCalibrationData", SBytesArg{p, n}, n); }
    void OnDeviceCheckUpgrade(int a, int b) { Log("OnDeviceCheckUpgrade", a, b); }
    void OnDeviceFlashPercentage(int v) { Log("OnDeviceFlashPercentage", v); }
    void OnDeviceFlashStep(int v) { Log("OnDeviceFlashStep", v); }
    void OnDeviceFlashError(int v) { Log("OnDeviceFlashError", v); }
    void OnDeviceHardwareVersionA(int t, char* s, int n) { Log("OnDeviceHardwareVersionA", t, s, n); }
    void OnDeviceHardwareVersionWithBoardA(int b, int t, const char* s) {
        Log("OnDeviceHardwareVersionWithBoardA", b, t, s);
    }
    void OnDeviceHardwareVersionWithBoardW(int b, int t, const wchar_t* s) {
        Log("OnDeviceHardwareVersionWithBoardW", b, t, s);
    }
    void OnGetHardwareParameter(int a, int b, double c) { Log("OnGetHardwareParameter", a, b, c); }
    // The unsigned overload keeps large values positive: 4294967295 logs as such, not as -1.
    void OnGetIntHardwareParameter(int a, int b, unsigned int c) { Log("OnGetIntHardwareParameter", a, b, c); }
    void OnVDQScalerVersion(int a, int b, int c, int d, int e) { Log("OnVDQScalerVersion", a, b, c, d, e); }

    // Board-test families.
    void OnBoardTestMsg(int a, int b) { Log("OnBoardTestMsg", a, b); }

private:
    // Builds one entry from the tag, the operation name and the formatted arguments: tag main2
    // with OnPen and 1 gives main2 OnPen(1). The append takes no lock, so recorders that share a
    // log must not be called from two threads at once.
    template <class... A>
    void Log(const char* operation, const A&... args) {
        std::string line = m_sTag + " " + operation + "(";
        // A braced list is evaluated left to right, so the parts keep the argument order; an empty
        // pack gives an empty vector and the loop adds nothing.
        const std::vector<std::string> parts{Arg(args)...};
        for (size_t i = 0; i < parts.size(); ++i) line += (i ? "," : "") + parts[i];
        m_pLog->push_back(line + ")");
    }

    // Not owned. Recorders that share one log leave their entries in the order of the calls, which
    // lets a test check the order across handlers.
    std::vector<std::string>* m_pLog;
    std::string m_sTag;
};

// A recorder of every family, SDK2 and SDK3, all writing to one log, tagged
// main2/main3, adv2/adv3, bs2/bs3, diag2/diag3, test2/test3.
template <class Main2 = CRecorder<CVXSDK2EventHandler>>
struct CRecorderSet {
    // The recorders below hold the address of this member, so a copied set would still write to
    // the log of the set it was copied from. Use the object in which the recorders were built.
    std::vector<std::string> log;
    // A test can put its own type here, for example to react to an event as well as log it. It
    // must be constructible from a log pointer and a tag, and its address must be accepted by
    // SetVXSDK2EventHandler.
    Main2 main2{&log, "main2"};
    CRecorder<CVXSDK2AdvancedEventHandler> adv2{&log, "adv2"};
    CRecorder<CVXSDK2BoardSettingsEventHandler> bs2{&log, "bs2"};
    CRecorder<CVXSDK2DiagEventHandler> diag2{&log, "diag2"};
    CRecorder<CVXSDK2TestEventHandler> test2{&log, "test2"};
    CRecorder<CVXSDK3EventHandler> main3{&log, "main3"};
    CRecorder<CVXSDK3AdvancedEventHandler> adv3{&log, "adv3"};
    CRecorder<CVXSDK3BoardSettingsEventHandler> bs3{&log, "bs3"};
    CRecorder<CVXSDK3DiagEventHandler> diag3{&log, "diag3"};
    CRecorder<CVXSDK3TestEventHandler> test3{&log, "test3"};

    // Hands the engine plain pointers to members of this set, and nothing here takes them back.
    // The set must therefore stay alive, at the same address, for as long as the engine may
    // deliver events.
    void RegisterWith(CVXSDKInternal& engine) {
        engine.SetVXSDK2EventHandler(&main2);
        engine.SetVXSDK2AdvancedEventHandler(&adv2);
        engine.SetVXSDK2BoardSettingsEventHandler(&bs2);
        engine.SetVXSDK2DiagEventHandler(&diag2);
        engine.SetVXSDK2TestEventHandler(&test2);
        engine.AddVXSDK3EventHandler(&main3);
        engine.AddVXSDK3AdvancedEventHandler(&adv3);
        engine.AddVXSDK3BoardSettingsEventHandler(&bs3);
        engine.AddVXSDK3DiagEventHandler(&diag3);
        engine.AddVXSDK3TestEventHandler(&test3);
    }
};

}  // namespace cataloguetest
