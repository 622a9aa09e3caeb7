// Each program started with "-display" hands that display on to what it
// starts: the tool stand-in, as Casefile's browser (mode 1) and as the
// alignment tool Pingbell starts when its calibration bubble is clicked,
// records the DISPLAY it got. The program's own environment names another
// running X server, so a program that left DISPLAY alone would hand that one
// on. An empty "-display" counts as not given: the program runs on the
// display DISPLAY names and hands that one on.
//
// The programs take their machine-wide settings from the binary's private
// /etc/xdg (testsupport_private_world), and the simulated service runs in
// this process, its port file in the test's private HOME.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QThread>

#include <functional>
#include <string>
#include <vector>

#include "BoardSim.h"
#include "PrivateWorld.h"
#include "Scenario.h"
#include "StandInSupport.h"
#include "TestEnv.h"

namespace {

const int kWaitMs = 30000;
const char kInstallKey[] = "Software/ORNEX Technologies/ORNEX Board Drivers/Install Information/";
const char kMachineFile[] = "/etc/xdg/ORNEX Technologies.conf";

enum class EProgram { kCasefileView, kPingbellCalibration };

struct SDisplayCase {
    const char* name;
    EProgram program;
    // The "-display" value: "%given" or "" (empty); DISPLAY in the program's
    // environment: "%given" or "%other". The stand-in must see %given.
    const char* option;
    const char* environment;
};
void PrintTo(const SDisplayCase& c, std::ostream* os) { *os << c.name; }

const SDisplayCase kCases[] = {
    {"CasefileGivenADisplay", EProgram::kCasefileView, "%given", "%other"},
    {"PingbellGivenADisplay", EProgram::kPingbellCalibration, "%given", "%other"},
    {"CasefileGivenAnEmptyDisplay", EProgram::kCasefileView, "", "%given"},
    {"PingbellGivenAnEmptyDisplay", EProgram::kPingbellCalibration, "", "%given"},
};

bool WaitFor(const std::function<bool()>& condition, int limitMs = kWaitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs) return false;
        QThread::msleep(100);
    }
    return true;
}

// The first record of a stand-in named `tool` in dir.
bool FindRecord(const std::string& dir, const std::string& tool, standin::SRecord* record) {
    const QDir folder(QString::fromStdString(dir));
    for (const QString& name : folder.entryList({QString::fromStdString(tool) + ".*.rec"}, QDir::Files))
        if (standin::ParseRecord(testenv::ReadFile(dir + "/" + name.toStdString()), record)) return true;
    return false;
}

// Runs an X tool on display; its standard output, empty after 10 s.
QString RunTool(const std::string& display, const QString& program, const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(display));
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished(-1);
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

class DisplayHandedOn : public ::testing::TestWithParam<SDisplayCase> {
protected:
    void SetUp() override {
        if (!testenv::InPrivateWorld()) GTEST_SKIP() << "needs private mount and PID namespaces (root)";
        m_records = testenv::MakeTempDir("records");
        m_drivers = testenv::MakeTempDir("drivers");
        QSettings machine(QString::fromLatin1(kMachineFile), QSettings::IniFormat);
        machine.setValue(QString(kInstallKey) + "Drivers Directory", QString::fromStdString(m_drivers));
        machine.sync();
        ASSERT_EQ(machine.status(), QSettings::NoError);
    }
    void TearDown() override {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(-1);
        }
        QFile::remove(QString::fromLatin1(kMachineFile));
    }

    // Starts the program on the case's displays, with the stand-in's record
    // folder and `path` first on PATH when given.
    void Start(const char* exe, QStringList arguments, const SDisplayCase& c, const std::string& path = std::string()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                                 "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"})
            env.remove(name);
        env.insert("DISPLAY", QString::fromStdString(Fill(c.environment)));
        env.insert("TOOL_STANDIN_RECORD", QString::fromStdString(m_records));
        if (!path.empty()) env.insert("PATH", QString::fromStdString(path) + ":/usr/bin:/bin");
        arguments << "-display" << QString::fromStdString(Fill(c.option));
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::ForwardedChannels);
        m_program.start(QString::fromLatin1(exe), arguments);
        ASSERT_TRUE(m_program.waitForStarted(10000));
    }
    std::string Fill(const std::string& text) const {
        if (text == "%given") return m_given.Display();
        if (text == "%other") return m_other.Display();
        return text;
    }

    // Casefile 1 writes the report and hands it to the browser: the stand-in
    // named firefox, first on PATH.
    void RunCasefileView(const SDisplayCase& c) {
        boardsim::CBoardSim sim;
        boardsim::SBoardSettings board;
        board.iBoardNumber = 1;
        board.ucModelNumber = 65;
        sim.SetBoards({board});
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        const std::string browsers = testenv::MakeTempDir("browsers");
        standin::CopyAs(browsers, "firefox");
        Start(CASEFILE_EXE, {"1"}, c, browsers);
        ASSERT_TRUE(m_program.waitForFinished(60000)) << "Casefile 1 still running after 60 s";
        ASSERT_EQ(m_program.exitCode(), 0);
        ASSERT_TRUE(WaitFor([&] { return FindRecord(m_records, "firefox", &m_record); }))
            << "Casefile handed the report to no browser";
        sim.Stop();
    }

    // Pingbell shows the calibration bubble for a board that can be
    // calibrated; a click on it starts the alignment tool of the drivers
    // folder.
    void RunPingbellCalibration(const SDisplayCase& c) {
        boardsim::SScenario scenario;
        std::string error;
        ASSERT_TRUE(boardsim::LoadScenario(PINGBELL_SCENARIO, &scenario, &error)) << error;
        const boardsim::SScenarioEvent* query = scenario.FindEvent("calibrate-query");
        ASSERT_NE(query, nullptr);
        boardsim::CBoardSim sim;
        scenario.ApplyTo(sim);
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        standin::CopyAs(m_drivers + "/bin", "Aligner");
        Start(PINGBELL_EXE, {}, c);
        // The bubble on the display the program was given: asked for again
        // until the program's engines are there to show it.
        const std::string display = m_given.Display();
        QString bubble;
        ASSERT_TRUE(WaitFor([&] {
            if (m_program.waitForFinished(0) || m_program.state() != QProcess::Running) return true;
            bubble = RunTool(display, "xdotool",
                             {"search", "--onlyvisible", "--pid", QString::number(m_program.processId())})
                         .section('\n', 0, 0);
            if (bubble.isEmpty()) sim.PushEvent(query->iId, query->content);
            return !bubble.isEmpty();
        })) << "no bubble of Pingbell on "
            << display;
        ASSERT_EQ(m_program.state(), QProcess::Running) << "Pingbell ended with " << m_program.exitCode();
        ASSERT_TRUE(WaitFor([&] {
            RunTool(display, "xdotool", {"mousemove", "--window", bubble, "--sync", "40", "30", "click", "1"});
            return FindRecord(m_records, "Aligner", &m_record);
        })) << "a click on the bubble started no alignment tool";
        sim.Stop();
    }

    testenv::CXvfb m_given{"1024x768x24"};
    testenv::CXvfb m_other{"640x480x24"};
    std::string m_records, m_drivers;
    QProcess m_program;
    standin::SRecord m_record;
};

TEST_P(DisplayHandedOn, TheStartedProgramGetsTheDisplayTheProgramRunsOn) {
    const SDisplayCase& c = GetParam();
    ASSERT_FALSE(m_given.Display().empty()) << "cannot start Xvfb";
    ASSERT_FALSE(m_other.Display().empty()) << "cannot start Xvfb";
    switch (c.program) {
        case EProgram::kCasefileView:
            RunCasefileView(c);
            break;
        case EProgram::kPingbellCalibration:
            RunPingbellCalibration(c);
            break;
    }
    if (HasFatalFailure()) return;
    EXPECT_TRUE(m_record.hasDisplay) << "the started program got no DISPLAY";
    EXPECT_EQ(m_record.display, m_given.Display()) << "the program's own DISPLAY was " << Fill(c.environment);
}

INSTANTIATE_TEST_SUITE_P(Programs, DisplayHandedOn, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SDisplayCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
