// Casefile's modes 0 and 2 through the workbench, with their dialogs driven
// by the test: the Save As dialog, the four questions and the message
// boxes; the outside programs of the mail flow are stand-ins that record
// their argument vectors and standard input.
#include <gtest/gtest.h>

#include "BoardSim.h"
#include "CasefileTestSupport.h"
#include "DiagnosticsReport.h"
#include "DiagnosticsReportTesting.h"
#include "DiagnosticsReportClient.h"
#include "DiagnosticsReportClientTesting.h"
#include "DiagnosticsReportLinux.h"
#include "Preference.h"
#include "PrivateNamespaces.h"
#include "TestEnv.h"
#include "WinBase.h"
#include "WinBaseTesting.h"
#include "vxdiagworkbench.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <deque>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using casefiletest::Runs;

namespace {

// The settings the fixture fills in: the install key holds the drivers directory and the support
// mailbox, the machine key holds the path of the service log. They all live in the one domain
// below, which TearDown clears.
const wchar_t* kInstallKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information";
const wchar_t* kMachineKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Machine";
const wchar_t* kDomain = L"com.ornexsoft.Registry";

std::string Narrow(const CAtlString& text) { return QString(text).toStdString(); }

// The system profile archive of today's local date.
std::string TodaysArchive() {
    const QDate today = QDate::currentDate();
    return Narrow(
        CDiagnosticsReportLinux::SystemProfileArchivePath(today.year(), today.month(), today.day()).GetFilePathString());
}

// Answers the modal dialogs as they come: each step either types a text and
// accepts, or cancels. Message boxes are recorded and confirmed.
class DialogDriver : public QObject {
public:
    // One scripted answer for a question or a file dialog. Message boxes do not use up steps. An
    // input dialog gets the text even when it is then cancelled, whereas a file dialog gets it
    // only when accepted.
    struct Step {
        bool accept;
        QString text;
    };
    // The timer ticks only while an event loop runs, in practice inside the modal dialogs
    // themselves. The driver must therefore exist before the call that opens them, since that call
    // returns only after they are closed.
    explicit DialogDriver(std::deque<Step> steps) : m_steps(std::move(steps)) {
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(10);
    }
    // Kept in the order in which the dialogs came, so tests can compare whole sequences and would
    // notice an extra box or question.
    std::vector<QString> questions, boxTitles, boxTexts;
    QString fileDialogDirectory;
    int fileDialogs = 0;

private:
    // Handles at most one dialog per tick, and only one that is already visible. Once the steps
    // are used up, a question or file dialog stays open, so a test has to supply a step for each
    // one it expects.
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // Must come before the steps are touched: a QMessageBox is a QDialog as well, and would
        // otherwise consume the answer meant for the next question.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxTitles.push_back(box->windowTitle());
            boxTexts.push_back(box->text());
            // Clicking the button, rather than calling accept(), gives the waiting code Ok as the
            // chosen standard button.
            box->button(QMessageBox::Ok)->click();
            return;
        }
        if (m_steps.empty()) return;
        // Taken as a copy, because pop_front() destroys the element and a reference to it would
        // dangle.
        const Step step = m_steps.front();
        m_steps.pop_front();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            questions.push_back(input->labelText());
            input->setTextValue(step.text);
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            ++fileDialogs;
            // Read before the name is typed, so it is the folder in which the dialog opened by
            // itself.
            fileDialogDirectory = files->directory().absolutePath();
            // The whole path typed into the name field, as a user would:
            // selectFile() changes the folder through the file model's own
            // thread, and an accept before that lands would save into the
            // folder the dialog still shows.
            if (step.accept) {
                // This is the object name of the line edit inside Qt's own file dialog. If no such
                // child is found, selectFile() is used instead.
                auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (name) name->setText(step.text);
                else files->selectFile(step.text);
            }
        }
        if (!dialog) return;
        // Called through the QDialog pointer because QFileDialog declares its accept() protected.
        // The call is virtual, so the file dialog's own version still runs.
        if (step.accept) dialog->accept();
        else dialog->reject();
    }
    QTimer m_timer;
    std::deque<Step> m_steps;
};

class WorkbenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        DiagnosticsReportClientTesting::SetAnswerWaitMs(0);
        // The base is given with its trailing slash, as is the unusable base that a later test
        // sets.
        m_tempBase = testenv::MakeTempDir("tmpbase") + "/";
        WinBaseTesting::SetTempPathBase(m_tempBase.c_str());
        m_install = testenv::MakeTempDir("install");
        m_bin = m_install + "/bin";
        ASSERT_EQ(symlink(casefiletest::MakeStandInFolder(CASEFILE_STANDIN, "standins",
                                                          {"ArchiveLogs", "ornexmail.pl", "TavoView"})
                              .c_str(),
                          m_bin.c_str()),
                  0);
        m_record = testenv::MakeTempDir("record");
        setenv("CASEFILE_STANDIN_RECORD", m_record.c_str(), 1);
        unsetenv("CASEFILE_STANDIN_FAIL");
        m_log = testenv::MakeTempDir("log") + "/service.log";
        ASSERT_TRUE(testenv::WriteFile(m_log, "service log\n"));
        Write(kInstallKey, L"Drivers Directory", m_install);
        Write(kInstallKey, L"SupportMailbox", "support@example.test");
        Write(kMachineKey, L"LogFile", m_log);
        m_sim.reset(new boardsim::CBoardSim());
        // Saved because ViewReport replaces PATH. getenv gives null when PATH is unset, and a
        // std::string must not be built from null.
        const char* path = getenv("PATH");
        m_path = path ? path : "";
    }
    void TearDown() override {
        setenv("PATH", m_path.c_str(), 1);
        // The client lets go of the SDK before the simulator is stopped, the same order as in the
        // summaries' fixture.
        g_DiagnosticsReportClient.ReleaseSDK();
        m_sim->Stop();
        DiagnosticsReportClientTesting::SetAnswerWaitMs(1000);
        WinBaseTesting::SetTempPathBase(nullptr);
        unsetenv("CASEFILE_STANDIN_RECORD");
        unsetenv("CASEFILE_STANDIN_FAIL");
        // Removes the whole tree in this domain, so settings that a test changed or deleted do not
        // reach the next one.
        RecursivePreferenceDelete(0, L"Software", kDomain);
    }
    // A failed ASSERT here leaves only this helper, not the SetUp or test that called it, but the
    // test is still marked as failed.
    static void Write(const wchar_t* key, const wchar_t* name, const std::string& value) {
        ASSERT_EQ(WritePreferenceString(0, key, name, CAtlString(value.c_str()), kDomain), 0u);
    }
    // Board numbers follow the position in the list and start at 1: {142, 143, 142} gives boards 1
    // and 3 of model 142 and board 2 of model 143. Tests call it before the simulator is started.
    void Boards(const std::vector<int>& models) {
        std::vector<boardsim::SBoardSettings> boards;
        for (size_t i = 0; i < models.size(); ++i) {
            boardsim::SBoardSettings b;
            b.iBoardNumber = static_cast<int>(i + 1);
            b.ucModelNumber = static_cast<uint8_t>(models[i]);
            boards.push_back(b);
        }
        m_sim->SetBoards(boards);
    }
    // Asked anew on each call, so it follows the temporary base in force at that moment.
    std::string TempFolder() const {
        return Narrow(COrnexDirectoryPath::GetTempDirectoryPath().GetDirectoryPathString());
    }
    std::string Report() const { return TempFolder() + "/ReportLog.html"; }

    // Runs mode 2 with the answers; returns the driver for its records.
    std::unique_ptr<DialogDriver> SendReport(std::deque<DialogDriver::Step> steps, bool* result = nullptr) {
        // EXPECT, not ASSERT, because the function returns a value. A simulator that fails to
        // start marks the test as failed, but the flow still runs.
        EXPECT_TRUE(m_sim->Start()) << m_sim->LastError();
        // Created before sendReport(), which blocks in its dialogs until the driver has answered
        // them. The caller receives the driver so that its records outlive the run.
        std::unique_ptr<DialogDriver> driver(new DialogDriver(std::move(steps)));
        QMainWindow window;
        CVXDiagWorkbench workbench(&window);
        const bool sent = workbench.sendReport();
        if (result) *result = sent;
        // Read while the workbench still exists. It turns the failure flag into the status 1 or 0
        // that tests compare.
        m_lastExit = workbench.Failed() ? 1 : 0;
        return driver;
    }

    // Runs mode 1 with PATH holding only the given folder (the browsers).
    std::unique_ptr<DialogDriver> ViewReport(const std::string& browsers, bool* result) {
        EXPECT_TRUE(m_sim->Start()) << m_sim->LastError();
        setenv("PATH", browsers.c_str(), 1);
        // With no steps the driver only confirms message boxes, and those are the only dialogs
        // these tests expect from this mode.
        std::unique_ptr<DialogDriver> driver(new DialogDriver({}));
        QMainWindow window;
        CVXDiagWorkbench workbench(&window);
        *result = workbench.viewReport();
        m_lastExit = workbench.Failed() ? 1 : 0;
        m_keepsReport = workbench.KeepsReportFile();
        // Put back at once, so the narrowed PATH covers the view alone and not the checks that
        // follow.
        setenv("PATH", m_path.c_str(), 1);
        return driver;
    }
    std::string Browsers() const { return casefiletest::MakeStandInFolder(CASEFILE_STANDIN, "browsers", {"firefox"}); }

    std::string m_tempBase, m_install, m_bin, m_record, m_log, m_path;
    std::unique_ptr<boardsim::CBoardSim> m_sim;
    bool m_keepsReport = false;
    // Starts at -1, which neither helper ever stores, so a check made without a run cannot pass by
    // chance.
    int m_lastExit = -1;  // the exit status the mode would give
};

// The answers in the order of the questions: address, contact, call number, serial number. The
// address holds blanks, quotes and a semicolon on purpose. It has to reach the mail script as one
// unchanged argument, which it would not if a shell parsed the command.
const std::deque<DialogDriver::Step> kAnswers = {
    {true, "me \"the user\"; rm -rf / @example.test"}, {true, "Ann Support"}, {true, "T-42"}, {true, "SN 0001"}};

TEST_F(WorkbenchTest, MailRunsTheToolsWithTheirExactArguments) {
    Boards({142, 143, 142});
    bool sent = false;
    auto driver = SendReport(kAnswers, &sent);
    EXPECT_TRUE(sent);

    // The wording and the order are both fixed, since the steps are matched to the questions
    // purely by position.
    EXPECT_EQ(driver->questions,
              (std::vector<QString>{
                  "Please enter your email address, so that ORNEX Technical Services will be able to reply to your request.",
                  "Please enter the name of the technical support person you have been working with.",
                  "Please enter your Ticketory call number.", "Please enter the serial number of the ORNEXBoard."}));
    const std::string folder = TempFolder();
    const auto viewers = Runs(m_record, "TavoView");
    // Of the boards 142, 143 and 142, only the first and third get a viewer run, so the numbers
    // passed are 1 and 3. The number is the board's own, not a count of the pictures taken.
    ASSERT_EQ(viewers.size(), 2u);
    EXPECT_EQ(viewers[0].argv, (std::vector<std::string>{m_install + "/bin/TavoView", "1", folder + "/TavoView-1.png",
                                                         "-autosave"}));
    EXPECT_EQ(viewers[1].argv, (std::vector<std::string>{m_install + "/bin/TavoView", "3", folder + "/TavoView-3.png",
                                                         "-autosave"}));

    const std::string archive = TodaysArchive();
    const auto archivers = Runs(m_record, "ArchiveLogs");
    ASSERT_EQ(archivers.size(), 1u);
    // The program, the archive, the report, the service log and two pictures make six.
    ASSERT_EQ(archivers[0].argv.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(archivers[0].argv.begin(), archivers[0].argv.begin() + 4),
              (std::vector<std::string>{m_bin + "/ArchiveLogs", archive, Report(), m_log}));
    std::vector<std::string> pictures(archivers[0].argv.begin() + 4, archivers[0].argv.end());
    // Sorted because the order of the pictures is not part of what is promised. The first four
    // arguments, by contrast, are compared in place.
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(pictures, (std::vector<std::string>{folder + "/TavoView-1.png", folder + "/TavoView-3.png"}));
    auto entries = casefiletest::ZipEntries(archive);
    std::sort(entries.begin(), entries.end());
    // The entries are bare file names: the folders from the command line do not appear in the
    // archive.
    EXPECT_EQ(entries, (std::vector<std::string>{"ReportLog.html", "TavoView-1.png", "TavoView-3.png", "service.log"}));

    const auto mails = Runs(m_record, "ornexmail.pl");
    ASSERT_EQ(mails.size(), 1u);
    // The address and the subject "Diagnostics Report" contain blanks, yet each is a single
    // element of the vector.
    EXPECT_EQ(mails[0].argv, (std::vector<std::string>{m_bin + "/ornexmail.pl", "-t", "support@example.test", "-f",
                                                       "me \"the user\"; rm -rf / @example.test", "-s",
                                                       "Diagnostics Report", "-z", archive}));
    // The message text arrives on standard input, one line for each answer, with the address as
    // typed and without added escaping.
    EXPECT_EQ(mails[0].input,
              "Automated DiagnosticsReport email from: me \"the user\"; rm -rf / @example.test\n"
              "Technical Services contact name: Ann Support\nTicketory call number: T-42\n"
              "ORNEXBoard serial number: SN 0001\n");
    EXPECT_EQ(driver->boxTitles, std::vector<QString>{"Diagnostics Report"});
    EXPECT_EQ(driver->boxTexts, std::vector<QString>{"Mail submitted successfully."});
}

TEST_F(WorkbenchTest, OnlyOwnRegularCameraPicturesAreArchived) {
    // A lone board of model 143 starts no viewer, so the pictures in the folder are exactly those
    // planted below.
    Boards({143});
    const std::string folder = TempFolder();
    // The one picture that qualifies: a regular file owned by the user who runs the test.
    ASSERT_TRUE(testenv::WriteFile(folder + "/TavoView-5.png", "png"));
    ASSERT_TRUE(testenv::WriteFile(m_install + "/secret", "secret"));
    // A link with a fitting name. Following it would put the content of a file from outside the
    // temporary folder into the archive.
    ASSERT_EQ(symlink((m_install + "/secret").c_str(), (folder + "/TavoView-6.png").c_str()), 0);
    // Another user's picture needs the right to give a file away (root);
    // without it the other pictures are still checked, and the test ends
    // skipped, naming the case it left out.
    const bool otherUser = testenv::MayActAsOtherUsers();
    if (otherUser) {
        ASSERT_TRUE(testenv::WriteFile(folder + "/TavoView-7.png", "other"));
        ASSERT_EQ(chown((folder + "/TavoView-7.png").c_str(), 65534, 65534), 0);
    }
    // A folder with a picture's name, to show that a matching name alone is not enough.
    mkdir((folder + "/TavoView-8.png").c_str(), 0700);
    SendReport(kAnswers);
    EXPECT_TRUE(Runs(m_record, "TavoView").empty());
    const auto archivers = Runs(m_record, "ArchiveLogs");
    ASSERT_EQ(archivers.size(), 1u);
    // The pictures start at the fifth argument, after the program, the archive, the report and the
    // log. Of the planted names only number 5 may be there.
    EXPECT_EQ(std::vector<std::string>(archivers[0].argv.begin() + 4, archivers[0].argv.end()),
              std::vector<std::string>{folder + "/TavoView-5.png"});
    if (!otherUser)
        GTEST_SKIP() << "needs root to give a picture to another user: the link, the folder and the own picture "
                        "were checked, another user's picture was not";
}

TEST_F(WorkbenchTest, WithoutBoardsTheArchiveGetsExactlyThreePaths) {
    SendReport(kAnswers);
    const auto archivers = Runs(m_record, "ArchiveLogs");
    ASSERT_EQ(archivers.size(), 1u);
    // The program itself plus three paths: the archive, the report and the service log.
    EXPECT_EQ(archivers[0].argv.size(), 4u);
}

// The first number says how many questions are answered properly. The flag says how the next one
// ends: true accepts an empty text, false cancels.
class StoppedMailTest : public WorkbenchTest, public ::testing::WithParamInterface<std::pair<int, bool>> {};

// An empty answer or a cancelled question ends the flow silently, before
// the archive tool runs.
TEST_P(StoppedMailTest, EndsSilentlyBeforeTheArchive) {
    // For the pair (1, false) this copies the address answer and then adds a cancel, so two
    // questions are asked and the flow stops at the second.
    std::deque<DialogDriver::Step> steps(kAnswers.begin(), kAnswers.begin() + GetParam().first);
    steps.push_back({GetParam().second, ""});
    // On a cancel the field is filled in first, so the test shows that the cancel decides and not
    // the text left in the field.
    if (GetParam().second) steps.back().text = "";
    else steps.back().text = "typed then cancelled";
    // Starts as the opposite of the expected result, so a value that was not written back would be
    // noticed. Other tests here do the same.
    bool sent = true;
    auto driver = SendReport(steps, &sent);
    EXPECT_FALSE(sent);
    EXPECT_EQ(driver->questions.size(), static_cast<size_t>(GetParam().first + 1));
    EXPECT_TRUE(Runs(m_record, "ArchiveLogs").empty());
    EXPECT_TRUE(Runs(m_record, "ornexmail.pl").empty());
    EXPECT_TRUE(driver->boxTitles.empty());
}

// Covers an empty first answer, both ways of stopping at the second question, and a cancel at the
// fourth and last one, when all the other answers are already there.
INSTANTIATE_TEST_SUITE_P(Questions, StoppedMailTest,
                         ::testing::Values(std::make_pair(0, true), std::make_pair(1, false), std::make_pair(1, true),
                                           std::make_pair(3, false)));

TEST_F(WorkbenchTest, AFailingArchiveToolShowsTheFailureBox) {
    setenv("CASEFILE_STANDIN_FAIL", "ArchiveLogs", 1);
    bool sent = true;
    auto driver = SendReport(kAnswers, &sent);
    EXPECT_FALSE(sent);
    // The tool was started once and failed. The mail script must then not run, as there is no good
    // archive to send.
    EXPECT_EQ(Runs(m_record, "ArchiveLogs").size(), 1u);
    EXPECT_TRUE(Runs(m_record, "ornexmail.pl").empty());
    EXPECT_EQ(driver->boxTitles, std::vector<QString>{"Failed to send diagnostics report"});
    // The box shows the program and its arguments joined by single blanks. Without boards there
    // are no pictures, so the command ends with the log.
    EXPECT_EQ(driver->boxTexts,
              std::vector<QString>{QString::fromStdString("Failed to run cmd:\r\n" + m_bin + "/ArchiveLogs " +
                                                          TodaysArchive() + " " + Report() + " " + m_log)});
    EXPECT_EQ(m_lastExit, 1);
}

// One program that hangs, whether it also ignores the request to terminate, and whether the mail
// should still go out despite it.
struct HangCase {
    const char* name;
    const char* program;
    bool ignoresTerm;
    bool sent;  // the flow goes on to a sent mail
};
void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }

class HungProgramTest : public WorkbenchTest, public ::testing::WithParamInterface<HangCase> {};

// A stand-in that never ends is ended after its limit (shortened here),
// reaped, and counts as failed: a hung camera viewer leaves no picture and
// the mail still goes; a hung archiver or mail script shows the failure box.
TEST_P(HungProgramTest, IsEndedAfterItsLimitAndCountsAsFailed) {
    CProgramWaitLimits limits;
    limits.cameraMs = limits.archiverMs = limits.mailMs = 300;
    limits.graceMs = 300;
    // The seam receives a pointer to this local object. It is reset to null right after the run,
    // before the object goes out of scope.
    DiagnosticsReportTesting::SetWaitLimits(&limits);
    setenv("CASEFILE_STANDIN_HANG", GetParam().program, 1);
    if (GetParam().ignoresTerm) setenv("CASEFILE_STANDIN_HANG_STUBBORN", "1", 1);
    Boards({142});
    bool sent = !GetParam().sent;
    auto driver = SendReport(kAnswers, &sent);
    DiagnosticsReportTesting::SetWaitLimits(nullptr);
    unsetenv("CASEFILE_STANDIN_HANG");
    unsetenv("CASEFILE_STANDIN_HANG_STUBBORN");

    EXPECT_EQ(sent, GetParam().sent);
    const auto runs = Runs(m_record, GetParam().program);
    ASSERT_EQ(runs.size(), 1u);
    // Ended and reaped: not even a zombie is left of it.
    errno = 0;
    // Signal 0 delivers nothing and only tests whether the process exists. A zombie would still
    // count as existing and make the call succeed, so ESRCH proves that the parent has collected
    // it.
    EXPECT_EQ(kill(static_cast<pid_t>(runs[0].pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    if (GetParam().sent) {
        EXPECT_EQ(driver->boxTitles, std::vector<QString>{"Diagnostics Report"});
        const auto archivers = Runs(m_record, "ArchiveLogs");
        ASSERT_EQ(archivers.size(), 1u);
        // The program, the archive, the report and the log. A fifth argument would be a picture
        // from the viewer that was ended.
        EXPECT_EQ(archivers[0].argv.size(), 4u);  // no camera picture
    } else {
        EXPECT_EQ(driver->boxTitles, std::vector<QString>{"Failed to send diagnostics report"});
        EXPECT_EQ(m_lastExit, 1);
    }
}

// Three cases end the flow with the failure box. Only the camera viewer lets it go on, and it is
// tested in its harder form, ignoring the request to terminate.
INSTANTIATE_TEST_SUITE_P(
    Programs, HungProgramTest,
    ::testing::Values(HangCase{"Archiver", "ArchiveLogs", false, false},
                      HangCase{"ArchiverIgnoringTerm", "ArchiveLogs", true, false},
                      HangCase{"MailScript", "ornexmail.pl", false, false},
                      HangCase{"CameraViewer", "TavoView", true, true}),
    [](const ::testing::TestParamInfo<HangCase>& info) { return std::string(info.param.name); });

// The limit is a pointer to a member, so one test body can raise whichever field belongs to the
// program under test.
struct SlowCase {
    const char* name;
    const char* program;
    int CProgramWaitLimits::*limit;  // the program's own limit
};
void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.program; }

class SlowProgramTest : public WorkbenchTest, public ::testing::WithParamInterface<SlowCase> {};

// Each outside program is held to its own limit, not another's: a program
// that runs longer than the other two's limits (3 s against 1.5 s) but well
// within its own runs to its end, and the mail goes with the camera picture.
TEST_P(SlowProgramTest, RunsToItsEndWithinItsOwnLimit) {
    CProgramWaitLimits limits;
    limits.cameraMs = limits.archiverMs = limits.mailMs = 1500;
    // Raised after the common value is set, so only this program gets 60 s while the others stay
    // at 1.5 s. If the slow viewer were timed by the archiver's limit, it would be ended halfway
    // through its 3 s and its picture would be missing.
    limits.*GetParam().limit = 60000;
    limits.graceMs = 300;
    DiagnosticsReportTesting::SetWaitLimits(&limits);
    setenv("CASEFILE_STANDIN_SLOW", GetParam().program, 1);
    setenv("CASEFILE_STANDIN_SLOW_MS", "3000", 1);
    Boards({142});
    bool sent = false;
    auto driver = SendReport(kAnswers, &sent);
    DiagnosticsReportTesting::SetWaitLimits(nullptr);
    unsetenv("CASEFILE_STANDIN_SLOW");
    unsetenv("CASEFILE_STANDIN_SLOW_MS");

    EXPECT_TRUE(sent);
    EXPECT_EQ(driver->boxTitles, std::vector<QString>{"Diagnostics Report"});
    EXPECT_EQ(Runs(m_record, GetParam().program).size(), 1u) << "its record is written once it is done";
    const auto archivers = Runs(m_record, "ArchiveLogs");
    ASSERT_EQ(archivers.size(), 1u);
    // The program, the archive, the report, the log and the picture of the single board make five.
    EXPECT_EQ(archivers[0].argv.size(), 5u) << "the camera picture is in the archive";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SlowProgramTest,
    ::testing::Values(SlowCase{"CameraViewer", "TavoView", &CProgramWaitLimits::cameraMs},
                      SlowCase{"Archiver", "ArchiveLogs", &CProgramWaitLimits::archiverMs},
                      SlowCase{"MailScript", "ornexmail.pl", &CProgramWaitLimits::mailMs}),
    [](const ::testing::TestParamInfo<SlowCase>& info) { return std::string(info.param.name); });

TEST_F(WorkbenchTest, AFailingMailScriptShowsTheFailureBox) {
    setenv("CASEFILE_STANDIN_FAIL", "ornexmail.pl", 1);
    bool sent = true;
    auto driver = SendReport(kAnswers, &sent);
    EXPECT_FALSE(sent);
    EXPECT_EQ(Runs(m_record, "ornexmail.pl").size(), 1u);
    const QString archive = QString::fromStdString(TodaysArchive());
    EXPECT_EQ(driver->boxTitles, std::vector<QString>{"Failed to send diagnostics report"});
    // The box joins the arguments with blanks and adds no quotes, so the address and the subject
    // look like several words here. This is text for the reader. The vector passed to the program
    // keeps each of them whole.
    EXPECT_EQ(driver->boxTexts, std::vector<QString>{"Failed to run cmd:\r\n" + QString::fromStdString(m_bin) +
                                                     "/ornexmail.pl -t support@example.test -f me \"the user\"; rm -rf "
                                                     "/ @example.test -s Diagnostics Report -z " +
                                                     archive});
}

TEST_F(WorkbenchTest, WithoutASupportMailboxNoMailIsAttempted) {
    // SetUp stores a mailbox for each test, so it has to be taken out again here.
    DeletePreference(0, kInstallKey, L"SupportMailbox", kDomain);
    bool sent = true;
    auto driver = SendReport(kAnswers, &sent);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(Runs(m_record, "ornexmail.pl").empty());
    // ASSERT, because the text is indexed next and an empty list would have no first element.
    ASSERT_EQ(driver->boxTitles, std::vector<QString>{"Failed to send diagnostics report"});
    // The box names the cause: the setting that is missing.
    EXPECT_EQ(driver->boxTexts[0], "No technical support mailbox is configured: the setting \"SupportMailbox\" under "
                                   "\"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information\" is "
                                   "empty.");
    EXPECT_EQ(m_lastExit, 1);
}

TEST_F(WorkbenchTest, WithoutATemporaryFolderNothingIsWrittenAnywhere) {
    // No folder can be created under /proc, not even by root, so this base fails for whichever
    // user runs the test.
    WinBaseTesting::SetTempPathBase("/proc/casefile-no-such-folder/");
    ASSERT_TRUE(COrnexDirectoryPath::GetTempDirectoryPath().IsEmptyPath());
    struct stat st;
    // With an empty folder path, the folder plus "/ReportLog.html" would name a file in the root
    // directory. That place must be clear beforehand, or the check after the run would say nothing
    // about this run.
    ASSERT_NE(lstat("/ReportLog.html", &st), 0) << "a report left in / by something else";
    bool shown = true;
    auto driver = ViewReport(Browsers(), &shown);
    EXPECT_FALSE(shown);
    EXPECT_NE(lstat("/ReportLog.html", &st), 0);
    // Cleans up in case the check above failed, so that a stray file does not also spoil the next
    // run.
    unlink("/ReportLog.html");
    EXPECT_TRUE(Runs(m_record, "firefox").empty());
    EXPECT_EQ(driver->boxTitles, std::vector<QString>{"Failed to write diagnostics report"});
    EXPECT_EQ(driver->boxTexts, std::vector<QString>{"The diagnostics report ReportLog.html could not be written:\r\n"
                                                     "no private temporary folder could be made."});
    EXPECT_EQ(m_lastExit, 1);
}

TEST_F(WorkbenchTest, WithoutABrowserTheBoxNamesTheReportWritten) {
    bool shown = true;
    // PATH holds only an empty folder, so no browser or opener can be found, while the report
    // itself can still be written.
    auto driver = ViewReport(testenv::MakeTempDir("nobrowser"), &shown);
    EXPECT_FALSE(shown);
    EXPECT_EQ(driver->boxTitles, std::vector<QString>{"Failed to show diagnostics report"});
    EXPECT_EQ(driver->boxTexts,
              std::vector<QString>{QString::fromStdString("No web browser could be started to show the diagnostics "
                                                          "report.\r\nThe report was written to " +
                                                          Report() + ".")});
    const std::string html = testenv::ReadFile(Report());
    EXPECT_EQ(casefiletest::Count(html, "</body></html>"), 1);
    // The box sends the user to the file, so the workbench must report it as one to keep. The file
    // read above is complete, with a single footer.
    EXPECT_TRUE(m_keepsReport);
    EXPECT_EQ(m_lastExit, 1);
}

// An opener that ends with a failure at once (xdg-open without a handler)
// showed nothing: the same box, naming the report.
TEST_F(WorkbenchTest, AnOpenerThatFailsGivesTheBoxNamingTheReport) {
    const std::string openers = casefiletest::MakeStandInFolder(CASEFILE_STANDIN, "openers", {"xdg-open"});
    setenv("CASEFILE_STANDIN_FAIL", "xdg-open", 1);
    bool shown = true;
    auto driver = ViewReport(openers, &shown);
    unsetenv("CASEFILE_STANDIN_FAIL");
    EXPECT_FALSE(shown);
    // Unlike the case with an empty PATH, a program really was started here. Its failing exit
    // alone must lead to the same box.
    EXPECT_EQ(Runs(m_record, "xdg-open").size(), 1u);
    EXPECT_EQ(driver->boxTitles, std::vector<QString>{"Failed to show diagnostics report"});
    EXPECT_EQ(driver->boxTexts,
              std::vector<QString>{QString::fromStdString("No web browser could be started to show the diagnostics "
                                                          "report.\r\nThe report was written to " +
                                                          Report() + ".")});
    EXPECT_TRUE(m_keepsReport);
    EXPECT_EQ(m_lastExit, 1);
}

// A report cut by a failed write (here the file-size limit, 1 KB) is never
// handed to the browser nor left under its name; the box names the file and
// the cause.
TEST_F(WorkbenchTest, ACutReportIsNeverHandedOn) {
    Boards({143, 152});
    const std::string browsers = Browsers();
    // By default this signal ends the process when a write goes past the limit. Ignored, it lets
    // the write fail with EFBIG, the error whose text the box is expected to show.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit limit = before;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without special rights.
    limit.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool shown = true;
    auto driver = ViewReport(browsers, &shown);
    // Restored before the first check, because the limit applies to every file this process
    // writes, not just the report.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, SIG_DFL);

    EXPECT_FALSE(shown);
    EXPECT_TRUE(Runs(m_record, "firefox").empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Report())));
    // Hidden files are listed too, so a partial file left under a dotted name would be found as
    // well.
    EXPECT_TRUE(QDir(QString::fromStdString(TempFolder())).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(driver->boxTitles, std::vector<QString>{"Failed to write diagnostics report"});
    EXPECT_EQ(driver->boxTexts, std::vector<QString>{QString::fromStdString(
                                    "The diagnostics report could not be written to " + Report() + ":\r\n" +
                                    strerror(EFBIG))});
    // Nothing usable is left on disk, so there is no report to keep, unlike in the two cases where
    // only the browser failed.
    EXPECT_FALSE(m_keepsReport);
    EXPECT_EQ(m_lastExit, 1);
}

TEST(SystemProfileArchive, IsNamedAfterMonthDayAndYear) {
    // The arguments are year, month and day, but the name puts the month first and pads to two
    // digits: 2025, 3, 7 becomes 03-07-2025.
    const std::string path = Narrow(CDiagnosticsReportLinux::SystemProfileArchivePath(2025, 3, 7).GetFilePathString());
    const std::string folder = Narrow(COrnexDirectoryPath::GetTempDirectoryPath().GetDirectoryPathString());
    EXPECT_EQ(path, folder + "/ORNEXSystemProfile_03-07-2025.zip");
}

TEST_F(WorkbenchTest, SaveAsWritesTheChosenFileAndCancelWritesNothing) {
    // This test uses neither SendReport nor ViewReport, so it starts the simulator itself, once
    // for both dialogs.
    ASSERT_TRUE(m_sim->Start()) << m_sim->LastError();
    const std::string chosen = testenv::MakeTempDir("chosen") + "/mine.html";
    {
        // Each run has its own driver in its own block. The first is gone, timer included, before
        // the second opens its dialog, so it cannot answer for it.
        DialogDriver driver({{false, ""}});
        QMainWindow window;
        CVXDiagWorkbench workbench(&window);
        workbench.saveAsReport();
        EXPECT_EQ(driver.fileDialogs, 1);
        // The default folder does not exist here: the dialog starts in the
        // user's temporary folder.
        const bool usrTmp = QDir(QStringLiteral("/usr/tmp")).exists();
        // The expected folder depends on the machine: /usr/tmp where it exists, otherwise the
        // private temporary folder.
        EXPECT_EQ(driver.fileDialogDirectory.toStdString(), usrTmp ? std::string("/usr/tmp") : TempFolder());
    }
    // After the cancel, neither the chosen file nor a report under the default name may exist.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Report())));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(chosen)));
    {
        DialogDriver driver({{true, QString::fromStdString(chosen)}});
        QMainWindow window;
        CVXDiagWorkbench workbench(&window);
        workbench.saveAsReport();
        EXPECT_EQ(driver.fileDialogs, 1);
    }
    const std::string html = testenv::ReadFile(chosen);
    const auto sections = casefiletest::ParseSections(html);
    ASSERT_EQ(sections.size(), 4u) << html;
    EXPECT_EQ(sections[3].caption, "No Connected Boards Detected");
    EXPECT_EQ(casefiletest::Count(html, "</body></html>"), 1);
    // A saved report goes to the chosen path only, and no copy appears under the default name.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Report())));
}

// Digits are read up to the first other character, so "2x" gives 2 and "abc" gives 0, the same as
// no argument. Leading blanks are skipped and later arguments are ignored. The last two values lie
// outside 32 bits: cut down, 4294967297 would become 1 and -4294967294 would become 2, both real
// modes. They must give -1 instead.
TEST(CasefileMode, ReadsTheFirstArgumentAsADecimalNumber) {
    const struct {
        std::vector<const char*> argv;
        int mode;
    } cases[] = {
        {{"Casefile"}, 0}, {{"Casefile", "1"}, 1}, {{"Casefile", "2"}, 2},  {{"Casefile", "3"}, 3},
        {{"Casefile", "-1"}, -1}, {{"Casefile", "abc"}, 0}, {{"Casefile", "2x", "1"}, 2}, {{"Casefile", " 1"}, 1},
        {{"Casefile", "4294967297"}, -1}, {{"Casefile", "-4294967294"}, -1},
    };
    for (const auto& c : cases) {
        // The function takes char** as main does, hence the cast. Unlike main's array, this one
        // has no null pointer after the last element, so the count is the only bound.
        std::vector<char*> argv;
        for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(ReadCasefileMode(static_cast<int>(argv.size()), argv.data()), c.mode) << c.argv.back();
    }
}

}  // namespace
