// The Dockmenu program as its own process on a real X server of this test
// (Xvfb) with trayer as the system tray: the icon docks (also when the tray
// comes after the program, and while the board list is still awaited),
// follows normal / warning / error as the simulated
// board service changes the board's status, the right-click menu opens
// (xdotool), the icon docks with its picture beside a service that never
// handshakes, a second start is answered (and ends soon after a quit signal
// while the running instance does not answer), Exit quits and closes the floating
// toolbar and the annotation tool through window messages, and only those
// that served at Exit; a start during Exit becomes the running instance;
// without a usable layout the error box shows and the exit status is 0;
// started with "-display", the tools it starts get that display.
//
// The program takes its machine-wide settings from a private mount namespace
// in which the test's settings folder is bound over /etc/xdg (skipped where
// that is refused); its per-user settings and the service's port file lie in
// the test's private HOME and XDG folders. The binary runs in a PID namespace
// of its own (testsupport_private_process_list), so the program's check for a
// running toolbar and the test's count of Dockmenus see only this run's
// processes, not those of another session or checkout.
//
// Screenshots go to $DOCKMENU_SCREENSHOT_DIR when set, otherwise to the test's
// private folder; each path is printed.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DockmenuTestSupport.h"
#include "PrivateNamespaces.h"
#include "QtSingleApplication.h"
#include "SilentListener.h"
#include "SingleInstancePeerTestAccess.h"
#include "StandInSupport.h"
#include "TestEnv.h"

extern char** environ;

namespace {

using standin::CStandIn;

const int kWaitMs = 30000;

testenv::XvfbEnvironment* const xServer_G = testenv::AddXvfbEnvironment("800x600x24", true);

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

// Runs a short tool (no shell) and gives its standard output; empty on failure.
QString RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::string ShotPath(const std::string& name) {
    const char* dir = getenv("DOCKMENU_SCREENSHOT_DIR");
    static const std::string own = testenv::MakeTempDir("screenshots");
    return (dir && *dir ? std::string(dir) : own) + "/" + name;
}

// The screen's top-left corner, where trayer sits.
QImage Grab(int width = 400, int height = 400) {
    const std::string path = testenv::Root() + "/grab.png";
    RunTool("import", {"-window", "root", "-crop", QString("%1x%2+0+0").arg(width).arg(height),
                       QString::fromStdString(path)});
    return QImage(QString::fromStdString(path));
}

void Save(const QImage& image, const std::string& name) {
    const std::string path = ShotPath(name);
    image.save(QString::fromStdString(path));
    std::printf("screenshot %s\n", path.c_str());
}

bool Near(QRgb pixel, const QColor& colour, int tolerance = 40) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Pixels of the colour in the tray's strip (the top 40 rows).
int CountInTray(const QImage& image, const QColor& colour, int tolerance = 40) {
    int count = 0;
    for (int y = 0; y < std::min(40, image.height()); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Near(image.pixel(x, y), colour, tolerance)) ++count;
    return count;
}

const QColor kFrameBlue(22, 92, 170);
const QColor kWarningYellow(255, 200, 0);
const QColor kErrorRed(215, 25, 25);

// The tray picture's state as the screen shows it; -1 when no icon is seen.
int ShownState(const QImage& image) {
    if (CountInTray(image, kFrameBlue, 30) < 20) return -1;
    if (CountInTray(image, kErrorRed) >= 10) return 2;
    if (CountInTray(image, kWarningYellow) >= 10) return 1;
    return 0;
}

// Centre of the icon (the blue frame's bounding box).
QPoint IconCentre(const QImage& image) {
    QRect box;
    for (int y = 0; y < std::min(40, image.height()); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Near(image.pixel(x, y), kFrameBlue, 30)) box |= QRect(x, y, 1, 1);
    return box.center();
}

// Qt's double-click interval (the default of the xcb platform, which the
// program runs on): a press of the same button at the same place sooner than
// this after the last one comes to the program as a double click, on which
// the tray icon opens no menu. The test's right clicks are single clicks, so
// a click waits until twice that has passed since the one before (the X
// server stamps each click when it takes it, a little after it was sent).
const int kDoubleClickIntervalMs = 400;

void RightClick(const QPoint& at) {
    static QElapsedTimer lastClick;
    if (lastClick.isValid() && lastClick.elapsed() < 2 * kDoubleClickIntervalMs)
        QThread::msleep(static_cast<unsigned long>(2 * kDoubleClickIntervalMs - lastClick.elapsed()));
    RunTool("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"});
    lastClick.start();
}

// Light menu pixels below the tray strip.
int MenuPixels(const QImage& image) {
    int count = 0;
    for (int y = 40; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 200) ++count;
    return count;
}

// The Dockmenu program in a private mount namespace whose /etc/xdg is the
// test's machine-wide settings folder.
class CDockmenu {
public:
    // arguments follow the program's name; environment (NAME=value) is added
    // to the test's, without the variables named in unset.
    explicit CDockmenu(const std::string& machineSettings, const std::vector<std::string>& arguments = {},
                       const std::vector<std::string>& environment = {}, const std::vector<std::string>& unset = {}) {
        std::vector<std::string> argv = {DOCKMENU_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env;
        auto dropped = [&unset](const std::string& entry) {
            if (entry.compare(0, 16, "QT_QPA_PLATFORM=") == 0) return true;
            for (const std::string& name : unset)
                if (entry.compare(0, name.size() + 1, name + "=") == 0) return true;
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!dropped(*e)) env.push_back(*e);
        env.insert(env.end(), environment.begin(), environment.end());
        env.push_back("QT_QPA_PLATFORM=xcb");
        std::vector<char*> argp, envp;
        for (std::string& a : argv) argp.push_back(&a[0]);
        argp.push_back(nullptr);
        for (std::string& e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        const std::string logPath = testenv::Root() + "/dockmenu.log";
        m_Pid = fork();
        if (m_Pid == 0) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(machineSettings.c_str(), "/etc/xdg", nullptr, MS_BIND, nullptr) != 0)
                _exit(126);
            const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            execve(argp[0], argp.data(), envp.data());
            _exit(127);
        }
    }
    ~CDockmenu() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    // Whether it ended within the bound; its exit status (-1 for a signal).
    bool WaitForExit(int* code, int timeoutMs = kWaitMs) {
        int status = 0;
        const bool ended = WaitFor([&] { return waitpid(m_Pid, &status, WNOHANG) == m_Pid; }, timeoutMs);
        if (!ended) return false;
        m_Pid = -1;
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    bool Running() const { return m_Pid > 0 && kill(m_Pid, 0) == 0; }
    pid_t Pid() const { return m_Pid; }

private:
    pid_t m_Pid = -1;
};

class DockmenuProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // Bindable only where private mount namespaces are allowed.
        if (!testenv::MayMakeMountNamespace())
            GTEST_SKIP() << "needs root, or a user namespace, which this machine refuses: a private /etc/xdg needs a "
                            "mount namespace";
        machine = qgetenv("SUITE_TEST_SYSTEM_SETTINGS").toStdString();
        ClearMachineSettings();
        dockmenutest::ClearSettings();
        QSettings user(UserSettingsFile(), QSettings::IniFormat);
        user.clear();
        user.sync();
    }
    void TearDown() override {
        if (tray) {
            tray->kill();
            tray->waitForFinished(10000);
        }
        if (service) {
            service->kill();
            service->waitForFinished(10000);
        }
    }

    // The organisation-wide machine file, which the program reads.
    void SetInstallValue(const char* name, const std::string& value) {
        QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, "ORNEX Technologies", "");
        settings.setValue(QString("Software/ORNEX Technologies/ORNEX Board Drivers/Install Information/") + name,
                          QString::fromStdString(value));
        settings.sync();
    }
    void ClearMachineSettings() {
        QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, "ORNEX Technologies", "");
        settings.clear();
        settings.sync();
    }
    // The program's per-user settings file.
    static QString UserSettingsFile() {
        return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/ORNEX Technologies/Dockmenu.conf";
    }

    void StartTray() {
        tray.reset(new QProcess);
        tray->setStandardOutputFile(QProcess::nullDevice());
        tray->setStandardErrorFile(QProcess::nullDevice());
        tray->start("trayer", {"--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32",
                               "--transparent", "false", "--SetDockType", "true", "--expand", "false"});
        ASSERT_TRUE(tray->waitForStarted(10000)) << "trayer is missing (scripts/install-deps)";
    }
    // replies: the scenario's "replies" list (JSON), none when empty; more:
    // further members of the scenario (JSON), none when empty.
    void StartService(const std::string& replies = std::string(), const std::string& more = std::string()) {
        const std::string scenario = testenv::Root() + "/scenario.json";
        ASSERT_TRUE(testenv::WriteFile(scenario, "{\"boards\": [{\"boardNumber\": 1, \"status\": 0, \"modelNumber\": 65}]" +
                                                     (replies.empty() ? std::string() : ", \"replies\": " + replies) +
                                                     (more.empty() ? std::string() : ", " + more) + "}"));
        serviceLog = testenv::Root() + "/service.log";
        service.reset(new QProcess);
        service->setStandardOutputFile(QString::fromStdString(serviceLog));
        service->setStandardErrorFile(QProcess::nullDevice());
        service->start(BOARDSIM_PROGRAM, {"--scenario", QString::fromStdString(scenario)});
        ASSERT_TRUE(service->waitForStarted(10000));
        ASSERT_TRUE(WaitFor([&] { return testenv::ReadFile(serviceLog).find("listening") != std::string::npos; }));
    }
    void ServiceCommand(const std::string& command) {
        service->write((command + "\n").c_str());
        service->waitForBytesWritten(5000);
    }
    // A stand-in inter-program server whose port entry the program finds.
    // delayMs: how long its handler takes before it answers.
    std::unique_ptr<CStandIn> Server(const std::string& name, const std::string& windowClass, int delayMs = 0) {
        const std::string program = dockmenutest::CopyStandIn(testenv::MakeTempDir("tools") + "/" + name);
        std::unique_ptr<CStandIn> server(new CStandIn(
            program, {},
            {"TOOL_STANDIN_SERVE=" + windowClass, "TOOL_STANDIN_SETTINGS=" + qgetenv("XDG_CONFIG_HOME").toStdString(),
             "TOOL_STANDIN_DISCOVERY_PORT=" + std::to_string(standin::DiscoveryPort()),
             "TOOL_STANDIN_DELAY_MS=" + std::to_string(delayMs)}));
        EXPECT_TRUE(server->WaitForFile("server"));
        return server;
    }
    // The default layout, a port file naming the listener (a service that
    // accepts and never sends its handshake) and the tray.
    void PrepareBesideAHungService(const testenv::CSilentListener& listener) {
        SetInstallValue("Drivers Directory", testenv::MakeTempDir("drivers"));
        SetInstallValue("DefaultLayout", ":/DefaultLayout.xml");
        ASSERT_NE(listener.Port(), 0);
        ASSERT_TRUE(
            testenv::WriteFile(std::string(getenv("HOME")) + "/.com.ornexsoft.VXSDK", listener.PortFileText()));
        StartTray();
    }
    // Waits (at most timeoutMs) until the tray shows the state; saves the
    // screenshot.
    bool ShowsState(int state, const std::string& shot = std::string(), int timeoutMs = kWaitMs) {
        QImage image;
        const bool shown = WaitFor(
            [&] {
                image = Grab();
                return ShownState(image) == state;
            },
            timeoutMs);
        if (!shot.empty() || !shown) Save(image, shot.empty() ? "unexpected.png" : shot);
        return shown;
    }
    bool OpenMenu(const std::string& shot) {
        RightClick(IconCentre(Grab()));
        QImage image;
        const bool open = WaitFor([&] {
            image = Grab();
            return MenuPixels(image) > 3000;
        });
        Save(image, shot);
        return open;
    }

    std::string machine;
    std::string serviceLog;
    std::unique_ptr<QProcess> tray;
    std::unique_ptr<QProcess> service;
};

TEST_F(DockmenuProgram, DocksFollowsTheBoardOpensItsMenuAnswersASecondStartAndExits) {
    const std::string drivers = testenv::MakeTempDir("drivers");
    SetInstallValue("Drivers Directory", drivers);
    SetInstallValue("CustomLayout", ":/CustomLayout.xml");
    SetInstallValue("DefaultLayout", ":/DefaultLayout.xml");
    SetInstallValue("CustomLayoutTranslation", ":/CustomLayoutTranslation.xml");
    StartService();
    // The running floating toolbar (its executable's name) and the
    // annotation tool.
    std::unique_ptr<CStandIn> toolbar = Server("Glidekit_elf", "ORNEX_GLKIT_6");
    std::unique_ptr<CStandIn> annotation = Server("annotation", "ScribeUniqueClass");

    // Started before the tray: Qt docks the icon once the tray appears.
    CDockmenu dockmenu(machine);
    CSingleInstancePeer peer("ORNEX Dockmenu Instance");
    ASSERT_TRUE(WaitFor([&] { return testenv::ReadFile(serviceLog).find("registered") != std::string::npos; }));
    StartTray();
    ASSERT_TRUE(ShowsState(0, "dockmenu_normal.png"));

    ServiceCommand("status 1 13");
    EXPECT_TRUE(ShowsState(1, "dockmenu_warning.png"));
    ServiceCommand("status 1 5");
    EXPECT_TRUE(ShowsState(2, "dockmenu_error.png"));
    ServiceCommand("status 1 0");
    EXPECT_TRUE(ShowsState(0));

    ASSERT_TRUE(OpenMenu("dockmenu_menu.png"));
    RunTool("xdotool", {"key", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return MenuPixels(Grab()) < 3000; }));

    // A second start is answered by the running instance and ends with 0.
    EXPECT_TRUE(peer.isRunning());
    EXPECT_TRUE(peer.sendMessage(CSingleInstancePeer::qsDoIExist, 5000));
    {
        CDockmenu second(machine);
        int code = -1;
        ASSERT_TRUE(second.WaitForExit(&code));
        EXPECT_EQ(code, 0);
    }
    EXPECT_TRUE(dockmenu.Running());
    EXPECT_TRUE(ShowsState(0, "dockmenu_after_second_start.png"));

    // Exit, the menu's last entry.
    ASSERT_TRUE(OpenMenu("dockmenu_menu_exit.png"));
    RunTool("xdotool", {"key", "Up", "Return"});
    int code = -1;
    ASSERT_TRUE(dockmenu.WaitForExit(&code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(toolbar->Messages(1), std::vector<std::string>({"1 16"}));
    EXPECT_EQ(annotation->Messages(1), std::vector<std::string>({"1 16"}));
    QSettings user(UserSettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(user.value("Software/ORNEX Technologies/ORNEX Board Drivers/Board Tools/GlidekitWasRunning").toInt(), 1);
    EXPECT_TRUE(ShowsState(-1, "dockmenu_after_exit.png"));
}

// Beside a service that answers the board list 9.5 s late, the icon docks
// and its menu opens before the answer comes (the icon shows the error state
// until then: nothing is known), and the answer makes it normal.
TEST_F(DockmenuProgram, DocksAndOpensItsMenuWhileTheBoardListIsAwaited) {
    SetInstallValue("Drivers Directory", testenv::MakeTempDir("drivers"));
    SetInstallValue("DefaultLayout", ":/DefaultLayout.xml");
    StartService("[{\"request\": 16, \"fault\": \"late\", \"delayMs\": 9500}]");
    StartTray();
    CDockmenu dockmenu(machine);
    ASSERT_TRUE(ShowsState(2, "dockmenu_awaiting_list.png"));
    ASSERT_TRUE(OpenMenu("dockmenu_menu_awaiting_list.png"));
    RunTool("xdotool", {"key", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return MenuPixels(Grab()) < 3000; }));
    // The menu covers the icon while it is open: read once it has closed.
    EXPECT_EQ(ShownState(Grab()), 2) << "the list came before the menu had opened and closed";
    EXPECT_TRUE(ShowsState(0, "dockmenu_list_answered.png"));
}

// Beside a service that accepts the connection and never sends its
// handshake (hung or stopped; the handshake's own time-out is 10 s), the icon
// docks with its picture (the error state: nothing is known) well before
// that time-out, and its menu opens.
TEST_F(DockmenuProgram, DocksWithItsPictureBesideAServiceThatNeverHandshakes) {
    testenv::CSilentListener listener;
    ASSERT_NO_FATAL_FAILURE(PrepareBesideAHungService(listener));
    CDockmenu dockmenu(machine);
    ASSERT_TRUE(ShowsState(2, "dockmenu_hung_service.png", 6000)) << "no icon before the handshake's time-out";
    ASSERT_TRUE(OpenMenu("dockmenu_menu_hung_service.png"));
    RunTool("xdotool", {"key", "Escape"});
}

// Exit first stops answering as the running instance: a start while Exit
// still closes the tools (here two tools slow to answer their window
// message) becomes the running instance with its own icon, and once the
// first has ended exactly one Dockmenu is left.
TEST_F(DockmenuProgram, ExitHandsTheInstanceOverToAStartDuringIt) {
    // The count at the end is of every Dockmenu the process list shows.
    if (!testenv::InPrivateProcessList())
        GTEST_SKIP() << "no private process list (no PID namespace of the binary's own: needs root, or a user "
                        "namespace, which this machine refuses): a Dockmenu of this build running elsewhere "
                        "would be counted";
    const std::string drivers = testenv::MakeTempDir("drivers");
    SetInstallValue("Drivers Directory", drivers);
    SetInstallValue("DefaultLayout", ":/DefaultLayout.xml");
    StartService();
    std::unique_ptr<CStandIn> toolbar = Server("toolbar", "ORNEX_GLKIT_6", 3000);
    std::unique_ptr<CStandIn> annotation = Server("annotation", "ScribeUniqueClass", 3000);
    StartTray();
    std::unique_ptr<CDockmenu> first(new CDockmenu(machine));
    ASSERT_TRUE(ShowsState(0));
    const QString lockPath = CSingleInstancePeerTesting::LockFilePath(CSingleInstancePeer("ORNEX Dockmenu Instance"));
    auto holder = [&] {
        qint64 pid = 0;
        QString host, application;
        return QLockFile(lockPath).getLockInfo(&pid, &host, &application) ? pid : 0;
    };
    ASSERT_EQ(holder(), first->Pid());

    ASSERT_TRUE(OpenMenu("dockmenu_menu_before_handover.png"));
    RunTool("xdotool", {"key", "Up", "Return"});
    ASSERT_TRUE(ShowsState(-1));
    ASSERT_TRUE(first->Running());
    CDockmenu second(machine);
    // The second holds the instance while the first still closes the tools.
    ASSERT_TRUE(WaitFor([&] { return holder() == second.Pid(); }));
    EXPECT_TRUE(first->Running()) << "the first ended before the second took over";

    int code = -1;
    ASSERT_TRUE(first->WaitForExit(&code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(toolbar->Messages(1), std::vector<std::string>({"1 16"}));
    EXPECT_EQ(annotation->Messages(1), std::vector<std::string>({"1 16"}));
    EXPECT_TRUE(second.Running());
    EXPECT_TRUE(ShowsState(0, "dockmenu_after_handover.png"));
    const QString program = QFileInfo(QStringLiteral(DOCKMENU_PROGRAM)).canonicalFilePath();
    int dockmenus = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
        if (QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).symLinkTarget() == program) ++dockmenus;
    EXPECT_EQ(dockmenus, 1);
}

// Exit closes only what served at Exit. A tool that starts 1 s after Exit
// (by hand, or restored by a new Dockmenu) is never closed by the Dockmenu
// the user quit; with no tool serving, Dockmenu ends within 3 s of Exit; a
// tool serving at Exit is closed also when it is slow to answer and another
// one starts meanwhile.
struct SExitCase {
    const char* name;
    int toolbarAtExitDelayMs;  // how slow the toolbar serving at Exit answers; -1: none serves
    bool endsWithinThreeSeconds;
};

class DockmenuExit : public DockmenuProgram, public ::testing::WithParamInterface<SExitCase> {};

TEST_P(DockmenuExit, ClosesOnlyWhatServedAtExit) {
    const SExitCase& c = GetParam();
    SetInstallValue("Drivers Directory", testenv::MakeTempDir("drivers"));
    SetInstallValue("DefaultLayout", ":/DefaultLayout.xml");
    StartService();
    std::unique_ptr<CStandIn> toolbar;
    if (c.toolbarAtExitDelayMs >= 0) toolbar = Server("toolbar", "ORNEX_GLKIT_6", c.toolbarAtExitDelayMs);
    StartTray();
    CDockmenu dockmenu(machine);
    ASSERT_TRUE(ShowsState(0));
    ASSERT_TRUE(OpenMenu("dockmenu_menu_before_exit_" + std::string(c.name) + ".png"));
    QElapsedTimer sinceExit;
    RunTool("xdotool", {"key", "Up", "Return"});
    sinceExit.start();
    QThread::msleep(1000);
    std::unique_ptr<CStandIn> laterToolbar = toolbar ? nullptr : Server("toolbar_later", "ORNEX_GLKIT_6");
    std::unique_ptr<CStandIn> laterAnnotation = Server("annotation_later", "ScribeUniqueClass");
    int code = -1;
    const int bound = c.endsWithinThreeSeconds ? std::max(0, 3000 - static_cast<int>(sinceExit.elapsed())) : kWaitMs;
    ASSERT_TRUE(dockmenu.WaitForExit(&code, bound)) << "still running " << sinceExit.elapsed() << " ms after Exit";
    EXPECT_EQ(code, 0);
    // Every close message is acknowledged before Dockmenu ends.
    if (toolbar) {
        EXPECT_EQ(toolbar->Messages(1), std::vector<std::string>({"1 16"}));
    } else {
        EXPECT_EQ(laterToolbar->Messages(0), std::vector<std::string>()) << "a toolbar started after Exit was closed";
    }
    EXPECT_EQ(laterAnnotation->Messages(0), std::vector<std::string>()) << "an annotation tool started after Exit was closed";
}

INSTANTIATE_TEST_SUITE_P(Cases, DockmenuExit,
                         ::testing::Values(SExitCase{"NoToolServing", -1, true},
                                           SExitCase{"ASlowToolbarServing", 2500, false}),
                         [](const ::testing::TestParamInfo<SExitCase>& info) { return std::string(info.param.name); });

// A second start while the running instance does not answer (stopped): a
// SIGTERM 0.5 s after the start ends it within 3 s with 0, its question to
// the running instance cut short by the quit.
TEST_F(DockmenuProgram, ASecondStartWaitingForAStoppedInstanceEndsWithinThreeSecondsOfASignal) {
    SetInstallValue("Drivers Directory", testenv::MakeTempDir("drivers"));
    SetInstallValue("DefaultLayout", ":/DefaultLayout.xml");
    StartService();
    StartTray();
    CDockmenu first(machine);
    ASSERT_TRUE(ShowsState(0));
    ASSERT_EQ(kill(first.Pid(), SIGSTOP), 0);
    CDockmenu second(machine);
    QThread::msleep(500);
    ASSERT_TRUE(second.Running()) << "the second start did not wait for the stopped instance";
    ASSERT_EQ(kill(second.Pid(), SIGTERM), 0);
    int code = -1;
    const bool ended = second.WaitForExit(&code, 3000);
    kill(first.Pid(), SIGCONT);
    ASSERT_TRUE(ended) << "still running 3 s after the signal";
    EXPECT_EQ(code, 0);
}

// Started with "-display" and no DISPLAY, Dockmenu runs on that display, and
// the floating toolbar it restores at start (it ran at the last Exit) gets
// DISPLAY naming that display.
TEST_F(DockmenuProgram, TheToolsItStartsGetTheDisplayItWasGiven) {
    const std::string tools = testenv::MakeTempDir("tools_install");
    SetInstallValue("Drivers Directory", testenv::MakeTempDir("drivers"));
    SetInstallValue("CustomLayout", ":/CustomLayout.xml");
    SetInstallValue("DefaultLayout", ":/DefaultLayout.xml");
    {
        QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, "ORNEX Technologies", "");
        settings.setValue("Software/ORNEX Technologies/ORNEX Tools/ToolsPath", QString::fromStdString(tools));
        settings.sync();
        QSettings user(UserSettingsFile(), QSettings::IniFormat);
        user.setValue("Software/ORNEX Technologies/ORNEX Board Drivers/Board Tools/GlidekitWasRunning", 1);
        user.sync();
    }
    dockmenutest::CopyStandIn(tools + "/bin/Glidekit");
    dockmenutest::CopyStandIn(tools + "/bin/Scribe");
    const std::string records = testenv::MakeTempDir("records");
    StartService();
    StartTray();
    CDockmenu dockmenu(machine, {"-display", xServer_G->Display()}, {"TOOL_STANDIN_RECORD=" + records}, {"DISPLAY"});
    const std::string record = dockmenutest::WaitForRecord(records, "Glidekit");
    ASSERT_FALSE(record.empty()) << "the floating toolbar was not started";
    standin::SRecord started;
    ASSERT_TRUE(standin::ParseRecord(testenv::ReadFile(record), &started));
    EXPECT_TRUE(started.hasDisplay) << "the toolbar got no DISPLAY";
    EXPECT_EQ(started.display, xServer_G->Display());
    EXPECT_TRUE(ShowsState(0, "dockmenu_on_the_display_option.png"));
}

TEST_F(DockmenuProgram, WithoutAUsableLayoutTheErrorBoxShowsAndTheExitIsZero) {
    const std::string drivers = testenv::MakeTempDir("drivers");
    SetInstallValue("Drivers Directory", drivers);
    SetInstallValue("DefaultLayout", drivers + "/missing.xml");
    CDockmenu dockmenu(machine);
    QString window;
    ASSERT_TRUE(WaitFor([&] {
        window = RunTool("xdotool", {"search", "--name", "ORNEX Board Error"}).section('\n', 0, 0);
        return !window.isEmpty();
    }));
    QImage shot;
    ASSERT_TRUE(WaitFor([&] {
        shot = Grab(800, 600);
        return MenuPixels(shot) > 5000;
    }));
    Save(shot, "dockmenu_error_box.png");
    // Return as a user presses it (XTEST), to the box that has the focus. Sent
    // into the box's window as a synthetic event instead (key --window), it
    // left the next test on this X server with a menu that lost its keys.
    RunTool("xdotool", {"windowfocus", "--sync", window});
    RunTool("xdotool", {"key", "Return"});
    int code = -1;
    ASSERT_TRUE(dockmenu.WaitForExit(&code));
    EXPECT_EQ(code, 0);
}

// A quit signal (logout: SIGTERM, SIGHUP; Ctrl-C: SIGINT) ends Dockmenu
// cleanly: it leaves its event loop, its icon goes, and it exits 0 within
// 3 s, also while one of its threads waits on a service that does not
// answer: the question thread in the legacy-product question (353, asked at
// start), the board-list thread in the board list (16), the engine's
// connecting thread in its first connection to a service that trickles its
// handshake (one byte every 9 s). No wait of the GUI thread is left to
// interrupt: it never waits for the service. The quit's hook is what ends
// the waits of the menu's Exit (DockmenuQuitAtAnyMoment below). It does not
// do the menu's Exit: the user's tools get no close message.
struct SQuitCase {
    const char* name;
    int signal;
    // The request the service never answers, 0 for none; the signal comes
    // once it was asked.
    int pendingRequest;
    // The service trickles its handshake; the signal comes 1 s after the
    // start.
    bool trickledHandshake;
};

class DockmenuQuitSignal : public DockmenuProgram, public ::testing::WithParamInterface<SQuitCase> {};

TEST_P(DockmenuQuitSignal, EndsCleanlyWithinThreeSecondsAndLeavesTheToolsAlone) {
    const SQuitCase& c = GetParam();
    SetInstallValue("Drivers Directory", testenv::MakeTempDir("drivers"));
    SetInstallValue("DefaultLayout", ":/DefaultLayout.xml");
    const std::string pending = std::to_string(c.pendingRequest);
    StartService(c.pendingRequest ? "[{\"request\": " + pending + ", \"fault\": \"noreply\"}]" : "",
                 c.trickledHandshake ? "\"handshake\": \"trickle\", \"handshakeByteIntervalMs\": 9000" : "");
    std::unique_ptr<CStandIn> toolbar = Server("Glidekit_elf", "ORNEX_GLKIT_6");
    StartTray();
    CDockmenu dockmenu(machine);
    if (c.pendingRequest) {
        ASSERT_TRUE(WaitFor([&] { return testenv::ReadFile(serviceLog).find(" id=" + pending + " ") != std::string::npos; }))
            << "request " << pending << " was never asked";
    } else if (c.trickledHandshake) {
        // Connected and reading the handshake's first bytes.
        QThread::msleep(1000);
        ASSERT_TRUE(dockmenu.Running());
    } else {
        ASSERT_TRUE(ShowsState(0));
    }
    ASSERT_EQ(kill(dockmenu.Pid(), c.signal), 0);
    int code = -1;
    ASSERT_TRUE(dockmenu.WaitForExit(&code, 3000)) << "still running 3 s after the signal";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ShowsState(-1));
    EXPECT_EQ(toolbar->Messages(0), std::vector<std::string>()) << "the menu's Exit closed the user's tools";
    QSettings user(UserSettingsFile(), QSettings::IniFormat);
    EXPECT_FALSE(user.contains("Software/ORNEX Technologies/ORNEX Board Drivers/Board Tools/GlidekitWasRunning"));
}

INSTANTIATE_TEST_SUITE_P(Signals, DockmenuQuitSignal,
                         ::testing::Values(SQuitCase{"Term", SIGTERM, 0, false}, SQuitCase{"Hangup", SIGHUP, 0, false},
                                           SQuitCase{"Interrupt", SIGINT, 0, false},
                                           SQuitCase{"TermDuringAQuestionThreadRequest", SIGTERM, 353, false},
                                           SQuitCase{"TermDuringABoardListThreadRequest", SIGTERM, 16, false},
                                           SQuitCase{"TermDuringTheFirstHandshake", SIGTERM, 0, true}),
                         [](const ::testing::TestParamInfo<SQuitCase>& info) {
                             return std::string(info.param.name);
                         });

// A quit signal while the engine's first connect waits for the handshake of
// a service that accepts and never sends it (its own time-out is 10 s), and
// while Exit still closes the tools (each slower to answer its
// window message than the message's 5 s time-out): Dockmenu ends within 3 s of
// the signal with 0 either way.
class DockmenuQuitAtAnyMoment : public DockmenuProgram {};

TEST_F(DockmenuQuitAtAnyMoment, ASignalDuringAnUnfinishedHandshakeEndsItWithinThreeSeconds) {
    testenv::CSilentListener listener;
    ASSERT_NO_FATAL_FAILURE(PrepareBesideAHungService(listener));
    CDockmenu dockmenu(machine);
    // Connected (into the backlog) and waiting for the handshake.
    QThread::msleep(1000);
    ASSERT_TRUE(dockmenu.Running());
    ASSERT_EQ(kill(dockmenu.Pid(), SIGTERM), 0);
    int code = -1;
    ASSERT_TRUE(dockmenu.WaitForExit(&code, 3000)) << "still running 3 s after the signal";
    EXPECT_EQ(code, 0);
}

TEST_F(DockmenuQuitAtAnyMoment, ASignalDuringExitEndsItWithinThreeSeconds) {
    SetInstallValue("Drivers Directory", testenv::MakeTempDir("drivers"));
    SetInstallValue("DefaultLayout", ":/DefaultLayout.xml");
    StartService();
    std::unique_ptr<CStandIn> toolbar = Server("toolbar", "ORNEX_GLKIT_6", 8000);
    std::unique_ptr<CStandIn> annotation = Server("annotation", "ScribeUniqueClass", 8000);
    StartTray();
    CDockmenu dockmenu(machine);
    ASSERT_TRUE(ShowsState(0));
    ASSERT_TRUE(OpenMenu("dockmenu_menu_before_signal_in_exit.png"));
    RunTool("xdotool", {"key", "Up", "Return"});
    ASSERT_TRUE(ShowsState(-1));
    QThread::msleep(1000);
    ASSERT_TRUE(dockmenu.Running()) << "Exit ended before the signal";
    ASSERT_EQ(kill(dockmenu.Pid(), SIGTERM), 0);
    int code = -1;
    ASSERT_TRUE(dockmenu.WaitForExit(&code, 3000)) << "still running 3 s after the signal";
    EXPECT_EQ(code, 0);
}

}  // namespace
