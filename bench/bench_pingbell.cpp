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
//    alignment-tool lookup every 2 s) over the same time;
//  - GUI-thread time blocked per process listing: one alignment-tool lookup
//    (what the board-connected timer asks every 2 s) timed on the GUI
//    thread, against starting and collecting /bin/true from the same thread;
//  - the Pingbell program's idle cost as a user's desktop meets it: the real
//    program against the simulated service (connected, a healthy board with
//    pop-ups off: nothing to show), CPU per second over a 60 s window: its
//    threads (schedstat) and its reaped children (cutime and cstime of
//    /proc/<pid>/stat), against the bare Qt program bench_qt_baseline run the
//    same way.
//
// The last two run beside a desktop-sized process table: filler processes
// (idle sleepers) are started first, since a listing's cost grows with the
// number of processes (inside scripts/sandbox's private PID namespace the
// table would otherwise hold only this run).
//
// Each figure is the median and range of several repetitions, printed with
// its ratio to the baseline. --tiny: a few repetitions and short windows
// (keeps the program working in CI).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "BoardSim.h"
#include "BoardToolsLauncher.h"
#include "NotificationController.h"
#include "NotificationControllerTestAccess.h"
#include "ProgramStartup.h"
#include "VXSDK2.h"

extern char** environ;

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
    std::printf("%-28s median %10.3f %s [%.3f .. %.3f]  baseline %10.3f %s [%.3f .. %.3f]", name, f.median, unit,
                f.low, f.high, base.median, unit, base.low, base.high);
    if (base.median > 0)
        std::printf("  ratio %.2fx\n", f.median / base.median);
    else
        std::printf("  ratio n/a\n");
}

// ---------------------------------------------------------------- processes

pid_t SpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdinFd,
                   const char* outPath) {
    return bench::SpawnProcess("bench_pingbell", args, env, stdinFd, outPath);
}

// CPU of a process in milliseconds: its threads' run time (schedstat, in
// nanoseconds) and its children that it has reaped (cutime + cstime of
// /proc/<pid>/stat, in clock ticks).
struct SStatCpu {
    double ownMs = -1, childrenMs = -1;
};

SStatCpu ReadStatCpu(pid_t pid) {
    SStatCpu cpu;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream file(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || text.size() < close + 3 || text[close + 2] == 'Z') return cpu;
    // Fields after the name: state (3), ..., cutime (16), cstime (17).
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    std::string field;
    while (rest >> field && fields.size() < 15) fields.push_back(field);
    if (fields.size() < 15) return cpu;
    const double tickMs = 1000.0 / sysconf(_SC_CLK_TCK);
    cpu.childrenMs = (std::stod(fields[13]) + std::stod(fields[14])) * tickMs;
    double ownNs = 0;
    if (DIR* dir = opendir((base + "/task").c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream sched(base + "/task/" + entry->d_name + "/schedstat");
            double ns = 0;
            if (sched >> ns) ownNs += ns;
        }
        closedir(dir);
    }
    cpu.ownMs = ownNs / 1e6;
    return cpu;
}

bool WaitForLines(const std::string& path, const std::string& prefix, int count, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        std::ifstream file(path);
        std::string line;
        int found = 0;
        while (std::getline(file, line))
            if (line.rfind(prefix, 0) == 0) ++found;
        if (found >= count) return true;
        usleep(20000);
    }
    return false;
}

// Idle sleepers that make the process table as long as a desktop's.
std::vector<pid_t> StartFillers(int count) {
    std::vector<pid_t> fillers;
    const std::vector<std::string> env = bench::Environment();
    for (int i = 0; i < count; ++i) {
        const pid_t pid = SpawnProcess({"/bin/sleep", "3600", "filler-" + std::to_string(i)}, env, -1, "/dev/null");
        if (pid > 0) fillers.push_back(pid);
    }
    return fillers;
}

int CountProcesses() {
    int count = 0;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') ++count;
        closedir(dir);
    }
    return count;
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
    PrepareQtPlatform();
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
    // The engines register once the program's thread has dispatched their
    // connection (they answer at once while connecting), so the wait serves
    // the event loop.
    if (!ServeUntil([&] { return sim.WaitForRegisteredCount(2, 0); })) {
        std::fprintf(stderr, "bench_pingbell: the notification program's two engines did not register within 20 s\n");
        return 1;
    }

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
            })) {
            std::fprintf(stderr, "bench_pingbell: no bubble showed within 20 s of the event\n");
            return 1;
        }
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

    // GUI-thread time of one listing, against starting /bin/true, as the
    // process table grows to a desktop's size.
    auto threadCpuMs = [] {
        timespec now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    };
    const std::vector<std::string> plainEnv = bench::Environment();
    const int lookups = tiny ? 5 : 60;
    std::vector<pid_t> fillers;
    for (int fillerCount : tiny ? std::vector<int>{20} : std::vector<int>{20, 100, 250}) {
        const std::vector<pid_t> more = StartFillers(fillerCount - static_cast<int>(fillers.size()));
        fillers.insert(fillers.end(), more.begin(), more.end());
        std::printf("process table: %d processes (%zu fillers)\n", CountProcesses(), fillers.size());
        std::vector<double> lookupMs, lookupCpuMs, trueMs;
        for (int i = 0; i < lookups; ++i) {
            QElapsedTimer clock;
            const double cpu0 = threadCpuMs();
            clock.start();
            CBoardToolsLauncher().FindAlignerWindow();
            lookupMs.push_back(clock.nsecsElapsed() / 1e6);
            lookupCpuMs.push_back(threadCpuMs() - cpu0);
            clock.restart();
            const pid_t pid = SpawnProcess({"/bin/true"}, plainEnv, -1, "/dev/null");
            if (pid > 0) waitpid(pid, nullptr, 0);
            trueMs.push_back(clock.nsecsElapsed() / 1e6);
        }
        Print("GUI thread per listing", "ms", Summarise(lookupMs), Summarise(trueMs));
        std::printf("GUI thread CPU per listing   median %10.3f ms [%.3f .. %.3f]\n", Summarise(lookupCpuMs).median,
                    Summarise(lookupCpuMs).low, Summarise(lookupCpuMs).high);
        std::printf("listings over 5 ms: %ld of %d\n",
                    static_cast<long>(
                        std::count_if(lookupMs.begin(), lookupMs.end(), [](double ms) { return ms > 5; })),
                    lookups);
    }

    // The program itself, idle against the simulated service, beside the
    // bare Qt program. On the caller's X display when there is one.
    {
        const std::string simLog = std::string(root) + "/boardsim.log";
        const std::string portFile = std::string(root) + "/.com.ornexsoft.VXSDK";
        unlink(portFile.c_str());
        std::vector<std::string> env;
        const bool onX = getenv("DISPLAY") != nullptr;
        for (char** e = environ; *e; ++e) {
            if (onX && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) == 0) continue;
            env.push_back(*e);
        }
        int simInput[2];
        if (pipe2(simInput, O_CLOEXEC) != 0) return 1;
        const pid_t service =
            SpawnProcess({BOARDSIM_EXE, "--scenario", IDLE_SCENARIO}, env, simInput[0], simLog.c_str());
        close(simInput[0]);
        struct stat st;
        for (int i = 0; i < 500 && stat(portFile.c_str(), &st) != 0; ++i) usleep(20000);
        const int idleWindowMs = tiny ? 3000 : 60000;
        const int settleMs = tiny ? 1000 : 5000;
        const int runs = tiny ? 1 : 3;
        std::vector<double> total[2], own[2], children[2];
        int registrations = 0;
        for (int r = 0; r < runs; ++r) {
            for (int which = 0; which < 2; ++which) {
                const char* exe = which == 0 ? BASELINE_EXE : PINGBELL_EXE;
                const std::string out = std::string(root) + "/program.log";
                const pid_t pid = SpawnProcess({exe}, env, -1, out.c_str());
                if (pid <= 0) continue;
                if (which == 1) {
                    // Pingbell holds two engines: both register.
                    registrations += 2;
                    if (!WaitForLines(simLog, "registered conn=", registrations, 20000))
                        std::printf("Pingbell: its engines did not register with the service\n");
                }
                usleep(static_cast<useconds_t>(settleMs) * 1000);
                const SStatCpu before = ReadStatCpu(pid);
                usleep(static_cast<useconds_t>(idleWindowMs) * 1000);
                const SStatCpu after = ReadStatCpu(pid);
                bench::StopProcess(pid);
                if (before.ownMs < 0 || after.ownMs < 0) {
                    std::printf("%s ended during the idle window\n", exe);
                    continue;
                }
                const double seconds = idleWindowMs / 1000.0;
                own[which].push_back((after.ownMs - before.ownMs) / seconds);
                children[which].push_back((after.childrenMs - before.childrenMs) / seconds);
                total[which].push_back(own[which].back() + children[which].back());
            }
        }
        close(simInput[1]);
        bench::StopProcess(service);
        std::printf("program idle window %d s x %d (%s)\n", idleWindowMs / 1000, runs,
                    onX ? "X display" : "offscreen");
        if (!total[0].empty() && !total[1].empty()) {
            Print("Pingbell idle CPU in all", "ms/s", Summarise(total[1]), Summarise(total[0]));
            Print("Pingbell idle CPU own", "ms/s", Summarise(own[1]), Summarise(own[0]));
            Print("Pingbell idle CPU children", "ms/s", Summarise(children[1]), Summarise(children[0]));
        } else {
            std::printf("Pingbell idle: no complete run\n");
        }
    }
    for (pid_t pid : fillers) kill(pid, SIGKILL);
    for (pid_t pid : fillers) waitpid(pid, nullptr, 0);
    QDir(root).removeRecursively();
    return 0;
}
