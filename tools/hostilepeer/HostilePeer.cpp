// hostilepeer: misbehaving local peers against a framework process.
//
// The peers speak the wire by hand over raw sockets on 127.0.0.1 (nothing of
// the framework is used on this side). Each scenario starts a fresh target
// process (this program with "target"), runs hostile peers and one
// well-behaved peer against it for a few seconds, and prints the target's
// peak RSS, the well-behaved peer's first answer and round trip, the CPU the
// target used, and how long it took to shut down once asked. See README.md.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostileTarget.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// Milliseconds on the steady clock. Deadlines in this program are absolute values of this clock,
// so a change of the wall clock does not move them.
double NowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// Zero and negative times return at once, so a start delay of 0 costs nothing.
void SleepMs(double ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000)));
}

// ---------------------------------------------------------------------------
// Wire, by hand: 4-byte big-endian length prefix, then id (int32), type
// (1 one-way, 2 request, 3 response), [blocking id for 2 and 3], content.

void PutBE32(Bytes& out, uint32_t value) {
    // Highest byte first: 9 becomes 00 00 00 09.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

// Each byte is widened to 32 unsigned bits before the shift; left as a promoted int, a first byte
// of 0x80 or more would be shifted into the sign bit.
uint32_t GetBE32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The prefix counts the body without itself. A request with 8 content bytes has a body of 4 + 1 +
// 4 + 8 = 17 bytes and takes 21 on the wire. For type 1 the blockingId argument is ignored.
Bytes Frame(int32_t id, unsigned char type, uint32_t blockingId, size_t contentSize) {
    Bytes body;
    PutBE32(body, static_cast<uint32_t>(id));
    body.push_back(type);
    if (type != 1) PutBE32(body, blockingId);
    body.insert(body.end(), contentSize, 'x');
    Bytes out;
    PutBE32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A one-way frame with id 1 and the 4-byte content 7. The body is 4 + 1 + 4 = 9 bytes, so the
// whole frame is 13, the size Handshake reads when the target is the one that registers.
Bytes RegistrationFrame() {
    Bytes out;
    PutBE32(out, 9);
    PutBE32(out, 1);
    out.push_back(1);
    PutBE32(out, 7);
    return out;
}

// Copies by count, 16 bytes, the same number the peers read when the target sends its handshake
// string.
Bytes HandshakeBytes() { return Bytes(hostilepeer::HANDSHAKE, hostilepeer::HANDSHAKE + 16); }

// ---------------------------------------------------------------------------
// Raw sockets. Every descriptor is non-blocking; waits are bounded by a
// deadline and by the run's release flag.

std::atomic<bool> release_G(false);     // every peer lets go of its sockets
std::atomic<bool> stopSending_G(false);  // peers stop sending (the target is being measured)
// The soak's well-behaved peer outlives the cycles' releases.
thread_local bool outlivesRelease_G = false;

// The thread-local flag starts false on each new thread, so a release reaches all threads except
// one that has set the flag for itself.
bool Released() { return release_G && !outlivesRelease_G; }

// Port 0 is a valid argument: bind then picks a free port, which Listen reads back.
sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A connected descriptor, or -1 when the connect did not finish in time.
int ConnectTo(unsigned short port, double deadline) {
    // Non-blocking, so connect returns at once with EINPROGRESS and the wait for it can be cut
    // short below.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in address = Loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    while (!Released() && NowMs() < deadline) {
        pollfd p = {fd, POLLOUT, 0};
        // Waits in slices of 20 ms, so a release or a passed deadline is noticed soon even when
        // nothing happens on the socket.
        if (poll(&p, 1, 20) <= 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        // A socket turns writable when the connect has ended either way; SO_ERROR tells success
        // from refusal.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) return fd;
        break;
    }
    close(fd);
    return -1;
}

// Returns the listening descriptor and stores the port the kernel chose, or returns -1 and leaves
// port alone. The caller owns the descriptor. Once this has returned, a connection can complete in
// the backlog before a peer thread gets round to accepting it.
int Listen(unsigned short* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // The test of fd comes first, so the later calls are skipped when there is no socket.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// A failed accept is simply polled for again until the deadline. accept4 sets the flags itself
// because on Linux an accepted socket does not inherit O_NONBLOCK from the listener.
int AcceptFrom(int listenFd, double deadline) {
    while (!Released() && NowMs() < deadline) {
        pollfd p = {listenFd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) return fd;
    }
    return -1;
}

// False means that the deadline passed, the run let go or the connection failed. Part of the data
// may have gone out by then and the caller is not told how much, so the stream cannot be resumed
// at a frame boundary.
bool SendAll(int fd, const unsigned char* data, size_t size, double deadline) {
    size_t done = 0;
    while (done < size) {
        if (Released() || NowMs() >= deadline) return false;
        const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A full send buffer or an interrupted call is waited out; any other error ends the
        // transfer.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, 20);
    }
    return true;
}

bool SendAll(int fd, const Bytes& bytes, double deadline) { return SendAll(fd, bytes.data(), bytes.size(), deadline); }

// The counterpart of SendAll for reading. Bytes read before a failure are gone from the stream, so
// after false the connection can no longer be read frame by frame.
bool RecvExact(int fd, unsigned char* out, size_t size, double deadline) {
    size_t done = 0;
    while (done < size) {
        if (Released() || NowMs() >= deadline) return false;
        const ssize_t n = recv(fd, out + done, size - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A return of 0 is the peer's orderly end of stream, so the remaining bytes cannot come.
        if (n == 0) return false;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, 20);
    }
    return true;
}

// Reads and drops whatever arrived; false once the peer closed.
bool Drain(int fd) {
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) continue;
        if (n == 0) return false;
        // Running out of data is the normal way out and counts as still open. A real error, such
        // as a reset, is reported like a close.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// Holds the socket open until the run lets go.
void Hold(int fd, bool drain) {
    // With drain set, this also ends early when the target closes. Without it nothing is read, so
    // data from the target stays in the socket buffers until the caller closes the descriptor.
    while (!Released()) {
        if (drain && fd >= 0) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && !Drain(fd)) break;
        } else {
            SleepMs(20);
        }
    }
}

// The two ways a peer meets the target. As a client of the target's server:
// connect, read the handshake string, register. As a server for the
// target's client: accept, send the handshake string, read the registration.
struct Endpoint {
    // Chooses which of the two fields below is used: targetPort when true, listenFd when false.
    // Peers borrow listenFd; whoever created the listener closes it.
    bool targetIsServer = true;
    unsigned short targetPort = 0;  // the target's server
    int listenFd = -1;              // this peer's own listening socket (target is client)
};

// The raw connection, before any handshake byte.
int Open(const Endpoint& endpoint, double deadline) {
    return endpoint.targetIsServer ? ConnectTo(endpoint.targetPort, deadline) : AcceptFrom(endpoint.listenFd, deadline);
}

// The server side of a connection speaks first, so the order of sending and receiving swaps with
// the target's role. The received bytes are counted but not compared; one deadline covers both
// halves.
bool Handshake(const Endpoint& endpoint, int fd, double deadline) {
    if (endpoint.targetIsServer) {
        unsigned char received[16];
        return RecvExact(fd, received, sizeof received, deadline) && SendAll(fd, RegistrationFrame(), deadline);
    }
    unsigned char registration[13];
    return SendAll(fd, HandshakeBytes(), deadline) && RecvExact(fd, registration, sizeof registration, deadline);
}

// On success the descriptor belongs to the caller. When the handshake fails it is closed here, so
// -1 leaves nothing to clean up.
int OpenAndHandshake(const Endpoint& endpoint, double deadline) {
    const int fd = Open(endpoint, deadline);
    if (fd < 0) return -1;
    if (Handshake(endpoint, fd, deadline)) return fd;
    close(fd);
    return -1;
}

// ---------------------------------------------------------------------------
// The well-behaved peer: handshakes, then sends one request at a time and
// waits for its response.

struct GoodResult {
    // Stays -1 until a response has come, which PrintRow shows as "none".
    double firstAnswerMs = -1;  // from the first connect/accept attempt to the first response
    std::vector<double> roundTrips;
    // Raised before the request goes out, so a request that is lost or still waiting shows as a
    // gap between sent and answered.
    long long sent = 0;
    long long answered = 0;
};

// Reads frames until the response with `blockingId`; false on time-out.
bool AwaitResponse(int fd, uint32_t blockingId, double deadline) {
    // Frames that do not match are still read to their end, which keeps the stream at a frame
    // boundary for the next prefix.
    for (;;) {
        unsigned char prefix[4];
        if (!RecvExact(fd, prefix, 4, deadline)) return false;
        const uint32_t length = GetBE32(prefix);
        // Gives up above 16777216 bytes before any memory is reserved for the body.
        if (length > (16u << 20)) return false;
        Bytes body(length);
        if (length && !RecvExact(fd, body.data(), length, deadline)) return false;
        // Body bytes 0 to 3 are the id, byte 4 the type and bytes 5 to 8 the blocking id, so a
        // response has at least 9 bytes. The length is tested first so that the indexes exist.
        if (length >= 9 && body[4] == 3 && GetBE32(&body[5]) == blockingId) return true;
    }
}

// Runs as a thread body. The outer loop opens connections and the inner one sends requests on the
// current connection. An unanswered request ends the inner loop, and a server target is then
// connected to again. result and resultMutex belong to the starter, which must join this thread
// before they go out of scope.
void RunGoodPeer(Endpoint endpoint, double startDelayMs, double requestTimeoutMs, GoodResult* result,
                 std::mutex* resultMutex, bool outlivesRelease) {
    // The flag is thread-local, so it has to be set here, on the peer's own thread, and before the
    // first call that looks at Released.
    outlivesRelease_G = outlivesRelease;
    SleepMs(startDelayMs);
    const double started = NowMs();
    uint32_t blockingId = 1;
    while (!stopSending_G && !Released()) {
        // The long limit lets the peer wait for a target that is slow to accept; a release still
        // ends the wait early.
        const int fd = OpenAndHandshake(endpoint, NowMs() + 60000);
        if (fd < 0) {
            if (!endpoint.targetIsServer) return;  // the target connects only once
            SleepMs(50);
            continue;
        }
        int nodelay = 1;
        // Sends each small request at once, so the round trip does not include time spent
        // collecting data into larger packets.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
        while (!stopSending_G && !Released()) {
            const Bytes request = Frame(50, 2, blockingId, 8);
            // Sending and waiting share one deadline counted from here, and the round trip starts
            // here too.
            const double t0 = NowMs();
            {
                // The lock is needed because the soak reads these counters while this thread is
                // running. It is held just for the update, not during the network waits.
                std::lock_guard<std::mutex> guard(*resultMutex);
                ++result->sent;
            }
            if (!SendAll(fd, request, t0 + requestTimeoutMs) ||
                !AwaitResponse(fd, blockingId, t0 + requestTimeoutMs)) {
                break;  // unanswered: start a fresh connection
            }
            const double t1 = NowMs();
            {
                std::lock_guard<std::mutex> guard(*resultMutex);
                ++result->answered;
                result->roundTrips.push_back(t1 - t0);
                // Counted from the first attempt, so it includes connecting, the handshake and
                // earlier attempts that failed.
                if (result->firstAnswerMs < 0) result->firstAnswerMs = t1 - started;
            }
            // Goes on counting across reconnects, so a new connection does not start again at 1.
            ++blockingId;
            // Paces the peer to fewer than 50 requests a second, so that it adds little load of
            // its own.
            SleepMs(20);
        }
        close(fd);
        if (!endpoint.targetIsServer) return;
    }
}

// ---------------------------------------------------------------------------
// Hostile behaviours. Each runs on its own thread until the run lets go.

// Sends frames as fast as the target takes them; with `drain` it also
// reads (and drops) what the target sends back.
void Flood(int fd, const Bytes& frame, bool drain) {
    // Whole frames are gathered until there are at least 64 KiB, so one send call carries many. A
    // frame of 113 bytes is repeated 580 times, giving 65540 bytes. The frame must not be empty,
    // or the batch would not grow.
    Bytes batch;
    while (batch.size() < 65536) batch.insert(batch.end(), frame.begin(), frame.end());
    size_t offset = 0;
    while (!Released() && !stopSending_G) {
        const ssize_t n = send(fd, batch.data() + offset, batch.size() - offset, MSG_NOSIGNAL);
        if (n > 0) {
            // send may stop in the middle of a frame; the next call goes on from that byte. At the
            // end of the batch the offset wraps to 0, which is a frame start, so the target sees
            // an unbroken run of valid frames.
            offset = (offset + static_cast<size_t>(n)) % batch.size();
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            break;
        } else {
            // While the send buffer is full, a draining peer also wakes for incoming data.
            // Otherwise it would sleep out the 20 ms although there were replies to read.
            pollfd p = {fd, static_cast<short>(POLLOUT | (drain ? POLLIN : 0)), 0};
            poll(&p, 1, 20);
        }
        if (drain && !Drain(fd)) break;
    }
    // Sending has stopped but the socket stays open, so the target is asked to shut down with this
    // connection still in place.
    Hold(fd, drain);
}

// Asks for replies and leaves them unread. They first fill this socket's receive buffer, then back
// up on the target's sending side.
void FloodRequestsNoRead(const Endpoint& endpoint) {
    const int fd = OpenAndHandshake(endpoint, NowMs() + 5000);
    if (fd < 0) return;
    Flood(fd, Frame(60, 2, 1, 100), false);
    close(fd);
}

// One-way frames ask for no reply, and whatever the target does send is drained, so the load is on
// its receiving side. With a content of 1024 bytes a frame takes 1033 on the wire.
void FloodOneWay(const Endpoint& endpoint, size_t contentSize) {
    const int fd = OpenAndHandshake(endpoint, NowMs() + 5000);
    if (fd < 0) return;
    Flood(fd, Frame(61, 1, 0, contentSize), true);
    close(fd);
}

// Opens the connection and sends nothing at all.
void SilentHandshake(const Endpoint& endpoint) {
    // Opens without the handshake, so a server target waits for a registration and a client target
    // for the handshake string.
    const int fd = Open(endpoint, NowMs() + 5000);
    if (fd < 0) return;
    Hold(fd, false);
    close(fd);
}

// Sends its half of the handshake one byte every `periodMs`.
void TrickleHandshake(const Endpoint& endpoint, double periodMs) {
    const int fd = Open(endpoint, NowMs() + 5000);
    if (fd < 0) return;
    Bytes bytes;
    if (endpoint.targetIsServer) {
        // As a client the peer first reads the target's 16 bytes, as a proper one would; just its
        // own half is slow.
        unsigned char received[16];
        if (!RecvExact(fd, received, sizeof received, NowMs() + 5000)) {
            close(fd);
            return;
        }
        bytes = RegistrationFrame();
    } else {
        bytes = HandshakeBytes();
    }
    // Stops one byte short, so the handshake stays unfinished: 12 of 13 registration bytes or 15
    // of 16 handshake bytes. With a period of 2000 ms a run of 3 s sees about two of them.
    for (size_t i = 0; i + 1 < bytes.size() && !Released(); ++i) {
        if (!SendAll(fd, &bytes[i], 1, NowMs() + 1000)) break;
        // The pause is slept in short steps so that a release does not have to wait for the whole
        // period.
        const double next = NowMs() + periodMs;
        while (!Released() && NowMs() < next) SleepMs(20);
    }
    Hold(fd, false);
    close(fd);
}

// Sends part of its half of the handshake and shuts its sending side.
void HalfClosedHandshake(const Endpoint& endpoint) {
    const int fd = Open(endpoint, NowMs() + 5000);
    if (fd < 0) return;
    const Bytes bytes = endpoint.targetIsServer ? RegistrationFrame() : HandshakeBytes();
    // 6 of the 13 registration bytes are the length prefix and two bytes of the id; towards a
    // client target it is 8 of the 16 handshake bytes.
    SendAll(fd, bytes.data(), endpoint.targetIsServer ? 6 : 8, NowMs() + 1000);
    // The target now reads end of stream in mid-handshake, while its own sending direction stays
    // open because the descriptor is not closed yet.
    shutdown(fd, SHUT_WR);
    Hold(fd, false);
    close(fd);
}

// Announces a frame of the largest allowed size and sends half of it.
void HalfSentLargeFrame(const Endpoint& endpoint) {
    const int fd = OpenAndHandshake(endpoint, NowMs() + 5000);
    if (fd < 0) return;
    // 16777216 bytes, the same limit AwaitResponse accepts. The prefix is written by hand because
    // Frame would build the whole body and announce its true size.
    const uint32_t length = 16u << 20;
    Bytes start;
    PutBE32(start, length);
    PutBE32(start, 62);
    start.push_back(1);
    Bytes chunk(65536, 'y');
    bool ok = SendAll(fd, start, NowMs() + 5000);
    // Counting starts at 5 because the id and type already belong to the body. Half is 8388608
    // bytes, which is passed after 128 chunks, at 5 + 128 * 65536 = 8388613. The second half does
    // not follow, so the target is left with an unfinished frame.
    for (size_t sent = 5; ok && sent < length / 2; sent += chunk.size()) ok = SendAll(fd, chunk, NowMs() + 5000);
    Hold(fd, true);
    close(fd);
}

// Connects while the target has no descriptor left (it sits in the
// target's backlog), completes the handshake once the target accepts it,
// and stays.
void ConnectToExhausted(const Endpoint& endpoint) {
    // The kernel can complete the connect while the target has not accepted it, so the waiting
    // happens inside the handshake, where the first bytes come from the target. Hence the 60 s
    // limit.
    const int fd = OpenAndHandshake(endpoint, NowMs() + 60000);
    if (fd < 0) return;
    Hold(fd, true);
    close(fd);
}

// ---------------------------------------------------------------------------
// The target process.

struct Target {
    // The pipe ends below are this process's ends. StartTarget fills them in and StopTarget closes
    // them, so a started target must be stopped once.
    pid_t pid = -1;
    int in = -1;   // its standard input
    int out = -1;  // its standard output
    unsigned short port = 0;
};

// Reads one byte at a time so that nothing after the newline is taken from the pipe. The newline
// is not stored. False means the deadline passed or the pipe ended, as it does when the target
// exits.
bool ReadLine(int fd, std::string* line, double deadline) {
    line->clear();
    while (NowMs() < deadline) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) return false;
        if (c == '\n') return true;
        *line += c;
    }
    return false;
}

bool StartTarget(const std::vector<std::string>& arguments, Target* target) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the target. If the target inherited the
    // writing end of its own standard input, closing that end here would not give it an end of
    // file.
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args = {"hostilepeer", "target"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must stay unchanged until the exec.
    // The list is built before the fork because the child must not allocate memory.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        dup2(in[0], 0);
        // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0 and 1
        // survive the exec while the original pipe ends are closed by it.
        dup2(out[1], 1);
        // Starts this same program again; main sees "target" as its first argument and becomes the
        // target process.
        execv("/proc/self/exe", argv.data());
        // Reached when the exec failed. _exit skips the exit handlers and the flushing of output
        // buffers copied from the parent. The pipe then closes and ReadLine in the parent returns
        // false.
        _exit(127);
    }
    // The parent drops the child's ends. If it kept out[1] open, it would not see end of file when
    // the target dies.
    close(in[0]);
    close(out[1]);
    target->pid = pid;
    target->in = in[1];
    target->out = out[0];
    std::string line;
    // The first line on the target's output is taken as the sign that it is up, and is waited for
    // at most 10 s.
    if (!ReadLine(target->out, &line, NowMs() + 10000)) return false;
    // "port 40123" gives 40123. Any other first line leaves the port at 0.
    if (line.compare(0, 5, "port ") == 0) target->port = static_cast<unsigned short>(std::atoi(line.c_str() + 5));
    return true;
}

// Fields stay 0 when their file under /proc cannot be read, for example once the process has gone.
struct ProcFigures {
    double peakRssMb = 0;
    double cpuSeconds = 0;
    int descriptors = 0;
    double rssMb = 0;
};

ProcFigures ReadProc(pid_t pid) {
    ProcFigures figures;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    if (FILE* f = std::fopen(path, "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long kb = 0;
            // VmHWM is the largest resident size so far, VmRSS the present one. Both are given in
            // kB, hence the division by 1024. sscanf returns 1 just for the line with the matching
            // label.
            if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) figures.peakRssMb = kb / 1024.0;
            if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) figures.rssMb = kb / 1024.0;
        }
        std::fclose(f);
    }
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    if (FILE* f = std::fopen(path, "r")) {
        char buffer[1024];
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        buffer[n] = 0;
        std::fclose(f);
        // Fields after the command name, which ends with the last ')'.
        const char* p = std::strrchr(buffer, ')');
        unsigned long utime = 0, stime = 0;
        // p + 2 steps over the bracket and the blank to the state letter. That letter and ten more
        // fields are skipped, which leads to fields 14 and 15, user and system time in clock
        // ticks. At 100 ticks a second, 250 ticks are 2.5 s.
        if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
            figures.cpuSeconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    std::snprintf(path, sizeof path, "/proc/%d/fd", static_cast<int>(pid));
    if (DIR* dir = opendir(path)) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++figures.descriptors;
        closedir(dir);
    }
    return figures;
}

// Seconds from "quit" to the target's exit; a negative value when it had
// not exited after `limitSeconds` and was killed.
double StopTarget(Target* target, double limitSeconds) {
    const double t0 = NowMs();
    // The result needs no handling: if the target has already gone, the waitpid below finds that
    // out.
    if (write(target->in, "quit\n", 5) != 5) {
    }
    close(target->in);
    double result = -1;
    for (;;) {
        int status = 0;
        // Polled without blocking every 5 ms, which also sets how finely the shutdown time is
        // measured.
        if (waitpid(target->pid, &status, WNOHANG) == target->pid) {
            result = (NowMs() - t0) / 1000.0;
            break;
        }
        if (NowMs() - t0 > limitSeconds * 1000) {
            // The second waitpid may block, since SIGKILL cannot be ignored, and it reaps the
            // process. The result stays -1, which marks a killed target.
            kill(target->pid, SIGKILL);
            waitpid(target->pid, &status, 0);
            break;
        }
        SleepMs(5);
    }
    // Kept open until the target has ended, so that its last output does not meet a closed pipe.
    close(target->out);
    return result;
}

// ---------------------------------------------------------------------------
// Scenarios

struct Scenario {
    const char* name;
    const char* what;
    // For this field and the next, 0 means that the option is not passed to the target.
    unsigned int handlerDelayMicros;
    unsigned int exhaustDescriptorsMs;
    int hostileEndpoints;  // peers of the scenario, each on its own endpoint
    bool clientSide;       // also run against a framework client
    // Runs on a thread of its own that RunScenario joins, so it has to return once release_G is
    // raised.
    std::function<void(const Endpoint&, int index)> peer;
};

std::vector<Scenario> Scenarios(double seconds) {
    (void)seconds;
    // The numbers in each entry are the handler delay, the time without descriptors and the count
    // of hostile peers. fd-exhaust is the one entry marked false for the client side, because it
    // depends on the target accepting connections.
    return {
        {"flood-noread", "requests as fast as possible, replies never read", 0, 0, 1, true,
         [](const Endpoint& e, int) { FloodRequestsNoRead(e); }},
        {"flood-slow", "one-way messages as fast as possible, handler takes 100 us", 100, 0, 1, true,
         [](const Endpoint& e, int) { FloodOneWay(e, 100); }},
        {"flood-fair", "one flooding connection (1 KiB messages) next to the well-behaved one", 0, 0, 1, true,
         [](const Endpoint& e, int) { FloodOneWay(e, 1024); }},
        {"silent-handshake", "connects and sends nothing", 0, 0, 1, true,
         [](const Endpoint& e, int) { SilentHandshake(e); }},
        {"trickle-handshake", "its half of the handshake, one byte every 2 s", 0, 0, 1, true,
         [](const Endpoint& e, int) { TrickleHandshake(e, 2000); }},
        {"halfclosed-handshake", "part of its handshake, then shuts its sending side", 0, 0, 1, true,
         [](const Endpoint& e, int) { HalfClosedHandshake(e); }},
        {"fd-exhaust", "connects while the target is out of descriptors (for 1.5 s)", 0, 1500, 1, false,
         [](const Endpoint& e, int) { ConnectToExhausted(e); }},
        {"half-frames", "20 connections, each half-way through a 16 MiB frame", 0, 0, 20, true,
         [](const Endpoint& e, int) { HalfSentLargeFrame(e); }},
    };
}

struct Row {
    std::string scenario;
    std::string side;
    ProcFigures figures;
    GoodResult good;
    // Negative when the target had to be killed, as StopTarget returns it.
    double shutdownSeconds = 0;
};

// Takes a copy because it sorts. For an even count it picks the upper of the two middle values: 1,
// 2, 3, 4 gives 3. An empty list gives -1.
double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The eight columns must stay in step with PrintRow and with the n/a line printed by main.
void PrintHeader() {
    std::printf("| scenario | side | peak RSS MB | first answer ms | round trip ms median (max) | answered/sent | CPU s "
                "| shutdown s |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
}

void PrintRow(const Row& row, double seconds, double shutdownLimit) {
    char first[32], rtt[64], shutdown[32];
    if (row.good.firstAnswerMs < 0)
        std::snprintf(first, sizeof first, "none in %.0f s", seconds);
    else
        std::snprintf(first, sizeof first, "%.1f", row.good.firstAnswerMs);
    // The empty case is split off because max_element would return the end iterator, which must
    // not be read.
    if (row.good.roundTrips.empty())
        std::snprintf(rtt, sizeof rtt, "-");
    else
        std::snprintf(rtt, sizeof rtt, "%.2f (%.1f)", Median(row.good.roundTrips),
                      *std::max_element(row.good.roundTrips.begin(), row.good.roundTrips.end()));
    if (row.shutdownSeconds < 0)
        std::snprintf(shutdown, sizeof shutdown, "> %.0f (killed)", shutdownLimit);
    else
        std::snprintf(shutdown, sizeof shutdown, "%.2f", row.shutdownSeconds);
    std::printf("| %s | %s | %.0f | %s | %s | %lld/%lld | %.2f | %s |\n", row.scenario.c_str(), row.side.c_str(),
                row.figures.peakRssMb, first, rtt, row.good.answered, row.good.sent, row.figures.cpuSeconds, shutdown);
    std::fflush(stdout);
}

// Sets up the endpoints, starts a fresh target, lets the peers run for the given time, then
// measures and stops it. False means that a listener or the target could not be started, and main
// then gives up the whole run.
bool RunScenario(const Scenario& scenario, bool targetIsServer, double seconds, double shutdownLimit, Row* row) {
    // The scenario before this one left both flags raised; with them still set, new peers would
    // end at once.
    release_G = false;
    stopSending_G = false;
    row->scenario = scenario.name;
    row->side = targetIsServer ? "server" : "client";

    std::vector<std::string> args = {targetIsServer ? "--server" : "--client"};
    if (scenario.handlerDelayMicros) args.push_back("--handler-us=" + std::to_string(scenario.handlerDelayMicros));
    if (scenario.exhaustDescriptorsMs)
        args.push_back("--exhaust-ms=" + std::to_string(scenario.exhaustDescriptorsMs));

    // Sized once and not changed afterwards, because the peer threads hold references to its
    // elements.
    std::vector<Endpoint> endpoints(scenario.hostileEndpoints);
    Endpoint goodEndpoint;
    std::vector<int> listeners;
    // A client target is told its ports on the command line, so the listeners must exist before it
    // starts. Each peer has a port of its own, which decides which peer gets which of the target's
    // connections.
    if (!targetIsServer) {
        for (Endpoint* e : [&] {
                 std::vector<Endpoint*> all;
                 for (Endpoint& x : endpoints) all.push_back(&x);
                 all.push_back(&goodEndpoint);
                 return all;
             }()) {
            unsigned short port = 0;
            e->targetIsServer = false;
            e->listenFd = Listen(&port);
            if (e->listenFd < 0) return false;
            listeners.push_back(e->listenFd);
            args.push_back("--connect=" + std::to_string(port));
        }
    }

    Target target;
    if (!StartTarget(args, &target)) {
        std::fprintf(stderr, "hostilepeer: the target did not start\n");
        return false;
    }
    if (targetIsServer) {
        for (Endpoint& e : endpoints) e.targetPort = target.port;
        goodEndpoint.targetPort = target.port;
    }
    // Taken before any peer runs, so that the CPU time of starting up can be subtracted below. The
    // peak memory is not corrected in this way.
    const ProcFigures start = ReadProc(target.pid);

    std::mutex resultMutex;
    std::vector<std::thread> threads;
    for (int i = 0; i < scenario.hostileEndpoints; ++i)
        threads.emplace_back([&, i] { scenario.peer(endpoints[i], i); });
    // A server target gets 300 ms of hostile peers before the well-behaved one connects. The
    // request time-out is the whole run, so one unanswered request is waited for rather than
    // replaced by a new connection.
    threads.emplace_back(RunGoodPeer, goodEndpoint, targetIsServer ? 300.0 : 0.0, seconds * 1000, &row->good,
                         &resultMutex, false);

    SleepMs(seconds * 1000);
    // The order matters from here on. Sending stops, the figures are read while the process still
    // exists, and the target is stopped while the peers hold their sockets. Raising release_G
    // earlier would close those connections and the shutdown time would no longer include dealing
    // with them.
    stopSending_G = true;
    row->figures = ReadProc(target.pid);
    row->figures.cpuSeconds -= start.cpuSeconds;
    row->shutdownSeconds = StopTarget(&target, shutdownLimit);
    release_G = true;
    for (std::thread& t : threads) t.join();
    // Closed after the join because a peer may still be polling its listener until then.
    for (int fd : listeners) close(fd);
    return true;
}

// ---------------------------------------------------------------------------
// Soak: mixed hostile peers against one server for a long time.

int RunSoak(double minutes, double cycleSeconds) {
    release_G = false;
    stopSending_G = false;
    Target target;
    if (!StartTarget({"--server"}, &target)) {
        std::fprintf(stderr, "hostilepeer: the target did not start\n");
        return 1;
    }
    Endpoint endpoint;
    endpoint.targetPort = target.port;
    GoodResult good;
    std::mutex resultMutex;
    // Starts without delay and gives up on a request after 5 s, then connects again. The last
    // argument makes it ignore release_G, so it keeps running while the hostile peers are replaced
    // from cycle to cycle.
    std::thread goodThread(RunGoodPeer, endpoint, 0.0, 5000.0, &good, &resultMutex, true);

    const double end = NowMs() + minutes * 60000;
    int cycle = 0;
    // first is the state after the first cycle and serves as the baseline: growth from there to
    // last shows what the target keeps from one cycle to the next.
    ProcFigures first, worst, last;
    bool alive = true;
    std::printf("cycle | RSS MB | descriptors | good requests sent/answered\n");
    while (NowMs() < end && alive) {
        // One cycle: every kind of hostile peer at once, for cycleSeconds,
        // then all of them let go.
        std::atomic<bool> cycleOver(false);
        std::vector<std::thread> peers;
        auto untilCycleOver = [&](std::function<void()> body) {
            // body is copied into the thread because the parameter is gone once this helper
            // returns.
            peers.emplace_back([&, body] { body(); });
        };
        // The peers hold their sockets until release_G; a cycle ends them by
        // raising it, so the well-behaved peer runs on its own flag.
        untilCycleOver([&] { FloodRequestsNoRead(endpoint); });
        untilCycleOver([&] { FloodOneWay(endpoint, 1024); });
        untilCycleOver([&] { SilentHandshake(endpoint); });
        untilCycleOver([&] { TrickleHandshake(endpoint, 500); });
        untilCycleOver([&] { HalfClosedHandshake(endpoint); });
        for (int i = 0; i < 4; ++i) untilCycleOver([&] { HalfSentLargeFrame(endpoint); });
        // Opens and closes 20 connections without any handshake, 50 ms apart, so that connections
        // also come and go within a cycle.
        untilCycleOver([&] {
            for (int i = 0; i < 20 && !Released(); ++i) {
                const int fd = ConnectTo(endpoint.targetPort, NowMs() + 1000);
                if (fd >= 0) close(fd);
                SleepMs(50);
            }
        });
        SleepMs(cycleSeconds * 1000);
        // The flag must stay raised until all peers are joined. Lowered earlier, it could be
        // missed by a peer between two checks, which would then go on holding its socket and block
        // the join.
        release_G = true;
        for (std::thread& t : peers) t.join();
        release_G = false;
        cycleOver = true;
        // Gives the target half a second to notice the closed connections, so that the figures
        // show what it keeps and not what it is about to drop.
        SleepMs(500);
        int status = 0;
        // This call reaps a target that has died. alive then keeps StopTarget from being called
        // for a process id that is no longer ours.
        if (waitpid(target.pid, &status, WNOHANG) == target.pid) {
            alive = false;
            break;
        }
        last = ReadProc(target.pid);
        if (cycle == 0) first = worst = last;
        worst.rssMb = std::max(worst.rssMb, last.rssMb);
        worst.descriptors = std::max(worst.descriptors, last.descriptors);
        long long sent, answered;
        {
            // The well-behaved peer is still running, so the counters are copied under the lock
            // and printed after it is released.
            std::lock_guard<std::mutex> guard(resultMutex);
            sent = good.sent;
            answered = good.answered;
        }
        std::printf("%5d | %6.0f | %11d | %lld/%lld\n", cycle, last.rssMb, last.descriptors, sent, answered);
        std::fflush(stdout);
        ++cycle;
    }
    // This is the flag that ends the well-behaved peer, since it does not react to release_G.
    stopSending_G = true;
    double shutdown = -1;
    if (alive) shutdown = StopTarget(&target, 30);
    release_G = true;
    // After the join no other thread touches good, so it is read below without the lock.
    goodThread.join();
    std::printf("soak: %d cycles of %.0f s; target %s; RSS MB after the first cycle %.0f, largest %.0f, last %.0f; "
                "descriptors first %d, largest %d, last %d; good requests %lld sent, %lld answered; shutdown %.2f s\n",
                cycle, cycleSeconds, alive ? "alive" : "DIED", first.rssMb, worst.rssMb, last.rssMb, first.descriptors,
                worst.descriptors, last.descriptors, good.sent, good.answered, shutdown);
    // One request may be under way when the target is stopped, so a gap of 1 is accepted. With two
    // or more unanswered requests, a dead target or one that had to be killed, the soak fails.
    const bool ok = alive && shutdown >= 0 && good.sent - good.answered <= 1;
    return ok ? 0 : 1;
}

int Usage(int code) {
    std::printf(
        "usage: hostilepeer [run] [--seconds S] [--scenario NAME] [--side server|client]\n"
        "       hostilepeer soak [--minutes M] [--cycle-seconds S]\n"
        "Runs misbehaving peers (raw sockets on 127.0.0.1) against a framework server and\n"
        "a framework client and prints, per scenario, the target's peak RSS, the\n"
        "well-behaved peer's first answer and round trip, CPU used and time to shut down.\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Writing "quit" to a target that has died would otherwise end this process with SIGPIPE; now
    // the write just returns an error. The sockets are covered separately by MSG_NOSIGNAL.
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    // The branch taken by the process that StartTarget launches; it does not return to the
    // scenario code.
    if (!args.empty() && args[0] == "target") {
        hostilepeer::TargetOptions options;
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            // The counts in the comparisons below are the lengths of the option names with their
            // equals sign, so substr starts at the value: "--connect=5000" is cut at 10 and gives
            // 5000.
            if (a == "--server") options.server = true;
            else if (a == "--client") options.server = false;
            else if (a.compare(0, 13, "--handler-us=") == 0) options.handlerDelayMicros = std::stoul(a.substr(13));
            else if (a.compare(0, 13, "--exhaust-ms=") == 0) options.exhaustDescriptorsMs = std::stoul(a.substr(13));
            else if (a.compare(0, 10, "--connect=") == 0)
                options.connectPorts.push_back(static_cast<unsigned short>(std::stoul(a.substr(10))));
        }
        return hostilepeer::RunTarget(options);
    }

    double seconds = 3, minutes = 30, cycleSeconds = 5, shutdownLimit = 30;
    std::string only, side;
    bool soak = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option given as the last word has no value; it matches none of the branches below and
        // ends in the usage text with exit code 2.
        const bool hasValue = i + 1 < args.size();
        if (a == "run") continue;
        if (a == "soak") soak = true;
        else if (a == "--seconds" && hasValue) seconds = std::atof(args[++i].c_str());
        else if (a == "--minutes" && hasValue) minutes = std::atof(args[++i].c_str());
        else if (a == "--cycle-seconds" && hasValue) cycleSeconds = std::atof(args[++i].c_str());
        else if (a == "--scenario" && hasValue) only = args[++i];
        else if (a == "--side" && hasValue) side = args[++i];
        else return Usage(a == "--help" ? 0 : 2);
    }
    // The soak uses its own two times; --seconds, --scenario and --side have no effect on it.
    if (soak) return RunSoak(minutes, cycleSeconds);

    PrintHeader();
    for (const Scenario& scenario : Scenarios(seconds)) {
        // An unknown scenario name matches nothing, so just the table header is printed and the
        // exit code is 0.
        if (!only.empty() && only != scenario.name) continue;
        for (bool targetIsServer : {true, false}) {
            if (!side.empty() && side != (targetIsServer ? "server" : "client")) continue;
            Row row;
            // Prints a line with all eight columns, so that the table stays complete where there
            // is nothing to run.
            if (!targetIsServer && !scenario.clientSide) {
                std::printf("| %s | client | n/a: a client accepts no connections | | | | | |\n", scenario.name);
                continue;
            }
            if (!RunScenario(scenario, targetIsServer, seconds, shutdownLimit, &row)) return 1;
            PrintRow(row, seconds, shutdownLimit);
        }
    }
    return 0;
}
