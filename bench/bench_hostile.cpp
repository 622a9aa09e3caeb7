// The background programs beside a hostile board service: Pingbell and
// Dockmenu each run for a while (60 s by default) against the simulated
// service in one fault row after another, on a private X server with a
// system tray, and the run prints per program and row:
// - start-up: from exec until the program's window exists (Pingbell's host
//   window, the first of its windows) or its tray icon is docked (Dockmenu);
// - GUI frozen time and the longest freeze, from _NET_WM_PING round trips
//   every 100 ms (tools/pingprobe: round trips over 250 ms, joined);
// - peak and final resident memory, as ratios to the same program beside
//   the well-behaved service measured first in the same run;
// - SIGTERM to process end;
// - in the battery-low flood row, Pingbell's live bubble windows (shown
//   top-level windows, counted through X), peak and at the end, and whether
//   the row's goals are met (no freeze over 250 ms, peak RSS at most 1.5x).
// Dockmenu's icon is right-clicked as soon as it docks, in every row: the
// time until its menu shows is printed (and the well-behaved run, the RSS
// baseline, has opened its menu too).
// Dockmenu's Exit is measured too (Exit to process end, the GUI frozen
// meanwhile), and whether a start 1 s after Exit leaves exactly one running
// Dockmenu with its icon docked. Row quit-startup-slow: SIGTERM 3 s after
// the start beside a service that answers every request 9.5 s late. Rows
// quit-handshake, trickle-9s-startup and quit-exit: SIGTERM at other moments
// (see RunQuitDuringHandshake and RunQuitDuringExit). Row exit-stalled-tool:
// Exit to process end while the floating toolbar's port entry leads to a
// listener that accepts and never answers.
// Each figure is one run (a row takes a minute); run it through
// scripts/sandbox, as scripts/run-benchmarks does. --tiny runs each row for
// 2 s and only some rows (CI: only to keep it working); --seconds N and
// --rows a,b,c choose by the names the rows print (an unknown name is refused;
// exit-restart, which the exit row's run prints, runs that row; the
// well-behaved row always runs: it is the baseline).
// Rows silent, trickle-9s and hung-after-accept (a service that accepts the
// connection and never sends its handshake) print their goals too, for
// either program: its window (Dockmenu's icon) within 1.5 s of the start and
// no freeze over 250 ms from then on.
// Row late-start (Dockmenu, 80 s whatever --seconds says): a service that
// answers 12 s late for its first 40 s, then at once; the icon's state read
// from its pixels at 50 s and 75 s, and the time until the icon docks beside
// a service answering every request 9.5 s late.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchInstall.h"
#include "BenchProcess.h"

#include "PingProbe.h"
#include "SilentListener.h"

#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Starts a program with stdin from `stdinFd` (-1: /dev/null), output to
// `outPath`, and `extraFd` (when >= 0) as descriptor 3.
pid_t Spawn(const std::vector<std::string>& args, int stdinFd = -1, const char* outPath = "/dev/null",
            int extraFd = -1, int stdoutFd = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "bench_hostile: cannot start %s: %s\n", argv[0], std::strerror(rc));
        return -1;
    }
    return pid;
}

// Waits for the child to end; false when it is still running after `limitMs`.
bool WaitEnd(pid_t pid, int limitMs) {
    const Clock::time_point t0 = Clock::now();
    for (;;) {
        int status;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (MsSince(t0) >= limitMs) return false;
        usleep(2000);
    }
}

void Kill(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int RunTool(const std::vector<std::string>& args) {
    const pid_t pid = Spawn(args);
    if (pid <= 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long StatusKb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
    return -1;
}

bool Alive(pid_t pid) { return bench::ProcessAlive(pid); }

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The simulated service with scenario files layered in order; its standard
// input stays open (end of input quits it).
struct SService {
    pid_t pid = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
    std::thread reader;    // reads the service's output, keeps its answer to "streams"
    std::string streams;
};

void StartService(SService& s, const std::vector<std::string>& scenarios, const std::string& portFile) {
    unlink(portFile.c_str());
    int fds[2], out[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    std::vector<std::string> args{BOARDSIM_EXE};
    for (const std::string& file : scenarios) {
        args.push_back("--scenario");
        args.push_back(file);
    }
    s.pid = Spawn(args, fds[0], "/dev/null", -1, out[1]);
    close(fds[0]);
    close(out[1]);
    s.stdinFd = fds[1];
    s.stdoutFd = out[0];
    // Its log (a line per frame received) is read and dropped as it comes.
    s.reader = std::thread([&s] {
        std::string pending;
        char buffer[65536];
        ssize_t n;
        while ((n = read(s.stdoutFd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n <= 0) continue;
            pending.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                if (pending.compare(0, 8, "streams ") == 0) s.streams = pending.substr(8, end - 8);
                pending.erase(0, end + 1);
            }
        }
    });
    struct stat st;
    const Clock::time_point t0 = Clock::now();
    while (stat(portFile.c_str(), &st) != 0 && MsSince(t0) < 10000) usleep(10000);
}

// Asks for the stream figures, then ends the service (end of input).
void StopService(SService* s) {
    if (s->stdinFd >= 0) {
        const char command[] = "streams\n";
        if (write(s->stdinFd, command, sizeof command - 1) < 0) {
        }
        close(s->stdinFd);
    }
    s->stdinFd = -1;
    if (s->pid > 0 && !WaitEnd(s->pid, 5000)) Kill(s->pid);
    s->pid = -1;
    if (s->reader.joinable()) s->reader.join();
    if (s->stdoutFd >= 0) close(s->stdoutFd);
    s->stdoutFd = -1;
}

enum class EProgram { Pingbell, Dockmenu };

const char* NameOf(EProgram p) { return p == EProgram::Pingbell ? "Pingbell" : "Dockmenu"; }

// Pingbell: its first window (the host window the SDK attaches); Dockmenu:
// its tray icon, docked and shown.
Window FindWindow(pingprobe::CPingProbe& probe, EProgram program, pid_t pid) {
    std::vector<Window> windows = probe.WindowsOfPid(pid);
    std::sort(windows.begin(), windows.end());
    for (Window w : windows) {
        if (!probe.AdvertisesPing(w)) continue;
        if (program == EProgram::Pingbell && !probe.IsEmbedded(w)) return w;
        if (program == EProgram::Dockmenu && probe.IsEmbedded(w) && probe.IsShown(w)) return w;
    }
    return None;
}

// A shown window of the process that is not its tray icon: the menu.
Window FindMenu(pingprobe::CPingProbe& probe, pid_t pid) {
    for (Window w : probe.WindowsOfPid(pid))
        if (!probe.IsEmbedded(w) && probe.IsShown(w)) return w;
    return None;
}

template <class F>
bool WaitFor(F done, int limitMs, int stepMs = 10) {
    const Clock::time_point t0 = Clock::now();
    while (!done()) {
        if (MsSince(t0) >= limitMs) return false;
        usleep(static_cast<useconds_t>(stepMs) * 1000);
    }
    return true;
}

// Right-clicks the tray icon and waits for the menu; the menu window or None.
Window OpenMenu(pingprobe::CPingProbe& probe, Window icon, pid_t pid, int limitMs) {
    int x, y, w, h;
    if (!probe.Geometry(icon, &x, &y, &w, &h)) return None;
    RunTool({"xdotool", "mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2), "click", "3"});
    Window menu = None;
    WaitFor([&] { return (menu = FindMenu(probe, pid)) != None; }, limitMs);
    return menu;
}

struct SRow {
    std::string name;
    std::string description;
    std::vector<std::string> layers;  // over the suite scenario
    bool pingbell = true, dockmenu = true;
    bool countBubbles = false;  // Pingbell's shown bubble windows, counted through X
    // Goals printed for the row, for either program: its window (Pingbell's
    // host window, Dockmenu's docked icon) within 1.5 s of the start, and no
    // freeze over 250 ms from then on.
    bool connectGoals = false;
};

struct SRun {
    bool ran = false;
    double startupMs = -1;  // -1: no window within the run
    double menuMs = -1;  // Dockmenu: start until its menu showed (right-clicked at once)
    pingprobe::SPingResult ping;
    double pingedMs = 0;
    long peakKb = -1, finalKb = -1;
    double termMs = -1;  // -1: still running after the limit (killed)
    std::string streams;  // the service's stream frames: "sent=N dropped=M"
    int bubblesPeak = -1, bubblesFinal = -1;  // shown top-level windows of Pingbell (-1: not counted)
};

// Counts, every 500 ms on an X connection of its own (so the pings are not
// held up by the walk of the window tree), the shown top-level windows of a
// process: for Pingbell, whose host window stays hidden, its live bubbles.
class CBubbleCounter {
public:
    explicit CBubbleCounter(pid_t pid) {
        m_thread = std::thread([this, pid] {
            pingprobe::CPingProbe probe;
            if (!probe.Ok()) return;
            while (!m_bStop.load()) {
                int shown = 0;
                for (Window w : probe.WindowsOfPid(pid))
                    if (!probe.IsEmbedded(w) && probe.IsShown(w)) ++shown;
                m_iPeak.store(std::max(m_iPeak.load(), shown));
                m_iLast.store(shown);
                for (int i = 0; i < 50 && !m_bStop.load(); ++i) usleep(10000);
            }
        });
    }
    // Stops counting; the peak and the last count.
    void Stop(int* peak, int* last) {
        m_bStop.store(true);
        if (m_thread.joinable()) m_thread.join();
        *peak = m_iPeak.load();
        *last = m_iLast.load();
    }
    ~CBubbleCounter() {
        int peak, last;
        Stop(&peak, &last);
    }

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_iPeak{-1}, m_iLast{-1};
    std::thread m_thread;
};

struct SContext {
    std::string portFile;
    int seconds = 60;
    int termLimitMs = 60000;
};

SRun RunProgram(const SContext& context, EProgram program, const SRow& row, const std::string& exe) {
    SRun run;
    std::vector<std::string> scenarios{SUITE_SCENARIO};
    for (const std::string& layer : row.layers) scenarios.push_back(std::string(HOSTILE_SCENARIOS) + "/" + layer);
    SService service;
    StartService(service, scenarios, context.portFile);
    if (service.pid <= 0) return run;
    pingprobe::CPingProbe probe;
    if (!probe.Ok()) {
        StopService(&service);
        return run;
    }
    run.ran = true;
    const int durationMs = context.seconds * 1000;
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = Spawn({exe});
    std::unique_ptr<CBubbleCounter> bubbles;
    if (row.countBubbles && program == EProgram::Pingbell) bubbles.reset(new CBubbleCounter(pid));
    Window window = None;
    long peakSeen = 0;
    auto sample = [&] {
        const long rss = StatusKb(pid, "VmRSS:");
        if (rss > 0) run.finalKb = rss;
        peakSeen = std::max(peakSeen, StatusKb(pid, "VmHWM:"));
    };
    Clock::time_point lastSample = t0;
    WaitFor(
        [&] {
            if (MsSince(lastSample) >= 100) {
                sample();
                lastSample = Clock::now();
            }
            window = FindWindow(probe, program, pid);
            return window != None || !Alive(pid);
        },
        durationMs);
    if (window != None) {
        run.startupMs = MsSince(t0);
        // Dockmenu's icon is right-clicked as soon as it docks, as a user
        // would, while the pings go on: the time until the menu shows, then
        // Escape closes it. The clicks wait in the X server while the GUI
        // thread is busy.
        int menuStage = program == EProgram::Dockmenu ? 0 : 3;
        double lastMenuCheck = -1000;
        std::vector<pid_t> tools;
        const Clock::time_point p0 = Clock::now();
        run.ping = probe.Run(window, durationMs, 100, 250, [&](double ms) {
            if (ms - std::chrono::duration<double, std::milli>(lastSample - p0).count() >= 100) {
                sample();
                lastSample = Clock::now();
            }
            int x, y, w, h;
            if (menuStage == 0 && probe.Geometry(window, &x, &y, &w, &h)) {
                tools.push_back(Spawn({"xdotool", "mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2),
                                       "click", "3"}));
                menuStage = 1;
            } else if (menuStage == 1 && ms - lastMenuCheck >= 100) {
                lastMenuCheck = ms;
                if (FindMenu(probe, pid) != None) {
                    run.menuMs = MsSince(t0);
                    tools.push_back(Spawn({"xdotool", "key", "Escape"}));
                    menuStage = 2;
                }
            }
            return Alive(pid);
        });
        run.pingedMs = MsSince(p0);
        for (pid_t tool : tools)
            if (tool > 0 && !WaitEnd(tool, 5000)) Kill(tool);
    }
    sample();
    run.peakKb = peakSeen;
    if (bubbles) bubbles->Stop(&run.bubblesPeak, &run.bubblesFinal);
    const Clock::time_point term = Clock::now();
    kill(pid, SIGTERM);
    if (WaitEnd(pid, context.termLimitMs)) run.termMs = MsSince(term);
    else Kill(pid);
    StopService(&service);
    run.streams = service.streams;
    return run;
}

struct SExit {
    bool ran = false;
    double exitMs = -1;  // Exit to process end
    pingprobe::SPingResult ping;
    bool menuOpened = false;
    bool menuAnswered = false;  // the menu's window answered pings before Exit
    double windowGoneMs = -1;   // when the menu's window was destroyed, after Exit
    int running = -1;         // Dockmenu processes running after the hand-over
    bool iconDocked = false;  // and one of them shows its icon
};

// Opens the menu of a started Dockmenu and chooses Exit (its last entry).
// The window to ping through Exit: the menu's, pinged until Exit destroys
// it (`answered`: it answered pings while the menu was open).
bool ChooseExit(pingprobe::CPingProbe& probe, pid_t pid, int limitMs, Window* menu, bool* answered = nullptr) {
    Window icon = None;
    if (!WaitFor([&] { return (icon = FindWindow(probe, EProgram::Dockmenu, pid)) != None; }, limitMs)) return false;
    usleep(1000000);  // start-up settles
    *menu = OpenMenu(probe, icon, pid, limitMs);
    if (*menu == None) return false;
    const pingprobe::SPingResult open = probe.Run(*menu, 500);
    if (answered) *answered = open.iAnswered > 0;
    RunTool({"xdotool", "key", "Up", "Return"});
    return true;
}

SExit RunExit(const SContext& context, const std::string& exe) {
    SExit result;
    const int limitMs = std::max(10000, context.seconds * 1000);
    // Exit to process end, with pings through it.
    {
        SService service;
        StartService(service, {SUITE_SCENARIO}, context.portFile);
        pingprobe::CPingProbe probe;
        if (service.pid <= 0 || !probe.Ok()) return result;
        result.ran = true;
        const pid_t pid = Spawn({exe});
        Window menu = None;
        if (ChooseExit(probe, pid, limitMs, &menu, &result.menuAnswered)) {
            result.menuOpened = true;
            const Clock::time_point t0 = Clock::now();
            // Pinged while the window exists: once Exit has closed the menu
            // nothing of Dockmenu is left to answer, and unanswered pings
            // would say nothing about its GUI thread.
            result.ping = probe.Run(menu, context.termLimitMs, 100, 250, [&](double ms) {
                int x, y, width, height;
                if (!probe.Geometry(menu, &x, &y, &width, &height)) {
                    result.windowGoneMs = ms;
                    return false;
                }
                int status;
                return waitpid(pid, &status, WNOHANG) != pid;
            });
            if (WaitEnd(pid, std::max(0, context.termLimitMs - static_cast<int>(MsSince(t0)))))
                result.exitMs = MsSince(t0);
        }
        if (!WaitEnd(pid, 0)) Kill(pid);
        StopService(&service);
    }
    // A start 1 s after Exit: exactly one Dockmenu runs, its icon docked.
    {
        SService service;
        StartService(service, {SUITE_SCENARIO}, context.portFile);
        pingprobe::CPingProbe probe;
        if (service.pid <= 0 || !probe.Ok()) return result;
        const pid_t first = Spawn({exe});
        Window menu = None;
        pid_t second = -1;
        if (ChooseExit(probe, first, limitMs, &menu)) {
            usleep(1000000);
            second = Spawn({exe});
            // Both get their time, up to 30 s also in --tiny: the first to
            // end (Exit closes the tools first), the second to take over or
            // give way. It settles once the first has ended and the second
            // has either docked its icon or ended too.
            const Clock::time_point t0 = Clock::now();
            while (MsSince(t0) < 30000) {
                int status;
                waitpid(first, &status, WNOHANG);
                waitpid(second, &status, WNOHANG);
                if (!Alive(first) && (!Alive(second) || FindWindow(probe, EProgram::Dockmenu, second) != None)) break;
                usleep(20000);
            }
            result.running = (Alive(first) ? 1 : 0) + (Alive(second) ? 1 : 0);
            result.iconDocked = (Alive(first) && FindWindow(probe, EProgram::Dockmenu, first) != None) ||
                                (Alive(second) && FindWindow(probe, EProgram::Dockmenu, second) != None);
        }
        for (pid_t pid : {first, second}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            if (!WaitEnd(pid, 10000)) Kill(pid);
        }
        StopService(&service);
    }
    return result;
}

std::string Seconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

std::string Ratio(long value, long baseline) {
    if (value <= 0) return "-";
    char text[64];
    if (baseline > 0)
        std::snprintf(text, sizeof text, "%.0f MB (%.2fx)", value / 1024.0, static_cast<double>(value) / baseline);
    else
        std::snprintf(text, sizeof text, "%.0f MB", value / 1024.0);
    return text;
}

// Row "quit-startup-slow": a quit during start-up beside a slow service.
// Every reply comes 9.5 s after its request (so no request times out and
// none fails fast), and SIGTERM comes 3 s after the start, while the program
// still waits in its start-up requests. Goal: process end at most 3 s after
// the signal, exit 0.
struct SStartUpQuit {
    bool ran = false;
    bool windowAtSignal = false;  // its window (Pingbell) or docked icon (Dockmenu) existed
    double termMs = -1;           // -1: still running after the limit (killed)
    int exitCode = -1;            // -1: ended by a signal
};

SStartUpQuit RunStartUpQuit(const SContext& context, EProgram program, const std::string& exe) {
    SStartUpQuit result;
    SService service;
    StartService(service, {SUITE_SCENARIO, std::string(HOSTILE_SCENARIOS) + "/slow-9500.json"}, context.portFile);
    pingprobe::CPingProbe probe;
    if (service.pid <= 0 || !probe.Ok()) {
        StopService(&service);
        return result;
    }
    result.ran = true;
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = Spawn({exe});
    while (MsSince(t0) < 3000 && Alive(pid)) usleep(5000);
    result.windowAtSignal = FindWindow(probe, program, pid) != None;
    const Clock::time_point term = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, context.termLimitMs, 2);
    if (ended) {
        result.termMs = MsSince(term);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        Kill(pid);
    }
    StopService(&service);
    return result;
}

void PrintStartUpQuit(const SContext& context, const char* name, const SStartUpQuit& run) {
    if (!run.ran) {
        std::printf("%-17s %-9s could not run (service or display)\n", "quit-startup-slow", name);
        return;
    }
    const bool met = run.termMs >= 0 && run.termMs <= 3000 && run.exitCode == 0;
    std::printf("%-17s %-9s SIGTERM 3 s after the start (%s), every reply 9.5 s late: process end %s after it, exit "
                "%d -> %s; load %s\n",
                "quit-startup-slow", name, run.windowAtSignal ? "window up" : "no window yet",
                run.termMs < 0 ? ("> " + Seconds(context.termLimitMs)).c_str() : Seconds(run.termMs).c_str(),
                run.exitCode, met ? "goal <= 3 s met" : "goal <= 3 s NOT met", LoadAverage().c_str());
    std::printf("summary quit-startup-slow %s term_ms=%.0f exit=%d window_at_signal=%d\n", name, run.termMs,
                run.exitCode, run.windowAtSignal ? 1 : 0);
}

// Row "late-start": Dockmenu beside a service that, for its first 40 s,
// answers every request 12 s after it came (past the SDK's 10 s time-out)
// and every later one at once, with no board event. The icon's state is read
// from its pixels through X every 250 ms (as a user sees it), the GUI's
// freezes through _NET_WM_PING, for 80 s from the start: the icon's state at
// 50 s and 75 s and since when it has been right (normal: the suite's board
// 1 is healthy). Goal: right within 10 s of the service answering again (by
// 50 s), no freeze over 250 ms. Then, beside a service answering every
// request 9.5 s late, the time until the icon's picture shows in the tray
// (goal: 1 s; the tray docks the icon of a GUI thread held up too, but
// nothing is painted in it).
struct SLateStart {
    bool ran = false;
    double startupMs = -1;  // until the icon docked
    double shownMs = -1;    // until its picture showed (readable)
    int stateAt50 = -1, stateAt75 = -1;
    double rightSinceMs = -1;  // from then on every reading was normal; -1: not right at the end
    pingprobe::SPingResult ping;
    double slowStartupMs = -1;  // beside the 9.5 s service: until the icon's picture showed in the tray
};

// The tray icon's state from its pixels: 2 error (red), 1 warning (yellow),
// 0 normal (the blue frame alone), -1 not readable or no icon.
int IconState(pingprobe::CPingProbe& probe, Window icon) {
    Display* display = probe.GetDisplay();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, icon, &attributes) || attributes.map_state != IsViewable) return -1;
    XImage* image = XGetImage(display, icon, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return -1;
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return mask ? static_cast<int>(((pixel >> shift) & mask) * 255 / mask) : 0;
    };
    auto near = [](int r, int g, int b, int R, int G, int B, int tolerance) {
        return std::abs(r - R) <= tolerance && std::abs(g - G) <= tolerance && std::abs(b - B) <= tolerance;
    };
    int blue = 0, yellow = 0, red = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const int r = channel(pixel, image->red_mask), g = channel(pixel, image->green_mask),
                      b = channel(pixel, image->blue_mask);
            if (near(r, g, b, 22, 92, 170, 30)) ++blue;
            if (near(r, g, b, 255, 200, 0, 40)) ++yellow;
            if (near(r, g, b, 215, 25, 25, 40)) ++red;
        }
    XDestroyImage(image);
    if (blue < 20) return -1;
    if (red >= 10) return 2;
    if (yellow >= 10) return 1;
    return 0;
}

SLateStart RunLateStart(const SContext& context, const std::string& exe) {
    SLateStart result;
    const int durationMs = 80000;
    {
        SService service;
        StartService(service, {SUITE_SCENARIO, std::string(HOSTILE_SCENARIOS) + "/late-12s-for-40s.json"},
                     context.portFile);
        pingprobe::CPingProbe probe;
        if (service.pid <= 0 || !probe.Ok()) {
            StopService(&service);
            return result;
        }
        result.ran = true;
        const Clock::time_point t0 = Clock::now();
        const pid_t pid = Spawn({exe});
        Window icon = None;
        WaitFor([&] { return (icon = FindWindow(probe, EProgram::Dockmenu, pid)) != None || !Alive(pid); },
                durationMs);
        std::vector<std::pair<double, int>> readings;  // ms since the start, state
        if (icon != None) {
            result.startupMs = MsSince(t0);
            double lastReading = -1000;
            result.ping = probe.Run(icon, durationMs - static_cast<int>(result.startupMs), 100, 250, [&](double ms) {
                if (ms - lastReading >= 250) {
                    lastReading = ms;
                    readings.emplace_back(MsSince(t0), IconState(probe, icon));
                }
                return Alive(pid);
            });
        }
        for (const auto& reading : readings) {
            if (result.shownMs < 0 && reading.second >= 0) result.shownMs = reading.first;
            if (reading.first <= 50000) result.stateAt50 = reading.second;
            if (reading.first <= 75000) result.stateAt75 = reading.second;
            if (reading.second != 0) result.rightSinceMs = -1;
            else if (result.rightSinceMs < 0) result.rightSinceMs = reading.first;
        }
        kill(pid, SIGTERM);
        if (!WaitEnd(pid, context.termLimitMs)) Kill(pid);
        StopService(&service);
    }
    {
        SService service;
        StartService(service, {SUITE_SCENARIO, std::string(HOSTILE_SCENARIOS) + "/slow-9500.json"},
                     context.portFile);
        pingprobe::CPingProbe probe;
        if (service.pid > 0 && probe.Ok()) {
            // Docked is not enough: a GUI thread held up docks the icon
            // (the tray does it) but paints nothing.
            const Clock::time_point t0 = Clock::now();
            const pid_t pid = Spawn({exe});
            Window icon = None;
            if (WaitFor(
                    [&] {
                        if (icon == None) icon = FindWindow(probe, EProgram::Dockmenu, pid);
                        return (icon != None && IconState(probe, icon) >= 0) || !Alive(pid);
                    },
                    30000) &&
                Alive(pid))
                result.slowStartupMs = MsSince(t0);
            kill(pid, SIGTERM);
            if (!WaitEnd(pid, context.termLimitMs)) Kill(pid);
        }
        StopService(&service);
    }
    return result;
}

void PrintLateStart(const SLateStart& run) {
    if (!run.ran || run.startupMs < 0) {
        std::printf("%-13s %-9s could not run (service, display or no icon)\n", "late-start", "Dockmenu");
        return;
    }
    static const char* const kStates[] = {"normal", "warning", "error"};
    auto state = [](int s) { return s >= 0 && s <= 2 ? kStates[s] : "unreadable"; };
    const bool rightMet = run.rightSinceMs >= 0 && run.rightSinceMs <= 50000;
    const bool freezeMet = run.ping.dLongestMs <= 250;
    std::printf("%-13s %-9s answers 12 s late for 40 s, then at once: icon docked %s, its picture shown %s after start; "
                "icon at 50 s %s, at 75 s %s; right (normal) since %s (goal: by 50 s) -> %s; frozen %s, longest %s "
                "(goal: none over 250 ms) -> %s; load %s\n",
                "late-start", "Dockmenu", Seconds(run.startupMs).c_str(),
                run.shownMs < 0 ? "never" : Seconds(run.shownMs).c_str(), state(run.stateAt50), state(run.stateAt75),
                run.rightSinceMs < 0 ? "never" : Seconds(run.rightSinceMs).c_str(), rightMet ? "goal met" : "goal NOT met",
                Seconds(run.ping.dFrozenMs).c_str(), Seconds(run.ping.dLongestMs).c_str(),
                freezeMet ? "goal met" : "goal NOT met", LoadAverage().c_str());
    std::printf("%-13s %-9s every request answered 9.5 s late: icon's picture in the tray %s after start (goal: 1 s) "
                "-> %s\n",
                "late-start", "Dockmenu", run.slowStartupMs < 0 ? "never" : Seconds(run.slowStartupMs).c_str(),
                run.slowStartupMs >= 0 && run.slowStartupMs <= 1000 ? "goal met" : "goal NOT met");
    std::printf("summary late-start Dockmenu startup_ms=%.0f shown_ms=%.0f state_50s=%d state_75s=%d "
                "right_since_ms=%.0f frozen_ms=%.0f longest_ms=%.0f slow_startup_ms=%.0f\n",
                run.startupMs, run.shownMs, run.stateAt50, run.stateAt75, run.rightSinceMs, run.ping.dFrozenMs, run.ping.dLongestMs,
                run.slowStartupMs);
}

// Rows "quit-handshake", "trickle-9s-startup" and "quit-exit": a quit signal
// at a moment when the program waits on the service or on Exit's work. Goal:
// process end at most 3 s after the signal, exit 0.
// - quit-handshake: a service that accepts the connection and never sends
//   its 16-byte handshake (what a stopped or hung service looks like: the
//   kernel still accepts into the listen backlog); SIGTERM 1 s after the
//   start.
// - trickle-9s-startup: the trickle row's service (its handshake one byte
//   every 9 s); SIGTERM 1 s after the start, during the handshake.
// - quit-exit: Dockmenu; SIGTERM 1 s after its menu's Exit was chosen (Exit
//   still sends its window messages to the tools, here none running).
struct SMomentQuit {
    bool ran = false;
    double termMs = -1;  // -1: still running after the limit (killed)
    int exitCode = -1;   // -1: ended by a signal
};

// SIGTERM now; waits for the end (killed after the limit).
void QuitAndMeasure(const SContext& context, pid_t pid, SMomentQuit* result) {
    const Clock::time_point term = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, context.termLimitMs, 2)) {
        result->termMs = MsSince(term);
        result->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        Kill(pid);
    }
}

SMomentQuit RunQuitDuringHandshake(const SContext& context, const std::string& exe, bool trickled) {
    SMomentQuit result;
    SService service;
    std::unique_ptr<testenv::CSilentListener> listener;
    if (trickled) {
        StartService(service, {SUITE_SCENARIO, std::string(HOSTILE_SCENARIOS) + "/trickle-9s.json"}, context.portFile);
        if (service.pid <= 0) return result;
    } else {
        listener.reset(new testenv::CSilentListener());
        if (listener->Port() == 0) return result;
        std::ofstream(context.portFile) << listener->PortFileText();
    }
    result.ran = true;
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = Spawn({exe});
    while (MsSince(t0) < 1000 && Alive(pid)) usleep(5000);
    QuitAndMeasure(context, pid, &result);
    if (trickled) StopService(&service);
    else unlink(context.portFile.c_str());
    return result;
}

SMomentQuit RunQuitDuringExit(const SContext& context, const std::string& exe) {
    SMomentQuit result;
    SService service;
    StartService(service, {SUITE_SCENARIO}, context.portFile);
    pingprobe::CPingProbe probe;
    if (service.pid <= 0 || !probe.Ok()) {
        StopService(&service);
        return result;
    }
    const pid_t pid = Spawn({exe});
    Window menu = None;
    if (ChooseExit(probe, pid, std::max(10000, context.seconds * 1000), &menu)) {
        result.ran = true;
        usleep(1000000);
        QuitAndMeasure(context, pid, &result);
    }
    if (!WaitEnd(pid, 0)) Kill(pid);
    StopService(&service);
    return result;
}

// Row "exit-stalled-tool": Dockmenu's Exit while the floating toolbar's port
// entry leads to a listener that accepts and never answers (a stopped
// toolbar, or another program on a stale port). Goal: process end at most
// 3 s after Exit, exit 0 (the menu's Exit closes the tools, not a signal).
SMomentQuit RunExitBesideAStalledTool(const SContext& context, const std::string& exe) {
    SMomentQuit result;
    testenv::CSilentListener toolbar;
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    const std::string folder =
        (config && *config ? std::string(config) : std::string(home ? home : "") + "/.config") + "/ORNEX Technologies";
    const std::string entries = folder + "/IPCServerPort.conf";
    mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    if (toolbar.Port() == 0) return result;
    // The toolbar's handle is the row of its window class, 14.
    std::ofstream(entries) << "[libAppCommunicator]\n000000000000014=" << toolbar.Port() << "\n";
    SService service;
    StartService(service, {SUITE_SCENARIO}, context.portFile);
    pingprobe::CPingProbe probe;
    if (service.pid <= 0 || !probe.Ok()) {
        StopService(&service);
        unlink(entries.c_str());
        return result;
    }
    const pid_t pid = Spawn({exe});
    Window menu = None;
    if (ChooseExit(probe, pid, std::max(10000, context.seconds * 1000), &menu)) {
        result.ran = true;
        const Clock::time_point exit = Clock::now();
        int status = 0;
        if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, context.termLimitMs, 2)) {
            result.termMs = MsSince(exit);
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    if (!WaitEnd(pid, 0)) Kill(pid);
    StopService(&service);
    unlink(entries.c_str());
    return result;
}

void PrintMomentQuit(const SContext& context, const char* row, const char* name, const char* moment,
                     const SMomentQuit& run) {
    if (!run.ran) {
        std::printf("%-17s %-9s could not run (service, display or menu)\n", row, name);
        return;
    }
    const bool met = run.termMs >= 0 && run.termMs <= 3000 && run.exitCode == 0;
    std::printf("%-17s %-9s SIGTERM %s: process end %s after it, exit %d -> %s; load %s\n", row, name, moment,
                run.termMs < 0 ? ("> " + Seconds(context.termLimitMs)).c_str() : Seconds(run.termMs).c_str(),
                run.exitCode, met ? "goal <= 3 s met" : "goal <= 3 s NOT met", LoadAverage().c_str());
    std::printf("summary %s %s term_ms=%.0f exit=%d\n", row, name, run.termMs, run.exitCode);
}

// A private X server on a display number free for every process.
pid_t StartDisplay() {
    pid_t xvfb = -1;
    const int number = testenv::StartXvfb({"-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, &xvfb, true);
    if (number < 0) return -1;
    setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
    return xvfb;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);  // rows show as they finish, also in a log file
    SContext context;
    std::set<std::string> only;
    bool tiny = false;
    std::string pingbellExe, dockmenuExe;  // other builds of the programs
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tiny") {
            tiny = true;
        } else if ((a == "--pingbell" || a == "--dockmenu") && i + 1 < argc) {
            (a == "--pingbell" ? pingbellExe : dockmenuExe) = argv[++i];
        } else if (a == "--seconds" && i + 1 < argc) {
            context.seconds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--rows" && i + 1 < argc) {
            std::string list = argv[++i];
            size_t at = 0;
            while (at <= list.size()) {
                const size_t comma = std::min(list.find(',', at), list.size());
                only.insert(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else {
            std::fprintf(stderr, "usage: bench_hostile [--tiny] [--seconds N] [--rows NAME,...] [--pingbell EXE] "
                                 "[--dockmenu EXE]\n");
            return 2;
        }
    }
    const std::vector<SRow> rows = {
        {"well-behaved", "the suite scenario, nothing hostile (the baseline)", {}},
        {"flood-100k", "floods 100 000 battery events (163) a second", {"flood-163-100k.json"}},
        {"flood-5k", "5 000 battery events a second", {"flood-163-5k.json"}},
        {"flood-low-5k", "flood of battery-low events: 5 000 a second of 163 with status 1 (a bubble each)",
         {"flood-163-low-5k.json"}, true, false, true},
        {"flap-64x20", "64 boards, every board changing 20 times a second", {"flap-64x20.json"}},
        {"silent", "handshakes, then never answers", {"silent-after-handshake.json"}, true, true, false, true},
        {"trickle-9s", "sends its 16-byte handshake one byte every 9 s", {"trickle-9s.json"}, true, true, false, true},
        {"hung-after-accept", "accepts the connection, never sends its handshake", {"silent.json"}, true, true, false,
         true},
        {"noreply-353", "never answers the legacy-product request (353)", {"noreply-353.json"}, false, true},
    };
    // The rows outside the table, each selected by the name it prints.
    const std::set<std::string> otherRows = {
        "noreply-353-flap", "late-start", "quit-startup-slow", "quit-handshake", "trickle-9s-startup",
        "quit-exit",        "exit",       "exit-stalled-tool"};
    // Rows that another row's run prints: asked for by their own name, they
    // run that row.
    const std::map<std::string, std::string> printedBy = {{"exit-restart", "exit"}};
    for (const std::string& name : std::set<std::string>(only)) {
        const bool inTable = std::any_of(rows.begin(), rows.end(), [&](const SRow& row) { return row.name == name; });
        const auto printer = printedBy.find(name);
        if (printer != printedBy.end()) {
            only.insert(printer->second);
        } else if (!inTable && !otherRows.count(name)) {
            std::fprintf(stderr, "bench_hostile: --rows: no row named \"%s\"\n", name.c_str());
            return 2;
        }
    }
    if (tiny) {
        context.seconds = 2;
        context.termLimitMs = 5000;
        if (only.empty()) only = {"flood-5k", "flood-low-5k", "flap-64x20", "silent", "exit"};
    }
    const char* home = getenv("HOME");
    if (!home) return 1;
    context.portFile = std::string(home) + "/.com.ornexsoft.VXSDK";

    const pid_t xvfb = StartDisplay();
    if (xvfb <= 0) {
        std::printf("bench_hostile: Xvfb did not start; skipped\n");
        return 0;
    }
    const pid_t tray = Spawn({"trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height",
                              "32", "--transparent", "false", "--SetDockType", "true", "--expand", "false"});
    unsetenv("DESKTOP_SESSION");

    const std::string install = PrepareInstall("bench_hostile");

    struct SProgram {
        EProgram program;
        std::string exe;
    };
    std::vector<SProgram> programs;
    programs.push_back({EProgram::Pingbell, pingbellExe.empty() ? PINGBELL_EXE : pingbellExe});
    programs.push_back({EProgram::Dockmenu, dockmenuExe.empty() ? DOCKMENU_EXE : dockmenuExe});
    std::printf("bench_hostile: %s, %s\n", programs[0].exe.c_str(), programs[1].exe.c_str());

    std::printf("bench_hostile: %d s per row, load average %s, %u CPUs\n", context.seconds, LoadAverage().c_str(),
                std::thread::hardware_concurrency());
    std::map<std::string, long> basePeak, baseFinal;
    std::printf("\n%-13s %-9s %-10s %-18s %-9s %-18s %-18s %-10s %s\n", "row", "program", "start-up", "frozen",
                "longest", "peak RSS (ratio)", "final RSS (ratio)", "SIGTERM", "load");
    for (const SRow& row : rows) {
        if (!only.empty() && !only.count(row.name) && row.name != "well-behaved") continue;
        for (const SProgram& p : programs) {
            if ((p.program == EProgram::Pingbell && !row.pingbell) || (p.program == EProgram::Dockmenu && !row.dockmenu))
                continue;
            const SRun run = RunProgram(context, p.program, row, p.exe);
            const std::string name = NameOf(p.program);
            if (!run.ran) {
                std::printf("%-13s %-9s could not run (service or display)\n", row.name.c_str(), name.c_str());
                continue;
            }
            if (row.name == "well-behaved") {
                basePeak[name] = run.peakKb;
                baseFinal[name] = run.finalKb;
            }
            const std::string frozen = run.startupMs < 0 ? std::string("no window")
                                                         : Seconds(run.ping.dFrozenMs) + " of " + Seconds(run.pingedMs);
            std::printf("%-13s %-9s %-10s %-18s %-9s %-18s %-18s %-10s %s\n", row.name.c_str(), name.c_str(),
                        run.startupMs < 0 ? ("> " + Seconds(context.seconds * 1000.0)).c_str() : Seconds(run.startupMs).c_str(),
                        frozen.c_str(), run.startupMs < 0 ? "-" : Seconds(run.ping.dLongestMs).c_str(),
                        Ratio(run.peakKb, basePeak[name]).c_str(), Ratio(run.finalKb, baseFinal[name]).c_str(),
                        run.termMs < 0 ? ("> " + Seconds(context.termLimitMs)).c_str() : Seconds(run.termMs).c_str(),
                        LoadAverage().c_str());
            if (!row.layers.empty() && run.streams.find("sent=0 dropped=0") == std::string::npos)
                std::printf("%-13s %-9s the service's stream frames over the run: %s\n", row.name.c_str(),
                            name.c_str(), run.streams.c_str());
            if (row.countBubbles && run.bubblesPeak >= 0) {
                // The row's goals: no single freeze over 250 ms, peak RSS at
                // most 1.5x the well-behaved row.
                // A --tiny row is too short to show that they hold over a
                // row; what it did see breaks them all the same.
                const bool freezeMet = run.startupMs >= 0 && run.ping.dLongestMs <= 250;
                const bool memoryMet = basePeak[name] > 0 && run.peakKb <= 1.5 * basePeak[name];
                const char* held = tiny ? "not measured in --tiny" : "met";
                std::printf("%-13s %-9s live bubble windows (shown, through X): peak %d, at the end %d; longest "
                            "freeze <= 250 ms %s, peak RSS <= 1.5x %s\n",
                            row.name.c_str(), name.c_str(), run.bubblesPeak, run.bubblesFinal,
                            freezeMet ? held : "NOT met", memoryMet ? held : "NOT met");
                std::printf("summary %s %s bubbles_peak=%d bubbles_final=%d\n", row.name.c_str(), name.c_str(),
                            run.bubblesPeak, run.bubblesFinal);
            }
            if (row.connectGoals) {
                // The pings start once the window exists: a window that comes
                // late is a GUI thread that waited, which the first goal shows.
                const bool windowMet = run.startupMs >= 0 && run.startupMs <= 1500;
                const bool freezeMet = run.startupMs >= 0 && run.ping.dLongestMs <= 250;
                std::printf("%-13s %-9s %s within 1.5 s %s, longest freeze <= 250 ms %s\n", row.name.c_str(),
                            name.c_str(), p.program == EProgram::Dockmenu ? "icon shown" : "window",
                            windowMet ? "met" : "NOT met", freezeMet ? "met" : "NOT met");
            }
            if (p.program == EProgram::Dockmenu && run.startupMs >= 0)
                std::printf("%-13s %-9s menu first opened %s after start\n", row.name.c_str(), name.c_str(),
                            run.menuMs < 0 ? "never" : Seconds(run.menuMs).c_str());
            std::printf("summary %s %s startup_ms=%.0f frozen_ms=%.0f longest_ms=%.0f pinged_ms=%.0f peak_kb=%ld "
                        "final_kb=%ld peak_ratio=%.2f final_ratio=%.2f term_ms=%.0f\n",
                        row.name.c_str(), name.c_str(), run.startupMs, run.ping.dFrozenMs, run.ping.dLongestMs,
                        run.pingedMs, run.peakKb, run.finalKb,
                        basePeak[name] > 0 ? static_cast<double>(run.peakKb) / basePeak[name] : 0.0,
                        baseFinal[name] > 0 ? static_cast<double>(run.finalKb) / baseFinal[name] : 0.0, run.termMs);
            std::fflush(stdout);
        }
    }
    // Dockmenu beside a service that never answers the legacy question (353)
    // while a board changes every second: every status event runs the board
    // rule, and a time-out of 353 stands for 60 s, so the row runs twice the
    // rows' length (120 s by default) to take in the question asked again
    // after it. Goal: frozen at most 0.5 s in all, no single freeze over
    // 250 ms.
    if (only.empty() || only.count("noreply-353-flap")) {
        SContext twice = context;
        twice.seconds = 2 * context.seconds;
        const SRow row{"noreply-353-flap", "never answers 353 while a board changes every second",
                       {"noreply-353-flap-1s.json"}, false, true};
        const SRun run = RunProgram(twice, EProgram::Dockmenu, row, programs[1].exe);
        if (!run.ran || run.startupMs < 0) {
            std::printf("%-13s %-9s could not run (service, display or no icon)\n", row.name.c_str(), "Dockmenu");
        } else {
            const bool met = run.ping.dFrozenMs <= 500 && run.ping.dLongestMs <= 250;
            std::printf("%-13s %-9s %s: frozen %s of %s, longest %s (goal: at most 0.5 s in all, none over "
                        "250 ms) -> %s; peak RSS %s; SIGTERM %s; load %s\n",
                        row.name.c_str(), "Dockmenu", row.description.c_str(), Seconds(run.ping.dFrozenMs).c_str(),
                        Seconds(run.pingedMs).c_str(), Seconds(run.ping.dLongestMs).c_str(),
                        met ? "goal met" : "goal NOT met", Ratio(run.peakKb, basePeak["Dockmenu"]).c_str(),
                        run.termMs < 0 ? ("> " + Seconds(twice.termLimitMs)).c_str() : Seconds(run.termMs).c_str(),
                        LoadAverage().c_str());
            std::printf("summary %s Dockmenu frozen_ms=%.0f longest_ms=%.0f pinged_ms=%.0f peak_kb=%ld term_ms=%.0f "
                        "goal_met=%d\n",
                        row.name.c_str(), run.ping.dFrozenMs, run.ping.dLongestMs, run.pingedMs, run.peakKb,
                        run.termMs, met ? 1 : 0);
        }
    }
    // 80 s and more whatever --seconds says: its readings are at 50 s and
    // 75 s. Not in --tiny unless asked for.
    if ((only.empty() && !tiny) || only.count("late-start")) PrintLateStart(RunLateStart(context, programs[1].exe));
    if (only.empty() || only.count("quit-startup-slow"))
        for (const SProgram& p : programs) PrintStartUpQuit(context, NameOf(p.program), RunStartUpQuit(context, p.program, p.exe));
    if (only.empty() || only.count("quit-handshake"))
        for (const SProgram& p : programs)
            PrintMomentQuit(context, "quit-handshake", NameOf(p.program),
                            "1 s after the start, beside a service that accepts and never sends its handshake",
                            RunQuitDuringHandshake(context, p.exe, false));
    if (only.empty() || only.count("trickle-9s-startup"))
        for (const SProgram& p : programs)
            PrintMomentQuit(context, "trickle-9s-startup", NameOf(p.program),
                            "1 s after the start, during the handshake trickled one byte every 9 s",
                            RunQuitDuringHandshake(context, p.exe, true));
    if (only.empty() || only.count("quit-exit"))
        PrintMomentQuit(context, "quit-exit", "Dockmenu", "1 s after Exit was chosen",
                        RunQuitDuringExit(context, programs[1].exe));
    if (only.empty() || only.count("exit-stalled-tool")) {
        const SMomentQuit run = RunExitBesideAStalledTool(context, programs[1].exe);
        if (!run.ran) {
            std::printf("%-17s %-9s could not run (service, display or menu)\n", "exit-stalled-tool", "Dockmenu");
        } else {
            const bool met = run.termMs >= 0 && run.termMs <= 3000 && run.exitCode == 0;
            std::printf(
                "%-17s %-9s Exit beside a toolbar entry that accepts and never answers: process end %s "
                "after it, exit %d -> %s; load %s\n",
                "exit-stalled-tool", "Dockmenu",
                run.termMs < 0 ? ("> " + Seconds(context.termLimitMs)).c_str() : Seconds(run.termMs).c_str(),
                run.exitCode, met ? "goal <= 3 s met" : "goal <= 3 s NOT met", LoadAverage().c_str());
            std::printf("summary exit-stalled-tool Dockmenu exit_ms=%.0f exit=%d\n", run.termMs, run.exitCode);
        }
    }
    if (only.empty() || only.count("exit")) {
        const SExit exit = RunExit(context, programs[1].exe);
        if (!exit.ran || !exit.menuOpened) {
            std::printf("%-13s %-9s the menu did not open: Exit not measured\n", "exit", "Dockmenu");
        } else {
            const std::string pinged = exit.windowGoneMs < 0
                                           ? std::string("until the process ended")
                                           : "until the window was destroyed, " + Seconds(exit.windowGoneMs) +
                                                 " after Exit (nothing left to ping after that)";
            std::printf("%-13s %-9s Exit to process end %s, GUI frozen %s (longest %s) meanwhile, pinged through "
                        "the menu's window %s (%s pings before Exit); load %s\n",
                        "exit", "Dockmenu",
                        exit.exitMs < 0 ? ("not measured: still running after " + Seconds(context.termLimitMs)).c_str()
                                        : Seconds(exit.exitMs).c_str(),
                        Seconds(exit.ping.dFrozenMs).c_str(), Seconds(exit.ping.dLongestMs).c_str(), pinged.c_str(),
                        exit.menuAnswered ? "it answered" : "it did NOT answer", LoadAverage().c_str());
            std::printf("%-13s %-9s a start 1 s after Exit: %d Dockmenu running, icon %s -> %s\n", "exit-restart",
                        "Dockmenu", exit.running, exit.iconDocked ? "docked" : "not docked",
                        exit.running == 1 && exit.iconDocked ? "one running, docked (goal met)" : "goal NOT met");
            std::printf("summary exit Dockmenu exit_ms=%.0f frozen_ms=%.0f longest_ms=%.0f running_after_restart=%d "
                        "icon_docked=%d\n",
                        exit.exitMs, exit.ping.dFrozenMs, exit.ping.dLongestMs, exit.running, exit.iconDocked ? 1 : 0);
        }
    }
    kill(tray, SIGTERM);
    if (!WaitEnd(tray, 5000)) Kill(tray);
    kill(xvfb, SIGTERM);
    if (!WaitEnd(xvfb, 5000)) Kill(xvfb);
    if (!install.empty()) rmdir(install.c_str());
    return 0;
}
