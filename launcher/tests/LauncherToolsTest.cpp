// Every per-tool operation of the launcher: what it starts (path and
// argument vector), what it posts to a running tool, what it finds, and the
// fixed answers.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>

#include "BoardToolsLauncher.h"
#include "LauncherSupport.h"
#include "PrivateNamespaces.h"
#include "StandInSupport.h"
#include "TestEnv.h"
#include "WinBase.h"
#include "libAppCommunicator.h"

namespace {

using launchertest::SStart;
using L = CBoardToolsLauncher;

const HWND kFound = reinterpret_cast<HWND>(1);

// Folders of the tests: {E} and {D} the drivers folder, {J} the lesson
// application's, {T} the test's own.
std::map<std::string, std::string>& Folders() {
    // Created at the first call and shared by all tests. The case tables keep their placeholders
    // as plain text, so nothing depends on this map while the tables are being constructed; it is
    // read only when a test calls Expand.
    static std::map<std::string, std::string> folders;
    return folders;
}

// Works on its own copy and replaces each placeholder wherever it occurs. With a root of /tmp/r,
// "{J}/jotpad" becomes "/tmp/r/jot/bin/jotpad". Before UseTestFolders has run the map is empty and
// the text comes back unchanged, braces included.
std::string Expand(std::string text) {
    for (const auto& entry : Folders()) {
        // The search starts again from the beginning after each replacement. A folder value must
        // therefore not contain its own placeholder, because the loop would then find it again
        // without end.
        for (size_t at = text.find(entry.first); at != std::string::npos; at = text.find(entry.first))
            text.replace(at, entry.first.size(), entry.second);
    }
    return text;
}

// Points the launcher's machine values and the placeholders at one fresh temporary root, so that
// both sides of a comparison are built from the same folder. Call it before Expand and before the
// launcher operation under test. The values are shared between tests, which is why they are
// cleared here first and why the callers clear them again at their end.
void UseTestFolders() {
    launchertest::ClearMachineValues();
    const std::string root = testenv::MakeTempDir("folders");
    // {E} and {D} have the same value, so a row passes with either of them. Assigning the whole
    // map also drops the root of an earlier test.
    Folders() = {{"{E}", root + "/drv/bin"}, {"{D}", root + "/drv/bin"}, {"{J}", root + "/jot/bin"}, {"{T}", root}};
    // The stored value lacks the "bin" that the expected paths have: the launcher is expected to
    // add it. With a root of /tmp/r, "/tmp/r/drv" leads to "/tmp/r/drv/bin/Tunebox".
    launchertest::SetMachineValue(launchertest::kInstallKey, L"Drivers Directory", root + "/drv");
    // Unlike the drivers folder, this value ends in a slash, and "bin" is again expected after it:
    // "/jot/" leads to "/jot/bin/jotpad" with a single slash.
    launchertest::SetMachineValue(launchertest::kInstallKey, L"JotpadExePath", root + "/jot/");
    // The trailing slash shows in the results. LiveUpdate is expected to start
    // "{T}/upd//ORNEXProductUpdate" with two slashes and ProductUpdate the same file with one.
    // Paths are compared as text, so removing the slash here would break both rows.
    launchertest::SetMachineValue(L"Software\\ORNEX Technologies\\ORNEX Product Update", L"ExePath", root + "/upd/");
    launchertest::SetMachineValue(L"Software\\ORNEX Technologies\\Language Setup", L"Path", root + "/lang/");
}

// ---------------------------------------------------------------- starts

struct SStartCase {
    const char* name;
    // Takes the launcher as its only parameter, so that operations with quite different signatures
    // fit one table; the row's lambda supplies the real arguments.
    std::function<int(L&)> call;
    // The expected return value, which says nothing by itself about whether something was started.
    // Among the rows that start nothing, TableAligner gives -1, Headrail gives 1 and Quarlo gives
    // 0. The thread rows turn the null pointer their function returns into 0.
    int result;
    const char* path;  // null: nothing is started
    // The arguments after argv[0], which CheckStart adds itself. The two launcher thread rows list
    // the path here as well, because those starts are expected to carry it twice: as argv[0] and
    // as the first argument.
    std::vector<std::string> words;
};

// One case of the table: the starts it made are exactly the expected ones.
void CheckStart(const SStartCase& c) {
    // Many rows run inside a single TEST, so the row's name has to be attached to each failure
    // reported below.
    SCOPED_TRACE(c.name);
    // Has to come before the call, as only starts made from here on are recorded. Each row begins
    // with an empty record, so the starts of one row do not show up in the next.
    launchertest::ObserveStarts();
    // A new launcher for each row keeps anything one operation stores in the object away from the
    // following rows.
    L launcher;
    EXPECT_EQ(c.call(launcher), c.result);
    // Holds no start or exactly one. Comparing whole lists catches a missing start, an additional
    // one and, for a null path, a start that should not have happened.
    std::vector<SStart> expected;
    if (c.path) {
        // By convention argv[0] repeats the path. For {"{D}/Tunebox", {"3"}} the expected start is
        // the expanded path with the vector {path, "3"}.
        SStart start{Expand(c.path), {Expand(c.path)}};
        // Arguments are expanded too, since the launcher thread rows have a placeholder among
        // their words.
        for (const std::string& w : c.words) start.argv.push_back(Expand(w));
        expected.push_back(start);
    }
    EXPECT_EQ(launchertest::Starts(), expected);
    // The checks above are EXPECT and not ASSERT, so a failing row still gets here and ends its
    // observation before the next row begins.
    launchertest::StopObserving();
}

// An argument text is split at blanks, so L"a b" gives "a" and "b", while Glidekit8x keeps L"my
// profile" as one word. Tunebox drops zero numbers: (0, 2) gives only "2". Pinlite takes red from
// the lowest byte of the colour: 16744512 is 0xFF8040, hence -r64 (0x40), -g128 (0x80) and -b255
// (0xFF), with the whole number repeated after -t. Its last parameter decides on "-n", which is
// added when it is false.
const SStartCase kStartCases[] = {
    {"TuneboxNoArguments", [](L& l) { return l.StartTunebox(0, 0, false, false, L""); }, 0, "{D}/Tunebox", {}},
    {"TuneboxPage", [](L& l) { return l.StartTunebox(3, 0, false, false, L""); }, 0, "{D}/Tunebox", {"3"}},
    {"TuneboxSubpage", [](L& l) { return l.StartTunebox(0, 2, false, false, L""); }, 0, "{D}/Tunebox", {"2"}},
    {"TuneboxAll", [](L& l) { return l.StartTunebox(1, 2, true, false, L"x"); }, 0, "{D}/Tunebox", {"1", "2", "x"}},
    {"JotpadMinimised", [](L& l) { return l.StartJotpad(6, false, L"a"); }, 0, "{J}/jotpad", {"a", "--minimize"}},
    {"JotpadShown", [](L& l) { return l.StartJotpad(1, false, L"a b"); }, 0, "{J}/jotpad", {"a", "b"}},
    {"TavoView", [](L& l) { return l.StartTavoView(L"v w", false); }, 0, "{D}/TavoView", {"v", "w"}},
    {"StillframeWithArguments", [](L& l) { CAtlString a(L"s"); return l.StartStillframe(false, &a); }, 0,
     "{J}/Screen Grabber", {"s"}},
    {"StillframeWithout", [](L& l) { return l.StartStillframe(false, nullptr); }, 0, "{J}/Screen Grabber", {}},
    {"LeafCatcher", [](L& l) { return l.StartLeafCatcher(true); }, 0, "{E}/Leafgrab", {}},
    {"PalaverLeafCatcher", [](L& l) { return l.StartPalaverLeafCatcher(true); }, 0, "{E}/leafgrb3", {}},
    {"Typerack", [](L& l) { return l.StartTyperack(L"ignored", false); }, 0, "{D}/OnScreenTyperack", {}},
    {"Typerack8x", [](L& l) { return l.StartTyperack8x(false); }, 0, "{E}/Typerack", {}},
    {"TyperackLauncherThread",
     [](L& l) { return L::AppLauncherThread(&l) == nullptr ? 0 : 1; }, 0, "{E}/OnScreenTyperack",
     {"{E}/OnScreenTyperack"}},
    {"TyperackLauncherThread8x",
     [](L& l) { return L::TyperackLauncherThread8x(&l) == nullptr ? 0 : 1; }, 0, "{E}/OnScreenTyperack",
     {"{E}/OnScreenTyperack"}},
    {"TavoTracker", [](L& l) { return l.StartTavoTracker(L"t", false); }, 0, "{D}/TavoTracker", {"t"}},
    {"AlignerEmpty", [](L& l) { return l.StartAligner(L"", L"", false); }, 0, "{D}/Aligner", {}},
    {"AlignerTwo", [](L& l) { return l.StartAligner(L"a", L"b", false); }, 0, "{D}/Aligner", {"a", "b"}},
    {"TableAligner", [](L& l) { return l.StartTableAligner(); }, -1, nullptr, {}},
    {"K5TAligner", [](L& l) { return l.StartK5TAligner(); }, 0,
     "/Applications/Utilities/UPDD Calibration.app/Contents/MacOS/tbcalib", {"/assignall"}},
    {"KenlyInSubfolder", [](L& l) { CAtlString a(L"k"), s(L"kenly"); return l.StartKenly(a, &s, false); }, 0,
     "{E}/kenly/Kenly", {"k"}},
    {"ShowKenly", [](L& l) { return l.ShowKenly(); }, 0, "{E}/Kenly", {}},
    {"HideKenly", [](L& l) { return l.HideKenly(); }, 0, "{E}/Kenly", {}},
    {"KenlyPreferences", [](L& l) { return l.ShowKenlyPreferences(); }, 0, "{E}/KenlyPreferences", {}},
    {"Duplex", [](L& l) { return l.StartDuplex(false); }, 0, "{E}/Duplex", {}},
    {"Glidekit", [](L& l) { return l.StartGlidekit(L"p", L"t", false); }, 0, "{E}/Glidekit", {}},
    {"GlidekitCollapsed", [](L& l) { return l.StartGlidekitCollapsed(); }, 0, "{E}/Glidekit", {"-collapsed"}},
    {"ReStartGlidekit", [](L& l) { return l.ReStartGlidekit(L"p", L"t"); }, 0, nullptr, {}},
    {"Glidekit8x", [](L& l) { return l.StartGlidekit8x(L"my profile", L"bar", false); }, 0, "{E}/SeethruKit",
     {"-profile", "my profile", "-toolbar", "bar"}},
    {"ReStartGlidekit8xNotRunning", [](L& l) { return l.ReStartGlidekit8x(L"p", L"t"); }, 0, nullptr, {}},
    {"Scribe", [](L& l) { return l.StartScribe(false); }, 0, "{E}/Scribe", {}},
    {"PinlitePointKeep", [](L& l) { return l.StartPinliteTool(16744512ul, tagPOINT{3, -4}, false, true); }, 0,
     "{J}/Pinlite", {"-r64", "-g128", "-b255", "-x3", "-y-4", "-t16744512"}},
    {"PinlitePoint", [](L& l) { return l.StartPinliteTool(16744512ul, tagPOINT{3, 4}, false, false); }, 0,
     "{J}/Pinlite", {"-r64", "-g128", "-b255", "-x3", "-y4", "-t16744512", "-n"}},
    {"PinliteColourKeep", [](L& l) { return l.StartPinliteTool(16744512ul, false, true); }, 0, "{J}/Pinlite",
     {"-r64", "-g128", "-b255", "-t16744512"}},
    {"PinliteColour", [](L& l) { return l.StartPinliteTool(255ul, false, false); }, 0, "{J}/Pinlite",
     {"-r255", "-g0", "-b0", "-t255", "-n"}},
    {"PinliteKeep", [](L& l) { return l.StartPinliteTool(false, true); }, 0, "{J}/Pinlite", {}},
    {"Pinlite", [](L& l) { return l.StartPinliteTool(false, false); }, 0, "{J}/Pinlite", {"-n"}},
    {"Halobeam", [](L& l) { return l.StartHalobeam(false); }, 0, "{J}/Screen Halobeam", {}},
    {"ScreenCurtain", [](L& l) { return l.StartScreenCurtain(false); }, 0, "{J}/ScreenCurtain", {}},
    {"Zoomlens", [](L& l) { return l.StartZoomlens(false); }, 0, "{J}/Zoomlens", {}},
    {"ReckonerNotInstalled", [](L& l) { return l.StartReckoner(false); }, 0, nullptr, {}},
    {"BoardToolsText", [](L& l) { return l.StartBoardTools(true, L"ignored"); }, 0, "{E}/ORNEX Board Tools", {}},
    {"BoardToolsFlag", [](L& l) { return l.StartBoardTools(true); }, 0, "{E}/ORNEX Board Tools", {}},
    {"BoardTools", [](L& l) { return l.StartBoardTools(); }, 0, "{E}/ORNEX Board Tools", {}},
    {"BoardToolsArguments", [](L& l) { return l.StartBoardTools(L"-a", false); }, 0, "{E}/ORNEX Board Tools", {"-a"}},
    {"Recorder", [](L& l) { return l.StartRecorder(false); }, 0, "{E}/Recorder", {}},
    {"Casefile", [](L& l) { return l.StartCasefile(L"-m x", false); }, 0, "{D}/Casefile", {"-m", "x"}},
    {"VXDiagnostics", [](L& l) { return l.StartVXDiagnostics(false); }, 0, "{D}/VXDiagnostics", {}},
    {"HLDiagnostics", [](L& l) { return l.StartHLDiagnostics(false); }, 0, "{D}/HLDiag", {}},
    {"PZDiagnostics", [](L& l) { return l.StartPZDiagnostics(false); }, 0, "{D}/PZDiag", {}},
    {"ReelView", [](L& l) { return l.StartReelView(false, L"r"); }, 0, "{E}/ReelView", {"r"}},
    {"BoardServiceStart", [](L& l) { return l.StartBoardService(false); }, 0, "{D}/ORNEXBoardService", {"-start"}},
    {"BoardServiceStop", [](L& l) { return l.StopBoardService(false); }, 0, "{D}/ORNEXBoardService", {"-stop"}},
    {"BoardServiceInstall", [](L& l) { return l.InstallBoardService(false); }, 0, "{D}/ORNEXBoardService", {"-i"}},
    {"BoardServiceUninstall", [](L& l) { return l.UninstallBoardService(false); }, 0, "{D}/ORNEXBoardService",
     {"-u"}},
    {"LiveUpdate", [](L& l) { return l.StartORNEXLiveUpdate(false, 7); }, 0, "{T}/upd//ORNEXProductUpdate", {}},
    {"ProductUpdateSilent", [](L& l) { return l.StartOrnexProductUpdate(false, true); }, 0,
     "{T}/upd/ORNEXProductUpdate", {"--silent"}},
    {"ProductUpdate", [](L& l) { return l.StartOrnexProductUpdate(false, false); }, 0, "{T}/upd/ORNEXProductUpdate",
     {}},
    {"LanguageSetup", [](L& l) { return l.StartLanguageSetup(L"-l", false); }, 0, "{T}/lang/bin/languagesetup",
     {"-l"}},
    {"Tolvan", [](L& l) { return l.StartTolvan(L"ignored", false); }, 0, "{E}/Handheld Relay/HandRelay", {}},
    {"TolvanFWTSilent", [](L& l) { return l.StartTolvanFWT(false, true); }, 0, "{E}/Handheld Relay/vyraFWT", {"-s"}},
    {"TolvanFWT", [](L& l) { return l.StartTolvanFWT(false, false); }, 0, "{E}/Handheld Relay/vyraFWT", {}},
    {"Brantel", [](L& l) { return l.StartBrantel(false); }, 0, "{E}/Handheld Relay/Brantel", {}},
    {"BrantelFWTOpen", [](L& l) { return l.StartBrantelFWT(false, true); }, 0, "{E}/Handheld Relay/Brantel",
     {"/fwopen"}},
    {"BrantelFWTClose", [](L& l) { return l.StartBrantelFWT(false, false); }, 0, "{E}/Handheld Relay/Brantel",
     {"/fwclose"}},
    {"QuickJoinCreate", [](L& l) { return l.StartQuickJoinLinkCreate(false); }, 0, "{E}/Confero",
     {"QUICKJOINLINK:create"}},
    {"QuickJoinJoin", [](L& l) { return l.StartQuickJoinLinkJoin(false); }, 0, "{E}/Confero", {"QUICKJOINLINK:join"}},
    {"QuickJoinSupport", [](L& l) { return l.QuickJoinLinkSupport(false); }, 0, "{E}/Confero",
     {"QUICKJOINLINK:support"}},
    {"QuickJoinSupportJotpad", [](L& l) { return l.QuickJoinLinkSupportJotpad(false); }, 0, "{J}/Confero",
     {"QUICKJOINLINK:support"}},
    {"TormelHelpDialog", [](L& l) { return l.StartTormelHelpDialog(L"h", false); }, 0, "{E}/ORNEXHelpButton", {"h"}},
    {"GreetDesk", [](L& l) { return l.StartGreetDesk(false); }, 0, "{J}/Greet", {}},
    {"GreetDeskArguments", [](L& l) { return l.StartGreetDesk(L"g", false); }, 0, "{J}/Greet", {"g"}},
    {"GearMedic", [](L& l) { return l.StartGearMedic(false); }, 0, "{E}/KitDoctor", {}},
    {"FirmwareUpdater", [](L& l) { return l.StartFirmwareUpdater(false); }, 0, "{E}/ORNEXFirmwareUpdater", {}},
    {"VORNDL", [](L& l) { return l.StartVORNDL(false); }, 0, "{E}/../FWUpdateOrnex/FWUpdateOrnex", {}},
    {"DiagRapidHuddle", [](L& l) { return l.StartDiagRapidHuddle(false); }, 0, "{D}/Rapid Huddle", {}},
    {"JotpadRapidHuddle", [](L& l) { return l.StartJotpadRapidHuddle(false); }, 0, "{E}/Rapid Huddle", {}},
    {"FeedToUSB", [](L& l) { return l.StartFeedToUSB(false); }, 0, "{D}/FeedToUSB", {}},
    {"MRServiceStart", [](L& l) { return l.StartMRService(false); }, 0, "{D}/MRService", {"-start"}},
    {"MRServiceStop", [](L& l) { return l.StopMRService(false); }, 0, "{D}/MRService", {"-terminate"}},
    {"MRServiceInstall", [](L& l) { return l.InstallMRService(false); }, 0, "{D}/MRService", {"-install"}},
    {"MRServiceUninstall", [](L& l) { return l.UninstallMRService(false); }, 0, "{D}/MRService", {"-uninstall"}},
    {"MRGui", [](L& l) { return l.StartMRGui(false); }, 0, "{D}/MRGui", {}},
    {"MRGuiArguments", [](L& l) { return l.StartMRGui(L"m", false); }, 0, "{D}/MRGui", {"m"}},
    {"Headrail", [](L& l) { return l.StartHeadrail(false); }, 1, nullptr, {}},
    {"HeadrailText", [](L& l) { return l.StartHeadrail(L"x", false); }, 1, nullptr, {}},
    {"Quarlo", [](L& l) { return l.StartQuarlo(1, false); }, 0, nullptr, {}},
    {"Jotpad11", [](L& l) { return l.StartJotpad11(1, false); }, 0, nullptr, {}},
    {"Quillet", [](L& l) { return l.StartQuillet(1, false, L"x"); }, 0, nullptr, {}},
    {"Palaver", [](L& l) { return l.StartPalaver(1, false, L"x"); }, 0, nullptr, {}},
    {"QuilletSettings", [](L& l) { return l.StartQuilletSettings(1, false, L"x"); }, 0, nullptr, {}},
};

// Which tools run decides what a start or a post does: only in the binary's
// own PID namespace are the "<class>_elf" processes the launcher finds this
// run's own.
const char kNoPrivateProcessList[] =
    "no private process list (no PID namespace of the binary's own: needs root, or a user namespace, which this "
    "machine refuses): another run's tool "
    "stand-ins would count as running tools";

// The table is one test: each row costs a process listing, not a process.
TEST(ToolStarts, EveryStartOperation) {
    // GTEST_SKIP leaves the test at once. It stands before UseTestFolders, so a skipped run has
    // set no machine values that would need clearing.
    if (!testenv::InPrivateProcessList()) GTEST_SKIP() << kNoPrivateProcessList;
    // Must precede the loop: the launcher reads these folders during the call, and Expand uses
    // them for the expected path.
    UseTestFolders();
    for (const SStartCase& c : kStartCases) CheckStart(c);
    launchertest::ClearMachineValues();
}

// Covers both states of one tool. Without its file the installed check gives 0; with it the check
// gives 1 and the start returns 1, together with one recorded start. The row ReckonerNotInstalled
// in the table above is the counterpart, with result 0 and no start.
TEST(ToolStartsReckoner, InstalledReckonerOrCalculator) {
    UseTestFolders();
    L launcher;
    EXPECT_EQ(launcher.IsReckonerInstalled(), 0);
    const std::string reckoner = Expand("{E}/Reckoner");
    // mkdir creates a single level, so "drv" has to exist before "drv/bin". The results are not
    // looked at here; if a folder is missing, writing the file below fails and ends the test.
    mkdir(Expand("{T}/drv").c_str(), 0755);
    mkdir(Expand("{E}").c_str(), 0755);
    // An empty file is enough: the installed check is expected to react to its presence, and the
    // start is only observed.
    ASSERT_TRUE(testenv::WriteFile(reckoner, ""));
    // The same launcher object said 0 a moment ago, so the answer has to be worked out at each
    // call and must not be remembered from the first one.
    EXPECT_EQ(launcher.IsReckonerInstalled(), 1);
    launchertest::ObserveStarts();
    EXPECT_EQ(launcher.StartReckoner(false), 1);
    // One start whose argument vector holds nothing but the path.
    EXPECT_EQ(launchertest::Starts(), (std::vector<SStart>{{reckoner, {reckoner}}}));
    launchertest::StopObserving();
    launchertest::ClearMachineValues();
}

// ---------------------------------------------------------------- installed

struct SInstalledCase {
    const char* name;
    // Each check is called twice by the test, before and after its file is created, and has to
    // change from false to true.
    std::function<bool(L&)> call;
    // The file whose presence makes the check true. It need not be the path the matching start
    // uses: the JotpadRapidHuddle check looks in {J}, while the start of that name expects {E}.
    // The two tables are therefore kept separately, and neither can be derived from the other.
    const char* file;
};

// The files pile up while the table is worked through, so no two rows may name the same one: the
// second would already be true at its first check. Because {E} and {D} are the same folder,
// "{E}/X" and "{D}/X" count as the same file here.
const SInstalledCase kInstalledCases[] = {
    {"Tunebox", [](L& l) { return l.IsTuneboxInstalled(); }, "{D}/Tunebox"},
    {"Jotpad", [](L& l) { return l.IsJotpadInstalled(); }, "{J}/jotpad"},
    {"TavoView", [](L& l) { return l.IsTavoViewInstalled(); }, "{D}/TavoView"},
    {"Stillframe", [](L& l) { return l.IsStillframeInstalled(); }, "{J}/Screen Grabber"},
    {"LeafCatcher", [](L& l) { return l.IsLeafCatcherInstalled(); }, "{E}/Leafgrab"},
    {"PalaverLeafCatcher", [](L& l) { return l.IsPalaverLeafCatcherInstalled(); }, "{E}/leafgrb3"},
    {"Typerack", [](L& l) { return l.IsTyperackInstalled(); }, "{D}/OnScreenTyperack"},
    {"Typerack8x", [](L& l) { return l.IsTyperackInstalled8x(); }, "{E}/Typerack"},
    {"TavoTracker", [](L& l) { return l.IsTavoTrackerInstalled(); }, "{D}/TavoTracker"},
    {"Aligner", [](L& l) { return l.IsAlignerInstalled(); }, "{D}/Aligner"},
    {"Kenly", [](L& l) { return l.IsKenlyInstalled(); }, "{E}/kenly/Kenly"},
    {"MultiRemote", [](L& l) { return l.IsMultiRemoteInstalled(); }, "{E}/MultiRemote"},
    {"Glidekit", [](L& l) { return l.IsGlidekitInstalled(); }, "{E}/Glidekit"},
    {"Glidekit8x", [](L& l) { return l.IsGlidekitInstalled8x(); }, "{E}/SeethruKit"},
    {"Pinlite", [](L& l) { return l.IsPinliteToolInstalled(); }, "{J}/Pinlite"},
    {"Halobeam", [](L& l) { return l.IsHalobeamInstalled(); }, "{J}/Screen Halobeam"},
    {"ScreenCurtain", [](L& l) { return l.IsScreenCurtainInstalled(); }, "{J}/ScreenCurtain"},
    {"Zoomlens", [](L& l) { return l.IsZoomlensInstalled(); }, "{J}/Zoomlens"},
    {"BoardTools", [](L& l) { return l.IsBoardToolsInstalled(); }, "{D}/ORNEX Board Tools"},
    {"Homebase", [](L& l) { return l.IsHomebaseInstalled(); }, "{E}/Homebase"},
    {"Recorder", [](L& l) { return l.IsRecorderInstalled(); }, "{E}/Recorder"},
    {"ReelView", [](L& l) { return l.IsReelViewInstalled(); }, "{E}/ReelView"},
    {"Tolvan", [](L& l) { return l.IsTolvanInstalled(); }, "{E}/Handheld Relay/HandRelay"},
    {"Brantel", [](L& l) { return l.IsBrantelInstalled(); }, "{E}/Handheld Relay/Brantel"},
    {"QuickJoinLink", [](L& l) { return l.IsQuickJoinLinkInstalled(); }, "{E}/Confero"},
    {"TormelHelpDialog", [](L& l) { return l.IsTormelHelpDialogInstalled(); }, "{E}/ORNEXHelpButton"},
    {"GreetDesk", [](L& l) { return l.IsGreetDeskInstalled(); }, "{J}/Greet"},
    {"DiagRapidHuddle", [](L& l) { return l.IsDiagRapidHuddleInstalled(); }, "{D}/Rapid Huddle"},
    {"JotpadRapidHuddle", [](L& l) { return l.IsJotpadRapidHuddleInstalled(); }, "{J}/Rapid Huddle"},
    {"BoardDriver", [](L& l) { return l.IsBoardDriverInstalled(); }, "{E}/ORNEXBoardService"},
};

// One launcher serves all rows, and each row is asked before and after its file appears. A
// remembered or constant answer therefore fails on one of the two checks.
TEST(ToolInstalled, EveryInstalledCheckWhenItsFileExists) {
    UseTestFolders();
    L launcher;
    for (const SInstalledCase& c : kInstalledCases) {
        SCOPED_TRACE(c.name);
        // Shows that the true expected further down really comes from the file made in between.
        EXPECT_FALSE(c.call(launcher));
        const std::string file = Expand(c.file);
        // Splits at the last slash, so "{E}/Handheld Relay/HandRelay" gives the folder ending in
        // "Handheld Relay" and the name "HandRelay". The test creates no folders itself and relies
        // on CopyAs for them as well.
        standin::CopyAs(file.substr(0, file.rfind('/')), file.substr(file.rfind('/') + 1));
        EXPECT_TRUE(c.call(launcher));
    }
    launchertest::ClearMachineValues();
}

// ---------------------------------------------------------------- running tools

// The window classes whose "<class>_elf" processes run.
const char* const kRunningClasses[] = {
    "Qt5QWindowIcon", "JotpadUniqueClass", "StillframeUniqueClass", "LeafCatcherUniqueClass",
    "LeafCatcher3UniqueClass", "ORNEXScreenTyperack", "TavoTrackerUniqueClass", "Aligner", "KenlyUniqueClass",
    "KenlyPreferencesDialogClass", "DuplexUniqueClass", "ORNEX_GLKIT_6", "ScribeUniqueClass", "ORNEX_SCRIBE_5",
    "ORNEX_PINLITE_WINDOW", "HalobeamUniqueClass", "ScreenCurtainUniqueClass", "ZoomlensUniqueClass",
    "ReckonerUniqueClass", "ORNEXBoardToolsUniqueClass", "HomebaseUniqueClass", "ORNEXSessionTaper",
    // The blank of "ORNEX ReelView" is removed before the listing is searched.
    "ORNEXReelView", "PANEL30", "VXLauncherMainDialog", "HandheldRelayClass", "VyraClass", "BrantelClass",
    "ORNEXHelpButtonUniqueClass", "ORNEXGreetDeskUniqueClass", "RapidHuddleUniqueClass", "MultiRemote", "MRGui"};

// Every tool's "<class>_elf" process runs, and a server of handle 1 records
// what it receives.
class ToolsRunning : public ::testing::Test {
protected:
    // Runs once for the whole suite, because starting a process for each class again for every
    // test would be costly. The tests therefore share the processes and whatever the server has
    // recorded so far.
    static void SetUpTestSuite() {
        const std::string dir = testenv::MakeTempDir("running");
        // Each copy is named after its class, since the process name is what the launcher looks
        // for. All of them are started before any is waited for, so their start-up times overlap
        // instead of adding up.
        for (const char* windowClass : kRunningClasses)
            s_Tools.emplace_back(new standin::CStandIn(standin::CopyAs(dir, std::string(windowClass) + "_elf"), {}, {}));
        for (auto& tool : s_Tools) ASSERT_TRUE(tool->WaitForFile("rec"));
        // The same program under its own name, told by its environment to act for handle 1 and
        // which discovery port to use. The handle must match kFound, as the find rows compare with
        // that.
        s_pServer.reset(new standin::CStandIn(
            standin::Program(), {},
            {"TOOL_STANDIN_HANDLE=1", "TOOL_STANDIN_DISCOVERY_PORT=" + std::to_string(standin::DiscoveryPort())}));
        // Without this wait the first post could be sent before the server is ready to receive it.
        ASSERT_TRUE(s_pServer->WaitForFile("server"));
    }
    // Releases the processes explicitly, because static members would otherwise live until the
    // program ends. ToolPosts comes later in the default order and expects each post to fail, so
    // it depends on these tools being gone by then.
    static void TearDownTestSuite() {
        s_pServer.reset();
        s_Tools.clear();
    }
    static std::vector<std::unique_ptr<standin::CStandIn>> s_Tools;
    // Its record keeps growing from test to test, so a test has to count from the size it finds
    // and not from zero.
    static std::unique_ptr<standin::CStandIn> s_pServer;
};

std::vector<std::unique_ptr<standin::CStandIn>> ToolsRunning::s_Tools;
std::unique_ptr<standin::CStandIn> ToolsRunning::s_pServer;

struct SFindCase {
    const char* name;
    // Stops fit in here as well, because they return the handle of the window concerned and not a
    // success flag.
    std::function<HWND(L&)> call;
    bool foundWhileRunning;
};

const SFindCase kFindCases[] = {
    {"Tunebox", [](L& l) { return l.FindTuneboxWindow(); }, true},
    {"StopTunebox", [](L& l) { return l.StopTunebox(); }, true},
    {"Jotpad", [](L& l) { return l.FindJotpadWindow(); }, false},
    {"StopJotpad", [](L& l) { return l.StopJotpad(); }, false},
    {"TavoView", [](L& l) { return l.FindTavoViewWindow(); }, true},
    {"StopTavoView", [](L& l) { return l.StopTavoView(); }, true},
    {"Stillframe", [](L& l) { return l.FindStillframeWindow(); }, true},
    {"StopStillframe", [](L& l) { return l.StopStillframe(); }, true},
    {"LeafCatcher", [](L& l) { return l.FindLeafCatcherWindow(); }, true},
    {"StopLeafCatcher", [](L& l) { return l.StopLeafCatcher(); }, true},
    {"PalaverLeafCatcher", [](L& l) { return l.FindPalaverLeafCatcherWindow(); }, true},
    {"StopPalaverLeafCatcher", [](L& l) { return l.StopPalaverLeafCatcher(); }, true},
    {"Typerack", [](L& l) { return l.FindTyperackWindow(); }, true},
    {"Typerack8x", [](L& l) { return l.FindTyperackWindow8x(); }, true},
    {"TypeRackLive", [](L& l) { return l.IsTyperackLive() ? kFound : nullptr; }, true},
    {"TypeRackLive8x", [](L& l) { return l.IsTyperackLive8x() ? kFound : nullptr; }, true},
    {"TavoTracker", [](L& l) { return l.FindTavoTrackerWindow(); }, true},
    {"StopTavoTracker", [](L& l) { return l.StopTavoTracker(); }, true},
    {"Aligner", [](L& l) { return l.FindAlignerWindow(); }, true},
    {"StopAligner", [](L& l) { return l.StopAligner(); }, true},
    {"TableAligner", [](L& l) { return l.FindTableAlignerWindow(); }, false},
    {"Kenly", [](L& l) { return l.FindKenlyWindow(); }, true},
    {"StopKenly", [](L& l) { return l.StopKenly(); }, true},
    {"KenlyPreferences", [](L& l) { return l.FindKenlyPrefWindow(); }, true},
    {"Duplex", [](L& l) { return l.FindDuplexWindow(); }, true},
    {"StopDuplex", [](L& l) { return l.StopDuplex(); }, true},
    {"Glidekit", [](L& l) { return l.FindGlidekitWindow(); }, true},
    {"Glidekit8x", [](L& l) { return l.FindGlidekitWindow8x(); }, true},
    {"StopGlidekit8x", [](L& l) { return l.StopGlidekit8x(); }, true},
    {"Scribe", [](L& l) { return l.FindScribeWindow(); }, true},
    {"StopScribe", [](L& l) { return l.StopScribe(); }, true},
    {"Acetate", [](L& l) { return l.FindAcetateWindow(); }, true},
    {"Pinlite", [](L& l) { return l.FindPinliteToolWindow(L"x"); }, true},
    {"StopPinlite", [](L& l) { return l.StopPinliteTool(L"x"); }, true},
    {"Halobeam", [](L& l) { return l.FindHalobeamWindow(); }, true},
    {"StopHalobeam", [](L& l) { return l.StopHalobeam(); }, true},
    {"ScreenCurtain", [](L& l) { return l.FindScreenCurtainWindow(); }, true},
    {"StopScreenCurtain", [](L& l) { return l.StopScreenCurtain(); }, true},
    {"Zoomlens", [](L& l) { return l.FindZoomlens(); }, true},
    {"StopZoomlens", [](L& l) { return l.StopZoomlens(); }, false},
    {"Reckoner", [](L& l) { return l.FindReckonerWindow(); }, true},
    {"StopReckoner", [](L& l) { return l.StopReckoner(); }, true},
    {"BoardTools", [](L& l) { return l.FindBoardToolsWindow(); }, true},
    {"Homebase", [](L& l) { return l.FindHomebaseWindow(); }, true},
    {"Recorder", [](L& l) { return l.FindRecorderWindow(); }, true},
    {"StopRecorder", [](L& l) { return l.StopRecorder(); }, true},
    {"VXDiagnostics", [](L& l) { return l.FindVXDiagnosticsWindow(); }, true},
    {"ReelView", [](L& l) { return l.FindReelViewWindow(); }, true},
    {"StopReelView", [](L& l) { return l.StopReelView(); }, true},
    {"BoardService", [](L& l) { return l.FindBoardServiceWindow(); }, true},
    {"VXLauncher", [](L& l) { return l.FindVXLauncherWindow(); }, true},
    {"Tolvan", [](L& l) { return l.FindTolvanWindow(); }, true},
    {"StopTolvan", [](L& l) { return l.StopTolvan(); }, true},
    {"TolvanClient", [](L& l) { return l.FindTolvanClientWindow(); }, true},
    {"StopTolvanClient", [](L& l) { return l.StopTolvanClient(); }, true},
    {"Brantel", [](L& l) { return l.FindBrantelWindow(); }, true},
    {"StopBrantel", [](L& l) { return l.StopBrantel(); }, true},
    {"TormelHelpDialog", [](L& l) { return l.FindTormelHelpDialogWindow(); }, true},
    {"StopTormelHelpDialog", [](L& l) { return l.StopTormelHelpDialog(); }, true},
    {"GreetDesk", [](L& l) { return l.FindGreetDeskWindow(); }, true},
    {"StopGreetDesk", [](L& l) { return l.StopGreetDesk(); }, true},
    {"GearMedic", [](L& l) { return l.FindGearMedicWindow(); }, true},
    {"StopGearMedic", [](L& l) { return l.StopGearMedic(); }, true},
    {"RapidHuddle", [](L& l) { return l.FindRapidHuddleWindow(); }, true},
    {"StopRapidHuddle", [](L& l) { return l.StopRapidHuddle(); }, true},
    // A title only: null, although "MultiRemote_elf" and "MRGui_elf" run.
    {"MRService", [](L& l) { return l.FindMRServiceWindow(); }, false},
    {"MRGui", [](L& l) { return l.FindMRGuiWindow(); }, false},
    {"StopMRGui", [](L& l) { return l.StopMRGui(); }, false},
    {"Whiteboard", [](L& l) { return l.FindWhiteboardWindow(); }, false},
    {"Quarlo", [](L& l) { return l.FindQuarloWindow(); }, false},
    {"Palaver", [](L& l) { return l.FindPalaverWindow(); }, false},
    {"Headrail", [](L& l) { return l.FindHeadrailWindow(); }, false},
    {"HeadrailCollaborate", [](L& l) { return l.FindHeadrailCollaborateWindow(); }, false},
    {"Trackway", [](L& l) { return l.FindTrackwayWindow(); }, false},
};

// Uses EXPECT with the row's name, so one run reports all the rows that differ and not just the
// first.
TEST_F(ToolsRunning, FindsAndStopsGiveHandleOne) {
    L launcher;
    for (const SFindCase& c : kFindCases)
        EXPECT_EQ(c.call(launcher), c.foundWhileRunning ? kFound : nullptr) << c.name;
    // Plants an old handle in the global to show that the find neither returns it nor leaves it
    // there: after an unsuccessful search both the result and the global have to be null. The
    // table's own Trackway row checks only the result.
    hTrackway_G = kFound;
    EXPECT_EQ(launcher.FindTrackwayWindow(), nullptr);
    EXPECT_EQ(hTrackway_G, nullptr);
}

struct SPostCase {
    const char* name;
    // True when the message was posted. Stops that return a handle are compared with kFound, so
    // their null turns into false when no tool runs.
    std::function<bool(L&)> call;
    unsigned message;
    // Signed, because the record shows the number with its sign: a pen thickness of -3 is expected
    // as "-3". Where the operation has an argument it travels here, with true as 1.
    int wParam;
    // Zero in each of the rows; it is still part of the recorded line and so is compared too.
    int lParam;
};

const SPostCase kPostCases[] = {
    {"ScribeCapture", [](L& l) { return l.PostScribeCaptureMessage(5); }, 0xC56A, 5, 0},
    {"ScribeClearRestore", [](L& l) { return l.PostScribeClearRestore(6); }, 0xFFB3, 6, 0},
    {"ScribeSetCurrentTool", [](L& l) { return l.PostScribeSetCurrentTool(7); }, 0xD6B2, 7, 0},
    {"ScribeSetCurrentPenColor", [](L& l) { return l.PostScribeSetCurrentPenColor(16744512ul); }, 0xFE33, 16744512,
     0},
    {"ScribeSetCurrentPenThickness", [](L& l) { return l.PostScribeSetCurrentPenThickness(-3); }, 0xE220, -3, 0},
    {"ScribeSetUseBoardSDK", [](L& l) { return l.PostScribeSetUseBoardSDK(true); }, 0xDBC9, 1, 0},
    {"CloseGKCollapsed", [](L& l) { return l.PostCloseGKCollapsed(); }, 0xF25A, 0, 0},
    {"StopGlidekit", [](L& l) { return l.StopGlidekit(); }, 273, 251, 0},
    {"StartHomebase", [](L& l) { return l.StartHomebase(); }, 273, 252, 0},
    {"StopHomebase", [](L& l) { return l.StopHomebase(); }, 273, 253, 0},
    {"StopBoardTools", [](L& l) { return l.StopBoardTools() == kFound; }, 273, 57665, 0},
    {"StopTyperack", [](L& l) { return l.StopTyperack() == kFound; }, 16, 0, 0},
    {"StopTyperack8x", [](L& l) { return l.StopTyperack8x() == kFound; }, 16, 0, 0},
    {"TolvanChangeSettings", [](L& l) { return l.SendTolvanChangeSettings(); }, 0xF625, 0, 0},
    {"BrantelChangeSettings", [](L& l) { return l.SendBrantelChangeSettings(); }, 0xFF32, 0, 0},
};

// The counterpart of PostsReachTheServerOfHandleOne: with no tool to find, an operation has to
// report false and not claim success.
TEST(ToolPosts, NothingIsPostedWhileNoToolRuns) {
    if (!testenv::InPrivateProcessList()) GTEST_SKIP() << kNoPrivateProcessList;
    L launcher;
    for (const SPostCase& c : kPostCases) {
        EXPECT_FALSE(c.call(launcher)) << c.name;
    }
}

TEST_F(ToolsRunning, PostsReachTheServerOfHandleOne) {
    L launcher;
    // Earlier tests of the suite may already have caused messages, so the count starts from what
    // is recorded now. That keeps this test independent of the order in which the suite runs.
    size_t expected = s_pServer->Messages(0).size();
    for (const SPostCase& c : kPostCases) {
        // ASSERT and not EXPECT, because the running count builds on each row: after one lost
        // message all the later rows would be compared with the wrong line.
        ASSERT_TRUE(c.call(launcher)) << c.name;
        // The count is raised before the request, so each row asks for one line more than the
        // last. The size check that follows also rejects a row that posts twice.
        const std::vector<std::string> lines = s_pServer->Messages(++expected);
        ASSERT_EQ(lines.size(), expected) << c.name;
        // The record is decimal text, with the message, wParam and lParam in that order and a 3
        // and a 2 that are the same for each row. ScribeCapture, with message 0xC56A and the value
        // 5, is therefore expected as "3 50538 2 5 0".
        EXPECT_EQ(lines.back(), "3 " + std::to_string(c.message) + " 2 " + std::to_string(c.wParam) + " " +
                                    std::to_string(c.lParam))
            << c.name;
    }
    // The SendMessageTimeout forms send nothing.
    EXPECT_EQ(launcher.ScribeHaveSavedAnnotations(), 0);
    EXPECT_EQ(launcher.ScribeHaveClearedAnnotations(), 0);
    // False even though a process for KenlyUniqueClass is running, so the result does not tell
    // whether the tool was found.
    EXPECT_FALSE(launcher.PostKenlyClearRestore(1));
    EXPECT_EQ(launcher.GetKenlyClearRestoreState(), 0);
    // The count is deliberately not raised: the four calls above must have left the record as it
    // was.
    EXPECT_EQ(s_pServer->Messages(expected).size(), expected);
}

TEST_F(ToolsRunning, Glidekit8xStartsThenPostsItsProfile) {
    UseTestFolders();
    // From here on starts are recorded, which lets the test compare the path and the arguments
    // exactly.
    launchertest::ObserveStarts();
    L launcher;
    size_t expected = s_pServer->Messages(0).size();
    EXPECT_EQ(launcher.StartGlidekit8x(L"p", L"t", false), 0);
    const std::string path = Expand("{E}/SeethruKit");
    EXPECT_EQ(launchertest::Starts(),
              (std::vector<SStart>{{path, {path, "-profile", "p", "-toolbar", "t"}}}));
    const std::vector<std::string> started = s_pServer->Messages(expected + 1);
    // Stops here when the message is missing, so that the line below does not take an older one
    // for it.
    ASSERT_EQ(started.size(), expected + 1) << "the start posted no profile message";
    // Message 1075 with wParam 1 and lParam 0. The restart further down uses other names and
    // expects the same line, so the profile and toolbar names travel only in the argument vector.
    EXPECT_EQ(started.back(), "3 1075 2 1 0");
    // Restart: the Board Tools stop command, the bounded wait while the
    // window stays, then the start with its profile message.
    launchertest::ObserveStarts();
    // The message of the first start now belongs to the baseline, so the restart's two lines are
    // counted from here.
    expected += 1;
    EXPECT_EQ(launcher.ReStartGlidekit8x(L"q", L"u"), 0);
    const std::vector<std::string> lines = s_pServer->Messages(expected + 2);
    ASSERT_EQ(lines.size(), expected + 2);
    // Index "expected" is the first new line, as the list counts from zero. It is the same message
    // the StopGlidekit row expects, and it has to come before the profile message.
    EXPECT_EQ(lines[expected], "3 273 2 251 0");
    EXPECT_EQ(lines[expected + 1], "3 1075 2 1 0");
    // Only the restart's own start is listed, because observing was begun anew before it; the
    // earlier one with "p" and "t" must not appear.
    EXPECT_EQ(launchertest::Starts(), (std::vector<SStart>{{path, {path, "-profile", "q", "-toolbar", "u"}}}));
    launchertest::StopObserving();
    launchertest::ClearMachineValues();
}

// ---------------------------------------------------------------- fixed answers

struct SFixedCase {
    const char* name;
    // long long is wide enough for the flags, numbers and text lengths of the table, so a single
    // comparison serves them all. Operations returning text are checked by length, where 0 means
    // an empty string.
    std::function<long long(L&)> call;
    long long value;
};

// TrackwayEnumWindowsProc is the one plain answer that is not 0: a window enumeration callback
// returns nonzero to let the enumeration go on. It is static and IsTethraStarted is a free
// function, which is why those two lambdas leave their launcher unused.
const SFixedCase kFixedCases[] = {
    {"IsDornackInstalled", [](L& l) { return (long long)l.IsDornackInstalled(); }, 0},
    {"IsDornackRunning", [](L& l) { return (long long)l.IsDornackRunning(); }, 0},
    {"GetPalaverModeSetting", [](L& l) { return (long long)l.GetPalaverModeSetting(L"x"); }, 0},
    {"IsPalaverBasicRunning", [](L& l) { return (long long)l.IsPalaverBasicRunning(); }, 0},
    {"IsPalaverMultiRunning", [](L& l) { return (long long)l.IsPalaverMultiRunning(); }, 0},
    {"IsPalaverTethraRunning", [](L& l) { return (long long)l.IsPalaverTethraRunning(); }, 0},
    {"IsQuarloInstalled", [](L& l) { return (long long)l.IsQuarloInstalled(); }, 0},
    {"IsQuarloRunning", [](L& l) { return (long long)l.IsQuarloRunning(); }, 0},
    {"IsJotpad11Installed", [](L& l) { return (long long)l.IsJotpad11Installed(); }, 0},
    {"IsQuilletInstalled", [](L& l) { return (long long)l.IsQuilletInstalled(); }, 0},
    {"IsQuilletSettingsInstalled", [](L& l) { return (long long)l.IsQuilletSettingsInstalled(); }, 0},
    {"IsPalaverPEInstalled", [](L& l) { return (long long)l.IsPalaverPEInstalled(); }, 0},
    {"IsTethraStarted", [](L&) { return (long long)IsTethraStarted(); }, 0},
    {"GetPalaverInstallKey", [](L& l) { return (long long)l.GetPalaverInstallKey().GetLength(); }, 0},
    {"GetQuarloVersion", [](L& l) { return (long long)l.GetQuarloVersion().GetLength(); }, 0},
    {"GetPalaverPELangPath", [](L& l) { return (long long)l.GetPalaverPELangPath().GetLength(); }, 0},
    {"GetObjectName", [](L& l) { return (long long)l.GetObjectName(&l).GetLength(); }, 0},
    {"TrackwayEnumWindowsProc", [](L&) { return (long long)L::TrackwayEnumWindowsProc(nullptr, 0); }, 1},
    {"GetPalaverSoftwareVersionLeavesValues",
     [](L& l) {
         // Two different start values, so that a change to either shows up in the combined result:
         // 3 * 10 + 4 gives 34, and swapped values would give 43.
         int a = 3, b = 4;
         l.GetPalaverSoftwareVersion(a, b);
         // This call and the four after it are made only to show that they return and leave the
         // two numbers alone; they have no result to compare.
         l.StopPalaver();
         l.StopHeadrail();
         l.ReinstallUVCDrivers();
         l.StartUVCFilterInstaller();
         l.StopApplication(kFound);
         return (long long)(a * 10 + b);
     },
     34},
};

// Sets up no folders or machine values beforehand, as these answers must not depend on them.
TEST(FixedAnswers, EveryOperationOfOtherPlatforms) {
    L launcher;
    for (const SFixedCase& c : kFixedCases) EXPECT_EQ(c.call(launcher), c.value) << c.name;
}

// Compares the launcher's answer with a direct call instead of a fixed name, so the test holds for
// whichever user runs it.
TEST(FixedAnswers, UserNameForwards) {
    L launcher;
    // Both buffers start as zeros, so the text comparison has terminated strings even if neither
    // call writes anything.
    wchar_t viaLauncher[256] = {0}, direct[256] = {0};
    // Each call gets a size of its own, because GetUserName uses it in both directions: the
    // capacity in characters goes in and the length comes back. With a shared variable the second
    // call would see the first one's length as its capacity.
    unsigned long a = 256, b = 256;
    EXPECT_EQ(launcher.GetUserName0(viaLauncher, &a), GetUserName(direct, &b));
    EXPECT_STREQ(viaLauncher, direct);
}

}  // namespace
