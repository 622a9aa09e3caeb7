// Window-message emulation: the class table, registered message numbers,
// the Windows-style sends that send nothing, and finding a running tool.
#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "BoardToolsLauncher.h"
#include "PrivateNamespaces.h"
#include "Process.h"
#include "RowPrinter.h"
#include "StandInSupport.h"
#include "TestEnv.h"
#include "WindowMessage.h"
#include "libAppCommunicator.h"

namespace {

// Turns a plain number into a window handle. Handle(1) is both the target that the server below
// serves and the value FindWindow gives for a running tool.
HWND Handle(uintptr_t value) { return reinterpret_cast<HWND>(value); }

struct SClassCase {
    const wchar_t* windowClass;
    long row;
};
// gtest finds PrintTo through the type's own namespace, so it has to stay next to SClassCase for
// failure messages to show the fields.
void PrintTo(const SClassCase& c, std::ostream* os) {
    rowprint::Fields(os, "windowClass", c.windowClass, "row", c.row);
}

class WindowClassID : public ::testing::TestWithParam<SClassCase> {};

TEST_P(WindowClassID, FirstExactRow) { EXPECT_EQ(FindWindowClassID(GetParam().windowClass), GetParam().row); }

// Row 0 stands for no match. Qt5QWindowIcon also sits at indexes 7 and 22 of the table, so the
// answer 1 holds only if the search stops at the first match. The lower-case spellings must miss.
INSTANTIATE_TEST_SUITE_P(Table, WindowClassID,
                         ::testing::Values(SClassCase{L"Qt5QWindowIcon", 1}, SClassCase{L"JotpadUniqueClass", 2},
                                           SClassCase{L"ScribeUniqueClass", 15}, SClassCase{L"ORNEX ReelView", 24},
                                           SClassCase{L"PANEL30", 31}, SClassCase{L"ORNEXGreetDeskUniqueClass", 32},
                                           SClassCase{L"qt5qwindowicon", 0}, SClassCase{L"scribeuniqueclass", 0},
                                           SClassCase{L"NoSuchClass", 0}, SClassCase{L"", 0},
                                           SClassCase{nullptr, 0}));

TEST(WindowClassTables, BothHoldTheSameRows) {
    // EXPECT_STREQ compares the wide text and not the pointers, so the two arrays may hold
    // separate copies of a string.
    for (int row = 0; row < WINDOW_CLASS_TABLE_ROWS; ++row)
        EXPECT_STREQ(g_classNameArrayIPC[row], g_classNameArray[row]) << row;
    EXPECT_STREQ(g_classNameArrayIPC[7], L"Qt5QWindowIcon");
    EXPECT_STREQ(g_classNameArrayIPC[22], L"Qt5QWindowIcon");
}

struct SMessageCase {
    const wchar_t* name;
    unsigned number;
};
void PrintTo(const SMessageCase& c, std::ostream* os) { *os << c.name; }

class RegisteredMessage : public ::testing::TestWithParam<SMessageCase> {};

TEST_P(RegisteredMessage, SameNumberFromTheName) {
    EXPECT_EQ(RegisterWindowMessage(GetParam().name), GetParam().number);
    EXPECT_EQ(RegisterIPCMessage(GetParam().name), GetParam().number);
}

// The expected number fits 0xC000 plus the sum of code times position, cut to 32 bits, modulo
// 0x3FFF: 0x10FFFF * 5050 = 5626260550 wraps to 1331293254, which leaves 0x29B2 and so 0xE9B2. A
// 64-bit sum would give 0xE9C2.
const std::wstring kLongName(100, wchar_t(0x10FFFF));  // the sum wraps at 32 bits

// For "abc" the weighted sum is 97*1 + 98*2 + 99*3 = 590 = 0x24E, hence 0xC24E. An empty name
// still gets the base 0xC000, while null gets 0, below that base.
INSTANTIATE_TEST_SUITE_P(Names, RegisteredMessage,
                         ::testing::Values(SMessageCase{L"abc", 0xC24E}, SMessageCase{L"", 0xC000},
                                           SMessageCase{nullptr, 0}, SMessageCase{L"GK_CLOSE_COLLAPSED", 0xF25A},
                                           SMessageCase{kLongName.c_str(), 0xE9B2}));

struct SStaticCase {
    const char* name;
    // A pointer, so the test reads the static when it runs and not when the table of cases is
    // built.
    const unsigned* member;
    unsigned number;
};
void PrintTo(const SStaticCase& c, std::ostream* os) { *os << c.name; }

class RegisteredStatics : public ::testing::TestWithParam<SStaticCase> {};

TEST_P(RegisteredStatics, HoldTheirNamesNumbers) { EXPECT_EQ(*GetParam().member, GetParam().number); }

// GKCloseCollapsed must hold 0xF25A, the number the suite above expects for "GK_CLOSE_COLLAPSED".
// The last argument names each test after its case, so the names have to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Launcher, RegisteredStatics,
    ::testing::Values(SStaticCase{"BoardScribePaste", &CBoardToolsLauncher::m_uiBoardScribePaste, 0xC56A},
                      SStaticCase{"HaveSavedAnnotations", &CBoardToolsLauncher::m_uiHaveSavedAnnotations, 0xC3B8},
                      SStaticCase{"HaveClearedAnnotations", &CBoardToolsLauncher::m_uiHaveClearedAnnotations, 0xD471},
                      SStaticCase{"ScribeClearRestore", &CBoardToolsLauncher::m_uiScribeClearRestore, 0xFFB3},
                      SStaticCase{"ScribeSetCurrentTool", &CBoardToolsLauncher::m_uiScribeSetCurrentTool, 0xD6B2},
                      SStaticCase{"ScribeSetCurrentPenColor", &CBoardToolsLauncher::m_uiScribeSetCurrentPenColor,
                                  0xFE33},
                      SStaticCase{"ScribeSetCurrentPenThickness",
                                  &CBoardToolsLauncher::m_uiScribeSetCurrentPenThickness, 0xE220},
                      SStaticCase{"ScribeSetUseBoardSDK", &CBoardToolsLauncher::m_uiScribeSetUseBoardSDK, 0xDBC9},
                      SStaticCase{"TolvanChangeSettings", &CBoardToolsLauncher::m_uiTolvanChangeSettings, 0xF625},
                      SStaticCase{"BrantelChangeSettings", &CBoardToolsLauncher::m_uiBrantelChangeSettings, 0xFF32},
                      SStaticCase{"GKCloseCollapsed", &CBoardToolsLauncher::m_uiGKCloseCollapsed, 0xF25A}),
    [](const ::testing::TestParamInfo<SStaticCase>& info) { return std::string(info.param.name); });

TEST(WindowsStyleSend, SendsNothingEvenToARunningServer) {
    standin::CCountingReceiver counter;
    CIPCServer server(Handle(1), &counter);
    // If the server were not serving, the sends below would have no target and their 0 would prove
    // nothing.
    ASSERT_TRUE(server.IsServing());
    EXPECT_EQ(SendMessage(Handle(1), 16, 0, 0), 0);
    EXPECT_EQ(SendMessage(nullptr, 16, 0, 0), 0);
    // A marker value that must survive the call: SendMessageTimeout returns 0 and leaves the
    // caller's result untouched.
    unsigned long result = 0x5A5A;
    EXPECT_EQ(SendMessageTimeout(Handle(1), 16, 1, 2, 0, 1000, &result), 0);
    EXPECT_EQ(result, 0x5A5Au);
    // A post over the same server does arrive, so the sends above had a target.
    ASSERT_TRUE(CIPCClient::SendMessage(Handle(1), 16, nullptr, 0));
    // One is the post alone; a send that got through would raise the count. It is read without
    // waiting, so the receiver must have run by the time the post returns true.
    EXPECT_EQ(counter.m_iCount.load(), 1);
}

// ---------------------------------------------------------------- FindWindow

// The tests ask whether a "<name>_elf" process runs anywhere: only in the
// binary's own PID namespace are the processes it finds (or misses) its own.
class RunningTool : public ::testing::Test {
protected:
    // GTEST_SKIP leaves SetUp, and gtest then omits the test body, so no question is asked of a
    // shared process list.
    void SetUp() override {
        if (!testenv::InPrivateProcessList())
            GTEST_SKIP() << "no private process list (no PID namespace of the binary's own: needs root, or a user "
                            "namespace, which this machine refuses): another run's tool stand-ins would be found";
    }
    // Runs the stand-in as dir/name until the test ends.
    void Run(const std::string& name) {
        const std::string path = standin::CopyAs(testenv::MakeTempDir("tools"), name);
        m_Tools.emplace_back(new standin::CStandIn(path, {"--some", "argument"}, {}));
        ASSERT_TRUE(m_Tools.back()->WaitForFile("rec"));
    }
    // gtest builds a fresh fixture for each test, so this list starts empty and goes away with the
    // test.
    std::vector<std::unique_ptr<standin::CStandIn>> m_Tools;
};

TEST_F(RunningTool, FoundByItsElfExecutable) {
    EXPECT_EQ(FindWindow(L"Aligner"), nullptr);
    Run("Aligner_elf");
    EXPECT_EQ(FindWindow(L"Aligner"), Handle(1));
    EXPECT_EQ(FindWindow(L"Aligner", L"any title"), Handle(1));
    EXPECT_TRUE(isRunning("Ali gner"));  // blanks are removed
    EXPECT_EQ(FindWindow(L"aligner"), nullptr);  // case-sensitive
    EXPECT_EQ(FindWindow(L"Align"), nullptr);    // "Align_elf" is not in the listing
    EXPECT_EQ(FindWindow(nullptr), nullptr);
    EXPECT_EQ(FindWindow(nullptr, L"Aligner"), nullptr);
    // Only blanks leave an empty name. Searching for a bare "_elf" would find the running
    // Aligner_elf, so an empty name has to count as not running.
    EXPECT_FALSE(isRunning("   "));
}

// The question is answered from /proc: no listing program is started, not
// even one first on the search path.
TEST_F(RunningTool, StartsNoListingProgram) {
    const std::string bin = testenv::MakeTempDir("path");
    const std::string marker = bin + "/ran";
    for (const char* name : {"ps", "pgrep"}) {
        // Each fake program appends its own path to the marker file, so a single start of either
        // leaves a trace.
        ASSERT_TRUE(testenv::WriteFile(bin + "/" + name, "#!/bin/sh\necho \"$0\" >> '" + marker + "'\n"));
        chmod((bin + "/" + name).c_str(), 0755);
    }
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    const std::string saved = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    Run("Aligner_elf");
    EXPECT_EQ(FindWindow(L"Aligner"), Handle(1));
    // A miss is asked for as well, since both outcomes must come about without a listing program.
    EXPECT_EQ(FindWindow(L"PANEL30"), nullptr);
    setenv("PATH", saved.c_str(), 1);
    // access fails only while the marker does not exist; if it does exist, its content names the
    // program that was started.
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << testenv::ReadFile(marker);
}

// What the full listing program ("ps -ef") shows, searched as the
// window-message emulation always searched it.
bool ListingProgramShows(QString name) {
    // Blanks go first, as in isRunning: "Cmp1 Tool" is searched as "Cmp1Tool_elf".
    name.remove(QLatin1Char(' '));
    std::string listing;
    if (name.isEmpty() || !ProcessRun::RunForOutput({"ps", "-ef"}, listing)) return false;
    return QString::fromUtf8(listing.data(), static_cast<int>(listing.size())).contains(name + QStringLiteral("_elf"));
}

// The same answers as the listing program on one process table: names in
// the executable, in arguments, across arguments, with control characters
// and bytes beyond ASCII, and a zombie that shows only its name.
TEST_F(RunningTool, SameAnswersAsTheListingProgram) {
    Run("Cmp1Tool_elf");
    const std::string dir = testenv::MakeTempDir("viewers");
    // Each inner list is the arguments of one viewer process. Two literals are split because a hex
    // escape takes in every hex digit after it: the C of "C1" and the B of "Byte" would otherwise
    // join the escape.
    const std::vector<std::vector<std::string>> viewers = {
        {"/opt/x/Cmp2Doc_elf.txt"}, {"Cmp3\nLine_elf"}, {"Cmp4", "Part_elf"}, {"--x=Cmp5W\xC3\xA9rk_elf"},
        {"Cmp8\tTab_elf", "Cmp9\xC2\x85" "C1_elf", "Cmp10\xFF" "Byte_elf"}};
    for (size_t i = 0; i < viewers.size(); ++i) {
        m_Tools.emplace_back(new standin::CStandIn(standin::CopyAs(dir, "Viewer" + std::to_string(i)), viewers[i], {}));
        ASSERT_TRUE(m_Tools.back()->WaitForFile("rec"));
    }
    // A zombie: a child that has ended and is not collected yet.
    const std::string zombie = dir + "/Cmp6Zomb_elf";
    // A copy of a program that ends at once, under a name of 12 characters; Linux keeps only 15 of
    // a process name, so "_elf" survives.
    ASSERT_TRUE(testenv::WriteFile(zombie, testenv::ReadFile("/bin/true")));
    chmod(zombie.c_str(), 0755);
    char* argv[] = {const_cast<char*>(zombie.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, zombie.c_str(), nullptr, nullptr, argv, environ), 0);
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The state letter stands two characters after the last ')', since the name in parentheses
        // may itself contain one. For an empty text rfind gives npos, npos + 2 wraps to 1, and the
        // size test fails. The loop waits about five seconds at most.
        ended = text.size() > text.rfind(')') + 2 && text[text.rfind(')') + 2] == 'Z';
        if (!ended) usleep(10000);
    }
    EXPECT_TRUE(ended);

    struct SCase {
        const char* name;
        bool running;
    };
    // The search is a plain substring test, so "mp1Tool" is found. Arguments are joined by a
    // blank, which the asked name loses, so "Cmp4Part" misses "Cmp4 Part_elf". A tab, a C1 control
    // and a stray 0xFF each show as '?', a newline does not. The zombie shows as its name in
    // square brackets.
    const SCase cases[] = {
        {"Cmp1Tool", true},  {"mp1Tool", true},      {"Cmp1 Tool", true}, {"Cmp1", false},
        {"Cmp2Doc", true},   {"Line", true},         {"Cmp3?Line", false}, {"Cmp3 Line", false},
        {"Cmp4Part", false}, {"Part", true},         {"Cmp5W\xC3\xA9rk", true}, {"Cmp5Werk", false},
        {"Cmp6Zomb", true},  {"[Cmp6Zomb", true},    {"Cmp7", false},     {"Cmp8?Tab", true},
        {"Cmp9?C1", true},   {"Cmp10?Byte", true}};
    for (const SCase& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const bool listed = ListingProgramShows(name);
        EXPECT_EQ(isRunning(name), listed) << c.name;
        // Pins the listing itself too: if ps could not be run, every answer from it would be
        // false, and the cases expecting true would fail here.
        EXPECT_EQ(listed, c.running) << c.name;
    }
    // Collected only now, because the zombie leaves the process table with this call and the cases
    // above need it there.
    waitpid(child, nullptr, 0);
}

// Asked again and again (a timer), the answer follows the table: a process
// that execs the tool after the first question is found, and not once it
// has ended.
TEST_F(RunningTool, RepeatedQuestionsFollowExecAndExit) {
    const std::string dir = testenv::MakeTempDir("late");
    const std::string tool = dir + "/Late7Tool_elf";
    ASSERT_TRUE(testenv::WriteFile(tool, testenv::ReadFile("/bin/sleep")));
    chmod(tool.c_str(), 0755);
    const std::string go = dir + "/go";
    const std::string script = dir + "/wrapper";
    // exec keeps the process id, so the shell and later the tool run as the same process. The
    // tool's name is only in the script's text, not in its arguments, so it cannot be found early.
    ASSERT_TRUE(testenv::WriteFile(script, "#!/bin/sh\nwhile [ ! -e '" + go + "' ]; do sleep 0.02; done\nexec '" +
                                               tool + "' 60\n"));
    chmod(script.c_str(), 0755);
    char* argv[] = {const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, script.c_str(), nullptr, nullptr, argv, environ), 0);
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    auto runs = [&](const std::string& wanted) {
        for (int i = 0; i < 500; ++i) {
            char target[4096];
            const ssize_t n = readlink(exe.c_str(), target, sizeof target);
            // readlink adds no terminating NUL, so the string is built from the returned length.
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == wanted) return true;
            usleep(10000);
        }
        return false;
    };
    char shell[4096];
    // The exe link shows the resolved program, and /bin/sh is often a symbolic link.
    ASSERT_NE(realpath("/bin/sh", shell), nullptr);
    ASSERT_TRUE(runs(shell));  // the wrapper runs, the tool not yet
    EXPECT_FALSE(isRunning("Late7Tool"));
    // Asked twice, so that an answer remembered from the first question would still have to give
    // way after the exec.
    EXPECT_FALSE(isRunning("Late7Tool"));
    ASSERT_TRUE(testenv::WriteFile(go, ""));
    ASSERT_TRUE(runs(tool));
    EXPECT_TRUE(isRunning("Late7Tool"));
    kill(pid, SIGKILL);
    // Without this the killed process would stay as a zombie, which still shows its name, as
    // Cmp6Zomb does above.
    waitpid(pid, nullptr, 0);
    EXPECT_FALSE(isRunning("Late7Tool"));
}

TEST_F(RunningTool, NameWithoutElfDoesNotCount) {
    Run("ReckonerUniqueClass");
    EXPECT_EQ(FindWindow(L"ReckonerUniqueClass"), nullptr);
    Run("ReckonerUniqueClass_elf");
    EXPECT_EQ(FindWindow(L"ReckonerUniqueClass"), Handle(1));
}

}  // namespace
