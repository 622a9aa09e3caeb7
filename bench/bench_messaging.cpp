// Messaging framework against raw loopback TCP, measured in the same run:
//   one-way throughput by message size (and peak memory of the sender),
//   blocking round-trip latency with 1, 4 and 16 callers,
//   connection set-up, and the CPU time of an idle connected client.
//
// The server peer runs in a second process (this program started again with
// --server). It serves two ports: one through the framework (the connection
// accepted and registered by hand, then attached to a connection manager)
// and one with plain blocking sockets. Each throughput case runs in its own
// client process (--oneway) so that its peak memory is its own. Everything
// is on 127.0.0.1 with TCP_NODELAY on both sides, and the run is bounded: the
// server leaves when its standard input closes, or after 15 minutes.
//
// Usage: bench_messaging [--tiny] [--only oneway|latency|setup|idle]
// (--only runs one section, e.g. to profile it)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConnectedObjectBase.h"
#include "ConnectionManager.h"
#include "MessageBase.h"
#include "MessagingSocket.h"
#include "SocketBase.h"

namespace {

using Clock = std::chrono::steady_clock;

const unsigned char kHandshake[16] = {'B', 'e', 'n', 'c', 'h', 'S', 'e', 'r', 'v', 'e', 'r', '-', '0', '0', '0', '1'};
const int kOneWayId = 10;
const int kSyncRequestId = 11;
const int kSyncReplyId = 12;
const int kPingRequestId = 13;
const int kPingReplyId = 14;
const unsigned kPingContent = 16;
const unsigned kBlockingTimeoutMs = 60000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long MaxRssKiB() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double CpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

void PutBE32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

uint32_t GetBE32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// --- Plain socket helpers ------------------------------------------------------

void SetNoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool WriteAll(int fd, const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t length) {
    char* p = static_cast<char*>(data);
    while (length > 0) {
        const ssize_t n = recv(fd, p, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

int ConnectTo(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    SetNoDelay(fd);
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int ListenOnLoopback(unsigned short* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    *port = ntohs(local.sin_port);
    return fd;
}

// A frame: prefix, id, type, [blocking id], `content` bytes of filler.
std::vector<unsigned char> BuildFrame(int id, unsigned char type, uint32_t blockingId, size_t content) {
    const size_t header = type == 1 ? 5 : 9;
    std::vector<unsigned char> frame(4 + header + content, 0x5A);
    PutBE32(frame.data(), static_cast<uint32_t>(header + content));
    PutBE32(frame.data() + 4, static_cast<uint32_t>(id));
    frame[8] = type;
    if (type != 1) PutBE32(frame.data() + 9, blockingId);
    return frame;
}

// Reads one frame body into `body`.
bool ReadFrame(int fd, std::vector<unsigned char>& body) {
    unsigned char prefix[4];
    if (!ReadAll(fd, prefix, 4)) return false;
    const uint32_t length = GetBE32(prefix);
    if (length > (16u << 20)) return false;
    body.resize(length);
    return length == 0 || ReadAll(fd, body.data(), length);
}

// Raw client: connect, check the handshake, register.
int RawClientConnect(unsigned short port) {
    const int fd = ConnectTo(port);
    if (fd < 0) return -1;
    unsigned char handshake[16];
    const std::vector<unsigned char> registration = BuildFrame(1, 1, 0, 4);
    if (!ReadAll(fd, handshake, 16) || std::memcmp(handshake, kHandshake, 16) != 0 ||
        !WriteAll(fd, registration.data(), registration.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// --- Framework messages --------------------------------------------------------

class CBenchAsync : public CAsyncMessageBase {
public:
    explicit CBenchAsync(size_t content) : CAsyncMessageBase(kOneWayId), m_Content(content, 'x') {}
    unsigned int GetContentSize() const override { return static_cast<unsigned int>(m_Content.size()); }
    void SerializeContent(char*& cursor) const override {
        std::memcpy(cursor, m_Content.data(), m_Content.size());
        cursor += m_Content.size();
    }
    bool DeserializeContent(CReadCursor&) override { return true; }

private:
    std::vector<char> m_Content;
};

class CBenchRequest : public CBlockingRequestMessageBase {
public:
    CBenchRequest(int id, int replyId, size_t content) : CBlockingRequestMessageBase(id, replyId), m_uContent(content) {}
    unsigned int GetContentSize() const override { return static_cast<unsigned int>(m_uContent); }
    void SerializeContent(char*& cursor) const override {
        std::memset(cursor, 'p', m_uContent);
        cursor += m_uContent;
    }
    bool DeserializeContent(CReadCursor&) override { return true; }

private:
    size_t m_uContent;
};

class CBenchResponse : public CBlockingResponseMessageBase {
public:
    CBenchResponse(int id, uint32_t blockingId, const char* content, size_t size)
        : CBlockingResponseMessageBase(id, blockingId), m_Content(content, content + size) {}
    unsigned int GetContentSize() const override { return static_cast<unsigned int>(m_Content.size()); }
    void SerializeContent(char*& cursor) const override {
        if (!m_Content.empty()) std::memcpy(cursor, m_Content.data(), m_Content.size());
        cursor += m_Content.size();
    }
    bool DeserializeContent(CReadCursor&) override { return true; }

private:
    std::vector<char> m_Content;
};

// The client end: registers from OnConnected.
class CBenchClient : public CConnectedObjectBase {
public:
    void OnConnected(unsigned int, unsigned short) override {
        CSmartPointer<MessageIntf> registration;
        CRegistrationMessage::Create(&registration, 1);
        TransmitMessage(registration);
    }
    void OnMessageReceived(MessageBufferIntf*) override {}
};

// The server's stub for one client: counts one-way messages, answers
// requests (a sync request with the count, a ping with its content).
class CBenchStub : public CConnectedObjectBase {
public:
    void OnMessageReceived(MessageBufferIntf* buffer) override {
        char* data = nullptr;
        unsigned int size = 0;
        buffer->GetInternalBuffer(&data, &size);
        if (size < 5) return;
        const unsigned char type = static_cast<unsigned char>(data[4]);
        if (type == 1) {
            ++m_uCount;
            return;
        }
        if (type != 2 || size < 9) return;
        const int id = static_cast<int>(GetBE32(reinterpret_cast<unsigned char*>(data)));
        const uint32_t blockingId = GetBE32(reinterpret_cast<unsigned char*>(data) + 5);
        CSmartPointer<MessageIntf> reply;
        if (id == kSyncRequestId) {
            unsigned char count[4];
            PutBE32(count, static_cast<uint32_t>(m_uCount));
            reply = new CBenchResponse(kSyncReplyId, blockingId, reinterpret_cast<char*>(count), 4);
            m_uCount = 0;
        } else {
            reply = new CBenchResponse(kPingReplyId, blockingId, data + 9, size - 9);
        }
        TransmitMessage(reply);
    }

private:
    uint64_t m_uCount = 0;  // queue thread only
};

// --- Server process ----------------------------------------------------------

// One raw connection: handshake, registration, then frames until the client leaves.
void ServeRawConnection(int fd) {
    SetNoDelay(fd);
    unsigned char registration[13];
    if (!WriteAll(fd, kHandshake, 16) || !ReadAll(fd, registration, 13)) {
        close(fd);
        return;
    }
    std::vector<unsigned char> buffer(256 * 1024);
    size_t have = 0;
    uint64_t count = 0;
    for (;;) {
        if (buffer.size() - have < 64 * 1024) buffer.resize(buffer.size() * 2);
        const ssize_t n = recv(fd, buffer.data() + have, buffer.size() - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
        size_t at = 0;
        while (have - at >= 4) {
            const uint32_t length = GetBE32(buffer.data() + at);
            if (length > (16u << 20)) {
                close(fd);
                return;
            }
            if (have - at - 4 < length) {
                if (buffer.size() < length + 4) buffer.resize(length + 4 + 64 * 1024);
                break;
            }
            const unsigned char* body = buffer.data() + at + 4;
            if (length >= 5 && body[4] == 1) {
                ++count;
            } else if (length >= 9 && body[4] == 2) {
                const int id = static_cast<int>(GetBE32(body));
                const uint32_t blockingId = GetBE32(body + 5);
                std::vector<unsigned char> reply;
                if (id == kSyncRequestId) {
                    reply = BuildFrame(kSyncReplyId, 3, blockingId, 4);
                    PutBE32(reply.data() + 13, static_cast<uint32_t>(count));
                    count = 0;
                } else {
                    reply = BuildFrame(kPingReplyId, 3, blockingId, length - 9);
                    std::memcpy(reply.data() + 13, body + 9, length - 9);
                }
                if (!WriteAll(fd, reply.data(), reply.size())) {
                    close(fd);
                    return;
                }
            }
            at += 4 + length;
        }
        std::memmove(buffer.data(), buffer.data() + at, have - at);
        have -= at;
    }
    close(fd);
}

int RunServer() {
    alarm(900);  // bounded even if the parent disappears without closing stdin
    signal(SIGPIPE, SIG_IGN);
    unsigned short rawPort = 0;
    const int rawListener = ListenOnLoopback(&rawPort);

    CConnectionManager manager;
    CServerSocket fwListener(AF_INET, SOCK_STREAM, IPPROTO_TCP, true);
    fwListener.ListenForIncomingConnectionsOnPort(0, CSocketBase::LOCALHOST_ADDRESS, true);
    std::printf("PORTS %u %u\n", fwListener.GetBoundPort(), rawPort);
    std::fflush(stdout);

    std::atomic<bool> stop(false);
    std::thread rawAcceptor([&] {
        while (!stop.load()) {
            pollfd p = {rawListener, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int fd = accept4(rawListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) std::thread(ServeRawConnection, fd).detach();
        }
    });
    std::thread fwAcceptor([&] {
        while (!stop.load()) {
            pollfd p = {fwListener.GetSocket(), POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int fd = fwListener.Accept();
            if (fd < 0) continue;
            SetNoDelay(fd);
            CSmartPointer<MessagingSocketIntf> socket;
            CMessagingSocket::CreateWrapper(&socket, fd);
            char registration[13];
            if (!socket->WriteFully(reinterpret_cast<const char*>(kHandshake), 16,
                                    CConnectionManager::CONNECTION_TIMEOUT_IN_MILLIS) ||
                !socket->ReadFully(registration, 13, CConnectionManager::CONNECTION_TIMEOUT_IN_MILLIS))
                continue;
            CSmartPointer<CBenchStub> stub(new CBenchStub());
            manager.AddConnection(stub, socket);
        }
    });

    char c;
    while (read(0, &c, 1) > 0) {
    }
    stop.store(true);
    rawAcceptor.join();
    fwAcceptor.join();
    close(rawListener);
    // Raw connection threads may still run; leave without waiting for them.
    std::fflush(stdout);
    _exit(0);
}

// --- Client measurements -------------------------------------------------------

bool ConnectFramework(CConnectionManager& manager, CBenchClient* client, unsigned short port) {
    return manager.ConnectClientObject(client, CSocketBase::LOCALHOST_ADDRESS, port, kHandshake, true);
}

// One-way: `count` messages of `size` content bytes, then a sync request
// that the server answers after handling all of them.
int RunOneWay(bool framework, size_t size, long count, unsigned short port) {
    double seconds = 0;
    if (framework) {
        CConnectionManager manager;
        CSmartPointer<CBenchClient> client(new CBenchClient());
        if (!ConnectFramework(manager, client, port)) return 1;
        CSmartPointer<MessageIntf> message(new CBenchAsync(size));
        const auto start = Clock::now();
        for (long i = 0; i < count; ++i) client->TransmitMessage(message);
        CSmartPointer<MessageIntf> sync(new CBenchRequest(kSyncRequestId, kSyncReplyId, 0));
        CSmartPointer<MessageBufferIntf> reply;
        client->TransmitBlockingMessage(sync, &reply, kBlockingTimeoutMs);
        seconds = Seconds(Clock::now() - start);
        if (reply.IsNull()) return 1;
        char* data = nullptr;
        reply->GetInternalBuffer(&data, nullptr);
        if (GetBE32(reinterpret_cast<unsigned char*>(data) + 9) != static_cast<uint32_t>(count)) return 1;
        manager.RemoveConnection(client);
    } else {
        const int fd = RawClientConnect(port);
        if (fd < 0) return 1;
        const std::vector<unsigned char> frame = BuildFrame(kOneWayId, 1, 0, size);
        const std::vector<unsigned char> sync = BuildFrame(kSyncRequestId, 2, 1, 0);
        std::vector<unsigned char> reply;
        const auto start = Clock::now();
        for (long i = 0; i < count; ++i)
            if (!WriteAll(fd, frame.data(), frame.size())) return 1;
        if (!WriteAll(fd, sync.data(), sync.size()) || !ReadFrame(fd, reply)) return 1;
        seconds = Seconds(Clock::now() - start);
        if (reply.size() < 13 || GetBE32(reply.data() + 9) != static_cast<uint32_t>(count)) return 1;
        close(fd);
    }
    std::printf("RESULT %.9f %ld\n", seconds, MaxRssKiB());
    return 0;
}

struct Percentiles {
    double p50 = 0, p90 = 0, p99 = 0;
};

Percentiles Summarise(std::vector<double> v) {
    Percentiles p;
    if (v.empty()) return p;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
    p.p50 = at(0.50);
    p.p90 = at(0.90);
    p.p99 = at(0.99);
    return p;
}

// Round trips of `total` calls shared by `callers` threads, each on its own
// connection, after `warmup` calls per caller. Microseconds per call.
std::vector<double> MeasureLatency(bool framework, CConnectionManager& manager, unsigned short port, int callers,
                                   int total, int warmup) {
    std::vector<std::vector<double>> samples(callers);
    std::vector<std::thread> threads;
    std::atomic<bool> failed(false);
    for (int c = 0; c < callers; ++c) {
        threads.emplace_back([&, c] {
            const int calls = total / callers;
            samples[c].reserve(calls);
            if (framework) {
                CSmartPointer<CBenchClient> client(new CBenchClient());
                if (!ConnectFramework(manager, client, port)) {
                    failed.store(true);
                    return;
                }
                for (int i = 0; i < warmup + calls; ++i) {
                    const auto start = Clock::now();
                    CSmartPointer<MessageIntf> request(new CBenchRequest(kPingRequestId, kPingReplyId, kPingContent));
                    CSmartPointer<MessageBufferIntf> reply;
                    client->TransmitBlockingMessage(request, &reply, kBlockingTimeoutMs);
                    const double us = Seconds(Clock::now() - start) * 1e6;
                    if (reply.IsNull()) {
                        failed.store(true);
                        break;
                    }
                    if (i >= warmup) samples[c].push_back(us);
                }
                manager.RemoveConnection(client);
            } else {
                const int fd = RawClientConnect(port);
                if (fd < 0) {
                    failed.store(true);
                    return;
                }
                std::vector<unsigned char> request = BuildFrame(kPingRequestId, 2, 0, kPingContent);
                std::vector<unsigned char> reply;
                for (int i = 0; i < warmup + calls; ++i) {
                    const auto start = Clock::now();
                    PutBE32(request.data() + 9, static_cast<uint32_t>(i + 1));
                    if (!WriteAll(fd, request.data(), request.size()) || !ReadFrame(fd, reply) || reply.size() < 9 ||
                        GetBE32(reply.data() + 5) != static_cast<uint32_t>(i + 1)) {
                        failed.store(true);
                        break;
                    }
                    const double us = Seconds(Clock::now() - start) * 1e6;
                    if (i >= warmup) samples[c].push_back(us);
                }
                close(fd);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    if (failed.load()) {
        std::fprintf(stderr, "latency run failed\n");
        std::exit(1);
    }
    std::vector<double> all;
    for (const std::vector<double>& s : samples) all.insert(all.end(), s.begin(), s.end());
    return all;
}

// --- Child processes -------------------------------------------------------------

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        std::perror("readlink");
        std::exit(1);
    }
    path[n] = '\0';
    return path;
}

struct Child {
    pid_t pid = -1;
    int toChild = -1;    // its standard input
    FILE* fromChild = nullptr;  // its standard output
};

// Starts this program again with `args`. Only async-signal-safe calls run
// between fork and exec.
Child Spawn(const std::vector<std::string>& args) {
    const std::string self = SelfPath();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        execv(self.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    Child child;
    child.pid = pid;
    child.toChild = in[1];
    child.fromChild = fdopen(out[0], "r");
    return child;
}

int Finish(Child& child) {
    if (child.toChild >= 0) close(child.toChild);
    child.toChild = -1;
    if (child.fromChild) fclose(child.fromChild);
    child.fromChild = nullptr;
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

struct OneWayResult {
    double seconds = 0;
    long maxRssKiB = 0;
};

OneWayResult OneWayInChild(bool framework, size_t size, long count, unsigned short port) {
    Child child = Spawn({"--oneway", framework ? "fw" : "raw", std::to_string(size), std::to_string(count),
                         std::to_string(port)});
    OneWayResult result;
    char line[256];
    bool got = false;
    while (std::fgets(line, sizeof line, child.fromChild))
        if (std::sscanf(line, "RESULT %lf %ld", &result.seconds, &result.maxRssKiB) == 2) got = true;
    if (Finish(child) != 0 || !got) {
        std::fprintf(stderr, "one-way run failed (%s, %zu bytes)\n", framework ? "framework" : "raw", size);
        std::exit(1);
    }
    return result;
}

double Ratio(double value, double baseline) { return baseline > 0 ? value / baseline : 0; }

std::string SizeText(size_t size) {
    if (size >= (1u << 20)) return std::to_string(size >> 20) + " MiB";
    if (size >= 1024) return std::to_string(size >> 10) + " KiB";
    return std::to_string(size) + " B";
}

int RunAll(bool tiny, const std::string& only) {
    auto runs = [&only](const char* section) { return only.empty() || only == section; };
    signal(SIGPIPE, SIG_IGN);
    Child server = Spawn({"--server"});
    unsigned fwPort = 0, rawPort = 0;
    char line[256];
    if (!std::fgets(line, sizeof line, server.fromChild) || std::sscanf(line, "PORTS %u %u", &fwPort, &rawPort) != 2) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    std::printf("bench_messaging%s: framework against raw loopback TCP (ratio = framework / raw)\n",
                tiny ? " (tiny counts)" : "");

    // One-way throughput.
    struct SizeCase {
        size_t size;
        long count;
    };
    const SizeCase sizes[] = {{16, 400000}, {256, 300000}, {4096, 50000}, {65536, 4000}, {1 << 20, 256}};
    if (runs("oneway")) {
        std::printf("\none-way throughput (MB/s of frame bytes: prefix, header, content; each case in its own client"
                    " process, KiB = its peak RSS)\n");
        std::printf("%-8s %9s | %12s %10s %9s | %12s %10s %9s | %9s %9s\n", "size", "messages", "fw msg/s", "fw MB/s",
                    "fw KiB", "raw msg/s", "raw MB/s", "raw KiB", "tput x", "mem x");
        for (const SizeCase& c : sizes) {
            const long count = tiny ? std::max<long>(2, c.count / 200) : c.count;
            const OneWayResult fw = OneWayInChild(true, c.size, count, static_cast<unsigned short>(fwPort));
            const OneWayResult raw = OneWayInChild(false, c.size, count, static_cast<unsigned short>(rawPort));
            const double frameBytes = static_cast<double>(c.size + 5 + 4);
            const double fwRate = count / fw.seconds, rawRate = count / raw.seconds;
            std::printf("%-8s %9ld | %12.0f %10.1f %9ld | %12.0f %10.1f %9ld | %9.2f %9.2f\n", SizeText(c.size).c_str(),
                        count, fwRate, fwRate * frameBytes / 1e6, fw.maxRssKiB, rawRate, rawRate * frameBytes / 1e6,
                        raw.maxRssKiB, Ratio(fwRate, rawRate), Ratio(fw.maxRssKiB, raw.maxRssKiB));
        }
    }

    CConnectionManager manager;

    // Blocking round trips.
    const int total = tiny ? 200 : 10000;
    const int warmup = tiny ? 10 : 500;
    if (runs("latency")) {
        std::printf("\nblocking round trip, %u-byte content, %d calls after %d warm-up calls per caller (microseconds)\n",
                    kPingContent, total, warmup);
        std::printf("%-8s | %8s %8s %8s | %8s %8s %8s | %7s %7s %7s\n", "callers", "fw p50", "fw p90", "fw p99", "raw p50",
                    "raw p90", "raw p99", "p50 x", "p90 x", "p99 x");
        for (int callers : {1, 4, 16}) {
            const Percentiles fw = Summarise(
                MeasureLatency(true, manager, static_cast<unsigned short>(fwPort), callers, total, warmup));
            const Percentiles raw = Summarise(
                MeasureLatency(false, manager, static_cast<unsigned short>(rawPort), callers, total, warmup));
            std::printf("%-8d | %8.1f %8.1f %8.1f | %8.1f %8.1f %8.1f | %7.2f %7.2f %7.2f\n", callers, fw.p50, fw.p90,
                        fw.p99, raw.p50, raw.p90, raw.p99, Ratio(fw.p50, raw.p50), Ratio(fw.p90, raw.p90),
                        Ratio(fw.p99, raw.p99));
        }
    }

    // Connection set-up.
    const int setups = tiny ? 10 : 500;
    if (runs("setup")) {
        std::vector<double> fwSetup, rawSetup;
        for (int i = 0; i < setups; ++i) {
            CSmartPointer<CBenchClient> client(new CBenchClient());
            auto start = Clock::now();
            if (!ConnectFramework(manager, client, static_cast<unsigned short>(fwPort))) {
                std::fprintf(stderr, "connect failed\n");
                return 1;
            }
            fwSetup.push_back(Seconds(Clock::now() - start) * 1e6);
            manager.RemoveConnection(client);

            start = Clock::now();
            const int fd = ConnectTo(static_cast<unsigned short>(rawPort));
            rawSetup.push_back(Seconds(Clock::now() - start) * 1e6);
            if (fd < 0) return 1;
            close(fd);
        }
        const Percentiles fwS = Summarise(fwSetup), rawS = Summarise(rawSetup);
        std::printf("\nconnection set-up, %d connections (microseconds; framework: connect, handshake, registration, attach;"
                    " raw: connect)\n",
                    setups);
        std::printf("%-10s %8.1f %8.1f %8.1f\n%-10s %8.1f %8.1f %8.1f\n%-10s %8.2f %8.2f %8.2f\n", "fw p50/90/99", fwS.p50,
                    fwS.p90, fwS.p99, "raw", rawS.p50, rawS.p90, rawS.p99, "ratio", Ratio(fwS.p50, rawS.p50),
                    Ratio(fwS.p90, rawS.p90), Ratio(fwS.p99, rawS.p99));
    }

    // Idle CPU.
    const auto idle = std::chrono::milliseconds(tiny ? 200 : 2000);
    if (runs("idle")) {
        double before = CpuSeconds();
        {
            const int fd = RawClientConnect(static_cast<unsigned short>(rawPort));
            std::this_thread::sleep_for(idle);
            close(fd);
        }
        const double rawIdle = CpuSeconds() - before;
        CSmartPointer<CBenchClient> idleClient(new CBenchClient());
        if (!ConnectFramework(manager, idleClient, static_cast<unsigned short>(fwPort))) return 1;
        before = CpuSeconds();
        std::this_thread::sleep_for(idle);
        const double fwIdle = CpuSeconds() - before;
        manager.RemoveConnection(idleClient);
        std::printf("\nCPU time of an idle connected client over %.1f s (whole process, microseconds)\n",
                    std::chrono::duration<double>(idle).count());
        if (rawIdle > 0)
            std::printf("framework %.0f  raw %.0f  ratio %.2f\n", fwIdle * 1e6, rawIdle * 1e6, fwIdle / rawIdle);
        else
            std::printf("framework %.0f  raw %.0f  ratio n/a (raw baseline 0)\n", fwIdle * 1e6, rawIdle * 1e6);
    }

    std::printf("\npeak RSS of this process (latency, set-up, idle): %ld KiB\n", MaxRssKiB());
    return Finish(server) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--server") == 0) return RunServer();
    if (argc == 6 && std::strcmp(argv[1], "--oneway") == 0) {
        signal(SIGPIPE, SIG_IGN);
        return RunOneWay(std::strcmp(argv[2], "fw") == 0, std::strtoul(argv[3], nullptr, 10),
                         std::strtol(argv[4], nullptr, 10), static_cast<unsigned short>(std::atoi(argv[5])));
    }
    bool tiny = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tiny") == 0) {
            tiny = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "oneway") == 0 || std::strcmp(argv[i + 1], "latency") == 0 ||
                    std::strcmp(argv[i + 1], "setup") == 0 || std::strcmp(argv[i + 1], "idle") == 0)) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--tiny] [--only oneway|latency|setup|idle]\n", argv[0]);
            return 2;
        }
    }
    return RunAll(tiny, only);
}
