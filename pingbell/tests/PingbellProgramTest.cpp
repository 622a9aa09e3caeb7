// The Pingbell program as its own process against the simulated service
// (in this test process): a second start exits 0 after asking the first, and
// a quit signal (also a session's stop: SIGTERM, then SIGHUP) ends the
// program through its shutdown path, which unlocks every locked board on the
// wire; beside a service that never handshakes its GUI thread answers pings
// on an X server of the test's own; with a port file that asks for
// multicast, after the service dropped the connections or started late, a
// low battery shows its bubble on such a server and the quit still unlocks.
//
// Each run gets its machine-wide settings from a private folder bound over
// /etc/xdg in a mount namespace of its own (the real one is never written),
// its user settings, HOME and runtime folder from the test's private folder,
// and the offscreen platform (xcb for the ping and bubble tests). Runs skip
// where the namespace is refused. The binary runs in its own PID namespace
// (PrivateProcessList.cpp); the multicast runs put the service and the
// program in a network namespace of their own, since discovery uses a fixed
// host-wide port.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BoardSim.h"
#include "DiscoveryTestUtil.h"
#include "PingProbe.h"
#include "PrivateNamespaces.h"
#include "SilentListener.h"
#include "TestEnv.h"

namespace {

const int kWaitMs = 20000;

boardsim::SBoardSettings Board(int number, int status) {
    boardsim::SBoardSettings b;
    b.iBoardNumber = number;
    b.iStatus = status;
    b.ucModelNumber = 65;
    return b;
}

// One program run: argument and environment vectors are built before the
// fork; the child only makes system calls until it execs.
class CProgramRun {
public:
    // display: the X server to show its windows on; the offscreen platform
    // when empty.
    CProgramRun(const std::string& machineSettings, const std::string& userSettings,
                const std::string& display = std::string()) {
        m_argv = {PINGBELL_PROGRAM};
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
                (!display.empty() && entry.rfind("DISPLAY=", 0) == 0))
                continue;
            m_env.push_back(entry);
        }
        if (display.empty()) {
            m_env.push_back("QT_QPA_PLATFORM=offscreen");
        } else {
            m_env.push_back("QT_QPA_PLATFORM=xcb");
            m_env.push_back("DISPLAY=" + display);
        }
        m_env.push_back("XDG_CONFIG_HOME=" + userSettings);
        m_machine = machineSettings;
    }
    ~CProgramRun() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait(nullptr);
        }
    }
    void Start() {
        std::vector<char*> argp, envp;
        for (std::string& a : m_argv) argp.push_back(&a[0]);
        argp.push_back(nullptr);
        for (std::string& e : m_env) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        const char* machine = m_machine.c_str();
        m_pid = fork();
        if (m_pid == 0) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(machine, "/etc/xdg", nullptr, MS_BIND, nullptr) != 0)
                _exit(125);
            execve(argp[0], argp.data(), envp.data());
            _exit(127);
        }
    }
    pid_t Pid() const { return m_pid; }
    // Waits (bounded) for the end; true with its exit code.
    bool Wait(int* exitCode, int boundMs = kWaitMs) {
        for (int i = 0; i < boundMs / 10; ++i) {
            int status = 0;
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            if (done < 0 && errno != EINTR) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::vector<std::string> m_argv, m_env;
    std::string m_machine;
    pid_t m_pid = -1;
};

class PingbellProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testenv::MayMakeMountNamespace())
            GTEST_SKIP() << "needs root, or a user namespace, which this machine refuses: a private /etc/xdg needs a "
                            "mount namespace";
        m_sMachine = testenv::MakeTempDir("machine-settings");
        m_sUser = testenv::MakeTempDir("user-settings");
        // The drivers folder of the run, in its private machine-wide settings.
        QSettings install(QString::fromStdString(m_sMachine) + "/ORNEX Technologies/Pingbell.conf",
                          QSettings::IniFormat);
        install.setValue("Software/ORNEX Technologies/ORNEX Board Drivers/Install Information/Drivers Directory",
                         QString::fromStdString(testenv::MakeTempDir("drivers")));
        install.sync();
    }
    void TearDown() override {
        if (m_pSim) m_pSim->Stop();
    }
    boardsim::CBoardSim& StartSim(const std::vector<boardsim::SBoardSettings>& boards) {
        m_pSim.reset(new boardsim::CBoardSim());
        m_pSim->SetBoards(boards);
        EXPECT_TRUE(m_pSim->Start()) << m_pSim->LastError();
        return *m_pSim;
    }
    // Sends SIGTERM: true when the run ended within 3 s with exit 0. Prints
    // the time it took (a figure for the log, not a condition).
    ::testing::AssertionResult QuitEndsWithinThreeSecondsAndExitsZero(CProgramRun& run) {
        const auto quit = std::chrono::steady_clock::now();
        if (kill(run.Pid(), SIGTERM) != 0) return ::testing::AssertionFailure() << "kill failed";
        int code = -1;
        if (!run.Wait(&code, 3000)) return ::testing::AssertionFailure() << "still running 3 s after the quit signal";
        std::printf("quit signal to end: %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - quit)
                                               .count()));
        if (code != 0) return ::testing::AssertionFailure() << "exit code " << code;
        return ::testing::AssertionSuccess();
    }
    std::string m_sMachine, m_sUser;
    std::unique_ptr<boardsim::CBoardSim> m_pSim;
};

// A quit signal, or a session's stop (SIGTERM and right after it SIGHUP, the
// hang-up belonging to the quit that has begun), ends the program cleanly
// with 0 and its unlocks on the wire, also beside a service whose lock reads
// are slow to answer (the quit then takes a while, and the hang-up comes
// long before it is done).
struct SQuitSignalCase {
    const char* name;
    int signal;
    int thenSignal;   // sent after the first; 0 for none
    bool thenOnceTheQuitReads;  // the second once the quit's first lock read is on the wire; else right after
    int slowReadsMs;  // the lock reads' replies come this late during the quit; 0: at once
};
void PrintTo(const SQuitSignalCase& c, std::ostream* os) { *os << c.name; }

class QuitSignal : public PingbellProgram, public ::testing::WithParamInterface<SQuitSignalCase> {};

TEST_P(QuitSignal, EndsTheProgramWhichUnlocksEveryLockedBoard) {
    const SQuitSignalCase& c = GetParam();
    StartSim({Board(1, 0), Board(2, 0), Board(3, 0), Board(4, 4)});
    m_pSim->SetKeyedReplyInts(230, {47, 1}, {1});
    m_pSim->SetKeyedReplyInts(230, {40, 2}, {1});
    m_pSim->SetKeyedReplyInts(230, {47, 3}, {1});
    m_pSim->SetKeyedReplyInts(230, {47, 4}, {1});
    CProgramRun run(m_sMachine, m_sUser);
    run.Start();
    // Both engines registered and the window attached: the program is up.
    ASSERT_TRUE(m_pSim->WaitForRegisteredCount(2, kWaitMs));
    ASSERT_TRUE(m_pSim->WaitForMessage(14, kWaitMs));
    if (c.slowReadsMs) m_pSim->SetReplyFault(230, boardsim::EReplyFault::Late, c.slowReadsMs);
    m_pSim->ClearLog();
    ASSERT_EQ(kill(run.Pid(), c.signal), 0);
    if (c.thenSignal) {
        if (c.thenOnceTheQuitReads) {
            ASSERT_TRUE(m_pSim->WaitForMessage(230, kWaitMs)) << "the quit read no lock";
        }
        ASSERT_EQ(kill(run.Pid(), c.thenSignal), 0);
    }
    int code = -1;
    ASSERT_TRUE(run.Wait(&code));
    EXPECT_EQ(code, 0);
    std::vector<boardsim::Bytes> writes;
    for (const boardsim::SLoggedFrame& f : m_pSim->Log())
        if (f.iId == 229) writes.push_back(f.content);
    EXPECT_EQ(writes, (std::vector<boardsim::Bytes>{boardsim::EncodeInts({47, 1, 0}), boardsim::EncodeInts({47, 3, 0})}))
        << "board 2's 47 is already 0; board 4 is not connected";
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal,
                         ::testing::Values(SQuitSignalCase{"Term", SIGTERM, 0, false, 0},
                                           SQuitSignalCase{"Interrupt", SIGINT, 0, false, 0},
                                           SQuitSignalCase{"Hangup", SIGHUP, 0, false, 0},
                                           SQuitSignalCase{"TermThenHangupRightAfter", SIGTERM, SIGHUP, false, 0},
                                           SQuitSignalCase{"TermThenHangupDuringTheQuit", SIGTERM, SIGHUP, true, 0},
                                           SQuitSignalCase{"TermThenHangupDuringASlowQuit", SIGTERM, SIGHUP, true, 300}),
                         [](const ::testing::TestParamInfo<SQuitSignalCase>& info) {
                             return std::string(info.param.name);
                         });

// A service that stops answering: the quit still ends the program within
// 3 s, and the unlock writes go out, for every board whose lock could not be
// read too. Without a shutdown budget the four reads of the two boards wait
// 10 s each.
TEST_F(PingbellProgram, QuitAgainstAServiceThatStoppedAnsweringEndsSoonAndStillUnlocks) {
    StartSim({Board(1, 0), Board(2, 0)});
    m_pSim->SetKeyedReplyInts(230, {47, 1}, {1});
    CProgramRun run(m_sMachine, m_sUser);
    run.Start();
    ASSERT_TRUE(m_pSim->WaitForRegisteredCount(2, kWaitMs));
    ASSERT_TRUE(m_pSim->WaitForMessage(14, kWaitMs));
    // The new boards have been examined (the touch-recognition check asks
    // whether pop-ups are on, 168, for each): the program is idle.
    ASSERT_TRUE(m_pSim->WaitForMessageCount(168, 2, kWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int32_t id : boardsim::CBoardSim::AnsweredRequestIds())
        m_pSim->SetReplyFault(id, boardsim::EReplyFault::NoReply);
    m_pSim->ClearLog();

    ASSERT_TRUE(QuitEndsWithinThreeSecondsAndExitsZero(run));
    size_t reads = 0;
    std::vector<boardsim::Bytes> writes;
    for (const boardsim::SLoggedFrame& f : m_pSim->Log()) {
        if (f.iId == 230) ++reads;
        if (f.iId == 229) writes.push_back(f.content);
    }
    EXPECT_GE(reads, 1u) << "the unlock asked before it gave up";
    EXPECT_EQ(writes, (std::vector<boardsim::Bytes>{boardsim::EncodeInts({47, 1, 0}), boardsim::EncodeInts({47, 2, 0})}));
}

// A quit during start-up beside a slow service: every reply comes 9.5 s after
// its request, so no request times out and none fails fast. The signal comes
// 3 s after the start, while the GUI thread waits in the start-up's chain of
// requests (attaching its window asks for the board list first), and the
// program still ends within 3 s, cleanly.
TEST_F(PingbellProgram, QuitDuringAStartUpRequestEndsWithinThreeSeconds) {
    StartSim({Board(1, 0), Board(2, 0)});
    for (int32_t id : boardsim::CBoardSim::AnsweredRequestIds())
        m_pSim->SetReplyFault(id, boardsim::EReplyFault::Late, 9500);
    CProgramRun run(m_sMachine, m_sUser);
    const auto started = std::chrono::steady_clock::now();
    run.Start();
    ASSERT_TRUE(m_pSim->WaitForMessage(16, kWaitMs)) << "the start-up asked for no board list";
    std::this_thread::sleep_until(started + std::chrono::seconds(3));
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(9000))
        << "too late: the first reply may have come";
    EXPECT_TRUE(QuitEndsWithinThreeSecondsAndExitsZero(run));
}

// A quit while a board event's handling waits in a request: the program is
// up and idle, the service turns slow (every reply 9.5 s late), a second
// board connects, and the signal comes once the GUI thread asks about it.
TEST_F(PingbellProgram, QuitDuringABoardEventsRequestEndsWithinThreeSeconds) {
    StartSim({Board(1, 0)});
    CProgramRun run(m_sMachine, m_sUser);
    run.Start();
    ASSERT_TRUE(m_pSim->WaitForRegisteredCount(2, kWaitMs));
    ASSERT_TRUE(m_pSim->WaitForMessageCount(168, 1, kWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int32_t id : boardsim::CBoardSim::AnsweredRequestIds())
        m_pSim->SetReplyFault(id, boardsim::EReplyFault::Late, 9500);
    m_pSim->ClearLog();
    m_pSim->SetBoards({Board(1, 0), Board(2, 0)});
    ASSERT_GE(m_pSim->PushBoardList(), 1);
    ASSERT_TRUE(m_pSim->WaitForMessage(168, kWaitMs)) << "the new board was not examined";
    EXPECT_TRUE(QuitEndsWithinThreeSecondsAndExitsZero(run));
}

// A quit while the engines' constructors wait on the GUI thread for the
// service: one that accepts the connection and never sends its handshake
// (a stopped or hung service; its own time-out is 10 s), signalled 1 s after
// the start, and a port file that asks for multicast with nobody answering
// (a 2 s look-up per engine), signalled 0.3 s after the start. The program
// ends within 3 s, exit 0, either way.
struct SConnectQuitCase {
    const char* name;
    bool multicast;
    int signalAfterMs;
};
void PrintTo(const SConnectQuitCase& c, std::ostream* os) { *os << c.name; }

class QuitDuringTheConnect : public PingbellProgram, public ::testing::WithParamInterface<SConnectQuitCase> {};

TEST_P(QuitDuringTheConnect, EndsWithinThreeSeconds) {
    const SConnectQuitCase& c = GetParam();
    testenv::CSilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string portFile = std::string(getenv("HOME")) + "/.com.ornexsoft.VXSDK";
    ASSERT_TRUE(testenv::WriteFile(portFile, c.multicast ? std::string("ServiceVXSDKUseMulticasting=1\n")
                                                         : listener.PortFileText()));
    CProgramRun run(m_sMachine, m_sUser);
    run.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(c.signalAfterMs));
    EXPECT_TRUE(QuitEndsWithinThreeSecondsAndExitsZero(run));
    std::remove(portFile.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitDuringTheConnect,
                         ::testing::Values(SConnectQuitCase{"UnfinishedHandshake", false, 1000},
                                           SConnectQuitCase{"MulticastLookUp", true, 300}),
                         [](const ::testing::TestParamInfo<SConnectQuitCase>& info) {
                             return std::string(info.param.name);
                         });

// Beside a service that accepts the connection and never sends its
// handshake (its own time-out is 10 s), on an X server of the test's own:
// the host window exists well before that time-out and its GUI thread
// answers _NET_WM_PING meanwhile (read from outside through pingprobe; the
// bound on a round trip is generous, far below the handshake's wait), and a
// quit signal still ends it within 3 s.
TEST_F(PingbellProgram, AnswersPingsBesideAServiceThatNeverHandshakes) {
    testenv::CXvfb xvfb;
    const std::string display = xvfb.Display();
    if (display.empty()) GTEST_SKIP() << "Xvfb did not start";
    testenv::CSilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string portFile = std::string(getenv("HOME")) + "/.com.ornexsoft.VXSDK";
    ASSERT_TRUE(testenv::WriteFile(portFile, listener.PortFileText()));
    {
        CProgramRun run(m_sMachine, m_sUser, display);
        run.Start();
        pingprobe::CPingProbe probe(display.c_str());
        ASSERT_TRUE(probe.Ok());
        Window window = None;
        for (int i = 0; i < 120 && window == None; ++i) {
            for (Window w : probe.WindowsOfPid(run.Pid()))
                if (probe.AdvertisesPing(w)) window = w;
            if (window == None) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_NE(window, None) << "no window within 6 s";
        const pingprobe::SPingResult pings = probe.Run(window, 3000);
        std::printf("pings %d sent, %d answered, longest round trip %.0f ms\n", pings.iSent, pings.iAnswered,
                    pings.dMaxRoundTripMs);
        // The last pings may still be on their way when the run ends.
        EXPECT_GE(pings.iAnswered, pings.iSent - 2);
        EXPECT_LT(pings.dMaxRoundTripMs, 2000) << "the GUI thread waited for the handshake";
        EXPECT_TRUE(QuitEndsWithinThreeSecondsAndExitsZero(run));
    }
    std::remove(portFile.c_str());
}

// Pingbell with a port file that asks for multicast (as the service leaves
// it), on an X server of the test's own: the service drops both engines'
// connections once the program is up, or starts 3 s after the program.
// Once the engines have found it again, a low-battery event 5 s later shows
// its bubble
// on the server (a viewable override-redirect window of the program, read
// through a second X connection), the service has seen no connection beyond
// the two the engines need, and the quit reads the board's lock and clears
// it on the wire.
struct SMulticastCase {
    const char* name;
    bool serviceStartsLater;  // else it drops the connections
};

class MulticastReconnection : public PingbellProgram, public ::testing::WithParamInterface<SMulticastCase> {};

// The windows of `pid` that the server shows with override-redirect set:
// the bubbles (the host window is a managed top-level window).
size_t BubblesShown(pingprobe::CPingProbe& probe, pid_t pid) {
    size_t shown = 0;
    for (Window w : probe.WindowsOfPid(pid)) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(probe.GetDisplay(), w, &attributes) && attributes.map_state == IsViewable &&
            attributes.override_redirect && attributes.width > 1 && attributes.height > 1)
            ++shown;
    }
    return shown;
}

TEST_P(MulticastReconnection, ALowBatteryShowsItsBubbleAndTheQuitUnlocks) {
    const SMulticastCase& c = GetParam();
    testenv::CXvfb xvfb;
    const std::string display = xvfb.Display();
    if (display.empty()) GTEST_SKIP() << "Xvfb did not start";
    // This thread, the service's threads and the program share the network
    // namespace; the X server is reached through its socket file.
    discoverytest::COwnNetwork network("10.213.77.1");
    if (!network.Ok()) GTEST_SKIP() << "no private network namespace: " << network.Error();
    const std::string portFile = std::string(getenv("HOME")) + "/.com.ornexsoft.VXSDK";
    ASSERT_TRUE(testenv::WriteFile(portFile, "ServiceVXSDKUseMulticasting=1\n"));
    boardsim::SBoardSimOptions options;
    options.writePortFile = false;
    options.discovery = true;
    m_pSim.reset(new boardsim::CBoardSim(options));
    m_pSim->SetBoards({Board(1, 0)});
    m_pSim->SetReplyInts(168, {1});
    m_pSim->SetKeyedReplyInts(230, {47, 1}, {1});
    if (!c.serviceStartsLater) {
        ASSERT_TRUE(m_pSim->Start()) << m_pSim->LastError();
        if (!m_pSim->DiscoveryActive()) GTEST_SKIP() << "multicast on the loopback interface is unavailable";
    }

    pingprobe::CPingProbe probe(display.c_str());
    ASSERT_TRUE(probe.Ok());
    {
        CProgramRun run(m_sMachine, m_sUser, display);
        run.Start();
        size_t accepted = 0;
        if (c.serviceStartsLater) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            ASSERT_TRUE(m_pSim->Start()) << m_pSim->LastError();
            if (!m_pSim->DiscoveryActive()) GTEST_SKIP() << "multicast on the loopback interface is unavailable";
        } else {
            ASSERT_TRUE(m_pSim->WaitForRegisteredCount(2, kWaitMs));
            ASSERT_TRUE(m_pSim->WaitForMessageCount(168, 1, kWaitMs));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            m_pSim->DropAllConnections();
            accepted = 2;
        }
        // Both engines found the service again, and the board was examined
        // on the new connections.
        const std::vector<int> engines{static_cast<int>(accepted) + 1, static_cast<int>(accepted) + 2};
        for (int i = 0; i < kWaitMs / 50 && m_pSim->RegisteredConnections() != engines; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(m_pSim->RegisteredConnections(), engines);
        ASSERT_TRUE(m_pSim->WaitForMessageCount(168, c.serviceStartsLater ? 1 : 2, kWaitMs));
        // The battery runs low a while later: past two of the periods after
        // which a finder still looking would have looked again (2 s each).
        std::this_thread::sleep_for(std::chrono::milliseconds(5000));
        ASSERT_EQ(BubblesShown(probe, run.Pid()), 0u);

        ASSERT_GE(m_pSim->PushEvent(163, boardsim::EncodeInts({1, 1})), 1);
        const auto pushed = std::chrono::steady_clock::now();
        bool shown = false;
        for (int i = 0; i < 200 && !shown; ++i) {
            shown = BubblesShown(probe, run.Pid()) > 0;
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(shown) << "no bubble on the server within 10 s of the low battery";
        if (shown)
            std::printf("low battery to bubble: %lld ms\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - pushed)
                                                   .count()));
        EXPECT_FALSE(m_pSim->WaitForAcceptedTotal(accepted + 3, 0))
            << "the service saw a connection beyond the engines' two";

        m_pSim->ClearLog();
        EXPECT_TRUE(QuitEndsWithinThreeSecondsAndExitsZero(run));
        size_t reads = 0;
        std::vector<boardsim::Bytes> writes;
        for (const boardsim::SLoggedFrame& f : m_pSim->Log()) {
            if (f.iId == 230) ++reads;
            if (f.iId == 229) writes.push_back(f.content);
        }
        EXPECT_GE(reads, 1u) << "the quit read no lock";
        EXPECT_EQ(writes, (std::vector<boardsim::Bytes>{boardsim::EncodeInts({47, 1, 0})}));
    }
    m_pSim->Stop();
    m_pSim.reset();
    std::remove(portFile.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, MulticastReconnection,
                         ::testing::Values(SMulticastCase{"ServiceStartsLater", true},
                                           SMulticastCase{"ServiceDropsTheConnections", false}),
                         [](const ::testing::TestParamInfo<SMulticastCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PingbellProgram, SecondInstanceAsksTheFirstAndExitsZero) {
    StartSim({Board(1, 0)});
    CProgramRun first(m_sMachine, m_sUser);
    first.Start();
    ASSERT_TRUE(m_pSim->WaitForRegisteredCount(2, kWaitMs));
    ASSERT_TRUE(m_pSim->WaitForMessage(14, kWaitMs));
    CProgramRun second(m_sMachine, m_sUser);
    second.Start();
    int code = -1;
    ASSERT_TRUE(second.Wait(&code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(m_pSim->RegisteredConnections().size(), 2u) << "the second start made no engine";
    EXPECT_EQ(waitpid(first.Pid(), nullptr, WNOHANG), 0) << "the first one still runs";
    ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
    ASSERT_TRUE(first.Wait(&code));
    EXPECT_EQ(code, 0);
}

}  // namespace
