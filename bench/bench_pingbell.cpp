// Benchmarks of the notification program's host window against the
// simulated board service (in this process, offscreen windows):
//
//  - event-to-bubble latency: from pushing a right-click request to the
//    visible bubble, against the baseline of one blocking request to the
//    service through the same facade (the rule makes a few of them: pop-ups,
//    the board list for the K5T check, device properties);
//  - idle CPU: the process's CPU time (itself and its children, the process
//    listings included) while the host window idles with its timers running,
//    against the baseline of only the process listings it makes (one
//    alignment-tool lookup every 2 s) over the same time.
//
// Each figure is the median and range of several repetitions, printed with
// its ratio to the baseline. --tiny: a few repetitions and a short idle
// window (keeps the program working in CI).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BoardSim.h"
#include "BoardToolsLauncher.h"
#include "NotificationController.h"
#include "VXSDK2.h"

class CNotificationControllerTesting {
public:
    static const QList<CGenericBubble*>& Bubbles(CNotificationController& c) { return c.m_bubbles; }
    static VXSDKInterface* Sdk(CNotificationController& c) { return &c.m_VXSDKInterface; }
};

namespace {

// Serves events until done() holds; false after 20 s.
template <typename F>
bool ServeUntil(F done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double CpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage usage;
        getrusage(who, &usage);
        total += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

void Idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The offscreen platform warns about every opacity change and raise.
void QuietWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtWarningMsg && type != QtDebugMsg && type != QtInfoMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
}

struct Figures {
    double median, low, high;
};
Figures Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

void Print(const char* name, const char* unit, const Figures& f, const Figures& base) {
    std::printf("%-28s median %10.3f %s [%.3f .. %.3f]  baseline %10.3f %s [%.3f .. %.3f]  ratio %.2fx\n", name,
                f.median, unit, f.low, f.high, base.median, unit, base.low, base.high,
                base.median > 0 ? f.median / base.median : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    bool tiny = false;
    for (int i = 1; i < argc; ++i) tiny = tiny || std::strcmp(argv[i], "--tiny") == 0;
    // A private HOME (the service's port file), settings and runtime folder.
    char root[] = "/tmp/bench_pingbell.XXXXXX";
    if (!mkdtemp(root)) return 1;
    setenv("HOME", root, 1);
    setenv("XDG_CONFIG_HOME", (std::string(root) + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(f, QSettings::UserScope, QString(root) + "/user");
        QSettings::setPath(f, QSettings::SystemScope, QString(root) + "/system");
    }
    qInstallMessageHandler(QuietWarnings);
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(pingbell);

    boardsim::CBoardSim sim;
    boardsim::SBoardSettings board;
    board.iBoardNumber = 1;
    board.ucModelNumber = 65;
    sim.SetBoards({board});
    sim.SetReplyInts(168, {1});  // pop-ups on
    if (!sim.Start()) {
        std::fprintf(stderr, "bench_pingbell: %s\n", sim.LastError().c_str());
        return 1;
    }
    std::unique_ptr<CNotificationController> controller(new CNotificationController());
    controller->start(QString());
    if (!sim.WaitForRegisteredCount(2, 20000)) return 1;

    const int repetitions = tiny ? 3 : 30;
    std::vector<double> bubble, plain;
    for (int i = 0; i < repetitions; ++i) {
        controller->DeleteAllBubbles();
        QElapsedTimer clock;
        clock.start();
        sim.PushEvent(183, boardsim::EncodeInts({1, 0}));
        if (!ServeUntil([&] {
                for (CGenericBubble* b : CNotificationControllerTesting::Bubbles(*controller))
                    if (b->getBubbleId() == 3 && b->isVisible()) return true;
                return false;
            }))
            return 1;
        bubble.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        CNotificationControllerTesting::Sdk(*controller)->pVXSDK2BoardSettings->VXSDKGetHardwarePopupsOn(1);
        plain.push_back(clock.nsecsElapsed() / 1e6);
    }
    controller->DeleteAllBubbles();
    Print("event-to-bubble latency", "ms", Summarise(bubble), Summarise(plain));

    // Idle: windows of the same length, the host window's timers running.
    const int windows = 3;
    const int windowMs = tiny ? 2500 : 20000;
    std::vector<double> idle, listings;
    for (int i = 0; i < windows; ++i) {
        const double before = CpuSeconds();
        Idle(windowMs);
        idle.push_back(CpuSeconds() - before);
    }
    controller.reset();
    for (int i = 0; i < windows; ++i) {
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [] { CBoardToolsLauncher().FindAlignerWindow(); });
        tick.start(2000);
        const double before = CpuSeconds();
        Idle(windowMs);
        listings.push_back(CpuSeconds() - before);
    }
    std::printf("idle window %d s x %d\n", windowMs / 1000, windows);
    Print("idle CPU per window", "s", Summarise(idle), Summarise(listings));
    sim.Stop();
    QDir(root).removeRecursively();
    return 0;
}
