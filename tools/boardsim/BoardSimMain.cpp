// boardsim: the simulated board service as a program. Reads a scenario,
// serves the SDK protocol on 127.0.0.1, prints every message it receives
// (one line each) and takes commands on standard input.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "BoardSim.h"
#include "Scenario.h"

using namespace boardsim;

namespace {

// Printed whole by --help. It repeats the options parsed in main and the commands of its loop, so
// a change to either has to be made here too, and a new command also in the short list that the
// help command prints.
const char* kUsage =
    "Usage: boardsim [--scenario FILE] [--port N] [--multicast] [--discovery-port N] [--no-port-file]\n"
    "                [--keep-running]\n"
    "\n"
    "A stand-in for the board service. It listens on 127.0.0.1 (port N, or an\n"
    "ephemeral one), sends the handshake identifier to every client, answers the\n"
    "SDK's blocking requests and pushes events. Unless --no-port-file is given it\n"
    "writes \"$HOME/.com.ornexsoft.VXSDK\" with the port, so SDK clients find it.\n"
    "\n"
    "Options:\n"
    "  --scenario FILE      boards, canned replies (per id, or per board or key with\n"
    "                       \"key\"), events answering one-way queries (\"answers\")\n"
    "                       and scripted events (JSON, see tools/boardsim/README.md;\n"
    "                       scenarios/demo.json is a demo); given again, the next\n"
    "                       file is layered over the ones before (scenarios/hostile/\n"
    "                       holds faults to layer over a scenario with boards)\n"
    "  --port N             listen on port N (default: scenario, else ephemeral)\n"
    "  --multicast          answer local discovery queries on 225.1.2.34 and tell\n"
    "                       clients through the port file to use them\n"
    "  --discovery-port N   discovery port (default 35000)\n"
    "  --no-port-file       do not write the port file\n"
    "  --keep-running       go on serving after the end of standard input, until\n"
    "                       SIGTERM, SIGINT or SIGHUP (or the quit command), so it\n"
    "                       can run in the background with no input; a signal then\n"
    "                       ends it as quit does, with exit status 0\n"
    "  --help               this text\n"
    "\n"
    "Commands on standard input:\n"
    "  push NAME [CONN [DELAY_MS]]\n"
    "                       send the scenario event NAME to CONN (0 or none: all)\n"
    "                       after DELAY_MS (default: the event's delayMs)\n"
    "  status BOARD STATUS  set a board's status and send the board list\n"
    "  model BOARD MODEL    set a board's model number (0-255) and send the board list\n"
    "  boards               send the board list (message 15) to all\n"
    "  drop [CONN]          close one connection, or all, as a crash would\n"
    "  restart [DELAY_MS]   stop, then listen again on the same port\n"
    "  connections          list open and registered connections\n"
    "  events               list the scenario's events\n"
    "  streams              frames of floods and flapping sent and dropped so far\n"
    "  help                 list the commands\n"
    "  quit                 stop and exit (also at end of input, unless\n"
    "                       --keep-running)\n"
    "\n"
    "Output, one line each: \"listening port=N\", \"connected conn=N\",\n"
    "\"registered conn=N\", \"closed conn=N\", \"recv conn=N id=I type=T blocking=B\n"
    "bytes=L content=HEX [error=\\\"...\\\"]\" for every message received, and a line\n"
    "answering each command.\n";

// Guards standard output: the command loop prints from the main thread, while the observers and
// scheduled actions print from the service's threads.
std::mutex g_outMutex;

// Holds the lock over text, newline and flush together, so lines from two threads cannot mix. The
// flush matters when output goes to a pipe or file, where stdio would otherwise hold lines back
// until its buffer fills.
void Out(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_outMutex);
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// Accepts a whole decimal number within low..high, both included. On failure *out keeps its value,
// which callers use as their default. "12x" fails because parsing stops at the x and *end is not
// the terminator; "70000" fails for a port because it is above 65535.
bool ParseInt(const std::string& text, long low, long high, long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so a value left by
    // an earlier call would make a good number fail.
    errno = 0;
    long v = strtol(text.c_str(), &end, 10);
    if (errno || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

// Formats one received frame as one output line. bytes= gives the full content size even when the
// hex is cut: 100 bytes print bytes=100, the hex of the first 64, then " ...".
std::string FrameLine(const SLoggedFrame& f) {
    // With every number at its widest the header takes 101 characters, so 160 leaves room; a
    // longer format needs this checked again.
    char head[160];
    snprintf(head, sizeof head, "recv conn=%d id=%d type=%u blocking=0x%08x bytes=%zu content=", f.iConnection, f.iId,
             f.ucType, f.uBlockingId, f.content.size());
    const size_t shown = 64;
    std::string line = head;
    line += ToHex(f.content.substr(0, shown));
    if (f.content.size() > shown) line += " ...";
    if (!f.sError.empty()) line += " error=\"" + f.sError + "\"";
    return line;
}

// Reads the commands. Without --keep-running the end of standard input ends
// the program. With it, SIGTERM, SIGINT and SIGHUP are blocked in every thread
// (before the service's threads start) and taken from a signalfd, so a signal
// ends the loop the way quit does, whether input is still open or long ended.
class CCommandInput {
public:
    explicit CCommandInput(bool keepRunning) : m_bKeepRunning(keepRunning) {}
    ~CCommandInput() {
        if (m_iSignalFd >= 0) close(m_iSignalFd);
    }
    // Before any thread starts; false with a message when it cannot.
    bool Prepare(std::string* error) {
        // Without --keep-running nothing is blocked and the signals keep their usual effect on the
        // process.
        if (!m_bKeepRunning) return true;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGHUP);
        // Blocking comes first because a signal that is not blocked takes its normal action,
        // ending the process, instead of waiting in the signalfd. Threads inherit the mask of the
        // thread that creates them, which is why this has to run before the service exists.
        if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0 || (m_iSignalFd = signalfd(-1, &set, SFD_CLOEXEC)) < 0) {
            *error = std::string("cannot take the signals: ") + strerror(errno);
            return false;
        }
        return true;
    }
    // The next command line; false at the end (end of input, or a signal
    // with --keep-running; *signal then names it).
    bool Next(std::string* line, int* signal) {
        *signal = 0;
        // Here std::cin does the buffering and m_sPending stays unused. A last line without a
        // newline still counts as a line, as it does in the other mode.
        if (!m_bKeepRunning) return static_cast<bool>(std::getline(std::cin, *line));
        // Each pass first hands out what is already buffered and waits only when no full line is
        // left. One read may bring several commands: "boards\nquit\n" gives two lines over two
        // calls with no poll between them, so buffered commands also run before a waiting signal
        // is noticed.
        for (;;) {
            const size_t newline = m_sPending.find('\n');
            if (newline != std::string::npos) {
                *line = m_sPending.substr(0, newline);
                m_sPending.erase(0, newline + 1);
                return true;
            }
            if (m_bInputEnded && !m_sPending.empty()) {  // a last line without a newline
                line->swap(m_sPending);
                // After the swap m_sPending holds the caller's previous line, which would come
                // back as a new command if it were left there.
                m_sPending.clear();
                return true;
            }
            // The signal descriptor has to stay first, because the count passed to poll drops to 1
            // once input has ended. An ended input is ready at every poll, so watching it further
            // would turn the wait into a busy loop.
            struct pollfd fds[2] = {{m_iSignalFd, POLLIN, 0}, {0, POLLIN, 0}};
            const int n = poll(fds, m_bInputEnded ? 1 : 2, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Any other poll failure ends the loop with *signal still 0, so the caller treats
                // it like the end of input.
                return false;
            }
            // Checked before the input, so when both are ready the signal wins and the unread
            // input is left unread.
            if (fds[0].revents & POLLIN) {
                struct signalfd_siginfo info;
                if (read(m_iSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                    *signal = static_cast<int>(info.ssi_signo);
                    return false;
                }
            }
            // A closed pipe may report only POLLHUP, and a closed descriptor POLLNVAL. Both must
            // lead to the read, whose end or error sets m_bInputEnded; otherwise poll would keep
            // returning at once.
            if (!m_bInputEnded && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
                char buffer[4096];
                const ssize_t got = read(0, buffer, sizeof buffer);
                // An interrupted read leaves the input open for the next pass; end of file or
                // another error closes it for good.
                if (got > 0) m_sPending.append(buffer, static_cast<size_t>(got));
                else if (got == 0 || errno != EINTR) m_bInputEnded = true;
            }
        }
    }

private:
    bool m_bKeepRunning;
    int m_iSignalFd = -1;
    bool m_bInputEnded = false;
    // Bytes read from standard input but not yet returned as lines; may end in the middle of a
    // command until the next read completes it.
    std::string m_sPending;
};

}  // namespace

// Exit status: 2 for a bad command line, 1 when a scenario, the signals or the first start fails,
// 0 otherwise. The order of the set-up matters: signals are blocked before the service is made,
// and scenario and observers are in place before it listens, so the first client already meets
// them.
int main(int argc, char** argv) {
    std::vector<std::string> scenarioPaths;
    // -1 means the option was not given; 0 cannot, because --port 0 is a valid request for an
    // ephemeral port.
    long port = -1, discoveryPort = -1;
    bool multicast = false, noPortFile = false, keepRunning = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the argument after the option by advancing i, so the loop does not read it
        // again as an option.
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                fprintf(stderr, "boardsim: %s needs a value\n", name);
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            fputs(kUsage, stdout);
            return 0;
        } else if (a == "--scenario") {
            scenarioPaths.push_back(value("--scenario"));
        } else if (a == "--port") {
            if (!ParseInt(value("--port"), 0, 65535, &port)) {
                fprintf(stderr, "boardsim: --port needs a number from 0 to 65535\n");
                return 2;
            }
        } else if (a == "--discovery-port") {
            if (!ParseInt(value("--discovery-port"), 1, 65535, &discoveryPort)) {
                fprintf(stderr, "boardsim: --discovery-port needs a number from 1 to 65535\n");
                return 2;
            }
        } else if (a == "--multicast") {
            multicast = true;
        } else if (a == "--no-port-file") {
            noPortFile = true;
        } else if (a == "--keep-running") {
            keepRunning = true;
        } else {
            fprintf(stderr, "boardsim: unknown option %s (try --help)\n", a.c_str());
            return 2;
        }
    }

    // Several scenario files are layered in order: a later one changes only
    // the settings it gives and adds its replies, events and streams.
    std::vector<SScenario> layers;
    SScenario scenario;  // the settings of the program and every event
    for (const std::string& path : scenarioPaths) {
        SScenario layer;
        std::string error;
        if (!LoadScenario(path, &layer, &error)) {
            fprintf(stderr, "boardsim: %s\n", error.c_str());
            return 1;
        }
        // A negative number means the file gives no port. A later file with port 0 does count, and
        // turns an earlier fixed port back into an ephemeral one.
        if (layer.iPort >= 0) scenario.iPort = layer.iPort;
        if (layer.iDiscoveryPort >= 0) scenario.iDiscoveryPort = layer.iDiscoveryPort;
        // Layers can only switch multicast on; a later file cannot switch it off again.
        scenario.bMulticast = scenario.bMulticast || layer.bMulticast;
        for (const SScenarioEvent& e : layer.events) {
            // The push command finds events by name, so a name may not come from two files.
            if (scenario.FindEvent(e.sName)) {
                fprintf(stderr, "boardsim: %s: the event name \"%s\" is used by an earlier file\n", path.c_str(),
                        e.sName.c_str());
                return 1;
            }
            scenario.events.push_back(e);
        }
        layers.push_back(layer);
    }

    SBoardSimOptions options;
    // The command line wins over the scenario, and the scenario over the default: --port 0 with a
    // scenario port of 9000 gives 0, an ephemeral port.
    options.port = static_cast<uint16_t>(port >= 0 ? port : (scenario.iPort >= 0 ? scenario.iPort : 0));
    options.writePortFile = !noPortFile;
    options.discovery = multicast || scenario.bMulticast;
    // Tied to discovery so that the port file sends clients to multicast only when queries are
    // meant to be answered.
    options.portFileUseMulticasting = options.discovery;
    if (discoveryPort > 0) options.discoveryPort = static_cast<uint16_t>(discoveryPort);
    else if (scenario.iDiscoveryPort > 0) options.discoveryPort = static_cast<uint16_t>(scenario.iDiscoveryPort);

    CCommandInput input(keepRunning);
    {
        std::string error;
        if (!input.Prepare(&error)) {
            fprintf(stderr, "boardsim: %s\n", error.c_str());
            return 1;
        }
    }

    // Held by pointer so that it is destroyed (its timer thread joined) before
    // the lambdas its scheduled actions refer to.
    std::unique_ptr<CBoardSim> simHolder(new CBoardSim(options));
    CBoardSim& sim = *simHolder;
    for (const SScenario& layer : layers) layer.ApplyTo(sim);

    auto pushEvent = [&](const SScenarioEvent& e, int connection) {
        // A board-list event is encoded when it is sent, not when it is scheduled, so a status
        // changed during the delay is included.
        Bytes content = e.bBoards ? EncodeBoardSettingsList(sim.Boards()) : e.content;
        int n = sim.PushEvent(e.iId, content, connection);
        Out("pushed " + e.sName + " id=" + std::to_string(e.iId) + " to=" + std::to_string(n));
    };
    // At once for a delay of 0, otherwise on the service's timer thread.
    auto pushEventAfter = [&](const SScenarioEvent& e, int connection, int delayMs) {
        if (delayMs <= 0) {
            pushEvent(e, connection);
            return;
        }
        // The action may run after this call has returned, so it copies the pointer and the
        // connection number. The pointer stays valid because scenario.events no longer changes
        // once the files are layered.
        const SScenarioEvent* ev = &e;
        sim.Schedule(delayMs, [&, ev, connection] { pushEvent(*ev, connection); });
    };
    sim.SetFrameObserver([](const SLoggedFrame& f) { Out(FrameLine(f)); });
    sim.SetConnectionObserver([&](int connection, EConnectionEvent event) {
        switch (event) {
            case EConnectionEvent::Accepted: Out("connected conn=" + std::to_string(connection)); break;
            case EConnectionEvent::Closed: Out("closed conn=" + std::to_string(connection)); break;
            case EConnectionEvent::Registered:
                Out("registered conn=" + std::to_string(connection));
                // These events go only to the connection that has just registered, each after its
                // own delay; those without a delay are sent here, in scenario order.
                for (const SScenarioEvent& e : scenario.events)
                    if (e.bOnConnect) pushEventAfter(e, connection, e.iDelayMs);
                break;
        }
    });

    // Serves both the first start and the restart command, so the start events are scheduled anew
    // each time. Failing discovery or a failed port file is only reported; the result is false
    // just when the port cannot be listened on.
    auto start = [&]() -> bool {
        if (!sim.Start()) {
            Out("error: cannot listen: " + sim.LastError());
            return false;
        }
        Out("listening port=" + std::to_string(sim.Port()));
        if (options.discovery) {
            if (sim.DiscoveryActive())
                Out("discovery on 225.1.2.34:" + std::to_string(options.discoveryPort));
            else
                Out("discovery unavailable: " + sim.LastError());
        }
        for (const std::string& e : sim.Errors())
            if (e.rfind("port file", 0) == 0) Out("error: " + e);
        // Connection 0 is resolved when the delay ends: an event with a delay of 5000 reaches the
        // clients registered by then, five seconds after the start.
        for (const SScenarioEvent& e : scenario.events)
            if (e.bOnStart) sim.Schedule(e.iDelayMs, [&, ev = &e] { pushEvent(*ev, 0); });
        return true;
    };
    if (!start()) return 1;

    std::string line;
    int stopSignal = 0;
    while (input.Next(&line, &stopSignal)) {
        std::istringstream in(line);
        std::string command, a, b;
        in >> command >> a >> b;
        // The zeros are the defaults for arguments left out: push then goes to all connections,
        // and restart happens at once.
        long x = 0, y = 0;
        if (command.empty()) {
            continue;
        } else if (command == "quit" || command == "exit") {
            break;
        } else if (command == "help") {
            Out("commands: push NAME [CONN [DELAY_MS]], status BOARD STATUS, model BOARD MODEL, boards, drop [CONN], "
                "restart [DELAY_MS], connections, events, streams, quit");
        } else if (command == "push") {
            std::string delay;
            in >> delay;
            const SScenarioEvent* e = scenario.FindEvent(a);
            if (!e) {
                Out("error: no event \"" + a + "\" in the scenario");
            } else if (!b.empty() && !ParseInt(b, 0, 1000000, &x)) {
                Out("error: bad connection \"" + b + "\"");
            } else if (!delay.empty() && !ParseInt(delay, 0, 3600000, &y)) {
                Out("error: bad delay \"" + delay + "\"");
            } else {
                // A delay typed as 0 overrides the event's own. For an event with delayMs 2000,
                // "push NAME 0" waits two seconds and "push NAME 0 0" sends at once.
                const int delayMs = delay.empty() ? e->iDelayMs : static_cast<int>(y);
                if (delayMs > 0) Out("scheduled " + e->sName + " in " + std::to_string(delayMs) + " ms");
                pushEventAfter(*e, static_cast<int>(x), delayMs);
            }
        } else if (command == "status") {
            if (!ParseInt(a, -2147483647L - 1, 2147483647L, &x) || !ParseInt(b, -2147483647L - 1, 2147483647L, &y)) {
                Out("error: usage: status BOARD STATUS");
            } else if (!sim.SetBoardStatus(static_cast<int32_t>(x), static_cast<int32_t>(y), false)) {
                Out("error: no board " + a);
            } else {
                // SetBoardStatus was told not to push, so the list goes out once, here, where the
                // number of receivers is returned for the output line.
                int n = sim.PushBoardList(0);
                Out("status board=" + a + " status=" + b + " to=" + std::to_string(n));
            }
        } else if (command == "model") {
            if (!ParseInt(a, -2147483647L - 1, 2147483647L, &x) || !ParseInt(b, 0, 255, &y)) {
                Out("error: usage: model BOARD MODEL");
                continue;
            }
            // A copy of the list: the edit below takes effect only through SetBoards, which must
            // come before PushBoardList because that sends the current list.
            std::vector<SBoardSettings> boards = sim.Boards();
            bool found = false;
            for (SBoardSettings& board : boards) {
                if (board.iBoardNumber != x) continue;
                board.ucModelNumber = static_cast<uint8_t>(y);
                found = true;
            }
            if (!found) {
                Out("error: no board " + a);
                continue;
            }
            sim.SetBoards(boards);
            Out("model board=" + a + " model=" + b + " to=" + std::to_string(sim.PushBoardList(0)));
        } else if (command == "streams") {
            Out("streams sent=" + std::to_string(sim.StreamFramesSent()) +
                " dropped=" + std::to_string(sim.StreamFramesDropped()));
        } else if (command == "boards") {
            Out("pushed boards id=15 to=" + std::to_string(sim.PushBoardList(0)));
        } else if (command == "drop") {
            // Only a missing number means all connections; "drop 0" is an error, unlike push,
            // where 0 addresses everyone.
            if (a.empty()) {
                sim.DropAllConnections();
                Out("dropped all");
            } else if (ParseInt(a, 1, 1000000, &x)) {
                sim.DropConnection(static_cast<int>(x));
                Out("dropped conn=" + a);
            } else {
                Out("error: bad connection \"" + a + "\"");
            }
        } else if (command == "restart") {
            if (!a.empty() && !ParseInt(a, 0, 3600000, &x)) {
                Out("error: bad delay \"" + a + "\"");
                continue;
            }
            // Stop and start are called separately, not through Restart, so that start can print
            // the listening line and schedule the start events again.
            sim.Stop();
            Out("stopped");
            if (x == 0) {
                // The result is not used: a failed restart prints its error and the loop goes on,
                // so the command can be tried again.
                start();
            } else {
                Out("restarting in " + a + " ms");
                // Runs on the timer thread, so commands are still taken during the delay.
                sim.Schedule(static_cast<int>(x), [&] { start(); });
            }
        } else if (command == "connections") {
            std::string open, registered;
            for (int c : sim.OpenConnections()) open += (open.empty() ? "" : ",") + std::to_string(c);
            for (int c : sim.RegisteredConnections()) registered += (registered.empty() ? "" : ",") + std::to_string(c);
            Out("connections open=" + open + " registered=" + registered);
        } else if (command == "events") {
            std::string names;
            for (const SScenarioEvent& e : scenario.events) names += (names.empty() ? "" : " ") + e.sName;
            Out("events " + names);
        } else {
            Out("error: unknown command \"" + command + "\" (try help)");
        }
    }
    if (stopSignal) Out(std::string("signal ") + strsignal(stopSignal));
    // Detached before the service is destroyed, so connections closed during shutdown print no
    // more lines.
    sim.SetConnectionObserver(nullptr);
    sim.SetFrameObserver(nullptr);
    // Destroyed here, not at the end of main, so that its threads are finished before the last
    // line is printed.
    simHolder.reset();
    Out("bye");
    return 0;
}
