// The launcher of the maker's tools: finds, starts and signals the separate
// programs installed in the drivers folder or the lesson application's
// folder.
//
// Folders (machine-wide settings, domain "com.ornexsoft.Registry"):
//   E  GetExecutablePath (false): "Drivers Directory" of the install key,
//   J  GetExecutablePath (true):  "JotpadExePath" of the install key, then of
//      "Software\ORNEX Technologies\Jotpad Software\Install Information",
//   D  GetDriversAndDiagnosticsPath: "Drivers Directory".
// A settings value loses one trailing '/' and gains "/bin" unless it ends
// with it. Without one, the running program's folder is used, then the fixed
// default ("/opt/..." for E and J, "/usr/local/..." for D), neither with
// "/bin".
//
// Every start goes through LaunchExecutable. No shell takes part: the tool is
// started with its argument words (the arguments text split at blanks, a
// double-quoted stretch being one word without its quotes; nothing else is
// special) through fork and exec, detached (it is not left a child of the
// caller), with every inherited descriptor above 2 closed. A tool that runs
// already is not started again: one of the user's processes (read from
// /proc, the same under every locale) has the path as its command, as the
// first word of its command line or as the file it executes. Only "Screen
// Grabber", "OnScreenTyperack" and "ORNEXBoardService" are always started.
// Paths and words are handed to the system as UTF-8.
//
// Kept as the tools expect it:
//   - the arguments text loses its last 11 characters when it contains
//     "no_open_cmd", wherever that stood ("no_open_cmd x" becomes "no");
//   - for a path containing "jotpad", show command 6 appends " --minimize"
//     first; a document argument (".xjq", ".jpd", ".jotpad") is opened with
//     "xdg-open" instead of starting the tool (the first such word is its
//     only argument);
//   - a start that fails is not reported: the result is 0 (-1 only for an
//     empty path);
//   - StopApplication does nothing; tools are closed through window messages;
//   - Find operations give handle 1 while a "<class>_elf" process runs
//     (WindowMessage.h), and every Post goes to the inter-program server of
//     that handle, whatever the tool. FindJotpadWindow, FindMRServiceWindow
//     and FindMRGuiWindow are always null; the Windows-style SendMessage
//     forms send nothing.
#pragma once

#include <string>
#include <vector>

#include "CAtlString.h"
#include "WindowMessage.h"
#include "WinRecords.h"

// Taken by one overload of StartApplication and of GetExecutablePath; its
// value plays no part.
enum eINSTALLTYPE { eINSTALLTYPE_DEFAULT = 0 };

// Set to null by FindTrackwayWindow.
extern HWND hTrackway_G;

// Always false.
bool IsTethraStarted();

class CBoardToolsLauncher {
public:
    CBoardToolsLauncher();
    virtual ~CBoardToolsLauncher();

    // ------------------------------------------------------------ core

    // The start of every tool (see above). The bool arguments and both
    // out-parameters are not used and not written. 0, or -1 for an empty
    // executable path.
    int LaunchExecutable(CAtlString executable, CAtlString arguments, int showCommand = 1, bool flag = false,
                         CAtlString* out = nullptr, bool unused = false, int* processId = nullptr);
    // The same with the argument words given one by one (the text form
    // splits its text into them): no quote or blank inside a word changes
    // the argument vector. Show command 6 for a "jotpad" path appends the
    // word "--minimize"; words equal to "no_open_cmd" are dropped and then
    // no document is opened.
    int LaunchExecutableWithWords(const CAtlString& executable, std::vector<CAtlString> words, int showCommand);
    int LaunchExecutable_WinStationDesktop(CAtlString executable, CAtlString arguments, CAtlString, CAtlString,
                                           int showCommand, bool flag);

    CAtlString GetExecutablePath(bool lessonApplication);
    CAtlString GetExecutablePath(eINSTALLTYPE);  // always ""
    CAtlString GetDriversAndDiagnosticsPath();

    // base folder + "/" [+ "bin/" when the path holds no "bin"] [+ subfolder
    // + "/"] + name, through LaunchExecutable.
    int StartApplication(HWND, CAtlString name, CAtlString arguments, int showCommand, bool flag,
                         CAtlString* subfolder, bool lessonApplication, bool unused = false);
    int StartApplication(HWND, CAtlString name, CAtlString arguments, eINSTALLTYPE, int showCommand, bool flag,
                         CAtlString* subfolder, bool lessonApplication);
    int StartDiagApplication(HWND, CAtlString name, CAtlString arguments, int showCommand, bool flag,
                             CAtlString* subfolder, bool unused = false);
    // LaunchExecutable (path, "\"<path>\" ", 1).
    int StartThirdPartyApplication(CAtlString executablePath);
    void StopApplication(HWND);

    bool IsExecutableInstalled(CAtlString path);
    bool IsApplicationInstalled(CAtlString name, bool lessonApplication);
    bool IsDiagApplicationInstalled(CAtlString name);
    bool IsBoardDriverInstalled();

    // Starts path with argv (argv[0] first) detached: forks; the child closes
    // every descriptor above 2 and forks the tool, which execs, then ends.
    // -1 when the fork fails, otherwise the child's wait status (127 << 8
    // when it could not start the tool).
    static int systemex(const std::string& path, const std::vector<std::string>& argv);

    // Splits an arguments text into its words.
    static std::vector<CAtlString> SplitArgumentWords(const CAtlString& arguments);

    // ------------------------------------------------------------ registered messages

    static unsigned m_uiBoardScribePaste;
    static unsigned m_uiHaveSavedAnnotations;
    static unsigned m_uiHaveClearedAnnotations;
    static unsigned m_uiScribeClearRestore;
    static unsigned m_uiScribeSetCurrentTool;
    static unsigned m_uiScribeSetCurrentPenColor;
    static unsigned m_uiScribeSetCurrentPenThickness;
    static unsigned m_uiScribeSetUseBoardSDK;
    static unsigned m_uiTolvanChangeSettings;
    static unsigned m_uiBrantelChangeSettings;
    static unsigned m_uiGKCloseCollapsed;

    // ------------------------------------------------------------ per tool

    int StartTunebox(int page, int subpage, bool flag, bool, CAtlString extra);
    HWND FindTuneboxWindow();
    HWND StopTunebox();
    bool IsTuneboxInstalled();

    int StartJotpad(int showCommand, bool flag, CAtlString arguments);
    HWND FindJotpadWindow();
    HWND StopJotpad();
    bool IsJotpadInstalled();

    int StartTavoView(CAtlString arguments, bool flag);
    HWND FindTavoViewWindow();
    HWND StopTavoView();
    bool IsTavoViewInstalled();

    int StartStillframe(bool flag, CAtlString* arguments);
    HWND FindStillframeWindow();
    HWND StopStillframe();
    bool IsStillframeInstalled();

    int StartLeafCatcher(bool flag);
    HWND FindLeafCatcherWindow();
    HWND StopLeafCatcher();
    bool IsLeafCatcherInstalled();

    int StartPalaverLeafCatcher(bool flag);
    HWND FindPalaverLeafCatcherWindow();
    HWND StopPalaverLeafCatcher();
    bool IsPalaverLeafCatcherInstalled();

    int StartTyperack(const wchar_t*, bool flag);
    HWND FindTyperackWindow();
    // Posts 16 (close) with 0, 0 when found.
    HWND StopTyperack();
    bool IsTyperackLive();
    bool IsTyperackInstalled();

    int StartTyperack8x(bool flag);
    HWND StopTyperack8x();
    HWND FindTyperackWindow8x();
    bool IsTyperackLive8x();
    bool IsTyperackInstalled8x();

    int StartTavoTracker(CAtlString arguments, bool flag);
    HWND FindTavoTrackerWindow();
    HWND StopTavoTracker();
    bool IsTavoTrackerInstalled();

    // Arguments: a, one blank, b.
    int StartAligner(CAtlString a, CAtlString b, bool flag);
    HWND FindAlignerWindow();
    HWND StopAligner();
    bool IsAlignerInstalled();

    int StartTableAligner();            // -1
    HWND FindTableAlignerWindow();      // null
    int StartK5TAligner();

    int StartKenly(CAtlString& arguments, CAtlString* subfolder, bool flag);
    HWND FindKenlyWindow();
    HWND StopKenly();
    bool IsKenlyInstalled();
    int ShowKenly();
    int HideKenly();
    int ShowKenlyPreferences();
    HWND FindKenlyPrefWindow();

    bool IsMultiRemoteInstalled();

    int StartDuplex(bool flag);
    HWND FindDuplexWindow();
    HWND StopDuplex();

    int StartGlidekit(CAtlString, CAtlString, bool flag);
    HWND FindGlidekitWindow();
    bool IsGlidekitInstalled();
    int StartGlidekitCollapsed();
    int ReStartGlidekit(CAtlString, CAtlString);  // 0
    // Starts "SeethruKit" with -profile "<profile>" -toolbar "<toolbar>";
    // then posts 1075 (1, 0) to the Glidekit handle taken before the start.
    // 1 when the start gave non-zero, else 0.
    int StartGlidekit8x(CAtlString profile, CAtlString toolbar, bool flag);
    HWND StopGlidekit8x();
    HWND FindGlidekitWindow8x();
    bool IsGlidekitInstalled8x();
    // 0 at once when Glidekit is not found; otherwise StopGlidekit, waits
    // (200 ms, at most 5 times) while it is still found, then StartGlidekit8x.
    int ReStartGlidekit8x(CAtlString profile, CAtlString toolbar);
    bool PostCloseGKCollapsed();
    // Posts 273 (251, 0) to the Board Tools handle when found.
    bool StopGlidekit();

    int StartScribe(bool flag);
    HWND FindScribeWindow();
    HWND StopScribe();
    HWND FindAcetateWindow();
    bool PostScribeCaptureMessage(unsigned value);
    bool PostScribeClearRestore(unsigned value);
    bool PostScribeSetCurrentTool(unsigned short tool);
    bool PostScribeSetCurrentPenColor(unsigned long colour);
    bool PostScribeSetCurrentPenThickness(int thickness);
    bool PostScribeSetUseBoardSDK(bool use);
    // SendMessageTimeout forms: send nothing.
    int ScribeHaveSavedAnnotations();    // 0
    int ScribeHaveClearedAnnotations();  // 0
    bool PostKenlyClearRestore(unsigned value);  // false
    int GetKenlyClearRestoreState();             // 0

    // Colour bits 0-7 red, 8-15 green, 16-23 blue.
    int StartPinliteTool(unsigned long colour, tagPOINT point, bool flag, bool keep);
    int StartPinliteTool(unsigned long colour, bool flag, bool keep);
    int StartPinliteTool(bool flag, bool keep);
    HWND FindPinliteToolWindow(const wchar_t*);
    HWND StopPinliteTool(const wchar_t*);
    bool IsPinliteToolInstalled();

    int StartHalobeam(bool flag);
    HWND FindHalobeamWindow();
    HWND StopHalobeam();
    bool IsHalobeamInstalled();

    int StartScreenCurtain(bool flag);
    HWND FindScreenCurtainWindow();
    HWND StopScreenCurtain();
    bool IsScreenCurtainInstalled();

    int StartZoomlens(bool flag);
    HWND FindZoomlens();
    HWND StopZoomlens();  // does nothing; null
    bool IsZoomlensInstalled();

    // 1 after a start, 0 when nothing is installed.
    int StartReckoner(bool flag);
    HWND FindReckonerWindow();
    HWND StopReckoner();
    // 1 "Reckoner" under E, 2 the calculator application, 0 none.
    int IsReckonerInstalled();

    int StartBoardTools(bool flag, const wchar_t*);
    int StartBoardTools(bool flag);
    int StartBoardTools();
    int StartBoardTools(CAtlString arguments, bool flag);
    HWND FindBoardToolsWindow();
    // Posts 273 (57665, 0) when found.
    HWND StopBoardTools();
    bool IsBoardToolsInstalled();

    // Post 273 (252, 0), resp. (253, 0), to the Board Tools handle when found.
    bool StartHomebase();
    bool StopHomebase();
    HWND FindHomebaseWindow();
    bool IsHomebaseInstalled();

    int StartRecorder(bool flag);
    HWND FindRecorderWindow();
    HWND StopRecorder();
    bool IsRecorderInstalled();

    int StartCasefile(CAtlString arguments, bool flag);

    int StartVXDiagnostics(bool flag);
    HWND FindVXDiagnosticsWindow();
    int StartHLDiagnostics(bool flag);
    int StartPZDiagnostics(bool flag);

    int StartReelView(bool flag, CAtlString arguments);
    HWND FindReelViewWindow();
    HWND StopReelView();
    bool IsReelViewInstalled();

    int StartBoardService(bool flag);
    int StopBoardService(bool flag);
    int InstallBoardService(bool flag);
    int UninstallBoardService(bool flag);
    HWND FindBoardServiceWindow();
    HWND FindVXLauncherWindow();

    int StartORNEXLiveUpdate(bool flag, unsigned long);

    int StartTolvan(CAtlString, bool flag);
    HWND FindTolvanWindow();
    HWND StopTolvan();
    bool IsTolvanInstalled();
    int StartTolvanFWT(bool flag, bool silent);
    // Posts m_uiTolvanChangeSettings (0, 0) to the Tolvan handle when found.
    bool SendTolvanChangeSettings();
    HWND FindTolvanClientWindow();
    HWND StopTolvanClient();

    int StartBrantel(bool flag);
    HWND FindBrantelWindow();
    HWND StopBrantel();
    bool IsBrantelInstalled();
    int StartBrantelFWT(bool flag, bool open);
    bool SendBrantelChangeSettings();

    int StartQuickJoinLinkCreate(bool flag);
    int StartQuickJoinLinkJoin(bool flag);
    int QuickJoinLinkSupport(bool flag);
    int QuickJoinLinkSupportJotpad(bool flag);
    bool IsQuickJoinLinkInstalled();

    int StartTormelHelpDialog(CAtlString arguments, bool flag);
    HWND FindTormelHelpDialogWindow();
    HWND StopTormelHelpDialog();
    bool IsTormelHelpDialogInstalled();

    int StartGreetDesk(bool flag);
    int StartGreetDesk(CAtlString arguments, bool flag);
    HWND FindGreetDeskWindow();
    HWND StopGreetDesk();
    bool IsGreetDeskInstalled();

    int StartGearMedic(bool flag);
    HWND FindGearMedicWindow();
    HWND StopGearMedic();

    int StartFirmwareUpdater(bool flag);
    int StartVORNDL(bool flag);

    int StartDiagRapidHuddle(bool flag);
    bool IsDiagRapidHuddleInstalled();
    int StartJotpadRapidHuddle(bool flag);
    bool IsJotpadRapidHuddleInstalled();
    HWND FindRapidHuddleWindow();
    HWND StopRapidHuddle();

    // The "Path" of "Software\ORNEX Technologies\Language Setup" without one
    // trailing '/'; the tool is "<it>/bin/languagesetup".
    CAtlString GetLanguageSetupPath();
    int StartLanguageSetup(CAtlString arguments, bool flag);
    // The "ExePath" of "Software\ORNEX Technologies\ORNEX Product Update"
    // without one trailing '/'; the tool is "<it>/ORNEXProductUpdate".
    CAtlString GetOrnexProductUpdatePath();
    int StartOrnexProductUpdate(bool flag, bool silent);

    int StartFeedToUSB(bool flag);

    int StartMRService(bool flag);
    int StopMRService(bool flag);
    int InstallMRService(bool flag);
    int UninstallMRService(bool flag);
    HWND FindMRServiceWindow();  // null
    int StartMRGui(bool flag);
    int StartMRGui(CAtlString arguments, bool flag);
    HWND FindMRGuiWindow();  // null
    HWND StopMRGui();

    // Tools of other platforms: fixed answers.
    bool IsDornackInstalled();
    bool IsDornackRunning();
    HWND FindWhiteboardWindow();
    int GetPalaverModeSetting(CAtlString);
    bool IsPalaverBasicRunning();
    bool IsPalaverMultiRunning();
    bool IsPalaverTethraRunning();
    int StartQuarlo(int, bool);
    bool IsQuarloInstalled();
    bool IsQuarloRunning();
    HWND FindQuarloWindow();
    bool IsJotpad11Installed();
    int StartJotpad11(int, bool);
    bool IsQuilletInstalled();
    int StartQuillet(int, bool, CAtlString);
    int StartPalaver(int, bool, CAtlString);
    HWND FindPalaverWindow();
    HWND FindHeadrailWindow();
    HWND FindHeadrailCollaborateWindow();
    bool IsQuilletSettingsInstalled();
    int StartQuilletSettings(int, bool, CAtlString);
    bool IsPalaverPEInstalled();
    int StartHeadrail(bool);              // 1
    int StartHeadrail(CAtlString, bool);  // 1
    CAtlString GetPalaverInstallKey();
    CAtlString GetQuarloVersion();
    CAtlString GetPalaverPELangPath();
    void StopPalaver();
    void GetPalaverSoftwareVersion(int&, int&);  // left untouched
    void StopHeadrail();
    void ReinstallUVCDrivers();
    void StartUVCFilterInstaller();
    // Sets hTrackway_G to null; null.
    HWND FindTrackwayWindow();
    static bool TrackwayEnumWindowsProc(HWND, long);  // true
    CAtlString GetObjectName(void*);                 // ""
    bool GetUserName0(wchar_t* buffer, unsigned long* size);

    // Thread bodies nothing starts: when the Typerack window is not found,
    // start "OnScreenTyperack" from E (a second time when the first start
    // gave non-zero); 0.
    static void* AppLauncherThread(void* launcher);
    static void* TyperackLauncherThread8x(void* launcher);

private:
    // A machine-wide settings text of the launcher's domain; "" when missing.
    static CAtlString ReadMachineValue(const wchar_t* keyPath, const wchar_t* valueName);
    // The path without one trailing '/'.
    static CAtlString WithoutTrailingSlash(CAtlString path);
    // A base folder: the settings value (empty when none), else the running
    // program's folder, else the default; "/bin" only for a settings value.
    static CAtlString FinishBaseFolder(CAtlString value, const wchar_t* defaultFolder);
    int StartFromFolder(const CAtlString& folder, const CAtlString& name, const CAtlString& arguments,
                        int showCommand, bool flag, CAtlString* subfolder);
    // Steps of LaunchExecutable after its text rules.
    int LaunchWords(const CAtlString& executable, const std::vector<CAtlString>& words, bool openDocuments);
    // PostMessage (handle, message, value, 0) when the handle is not null.
    static bool PostIfFound(HWND window, unsigned message, unsigned wParam, long lParam);

    CAtlString m_sInstallInfoKey;
};
