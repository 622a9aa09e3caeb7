// The X server's cost of the window handles' per-thread window cache: a thread
// looks at a window (its connection then watches the window and its parent),
// and idles while another X client moves the parent many times; then the
// thread does one window operation. Every case runs on an Xvfb of its own,
// whose resident memory is read from /proc before and after the moves.
//
// Baselines, measured in the same run: the server's growth for the same moves
// with no thread watching (a fresh server; the thread looked at a window
// beside the moved parent instead, so it has its connection all the same),
// and the same operation on the same thread after one more move of the
// parent (a lookup after a single change).
// Goal: the server grows at most 2 MB, and the operation takes at most 10 ms.
//
// Usage: bench_window_cache [--tiny] [--repetitions 1-9] [--moves N]
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "BenchStats.h"
#include "BenchXWindows.h"
#include "TestEnv.h"
#include "VXSDKWnd.h"

namespace {

using bench::SpreadOf;
using bench::SpreadText;
using bench::SSpread;

using Clock = std::chrono::steady_clock;

// A thread that runs one task at a time for the caller and idles between
// them (blocked, doing nothing with its display connection).
class CWorker {
public:
    CWorker() : m_Thread([this] { Loop(); }) {}
    ~CWorker() {
        Run(nullptr);
        m_Thread.join();
    }
    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;

    // Runs `task` on the worker and returns when it is done (null: the
    // worker ends).
    void Run(std::function<void()> task) {
        std::unique_lock<std::mutex> hold(m_Lock);
        m_Task = std::move(task);
        m_bEnd = !m_Task;
        m_bPending = true;
        m_Changed.notify_all();
        m_Changed.wait(hold, [this] { return !m_bPending || m_bEnd; });
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> hold(m_Lock);
                m_Changed.wait(hold, [this] { return m_bPending; });
                if (m_bEnd) return;
                task = std::move(m_Task);
            }
            task();
            std::lock_guard<std::mutex> hold(m_Lock);
            m_bPending = false;
            m_Changed.notify_all();
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::function<void()> m_Task;
    bool m_bPending = false;
    bool m_bEnd = false;
    std::thread m_Thread;
};

// Resident memory of a process in MB (from VmRSS), -1 when unknown.
double ResidentMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

void MoveTo(xcb_connection_t* x, xcb_window_t window, int left, int top) {
    const uint32_t values[] = {static_cast<uint32_t>(left), static_cast<uint32_t>(top)};
    xcb_configure_window(x, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
}

struct SCaseResult {
    bool bOk = false;
    double dGrowthMb = 0;
    double dOperationMs = 0;      // after the moves
    double dOneChangeMs = 0;      // after one more move
};

// One case on a server of its own: `watch` tells whether the worker looks at
// the window before the moves.
SCaseResult RunCase(bool watch, long moves) {
    SCaseResult result;
    const testenv::CXvfb server("640x480x24");
    const std::string& display = server.Display();
    if (display.empty()) {
        std::fprintf(stderr, "bench_window_cache: Xvfb did not start\n");
        return result;
    }
    // Only this thread runs now: the handles read DISPLAY on their threads.
    setenv("DISPLAY", display.c_str(), 1);
    xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
    if (!xcb_connection_has_error(x)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const xcb_window_t parent = bench::CreateXWindow(x, screen, screen->root, 1, 10, 300, 200);
        const xcb_window_t window = bench::CreateXWindow(x, screen, parent, 5, 6, 50, 40);
        // Outside the moved parent: looking at it opens the worker's
        // connection without watching anything the moves change.
        const xcb_window_t aside = bench::CreateXWindow(x, screen, screen->root, 400, 10, 50, 40);
        bench::SyncX(x);
        {
            CWorker worker;
            tagRECT rect = {};
            bool ok = true;
            // The worker's connection is opened either way, so both cases
            // have the same clients.
            worker.Run([&] {
                ok = CVXSDKWnd(watch ? window : aside).GetWindowRect(rect);
            });
            bench::SyncX(x);
            usleep(100 * 1000);
            const double before = ResidentMb(server.Pid());
            int left = 1;
            for (long i = 0; i < moves; ++i) {
                left = 1 + static_cast<int>(i % 200);
                MoveTo(x, parent, left, 10);
                if (i % 5000 == 4999) bench::SyncX(x);
            }
            bench::SyncX(x);
            usleep(100 * 1000);
            const double after = ResidentMb(server.Pid());

            auto timed = [&](int expectedLeft) {
                double ms = -1;
                worker.Run([&] {
                    const Clock::time_point start = Clock::now();
                    const bool answered = CVXSDKWnd(window).GetWindowRect(rect);
                    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    if (!answered || rect.left != expectedLeft + 5 || rect.top != 16) ms = -1;
                });
                return ms;
            };
            result.dOperationMs = timed(left);
            MoveTo(x, parent, left + 1, 10);
            bench::SyncX(x);
            result.dOneChangeMs = timed(left + 1);
            result.dGrowthMb = after - before;
            result.bOk = ok && before > 0 && after > 0 && result.dOperationMs >= 0 && result.dOneChangeMs >= 0;
            if (!result.bOk) std::fprintf(stderr, "bench_window_cache: a window operation gave a wrong answer\n");
        }
    } else {
        std::fprintf(stderr, "bench_window_cache: cannot connect to %s\n", display.c_str());
    }
    xcb_disconnect(x);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    bench::SRunOptions options;
    long moves = 2000000;
    for (int i = 1; i < argc; ++i) {
        const bench::EOptionRead read = bench::ReadRunOption(argc, argv, i, options, 9);
        if (read == bench::EOptionRead::Read) continue;
        if (read == bench::EOptionRead::Other && std::strcmp(argv[i], "--moves") == 0 && i + 1 < argc &&
            std::atol(argv[i + 1]) >= 1) {
            moves = std::atol(argv[++i]);
            continue;
        }
        std::fprintf(stderr, "usage: %s [--tiny] [--repetitions 1-9] [--moves N]\n", argv[0]);
        return 2;
    }
    const bool tiny = options.bTiny;
    int repetitions = options.iRepetitions ? options.iRepetitions : 3;
    if (tiny) {
        repetitions = 1;
        moves = std::min(moves, 20000L);
    }

    std::printf("a thread looks at a window, then idles while another client moves the window's parent %ld times;"
                " then the thread's next window operation (an Xvfb of its own per case, %d repetitions,"
                " median [range])\n",
                moves, repetitions);
    std::vector<double> growth, baseGrowth, operation, oneChange, ratio;
    for (int r = 0; r < repetitions; ++r) {
        const SCaseResult watched = RunCase(true, moves);
        const SCaseResult alone = RunCase(false, moves);
        if (!watched.bOk || !alone.bOk) return 1;
        growth.push_back(watched.dGrowthMb);
        baseGrowth.push_back(alone.dGrowthMb);
        operation.push_back(watched.dOperationMs);
        oneChange.push_back(watched.dOneChangeMs);
        ratio.push_back(watched.dOneChangeMs > 0 ? watched.dOperationMs / watched.dOneChangeMs : 0);
    }
    const SSpread g = SpreadOf(growth), op = SpreadOf(operation);
    std::printf("%-44s %s MB\n", "Xvfb growth, thread watching", SpreadText(g, 2).c_str());
    std::printf("%-44s %s MB\n", "Xvfb growth, no thread watching (baseline)",
                SpreadText(SpreadOf(baseGrowth), 2).c_str());
    std::printf("%-44s %s ms\n", "next window operation after the moves", SpreadText(op, 3).c_str());
    std::printf("%-44s %s ms\n", "the same after one move (baseline)", SpreadText(SpreadOf(oneChange), 3).c_str());
    std::printf("%-44s %s\n", "ratio", SpreadText(SpreadOf(ratio), 2).c_str());
    // The goal is for 2 million moves: fewer (--tiny) cannot show it is met.
    const bool met = g.high <= 2.0 && op.high <= 10.0;
    std::printf("goal (growth <= 2 MB, operation <= 10 ms, every repetition, 2000000 moves): %s\n",
                moves < 2000000 ? (met ? "not measured (fewer moves)" : "NOT met") : (met ? "met" : "NOT met"));
    std::printf("\nsummary window_cache_idle_growth_mb %.2f\nsummary window_cache_idle_operation_ms %.3f\n"
                "summary window_cache_idle_operation_ratio %.2f\n",
                g.median, op.median, SpreadOf(ratio).median);
    return 0;
}
