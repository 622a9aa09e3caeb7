// The per-tool operations of CBoardToolsLauncher: thin layers over the
// launcher's core and the window-message calls.
#include <thread>

#include "BoardToolsLauncher.h"
#include "WinBase.h"

// Has external linkage, so code in other files can declare and use it. It starts null, and
// FindTrackwayWindow sets it back to null on each call, so a value stored here does not survive a
// search.
HWND hTrackway_G = nullptr;

// These ids are filled in during static initialisation and read as zero before that, so another
// file's static initialiser must not post with them. RegisterWindowMessage derives each id from
// its text, so sender and receiver need exactly the same string, spelling included. Changing one
// here cuts off the tool that registers the old text.
unsigned CBoardToolsLauncher::m_uiBoardScribePaste = RegisterWindowMessage(L"UM_BOARE_SCRIBE_PASTE");
// Sent with SendMessageTimeout rather than posted, as is the cleared-annotations id below.
unsigned CBoardToolsLauncher::m_uiHaveSavedAnnotations = RegisterWindowMessage(L"SCRIBE_HAVE_SAVED_ANNOTATIONS");
unsigned CBoardToolsLauncher::m_uiHaveClearedAnnotations = RegisterWindowMessage(L"SCRIBE_HAVE_CLEARED_ANNOTATIONS");
// Serves two tools: PostScribeClearRestore posts it to the Scribe window, while the two Kenly
// clear-restore methods send it to the Kenly window.
unsigned CBoardToolsLauncher::m_uiScribeClearRestore = RegisterWindowMessage(L"SCRIBE_CLEAR_RESTORE");
unsigned CBoardToolsLauncher::m_uiScribeSetCurrentTool = RegisterWindowMessage(L"SCRIBE_SET_CURRENT_TOOL");
unsigned CBoardToolsLauncher::m_uiScribeSetCurrentPenColor = RegisterWindowMessage(L"SCRIBE_SET_CURRENT_PEN_COLOR");
unsigned CBoardToolsLauncher::m_uiScribeSetCurrentPenThickness =
    RegisterWindowMessage(L"SCRIBE_SET_CURRENT_PEN_THICKNESS");
unsigned CBoardToolsLauncher::m_uiScribeSetUseBoardSDK = RegisterWindowMessage(L"SCRIBE_SET_USE_BOARD_SDK");
unsigned CBoardToolsLauncher::m_uiTolvanChangeSettings = RegisterWindowMessage(L"TOLVAN_ChangeSettingsMsg");
unsigned CBoardToolsLauncher::m_uiBrantelChangeSettings = RegisterWindowMessage(L"BRANTEL_ChangeSettingsMsg");
// Goes straight to the Glidekit window, unlike the stop command, which travels through Board
// Tools.
unsigned CBoardToolsLauncher::m_uiGKCloseCollapsed = RegisterWindowMessage(L"GK_CLOSE_COLLAPSED");

namespace {

// Fixed window messages.
const unsigned WM_CLOSE_MESSAGE = 16;
const unsigned WM_COMMAND_MESSAGE = 273;
// The COMMAND_ values are sent as wParam of WM_COMMAND_MESSAGE to the Board Tools window, which
// carries them out. They have no effect while that window is missing, because PostIfFound then
// posts nothing.
const unsigned COMMAND_STOP_GLIDEKIT = 251;
const unsigned COMMAND_START_HOMEBASE = 252;
const unsigned COMMAND_STOP_HOMEBASE = 253;
const unsigned COMMAND_STOP_BOARD_TOOLS = 57665;
// StartGlidekit8x posts this with wParam 1 after a successful start.
const unsigned GLIDEKIT_PROFILE_MESSAGE = 1075;
// FindJotpadWindow needs an answer above 1 to this message before it accepts a window.
const unsigned JOTPAD_QUERY_MESSAGE = 1123;

// The finders for Tunebox, TavoView, VXDiagnostics and GearMedic all search for this class and
// nothing else. The four calls are identical, so a handle from one of them does not tell which of
// these tools owns the window.
const wchar_t kQtWindowClass[] = L"Qt5QWindowIcon";
// IsReckonerInstalled tests this path and StartReckoner starts it, so both follow a change here.
const wchar_t kCalculatorApplication[] = L"/Applications/Calculator.app";
// The folder is read from this key under the value name ExePath; the language setup key below uses
// the value name Path instead.
const wchar_t kProductUpdateKey[] = L"Software\\ORNEX Technologies\\ORNEX Product Update";
const wchar_t kLanguageSetupKey[] = L"Software\\ORNEX Technologies\\Language Setup";

}  // namespace

bool IsTethraStarted() { return false; }

// Checks the handle first, so a null window gives false and nothing is posted. A true result means
// the message was queued, not that the tool has acted on it. Callers can therefore pass a finder's
// result directly, without a test of their own.
bool CBoardToolsLauncher::PostIfFound(HWND window, unsigned message, unsigned wParam, long lParam) {
    return window && PostMessage(window, message, wParam, lParam);
}

// Start on E (executable folder), J (lesson application's folder) or D
// (drivers-and-diagnostics folder).
#define START_E(name, args, show, flag) StartApplication(nullptr, L##name, args, show, flag, nullptr, false)
// L## pastes the wide prefix onto the token, so name has to be a string literal and a variable
// will not compile. The closing true is the sole difference from START_E and picks the lesson
// application's folder.
#define START_J(name, args, show, flag) StartApplication(nullptr, L##name, args, show, flag, nullptr, true)
// Goes through StartDiagApplication, which takes no folder switch. The matching installed checks
// therefore use IsDiagApplicationInstalled instead of IsApplicationInstalled.
#define START_D(name, args, show, flag) StartDiagApplication(nullptr, L##name, args, show, flag, nullptr)
// The Stop shape: Find, StopApplication (nothing), the handle.
#define STOP_BY(find)              \
    HWND window = find();          \
    StopApplication(window);       \
    return window

// ---------------------------------------------------------------- Tunebox

int CBoardToolsLauncher::StartTunebox(int page, int subpage, bool flag, bool, CAtlString extra) {
    // Builds the command line piece by piece, leaving out zero numbers and empty text. Page 3,
    // subpage 2 and extra "-x" give "3 2 -x"; with subpage 0 the result is "3 -x". The second bool
    // has no name and no effect.
    CAtlString arguments;
    if (page != 0) arguments.AppendFormat(L"%d", page);
    if (subpage != 0) arguments.AppendFormat(L" %d", subpage);
    if (!extra.IsEmpty()) arguments += L" " + extra;
    return START_D("Tunebox", arguments, 1, flag);
}
HWND CBoardToolsLauncher::FindTuneboxWindow() { return FindWindow(kQtWindowClass); }
// Like every STOP_BY method, returns the handle found before StopApplication was called. A
// non-null result says the window was there at that moment, not that it has gone. The macro
// declares a variable and returns, so it has to be the whole body.
HWND CBoardToolsLauncher::StopTunebox() { STOP_BY(FindTuneboxWindow); }
bool CBoardToolsLauncher::IsTuneboxInstalled() { return IsDiagApplicationInstalled(L"Tunebox"); }

// ---------------------------------------------------------------- lesson application

int CBoardToolsLauncher::StartJotpad(int showCommand, bool flag, CAtlString arguments) {
    return START_J("jotpad", arguments, showCommand, flag);
}
HWND CBoardToolsLauncher::FindJotpadWindow() {
    // The Windows-style SendMessage answers 0, so this is always null.
    HWND window = FindWindow(L"JotpadUniqueClass");
    // The null test comes first so that the query is sent only to a window that was found. An
    // answer of 0 or 1 counts as not found.
    if (window && SendMessage(window, JOTPAD_QUERY_MESSAGE, 0, 0) > 1) return window;
    return nullptr;
}
// Depends on FindJotpadWindow, so it hands StopApplication a null handle and returns null.
HWND CBoardToolsLauncher::StopJotpad() { STOP_BY(FindJotpadWindow); }
// Name and folder switch have to match those in StartJotpad, or the check would look at a
// different program from the one that is started. The same pairing applies to the other tools that
// have both methods.
bool CBoardToolsLauncher::IsJotpadInstalled() { return IsApplicationInstalled(L"jotpad", true); }

// ---------------------------------------------------------------- TavoView

int CBoardToolsLauncher::StartTavoView(CAtlString arguments, bool flag) {
    return START_D("TavoView", arguments, 1, flag);
}
HWND CBoardToolsLauncher::FindTavoViewWindow() { return FindWindow(kQtWindowClass); }
HWND CBoardToolsLauncher::StopTavoView() { STOP_BY(FindTavoViewWindow); }
bool CBoardToolsLauncher::IsTavoViewInstalled() { return IsDiagApplicationInstalled(L"TavoView"); }

// ---------------------------------------------------------------- Stillframe

int CBoardToolsLauncher::StartStillframe(bool flag, CAtlString* arguments) {
    // A null pointer means no arguments and is replaced by an empty string, so the pointer is
    // dereferenced only when it is set. The program name differs from the method's name and has to
    // agree with IsStillframeInstalled.
    return START_J("Screen Grabber", arguments ? *arguments : CAtlString(), 1, flag);
}
HWND CBoardToolsLauncher::FindStillframeWindow() { return FindWindow(L"StillframeUniqueClass"); }
HWND CBoardToolsLauncher::StopStillframe() { STOP_BY(FindStillframeWindow); }
bool CBoardToolsLauncher::IsStillframeInstalled() { return IsApplicationInstalled(L"Screen Grabber", true); }

// ---------------------------------------------------------------- leaf catchers

int CBoardToolsLauncher::StartLeafCatcher(bool flag) { return START_E("Leafgrab", L"", 1, flag); }
HWND CBoardToolsLauncher::FindLeafCatcherWindow() { return FindWindow(L"LeafCatcherUniqueClass"); }
HWND CBoardToolsLauncher::StopLeafCatcher() { STOP_BY(FindLeafCatcherWindow); }
bool CBoardToolsLauncher::IsLeafCatcherInstalled() { return IsApplicationInstalled(L"Leafgrab", false); }

// Uses a separate program and window class from the plain leaf catcher, so the two can be started,
// found and stopped independently.
int CBoardToolsLauncher::StartPalaverLeafCatcher(bool flag) { return START_E("leafgrb3", L"", 1, flag); }
HWND CBoardToolsLauncher::FindPalaverLeafCatcherWindow() { return FindWindow(L"LeafCatcher3UniqueClass"); }
HWND CBoardToolsLauncher::StopPalaverLeafCatcher() { STOP_BY(FindPalaverLeafCatcherWindow); }
bool CBoardToolsLauncher::IsPalaverLeafCatcherInstalled() { return IsApplicationInstalled(L"leafgrb3", false); }

// ---------------------------------------------------------------- Typerack

int CBoardToolsLauncher::StartTyperack(const wchar_t*, bool flag) {
    return START_D("OnScreenTyperack", L"", 1, flag);
}
HWND CBoardToolsLauncher::FindTyperackWindow() { return FindWindow(L"ORNEXScreenTyperack"); }
// Posts a close message instead of using STOP_BY, so this one does ask the window to close.
// Posting does not wait, and the window may still exist when the handle is returned. A caller that
// needs it gone has to poll IsTyperackLive.
HWND CBoardToolsLauncher::StopTyperack() {
    HWND window = FindTyperackWindow();
    PostIfFound(window, WM_CLOSE_MESSAGE, 0, 0);
    return window;
}
bool CBoardToolsLauncher::IsTyperackLive() { return FindTyperackWindow() != nullptr; }
bool CBoardToolsLauncher::IsTyperackInstalled() { return IsDiagApplicationInstalled(L"OnScreenTyperack"); }

int CBoardToolsLauncher::StartTyperack8x(bool flag) { return START_E("Typerack", L"", 1, flag); }
// The 8x stop, find and live methods forward to the plain ones, so they act on whichever Typerack
// has the shared window class. Starting and the installed check are what differ: the 8x pair uses
// the program Typerack in the executable folder.
HWND CBoardToolsLauncher::StopTyperack8x() { return StopTyperack(); }
HWND CBoardToolsLauncher::FindTyperackWindow8x() { return FindTyperackWindow(); }
bool CBoardToolsLauncher::IsTyperackLive8x() { return IsTyperackLive(); }
bool CBoardToolsLauncher::IsTyperackInstalled8x() { return IsApplicationInstalled(L"Typerack", false); }

// Has the void* in, void* out shape of a thread routine. The argument must point to a
// CBoardToolsLauncher that stays alive until the routine ends, since the members are used
// throughout. A null argument does nothing, and the result is null on every path, so it says
// nothing about success.
void* CBoardToolsLauncher::AppLauncherThread(void* launcher) {
    CBoardToolsLauncher* self = static_cast<CBoardToolsLauncher*>(launcher);
    // An open Typerack window ends the work here, which avoids starting a second copy.
    if (self && !self->FindTyperackWindow()) {
        const CAtlString path = self->GetExecutablePath(false) + L"/OnScreenTyperack";
        CAtlString arguments;
        // The quotes keep a path with spaces together as one argument. For the path /My
        // Apps/OnScreenTyperack the text is "/My Apps/OnScreenTyperack" in quotes, followed by one
        // space because the second %s is empty.
        arguments.Format(L"\"%s\" %s", static_cast<const wchar_t*>(path), L"");
        // A nonzero result counts as failure and leads to one more attempt straight away, with the
        // same values and no pause. The second result is ignored, so there are at most two
        // attempts.
        if (self->LaunchExecutable_WinStationDesktop(path, arguments, L"", L"", 1, false) != 0)
            self->LaunchExecutable_WinStationDesktop(path, arguments, L"", L"", 1, false);
    }
    return nullptr;
}
void* CBoardToolsLauncher::TyperackLauncherThread8x(void* launcher) { return AppLauncherThread(launcher); }

// ---------------------------------------------------------------- TavoTracker

int CBoardToolsLauncher::StartTavoTracker(CAtlString arguments, bool flag) {
    return START_D("TavoTracker", arguments, 1, flag);
}
HWND CBoardToolsLauncher::FindTavoTrackerWindow() { return FindWindow(L"TavoTrackerUniqueClass"); }
HWND CBoardToolsLauncher::StopTavoTracker() { STOP_BY(FindTavoTrackerWindow); }
bool CBoardToolsLauncher::IsTavoTrackerInstalled() { return IsDiagApplicationInstalled(L"TavoTracker"); }

// ---------------------------------------------------------------- aligners

int CBoardToolsLauncher::StartAligner(CAtlString a, CAtlString b, bool flag) {
    // The separating space is added even when one or both parts are empty: "a" and "b" give "a b",
    // and two empty parts give a single space.
    return START_D("Aligner", a + L" " + b, 1, flag);
}
HWND CBoardToolsLauncher::FindAlignerWindow() { return FindWindow(L"Aligner"); }
HWND CBoardToolsLauncher::StopAligner() { STOP_BY(FindAlignerWindow); }
bool CBoardToolsLauncher::IsAlignerInstalled() { return IsDiagApplicationInstalled(L"Aligner"); }
// Starts nothing and reports -1; the matching finder answers null.
int CBoardToolsLauncher::StartTableAligner() { return -1; }
HWND CBoardToolsLauncher::FindTableAlignerWindow() { return nullptr; }
// Runs a separate calibration program from a fixed absolute path through LaunchExecutable, so
// neither the executable folder nor the diagnostics folder plays a part.
int CBoardToolsLauncher::StartK5TAligner() {
    return LaunchExecutable(L"/Applications/Utilities/UPDD Calibration.app/Contents/MacOS/tbcalib", L"/assignall", 1);
}

// ---------------------------------------------------------------- Kenly

int CBoardToolsLauncher::StartKenly(CAtlString& arguments, CAtlString* subfolder, bool flag) {
    // Written out instead of using START_E because the macro passes null for the subfolder, and
    // this caller may supply one. The show value is 0 here, while ShowKenly passes 1.
    return StartApplication(nullptr, L"Kenly", arguments, 0, flag, subfolder, false);
}
HWND CBoardToolsLauncher::FindKenlyWindow() { return FindWindow(L"KenlyUniqueClass"); }
HWND CBoardToolsLauncher::StopKenly() { STOP_BY(FindKenlyWindow); }
bool CBoardToolsLauncher::IsKenlyInstalled() { return IsApplicationInstalled(L"kenly/Kenly", false); }
// Showing and hiding both go through a start of Kenly with no arguments and differ only in the
// show value, 1 here and 0 in HideKenly. No message is posted to an existing Kenly window.
int CBoardToolsLauncher::ShowKenly() { return START_E("Kenly", L"", 1, false); }
int CBoardToolsLauncher::HideKenly() { return START_E("Kenly", L"", 0, false); }
int CBoardToolsLauncher::ShowKenlyPreferences() { return START_E("KenlyPreferences", L"", 1, false); }
HWND CBoardToolsLauncher::FindKenlyPrefWindow() { return FindWindow(L"KenlyPreferencesDialogClass"); }

bool CBoardToolsLauncher::IsMultiRemoteInstalled() { return IsApplicationInstalled(L"MultiRemote", false); }

// ---------------------------------------------------------------- Duplex

int CBoardToolsLauncher::StartDuplex(bool flag) { return START_E("Duplex", L"", 0, flag); }
HWND CBoardToolsLauncher::FindDuplexWindow() { return FindWindow(L"DuplexUniqueClass"); }
HWND CBoardToolsLauncher::StopDuplex() { STOP_BY(FindDuplexWindow); }

// ---------------------------------------------------------------- Glidekit

int CBoardToolsLauncher::StartGlidekit(CAtlString, CAtlString, bool flag) {
    return START_E("Glidekit", L"", 1, flag);
}
HWND CBoardToolsLauncher::FindGlidekitWindow() { return FindWindow(L"ORNEX_GLKIT_6"); }
bool CBoardToolsLauncher::IsGlidekitInstalled() { return IsApplicationInstalled(L"Glidekit", false); }
int CBoardToolsLauncher::StartGlidekitCollapsed() { return START_E("Glidekit", L"-collapsed", 1, false); }
// Does nothing and returns 0; the stop, wait and start sequence exists in ReStartGlidekit8x.
int CBoardToolsLauncher::ReStartGlidekit(CAtlString, CAtlString) { return 0; }

int CBoardToolsLauncher::StartGlidekit8x(CAtlString profile, CAtlString toolbar, bool flag) {
    CAtlString arguments;
    // Each value is quoted so that names with spaces stay whole. Profile "Year 4" and toolbar
    // "Top" become -profile "Year 4" -toolbar "Top". The casts are needed because a variable
    // argument list does not convert a string object to a pointer.
    arguments.Format(L"-profile \"%s\" -toolbar \"%s\"", static_cast<const wchar_t*>(profile),
                     static_cast<const wchar_t*>(toolbar));
    // Looked up before the start, so the message below is addressed to a window that was already
    // open, not to one that this start creates.
    HWND window = FindGlidekitWindow();
    // Any nonzero start result is reduced to 1, and the profile message is then not posted. Zero
    // means the start succeeded.
    if (START_E("SeethruKit", arguments, 1, flag) != 0) return 1;
    PostMessage(window, GLIDEKIT_PROFILE_MESSAGE, 1, 0);
    return 0;
}
HWND CBoardToolsLauncher::StopGlidekit8x() { STOP_BY(FindGlidekitWindow8x); }
// Searches for the same window class as FindGlidekitWindow, so either finder can return the window
// of either program.
HWND CBoardToolsLauncher::FindGlidekitWindow8x() { return FindWindow(L"ORNEX_GLKIT_6"); }
bool CBoardToolsLauncher::IsGlidekitInstalled8x() { return IsApplicationInstalled(L"SeethruKit", false); }
// Restarts only what is already open: without a Glidekit window it returns 0 and starts nothing.
// That 0 is also the value of a successful start, so the result does not tell the two cases apart.
int CBoardToolsLauncher::ReStartGlidekit8x(CAtlString profile, CAtlString toolbar) {
    if (!FindGlidekitWindow()) return 0;
    StopGlidekit();
    // StopGlidekit only queues a command, so the old window needs time to go. The loop checks up
    // to five times, 200 ms apart, which blocks the calling thread for about one second at most.
    // It ends early once the window is gone, and the start follows even if the window is still
    // there.
    for (int i = 0; i < 5 && FindGlidekitWindow(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return StartGlidekit8x(profile, toolbar, false);
}
bool CBoardToolsLauncher::PostCloseGKCollapsed() {
    return PostIfFound(FindGlidekitWindow(), m_uiGKCloseCollapsed, 0, 0);
}
// The command goes to the Board Tools window, not to Glidekit itself. With Board Tools closed the
// result is false and Glidekit is left running.
bool CBoardToolsLauncher::StopGlidekit() {
    return PostIfFound(FindBoardToolsWindow(), WM_COMMAND_MESSAGE, COMMAND_STOP_GLIDEKIT, 0);
}

// ---------------------------------------------------------------- Scribe

int CBoardToolsLauncher::StartScribe(bool flag) { return START_E("Scribe", L"", 0, flag); }
HWND CBoardToolsLauncher::FindScribeWindow() { return FindWindow(L"ScribeUniqueClass"); }
HWND CBoardToolsLauncher::StopScribe() { STOP_BY(FindScribeWindow); }
HWND CBoardToolsLauncher::FindAcetateWindow() { return FindWindow(L"ORNEX_SCRIBE_5"); }
// The value travels in wParam with lParam 0, as in the other Scribe posts below. Each looks the
// window up afresh, so no handle is kept between calls and a restarted Scribe is picked up.
bool CBoardToolsLauncher::PostScribeCaptureMessage(unsigned value) {
    return PostIfFound(FindScribeWindow(), m_uiBoardScribePaste, value, 0);
}
bool CBoardToolsLauncher::PostScribeClearRestore(unsigned value) {
    return PostIfFound(FindScribeWindow(), m_uiScribeClearRestore, value, 0);
}
bool CBoardToolsLauncher::PostScribeSetCurrentTool(unsigned short tool) {
    return PostIfFound(FindScribeWindow(), m_uiScribeSetCurrentTool, tool, 0);
}
bool CBoardToolsLauncher::PostScribeSetCurrentPenColor(unsigned long colour) {
    // wParam is an unsigned here, so on platforms with a 64-bit unsigned long the upper half is
    // cut off. A colour of three 8-bit parts fits without loss.
    return PostIfFound(FindScribeWindow(), m_uiScribeSetCurrentPenColor, static_cast<unsigned>(colour), 0);
}
bool CBoardToolsLauncher::PostScribeSetCurrentPenThickness(int thickness) {
    // A negative thickness wraps around: with a 32-bit unsigned, -1 becomes 4294967295. The
    // receiver gets the original number back only if it reads wParam as signed.
    return PostIfFound(FindScribeWindow(), m_uiScribeSetCurrentPenThickness, static_cast<unsigned>(thickness), 0);
}
bool CBoardToolsLauncher::PostScribeSetUseBoardSDK(bool use) {
    return PostIfFound(FindScribeWindow(), m_uiScribeSetUseBoardSDK, use ? 1 : 0, 0);
}
// Sends the query with a limit of 1000 ms and returns 0 whatever comes back, as
// ScribeHaveClearedAnnotations does. Callers cannot learn the state of the annotations from either
// result.
int CBoardToolsLauncher::ScribeHaveSavedAnnotations() {
    unsigned long result = 0;
    SendMessageTimeout(FindScribeWindow(), m_uiHaveSavedAnnotations, 0, 0, 0, 1000, &result);
    return 0;
}
int CBoardToolsLauncher::ScribeHaveClearedAnnotations() {
    unsigned long result = 0;
    SendMessageTimeout(FindScribeWindow(), m_uiHaveClearedAnnotations, 0, 0, 0, 1000, &result);
    return 0;
}
// Sends with a 1000 ms limit rather than posting, so the call can wait for Kenly. True means the
// send was reported as successful; the reply stored in result is not passed on.
bool CBoardToolsLauncher::PostKenlyClearRestore(unsigned value) {
    unsigned long result = 0;
    return SendMessageTimeout(FindKenlyWindow(), m_uiScribeClearRestore, value, 0, 0, 1000, &result) != 0;
}
// Returns 0 regardless of the reply, so the number carries no information about Kenly's state.
int CBoardToolsLauncher::GetKenlyClearRestoreState() {
    unsigned long result = 0;
    SendMessageTimeout(FindKenlyWindow(), m_uiScribeClearRestore, 0, 0, 0, 1000, &result);
    return 0;
}

// ---------------------------------------------------------------- Pinlite

int CBoardToolsLauncher::StartPinliteTool(unsigned long colour, tagPOINT point, bool flag, bool keep) {
    // The complete colour is turned into decimal text because it is an unsigned long, which %d is
    // not meant for. The string is a local so that its pointer stays valid while Format reads it.
    const CAtlString whole = CAtlString(std::to_string(colour).c_str());
    CAtlString arguments;
    // Red is the lowest byte. With colour 0xFF8040, point 10,20 and keep false the text is "-r64
    // -g128 -b255 -x10 -y20 -t16744512 -n"; keep true leaves out -n. The int casts matter because
    // %d reads an int and variable arguments are not converted. Order and number of values have to
    // match both format strings.
    arguments.Format(keep ? L"-r%d -g%d -b%d -x%d -y%d -t%s" : L"-r%d -g%d -b%d -x%d -y%d -t%s -n",
                     static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                     static_cast<int>((colour >> 16) & 0xFF), static_cast<int>(point.x), static_cast<int>(point.y),
                     static_cast<const wchar_t*>(whole));
    return START_J("Pinlite", arguments, 5, flag);
}
// The variant without a position: no -x and -y are passed. Colour 255 with keep true gives "-r255
// -g0 -b0 -t255".
int CBoardToolsLauncher::StartPinliteTool(unsigned long colour, bool flag, bool keep) {
    const CAtlString whole = CAtlString(std::to_string(colour).c_str());
    CAtlString arguments;
    arguments.Format(keep ? L"-r%d -g%d -b%d -t%s" : L"-r%d -g%d -b%d -t%s -n", static_cast<int>(colour & 0xFF),
                     static_cast<int>((colour >> 8) & 0xFF), static_cast<int>((colour >> 16) & 0xFF),
                     static_cast<const wchar_t*>(whole));
    return START_J("Pinlite", arguments, 5, flag);
}
// Passes neither colour nor position; the argument text is empty or just -n.
int CBoardToolsLauncher::StartPinliteTool(bool flag, bool keep) {
    return START_J("Pinlite", keep ? L"" : L"-n", 5, flag);
}
HWND CBoardToolsLauncher::FindPinliteToolWindow(const wchar_t*) { return FindWindow(L"ORNEX_PINLITE_WINDOW"); }
// Written out because STOP_BY calls its finder without arguments. The text is handed on, but the
// finder ignores it, so it does not narrow down which Pinlite window is found.
HWND CBoardToolsLauncher::StopPinliteTool(const wchar_t* text) {
    HWND window = FindPinliteToolWindow(text);
    StopApplication(window);
    return window;
}
bool CBoardToolsLauncher::IsPinliteToolInstalled() { return IsApplicationInstalled(L"Pinlite", true); }

// ---------------------------------------------------------------- Halobeam, ScreenCurtain, Zoomlens

int CBoardToolsLauncher::StartHalobeam(bool flag) { return START_J("Screen Halobeam", L"", 5, flag); }
HWND CBoardToolsLauncher::FindHalobeamWindow() { return FindWindow(L"HalobeamUniqueClass"); }
HWND CBoardToolsLauncher::StopHalobeam() { STOP_BY(FindHalobeamWindow); }
bool CBoardToolsLauncher::IsHalobeamInstalled() { return IsApplicationInstalled(L"Screen Halobeam", true); }

int CBoardToolsLauncher::StartScreenCurtain(bool flag) { return START_J("ScreenCurtain", L"", 5, flag); }
HWND CBoardToolsLauncher::FindScreenCurtainWindow() { return FindWindow(L"ScreenCurtainUniqueClass"); }
HWND CBoardToolsLauncher::StopScreenCurtain() { STOP_BY(FindScreenCurtainWindow); }
bool CBoardToolsLauncher::IsScreenCurtainInstalled() { return IsApplicationInstalled(L"ScreenCurtain", true); }

int CBoardToolsLauncher::StartZoomlens(bool flag) { return START_J("Zoomlens", L"", 1, flag); }
HWND CBoardToolsLauncher::FindZoomlens() { return FindWindow(L"ZoomlensUniqueClass"); }
// Answers null without looking for a window, so the result does not show whether Zoomlens is open.
// FindZoomlens does that.
HWND CBoardToolsLauncher::StopZoomlens() { return nullptr; }
bool CBoardToolsLauncher::IsZoomlensInstalled() { return IsApplicationInstalled(L"Zoomlens", true); }

// ---------------------------------------------------------------- Reckoner

int CBoardToolsLauncher::StartReckoner(bool flag) {
    switch (IsReckonerInstalled()) {
    case 1:
        START_E("Reckoner", L"", 1, flag);
        return 1;
    case 2:
        StartThirdPartyApplication(kCalculatorApplication);
        return 1;
    default:
        return 0;
    }
}
HWND CBoardToolsLauncher::FindReckonerWindow() { return FindWindow(L"ReckonerUniqueClass"); }
HWND CBoardToolsLauncher::StopReckoner() { STOP_BY(FindReckonerWindow); }
// The answer is a choice, not a yes or no: 1 for Reckoner, 2 for the system calculator, 0 for
// neither. Reckoner is tested first and wins when both exist. StartReckoner switches on these
// numbers, so they have to change together.
int CBoardToolsLauncher::IsReckonerInstalled() {
    if (IsApplicationInstalled(L"Reckoner", false)) return 1;
    if (IsExecutableInstalled(kCalculatorApplication)) return 2;
    return 0;
}

// ---------------------------------------------------------------- Board Tools, Homebase

int CBoardToolsLauncher::StartBoardTools(bool flag, const wchar_t*) { return StartBoardTools(flag); }
int CBoardToolsLauncher::StartBoardTools(bool flag) { return START_E("ORNEX Board Tools", L"", 1, flag); }
int CBoardToolsLauncher::StartBoardTools() { return StartBoardTools(false); }
int CBoardToolsLauncher::StartBoardTools(CAtlString arguments, bool flag) {
    return START_E("ORNEX Board Tools", arguments, 1, flag);
}
HWND CBoardToolsLauncher::FindBoardToolsWindow() { return FindWindow(L"ORNEXBoardToolsUniqueClass"); }
// Posts a command instead of using STOP_BY. The returned handle was found before the post and may
// belong to a window that is still open, since nothing here waits for it to close.
HWND CBoardToolsLauncher::StopBoardTools() {
    HWND window = FindBoardToolsWindow();
    PostIfFound(window, WM_COMMAND_MESSAGE, COMMAND_STOP_BOARD_TOOLS, 0);
    return window;
}
bool CBoardToolsLauncher::IsBoardToolsInstalled() { return IsDiagApplicationInstalled(L"ORNEX Board Tools"); }

// Launches no program: it asks a running Board Tools to open Homebase. False means that the Board
// Tools window was missing or the post failed, so Board Tools has to be started first.
bool CBoardToolsLauncher::StartHomebase() {
    return PostIfFound(FindBoardToolsWindow(), WM_COMMAND_MESSAGE, COMMAND_START_HOMEBASE, 0);
}
bool CBoardToolsLauncher::StopHomebase() {
    return PostIfFound(FindBoardToolsWindow(), WM_COMMAND_MESSAGE, COMMAND_STOP_HOMEBASE, 0);
}
HWND CBoardToolsLauncher::FindHomebaseWindow() { return FindWindow(L"HomebaseUniqueClass"); }
bool CBoardToolsLauncher::IsHomebaseInstalled() { return IsApplicationInstalled(L"Homebase", false); }

// ---------------------------------------------------------------- Recorder, Casefile, diagnostics

int CBoardToolsLauncher::StartRecorder(bool flag) { return START_E("Recorder", L"", 1, flag); }
HWND CBoardToolsLauncher::FindRecorderWindow() { return FindWindow(L"ORNEXSessionTaper"); }
HWND CBoardToolsLauncher::StopRecorder() { STOP_BY(FindRecorderWindow); }
bool CBoardToolsLauncher::IsRecorderInstalled() { return IsApplicationInstalled(L"Recorder", false); }

int CBoardToolsLauncher::StartCasefile(CAtlString arguments, bool flag) {
    return START_D("Casefile", arguments, 1, flag);
}

int CBoardToolsLauncher::StartVXDiagnostics(bool flag) { return START_D("VXDiagnostics", L"", 1, flag); }
HWND CBoardToolsLauncher::FindVXDiagnosticsWindow() { return FindWindow(kQtWindowClass); }
int CBoardToolsLauncher::StartHLDiagnostics(bool flag) { return START_D("HLDiag", L"", 1, flag); }
int CBoardToolsLauncher::StartPZDiagnostics(bool flag) { return START_D("PZDiag", L"", 1, flag); }

// ---------------------------------------------------------------- ReelView

int CBoardToolsLauncher::StartReelView(bool flag, CAtlString arguments) {
    return START_E("ReelView", arguments, 1, flag);
}
HWND CBoardToolsLauncher::FindReelViewWindow() { return FindWindow(L"ORNEX ReelView"); }
HWND CBoardToolsLauncher::StopReelView() { STOP_BY(FindReelViewWindow); }
bool CBoardToolsLauncher::IsReelViewInstalled() { return IsApplicationInstalled(L"ReelView", false); }

// ---------------------------------------------------------------- board service

int CBoardToolsLauncher::StartBoardService(bool flag) { return START_D("ORNEXBoardService", L"-start", 1, flag); }
int CBoardToolsLauncher::StopBoardService(bool flag) { return START_D("ORNEXBoardService", L"-stop", 1, flag); }
int CBoardToolsLauncher::InstallBoardService(bool flag) { return START_D("ORNEXBoardService", L"-i", 1, flag); }
int CBoardToolsLauncher::UninstallBoardService(bool flag) { return START_D("ORNEXBoardService", L"-u", 1, flag); }
HWND CBoardToolsLauncher::FindBoardServiceWindow() { return FindWindow(L"PANEL30"); }
HWND CBoardToolsLauncher::FindVXLauncherWindow() { return FindWindow(L"VXLauncherMainDialog"); }

// ---------------------------------------------------------------- product update, language setup

int CBoardToolsLauncher::StartORNEXLiveUpdate(bool, unsigned long) {
    return LaunchExecutable(ReadMachineValue(kProductUpdateKey, L"ExePath") + L"/ORNEXProductUpdate", L"", 1);
}
// The trailing slash is taken off because the caller adds its own. A stored "/opt/update/" then
// leads to "/opt/update/ORNEXProductUpdate".
CAtlString CBoardToolsLauncher::GetOrnexProductUpdatePath() {
    return WithoutTrailingSlash(ReadMachineValue(kProductUpdateKey, L"ExePath"));
}
// Only the second bool counts: true adds --silent, false passes an empty string. The first one is
// ignored.
int CBoardToolsLauncher::StartOrnexProductUpdate(bool, bool silent) {
    return LaunchExecutable(GetOrnexProductUpdatePath() + L"/ORNEXProductUpdate", silent ? L"--silent" : L"", 1);
}
CAtlString CBoardToolsLauncher::GetLanguageSetupPath() {
    return WithoutTrailingSlash(ReadMachineValue(kLanguageSetupKey, L"Path"));
}
// The program sits in a bin folder below the stored path, so the stored value must name the folder
// above bin. The bool has no effect.
int CBoardToolsLauncher::StartLanguageSetup(CAtlString arguments, bool) {
    return LaunchExecutable(GetLanguageSetupPath() + L"/bin/languagesetup", arguments, 1);
}

// ---------------------------------------------------------------- handheld relay

int CBoardToolsLauncher::StartTolvan(CAtlString, bool flag) { return START_E("Handheld Relay/HandRelay", L"", 1, flag); }
HWND CBoardToolsLauncher::FindTolvanWindow() { return FindWindow(L"HandheldRelayClass"); }
HWND CBoardToolsLauncher::StopTolvan() { STOP_BY(FindTolvanWindow); }
bool CBoardToolsLauncher::IsTolvanInstalled() { return IsApplicationInstalled(L"Handheld Relay/HandRelay", false); }
int CBoardToolsLauncher::StartTolvanFWT(bool flag, bool silent) {
    return START_E("Handheld Relay/vyraFWT", silent ? L"-s" : L"", 1, flag);
}
// Carries no data, since both parameters are 0; it is a bare notice that settings changed. False
// is returned when the relay window is not open, and nothing is kept for a later start.
bool CBoardToolsLauncher::SendTolvanChangeSettings() {
    return PostIfFound(FindTolvanWindow(), m_uiTolvanChangeSettings, 0, 0);
}
HWND CBoardToolsLauncher::FindTolvanClientWindow() { return FindWindow(L"VyraClass"); }
HWND CBoardToolsLauncher::StopTolvanClient() { STOP_BY(FindTolvanClientWindow); }

int CBoardToolsLauncher::StartBrantel(bool flag) { return START_E("Handheld Relay/Brantel", L"", 1, flag); }
HWND CBoardToolsLauncher::FindBrantelWindow() { return FindWindow(L"BrantelClass"); }
HWND CBoardToolsLauncher::StopBrantel() { STOP_BY(FindBrantelWindow); }
bool CBoardToolsLauncher::IsBrantelInstalled() { return IsApplicationInstalled(L"Handheld Relay/Brantel", false); }
// Runs the same program as StartBrantel; the switch /fwopen or /fwclose selects the job. Tolvan
// uses a separate program, vyraFWT, for its counterpart.
int CBoardToolsLauncher::StartBrantelFWT(bool flag, bool open) {
    return START_E("Handheld Relay/Brantel", open ? L"/fwopen" : L"/fwclose", 1, flag);
}
bool CBoardToolsLauncher::SendBrantelChangeSettings() {
    return PostIfFound(FindBrantelWindow(), m_uiBrantelChangeSettings, 0, 0);
}

// ---------------------------------------------------------------- Confero

int CBoardToolsLauncher::StartQuickJoinLinkCreate(bool flag) {
    // Confero gets its task from this argument; the methods that follow replace the word after the
    // colon with join or support.
    return START_E("Confero", L"QUICKJOINLINK:create", 1, flag);
}
int CBoardToolsLauncher::StartQuickJoinLinkJoin(bool flag) { return START_E("Confero", L"QUICKJOINLINK:join", 1, flag); }
int CBoardToolsLauncher::QuickJoinLinkSupport(bool flag) {
    return START_E("Confero", L"QUICKJOINLINK:support", 1, flag);
}
// Differs from QuickJoinLinkSupport in the folder, which is the lesson application's, and in the
// show value, 5 instead of 1. The argument is the same.
int CBoardToolsLauncher::QuickJoinLinkSupportJotpad(bool flag) {
    return START_J("Confero", L"QUICKJOINLINK:support", 5, flag);
}
bool CBoardToolsLauncher::IsQuickJoinLinkInstalled() { return IsApplicationInstalled(L"Confero", false); }

// ---------------------------------------------------------------- help button, greeter, kit doctor

int CBoardToolsLauncher::StartTormelHelpDialog(CAtlString arguments, bool flag) {
    return START_E("ORNEXHelpButton", arguments, 1, flag);
}
HWND CBoardToolsLauncher::FindTormelHelpDialogWindow() { return FindWindow(L"ORNEXHelpButtonUniqueClass"); }
HWND CBoardToolsLauncher::StopTormelHelpDialog() { STOP_BY(FindTormelHelpDialogWindow); }
bool CBoardToolsLauncher::IsTormelHelpDialogInstalled() { return IsApplicationInstalled(L"ORNEXHelpButton", false); }

int CBoardToolsLauncher::StartGreetDesk(bool flag) { return START_J("Greet", L"", 1, flag); }
// Besides taking arguments, this overload uses show value 5 where the one above uses 1, so passing
// an empty string is not the same as calling the shorter form.
int CBoardToolsLauncher::StartGreetDesk(CAtlString arguments, bool flag) {
    return START_J("Greet", arguments, 5, flag);
}
HWND CBoardToolsLauncher::FindGreetDeskWindow() { return FindWindow(L"ORNEXGreetDeskUniqueClass"); }
HWND CBoardToolsLauncher::StopGreetDesk() { STOP_BY(FindGreetDeskWindow); }
bool CBoardToolsLauncher::IsGreetDeskInstalled() { return IsApplicationInstalled(L"Greet", true); }

int CBoardToolsLauncher::StartGearMedic(bool flag) { return START_E("KitDoctor", L"", 1, flag); }
HWND CBoardToolsLauncher::FindGearMedicWindow() { return FindWindow(kQtWindowClass); }
HWND CBoardToolsLauncher::StopGearMedic() { STOP_BY(FindGearMedicWindow); }

// ---------------------------------------------------------------- firmware, huddle, feed, remote

int CBoardToolsLauncher::StartFirmwareUpdater(bool flag) { return START_E("ORNEXFirmwareUpdater", L"", 1, flag); }
// The leading ../ steps out of the executable folder into a sibling folder, so this works only
// while the two folders stay side by side.
int CBoardToolsLauncher::StartVORNDL(bool flag) { return START_E("../FWUpdateOrnex/FWUpdateOrnex", L"", 1, flag); }

int CBoardToolsLauncher::StartDiagRapidHuddle(bool flag) { return START_D("Rapid Huddle", L"", 1, flag); }
bool CBoardToolsLauncher::IsDiagRapidHuddleInstalled() { return IsDiagApplicationInstalled(L"Rapid Huddle"); }
int CBoardToolsLauncher::StartJotpadRapidHuddle(bool flag) { return START_E("Rapid Huddle", L"", 1, flag); }
bool CBoardToolsLauncher::IsJotpadRapidHuddleInstalled() { return IsApplicationInstalled(L"Rapid Huddle", true); }
// Both ways of starting Rapid Huddle share this one finder, so the handle does not tell which copy
// is running.
HWND CBoardToolsLauncher::FindRapidHuddleWindow() { return FindWindow(L"RapidHuddleUniqueClass"); }
HWND CBoardToolsLauncher::StopRapidHuddle() { STOP_BY(FindRapidHuddleWindow); }

int CBoardToolsLauncher::StartFeedToUSB(bool flag) { return START_D("FeedToUSB", L"", 1, flag); }

// Start and terminate use show value 0, install and uninstall use 5. As with the board service,
// each action is a fresh run of the program with a different switch.
int CBoardToolsLauncher::StartMRService(bool flag) { return START_D("MRService", L"-start", 0, flag); }
int CBoardToolsLauncher::StopMRService(bool flag) { return START_D("MRService", L"-terminate", 0, flag); }
int CBoardToolsLauncher::InstallMRService(bool flag) { return START_D("MRService", L"-install", 5, flag); }
int CBoardToolsLauncher::UninstallMRService(bool flag) { return START_D("MRService", L"-uninstall", 5, flag); }
// Passes null for the class and searches by window title instead, so a changed title makes the
// window impossible to find. FindMRGuiWindow works the same way.
HWND CBoardToolsLauncher::FindMRServiceWindow() { return FindWindow(nullptr, L"MultiRemote"); }
// Uses show value 0, while the overload with arguments uses 1; an empty argument string there is
// therefore not equivalent to this call.
int CBoardToolsLauncher::StartMRGui(bool flag) { return START_D("MRGui", L"", 0, flag); }
int CBoardToolsLauncher::StartMRGui(CAtlString arguments, bool flag) { return START_D("MRGui", arguments, 1, flag); }
HWND CBoardToolsLauncher::FindMRGuiWindow() { return FindWindow(nullptr, L"MRGui"); }
HWND CBoardToolsLauncher::StopMRGui() { STOP_BY(FindMRGuiWindow); }

// ---------------------------------------------------------------- fixed answers

bool CBoardToolsLauncher::IsDornackInstalled() { return false; }
bool CBoardToolsLauncher::IsDornackRunning() { return false; }
HWND CBoardToolsLauncher::FindWhiteboardWindow() { return nullptr; }
int CBoardToolsLauncher::GetPalaverModeSetting(CAtlString) { return 0; }
bool CBoardToolsLauncher::IsPalaverBasicRunning() { return false; }
bool CBoardToolsLauncher::IsPalaverMultiRunning() { return false; }
bool CBoardToolsLauncher::IsPalaverTethraRunning() { return false; }
int CBoardToolsLauncher::StartQuarlo(int, bool) { return 0; }
bool CBoardToolsLauncher::IsQuarloInstalled() { return false; }
bool CBoardToolsLauncher::IsQuarloRunning() { return false; }
HWND CBoardToolsLauncher::FindQuarloWindow() { return nullptr; }
bool CBoardToolsLauncher::IsJotpad11Installed() { return false; }
int CBoardToolsLauncher::StartJotpad11(int, bool) { return 0; }
bool CBoardToolsLauncher::IsQuilletInstalled() { return false; }
int CBoardToolsLauncher::StartQuillet(int, bool, CAtlString) { return 0; }
int CBoardToolsLauncher::StartPalaver(int, bool, CAtlString) { return 0; }
HWND CBoardToolsLauncher::FindPalaverWindow() { return nullptr; }
HWND CBoardToolsLauncher::FindHeadrailWindow() { return nullptr; }
HWND CBoardToolsLauncher::FindHeadrailCollaborateWindow() { return nullptr; }
bool CBoardToolsLauncher::IsQuilletSettingsInstalled() { return false; }
int CBoardToolsLauncher::StartQuilletSettings(int, bool, CAtlString) { return 0; }
bool CBoardToolsLauncher::IsPalaverPEInstalled() { return false; }
// Both overloads answer 1 without starting anything, whereas StartQuarlo and StartPalaver answer
// 0.
int CBoardToolsLauncher::StartHeadrail(bool) { return 1; }
int CBoardToolsLauncher::StartHeadrail(CAtlString, bool) { return 1; }
CAtlString CBoardToolsLauncher::GetPalaverInstallKey() { return CAtlString(); }
CAtlString CBoardToolsLauncher::GetQuarloVersion() { return CAtlString(); }
CAtlString CBoardToolsLauncher::GetPalaverPELangPath() { return CAtlString(); }
void CBoardToolsLauncher::StopPalaver() {}
// Leaves both references untouched, so the caller has to initialise its variables before the call.
void CBoardToolsLauncher::GetPalaverSoftwareVersion(int&, int&) {}
void CBoardToolsLauncher::StopHeadrail() {}
void CBoardToolsLauncher::ReinstallUVCDrivers() {}
void CBoardToolsLauncher::StartUVCFilterInstaller() {}
// Also clears the global handle, so a call has a side effect although its result is fixed at null.
HWND CBoardToolsLauncher::FindTrackwayWindow() {
    hTrackway_G = nullptr;
    return nullptr;
}
// In a Windows enumeration callback, true means carry on, so this neither picks a window nor ends
// the enumeration early.
bool CBoardToolsLauncher::TrackwayEnumWindowsProc(HWND, long) { return true; }
CAtlString CBoardToolsLauncher::GetObjectName(void*) { return CAtlString(); }
// Hands both pointers on unchanged. The caller owns the buffer and has to set the size to its
// capacity beforehand, as GetUserName expects.
bool CBoardToolsLauncher::GetUserName0(wchar_t* buffer, unsigned long* size) { return GetUserName(buffer, size); }
