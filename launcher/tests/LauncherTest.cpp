// The launcher's core: base folders, paths, the argument rules, the running
// check, and real starts of the stand-in tool.
#include <gmock/gmock.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "BoardToolsLauncher.h"
#include "LauncherSupport.h"
#include "PrivateNamespaces.h"
#include "StandInSupport.h"
#include "TestEnv.h"
#include "UnixWinEmul.h"

namespace {

using launchertest::SStart;
using ::testing::ElementsAre;

// The launcher's own program folder as a narrow string. Expand puts it in place of "@", so the
// tables hold for any folder the test binary runs from.
std::string AppDirectory() { return launchertest::Narrow(CAppPathUtils::GetAppDirectory()); }

// ---------------------------------------------------------------- path rules

struct SPathCase {
    // Becomes the last part of the test's name through the lambda at the end of the table, so
    // gtest needs it to be unique and free of spaces and punctuation.
    const char* name;
    const char* driversDirectory;  // null: not set
    // Null leaves the value unset. When both this and the next field are set, this one decides:
    // LessonFromInstallKey expects "/home/u/jot/bin" and nothing from "/elsewhere".
    const char* jotpadInInstallKey;
    const char* jotpadInJotpadKey;
    // Expected folders; "@" stands for the running program's folder.
    const char* executable;
    // Compared with GetExecutablePath(true). The Jotpad values act here and leave the other two
    // folders unchanged.
    const char* lesson;
    const char* diagnostics;
};
// gtest finds this function by its name and argument type when it reports a case. Without it the
// struct would be printed as raw bytes.
void PrintTo(const SPathCase& c, std::ostream* os) { *os << c.name; }

// Replaces the first "@" and no later one, so an "@" inside the program folder's own path is not
// expanded again. Text without "@" comes back unchanged: "@/bin/S/N" becomes the program folder
// followed by "/bin/S/N".
std::string Expand(const char* pattern) {
    std::string text = pattern;
    const size_t at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, AppDirectory());
    return text;
}

class BaseFolders : public ::testing::TestWithParam<SPathCase> {
protected:
    // Cleared before as well as after: a null field in a case means "not set", which holds only if
    // no value is left over from an earlier test.
    void SetUp() override { launchertest::ClearMachineValues(); }
    void TearDown() override { launchertest::ClearMachineValues(); }
};

TEST_P(BaseFolders, FromSettingsOrProgramFolder) {
    const SPathCase& c = GetParam();
    using launchertest::SetMachineValue;
    // The values are written before the launcher is built, so the test does not depend on whether
    // the launcher reads them when constructed or when asked.
    if (c.driversDirectory) SetMachineValue(launchertest::kInstallKey, L"Drivers Directory", c.driversDirectory);
    if (c.jotpadInInstallKey) SetMachineValue(launchertest::kInstallKey, L"JotpadExePath", c.jotpadInInstallKey);
    if (c.jotpadInJotpadKey) SetMachineValue(launchertest::kJotpadKey, L"JotpadExePath", c.jotpadInJotpadKey);
    CBoardToolsLauncher launcher;
    EXPECT_EQ(launchertest::Narrow(launcher.GetExecutablePath(false)), Expand(c.executable));
    EXPECT_EQ(launchertest::Narrow(launcher.GetExecutablePath(true)), Expand(c.lesson));
    EXPECT_EQ(launchertest::Narrow(launcher.GetDriversAndDiagnosticsPath()), Expand(c.diagnostics));
    // Passing an install type in place of a bool gives an empty string, whatever the settings say.
    // It must not fall back to one of the folders above.
    EXPECT_EQ(launchertest::Narrow(launcher.GetExecutablePath(eINSTALLTYPE_DEFAULT)), "");
}

// A configured folder ends in "bin" exactly once: "/opt/x/" gains it, "/opt/x/bin/" loses just its
// slash, and "/home/u/jot" gains "/bin" although it has no closing slash. The program folder, used
// when nothing is set, is returned without "bin".
INSTANTIATE_TEST_SUITE_P(
    Settings, BaseFolders,
    ::testing::Values(
        SPathCase{"TrailingSlashGainsBin", "/opt/x/", nullptr, nullptr, "/opt/x/bin", "@", "/opt/x/bin"},
        SPathCase{"BinKept", "/opt/x/bin/", nullptr, nullptr, "/opt/x/bin", "@", "/opt/x/bin"},
        SPathCase{"NoSettingsProgramFolderWithoutBin", nullptr, nullptr, nullptr, "@", "@", "@"},
        SPathCase{"LessonFromInstallKey", nullptr, "/home/u/jot", "/elsewhere", "@", "/home/u/jot/bin", "@"},
        SPathCase{"LessonFromItsOwnKey", nullptr, nullptr, "/home/u/jot2/", "@", "/home/u/jot2/bin", "@"}),
    [](const ::testing::TestParamInfo<SPathCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- argument rules

struct SLaunchCase {
    const char* name;
    // Holds the whole call, so one table can cover entry points with different parameters. The
    // launcher is passed in because it must be built after the settings are written.
    std::function<int(CBoardToolsLauncher&)> call;
    int result;
    // The expected starts in order, empty if nothing may start. The first entry of argv is the
    // program's path, which Started adds.
    std::vector<SStart> starts;  // "@" in a path: the program's folder
};
void PrintTo(const SLaunchCase& c, std::ostream* os) { *os << c.name; }

class LaunchRules : public ::testing::TestWithParam<SLaunchCase> {
protected:
    void SetUp() override {
        launchertest::ClearMachineValues();
        launchertest::ObserveStarts();
    }
    void TearDown() override {
        launchertest::StopObserving();
        launchertest::ClearMachineValues();
    }
};

TEST_P(LaunchRules, StartsExactly) {
    const SLaunchCase& c = GetParam();
    // The folder already ends in "bin" and is used as it stands. It matters to the
    // StartApplication and StartDiagApplication cases; the others pass a full path.
    launchertest::SetMachineValue(launchertest::kInstallKey, L"Drivers Directory", "/nonexistent/opt/x/bin");
    CBoardToolsLauncher launcher;
    // A start of a missing program still returns 0 here, so the result alone does not tell that a
    // program ran. The list of starts is what shows how it was called.
    EXPECT_EQ(c.call(launcher), c.result);
    std::vector<SStart> expected = c.starts;
    // Works on a copy, since the parameter is const. The arguments are expanded as well as the
    // path because argv repeats the path as its first entry.
    for (SStart& s : expected) {
        s.path = Expand(s.path.c_str());
        for (std::string& a : s.argv) a = Expand(a.c_str());
    }
    EXPECT_EQ(launchertest::Starts(), expected);
}

const char kTool[] = "/nonexistent/opt/x/bin/Tool";
const char kJotpad[] = "/nonexistent/jot/bin/jotpad";

// Builds the usual expectation, in which argv[0] equals the path: Started(kTool, {"a"}) gives
// kTool with argv {kTool, "a"}. The words are taken by value because the path is inserted in front
// of them.
SStart Started(const std::string& path, std::vector<std::string> words) {
    words.insert(words.begin(), path);
    return SStart{path, words};
}

// In the string form no_open_cmd cuts the last eleven characters of the text, wherever the word
// stands. "a no_open_cmd" has 13 characters and leaves "a "; "no_open_cmd x" also has 13 and
// leaves "no". With Jotpad and show command 6, " --minimize" is itself eleven characters long and
// is what gets cut, so no_open_cmd stays as an argument. These results are pinned as they are, so
// a tidier parser would fail here.
INSTANTIATE_TEST_SUITE_P(
    Rules, LaunchRules,
    ::testing::Values(
        SLaunchCase{"NoArguments", [](CBoardToolsLauncher& l) { return l.LaunchExecutable(kTool, L"", 1); }, 0,
                    {Started(kTool, {})}},
        SLaunchCase{"QuotedWord",
                    [](CBoardToolsLauncher& l) { return l.LaunchExecutable(kTool, L"-a \"two words\"  b", 1); }, 0,
                    {Started(kTool, {"-a", "two words", "b"})}},
        SLaunchCase{"EmptyQuotedWord",
                    [](CBoardToolsLauncher& l) { return l.LaunchExecutable(kTool, L"-profile \"\" -t", 1); }, 0,
                    {Started(kTool, {"-profile", "", "-t"})}},
        SLaunchCase{"ShellTextVerbatim",
                    [](CBoardToolsLauncher& l) { return l.LaunchExecutable(kTool, L"$(touch X) `id` ;|&", 1); }, 0,
                    {Started(kTool, {"$(touch", "X)", "`id`", ";|&"})}},
        SLaunchCase{"NoOpenCmdAfterWord",
                    [](CBoardToolsLauncher& l) { return l.LaunchExecutable(kTool, L"a no_open_cmd", 1); }, 0,
                    {Started(kTool, {"a"})}},
        SLaunchCase{"NoOpenCmdFirstLosesLastEleven",
                    [](CBoardToolsLauncher& l) { return l.LaunchExecutable(kTool, L"no_open_cmd x", 1); }, 0,
                    {Started(kTool, {"no"})}},
        SLaunchCase{"JotpadShow6Minimises",
                    [](CBoardToolsLauncher& l) { return l.LaunchExecutable(kJotpad, L"x", 6); }, 0,
                    {Started(kJotpad, {"x", "--minimize"})}},
        SLaunchCase{"JotpadShow6NoOpenCmdRemovesTheMinimise",
                    [](CBoardToolsLauncher& l) { return l.LaunchExecutable(kJotpad, L"no_open_cmd", 6); }, 0,
                    {Started(kJotpad, {"no_open_cmd"})}},
        SLaunchCase{"OtherShowCommandsPlayNoPart",
                    [](CBoardToolsLauncher& l) { return l.LaunchExecutable(kJotpad, L"x", 5); }, 0,
                    {Started(kJotpad, {"x"})}},
        SLaunchCase{"EmptyPath", [](CBoardToolsLauncher& l) { return l.LaunchExecutable(L"", L"x", 1); }, -1, {}},
        SLaunchCase{"WinStationDesktopForm",
                    [](CBoardToolsLauncher& l) {
                        // The "x" and "y" leave no trace in the start: path and arguments come out
                        // as LaunchExecutable would give them.
                        return l.LaunchExecutable_WinStationDesktop(kTool, L"a b", L"x", L"y", 1, true);
                    },
                    0, {Started(kTool, {"a", "b"})}},
        SLaunchCase{"ThirdPartyGetsItsPathAsArgument",
                    [](CBoardToolsLauncher& l) { return l.StartThirdPartyApplication(L"/nonexistent/A b/c"); }, 0,
                    {Started("/nonexistent/A b/c", {"/nonexistent/A b/c"})}},
        SLaunchCase{"WordFormKeepsQuotesInWords",
                    [](CBoardToolsLauncher& l) {
                        // Each element stays one argument, with its spaces and quotes untouched.
                        // The string form would treat the quotes as grouping and drop them.
                        return l.LaunchExecutableWithWords(kTool, {L"a\" \"b", L"c d"}, 1);
                    },
                    0, {Started(kTool, {"a\" \"b", "c d"})}},
        SLaunchCase{"WordFormDropsNoOpenCmd",
                    [](CBoardToolsLauncher& l) {
                        // Here no_open_cmd is removed as a word, even in first place, and
                        // "--minimize" survives, unlike in the string form. The .xjq document goes
                        // to the program itself.
                        return l.LaunchExecutableWithWords(kJotpad, {L"no_open_cmd", L"l.xjq"}, 6);
                    },
                    0, {Started(kJotpad, {"l.xjq", "--minimize"})}},
        SLaunchCase{"StartApplicationOnSettingsFolder",
                    [](CBoardToolsLauncher& l) {
                        // The subfolder goes between base and name. With the last argument false
                        // the base is the configured folder: "/nonexistent/opt/x/bin" + "/S" +
                        // "/N".
                        CAtlString sub(L"S");
                        return l.StartApplication(nullptr, L"N", L"", 1, false, &sub, false);
                    },
                    0, {Started("/nonexistent/opt/x/bin/S/N", {})}},
        SLaunchCase{"StartApplicationWithoutSubfolder",
                    [](CBoardToolsLauncher& l) {
                        // An empty subfolder must not leave a double slash: the path is
                        // ".../bin/N". This call takes the overload with an install type.
                        CAtlString empty;
                        return l.StartApplication(nullptr, L"N", L"1", eINSTALLTYPE_DEFAULT, 1, false, &empty, false);
                    },
                    0, {Started("/nonexistent/opt/x/bin/N", {"1"})}},
        SLaunchCase{"StartApplicationOnProgramFolderAddsBin",
                    [](CBoardToolsLauncher& l) {
                        // With the last argument true the configured folder is passed over. "bin"
                        // is added to the program folder here, although GetExecutablePath returns
                        // that folder without it.
                        CAtlString sub(L"S");
                        return l.StartApplication(nullptr, L"N", L"", 1, false, &sub, true);
                    },
                    0, {Started("@/bin/S/N", {})}},
        SLaunchCase{"StartDiagApplication",
                    [](CBoardToolsLauncher& l) { return l.StartDiagApplication(nullptr, L"Diag", L"-v", 1, false, nullptr); },
                    0, {Started("/nonexistent/opt/x/bin/Diag", {"-v"})}}),
    [](const ::testing::TestParamInfo<SLaunchCase>& info) { return std::string(info.param.name); });

TEST(LaunchDocuments, JotpadDocumentGoesToXdgOpenOnly) {
    // A stand-in xdg-open first on the search path.
    const std::string bin = testenv::MakeTempDir("path");
    const std::string opener = standin::CopyAs(bin, "xdg-open");
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    launchertest::ObserveStarts();
    CBoardToolsLauncher launcher;
    EXPECT_EQ(launcher.LaunchExecutable(kJotpad, L"-x \"/home/u/My Lesson.xjq\" b.jpd", 1), 0);
    // The one start is the opener's; Jotpad itself is not run. Of the three words just the first
    // document is passed on, as a single argument without its quotes, while "-x" and "b.jpd" are
    // dropped. Here argv[0] is the bare name, not the full path, so Started does not fit.
    EXPECT_EQ(launchertest::Starts(), (std::vector<SStart>{{opener, {"xdg-open", "/home/u/My Lesson.xjq"}}}));
    // Not for another program, nor with no_open_cmd.
    launchertest::ObserveStarts();
    EXPECT_EQ(launcher.LaunchExecutable(kTool, L"a.xjq", 1), 0);
    EXPECT_EQ(launcher.LaunchExecutable(kJotpad, L"a.jotpad no_open_cmd", 1), 0);
    // The earlier xdg-open start is not in this list because ObserveStarts begins an empty one.
    EXPECT_EQ(launchertest::Starts(),
              (std::vector<SStart>{Started(kTool, {"a.xjq"}), Started(kJotpad, {"a.jotpad"})}));
    launchertest::StopObserving();
}

// The configured folder has no "bin" at its end, so the launcher looks in <drivers>/bin. The first
// check runs before that folder exists and must give false; afterwards an empty file of the right
// name is enough.
TEST(Installed, BoardDriverInTheExecutableFolder) {
    launchertest::ClearMachineValues();
    const std::string drivers = testenv::MakeTempDir("drivers");
    launchertest::SetMachineValue(launchertest::kInstallKey, L"Drivers Directory", drivers);
    CBoardToolsLauncher launcher;
    EXPECT_FALSE(launcher.IsBoardDriverInstalled());
    mkdir((drivers + "/bin").c_str(), 0755);
    ASSERT_TRUE(testenv::WriteFile(drivers + "/bin/ORNEXBoardService", ""));
    EXPECT_TRUE(launcher.IsBoardDriverInstalled());
    EXPECT_TRUE(launcher.IsApplicationInstalled(L"ORNEXBoardService", false));
    EXPECT_TRUE(launcher.IsDiagApplicationInstalled(L"ORNEXBoardService"));
    // With true the lookup uses another folder, so the file under the drivers folder does not
    // count.
    EXPECT_FALSE(launcher.IsApplicationInstalled(L"ORNEXBoardService", true));
    launchertest::ClearMachineValues();
}

// ---------------------------------------------------------------- real starts

// Starts of the stand-in through the launcher. The launched tools record
// into a folder of the test and run until its stop file exists.
class LaunchStandIn : public ::testing::Test {
protected:
    // The launched tools inherit these variables, so they must be set before the first launch. The
    // records folder is new for each test, which keeps old records and an old stop file out.
    void SetUp() override {
        m_sRecords = testenv::MakeTempDir("records");
        m_sStop = m_sRecords + "/stop";
        setenv("TOOL_STANDIN_RECORD", m_sRecords.c_str(), 1);
        setenv("TOOL_STANDIN_STOP_FILE", m_sStop.c_str(), 1);
        m_sBin = testenv::MakeTempDir("install") + "/bin";
        launchertest::ObserveStarts();
    }
    // The stop file must be written before the waits, since the tools run until it exists.
    // WaitUntilGone is used because the tools are not children of this process and waitpid could
    // not collect them.
    void TearDown() override {
        launchertest::StopObserving();
        testenv::WriteFile(m_sStop, "");
        for (const standin::SRecord& r : Records()) standin::WaitUntilGone(r.pid);
        unsetenv("TOOL_STANDIN_RECORD");
        unsetenv("TOOL_STANDIN_STOP_FILE");
    }
    // The records written so far.
    std::vector<standin::SRecord> Records() {
        std::vector<standin::SRecord> records;
        DIR* dir = opendir(m_sRecords.c_str());
        if (!dir) return records;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The length is tested first: for "." the expression size() - 4 would wrap to a huge
            // number and compare would throw. The filter also skips "stop" and "touched", which
            // lie in the same folder.
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".rec") != 0) continue;
            standin::SRecord record;
            // A file that does not parse is left out, so WaitForRecords keeps polling for it.
            // readdir gives no fixed order, so callers with several records should rely on their
            // number, not their position.
            if (standin::ParseRecord(testenv::ReadFile(m_sRecords + "/" + name), &record)) records.push_back(record);
        }
        closedir(dir);
        return records;
    }
    // Waits (bounded) for n records.
    std::vector<standin::SRecord> WaitForRecords(size_t n) {
        // 2000 rounds of 10 ms, about 20 seconds at most. After that the records found so far are
        // returned, possibly fewer than n, so callers must check the size before they index.
        for (int i = 0; i < 2000; ++i) {
            std::vector<standin::SRecord> records = Records();
            if (records.size() >= n) return records;
            usleep(10000);
        }
        return Records();
    }
    std::string m_sRecords, m_sStop, m_sBin;
};

TEST_F(LaunchStandIn, ExactArgumentsNoInheritedDescriptorsDetached) {
    // It asks whether an "Aligner_elf" process runs anywhere.
    if (!testenv::InPrivateProcessList())
        GTEST_SKIP() << "no private process list (no PID namespace of the binary's own: needs root, or a user "
                        "namespace, which this machine refuses): another run's Aligner_elf would be found";
    const std::string tool = standin::CopyAs(m_sBin, "Aligner");
    // A descriptor this process leaves open across exec.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // Clears the close-on-exec flag, so exec alone would hand the descriptor on. If the tool does
    // not have it, the launcher has closed it.
    ASSERT_EQ(fcntl(leaked, F_SETFD, 0), 0);
    const std::string marker = m_sRecords + "/touched";

    CBoardToolsLauncher launcher;
    // A shell would run the touch and create the marker file. Without one the text is split at
    // spaces, double quotes group words, and single quotes are ordinary characters that stay in
    // the argument.
    const CAtlString arguments = CAtlString(("one \"two words\" $(touch " + marker + ") 'q'").c_str());
    EXPECT_EQ(launcher.LaunchExecutable(CAtlString(tool.c_str()), arguments, 1), 0);
    close(leaked);
    std::vector<standin::SRecord> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    const standin::SRecord& r = records[0];
    EXPECT_THAT(r.argv, ElementsAre(tool, "one", "two words", "$(touch", marker + ")", "'q'"));
    EXPECT_THAT(r.descriptors, ::testing::IsSubsetOf({0, 1, 2}));
    // The tool's parent is another process than this one, so the launcher must have detached it.
    EXPECT_NE(r.ppid, getpid());
    // Returned while the tool runs, and left no child to collect.
    EXPECT_EQ(kill(r.pid, 0), 0);
    // ECHILD means that this process has no child at all, running or ended, so any helper process
    // of the launch has been collected too.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);

    // While it runs, a second launch starts nothing.
    launchertest::ObserveStarts();
    // The result is 0 although nothing starts: for the caller, a tool that already runs counts as
    // success.
    EXPECT_EQ(launcher.LaunchExecutable(CAtlString(tool.c_str()), L"other", 1), 0);
    EXPECT_EQ(launcher.LaunchExecutable(CAtlString(("/" + tool).c_str()), L"", 1), 0);  // "//..." too
    EXPECT_TRUE(launchertest::Starts().empty());
    EXPECT_EQ(Records().size(), 1u);
    // Found as a window as soon as it runs under its "_elf" name.
    EXPECT_EQ(launcher.FindAlignerWindow(), nullptr);
}

// Descriptor 3, the first the tool must not get, is closed too. The launch
// runs in a child of the test, which places a descriptor without
// close-on-exec at exactly 3 (the test process may use its own 3).
TEST_F(LaunchStandIn, DescriptorThreeIsNotInherited) {
    const std::string tool = standin::CopyAs(m_sBin, "Tool");
    const CAtlString path(tool.c_str());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int file = open("/dev/null", O_RDONLY);
        // dup2 also works if open already returned 3, as it then changes nothing; the fcntl call
        // clears the flag in either case. Exit code 2 marks a failure of this preparation, 3 a
        // failed launch.
        if (file < 0 || dup2(file, 3) != 3 || fcntl(3, F_SETFD, 0) != 0) _exit(2);
        CBoardToolsLauncher launcher;
        // _exit skips the exit handlers and output buffers copied from the test process, which
        // would otherwise run or be written a second time.
        _exit(launcher.LaunchExecutable(path, L"", 1) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the launching child failed: " << status;
    const std::vector<standin::SRecord> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_THAT(records[0].descriptors, ::testing::IsSubsetOf({0, 1, 2}));
}

TEST_F(LaunchStandIn, RunningCheckMatchesTheWholePath) {
    const std::string preferences = standin::CopyAs(m_sBin, "KenlyPreferences");
    CBoardToolsLauncher launcher;
    ASSERT_EQ(launcher.LaunchExecutable(CAtlString(preferences.c_str()), L"", 1), 0);
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    // ".../bin/Kenly" is a prefix of the running ".../bin/KenlyPreferences".
    const std::string kenly = standin::CopyAs(m_sBin, "Kenly");
    // Starts a new list, so the count below covers the second program alone.
    launchertest::ObserveStarts();
    EXPECT_EQ(launcher.LaunchExecutable(CAtlString(kenly.c_str()), L"", 1), 0);
    EXPECT_EQ(launchertest::Starts().size(), 1u);
    EXPECT_EQ(WaitForRecords(2).size(), 2u);
}

// Processes that only look like the tool in a listing line: the tool is
// started all the same, and once it runs a further click starts nothing.
class LookAlike : public LaunchStandIn, public ::testing::WithParamInterface<bool> {};

TEST_P(LookAlike, DoesNotCountAsTheTool) {
    const bool asArgument = GetParam();
    const std::string tool = standin::CopyAs(m_sBin, "Tool");
    CBoardToolsLauncher launcher;
    if (asArgument) {
        // Names the tool's path as its argument.
        const std::string viewer = standin::CopyAs(m_sBin, "Viewer");
        ASSERT_EQ(launcher.LaunchExecutable(CAtlString(viewer.c_str()), CAtlString(tool.c_str()), 1), 0);
    } else {
        // Runs at a longer path that ends in the tool's path.
        const std::string longer =
            standin::CopyAs(testenv::MakeTempDir("outer") + tool.substr(0, tool.rfind('/')), "Tool");
        // The longer path is the outer folder followed by the tool's full path: for /t/bin/Tool
        // and /o it is /o/t/bin/Tool. This makes sure that it really ends in the tool's path;
        // otherwise the case would prove nothing.
        ASSERT_EQ(longer.compare(longer.size() - tool.size(), tool.size(), tool), 0);
        ASSERT_EQ(launcher.LaunchExecutable(CAtlString(longer.c_str()), L"", 1), 0);
    }
    ASSERT_EQ(WaitForRecords(1).size(), 1u);

    launchertest::ObserveStarts();
    EXPECT_EQ(launcher.LaunchExecutable(CAtlString(tool.c_str()), L"", 1), 0);
    ASSERT_EQ(launchertest::Starts(), (std::vector<SStart>{Started(tool, {})}));
    // The record proves that the tool is up before the next click, so that click tests the running
    // check and not the speed of the start.
    ASSERT_EQ(WaitForRecords(2).size(), 2u);
    EXPECT_EQ(launcher.LaunchExecutable(CAtlString(tool.c_str()), L"", 1), 0);
    EXPECT_EQ(launchertest::Starts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Processes, LookAlike, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "PathAsArgument" : "LongerPathEndingInIt");
                         });

// The tool itself, started at its path, but by another user: it is not this
// user's copy, so a click starts one for this user, and only one.
TEST_F(LaunchStandIn, TheToolRunByAnotherUserStillStartsOneCopyForThisUser) {
    if (!testenv::MayActAsOtherUsers()) GTEST_SKIP() << "needs root to run a process as another user";
    const std::string tool = standin::CopyAs(m_sBin, "Tool");
    // Started by the test at the tool's own path; it then switches to
    // nobody (its records folder is out of that user's reach, so it records
    // nothing and is ended by SIGTERM).
    standin::CStandIn foreign(tool, {}, {"TOOL_STANDIN_USER=nobody"});
    // Ends the foreign process however the test is left, including the early return of a failed
    // ASSERT. TearDown would not wait for it, as it has no record. Declared after foreign, this
    // object is destroyed first.
    struct SEndForeign {
        pid_t pid;
        ~SEndForeign() { kill(pid, SIGTERM); }
    } endForeign{foreign.Pid()};
    const std::string procDir = "/proc/" + std::to_string(foreign.Pid());
    struct stat info;
    bool switched = false;
    for (int i = 0; i < 1000 && !switched; ++i) {
        // The owner of the /proc folder shows which user the process runs as; 65534 is nobody. The
        // loop waits up to about 10 seconds, because a launch before the switch would meet a copy
        // of this user.
        switched = stat(procDir.c_str(), &info) == 0 && info.st_uid == 65534;
        if (!switched) usleep(10000);
    }
    ASSERT_TRUE(switched) << "the stand-in did not come to run as nobody";
    char exe[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    // The link must equal the tool's path, which leaves the user as the difference under test.
    const ssize_t length = readlink((procDir + "/exe").c_str(), exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    ASSERT_EQ(std::string(exe, static_cast<size_t>(length)), tool);

    CBoardToolsLauncher launcher;
    EXPECT_EQ(launcher.LaunchExecutable(CAtlString(tool.c_str()), L"", 1), 0);
    EXPECT_EQ(launchertest::Starts(), (std::vector<SStart>{Started(tool, {})}));
    const std::vector<standin::SRecord> ours = WaitForRecords(1);
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_NE(ours[0].pid, foreign.Pid());
    // This user's copy runs now: a second click starts nothing.
    EXPECT_EQ(launcher.LaunchExecutable(CAtlString(tool.c_str()), L"", 1), 0);
    EXPECT_EQ(launchertest::Starts().size(), 1u);
    EXPECT_EQ(Records().size(), 1u);
}

// The process table reads the same under a C locale, where a listing
// program shows every byte beyond ASCII as '?': three clicks, one copy.
TEST_F(LaunchStandIn, NonAsciiPathUnderCLocaleStartsOnce) {
    // The literal is split after \x9C because a hex escape takes in all hex digits that follow,
    // and the "b" and "e" of the next word would count as such.
    const std::string tool = standin::CopyAs(m_sBin + "/\xC3\x9C" "bersicht \xE6\x9D\xBF", "Werkzeug\xC3\xA9");
    const char* locale = getenv("LC_ALL");
    // Copied before setenv, which may invalidate the pointer from getenv. Whether the variable was
    // set at all is remembered in locale, so that unset is not restored as empty.
    const std::string saved = locale ? locale : "";
    setenv("LC_ALL", "C", 1);
    CBoardToolsLauncher launcher;
    // Decoded explicitly as UTF-8, so the path does not depend on the locale set just above.
    const CAtlString path = CAtlString(QString::fromUtf8(tool.c_str()));
    EXPECT_EQ(launcher.LaunchExecutable(path, L"", 1), 0);
    // Kept in a variable instead of asserted at once, because a failed ASSERT would leave the test
    // before LC_ALL is restored.
    const bool started = WaitForRecords(1).size() == 1u;
    EXPECT_EQ(launcher.LaunchExecutable(path, L"", 1), 0);
    EXPECT_EQ(launcher.LaunchExecutable(path, L"", 1), 0);
    if (locale)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
    ASSERT_TRUE(started);
    EXPECT_EQ(launchertest::Starts(), (std::vector<SStart>{Started(tool, {})}));
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].argv, (std::vector<std::string>{tool}));
}

TEST_F(LaunchStandIn, AlwaysStartedToolsStartWhileRunning) {
    // For this folder and file name the running check does not hold back a second launch, so two
    // records are expected where other tools give one.
    const std::string grabber = standin::CopyAs(m_sBin + "/Screen Grabber", "grab");
    CBoardToolsLauncher launcher;
    EXPECT_EQ(launcher.LaunchExecutable(CAtlString(grabber.c_str()), L"", 1), 0);
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    EXPECT_EQ(launcher.LaunchExecutable(CAtlString(grabber.c_str()), L"", 1), 0);
    EXPECT_EQ(WaitForRecords(2).size(), 2u);
}

TEST_F(LaunchStandIn, FindsAnElfProcess) {
    // It asks whether an "Aligner_elf" process runs anywhere.
    if (!testenv::InPrivateProcessList())
        GTEST_SKIP() << "no private process list (no PID namespace of the binary's own: needs root, or a user "
                        "namespace, which this machine refuses): another run's Aligner_elf would be found";
    const std::string tool = standin::CopyAs(m_sBin, "Aligner_elf");
    CBoardToolsLauncher launcher;
    // The file exists but does not run yet, so nothing may be found: the search is for a process,
    // not for an installed file.
    EXPECT_EQ(launcher.FindAlignerWindow(), nullptr);
    ASSERT_EQ(launcher.LaunchExecutable(CAtlString(tool.c_str()), L"", 1), 0);
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    // A running process is reported as the handle value 1. That is a mark for "found", not a real
    // window, so callers may compare it but must not use it as a pointer.
    EXPECT_EQ(launcher.FindAlignerWindow(), reinterpret_cast<HWND>(1));
    EXPECT_EQ(launcher.StopAligner(), reinterpret_cast<HWND>(1));
}

TEST(Systemex, MissingProgramEndsItsChildNormally) {
    // The result is 0 although the program does not exist, so 0 must not be read as proof that it
    // ran. An empty command is refused with -1.
    EXPECT_EQ(CBoardToolsLauncher::systemex("/nonexistent/tool", {"/nonexistent/tool"}), 0);
    EXPECT_EQ(CBoardToolsLauncher::systemex("", {}), -1);
}

}  // namespace
