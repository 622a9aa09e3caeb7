// pingprobe: how responsive a window's GUI thread is, measured from outside
// with _NET_WM_PING round trips (see PingProbe.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PingProbe.h"

namespace {

// Printed to stdout for --help and to stderr when no window was chosen. The defaults quoted here
// repeat the initial values in main and must change with them.
const char* kUsage =
    "Usage: pingprobe (--window ID | --pid PID [--embedded]) [--seconds S] [--period-ms N] [--freeze-ms N]\n"
    "       pingprobe --list PID\n"
    "\n"
    "Pings the window with _NET_WM_PING every period (default 100 ms) for S\n"
    "seconds (default 60) and prints one line: pings sent and answered, frozen\n"
    "milliseconds (the joined time of round trips over the freeze threshold,\n"
    "default 250 ms, unanswered ones until the end), the longest freeze, the\n"
    "median and largest round trip.\n"
    "  --window ID   the window (decimal or 0x hexadecimal)\n"
    "  --pid PID     the first window of the process (_NET_WM_PID) that lists\n"
    "                _NET_WM_PING and is not embedded (Qt gives every top-level\n"
    "                window, shown or hidden, that protocol); with --embedded a\n"
    "                shown one inside another window (a tray icon)\n"
    "  --list PID    every window of the process: id, viewable, embedded,\n"
    "                whether it lists _NET_WM_PING, name\n";

// Base 0 lets strtol accept decimal, 0x hexadecimal and, with a leading zero, octal: "010" is 8.
// Empty text and trailing characters are refused, and out is then left untouched.
bool Number(const char* text, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (!*text || *end) return false;
    *out = v;
    return true;
}

}  // namespace

// Parses the options, then either lists a process's windows or settles on one window and pings it.
// Exit status is 2 for bad usage, and 1 when the display can't be opened, no window matches or no
// ping was answered.
int main(int argc, char** argv) {
    long window = 0, pid = 0, listPid = 0, seconds = 60, periodMs = 100, freezeMs = 250;
    bool embedded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        long* target = nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--embedded") {
            embedded = true;
            continue;
        } else if (a == "--window") target = &window;
        else if (a == "--pid") target = &pid;
        else if (a == "--list") target = &listPid;
        else if (a == "--seconds") target = &seconds;
        else if (a == "--period-ms") target = &periodMs;
        else if (a == "--freeze-ms") target = &freezeMs;
        // The order matters: the check for a following argument comes before ++i reads it. An
        // unknown option leaves target null and ends here too, and the message names the option,
        // not its value.
        if (!target || i + 1 >= argc || !Number(argv[++i], target) || *target < 0) {
            std::fprintf(stderr, "pingprobe: bad argument %s (try --help)\n", a.c_str());
            return 2;
        }
    }
    pingprobe::CPingProbe probe;
    if (!probe.Ok()) {
        std::fprintf(stderr, "pingprobe: cannot open the X display\n");
        return 1;
    }
    // Listing takes precedence over pinging, so --window and --pid have no effect beside it.
    if (listPid > 0) {
        for (Window w : probe.WindowsOfPid(listPid))
            std::printf("0x%lx viewable=%d embedded=%d ping=%d name=\"%s\"\n", w, probe.IsShown(w),
                        probe.IsEmbedded(w), probe.AdvertisesPing(w), probe.Name(w).c_str());
        return 0;
    }
    // An explicit --window wins over --pid.
    if (!window && pid > 0) {
        for (Window w : probe.WindowsOfPid(pid)) {
            // Visibility is required only with --embedded; otherwise a hidden window qualifies, as
            // long as its parent is the root.
            if (probe.AdvertisesPing(w) && (!embedded || probe.IsShown(w)) && probe.IsEmbedded(w) == embedded) {
                window = static_cast<long>(w);
                break;
            }
        }
        if (!window) {
            std::fprintf(stderr, "pingprobe: process %ld has no such window\n", pid);
            return 1;
        }
    }
    if (!window) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Only a warning: the pings are sent anyway, and the exit status shows whether any came back.
    if (!probe.AdvertisesPing(static_cast<Window>(window)))
        std::fprintf(stderr, "pingprobe: warning: 0x%lx does not list _NET_WM_PING\n", window);
    const pingprobe::SPingResult r = probe.Run(static_cast<Window>(window), static_cast<int>(seconds * 1000),
                                               static_cast<int>(periodMs), static_cast<int>(freezeMs));
    std::printf("window=0x%lx pings=%d answered=%d frozen_ms=%.0f longest_ms=%.0f median_rtt_ms=%.1f max_rtt_ms=%.0f\n",
                window, r.iSent, r.iAnswered, r.dFrozenMs, r.dLongestMs, r.dMedianRoundTripMs, r.dMaxRoundTripMs);
    // A single answer is enough for success, however long the freezes were; callers judge those
    // from the printed line.
    return r.iAnswered > 0 ? 0 : 1;
}
