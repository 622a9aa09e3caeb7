// Each program, started as a user would start it on an X server of this
// test (Xvfb) beside the simulated service, maps no graphics driver: nothing
// in the suite draws with OpenGL, and Mesa's software renderer would cost
// each program about 50 MB. Read from outside, in /proc/<pid>/maps, once the
// program has made its first window and had a second more to settle.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "BoardSim.h"
#include "PrivateWorld.h"
#include "ProcessMaps.h"
#include "TestEnv.h"

namespace {

testenv::XvfbEnvironment* const xServer_G = testenv::AddXvfbEnvironment("1024x768x24");

struct SProgram {
    const char* name;
    const char* exe;
    const char* argument;  // null: none
};
void PrintTo(const SProgram& c, std::ostream* os) { *os << c.name; }

// Casefile in its save mode: it stays in its dialog.
const SProgram kPrograms[] = {
    {"Pingbell", PINGBELL_EXE, nullptr},
    {"Dockmenu", DOCKMENU_EXE, nullptr},
    {"Casefile", CASEFILE_EXE, "0"},
};

// The number of X windows whose _NET_WM_PID is pid.
int WindowsOf(qint64 pid) {
    QProcess search;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(xServer_G->Display()));
    search.setProcessEnvironment(env);
    search.start("xdotool", {"search", "--pid", QString::number(pid)});
    if (!search.waitForFinished(10000)) return 0;
    return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size();
}

class ProgramDrivers : public ::testing::TestWithParam<SProgram> {};

TEST_P(ProgramDrivers, NoGraphicsDriverIsMapped) {
    if (!testenv::InPrivateWorld())
        GTEST_SKIP() << "needs root, or a user namespace, which this machine refuses: private mount and PID namespaces";
    boardsim::CBoardSim sim;
    boardsim::SBoardSettings board;
    board.iBoardNumber = 1;
    board.ucModelNumber = 65;
    sim.SetBoards({board});
    ASSERT_TRUE(sim.Start()) << sim.LastError();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(xServer_G->Display()));
    env.remove("QT_QPA_PLATFORM");
    env.remove("QT_XCB_GL_INTEGRATION");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments;
    if (GetParam().argument) arguments << GetParam().argument;
    program.start(GetParam().exe, arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
    const qint64 pid = program.processId();

    QElapsedTimer clock;
    clock.start();
    while (WindowsOf(pid) == 0 && program.state() == QProcess::Running && clock.elapsed() < 30000)
        QThread::msleep(100);
    ASSERT_GT(WindowsOf(pid), 0) << GetParam().name << " made no window within 30 s";
    QThread::msleep(1000);
    ASSERT_EQ(program.state(), QProcess::Running) << GetParam().name << " ended";
    EXPECT_TRUE(testenv::Mapped(static_cast<pid_t>(pid), "libqxcb.so")) << GetParam().name << " is not on xcb";
    std::string drivers;
    for (const std::string& d : testenv::MappedGraphicsDrivers(static_cast<pid_t>(pid))) drivers += d + "\n";
    EXPECT_EQ(drivers, "") << GetParam().name << " maps graphics drivers";

    program.kill();
    program.waitForFinished(10000);
    sim.Stop();
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramDrivers, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<SProgram>& info) { return std::string(info.param.name); });

}  // namespace
