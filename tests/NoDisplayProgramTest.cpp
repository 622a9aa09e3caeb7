// Each program started where it cannot show a window (no display named, one
// that no server answers, an X server that is stopped, a Qt platform
// plug-in that is not installed, cannot load or cannot start, a platform
// that starts without a screen) says so in one line on standard error and
// exits with 1, rather than aborting inside Qt, waiting for ever or running
// with nothing shown; so does Dockmenu on a platform without a system tray,
// with its layout set and a tray on the X display. The platform comes from
// "-platform" before "QT_QPA_PLATFORM" and may be a list; the X display from
// "-display" (an empty one counts as not given) before "DISPLAY".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "PrivateWorld.h"
#include "TestEnv.h"

extern char** environ;

namespace {

struct SProgram {
    const char* name;
    const char* exe;
    const char* mode = nullptr;  // the first argument, before the case's own
};

void PrintTo(const SProgram& p, std::ostream* os) { *os << p.name << (p.mode ? p.mode : ""); }

const SProgram kPrograms[] = {
    {"Casefile", CASEFILE_EXE},
    {"Pingbell", PINGBELL_EXE},
    {"Dockmenu", DOCKMENU_EXE},
};

struct SResult {
    bool ended = false;    // within the bound
    bool started = false;  // the start check passed (the program was then ended)
    int status = 0;
    std::string err;
};

// Runs exe with args and the environment less every display and platform
// setting plus `extra`, reads its standard error and waits at most 20 s for
// it to end (then kills it). With `started`, asked every 100 ms: once it
// says the program started, the program is killed and the run ends.
SResult RunProgram(const std::string& exe, const std::vector<std::string>& extra,
                   const std::vector<std::string>& args = {}, const std::function<bool(pid_t)>& started = nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "QT_QPA_PLATFORM" || name == "WAYLAND_DISPLAY" || name == "XDG_SESSION_TYPE" ||
            name == "QT_QPA_PLATFORM_PLUGIN_PATH")
            continue;
        env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> words{exe};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    SResult result;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    if (rc != 0) {
        close(err[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        if (started && started(pid)) {
            result.started = true;
            // What it said before its window showed.
            pollfd p = {err[0], POLLIN, 0};
            char buffer[4096];
            ssize_t n;
            while (poll(&p, 1, 0) > 0 && (n = read(err[0], buffer, sizeof buffer)) > 0)
                result.err.append(buffer, static_cast<size_t>(n));
            break;
        }
        pollfd p = {err[0], POLLIN, 0};
        const int ready = poll(&p, 1, started ? std::min<int>(100, static_cast<int>(left)) : static_cast<int>(left));
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n > 0) result.err.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(err[0]);
    for (int i = 0; !result.started && i < 2000; ++i) {
        if (waitpid(pid, &result.status, WNOHANG) == pid) {
            result.ended = true;
            return result;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &result.status, 0);
    return result;
}

// A display number that no X server here has taken: no socket or lock
// file, and no abstract socket of that name.
int AbsentDisplay() {
    std::ifstream unixSockets("/proc/net/unix");
    const std::string sockets((std::istreambuf_iterator<char>(unixSockets)), std::istreambuf_iterator<char>());
    for (int n = 9999; n > 9000; --n) {
        struct stat st;
        const std::string number = std::to_string(n);
        if (stat(("/tmp/.X11-unix/X" + number).c_str(), &st) == 0) continue;
        if (stat(("/tmp/.X" + number + "-lock").c_str(), &st) == 0) continue;
        if (sockets.find("/tmp/.X11-unix/X" + number + "\n") != std::string::npos) continue;
        return n;
    }
    return -1;
}

// The number of X windows on display whose _NET_WM_PID is pid.
int WindowsOf(const std::string& display, pid_t pid) {
    std::string out;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string number = std::to_string(pid);
    char program[] = "xdotool";
    char search[] = "search";
    char byPid[] = "--pid";
    char* argv[] = {program, search, byPid, &number[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int rc = posix_spawnp(&child, "xdotool", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc == 0) {
        char buffer[1024];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        waitpid(child, nullptr, 0);
    }
    close(fds[0]);
    int windows = 0;
    for (char c : out) windows += (c == '\n');
    return windows;
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    for (size_t at; (at = text.find(what)) != std::string::npos;) text.replace(at, what.size(), with);
    return text;
}

class NoDisplay : public ::testing::TestWithParam<SProgram> {};

TEST_P(NoDisplay, UnsetIsOneLineAndExitOne) {
    const SResult r = RunProgram(GetParam().exe, {});
    ASSERT_TRUE(r.ended) << "still running after 20 s; stderr: " << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0)
                                     << "; stderr: " << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.err, std::string(GetParam().name) + ": cannot open display: DISPLAY is not set\n");
}

TEST_P(NoDisplay, AServerThatIsNotThereIsNamedInOneLineAndExitOne) {
    const int n = AbsentDisplay();
    ASSERT_GT(n, 0);
    const std::string display = ":" + std::to_string(n);
    const SResult r = RunProgram(GetParam().exe, {"DISPLAY=" + display});
    ASSERT_TRUE(r.ended) << "still running after 20 s; stderr: " << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0)
                                     << "; stderr: " << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.err, std::string(GetParam().name) + ": cannot open display \"" + display + "\"\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, NoDisplay, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<SProgram>& info) { return std::string(info.param.name); });

// Platform and display choices. In the texts, %p stands for the program's
// name, %good for a running X server of the test, %stopped for a stopped
// one, %absent for a display no server has and %plugins for the folder of
// the tests' platform plug-in that cannot load.
struct SPlatformCase {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> args;
    // What standard error holds, the whole of it, before exit status 1; null:
    // the program starts (a window of it shows on %good).
    const char* line;
    bool linePrefix;  // the line must begin with `line` (its end is the plug-in's own reason)
    // For a program that starts: what Qt said on the way, still on standard
    // error once the window shows; null: nothing to look for.
    const char* said = nullptr;
};
void PrintTo(const SPlatformCase& c, std::ostream* os) { *os << c.name; }

const SPlatformCase kPlatformCases[] = {
    {"NoWaylandPlugInBesideAnXDisplay", {"QT_QPA_PLATFORM=wayland", "DISPLAY=%good"}, {},
     "%p: cannot load the Qt platform plug-in \"wayland\"\n", false},
    {"AListWithoutADisplay", {"QT_QPA_PLATFORM=wayland;xcb"}, {},
     "%p: no platform of \"wayland;xcb\" can start: cannot load the Qt platform plug-in \"wayland\"; "
     "cannot open display: DISPLAY is not set\n",
     false},
    {"AListWhoseFirstCannotLoadAndNextStarts", {"QT_QPA_PLATFORM=nosuchplatform;xcb", "DISPLAY=%good"}, {}, nullptr,
     false, "Could not find the Qt platform plugin \"nosuchplatform\""},
    // eglfs loads, then finds no graphics device and gives up.
    {"APlugInThatLoadsAndCannotStart", {"QT_QPA_PLATFORM=eglfs"}, {}, "%p: the Qt platform \"eglfs\" cannot start",
     true},
    {"AStoppedXServer", {"DISPLAY=%stopped"}, {},
     "%p: cannot open display \"%stopped\": the X server does not answer\n", false},
    {"PlatformArgument", {"DISPLAY=%good"}, {"-platform", "wayland"},
     "%p: cannot load the Qt platform plug-in \"wayland\"\n", false},
    {"PlatformArgumentBeforeTheEnvironment", {"QT_QPA_PLATFORM=offscreen"}, {"--platform", "xcb"},
     "%p: cannot open display: DISPLAY is not set\n", false},
    {"BadDisplayArgumentBesideAGoodDisplay", {"DISPLAY=%good"}, {"-display", "%absent"},
     "%p: cannot open display \"%absent\"\n", false},
    {"GoodDisplayArgumentWithoutDisplay", {}, {"-display", "%good"}, nullptr, false},
    // An empty "-display" is not given: DISPLAY names the display, for Qt
    // and for the check.
    {"EmptyDisplayArgumentBesideAGoodDisplay", {"DISPLAY=%good"}, {"-display", ""}, nullptr, false},
    {"EmptyDisplayArgumentWithoutDisplay", {}, {"-display", ""}, "%p: cannot open display: DISPLAY is not set\n",
     false},
    // Given twice, the last "-display" is the one Qt opens, and the one checked.
    {"DisplayArgumentTwiceTheLastIsGood", {}, {"-display", "%absent", "-display", "%good"}, nullptr, false},
    {"DisplayArgumentTwiceTheLastIsAbsent", {"DISPLAY=%good"}, {"-display", "%good", "-display", "%absent"},
     "%p: cannot open display \"%absent\"\n", false},
    // The tests' own plug-in: found, its library left off the path.
    {"APlugInThatCannotLoad", {"QT_QPA_PLATFORM=unloadable", "QT_QPA_PLATFORM_PLUGIN_PATH=%plugins"}, {},
     "%p: cannot load the Qt platform plug-in \"unloadable\"\n", false},
    {"APlugInThatCannotLoadBeforeAStoppedXServer",
     {"QT_QPA_PLATFORM=unloadable;xcb", "QT_QPA_PLATFORM_PLUGIN_PATH=%plugins", "DISPLAY=%stopped"}, {},
     "%p: cannot open display \"%stopped\": the X server does not answer\n", false},
};

// A plug-in that starts and gives the application no screen: linuxfb with a
// frame buffer device that does not exist (never a real one), alone and
// first in a list beside a working X display, which Qt then does not try.
const SPlatformCase kNoScreenCases[] = {
    {"LinuxfbWithoutAFrameBuffer", {"QT_QPA_PLATFORM=linuxfb:fb=/nonexistent"}, {},
     "%p: the Qt platform \"linuxfb\" has no screen\n", false},
    {"LinuxfbWithoutAFrameBufferBeforeAnXDisplay", {"QT_QPA_PLATFORM=linuxfb:fb=/nonexistent;xcb", "DISPLAY=%good"},
     {}, "%p: the Qt platform \"linuxfb\" has no screen\n", false},
    {"LinuxfbArgumentWithoutAFrameBuffer", {"DISPLAY=%good"}, {"-platform", "linuxfb:fb=/nonexistent"},
     "%p: the Qt platform \"linuxfb\" has no screen\n", false},
};

// The programs that show a window or a tray icon at once.
const SProgram kWindowPrograms[] = {
    {"Pingbell", PINGBELL_EXE},
    {"Dockmenu", DOCKMENU_EXE},
    {"Casefile", CASEFILE_EXE, "0"},
    {"Casefile", CASEFILE_EXE, "2"},
};

// A Qt platform plug-in of that name installed where Qt looks first.
bool PlugInInstalled(const char* part) {
    const QDir platforms(QLibraryInfo::location(QLibraryInfo::PluginsPath) + "/platforms");
    return !platforms.entryList({QString("*") + part + "*"}, QDir::Files).isEmpty();
}

class PlatformChoice : public ::testing::TestWithParam<std::tuple<SProgram, SPlatformCase>> {};

TEST_P(PlatformChoice, IsOneLineAndExitOneOrStarts) {
    const SProgram& program = std::get<0>(GetParam());
    const SPlatformCase& c = std::get<1>(GetParam());
    std::string all;
    for (const std::string& e : c.env) all += e + " ";
    if (all.find("wayland") != std::string::npos && PlugInInstalled("wayland"))
        GTEST_SKIP() << "a Wayland plug-in is installed here";
    if (all.find("eglfs") != std::string::npos && access("/dev/dri", F_OK) == 0)
        GTEST_SKIP() << "a graphics device is here: eglfs could take the console";
    for (const std::string& a : c.args)
        if (a == "wayland" && PlugInInstalled("wayland")) GTEST_SKIP() << "a Wayland plug-in is installed here";

    testenv::CXvfb good("640x480x24");
    ASSERT_FALSE(good.Display().empty()) << "cannot start Xvfb";
    std::unique_ptr<testenv::CXvfb> stopped;
    const int absent = AbsentDisplay();
    ASSERT_GT(absent, 0);
    const auto fill = [&](std::string text) {
        if (text.find("%stopped") != std::string::npos && !stopped) {
            stopped.reset(new testenv::CXvfb("640x480x24"));
            EXPECT_FALSE(stopped->Display().empty()) << "cannot start Xvfb";
            EXPECT_TRUE(stopped->Stop());
        }
        text = Replaced(text, "%plugins", UNLOADABLE_PLATFORM_DIR);
        text = Replaced(text, "%p", program.name);
        text = Replaced(text, "%good", good.Display());
        if (stopped) text = Replaced(text, "%stopped", stopped->Display());
        return Replaced(text, "%absent", ":" + std::to_string(absent));
    };
    std::vector<std::string> env, args;
    if (program.mode) args.push_back(program.mode);
    for (const std::string& e : c.env) env.push_back(fill(e));
    for (const std::string& a : c.args) args.push_back(fill(a));

    if (c.line == nullptr) {
        const SResult r = RunProgram(program.exe, env, args, [&](pid_t pid) { return WindowsOf(good.Display(), pid) > 0; });
        EXPECT_TRUE(r.started) << program.name << " showed no window on " << good.Display() << " within 20 s; "
                               << (r.ended ? "it ended" : "still running") << "; stderr: " << r.err;
        if (c.said != nullptr) {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << "stderr: " << r.err;
        }
        return;
    }
    const SResult r = RunProgram(program.exe, env, args);
    ASSERT_TRUE(r.ended) << "still running after 20 s; stderr: " << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0)
                                     << "; stderr: " << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 1) << r.err;
    const std::string expected = fill(c.line);
    if (c.linePrefix) {
        EXPECT_EQ(r.err.compare(0, expected.size(), expected), 0) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    } else {
        EXPECT_EQ(r.err, expected);
    }
}

// Dockmenu on a platform that has no system tray, a tray running on the X
// display beside it. Without the check it would crash in Qt's tray icon
// (minimal) or run with its icon nowhere (offscreen).
const SPlatformCase kNoTrayCases[] = {
    {"MinimalArgument", {"DISPLAY=%good"}, {"-platform", "minimal"},
     "%p: the Qt platform \"minimal\" has no system tray\n", false},
    {"OffscreenArgument", {"DISPLAY=%good"}, {"-platform", "offscreen"},
     "%p: the Qt platform \"offscreen\" has no system tray\n", false},
    {"MinimalInTheEnvironment", {"QT_QPA_PLATFORM=minimal", "DISPLAY=%good"}, {},
     "%p: the Qt platform \"minimal\" has no system tray\n", false},
    {"OffscreenInTheEnvironment", {"QT_QPA_PLATFORM=offscreen", "DISPLAY=%good"}, {},
     "%p: the Qt platform \"offscreen\" has no system tray\n", false},
    // The first entry that starts is the platform, whatever follows.
    {"MinimalFirstInAListBeforeXcb", {"QT_QPA_PLATFORM=minimal;xcb", "DISPLAY=%good"}, {},
     "%p: the Qt platform \"minimal\" has no system tray\n", false},
};

class DockmenuWithoutASystemTray : public ::testing::TestWithParam<SPlatformCase> {
protected:
    void SetUp() override {
        if (!testenv::InPrivateWorld()) GTEST_SKIP() << "needs a private /etc/xdg (root)";
        // The default layout: without one Dockmenu stops at its error box,
        // before any tray icon is made.
        QSettings machine(QString::fromLatin1(kMachineFile), QSettings::IniFormat);
        const QString key = "Software/ORNEX Technologies/ORNEX Board Drivers/Install Information/";
        machine.setValue(key + "Drivers Directory", QString::fromStdString(testenv::MakeTempDir("drivers")));
        machine.setValue(key + "DefaultLayout", ":/DefaultLayout.xml");
        machine.sync();
        ASSERT_EQ(machine.status(), QSettings::NoError);
    }
    void TearDown() override {
        if (m_tray.state() != QProcess::NotRunning) {
            m_tray.kill();
            m_tray.waitForFinished(-1);
        }
        QFile::remove(QString::fromLatin1(kMachineFile));
    }
    static constexpr const char* kMachineFile = "/etc/xdg/ORNEX Technologies.conf";
    QProcess m_tray;
};

TEST_P(DockmenuWithoutASystemTray, IsOneLineAndExitOne) {
    const SPlatformCase& c = GetParam();
    testenv::CXvfb good("640x480x24");
    ASSERT_FALSE(good.Display().empty()) << "cannot start Xvfb";
    QProcessEnvironment trayEnv = QProcessEnvironment::systemEnvironment();
    trayEnv.insert("DISPLAY", QString::fromStdString(good.Display()));
    m_tray.setProcessEnvironment(trayEnv);
    m_tray.setStandardOutputFile(QProcess::nullDevice());
    m_tray.setStandardErrorFile(QProcess::nullDevice());
    m_tray.start("trayer", {"--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32"});
    ASSERT_TRUE(m_tray.waitForStarted(10000)) << "trayer is missing (scripts/install-deps)";
    const auto fill = [&](std::string text) {
        return Replaced(Replaced(text, "%p", "Dockmenu"), "%good", good.Display());
    };
    std::vector<std::string> env, args;
    for (const std::string& e : c.env) env.push_back(fill(e));
    for (const std::string& a : c.args) args.push_back(fill(a));
    const SResult r = RunProgram(DOCKMENU_EXE, env, args);
    ASSERT_TRUE(r.ended) << "still running after 20 s; stderr: " << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0)
                                     << "; stderr: " << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 1) << r.err;
    EXPECT_EQ(r.err, fill(c.line));
}

INSTANTIATE_TEST_SUITE_P(Platforms, DockmenuWithoutASystemTray, ::testing::ValuesIn(kNoTrayCases),
                         [](const ::testing::TestParamInfo<SPlatformCase>& info) { return std::string(info.param.name); });

std::string PlatformCaseName(const ::testing::TestParamInfo<std::tuple<SProgram, SPlatformCase>>& info) {
    const SProgram& program = std::get<0>(info.param);
    return std::string(program.name) + (program.mode ? program.mode : "") + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Programs, PlatformChoice,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kPlatformCases)),
                         PlatformCaseName);
INSTANTIATE_TEST_SUITE_P(NoScreen, PlatformChoice,
                         ::testing::Combine(::testing::ValuesIn(kWindowPrograms), ::testing::ValuesIn(kNoScreenCases)),
                         PlatformCaseName);

}  // namespace
