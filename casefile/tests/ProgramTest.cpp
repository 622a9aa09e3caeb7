// Casefile as its own program: its modes, its single instance, and mode 1
// against the simulated board service (run as a separate program) with a
// stand-in browser first on PATH. Machine-wide settings come from the
// private /etc/xdg of the test's mount namespace.
#include <gtest/gtest.h>

#include "CasefileTestSupport.h"
#include "PrivateWorld.h"
#include "TestEnv.h"
#include "ornexfileutils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include <memory>
#include <unistd.h>

using casefiletest::ParseSections;
using casefiletest::Runs;
using casefiletest::WaitFor;

namespace {

const char* kDriversKey = "Software/ORNEX Technologies/ORNEX Board Drivers/Install Information/";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!casefiletest::InPrivateWorld()) GTEST_SKIP() << "needs private mount and PID namespaces (root)";
        m_standIns = casefiletest::MakeStandInFolder(CASEFILE_STANDIN, "standins",
                                                     {"firefox", "ArchiveLogs", "ornexmail.pl", "TavoView"});
        ASSERT_FALSE(m_standIns.empty());
        m_record = testenv::MakeTempDir("record");
        // A report of an earlier test of this process must not count.
        unlink(DefaultReport().c_str());
        m_install = testenv::MakeTempDir("install");
        // The machine-wide settings file of the driver package, in the
        // private /etc/xdg.
        QSettings machine(QStringLiteral("/etc/xdg/ORNEX Technologies.conf"), QSettings::IniFormat);
        machine.setValue(QString(kDriversKey) + "Drivers Directory", QString::fromStdString(m_install));
        machine.setValue(QString(kDriversKey) + "Drivers Version", QStringLiteral("9.1 test"));
        machine.sync();
        ASSERT_EQ(machine.status(), QSettings::NoError);

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("PATH", QString::fromStdString(m_standIns) + ":/usr/bin:/bin");
        m_env.insert("CASEFILE_STANDIN_RECORD", QString::fromStdString(m_record));
        for (const char* name : {"DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"}) m_env.remove(name);
    }
    void TearDown() override {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(-1);
            }
        }
        StopService();
    }

    void StartService(const std::string& scenario) {
        m_service.reset(new QProcess());
        m_service->setProcessEnvironment(m_env);
        m_service->start(QStringLiteral(BOARDSIM_EXE), {QStringLiteral("--scenario"), QString::fromStdString(scenario)});
        ASSERT_TRUE(m_service->waitForStarted(-1));
        ASSERT_TRUE(ServiceSaid("listening port=")) << m_serviceOutput;
    }
    // Waits for a line of the service's output (a connection, for example).
    bool ServiceSaid(const std::string& text) {
        return WaitFor([&] {
            m_service->waitForReadyRead(100);
            m_serviceOutput += m_service->readAllStandardOutput().toStdString();
            return m_serviceOutput.find(text) != std::string::npos;
        });
    }
    // Waits for a visible window of that title on the X display.
    static bool WindowShown(const char* title) {
        return WaitFor([&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
            return search.waitForFinished(-1) && search.exitCode() == 0 && !search.readAllStandardOutput().isEmpty();
        });
    }
    void StopService() {
        if (!m_service) return;
        m_service->write("quit\n");
        m_service->closeWriteChannel();
        if (!m_service->waitForFinished(30000)) m_service->kill();
        m_service->waitForFinished(-1);
        m_service.reset();
    }

    QProcess* Start(const QStringList& arguments, const char* platform = "offscreen") {
        m_processes.emplace_back(new QProcess());
        QProcess* process = m_processes.back().get();
        QProcessEnvironment env = m_env;
        env.insert("QT_QPA_PLATFORM", platform);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QStringLiteral(CASEFILE_EXE), arguments);
        EXPECT_TRUE(process->waitForStarted(-1));
        return process;
    }
    int Run(const QStringList& arguments, const char* platform = "offscreen") {
        QProcess* process = Start(arguments, platform);
        EXPECT_TRUE(process->waitForFinished(-1));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        return process->exitCode();
    }
    // The default report file of a child: its per-user temporary folder is
    // this process's (same user, same private /tmp).
    static std::string DefaultReport() {
        return QString(COrnexDirectoryPath::GetTempDirectoryPath().GetDirectoryPathString()).toStdString() +
               "/ReportLog.html";
    }
    static const char* WindowPlatform() { return getenv("DISPLAY") ? "xcb" : "offscreen"; }

    std::string m_standIns, m_record, m_install;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_service;
    std::string m_serviceOutput;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(ProgramTest, ViewWritesTheWholeReportAndHandsItToTheBrowser) {
    StartService(SCENARIO_DIR "/casefile.json");
    EXPECT_EQ(Run({"1"}, WindowPlatform()), 0);
    std::vector<casefiletest::Run> runs;
    ASSERT_TRUE(WaitFor([&] { return !(runs = Runs(m_record, "firefox")).empty(); }));
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].argv.size(), 2u);
    EXPECT_EQ(runs[0].argv[1], DefaultReport());

    const std::string html = testenv::ReadFile(DefaultReport());
    const auto sections = ParseSections(html);
    std::vector<std::string> captions;
    for (const auto& s : sections) captions.push_back(s.caption);
    EXPECT_EQ(captions, (std::vector<std::string>{
                            "System Hardware Summary", "System Software Summary", "ORNEX Board Software",
                            "Connected\tUSB Port 1 Information", "VX410 Specific Tests",
                            "Connected\tUSB Port 2 Information", "VXD410 Specific Tests",
                            "Connected\tUSB Port 3 Information", "VX410 Specific Tests",
                            "Connected ORNEX Board(4) on \tCOM3 Information:", "Connected\tUSB Port 5 Information",
                            "Connected\tUSB Port 6 Information",
                            "Connected ORNEX Board(7) on \tBluetooth COM7 Information:", "VX410 Specific Tests"}))
        << html;
    ASSERT_EQ(sections.size(), 14u);
    EXPECT_EQ(sections[2].Value("Version:"), "9.1 test");
    EXPECT_EQ(sections[2].Value("Install Directory:"), m_install);
    EXPECT_EQ(sections[3].Value("Bootloader Firmware Checksum:"), "0x1f2 ");
    EXPECT_EQ(sections[4].Value("X:"), "is good at 400 ohms  (Range 314 - 617).");
    EXPECT_EQ(sections[6].Value("X-:"), "is OUT OF RANGE at 3.70 V  (Range 0.00 - 3.66).");
    EXPECT_EQ(sections[9].Value("Application Firmware Version:"), "3.7(1.2.3.4)");
    EXPECT_EQ(sections[11].Value("Pen Orientation:"), "User Oriented (36 point)");
    EXPECT_EQ(sections[13].rows.size(), 1u);
    EXPECT_EQ(casefiletest::Count(html, "</body></html>"), 1);
    EXPECT_TRUE(Runs(m_record, "ArchiveLogs").empty());
}

TEST_F(ProgramTest, ModesThatAreNotKnownDoNothing) {
    for (const char* mode : {"3", "-1", "4294967297"}) {
        EXPECT_EQ(Run({mode}), 0) << mode;
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(DefaultReport())));
    EXPECT_TRUE(Runs(m_record, "firefox").empty());
}

struct InstanceCase {
    const char* name;
    QStringList firstArguments;
    const char* dialogTitle;
};

class SecondInstanceTest : public ProgramTest, public ::testing::WithParamInterface<InstanceCase> {};

// While the first instance waits in a dialog (the Save As dialog for no
// argument or a text that reads as 0, the first question of mode 2), a
// second start sends "Do I exist" and exits with 0, leaving the first alone.
TEST_P(SecondInstanceTest, ASecondStartExitsWithZero) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
    StartService(SCENARIO_DIR "/demo.json");
    QProcess* first = Start(GetParam().firstArguments, "xcb");
    // The first must be past its own start-up checks: its dialog is up.
    ASSERT_TRUE(WindowShown(GetParam().dialogTitle));
    EXPECT_EQ(Run({"1"}), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    // The second instance ran no mode of its own.
    EXPECT_TRUE(Runs(m_record, "firefox").empty());
}

INSTANTIATE_TEST_SUITE_P(Dialogs, SecondInstanceTest,
                         ::testing::Values(InstanceCase{"SaveAs", {}, "^Save As$"},
                                           InstanceCase{"Text", {"abc"}, "^Save As$"},
                                           InstanceCase{"Mail", {"2"}, "^Diagnostics Report$"}),
                         [](const ::testing::TestParamInfo<InstanceCase>& info) { return std::string(info.param.name); });

// In mode 1 the first instance runs no event loop, so the second waits the
// whole 5000 ms for an acknowledgement that never comes, then exits with 0.
// The first is held in the report by a model-name request the service never
// answers (10000 ms).
TEST_F(ProgramTest, ASecondStartDuringAViewExitsAfterItsTimeout) {
    const std::string scenario = testenv::MakeTempDir("scenario") + "/slow.json";
    ASSERT_TRUE(testenv::WriteFile(scenario, R"({"boards": [{"boardNumber": 1, "status": 0, "modelNumber": 150}],
        "replies": [{"request": 343, "fault": "noreply"}]})"));
    StartService(scenario);
    QProcess* first = Start({"1"});
    // Connected to the service: the first is past its own start-up checks.
    ASSERT_TRUE(ServiceSaid("connected conn=")) << m_serviceOutput;
    EXPECT_EQ(Run({"1"}), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(first->waitForFinished(-1));
    EXPECT_EQ(first->exitCode(), 0);
    std::vector<casefiletest::Run> runs;
    ASSERT_TRUE(WaitFor([&] { return !(runs = Runs(m_record, "firefox")).empty(); }));
    EXPECT_EQ(runs.size(), 1u);
}

}  // namespace
