// Casefile as its own program: its modes, its single instance, and mode 1
// against the simulated board service (run as a separate program) with a
// stand-in browser first on PATH. Machine-wide settings come from the
// private /etc/xdg of the test's mount namespace.
#include <gtest/gtest.h>

#include "CasefileTestSupport.h"
#include "PrivateNamespaces.h"
#include "PrivateWorld.h"
#include "TestEnv.h"
#include "ornexfileutils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/mount.h>
#include <csignal>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using casefiletest::ParseSections;
using casefiletest::Runs;
using casefiletest::WaitFor;

namespace {

const char* kDriversKey = "Software/ORNEX Technologies/ORNEX Board Drivers/Install Information/";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testenv::InPrivateWorld())
            GTEST_SKIP()
                << "needs root, or a user namespace, which this machine refuses: private mount and PID namespaces";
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
        m_pXvfb.reset();
    }

    // Runs the programs of this test on an X server of its own: no other
    // test's window can be found under a title this test waits for, or take
    // the key meant for this test's box.
    bool OwnDisplay() {
        m_pXvfb.reset(new testenv::CXvfb());
        if (m_pXvfb->Display().empty()) return false;
        m_env.insert("DISPLAY", QString::fromStdString(m_pXvfb->Display()));
        m_env.remove("XAUTHORITY");
        return true;
    }

    // The scenario files are layered, later ones over earlier ones.
    void StartService(const std::string& scenario, const std::vector<std::string>& layers = {}) {
        m_service.reset(new QProcess());
        m_service->setProcessEnvironment(m_env);
        QStringList arguments{QStringLiteral("--scenario"), QString::fromStdString(scenario)};
        for (const std::string& layer : layers)
            arguments << QStringLiteral("--scenario") << QString::fromStdString(layer);
        m_service->start(QStringLiteral(BOARDSIM_EXE), arguments);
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
    // The service's log lines so far that contain text.
    int ServiceLines(const std::string& text) {
        if (!m_service) return 0;
        // Reads until the service has said nothing more for a moment.
        do {
            m_serviceOutput += m_service->readAllStandardOutput().toStdString();
        } while (m_service->waitForReadyRead(200));
        m_serviceOutput += m_service->readAllStandardOutput().toStdString();
        return casefiletest::Count(m_serviceOutput, text);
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
        EXPECT_TRUE(Ends(process));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        return process->exitCode();
    }
    // Waits a bounded time for a started Casefile to end (one held by a box
    // nobody answers ends the test with this failure, not its time-out).
    static bool Ends(QProcess* process, int limitMs = kEndLimitMs) {
        if (process->waitForFinished(limitMs)) return true;
        ADD_FAILURE() << "Casefile still running after " << limitMs << " ms";
        process->kill();
        process->waitForFinished(-1);
        return false;
    }
    static const int kEndLimitMs = 60000;
    // The default report file of a child: its per-user temporary folder is
    // this process's (same user, same private /tmp).
    static std::string DefaultReport() {
        return QString(COrnexDirectoryPath::GetTempDirectoryPath().GetDirectoryPathString()).toStdString() +
               "/ReportLog.html";
    }
    static const char* WindowPlatform() { return getenv("DISPLAY") ? "xcb" : "offscreen"; }
    static std::string TempFolder() {
        return QString(COrnexDirectoryPath::GetTempDirectoryPath().GetDirectoryPathString()).toStdString();
    }
    // Runs an X tool against the display the programs use. One that has not
    // ended after 10 s is killed and gives nothing, so a wait built on it
    // stays within its own bound.
    QString RunTool(const char* program, const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(m_env);
        tool.start(QString::fromLatin1(program), arguments);
        if (!tool.waitForFinished(kToolLimitMs)) {
            tool.kill();
            tool.waitForFinished(-1);
            return QString();
        }
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    static const int kToolLimitMs = 10000;
    // Waits for a visible window of that title on the test's X display: the
    // first one found, empty when none showed.
    QString ShownWindow(const char* title) {
        QString window;
        WaitFor([&] {
            window = RunTool("xdotool", {"search", "--onlyvisible", "--name", title}).section('\n', 0, 0);
            return !window.isEmpty();
        });
        return window;
    }
    bool WindowShown(const char* title) { return !ShownWindow(title).isEmpty(); }
    // Presses key in the dialog of that title through the X server, as a
    // user would: false when no such window showed.
    bool PressInDialog(const char* title, const char* key) {
        const QString window = ShownWindow(title);
        if (window.isEmpty()) return false;
        RunTool("xdotool", {"windowfocus", "--sync", window});
        RunTool("xdotool", {"key", "--window", window, key});
        return true;
    }
    // Confirms a box with its default button.
    bool ConfirmBox(const char* title) { return PressInDialog(title, "Return"); }
    bool CancelDialog(const char* title) { return PressInDialog(title, "Escape"); }
    // The entries of a folder (without "." and "..").
    static std::set<std::string> Entries(const std::string& folder) {
        std::set<std::string> entries;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") entries.insert(name);
            }
            closedir(dir);
        }
        return entries;
    }

    std::string m_standIns, m_record, m_install;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_service;
    std::string m_serviceOutput;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::unique_ptr<testenv::CXvfb> m_pXvfb;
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
void PrintTo(const InstanceCase& c, std::ostream* os) { *os << c.name; }

class SecondInstanceTest : public ProgramTest, public ::testing::WithParamInterface<InstanceCase> {};

// While the first instance waits in a dialog (the Save As dialog for no
// argument or a text that reads as 0, the first question of mode 2), a
// second start sends "Do I exist" and exits with 0, leaving the first alone.
TEST_P(SecondInstanceTest, ASecondStartExitsWithZero) {
    if (!OwnDisplay()) GTEST_SKIP() << "needs Xvfb";
    StartService(SCENARIO_DIR "/demo.json");
    QProcess* first = Start(GetParam().firstArguments, "xcb");
    // The first must be past its own start-up checks: its dialog is up.
    ASSERT_TRUE(WindowShown(GetParam().dialogTitle))
        << "first instance " << (first->state() == QProcess::Running ? "still running" : "ended")
        << ", exit code " << first->exitCode() << "; service said:\n" << m_serviceOutput;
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
    EXPECT_TRUE(Ends(first));
    EXPECT_EQ(first->exitCode(), 0);
    std::vector<casefiletest::Run> runs;
    ASSERT_TRUE(WaitFor([&] { return !(runs = Runs(m_record, "firefox")).empty(); }));
    EXPECT_EQ(runs.size(), 1u);
}

// A second start once the first has handed its report to the browser, while
// the first still ends beside a slow service (its engine's last flush waits
// 9.5 s for the service's answer): the second runs its own mode, and its
// report reaches the browser too. The first instance let go of the single
// instance, and of the process count, as soon as its report was handed on.
TEST_F(ProgramTest, ASecondStartWhileTheFirstEndsRunsItsOwnMode) {
    const std::string scenario = testenv::MakeTempDir("scenario") + "/slow-flush.json";
    ASSERT_TRUE(testenv::WriteFile(scenario, R"({"boards": [{"boardNumber": 1, "status": 0, "modelNumber": 143}],
        "replies": [{"request": 8, "fault": "late", "delayMs": 9500}]})"));
    StartService(scenario);
    QProcess* first = Start({"1"});
    std::vector<casefiletest::Run> runs;
    ASSERT_TRUE(WaitFor([&] { return !(runs = Runs(m_record, "firefox")).empty(); }));
    // Handed on; the first now waits 9.5 s for its last flush's answer.
    ASSERT_EQ(first->state(), QProcess::Running) << "the first ended before the second started";
    QProcess* second = Start({"1"});
    ASSERT_TRUE(WaitFor([&] { return (runs = Runs(m_record, "firefox")).size() >= 2; }, 60000))
        << "the second start's report never reached the browser";
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].argv, runs[0].argv);
    ASSERT_TRUE(Ends(second));
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(Ends(first));
    EXPECT_EQ(first->exitCode(), 0);
}

// Mode 1 with only the openers of the case on PATH: one that ends with a
// failure at once (xdg-open without a handler ends with 3) showed nothing, so
// the next of the list is tried; when none showed the report, the box says
// so and Casefile exits with 1.
struct OpenerCase {
    const char* name;
    std::vector<std::string> openers;  // the stand-ins on PATH
    const char* failing;               // the one that ends with 3, or ""
    int exitCode;
    std::vector<std::string> ran;      // the openers given the report, in order
};
void PrintTo(const OpenerCase& c, std::ostream* os) { *os << c.name; }

class OpenerTest : public ProgramTest, public ::testing::WithParamInterface<OpenerCase> {};

TEST_P(OpenerTest, ShowsTheReportOrSaysItCouldNot) {
    const OpenerCase& c = GetParam();
    if (!OwnDisplay()) GTEST_SKIP() << "needs Xvfb";
    const std::string openers = casefiletest::MakeStandInFolder(CASEFILE_STANDIN, "openers", c.openers);
    ASSERT_FALSE(openers.empty());
    StartService(SCENARIO_DIR "/casefile.json");
    // Nothing else on PATH: no browser of this machine may be found.
    const QProcessEnvironment env = m_env;
    m_env.insert("PATH", QString::fromStdString(openers));
    m_env.insert("CASEFILE_STANDIN_FAIL", c.failing);
    QProcess* casefile = Start({"1"}, "xcb");
    m_env = env;
    if (c.exitCode != 0) {
        EXPECT_TRUE(ConfirmBox("^Failed to show diagnostics report$"));
    }
    ASSERT_TRUE(Ends(casefile));
    EXPECT_EQ(casefile->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(casefile->exitCode(), c.exitCode);
    std::vector<std::pair<long, std::string>> ran;
    for (const std::string& opener : c.openers)
        for (const casefiletest::Run& run : Runs(m_record, opener)) {
            EXPECT_EQ(run.argv, (std::vector<std::string>{openers + "/" + opener, DefaultReport()}));
            ran.emplace_back(run.pid, opener);
        }
    std::sort(ran.begin(), ran.end());
    std::vector<std::string> order;
    for (const auto& r : ran) order.push_back(r.second);
    EXPECT_EQ(order, c.ran);
    // Shown or not, the report the box names is there, whole.
    EXPECT_EQ(casefiletest::Count(testenv::ReadFile(DefaultReport()), "</body></html>"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Openers, OpenerTest,
    ::testing::Values(OpenerCase{"XdgOpenWithoutAHandler", {"xdg-open"}, "xdg-open", 1, {"xdg-open"}},
                      OpenerCase{"XdgOpenThatWorks", {"xdg-open"}, "", 0, {"xdg-open"}},
                      OpenerCase{"AFailingBrowserThenXdgOpen", {"x-www-browser", "xdg-open"}, "x-www-browser", 0,
                                 {"x-www-browser", "xdg-open"}}),
    [](const ::testing::TestParamInfo<OpenerCase>& info) { return std::string(info.param.name); });

// Casefile beside a service that is there but does not answer: accepts and
// never handshakes, handshakes and then answers nothing, or answers
// everything but the board list. The run waits out the silence once: the
// report reaches the browser (mode 1), the first mail question (mode 2) or,
// once the Save As dialog is accepted, its file (mode 0) with no second
// board-list request, and says that the service did not answer where it
// would say that no board is connected. Beside them: a service that answers
// the board list 2 s late, no service at all, a healthy one.
struct QuietServiceCase {
    const char* name;
    const char* layer;      // scenario layered over casefile.json; "": none; nullptr: no service
    const char* mode;
    int boardListRequests;  // board-list requests the service saw when the report was handed on
    const char* verdict;    // the report's last section: a board's, or the heading in its place
    size_t boardPart;       // the sections after the three summaries
    const char* model;      // board 1's "Hardware Model:" (nullptr: no board section)
    int modelRequests;      // model-name requests the service saw (-1: not counted)
    // The summary's service row. No process of the service runs here: a
    // service found silent before the summary is not called stopped.
    const char* serviceRow;
};
void PrintTo(const QuietServiceCase& c, std::ostream* os) { *os << c.name; }

const char* const kNoAnswer = "The Board Service Did Not Answer";
const char* const kNoBoards = "No Connected Boards Detected";
const char* const kLastBoard = "VX410 Specific Tests";
const char* const kNotAnswering = "not answering";
const char* const kStopped = "stopped";
// Handshakes, then answers nothing.
const char* const kMute = R"({"silentAfterHandshake": true})";
// Accepts and never handshakes.
const char* const kHung = R"({"handshake": "silent"})";
const char* const kNoBoardList = R"({"replies": [{"request": 16, "fault": "noreply"}]})";

class QuietServiceTest : public ProgramTest, public ::testing::WithParamInterface<QuietServiceCase> {
protected:
    // Far below the two time-outs a second wait would add, far above one
    // time-out and the start of a program under a sanitizer: bounds the
    // hand-on and the program's end alike.
    static constexpr int kHandOnLimitMs = 18000;
};

TEST_P(QuietServiceTest, TheReportSaysTheServiceDidNotAnswerAndComesAfterOneWait) {
    const QuietServiceCase& c = GetParam();
    const std::string mode = c.mode;
    if (mode != "1" && !OwnDisplay()) GTEST_SKIP() << "needs Xvfb";
    if (c.layer) {
        std::vector<std::string> layers;
        if (*c.layer) {
            layers.push_back(testenv::MakeTempDir("layer") + "/layer.json");
            ASSERT_TRUE(testenv::WriteFile(layers.back(), c.layer));
        }
        StartService(SCENARIO_DIR "/casefile.json", layers);
    }
    const auto start = std::chrono::steady_clock::now();
    QProcess* casefile = Start({c.mode}, mode == "1" ? "offscreen" : "xcb");
    const auto since = [&start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    if (mode == "0") {
        // The dialog comes before any question to the service; its default
        // file is the default report's.
        ASSERT_TRUE(ConfirmBox("^Save As$"));
        RecordProperty("dialog_ms", static_cast<int>(since()));
    }
    const auto report = DefaultReport();
    ASSERT_TRUE(WaitFor([&] {
        if (mode == "1") return !Runs(m_record, "firefox").empty();
        if (mode == "2") return WindowShown("^Diagnostics Report$");
        return casefiletest::Count(testenv::ReadFile(report), "</body></html>") == 1;
    }, 60000));
    // Recorded for reading from outside (--gtest_output), not judged finer
    // than the bound.
    const auto handedOnMs = since();
    RecordProperty("handed_on_ms", static_cast<int>(handedOnMs));
    EXPECT_LT(handedOnMs, kHandOnLimitMs);
    EXPECT_EQ(ServiceLines(" id=16 "), c.boardListRequests) << m_serviceOutput;
    if (c.modelRequests >= 0) {
        EXPECT_EQ(ServiceLines(" id=343 "), c.modelRequests) << m_serviceOutput;
    }
    if (mode == "2") {
        EXPECT_TRUE(CancelDialog("^Diagnostics Report$"));
    }
    ASSERT_TRUE(Ends(casefile));
    const auto endedMs = since();
    RecordProperty("ended_ms", static_cast<int>(endedMs));
    // Nor does its end wait for the silence again.
    EXPECT_LT(endedMs, kHandOnLimitMs);
    EXPECT_EQ(casefile->exitCode(), 0);

    const std::string html = testenv::ReadFile(report);
    const auto sections = ParseSections(html);
    std::string captions;
    for (size_t i = 3; i < sections.size(); ++i) captions += (i > 3 ? " | " : "") + sections[i].caption;
    RecordProperty("board_part", captions);
    RecordProperty("service_row", sections.size() > 2 ? sections[2].Value("ORNEX Board Service:") : "");
    ASSERT_GE(sections.size(), 4u) << html;
    EXPECT_EQ(sections.back().caption, c.verdict) << html;
    EXPECT_EQ(sections.size(), 3 + c.boardPart) << html;
    // What the service did answer stays; what it did not reads as not available.
    if (c.model) {
        EXPECT_EQ(sections[3].Value("Hardware Model:"), c.model);
        EXPECT_EQ(sections[3].Value("Mouse Assist:"), "On");
    }
    EXPECT_EQ(html.find(c.verdict == std::string(kNoBoards) ? kNoAnswer : kNoBoards), std::string::npos) << html;
    EXPECT_EQ(sections[2].Value("ORNEX Board Service:"), c.serviceRow);
    EXPECT_EQ(casefiletest::Count(html, "</body></html>"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Services, QuietServiceTest,
    ::testing::Values(
        QuietServiceCase{"HandshakesThenSilent", kMute, "1", 1, kNoAnswer, 1, nullptr, 0, kNotAnswering},
        QuietServiceCase{"HungAfterAccept", kHung, "1", 0, kNoAnswer, 1, nullptr, 0, kNotAnswering},
        QuietServiceCase{"AllButTheBoardList", kNoBoardList, "1", 1, kNoAnswer, 1, nullptr, 0, kNotAnswering},
        QuietServiceCase{"HandshakesThenSilentMail", kMute, "2", 1, kNoAnswer, 1, nullptr, 0, kNotAnswering},
        QuietServiceCase{"HandshakesThenSilentSaveAs", kMute, "0", 1, kNoAnswer, 1, nullptr, 0, kNotAnswering},
        QuietServiceCase{"HungAfterAcceptMail", kHung, "2", 0, kNoAnswer, 1, nullptr, 0, kNotAnswering},
        QuietServiceCase{"HungAfterAcceptSaveAs", kHung, "0", 0, kNoAnswer, 1, nullptr, 0, kNotAnswering},
        QuietServiceCase{"AllButTheBoardListMail", kNoBoardList, "2", 1, kNoAnswer, 1, nullptr, 0, kNotAnswering},
        QuietServiceCase{"AllButTheBoardListSaveAs", kNoBoardList, "0", 1, kNoAnswer, 1, nullptr, 0, kNotAnswering},
        // The board list answered, the first board's model name not: every
        // board is described from what was answered, nothing more is asked.
        QuietServiceCase{"AllButTheModelNames", R"({"replies": [{"request": 343, "fault": "noreply"}]})", "1", 2,
                         kNoAnswer, 12, "Not Available", 1, kStopped},
        QuietServiceCase{"BoardListTwoSecondsLate",
                         R"({"replies": [{"request": 16, "fault": "late", "delayMs": 2000}]})", "1", 2, kLastBoard,
                         11, "VX410", 7, kStopped},
        QuietServiceCase{"Healthy", "", "1", 2, kLastBoard, 11, "VX410", 7, kStopped},
        QuietServiceCase{"NoService", nullptr, "1", 0, kNoBoards, 1, nullptr, -1, kStopped}),
    [](const ::testing::TestParamInfo<QuietServiceCase>& info) { return std::string(info.param.name); });

struct FolderCase {
    const char* name;
    unsigned long flags;  // mount flags of the report folder
    long leaveFree;       // bytes left free by a filler file; -1: none written
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class ReportFolderTest : public ProgramTest, public ::testing::WithParamInterface<FolderCase> {
protected:
    void TearDown() override {
        if (!m_folder.empty()) umount2(m_folder.c_str(), MNT_DETACH);
        ProgramTest::TearDown();
    }
    std::string m_folder;  // where the tiny file system is mounted
};

// The report folder on a tiny memory file system that is full, has 4 KB
// left, or is read-only: the report cannot be written whole, so the user
// sees the error box, Casefile exits with 1, no browser is started and no
// part of the report is left under any name.
TEST_P(ReportFolderTest, AReportThatCannotBeWrittenWholeGivesTheBoxAndStatusOne) {
    if (!OwnDisplay()) GTEST_SKIP() << "needs Xvfb";
    const std::string folder = TempFolder();
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=128k,mode=0700") != 0)
        GTEST_SKIP() << "a memory file system cannot be mounted here";
    m_folder = folder;
    if (GetParam().leaveFree >= 0) {
        const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        for (;;) {
            struct statvfs fs;
            ASSERT_EQ(fstatvfs(fd, &fs), 0);
            if (static_cast<long>(fs.f_bavail * fs.f_bsize) <= GetParam().leaveFree) break;
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
        }
        close(fd);
        struct statvfs fs;
        ASSERT_EQ(statvfs(folder.c_str(), &fs), 0);
        EXPECT_EQ(static_cast<long>(fs.f_bavail * fs.f_bsize), GetParam().leaveFree);
    }
    if (GetParam().flags) {
        ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | GetParam().flags, "size=128k,mode=0700"), 0);
    }
    const std::set<std::string> before = Entries(folder);

    StartService(SCENARIO_DIR "/casefile.json");
    QProcess* casefile = Start({"1"}, "xcb");
    EXPECT_TRUE(ConfirmBox("^Failed to write diagnostics report$"));
    ASSERT_TRUE(Ends(casefile));
    EXPECT_EQ(casefile->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(casefile->exitCode(), 1);
    EXPECT_TRUE(Runs(m_record, "firefox").empty());
    EXPECT_EQ(Entries(folder), before);
}

INSTANTIATE_TEST_SUITE_P(Folders, ReportFolderTest,
                         ::testing::Values(FolderCase{"Full", 0, 0}, FolderCase{"FourKilobytesFree", 0, 4096},
                                           FolderCase{"ReadOnly", MS_RDONLY, -1}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

class FallbackFolderTest : public ProgramTest {
protected:
    void TearDown() override {
        // The folder as it was found: while it is taken, this process's own
        // temporary folder is a fallback as well.
        if (m_mounted) umount2(m_folder.c_str(), MNT_DETACH);
        ProgramTest::TearDown();
    }
    // Makes the per-user temporary folder unusable (another user's), so
    // that a run makes a fallback folder next to it. Returns its parent.
    std::string TakePerUserFolder() {
        m_folder = TempFolder();
        if (mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700,uid=65534") != 0)
            return std::string();
        m_mounted = true;
        return m_folder.substr(0, m_folder.rfind('/'));
    }
    // The fallback folders next to the per-user folder.
    std::set<std::string> Fallbacks(const std::string& parent) {
        std::set<std::string> found;
        const std::string prefix = m_folder.substr(m_folder.rfind('/') + 1) + ".";
        for (const std::string& entry : Entries(parent))
            if (entry.compare(0, prefix.size(), prefix) == 0) found.insert(entry);
        return found;
    }
    // Why TakePerUserFolder could not: another user's folder needs root
    // over other users (in a user namespace only one's own user is mapped).
    static const char* NoForeignFolder() {
        return testenv::MayActAsOtherUsers() ? "a memory file system cannot be mounted here"
                                             : "needs root to give the per-user folder to another user";
    }
    std::string m_folder;
    bool m_mounted = false;
};

// A fallback folder made for one run goes when the run ends (here the
// report was written, then the mail flow was cancelled) ...
TEST_F(FallbackFolderTest, IsRemovedWhenTheReportWasNotHandedOn) {
    if (!OwnDisplay()) GTEST_SKIP() << "needs Xvfb";
    const std::string parent = TakePerUserFolder();
    if (parent.empty()) GTEST_SKIP() << NoForeignFolder();
    const std::set<std::string> before = Fallbacks(parent);
    StartService(SCENARIO_DIR "/demo.json");
    QProcess* casefile = Start({"2"}, "xcb");
    EXPECT_TRUE(CancelDialog("^Diagnostics Report$"));
    ASSERT_TRUE(Ends(casefile));
    EXPECT_EQ(casefile->exitCode(), 0);
    EXPECT_EQ(Fallbacks(parent), before);
}

// ... and stays while the browser was given the report in it.
TEST_F(FallbackFolderTest, StaysWhenTheBrowserWasGivenTheReport) {
    const std::string parent = TakePerUserFolder();
    if (parent.empty()) GTEST_SKIP() << NoForeignFolder();
    const std::set<std::string> before = Fallbacks(parent);
    StartService(SCENARIO_DIR "/demo.json");
    EXPECT_EQ(Run({"1"}), 0);
    std::vector<casefiletest::Run> runs;
    ASSERT_TRUE(WaitFor([&] { return !(runs = Runs(m_record, "firefox")).empty(); }));
    std::set<std::string> made;
    for (const std::string& entry : Fallbacks(parent))
        if (!before.count(entry)) made.insert(entry);
    ASSERT_EQ(made.size(), 1u);
    const std::string report = parent + "/" + *made.begin() + "/ReportLog.html";
    EXPECT_EQ(runs[0].argv[1], report);
    EXPECT_EQ(casefiletest::Count(testenv::ReadFile(report), "</body></html>"), 1);
    unlink(report.c_str());
    rmdir((parent + "/" + *made.begin()).c_str());
}

}  // namespace
