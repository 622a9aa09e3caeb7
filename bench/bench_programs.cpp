// Figures of the suite's programs as a user meets them, each beside a bare Qt
// widgets program measured in the same run (bench_qt_baseline, which like
// the programs turns Qt's GL integration off, so it carries no graphics
// driver either):
// - start-up: from exec until the process's start-up work has settled (its
//   threads' CPU time stops growing for a quiet window);
// - peak resident memory 5 s after the start (VmHWM), Dockmenu's menu opened
//   once meanwhile as a user would; goal: Pingbell and Dockmenu at most 45 MB
//   each;
// - the report program's view mode ("Casefile 1") from exec to exit, against
//   the baseline started and quit at once;
// - idle cost of the background programs after start-up: CPU microseconds per
//   second and wake-ups (context switches) per second over a window.
// Each case runs several times; medians and ranges are printed. The programs
// run against the simulated board service (suite scenario) with a stand-in
// browser, on a private X server with a system tray (Dockmenu's icon docks,
// as on a desktop); run it through scripts/sandbox so
// HOME, settings and network are private. --pingbell, --dockmenu and
// --casefile EXE measure other builds of the programs (a before and after).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchInstall.h"
#include "BenchProcess.h"
#include "PingProbe.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Sum over the process's threads: CPU nanoseconds and context switches.
struct SUsage {
    unsigned long long cpuNs = 0;
    unsigned long long switches = 0;
    bool alive = false;
};

SUsage ReadUsage(pid_t pid) {
    SUsage usage;
    const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(taskDir.c_str());
    if (!dir) return usage;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string base = taskDir + "/" + entry->d_name;
        std::ifstream sched(base + "/schedstat");
        unsigned long long ns = 0;
        if (sched >> ns) usage.cpuNs += ns;
        std::ifstream status(base + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                usage.switches += std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
        }
    }
    closedir(dir);
    // Not yet a zombie. (CPU time is no sign: a process just started may
    // still read 0 until its first time slice is accounted.)
    usage.alive = bench::ProcessAlive(pid);
    return usage;
}

long PeakRssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.substr(6).c_str(), nullptr, 10);
    }
    return -1;
}

// inFd: the standard input (-1: /dev/null).
pid_t Spawn(const std::vector<std::string>& args, const char* outPath = "/dev/null", int inFd = -1) {
    return bench::SpawnProcess("bench_programs", args, bench::Environment(), inFd, outPath);
}

void Stop(pid_t pid) { bench::StopProcess(pid); }

struct SStartup {
    double ms = -1;
};

// Start-up settles when the CPU time grows by less than 1 ms over a quiet
// window; the figure is the time of the last growth before it.
SStartup MeasureStartup(pid_t pid, int quietMs, int limitMs) {
    SStartup result;
    const Clock::time_point t0 = Clock::now();
    unsigned long long lastNs = 0;
    double lastChangeMs = 0;
    while (MsSince(t0) < limitMs) {
        usleep(2000);
        const SUsage usage = ReadUsage(pid);
        if (!usage.alive) break;
        const double now = MsSince(t0);
        if (usage.cpuNs > lastNs + 1000000ULL || lastNs == 0) {
            lastNs = usage.cpuNs;
            lastChangeMs = now;
        } else if (now - lastChangeMs >= quietMs) {
            result.ms = lastChangeMs;
            break;
        }
    }
    return result;
}

struct SIdle {
    double cpuUsPerS = -1;
    double wakeupsPerS = -1;
};

SIdle MeasureIdle(pid_t pid, int windowMs) {
    const SUsage before = ReadUsage(pid);
    usleep(static_cast<useconds_t>(windowMs) * 1000);
    const SUsage after = ReadUsage(pid);
    SIdle idle;
    if (!before.alive || !after.alive) return idle;
    const double seconds = windowMs / 1000.0;
    idle.cpuUsPerS = (after.cpuNs - before.cpuNs) / 1000.0 / seconds;
    idle.wakeupsPerS = (after.switches - before.switches) / seconds;
    return idle;
}

double RunToExit(const std::vector<std::string>& args, int limitMs, int* exitCode) {
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = Spawn(args);
    if (pid <= 0) return -1;
    while (MsSince(t0) < limitMs) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return MsSince(t0);
        }
        usleep(1000);
    }
    Stop(pid);
    *exitCode = -1;
    return -1;
}

struct SStats {
    double median = 0, lo = 0, hi = 0;
    bool ok = false;
};

SStats Stats(std::vector<double> values) {
    SStats s;
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.median = values[values.size() / 2];
    s.lo = values.front();
    s.hi = values.back();
    s.ok = true;
    return s;
}

void PrintRow(const char* figure, const char* unit, const std::vector<double>& values,
              const std::vector<double>& baseline, std::map<std::string, double>* summary) {
    const SStats v = Stats(values), b = Stats(baseline);
    if (!v.ok) {
        std::printf("%-34s no successful run\n", figure);
        return;
    }
    std::printf("%-34s %10.1f %-6s [%.1f .. %.1f]", figure, v.median, unit, v.lo, v.hi);
    if (b.ok && b.median > 0) {
        std::printf("   baseline %.1f [%.1f .. %.1f]   ratio %.2fx", b.median, b.lo, b.hi, v.median / b.median);
        (*summary)[figure] = v.median / b.median;
    } else {
        (*summary)[figure] = v.median;
    }
    std::printf("\n");
}

// As a user would: right-clicks Dockmenu's tray icon once it is docked and
// closes the menu once it shows (its first window that is not the icon).
// False when the icon did not dock or the menu did not show in time.
bool OpenAndCloseTheMenu(pid_t pid, int limitMs) {
    pingprobe::CPingProbe x;
    if (!x.Ok()) return false;
    const Clock::time_point t0 = Clock::now();
    auto find = [&](bool embedded) {
        for (Window w : x.WindowsOfPid(pid))
            if (x.IsEmbedded(w) == embedded && x.IsShown(w)) return w;
        return Window(None);
    };
    Window icon = None;
    while ((icon = find(true)) == None && MsSince(t0) < limitMs) usleep(20000);
    int left, top, width, height;
    if (icon == None || !x.Geometry(icon, &left, &top, &width, &height)) return false;
    int code = 0;
    RunToExit({"/usr/bin/xdotool", "mousemove", std::to_string(left + width / 2), std::to_string(top + height / 2),
               "click", "3"}, 5000, &code);
    bool shown = false;
    while (!(shown = find(false) != None) && MsSince(t0) < limitMs) usleep(20000);
    RunToExit({"/usr/bin/xdotool", "key", "Escape"}, 5000, &code);
    return shown;
}

bool WaitForFile(const std::string& path, int limitMs) {
    const Clock::time_point t0 = Clock::now();
    struct stat st;
    while (MsSince(t0) < limitMs) {
        if (stat(path.c_str(), &st) == 0) return true;
        usleep(10000);
    }
    return false;
}

// The goal for the two programs that run all day.
const double kPeakGoalMb = 45.0;
const int kPeakAtMs = 5000;

}  // namespace

int main(int argc, char** argv) {
    bool tiny = false;
    std::map<std::string, std::string> exes = {{"baseline", BASELINE_EXE}};
    exes["Pingbell"] = PINGBELL_EXE;
    exes["Dockmenu"] = DOCKMENU_EXE;
    exes["Casefile"] = CASEFILE_EXE;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tiny") {
            tiny = true;
        } else if ((a == "--pingbell" || a == "--dockmenu" || a == "--casefile") && i + 1 < argc) {
            std::string name = a.substr(2);
            name[0] = static_cast<char>(std::toupper(name[0]));
            exes[name] = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bench_programs [--tiny] [--pingbell EXE] [--dockmenu EXE] [--casefile EXE]\n");
            return 2;
        }
    }
    const int repetitions = tiny ? 1 : 5;
    const int quietMs = tiny ? 150 : 300;
    const int idleMs = tiny ? 500 : 5000;

    bench::SPrivateDisplay display;
    if (!bench::StartPrivateDisplay("bench_programs", &display)) return 1;
    const char* home = getenv("HOME");
    if (!home) return 1;

    // The simulated service with the suite scenario, found through its port
    // file in this run's HOME. It serves until its standard input ends: a
    // pipe that stays open until the end of the run.
    const std::string portFile = std::string(home) + "/.com.ornexsoft.VXSDK";
    unlink(portFile.c_str());
    int commands[2];
    if (pipe2(commands, O_CLOEXEC) != 0) return 1;
    const pid_t sim = Spawn({BOARDSIM_EXE, "--scenario", BOARDSIM_SCENARIO}, "/dev/null", commands[0]);
    close(commands[0]);
    if (sim <= 0 || !WaitForFile(portFile, 10000)) {
        std::fprintf(stderr, "bench_programs: the simulated service did not start\n");
        Stop(sim);
        return 1;
    }

    const std::string install = PrepareInstall("bench_programs");

    // A browser stand-in first on PATH: the view mode opens the report in it.
    char binTemplate[] = "/tmp/bench_programs.XXXXXX";
    const std::string bin = mkdtemp(binTemplate) ? binTemplate : "";
    const std::string browser = bin + "/firefox";
    if (FILE* f = std::fopen(browser.c_str(), "w")) {
        std::fputs("#!/bin/sh\nexit 0\n", f);
        std::fclose(f);
        chmod(browser.c_str(), 0700);
    }
    const std::string path = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    unsetenv("DESKTOP_SESSION");

    struct SProgram {
        const char* name;
        std::string exe;
        bool background;
    };
    std::vector<SProgram> programs = {{"baseline", exes["baseline"], true}};
    for (const char* name : {"Pingbell", "Dockmenu"})
        if (exes.count(name)) programs.push_back({name, exes[name], true});
    for (const SProgram& p : programs) std::printf("bench_programs: %s %s\n", p.name, p.exe.c_str());

    std::map<std::string, std::vector<double>> startMs, peakMb, idleCpu, idleWakeups;
    for (int r = 0; r < repetitions; ++r) {
        for (const SProgram& p : programs) {
            const Clock::time_point t0 = Clock::now();
            const pid_t pid = Spawn({p.exe});
            const SStartup s = MeasureStartup(pid, quietMs, 30000);
            startMs[p.name].push_back(s.ms);
            if (std::strcmp(p.name, "Dockmenu") == 0 && !OpenAndCloseTheMenu(pid, 4000))
                std::printf("Dockmenu: its menu did not open (repetition %d)\n", r + 1);
            // The high-water mark 5 s after the start (later when start-up
            // itself took longer).
            const double left = kPeakAtMs - MsSince(t0);
            if (left > 0) usleep(static_cast<useconds_t>(left * 1000));
            const long peakKb = s.ms < 0 ? -1 : PeakRssKb(pid);
            peakMb[p.name].push_back(peakKb < 0 ? -1 : peakKb / 1024.0);
            const SIdle idle = MeasureIdle(pid, idleMs);
            idleCpu[p.name].push_back(idle.cpuUsPerS);
            idleWakeups[p.name].push_back(idle.wakeupsPerS);
            Stop(pid);
        }
    }

    std::vector<double> viewMs, baselineQuitMs;
    if (exes.count("Casefile")) {
        for (int r = 0; r < repetitions; ++r) {
            int code = 0;
            baselineQuitMs.push_back(RunToExit({exes["baseline"], "--quit"}, 30000, &code));
            viewMs.push_back(RunToExit({exes["Casefile"], "1"}, 60000, &code));
            if (code != 0) std::printf("Casefile 1 exited with %d\n", code);
        }
    }
    close(commands[1]);
    Stop(sim);
    unlink(browser.c_str());
    rmdir(bin.c_str());
    rmdir(install.c_str());

    std::printf("\nfigure                             median        [range]            (%d repetitions)\n",
                repetitions);
    std::map<std::string, double> summary;
    for (const SProgram& p : programs) {
        if (std::strcmp(p.name, "baseline") == 0) continue;
        const std::string start = std::string(p.name) + " start-up", peak = std::string(p.name) + " peak RSS at 5 s";
        PrintRow(start.c_str(), "ms", startMs[p.name], startMs["baseline"], &summary);
        PrintRow(peak.c_str(), "MB", peakMb[p.name], peakMb["baseline"], &summary);
    }
    if (exes.count("Casefile")) PrintRow("Casefile 1 run", "ms", viewMs, baselineQuitMs, &summary);
    for (const SProgram& p : programs) {
        const std::string cpu = std::string(p.name) + " idle CPU", wake = std::string(p.name) + " idle wake-ups";
        PrintRow(cpu.c_str(), "us/s", idleCpu[p.name], {}, &summary);
        PrintRow(wake.c_str(), "1/s", idleWakeups[p.name], {}, &summary);
    }
    // Every repetition counts: the goal holds for the highest peak.
    for (const SProgram& p : programs) {
        if (std::strcmp(p.name, "baseline") == 0) continue;
        const SStats peak = Stats(peakMb[p.name]);
        if (!peak.ok)
            std::printf("goal (%s peak RSS at 5 s <= %.0f MB): not measured (no successful run)\n", p.name, kPeakGoalMb);
        else
            std::printf("goal (%s peak RSS at 5 s <= %.0f MB, every repetition): highest %.1f MB -> %s\n", p.name,
                        kPeakGoalMb, peak.hi, peak.hi <= kPeakGoalMb ? "met" : "NOT met");
    }
    for (const auto& entry : summary) {
        std::string key = entry.first;
        std::replace(key.begin(), key.end(), ' ', '_');
        std::printf("summary %s %.2f\n", key.c_str(), entry.second);
    }
    return 0;
}
