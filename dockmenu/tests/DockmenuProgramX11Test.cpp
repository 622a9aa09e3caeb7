// The Dockmenu program as its own process on a real X server of this test
// (Xvfb) with trayer as the system tray: the icon docks (also when the tray
// comes after the program, and while the board list is still awaited),
// follows normal / warning / error as the simulated
// board service changes the board's status, the right-click menu opens
// (xdotool), the icon docks with its picture beside a service that never
// handshakes, a second start is answered (and ends soon after a quit signal
// while the running instance does not answer), Exit quits and closes the floating
// toolbar and the annotation tool through window messages, and only those
// that served at Exit, within 3 s whatever the tools' listeners do; a
// stopped floating toolbar holds neither the icon at a start that restores
// it nor the menu's Hide (pings answered, its messages kept in order); a
// start during Exit becomes the running instance;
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
#include <QDateTime>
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
#include <chrono>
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

// Last: Xlib's macros clash with the headers above.
#include "PingProbe.h"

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

// The floating toolbar ran at the last Exit, so a start restores it and
// sends it SW_SHOW; then "Hide Glide Kit" is chosen. Beside a stopped
// toolbar (SIGSTOP: its listener accepts and never answers, for up to the
// handshake's 10 s), a toolbar installed that serves nothing, and one not
// installed (the sends wait out discovery's 4.5 s): the icon docks with its
// picture well before those waits, the GUI thread answers _NET_WM_PING (read
// from outside through pingprobe) while the messages wait, and a stopped
// toolbar that runs on gets them in the order they were asked for.
struct SToolbarCase {
    const char* name;
    bool installed;  // else its entries are hidden and the restore starts nothing
    bool stopped;    // a serving stand-in, stopped; else nothing serves it
    int iconBoundMs;
};

void PrintTo(const SToolbarCase& c, std::ostream* out) { *out << c.name; }

class DockmenuBesideTheToolbar : public DockmenuProgram, public ::testing::WithParamInterface<SToolbarCase> {};

TEST_P(DockmenuBesideTheToolbar, NeitherTheIconNorTheMenuWaitsForIt) {
    const SToolbarCase& c = GetParam();
    const std::string tools = testenv::MakeTempDir("tools_install");
    SetInstallValue("Drivers Directory", testenv::MakeTempDir("drivers"));
    SetInstallValue("CustomLayout", ":/CustomLayout.xml");
    SetInstallValue("DefaultLayout", ":/DefaultLayout.xml");
    {
        QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, "ORNEX Technologies", "");
        if (c.installed)
            settings.setValue("Software/ORNEX Technologies/ORNEX Tools/ToolsPath", QString::fromStdString(tools));
        settings.sync();
        QSettings user(UserSettingsFile(), QSettings::IniFormat);
        user.setValue("Software/ORNEX Technologies/ORNEX Board Drivers/Board Tools/GlidekitWasRunning", 1);
        user.sync();
        QSettings entries(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/ORNEX Technologies/IPCServerPort.conf",
                          QSettings::IniFormat);
        entries.clear();
        entries.sync();
    }
    // What the restore starts ends at once; the toolbar's messages go to the
    // serving stand-in, stopped.
    if (c.installed) {
        dockmenutest::CopyStandIn(tools + "/bin/Glidekit");
        dockmenutest::CopyStandIn(tools + "/bin/Scribe");
    }
    StartService();
    std::unique_ptr<CStandIn> toolbar;
    if (c.stopped) {
        toolbar = Server("toolbar", "ORNEX_GLKIT_6");
        ASSERT_EQ(kill(toolbar->Pid(), SIGSTOP), 0);
    }
    struct SContinue {
        pid_t pid;
        ~SContinue() {
            if (pid > 0) kill(pid, SIGCONT);
        }
    } resume{toolbar ? toolbar->Pid() : -1};
    StartTray();

    QElapsedTimer sinceStart;
    CDockmenu dockmenu(machine);
    sinceStart.start();
    const bool shown = ShowsState(0, "dockmenu_toolbar_" + std::string(c.name) + ".png", c.iconBoundMs);
    std::printf("icon with its picture %lld ms after the start\n", static_cast<long long>(sinceStart.elapsed()));
    ASSERT_TRUE(shown) << "the icon waited for the toolbar";

    pingprobe::CPingProbe probe(xServer_G->Display().c_str());
    ASSERT_TRUE(probe.Ok());
    Window icon = None;
    ASSERT_TRUE(WaitFor([&] {
        for (Window w : probe.WindowsOfPid(dockmenu.Pid()))
            if (probe.AdvertisesPing(w) && probe.IsEmbedded(w)) icon = w;
        return icon != None;
    }));
    auto answers = [&](const char* moment) {
        const pingprobe::SPingResult pings = probe.Run(icon, 1000);
        std::printf("%s: pings %d sent, %d answered, longest round trip %.0f ms, longest freeze %.0f ms\n", moment,
                    pings.iSent, pings.iAnswered, pings.dMaxRoundTripMs, pings.dLongestMs);
        // The last pings may still be on their way when the run ends; the
        // bounds are generous, far below the waits for the toolbar.
        EXPECT_GE(pings.iAnswered, pings.iSent - 2) << moment;
        EXPECT_LT(pings.dMaxRoundTripMs, 2000) << moment << ": the GUI thread waited for the toolbar";
        EXPECT_LT(pings.dLongestMs, 1000) << moment << ": the GUI thread was frozen";
    };
    answers("while the restore's SW_SHOW waits");
    if (!c.installed) return;  // no entry of the toolbar is shown

    // The first two entries shown: Show Glide Kit, Hide Glide Kit.
    ASSERT_TRUE(OpenMenu("dockmenu_menu_toolbar_" + std::string(c.name) + ".png"));
    RunTool("xdotool", {"key", "Down", "Down", "Return"});
    answers("while Hide waits");
    ASSERT_TRUE(dockmenu.Running());
    if (!toolbar) return;

    ASSERT_LT(sinceStart.elapsed(), 9000) << "too late for the restore's connection to be still waiting";
    ASSERT_EQ(kill(toolbar->Pid(), SIGCONT), 0);
    EXPECT_EQ(toolbar->Messages(2), std::vector<std::string>({"1 5", "1 0"}));
}

INSTANTIATE_TEST_SUITE_P(Toolbars, DockmenuBesideTheToolbar,
                         ::testing::Values(SToolbarCase{"Stopped", true, true, 6000},
                                           SToolbarCase{"InstalledServingNothing", true, false, 3000},
                                           SToolbarCase{"NotInstalled", false, false, 3000}),
                         [](const ::testing::TestParamInfo<SToolbarCase>& info) {
                             return std::string(info.param.name);
                         });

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

// Exit closes only what served at Exit, and the old Dockmenu is gone within
// 3 s of Exit whatever the tools' listeners do. A tool that serves at Exit
// gets its WM_CLOSE, also when it is slow to answer it (2 s, and past the
// send's own 5 s bound), while the other tool's entry leads to a listener
// that accepts and never answers (a stopped tool, or another program of the
// user on a stale port), and with both entries leading to such listeners. A
// tool that starts 1 s after Exit (by hand, or restored by a new Dockmenu) is
// never closed by the Dockmenu the user quit. A listener that did not answer
// keeps its entry (it may be the tool, stopped); an entry at which nothing
// listens is cleared.
enum class EToolAtExit {
    Absent,   // no entry; a stand-in of the tool starts 1 s after Exit
    Serving,  // a stand-in serves at Exit
    Hung,     // the entry leads to a listener that accepts and never answers
    Refused,  // the entry leads to a port at which nothing listens
};

struct SExitTool {
    EToolAtExit at = EToolAtExit::Absent;
    int delayMs = 0;  // a serving stand-in's handler takes this long
};

struct SExitCase {
    const char* name;
    SExitTool toolbar;
    SExitTool annotation;
    // An annotation tool starts 1 s after Exit beside the one that served.
    bool laterAnnotation;
};

void PrintTo(const SExitCase& c, std::ostream* out) { *out << c.name; }

class DockmenuExit : public DockmenuProgram, public ::testing::WithParamInterface<SExitCase> {
protected:
    // The tools' port entries, in the settings file the program and the
    // stand-ins read.
    static QString PortEntryFile() {
        return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/ORNEX Technologies/IPCServerPort.conf";
    }
    static QString PortEntryKey(int handle) { return QString("libAppCommunicator/%1").arg(handle, 15, 10, QChar('0')); }
    static void WritePortEntry(int handle, int port) {
        QSettings entries(PortEntryFile(), QSettings::IniFormat);
        entries.setValue(PortEntryKey(handle), port);
        entries.sync();
    }
    static int ReadPortEntry(int handle) {
        QSettings entries(PortEntryFile(), QSettings::IniFormat);
        return entries.value(PortEntryKey(handle), 0).toInt();
    }
};

TEST_P(DockmenuExit, ClosesOnlyWhatServedAtExitAndEndsWithinThreeSeconds) {
    const SExitCase& c = GetParam();
    {
        QSettings entries(PortEntryFile(), QSettings::IniFormat);
        entries.clear();
        entries.sync();
    }
    SetInstallValue("Drivers Directory", testenv::MakeTempDir("drivers"));
    SetInstallValue("DefaultLayout", ":/DefaultLayout.xml");
    StartService();
    struct STool {
        const SExitTool& at;
        const char* name;
        const char* windowClass;
        int handle;
        std::unique_ptr<CStandIn> serving;
        std::unique_ptr<testenv::CSilentListener> hung;
        int port = 0;  // the entry as Exit finds it
        std::unique_ptr<CStandIn> later;
    } tools[] = {{c.toolbar, "toolbar", "ORNEX_GLKIT_6", 14, nullptr, nullptr, 0, nullptr},
                 {c.annotation, "annotation", "ScribeUniqueClass", 15, nullptr, nullptr, 0, nullptr}};
    for (STool& tool : tools) {
        switch (tool.at.at) {
        case EToolAtExit::Absent:
            break;
        case EToolAtExit::Serving:
            tool.serving = Server(tool.name, tool.windowClass, tool.at.delayMs);
            tool.port = tool.serving->ServerPort();
            break;
        case EToolAtExit::Hung:
            tool.hung.reset(new testenv::CSilentListener);
            tool.port = tool.hung->Port();
            WritePortEntry(tool.handle, tool.port);
            break;
        case EToolAtExit::Refused: {
            testenv::CSilentListener closed;
            tool.port = closed.Port();
            closed.Close();
            WritePortEntry(tool.handle, tool.port);
            break;
        }
        }
        ASSERT_EQ(ReadPortEntry(tool.handle), tool.port) << tool.name;
        if (tool.at.at != EToolAtExit::Absent) {
            ASSERT_NE(tool.port, 0) << tool.name;
        }
    }
    StartTray();
    CDockmenu dockmenu(machine);
    ASSERT_TRUE(ShowsState(0));
    ASSERT_TRUE(OpenMenu("dockmenu_menu_before_exit_" + std::string(c.name) + ".png"));
    QElapsedTimer sinceExit;
    RunTool("xdotool", {"key", "Up", "Return"});
    sinceExit.start();
    const auto exitTime = std::chrono::system_clock::now();
    QThread::msleep(1000);
    for (STool& tool : tools)
        if (tool.at.at == EToolAtExit::Absent || (tool.handle == 15 && c.laterAnnotation))
            tool.later = Server(std::string(tool.name) + "_later", tool.windowClass);
    int code = -1;
    const bool ended = dockmenu.WaitForExit(&code, std::max(0, 3000 - static_cast<int>(sinceExit.elapsed())));
    std::printf("Exit to the process's end: %lld ms\n", static_cast<long long>(sinceExit.elapsed()));
    ASSERT_TRUE(ended) << "still running " << sinceExit.elapsed() << " ms after Exit";
    EXPECT_EQ(code, 0);
    for (STool& tool : tools) {
        SCOPED_TRACE(tool.name);
        // A slow tool records its message once its handler is through,
        // after Dockmenu has gone.
        if (tool.serving) {
            EXPECT_EQ(tool.serving->Messages(1), std::vector<std::string>({"1 16"}));
            const QDateTime recorded = QFileInfo(QString::fromStdString(tool.serving->File("messages"))).lastModified();
            std::printf("%s recorded its WM_CLOSE %lld ms after Exit (its handler takes %d ms)\n", tool.name,
                        static_cast<long long>(recorded.toMSecsSinceEpoch() -
                                               std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   exitTime.time_since_epoch()).count()),
                        tool.at.delayMs);
        }
        if (tool.later) {
            EXPECT_EQ(tool.later->Messages(0), std::vector<std::string>()) << "a tool started after Exit was closed";
        }
        if (tool.at.at == EToolAtExit::Hung) {
            EXPECT_EQ(ReadPortEntry(tool.handle), tool.port) << "the entry of a listener that did not answer changed";
        }
        if (tool.at.at == EToolAtExit::Refused) {
            EXPECT_EQ(ReadPortEntry(tool.handle), 0) << "the entry at which nothing listens was kept";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DockmenuExit,
    ::testing::Values(
        SExitCase{"NoToolServing", {}, {}, false},
        SExitCase{"ASlowToolbarServing", {EToolAtExit::Serving, 2500}, {}, false},
        SExitCase{"AHungToolbarEntry", {EToolAtExit::Hung}, {EToolAtExit::Serving}, true},
        SExitCase{"BothEntriesHung", {EToolAtExit::Hung}, {EToolAtExit::Hung}, false},
        SExitCase{"ToolsAnsweringAfterTwoSeconds", {EToolAtExit::Serving, 2000}, {EToolAtExit::Serving, 2000}, false},
        SExitCase{"AToolbarThatNeverAcknowledges", {EToolAtExit::Serving, 8000}, {EToolAtExit::Serving}, true},
        SExitCase{"ARefusedToolbarEntry", {EToolAtExit::Refused}, {EToolAtExit::Hung}, false}),
    [](const ::testing::TestParamInfo<SExitCase>& info) { return std::string(info.param.name); });

// A floating toolbar stopped at Exit (SIGSTOP: it accepts and never answers)
// is not closed by that Exit, which still ends within 3 s and closes the
// annotation tool, and its entry stays: once it runs on, the next Dockmenu's
// Exit closes it.
TEST_F(DockmenuProgram, AToolbarStoppedAtExitIsClosedByTheNextExit) {
    SetInstallValue("Drivers Directory", testenv::MakeTempDir("drivers"));
    SetInstallValue("DefaultLayout", ":/DefaultLayout.xml");
    StartService();
    std::unique_ptr<CStandIn> toolbar = Server("toolbar", "ORNEX_GLKIT_6");
    std::unique_ptr<CStandIn> annotation = Server("annotation", "ScribeUniqueClass");
    StartTray();
    ASSERT_EQ(kill(toolbar->Pid(), SIGSTOP), 0);
    struct SContinue {
        pid_t pid;
        ~SContinue() { kill(pid, SIGCONT); }
    } resume{toolbar->Pid()};
    for (int exit = 1; exit <= 2; ++exit) {
        SCOPED_TRACE(exit == 1 ? "the toolbar stopped" : "the toolbar running on");
        CDockmenu dockmenu(machine);
        ASSERT_TRUE(ShowsState(0));
        ASSERT_TRUE(OpenMenu("dockmenu_menu_before_exit_" + std::to_string(exit) + "_beside_a_stopped_toolbar.png"));
        QElapsedTimer sinceExit;
        RunTool("xdotool", {"key", "Up", "Return"});
        sinceExit.start();
        int code = -1;
        const bool ended = dockmenu.WaitForExit(&code, 3000);
        std::printf("Exit %d to the process's end: %lld ms\n", exit, static_cast<long long>(sinceExit.elapsed()));
        ASSERT_TRUE(ended) << "still running " << sinceExit.elapsed() << " ms after Exit";
        EXPECT_EQ(code, 0);
        EXPECT_EQ(annotation->Messages(static_cast<size_t>(exit)).size(), static_cast<size_t>(exit));
        if (exit == 1) {
            EXPECT_TRUE(standin::ReadLines(toolbar->File("messages")).empty());
            ASSERT_EQ(kill(toolbar->Pid(), SIGCONT), 0);
        }
    }
    EXPECT_EQ(toolbar->Messages(1), std::vector<std::string>({"1 16"}));
}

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
void PrintTo(const SQuitCase& c, std::ostream* os) { *os << c.name; }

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
