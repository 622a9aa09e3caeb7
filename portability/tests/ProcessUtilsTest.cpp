// Process counting, the application path, the desktop openers and the build
// identification. Outside programs are stand-in scripts placed first on a
// temporary PATH; each records its argument vector and its parent.
#include <gtest/gtest.h>

#include <ostream>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BuildInfo.h"
#include "Process.h"
#include "TestEnv.h"
#include "UnixWinEmul.h"
#include "applauncher.h"
#include "applauncherTesting.h"

// POSIX leaves this declaration to the program. The tests hand the array to posix_spawn, and
// RunProbe copies it with another PATH.
extern char** environ;

namespace {

// SetUp saves the values in this order and TearDown restores them by the same index. A test that
// sets a variable not listed here has to unset it itself, as OpenerListTest does with
// STANDIN_ORDER.
const char* const kEnvNames[] = {"PATH", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"};

// stat follows links, so a link whose target is missing counts as absent.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Waits up to 20 s for a file to appear.
bool WaitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

std::string Utf8(const CAtlString& s) { return QString(s).toUtf8().toStdString(); }

class ProcessUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kEnvNames) {
            const char* value = getenv(name);
            // The flag keeps an unset variable apart from one set to an empty string. The two
            // differ for the code under test: no DESKTOP_SESSION gives kDesktopNone, an empty one
            // kDesktopOther.
            m_saved.push_back(value ? std::make_pair(true, std::string(value)) : std::make_pair(false, std::string()));
        }
        // Without this the desktop of the machine that runs the tests would decide which opener is
        // chosen.
        unsetenv("DESKTOP_SESSION");
        unsetenv("GNOME_DESKTOP_SESSION_ID");
        unsetenv("KDE_FULL_SESSION");
        m_dir = testenv::MakeTempDir("standins");
    }
    void TearDown() override {
        // Tests shorten these limits to 200 and 300. They are set through static functions and not
        // in the fixture, so they would carry over into the next test if they were not put back.
        applauncherTesting::SetOpenerWaitTimeout(30000);
        applauncherTesting::SetOpenerCheckTimeout(3000);
        for (size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i].first) {
                setenv(kEnvNames[i], m_saved[i].second.c_str(), 1);
            } else {
                unsetenv(kEnvNames[i]);
            }
        }
    }

    // A stand-in program in folder: records "$0" and its arguments (one a
    // line) in <folder>/<name>.rec, its id and its parent's id beside it, and
    // exits with exitCode. With waitForRelease it first waits (up to 60 s)
    // for <folder>/release, then writes <folder>/<name>.done; with delayMs it
    // first sleeps that long.
    std::string StandIn(const std::string& folder, const std::string& name, int exitCode = 0,
                        bool waitForRelease = false, int delayMs = 0) {
        // The paths stand in single quotes in the script, so a folder may hold blanks but not a
        // single quote.
        const std::string base = folder + "/" + name;
        std::string script = "#!/bin/sh\nPATH=/usr/bin:/bin\n";
        // printf repeats its format for each argument, which gives one line per argument with "$0"
        // first.
        script += "printf '%s\\n' \"$0\" \"$@\" > '" + base + ".tmp'\n";
        script += "echo $$ > '" + base + ".pid'\n";
        script += "echo $PPID > '" + base + ".ppid'\n";
        // The rename comes after the id files and happens in one step. Once the .rec file exists,
        // the record is whole and the .pid and .ppid files are written.
        script += "mv '" + base + ".tmp' '" + base + ".rec'\n";
        script += "[ -z \"$STANDIN_ORDER\" ] || printf '%s\\n' \"$0\" >> \"$STANDIN_ORDER\"\n";
        if (delayMs > 0) script += "sleep " + std::to_string(delayMs / 1000.0) + "\n";
        if (waitForRelease) {
            // 1200 rounds of 0.05 s make the 60 s limit, so a test that stops early does not leave
            // the script running for good.
            script += "i=0\nwhile [ ! -e '" + folder + "/release' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n";
            script += "touch '" + base + ".done'\n";
        }
        script += "exit " + std::to_string(exitCode) + "\n";
        EXPECT_TRUE(testenv::WriteFile(base, script));
        chmod(base.c_str(), 0755);
        return base;
    }

    // The recorded argument vector of a stand-in; empty when it did not run.
    std::vector<std::string> Record(const std::string& folder, const std::string& name) {
        return Lines(testenv::ReadFile(folder + "/" + name + ".rec"));
    }
    // For programs that are started without waiting for them: the launch can return before the
    // script has written anything.
    std::vector<std::string> WaitForRecord(const std::string& folder, const std::string& name) {
        EXPECT_TRUE(WaitForFile(folder + "/" + name + ".rec")) << name;
        return Record(folder, name);
    }
    // Looks once. For a program nobody waited for, false can also mean that it has not got that
    // far yet.
    bool Ran(const std::string& folder, const std::string& name) { return Exists(folder + "/" + name + ".rec"); }
    // A missing or empty file gives 0. Callers check for a positive id before using it with kill,
    // because kill(0, ...) addresses the caller's whole process group.
    long RecordedNumber(const std::string& folder, const std::string& file) {
        return strtol(testenv::ReadFile(folder + "/" + file).c_str(), nullptr, 10);
    }

    std::string m_dir;
    std::vector<std::pair<bool, std::string> > m_saved;
};

// ---- desktop kind

struct DesktopCase {
    const char* session;  // null: unset
    bool gnomeId;
    bool kdeFull;
    int expected;
};
void PrintTo(const DesktopCase& c, std::ostream* os) { *os << "session " << (c.session ? c.session : "(unset)") << " gnome " << c.gnomeId << " kde " << c.kdeFull; }


class DesktopEnvironmentTest : public ProcessUtilsTest, public ::testing::WithParamInterface<DesktopCase> {};

TEST_P(DesktopEnvironmentTest, KindFromEnvironment) {
    const DesktopCase& c = GetParam();
    // SetUp has unset all three variables, so a null or false field means that the variable is
    // absent.
    if (c.session) setenv("DESKTOP_SESSION", c.session, 1);
    if (c.gnomeId) setenv("GNOME_DESKTOP_SESSION_ID", "this-is-deprecated", 1);
    if (c.kdeFull) setenv("KDE_FULL_SESSION", "true", 1);
    EXPECT_EQ(GetDesktopEnvironment(), c.expected);
}

// The rows fix an order of precedence. Without a session the other two variables do not count.
// Otherwise the session name is searched regardless of case, and "kde" wins over "gnome" in
// "kdegnome". Only "default" falls back to the other variables, where the GNOME one beats the KDE
// one; "xfce" ignores both.
INSTANTIATE_TEST_SUITE_P(Table, DesktopEnvironmentTest,
                         ::testing::Values(DesktopCase{nullptr, false, false, kDesktopNone},
                                           DesktopCase{nullptr, true, true, kDesktopNone},
                                           DesktopCase{"kde-plasma", false, false, kDesktopKDE},
                                           DesktopCase{"KDE", false, false, kDesktopKDE},
                                           DesktopCase{"gnome", false, false, kDesktopGnome},
                                           DesktopCase{"ubuntu-GNOME", false, true, kDesktopGnome},
                                           DesktopCase{"kdegnome", false, false, kDesktopKDE},
                                           DesktopCase{"default", false, true, kDesktopKDE},
                                           DesktopCase{"default", true, true, kDesktopGnome},
                                           DesktopCase{"DEFAULT", true, false, kDesktopGnome},
                                           DesktopCase{"default", false, false, kDesktopOther},
                                           DesktopCase{"xfce", true, true, kDesktopOther},
                                           DesktopCase{"", false, false, kDesktopOther}),
                         [](const ::testing::TestParamInfo<DesktopCase>& info) {
                             // The session cannot serve as the name: it is null in some rows,
                             // repeated in others, and "kde-plasma" holds a character that test
                             // names do not allow.
                             return "Row" + std::to_string(info.index);
                         });

// ---- LaunchApp and the browser, PDF and calculator lists

TEST_F(ProcessUtilsTest, LaunchAppTakesTheFirstFolderHoldingAnyListedProgram) {
    const std::string a = testenv::MakeTempDir("a");
    const std::string b = testenv::MakeTempDir("b");
    StandIn(a, "opera");
    StandIn(b, "firefox");
    // PATH becomes "a::b:", with an empty entry in the middle and one at the end, which must not
    // disturb the search. Folder a comes first, so its opera is taken although b holds a firefox.
    setenv("PATH", (a + "::" + b + ":").c_str(), 1);
    ASSERT_TRUE(CAppLauncher::OpenOtherBrowser(L"http://127.0.0.1/page?x=1&y=2"));
    const std::vector<std::string> argv = WaitForRecord(a, "opera");
    // The '&' and '?' arrive untouched, as one argument.
    EXPECT_EQ(argv, (std::vector<std::string>{a + "/opera", "http://127.0.0.1/page?x=1&y=2"}));
    EXPECT_FALSE(Ran(b, "firefox"));
    // Started detached: not a child of the test.
    ASSERT_TRUE(WaitForFile(a + "/opera.ppid"));
    EXPECT_NE(RecordedNumber(a, "opera.ppid"), static_cast<long>(getpid()));
}

TEST_F(ProcessUtilsTest, LaunchAppFailsWithoutPathOrProgram) {
    StandIn(m_dir, "firefox");
    // With PATH unset there is no folder to search, so the firefox that does exist is not found.
    unsetenv("PATH");
    EXPECT_FALSE(LaunchApp(QStringList{"firefox"}, L"x"));
    setenv("PATH", m_dir.c_str(), 1);
    // Now the folder is searched, but its only program is not in the list.
    EXPECT_FALSE(LaunchApp(QStringList{"opera", "mozilla"}, L"x"));
    EXPECT_FALSE(Ran(m_dir, "firefox"));
}

TEST_F(ProcessUtilsTest, BrowserListEndsWithXWwwBrowserThenXdgOpen) {
    const std::string both = testenv::MakeTempDir("both");
    StandIn(both, "xdg-open");
    StandIn(both, "x-www-browser");
    setenv("PATH", both.c_str(), 1);
    ASSERT_TRUE(CAppLauncher::OpenDefaultBrowser(L"file:///tmp/report.html"));
    EXPECT_EQ(WaitForRecord(both, "x-www-browser"),
              (std::vector<std::string>{both + "/x-www-browser", "file:///tmp/report.html"}));
    // Both programs lie in one folder, so the choice between them comes from the list's order and
    // not from PATH.
    EXPECT_FALSE(Ran(both, "xdg-open"));

    // With x-www-browser absent, the same call has to get as far as xdg-open.
    const std::string only = testenv::MakeTempDir("only");
    StandIn(only, "xdg-open");
    setenv("PATH", only.c_str(), 1);
    ASSERT_TRUE(CAppLauncher::OpenDefaultBrowser(L"file:///tmp/report.html"));
    EXPECT_EQ(WaitForRecord(only, "xdg-open"),
              (std::vector<std::string>{only + "/xdg-open", "file:///tmp/report.html"}));
}

// ---- the browser and PDF lists: a started program that fails is no opener

struct OpenerStandIn {
    int folder;  // 0 or 1: the first or second folder of PATH
    const char* name;
    int exitCode;
    int delayMs = 0;  // how long it runs before it exits
};

struct OpenerCase {
    const char* name;
    const char* list;  // "browser", "pdf" or "kde-calculator"
    std::vector<OpenerStandIn> standIns;
    bool opened;
    std::vector<std::string> ran;  // "<folder>/<name>" in the order they must have run
    bool linkedFolders = false;    // the second folder is a link to the first (a merged /usr)
};
void PrintTo(const OpenerCase& c, std::ostream* os) { *os << c.name; }

// The search goes folder by folder, and through the list within each folder. In AllFail, firefox
// of folder 0 is followed by firefox and then xdg-open of folder 1.
const OpenerCase kOpenerCases[] = {
    {"FailingXdgOpenAlone", "browser", {{0, "xdg-open", 3}}, false, {"0/xdg-open"}},
    // An opener that fails only after a while (xdg-open without a handler
    // takes some 50 ms) still failed within the check's 3 s.
    {"SlowlyFailingXdgOpen", "browser", {{0, "xdg-open", 3, 200}}, false, {"0/xdg-open"}},
    {"SlowlyFailingBrowserThenTheNext", "browser", {{0, "firefox", 1, 200}, {0, "xdg-open", 0}}, true,
     {"0/firefox", "0/xdg-open"}},
    {"FailingBrowserThenXdgOpen", "browser", {{0, "x-www-browser", 3}, {0, "xdg-open", 0}}, true,
     {"0/x-www-browser", "0/xdg-open"}},
    {"EveryFolderIsTried", "browser", {{0, "firefox", 1}, {1, "opera", 0}}, true, {"0/firefox", "1/opera"}},
    {"AllFail", "browser", {{0, "firefox", 2}, {1, "firefox", 3}, {1, "xdg-open", 3}}, false,
     {"0/firefox", "1/firefox", "1/xdg-open"}},
    // "/bin" a link to "/usr/bin", both on PATH: the one file is tried once.
    {"TheSameFileUnderTwoFolderNamesRunsOnce", "browser", {{0, "xdg-open", 3}}, false, {"0/xdg-open"}, true},
    {"TheFirstThatWorksIsTheOnlyOne", "browser", {{0, "firefox", 0}, {0, "xdg-open", 0}}, true, {"0/firefox"}},
    {"PdfViewerThatFailsThenTheNext", "pdf", {{0, "xpdf", 1}, {0, "evince", 0}}, true, {"0/xpdf", "0/evince"}},
    // Calculators keep the plain start: the first found counts, whatever it does.
    {"CalculatorIsNotChecked", "kde-calculator", {{0, "kcalc", 3}, {0, "xcalc", 0}}, true, {"0/kcalc"}},
};

class OpenerListTest : public ProcessUtilsTest, public ::testing::WithParamInterface<OpenerCase> {};

TEST_P(OpenerListTest, TriesTheNextWhenOneFails) {
    const OpenerCase& c = GetParam();
    std::string folders[] = {testenv::MakeTempDir("openers0"), testenv::MakeTempDir("openers1")};
    if (c.linkedFolders) {
        // symlink needs a name that does not exist yet, so the link is made inside a fresh folder
        // instead of in place of one.
        folders[1] = testenv::MakeTempDir("openers-link") + "/bin";
        ASSERT_EQ(symlink(folders[0].c_str(), folders[1].c_str()), 0) << strerror(errno);
    }
    for (const OpenerStandIn& s : c.standIns) StandIn(folders[s.folder], s.name, s.exitCode, false, s.delayMs);
    setenv("PATH", (folders[0] + ":" + folders[1]).c_str(), 1);
    const std::string order = testenv::MakeTempDir("order") + "/started";
    setenv("STANDIN_ORDER", order.c_str(), 1);
    const std::string pdf = testenv::MakeTempDir("docs") + "/report.pdf";
    ASSERT_TRUE(testenv::WriteFile(pdf, "%PDF-1.4\n"));
    const std::string list = c.list;
    bool opened = false;
    if (list == "browser") opened = CAppLauncher::OpenOtherBrowser(L"file:///tmp/report.html");
    if (list == "pdf") opened = CAppLauncher::OpenOtherPDF(CAtlString(pdf.c_str()));
    if (list == "kde-calculator") opened = CAppLauncher::OpenKDECalculator();
    // TearDown does not know this variable. Programs already started have their own copy of the
    // environment, so a calculator that is still starting can write its line.
    unsetenv("STANDIN_ORDER");
    EXPECT_EQ(opened, c.opened);
    // A plain start does not wait: its record comes when it comes.
    if (list == "kde-calculator") {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Lines(testenv::ReadFile(order)).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Which ran, in the order of their starts.
    std::vector<std::string> ran;
    // Each line is the path the program was started by, so it shows which PATH entry was used.
    // "<folder 0>/xdg-open" becomes "0/xdg-open"; with linked folders a second start through the
    // link would appear as "1/xdg-open".
    for (const std::string& line : Lines(testenv::ReadFile(order))) {
        for (int f = 0; f < 2; ++f)
            if (line.compare(0, folders[f].size() + 1, folders[f] + "/") == 0)
                ran.push_back(std::to_string(f) + line.substr(folders[f].size()));
    }
    EXPECT_EQ(ran, c.ran);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenerListTest, ::testing::ValuesIn(kOpenerCases),
                         [](const ::testing::TestParamInfo<OpenerCase>& info) { return std::string(info.param.name); });

// A browser still running when the check ends counts as started: it is left
// running, not a child of the caller, and no further browser is tried.
TEST_F(ProcessUtilsTest, ABrowserStillRunningAfterTheCheckCountsAsStarted) {
    applauncherTesting::SetOpenerCheckTimeout(300);
    // The exit code 3 would count as a failure if the check saw it. The call can only succeed
    // because the program is still running.
    StandIn(m_dir, "firefox", 3, true);
    StandIn(m_dir, "xdg-open");
    setenv("PATH", m_dir.c_str(), 1);
    ASSERT_TRUE(CAppLauncher::OpenOtherBrowser(L"file:///tmp/report.html"));
    EXPECT_FALSE(Ran(m_dir, "xdg-open"));
    ASSERT_TRUE(WaitForFile(m_dir + "/firefox.ppid"));
    const pid_t pid = static_cast<pid_t>(RecordedNumber(m_dir, "firefox.pid"));
    ASSERT_GT(pid, 0);
    // Signal 0 is not delivered; kill then only reports whether the process exists.
    EXPECT_EQ(kill(pid, 0), 0);  // still there
    EXPECT_NE(RecordedNumber(m_dir, "firefox.ppid"), static_cast<long>(getpid()));
    int status;
    // waitpid fails for a process that is not a child of the caller, which confirms that the
    // program was detached.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1) << "not a child of the caller";
    ASSERT_TRUE(testenv::WriteFile(m_dir + "/release", ""));
    // The .done file is written after the release, so its appearance shows that the program was
    // left alone and ran on to its end.
    EXPECT_TRUE(WaitForFile(m_dir + "/firefox.done"));
}

TEST_F(ProcessUtilsTest, CalculatorGetsNoArgument) {
    StandIn(m_dir, "xcalc");
    setenv("PATH", m_dir.c_str(), 1);
    setenv("DESKTOP_SESSION", "kde", 1);  // kcalc is missing: the KDE list falls to xcalc
    ASSERT_TRUE(CAppLauncher::OpenCalculator());
    // The record holds the program's path alone. An empty argument would have added an empty line
    // and failed the comparison.
    EXPECT_EQ(WaitForRecord(m_dir, "xcalc"), (std::vector<std::string>{m_dir + "/xcalc"}));
}

TEST_F(ProcessUtilsTest, GnomeCalculatorFirst) {
    StandIn(m_dir, "xcalc");
    StandIn(m_dir, "gnome-calculator");
    setenv("PATH", m_dir.c_str(), 1);
    setenv("DESKTOP_SESSION", "gnome", 1);
    ASSERT_TRUE(CAppLauncher::OpenCalculator());
    EXPECT_EQ(WaitForRecord(m_dir, "gnome-calculator"), (std::vector<std::string>{m_dir + "/gnome-calculator"}));
    EXPECT_FALSE(Ran(m_dir, "xcalc"));
}

// ---- openers that wait

TEST_F(ProcessUtilsTest, KdeBrowserOpenerWithNonZeroExitStillCounts) {
    // The desktop's own opener is judged differently from the browser list: there exit code 3
    // moves on to the next program, here it still counts as opened.
    StandIn(m_dir, "kfmclient", 3);
    StandIn(m_dir, "firefox");
    setenv("PATH", m_dir.c_str(), 1);
    setenv("DESKTOP_SESSION", "kde", 1);
    // The blank in the address must not split it into two arguments.
    ASSERT_TRUE(CAppLauncher::OpenDefaultBrowser(L"http://127.0.0.1/a b"));
    // Waited for: the record is there when the call returns.
    EXPECT_EQ(Record(m_dir, "kfmclient"),
              (std::vector<std::string>{m_dir + "/kfmclient", "openURL", "http://127.0.0.1/a b"}));
    // This opener is a direct child, since the caller waits for it, whereas the programs of the
    // browser list are detached.
    EXPECT_EQ(RecordedNumber(m_dir, "kfmclient.ppid"), static_cast<long>(getpid()));
    EXPECT_FALSE(Ran(m_dir, "firefox"));
}

TEST_F(ProcessUtilsTest, GnomeBrowserOpener) {
    StandIn(m_dir, "gnome-www-browser");
    setenv("PATH", m_dir.c_str(), 1);
    setenv("DESKTOP_SESSION", "gnome", 1);
    ASSERT_TRUE(CAppLauncher::OpenDefaultBrowser(L"http://127.0.0.1/"));
    EXPECT_EQ(Record(m_dir, "gnome-www-browser"),
              (std::vector<std::string>{m_dir + "/gnome-www-browser", "http://127.0.0.1/"}));
}

TEST_F(ProcessUtilsTest, MissingDesktopOpenerFallsBackToBrowserList) {
    StandIn(m_dir, "konqueror");
    setenv("PATH", m_dir.c_str(), 1);
    setenv("DESKTOP_SESSION", "kde", 1);
    // Asked directly, the KDE opener reports failure when kfmclient is missing. Only
    // OpenDefaultBrowser goes on to the list, where it finds konqueror.
    EXPECT_FALSE(CAppLauncher::OpenKDEBrowser(L"http://127.0.0.1/"));
    ASSERT_TRUE(CAppLauncher::OpenDefaultBrowser(L"http://127.0.0.1/"));
    EXPECT_EQ(WaitForRecord(m_dir, "konqueror"), (std::vector<std::string>{m_dir + "/konqueror", "http://127.0.0.1/"}));
}

TEST_F(ProcessUtilsTest, HelpOnKdeTriesTheBrowserListFirst) {
    StandIn(m_dir, "kfmclient");
    StandIn(m_dir, "firefox");
    setenv("PATH", m_dir.c_str(), 1);
    setenv("DESKTOP_SESSION", "kde", 1);
    // The opposite order to OpenDefaultBrowser, which takes kfmclient on the same desktop.
    ASSERT_TRUE(CAppLauncher::OpenDefaultBrowserForHelp(L"http://127.0.0.1/help"));
    WaitForRecord(m_dir, "firefox");
    EXPECT_FALSE(Ran(m_dir, "kfmclient"));
}

TEST_F(ProcessUtilsTest, HelpOnGnomeTriesTheGnomeOpenerFirst) {
    StandIn(m_dir, "gnome-www-browser");
    StandIn(m_dir, "firefox");
    setenv("PATH", m_dir.c_str(), 1);
    setenv("DESKTOP_SESSION", "gnome", 1);
    ASSERT_TRUE(CAppLauncher::OpenDefaultBrowserForHelp(L"http://127.0.0.1/help"));
    // Checked without waiting for a record, because the GNOME opener has been waited for by the
    // time the call returns.
    EXPECT_TRUE(Ran(m_dir, "gnome-www-browser"));
    EXPECT_FALSE(Ran(m_dir, "firefox"));
}

TEST_F(ProcessUtilsTest, StillRunningOpenerIsNotKilledAndCountsAsOpened) {
    applauncherTesting::SetOpenerWaitTimeout(200);
    StandIn(m_dir, "kfmclient", 0, true);
    StandIn(m_dir, "firefox");
    setenv("PATH", m_dir.c_str(), 1);
    setenv("DESKTOP_SESSION", "kde", 1);
    ASSERT_TRUE(CAppLauncher::OpenDefaultBrowser(L"http://127.0.0.1/slow"));
    EXPECT_FALSE(Ran(m_dir, "firefox"));  // no second browser
    ASSERT_TRUE(WaitForFile(m_dir + "/kfmclient.rec"));
    const pid_t pid = static_cast<pid_t>(RecordedNumber(m_dir, "kfmclient.pid"));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0);  // still there
    // Shows that the call returned because of its time limit and not because the opener had
    // finished.
    EXPECT_FALSE(Exists(m_dir + "/kfmclient.done"));
    ASSERT_TRUE(testenv::WriteFile(m_dir + "/release", ""));
    EXPECT_TRUE(WaitForFile(m_dir + "/kfmclient.done"));
    // It is collected once it ends (no zombie left behind).
    const std::string proc = "/proc/" + std::to_string(pid);
    // A process that has ended keeps its /proc entry until its parent collects it. The entry can
    // therefore only go away once this process has waited for the child, which happens some time
    // after the opener call returned.
    EXPECT_TRUE([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Exists(proc)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }());
}

struct PdfCase {
    const char* session;  // null: unset
    const char* program;  // the stand-in that must run
    const char* verb;     // its first argument before the path, or null
};
void PrintTo(const PdfCase& c, std::ostream* os) { *os << "session " << (c.session ? c.session : "(unset)"); }


class PdfViewerTest : public ProcessUtilsTest, public ::testing::WithParamInterface<PdfCase> {};

TEST_P(PdfViewerTest, OpensWithTheDesktopsViewer) {
    const PdfCase& c = GetParam();
    // All four viewers are present, so the one that runs is decided by the desktop and not by what
    // happens to be installed.
    for (const char* name : {"kfmclient", "gnome-open", "xpdf", "evince"}) StandIn(m_dir, name);
    setenv("PATH", m_dir.c_str(), 1);
    if (c.session) setenv("DESKTOP_SESSION", c.session, 1);
    // The name has two-byte UTF-8 characters and a blank, so it tests both the conversion and the
    // passing as a single argument.
    const std::string pdf = testenv::MakeTempDir("docs") + "/r\xC3\xA9sum\xC3\xA9 1.pdf";
    ASSERT_TRUE(testenv::WriteFile(pdf, "%PDF-1.4\n"));
    // A path with no file behind it is refused; the call below differs only in naming the real
    // file.
    EXPECT_FALSE(CAppLauncher::OpenPDFViewer(CAtlString(pdf.c_str()) + L".missing"));
    ASSERT_TRUE(CAppLauncher::OpenPDFViewer(CAtlString(pdf.c_str())));
    // For KDE the expected record is the program, "exec" and the path; the other rows have no
    // verb, so the path follows the program directly.
    std::vector<std::string> expected = {m_dir + "/" + c.program};
    if (c.verb) expected.push_back(c.verb);
    expected.push_back(pdf);  // UTF-8 bytes, not cut to 8 bits
    EXPECT_EQ(WaitForRecord(m_dir, c.program), expected);
    for (const char* name : {"kfmclient", "gnome-open", "xpdf", "evince"}) {
        if (strcmp(name, c.program) != 0) {
            EXPECT_FALSE(Ran(m_dir, name)) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, PdfViewerTest,
                         ::testing::Values(PdfCase{"kde", "kfmclient", "exec"}, PdfCase{"gnome", "gnome-open", nullptr},
                                           PdfCase{nullptr, "xpdf", nullptr}, PdfCase{"xfce", "xpdf", nullptr}),
                         [](const ::testing::TestParamInfo<PdfCase>& info) {
                             return std::string(info.param.session ? info.param.session : "none");
                         });

// ---- child processes and counting

TEST_F(ProcessUtilsTest, ProgramsGetTheirArgumentsWithoutAShell) {
    std::string out;
    // printf applies "%s|" to each argument in turn, so every '|' marks the end of one. "$HOME",
    // ";false" and "*" come back as typed, which a shell would have expanded or run.
    ASSERT_TRUE(ProcessRun::RunForOutput({"printf", "%s|", "a b", "$HOME", ";false", "*", "\xC3\xA9"}, out));
    EXPECT_EQ(out, "a b|$HOME|;false|*|\xC3\xA9|");
    EXPECT_FALSE(ProcessRun::RunForOutput({"no-such-program-here"}, out));
    // A program that cannot be started is reported by Start itself, both for a name that is not on
    // PATH and for a path with no file.
    EXPECT_EQ(ProcessRun::Start({"no-such-program-here"}), -1);
    EXPECT_EQ(ProcessRun::Start({m_dir + "/missing"}), -1);
}

// Every way of starting a program leaves it none of this process's
// descriptors from 3 up, descriptor 3 itself included. Run in a child of the
// test, which can place a descriptor without close-on-exec at exactly 3 and
// give the started program a pipe as its standard output; the program
// (readlink of its own descriptor 3) prints the marker file's path only when
// it got that descriptor.
enum class EStarter { RunForOutput, Start, StartDetached };
const char* StarterName(EStarter starter) {
    return starter == EStarter::RunForOutput ? "RunForOutput" : starter == EStarter::Start ? "Start" : "StartDetached";
}
void PrintTo(EStarter starter, std::ostream* os) { *os << StarterName(starter); }

class ChildDescriptorTest : public ::testing::TestWithParam<EStarter> {};

TEST_P(ChildDescriptorTest, DescriptorThreeIsNotInherited) {
    std::string readlinkPath;
    // Looked up before the fork, so the child already has the full path.
    ASSERT_TRUE(ProcessRun::FindProgram("readlink", readlinkPath));
    const std::string marker = testenv::MakeTempDir("descriptors") + "/marker";
    ASSERT_TRUE(testenv::WriteFile(marker, "m"));
    // /proc/self is resolved by readlink itself, so this asks about descriptor 3 of the started
    // program and not of the process that starts it.
    const std::vector<std::string> argv = {readlinkPath, "/proc/self/fd/3"};
    int report[2];
    // Close-on-exec keeps both ends of the report pipe out of the started program.
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Moves the writing end to 100 or above, because the dup2 onto 3 below would replace the
        // pipe if it happened to sit at that number.
        const int out = fcntl(report[1], F_DUPFD_CLOEXEC, 100);
        const int file = open(marker.c_str(), O_RDONLY);
        // Clearing the flag means that descriptor 3 would survive an exec, so only the starter
        // under test can keep it from the program. Each setup step has its own exit code from 2 to
        // 6, which the parent prints if the child fails.
        if (out < 0 || file < 0 || dup2(file, 3) != 3 || fcntl(3, F_SETFD, 0) != 0) _exit(2);
        std::string seen;
        if (GetParam() == EStarter::RunForOutput) {
            if (!ProcessRun::RunForOutput(argv, seen)) _exit(3);
        } else {
            int pipeFds[2];
            // Start and StartDetached return no output, so this child's own standard output is
            // turned into a pipe that the program inherits. dup2 gives descriptor 1 without
            // close-on-exec, unlike the pipe's original ends.
            if (pipe2(pipeFds, O_CLOEXEC) != 0 || dup2(pipeFds[1], 1) != 1) _exit(4);
            close(pipeFds[1]);
            if (GetParam() == EStarter::Start) {
                const pid_t started = ProcessRun::Start(argv);
                if (started < 0 || ProcessRun::WaitFor(started, 10000) != ProcessRun::kFinished) _exit(5);
            } else if (!ProcessRun::StartDetached(argv)) {
                _exit(5);
            }
            // Descriptor 1 is the last writing end in this process. If it stayed open, the reading
            // loop would never see the end of the data. With it closed, the loop ends when the
            // program does, which also covers the detached start.
            close(1);
            char buffer[4096];
            ssize_t n;
            while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(n));
        }
        // 'L' means that readlink printed the marker's path and so had descriptor 3; 'c' means
        // that it did not.
        const char verdict = seen.find("marker") != std::string::npos ? 'L' : 'c';
        // _exit leaves at once, without running the exit handlers or flushing the output buffers
        // that the fork copied from the test program.
        _exit(write(out, &verdict, 1) == 1 ? 0 : 6);
    }
    // With the parent's writing end closed, read returns 0 if the child ends without a verdict,
    // instead of waiting for ever.
    close(report[1]);
    char verdict = '?';
    const ssize_t got = read(report[0], &verdict, 1);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Checked before the number of bytes read, so a failed step is reported by its exit status and
    // not just as a missing verdict.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test's child failed: " << status;
    ASSERT_EQ(got, 1);
    EXPECT_EQ(verdict, 'c') << "the started program got descriptor 3";
}

INSTANTIATE_TEST_SUITE_P(Starters, ChildDescriptorTest,
                         ::testing::Values(EStarter::RunForOutput, EStarter::Start, EStarter::StartDetached),
                         [](const ::testing::TestParamInfo<EStarter>& info) { return std::string(StarterName(info.param)); });

// Raised by the fork handler registered in the test below. It is not reset, so only the difference
// between two readings means anything.
std::atomic<int> forks_G{0};

// A program whose output is read is started without copying this process
// (posix_spawn): fork handlers of the process do not run for it.
TEST_F(ProcessUtilsTest, OutputOfAProgramIsReadWithoutAFork) {
    // A fork handler cannot be removed again. The static makes sure that it is registered once,
    // even if the test is repeated in one run. It is passed as the first argument, so it runs in
    // the parent just before a fork.
    static const bool registered = pthread_atfork([] { ++forks_G; }, nullptr, nullptr) == 0;
    ASSERT_TRUE(registered);
    const int before = forks_G.load();
    std::string out;
    ASSERT_TRUE(ProcessRun::RunForOutput({"printf", "x"}, out));
    EXPECT_EQ(out, "x");
    // Counting processes and the failing start below are held to the same rule: neither may raise
    // the counter.
    EXPECT_EQ(GetProcessInstanceCount("no-such-process-name"), 0);
    EXPECT_FALSE(ProcessRun::RunForOutput({m_dir + "/missing"}, out));
    EXPECT_EQ(forks_G.load(), before);
}

TEST_F(ProcessUtilsTest, InstanceCountComparesTheFirstFifteenCharacters) {
    // A name unique to this run: 15 characters, then a tail the kernel drops.
    std::string prefix = "pc" + std::to_string(getpid());
    // With process id 1234 this gives "pc1234" and nine 'q', 15 characters in all, which is as
    // much of a program's name as Linux keeps.
    prefix.resize(15, 'q');
    const std::string name = prefix + "_tail";  // 20 characters
    ASSERT_EQ(name.size(), 20u);
    const std::string exe = m_dir + "/" + name;
    // A copy of sleep under the new name provides a process that is listed under it and stays
    // alive for the count.
    ASSERT_TRUE(testenv::WriteFile(exe, testenv::ReadFile("/bin/sleep")));
    chmod(exe.c_str(), 0755);

    // Nothing may run under this name yet, or the count of 3 below would prove little.
    EXPECT_EQ(GetProcessInstanceCount(name.c_str()), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 3; ++i) {
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("60"), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
        children.push_back(pid);
    }
    EXPECT_EQ(GetProcessInstanceCount(name.c_str()), 3);
    // This name differs only after the 15th character, so the same three processes match.
    EXPECT_EQ(GetProcessInstanceCount((prefix + "_other_tail").c_str()), 3);
    EXPECT_EQ(GetProcessInstanceCount(CAtlString(name.c_str())), 3);
    EXPECT_EQ(GetProcessInstanceCount(nullptr), 0);
    for (pid_t pid : children) {
        kill(pid, SIGKILL);
        int status;
        // Killing alone would leave each child in /proc as a zombie. Collecting it removes the
        // entry before the final count.
        waitpid(pid, &status, 0);
    }
    EXPECT_EQ(GetProcessInstanceCount(name.c_str()), 0);
}

// A process without arguments (here a zombie: ended, not yet collected) is
// listed by its name from /proc/<pid>/stat in brackets. The name ends at the
// last ')' of that line, not the first: it may hold brackets itself.
TEST_F(ProcessUtilsTest, ANameHoldingBracketsIsReadWholeFromStat) {
    // In the stat line this name reads "(z) (y) x)". A search for the first ')' would stop after
    // "z".
    const std::string exe = m_dir + "/z) (y) x";
    ASSERT_TRUE(testenv::WriteFile(exe, testenv::ReadFile("/bin/true")));
    chmod(exe.c_str(), 0755);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    const std::string id = std::to_string(child);
    const std::string statPath = "/proc/" + id + "/stat";
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; ++i) {
        const std::string stat = testenv::ReadFile(statPath);
        const size_t close = stat.rfind(')');
        // The state letter stands two characters after the last ')', behind a blank. 'Z' means
        // that the child has ended but has not been collected.
        ended = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ended) << testenv::ReadFile(statPath);
    std::string command;
    // The search ends at the first process for which this returns true. The id is compared first,
    // so command is filled from this child alone.
    EXPECT_TRUE(ProcessTable::FindProcess([&](const ProcessTable::CProcess& process) {
        return id == process.Id() && process.Command(command);
    }));
    EXPECT_EQ(command, "[z) (y) x]");
    int status;
    // The child is collected only now, because the search above needs it as a zombie.
    EXPECT_EQ(waitpid(child, &status, 0), child);
}

// ---- application path

struct ProbeRun {
    std::string path, directory, name;
};

// Starts the probe file exe with argv[0] = argv0 and PATH = path, and reads
// its three answer lines.
ProbeRun RunProbe(const std::string& exe, const std::string& argv0, const std::string& path, bool listing) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // The inherited PATH is dropped, so that the one added below is the only one the probe can
        // find.
        if (strncmp(*e, "PATH=", 5) != 0) env.push_back(*e);
    }
    env.push_back("PATH=" + path);
    std::vector<char*> envp;
    // These pointers lead into env's strings, so env must not change any more before the spawn.
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> args = {argv0};
    if (listing) args.push_back("--listing");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The probe needs only the writing end, which is now its standard output.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a writing end, the reading loop below would not see the end of the
    // output.
    close(out[1]);
    std::string text;
    char buffer[1024];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    EXPECT_EQ(rc, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> lines = Lines(text);
    // If the probe prints fewer than three lines, the rest become empty strings, and the
    // comparisons fail instead of reading past the end.
    lines.resize(3);
    return ProbeRun{lines[0], lines[1], lines[2]};
}

// Resolves links and ".." to one absolute form, and gives an empty string if the path cannot be
// resolved.
std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

TEST_F(ProcessUtilsTest, AppPathOfThisProcess) {
    const std::string self = RealPath("/proc/self/exe");
    EXPECT_EQ(Utf8(CAppPathUtils::GetAppPath()), self);
    EXPECT_EQ(Utf8(CAppPathUtils::GetAppDirectory()), self.substr(0, self.rfind('/')));
    // This is the name of the test program itself, so renaming that program means changing both
    // lines. It has no extension, which is why the two results agree.
    EXPECT_EQ(Utf8(CAppPathUtils::GetAppName()), "portability_settings_tests");
    EXPECT_EQ(Utf8(CAppPathUtils::GetAppNameMinusExtension()), "portability_settings_tests");
}

TEST_F(ProcessUtilsTest, AppPathStartedByAbsolutePathAndThroughPath) {
    // Resolved first because the probe's answers are compared with it as plain text.
    const std::string probe = RealPath(APPPATH_PROBE);
    ASSERT_FALSE(probe.empty());
    const std::string dir = probe.substr(0, probe.rfind('/'));
    const std::string name = probe.substr(probe.rfind('/') + 1);
    // The probe's folder is on PATH, so a bare argv[0] can be traced back to it.
    const std::string path = dir + ":/usr/bin:/bin";

    ProbeRun r = RunProbe(probe, probe, path, false);
    EXPECT_EQ(r.path, probe);
    EXPECT_EQ(r.directory, dir);
    EXPECT_EQ(r.name, name);

    // Only argv[0] changes here; the file that is run is still given by its full path. This is how
    // a program looks when it was started by name through PATH.
    r = RunProbe(probe, name, path, false);
    EXPECT_EQ(r.path, probe);
    EXPECT_EQ(r.directory, dir);

    // From the process listing: the command line with its arguments.
    r = RunProbe(probe, probe, path, true);
    EXPECT_EQ(r.path, probe + " --listing");
    EXPECT_EQ(r.directory, dir);
    EXPECT_EQ(r.name, name + " --listing");

    // Started through PATH, the listing holds no '/': the folder comes from PATH.
    r = RunProbe(probe, name, path, true);
    EXPECT_EQ(r.path, name + " --listing");
    EXPECT_EQ(r.directory, dir);
}

TEST_F(ProcessUtilsTest, ListedPathHoldingCmdSurvives) {
    // "CMD" is meant to stand in both the folder and the program name, with a blank in between.
    // None of it may be dropped when the path is taken from the process listing.
    const std::string dir = testenv::MakeTempDir("CMD tools");
    const std::string copy = dir + "/CMDprobe";
    ASSERT_TRUE(testenv::WriteFile(copy, testenv::ReadFile(APPPATH_PROBE)));
    chmod(copy.c_str(), 0755);
    const ProbeRun r = RunProbe(copy, copy, "/usr/bin:/bin", true);
    EXPECT_EQ(r.path, copy + " --listing");
    EXPECT_EQ(r.directory, dir);
    EXPECT_EQ(r.name, "CMDprobe --listing");
}

// ---- version and build identification

TEST(AppVersionTest, VersionNumbers) {
    // Both start at 1, so that a low part that was never written could not pass as a correct
    // result.
    unsigned long high = 1;
    unsigned long low = 1;
    CAppPathUtils::GetAppVersion(high, low);
    // Each number packs two parts of 16 bits: 12 * 65536 + 17 = 786449, and 557 * 65536 + 0 =
    // 36503552.
    EXPECT_EQ(high, 786449ul);
    EXPECT_EQ(low, 36503552ul);
    EXPECT_TRUE(CAppPathUtils::GetAppVersionString() == L"12.17.557.0");

    // Missing parts count as 0, so "1.2" gives 65536 + 2 = 65538 and 0. A part above 65535 keeps
    // its low 16 bits: 70000 becomes 4464 and 65537 becomes 1. The empty text follows "1.2", so it
    // passes only if the parser overwrites the old 65538 with 0.
    const struct {
        const char* text;
        unsigned long high, low;
    } cases[] = {{"12.17.557.0", 786449ul, 36503552ul},
                 {"1.2", 65538ul, 0},
                 {"", 0, 0},
                 {"70000.1.2.3", (70000ul & 0xFFFF) * 65536 + 1, 2 * 65536 + 3},
                 {"1.2.3.65537", 65538ul, 3 * 65536 + 1}};
    for (const auto& c : cases) {
        CAppPathUtils::ParseAppVersion(c.text, high, low);
        EXPECT_EQ(high, c.high) << c.text;
        EXPECT_EQ(low, c.low) << c.text;
    }
}

// "hh:mm:ss Mmm dd yyyy", the day padded with a blank below 10.
bool IsBuildDate(const std::string& text) {
    // d: digit, b: blank or digit, M: month name, others literal.
    const std::string shape = "dd:dd:dd M bd dddd";
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    size_t pos = 0;
    for (char k : shape) {
        if (k == 'M') {
            bool month = false;
            // pos cannot be past the end here, because each earlier step checked it. At the very
            // end compare sees an empty piece, which matches no month.
            for (const char* m : kMonths) month = month || text.compare(pos, 3, m) == 0;
            if (!month) return false;
            pos += 3;
            continue;
        }
        if (pos >= text.size()) return false;
        const char c = text[pos++];
        if (k == 'd' && !isdigit(static_cast<unsigned char>(c))) return false;
        if (k == 'b' && c != ' ' && !isdigit(static_cast<unsigned char>(c))) return false;
        if (k != 'd' && k != 'b' && c != k) return false;
    }
    // Rejects text left over after the year, such as the ':' at the end of "2025:".
    return pos == text.size();
}

TEST(BuildInfoTest, DateShapeCheck) {
    EXPECT_TRUE(IsBuildDate("20:50:21 Jan 13 2025"));
    EXPECT_TRUE(IsBuildDate("07:05:09 Mar  3 2026"));
    EXPECT_FALSE(IsBuildDate("20:50:21 Jan 13 2025:"));
    // Without the seconds, the third part of the shape expects ':' after "20:50" but meets a
    // blank.
    EXPECT_FALSE(IsBuildDate("20:50 Jan 13 2025"));
    EXPECT_FALSE(IsBuildDate("20:50:21 Foo 13 2025"));
}

TEST(BuildInfoTest, TextsHaveTheirFormats) {
    // The functions and the macros have to give the same texts. A new version number means
    // changing these lines and the packed numbers in AppVersionTest together.
    EXPECT_STREQ(buildVersionNumber(), "12.17.557.0");
    EXPECT_STREQ(BUILD_ID_NUM, "12.17.557.0");
    EXPECT_STREQ(buildVersion(), "[:ORNEX Technologies 12.17.557.0:]");
    EXPECT_STREQ(BUILD_ID, "[:ORNEX Technologies 12.17.557.0:]");
    EXPECT_STREQ(applicationVersion(), "12.17");
    EXPECT_STREQ(APP_VERSION, "12.17");
    EXPECT_TRUE(IsBuildDate(buildDate())) << buildDate();
    // The date is taken from buildDate() and not written out, since it changes from build to
    // build.
    EXPECT_EQ(std::string(buildString()), std::string("[:built ") + buildDate() + ":]");
}

}  // namespace
