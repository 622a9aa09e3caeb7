// Messaging framework against raw loopback TCP, measured in the same run:
//   one-way throughput by message size (with the sender's peak memory and
//   peak unsent bytes) against a raw sender and a gathering raw sender,
//   blocking round-trip latency (1, 4 and 16 callers, threads sharing one
//   connected object, framework client against the raw server and the
//   reverse), connection set-up, an idle connected client, and (where the
//   board SDK is built and a display is there) the delivery of a touch
//   message of 10 contacts, whose window operations talk to the X server,
//   against the same delivery without a display.
//
// The server peer runs in a second process (this program started again with
// --server). It serves two ports: one through the framework (the connection
// accepted and registered by hand, then attached to a connection manager)
// and one with plain blocking sockets. Each throughput case runs in its own
// client process (--oneway) so that its peak memory is its own. Everything
// is on 127.0.0.1 with TCP_NODELAY on both sides, and the run is bounded: the
// server leaves when its standard input closes, or after 15 minutes.
//
// Every figure is the median and range of several repetitions (3 unless
// --repetitions says otherwise), and the run ends with one line
// "summary <figure> <median ratio>" per headline figure.
//
// Usage: bench_messaging [--tiny] [--repetitions 1-9] [--only oneway|latency|setup|idle|xwindow]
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
#include "MessagingSocketTestAccess.h"
#include "RawContentMessage.h"
#include "ServerBase.h"
#include "SocketBase.h"

#include <xcb/xcb.h>

#include <condition_variable>

#include "BenchStats.h"
#include "BenchXWindows.h"
#include "BoardSim.h"
#include "VXSDKEventHandlers.h"
#include "VXSDKInternal.h"
#include "VXSDKTypes.h"

namespace {

using bench::SpreadOf;
using bench::SpreadText;
using bench::SSpread;

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

// Both ports greet with these same 16 bytes, so raw and framework clients can each be pointed at
// either server. RawClientConnect compares them byte for byte and gives up the connection on a
// mismatch.
const unsigned char kHandshake[16] = {'B', 'e', 'n', 'c', 'h', 'S', 'e', 'r', 'v', 'e', 'r', '-', '0', '0', '0', '1'};
const int kOneWayId = 10;
const int kSyncRequestId = 11;
const int kSyncReplyId = 12;
const int kPingRequestId = 13;
const int kPingReplyId = 14;
const unsigned kPingContent = 16;
// Limit for the framework's blocking calls. The raw paths have no counterpart: ReadAll blocks
// until data, end of stream or an error arrives.
const unsigned kBlockingTimeoutMs = 60000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// On Linux ru_maxrss is in KiB and is a high-water mark that does not fall when memory is freed,
// so two cases measured in one process would blur into each other.
long MaxRssKiB() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void PutBE32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

uint32_t GetBE32(const unsigned char* p) {
    // Each byte is widened to uint32_t before the shift. An unsigned char would otherwise promote
    // to int, and a first byte of 0x80 or more shifted by 24 would run into the sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// --- Plain socket helpers ------------------------------------------------------

void SetNoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Loops because send may accept only part of the data. MSG_NOSIGNAL turns a vanished peer into a
// false return instead of a SIGPIPE. A length of 0 returns true without a system call.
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

// Returns true only once the full length has arrived. End of stream counts as failure even when
// some bytes were already read, so the contents of `data` are not usable after false.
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
    // Set before connect, so no small write on this connection is held back waiting for an
    // acknowledgement. That would distort the round-trip figures.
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
    // The zeroed structure leaves sin_port at 0, which asks the kernel for a free port. The
    // getsockname call below then reads back the port it chose.
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    // The tests short-circuit from left to right, so a failed socket call never reaches bind with
    // a negative descriptor. Any failure ends the process, so callers need no check of the result.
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
    // Type 1 frames carry no blocking id, so their header is id (4) plus type (1); other types add
    // 4 bytes of blocking id. A ping request with 16 content bytes has prefix 9 + 16 = 25 and
    // takes 29 bytes in all, its content starting at offset 13.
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
    // Bounds the allocation before the resize, because the length comes straight from the peer.
    // The limit is 16 MiB; the largest message used here, 1 MiB of content, has a body of 1048581
    // bytes.
    if (length > (16u << 20)) return false;
    body.resize(length);
    // An empty body is a success, so callers have to check the size of `body` before they read
    // header fields from it.
    return length == 0 || ReadAll(fd, body.data(), length);
}

// Raw client: connect, check the handshake, register.
int RawClientConnect(unsigned short port) {
    const int fd = ConnectTo(port);
    if (fd < 0) return -1;
    unsigned char handshake[16];
    // 13 bytes in all: prefix 4, header 5, content 4. ServeRawConnection reads exactly that many
    // before it starts to parse frames, so the two must change together.
    const std::vector<unsigned char> registration = BuildFrame(1, 1, 0, 4);
    // The server speaks first: the client waits for the handshake and registers only if it
    // matches. On success the caller owns the descriptor; on failure it is closed here.
    if (!ReadAll(fd, handshake, 16) || std::memcmp(handshake, kHandshake, 16) != 0 ||
        !WriteAll(fd, registration.data(), registration.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// --- Framework messages --------------------------------------------------------

// The client end: registers from OnConnected.
class CBenchClient : public CConnectedObjectBase {
public:
    void OnConnected(unsigned int, unsigned short) override {
        CSmartPointer<MessageIntf> registration;
        CRegistrationMessage::Create(&registration, 1);
        TransmitMessage(registration);
    }
    // The measurements take their replies from the output argument of TransmitBlockingMessage, so
    // nothing delivered here is needed.
    void OnMessageReceived(MessageBufferIntf*) override {}
};

// The server's stub for one client: counts one-way messages, answers
// requests (a sync request with the count, a ping with its content).
class CBenchStub : public CConnectedObjectBase {
public:
    // The buffer starts at the id, without the length prefix: id at 0, type at 4, blocking id at
    // 5, content from 9. Too-short buffers and types other than 1 and 2 are dropped without a
    // reply, and a caller blocked on such a request would wait for its timeout.
    void OnMessageReceived(MessageBufferIntf* buffer) override {
        char* data = nullptr;
        unsigned int size = 0;
        buffer->GetInternalBuffer(&data, &size);
        if (size < 5) return;
        const unsigned char type = static_cast<unsigned char>(data[4]);
        if (type == 1) {
            // One-way messages get no answer of their own. The client learns that they were
            // handled only from the count in the next sync reply.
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
            // The count travels as four big-endian bytes right after the 9-byte header, the same
            // place the raw server uses, so clients read it at body offset 9 from either server.
            // The blocking id is echoed so that the reply can be matched to its request.
            reply = new CRawContentMessage<CBlockingResponseMessageBase>(Bytes(count, count + 4), kSyncReplyId,
                                                                          blockingId);
            // Starting again from zero makes each sync report just the messages since the one
            // before it.
            m_uCount = 0;
        } else {
            // Any request id other than the sync id is treated as a ping and has its content
            // echoed. The size check above guarantees that data + 9 is not past data + size, so an
            // empty ping gives an empty reply.
            reply = new CRawContentMessage<CBlockingResponseMessageBase>(Bytes(data + 9, data + size), kPingReplyId,
                                                                          blockingId);
        }
        TransmitMessage(reply);
    }

private:
    uint64_t m_uCount = 0;  // queue thread only
};

// --- Server process ----------------------------------------------------------

// The framework server, served by its manager's listening thread: owner
// check, handshake, registration, then a stub per client.
class CBenchServer : public CServerBase {
public:
    CBenchServer() : CServerBase(kHandshake) {}
    void OnCreateClientStub(int, CSmartPointer<ConnectedObjectIntf>* out) override { *out = new CBenchStub(); }
};

// One raw connection after its handshake: registration, then frames until the client leaves.
void ServeRawConnection(int fd) {
    // These 13 bytes are consumed without being examined. Framework clients connect to this port
    // too, so their registration must have the same length, or the parser below would start in the
    // middle of a frame.
    unsigned char registration[13];
    if (!ReadAll(fd, registration, 13)) {
        close(fd);
        return;
    }
    // The buffer keeps unparsed bytes at its front: `have` is how many there are, and the oldest
    // one is always the first byte of a frame prefix. Many small frames can thus be handled from a
    // single recv, which keeps the raw baseline cheap.
    std::vector<unsigned char> buffer(256 * 1024);
    size_t have = 0;
    uint64_t count = 0;
    for (;;) {
        // Leaves at least 64 KiB of room for each recv. Without any room, recv would be asked for
        // 0 bytes, return 0 and look like the client leaving.
        if (buffer.size() - have < 64 * 1024) buffer.resize(buffer.size() * 2);
        const ssize_t n = recv(fd, buffer.data() + have, buffer.size() - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
        size_t at = 0;
        // Handles every complete frame in the buffer. `at` marks the start of the current frame
        // and stays there when the frame is incomplete, so the rest is found again after the next
        // recv.
        while (have - at >= 4) {
            const uint32_t length = GetBE32(buffer.data() + at);
            if (length > (16u << 20)) {
                close(fd);
                return;
            }
            if (have - at - 4 < length) {
                // Grows once to hold the whole frame instead of doubling step by step. For 1 MiB
                // of content the length is 1048581, so a 262144-byte buffer becomes 1048581 + 4 +
                // 65536 = 1114121 bytes. The resize keeps the bytes already received.
                if (buffer.size() < length + 4) buffer.resize(length + 4 + 64 * 1024);
                break;
            }
            // Points into `buffer`, so it is valid only until the next resize or memmove. All use
            // of it ends within this iteration.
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
                    // The length test above has ensured at least 9 bytes, so length - 9 cannot
                    // wrap around. The reply is as long as the request, with the echoed content
                    // written over the filler from offset 13.
                    reply = BuildFrame(kPingReplyId, 3, blockingId, length - 9);
                    std::memcpy(reply.data() + 13, body + 9, length - 9);
                }
                if (!WriteAll(fd, reply.data(), reply.size())) {
                    close(fd);
                    return;
                }
            }
            // Reached also for frames that were neither counted nor answered, so an unknown type
            // is skipped and does not stall the stream.
            at += 4 + length;
        }
        // Moves the incomplete tail back to the front to keep the rule that the buffer begins with
        // a frame prefix. Source and target can overlap, hence memmove and not memcpy.
        std::memmove(buffer.data(), buffer.data() + at, have - at);
        have -= at;
    }
    close(fd);
}

// Opens both listeners, reports their ports on standard output, then blocks on standard input
// until the parent closes it. Raw connections are accepted on a thread of their own, so the main
// thread is free to wait for that end.
int RunServer() {
    alarm(900);  // bounded even if the parent disappears without closing stdin
    signal(SIGPIPE, SIG_IGN);
    unsigned short rawPort = 0;
    const int rawListener = ListenOnLoopback(&rawPort);

    CConnectionManager manager;
    CBenchServer server;
    manager.RegisterServer(&server, false, 0, CSocketBase::LOCALHOST_ADDRESS, false, true);
    // The parent waits for exactly this line before it measures anything. Standard output is a
    // pipe here and therefore fully buffered, so without the flush that follows both processes
    // would wait for each other.
    std::printf("PORTS %u %u\n", manager.GetServerPort(kHandshake), rawPort);
    std::fflush(stdout);

    std::atomic<bool> stop(false);
    std::thread rawAcceptor([&] {
        while (!stop.load()) {
            // Polling with a 100 ms limit lets the thread notice `stop` when no client connects; a
            // plain blocking accept could hold up the join for good. Timeouts and interrupted
            // polls simply go round again.
            pollfd p = {rawListener, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int fd = accept4(rawListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // The handshake goes out at once, as the framework's acceptor
            // does; starting the connection's thread is not part of set-up.
            SetNoDelay(fd);
            if (!WriteAll(fd, kHandshake, 16)) {
                close(fd);
                continue;
            }
            // The descriptor now belongs to the detached thread, which closes it on each of its
            // ways out.
            std::thread(ServeRawConnection, fd).detach();
        }
    });
    char c;
    // Any bytes that arrive are discarded. The loop ends when read returns 0, after the parent has
    // closed its end of the pipe, or on an error.
    while (read(0, &c, 1) > 0) {
    }
    // The order matters: the acceptor uses rawListener until it has been joined, so the descriptor
    // may be closed only after that.
    stop.store(true);
    rawAcceptor.join();
    manager.UnregisterServer(&server);
    close(rawListener);
    // Raw connection threads may still run; leave without waiting for them.
    std::fflush(stdout);
    // Skips destructors and exit handlers, which could otherwise tear down static objects under
    // the detached threads. That is also why standard output is flushed explicitly beforehand.
    // Finish in the parent expects the status 0.
    _exit(0);
}

// --- Client measurements -------------------------------------------------------

bool ConnectFramework(CConnectionManager& manager, CBenchClient* client, unsigned short port) {
    return manager.ConnectClientObject(client, CSocketBase::LOCALHOST_ADDRESS, port, kHandshake, true);
}

// Most unsent bytes the client's connection held at once.
uint64_t PeakUnsentBytes(CBenchClient* client) {
    CSmartPointer<MessagingSocketIntf> socket;
    client->GetSocket(&socket);
    // The raw pointer is borrowed from `socket`, which has to stay in scope while it is used. A
    // client without a socket reports 0.
    CMessagingSocket* messaging = socket.IsNull() ? nullptr : socket->GetMessagingSocket();
    return messaging ? CMessagingSocketTesting::PeakUnsentBytes(*messaging) : 0;
}

// How a one-way case sends.
enum class ESender { FRAMEWORK, RAW, RAW_GATHERED };

// One-way: `count` messages of `size` content bytes, then a sync request
// that the server answers after handling all of them.
int RunOneWay(ESender sender, size_t size, long count, unsigned short port) {
    // Connecting and registering happen before the clock starts. The time then runs until the sync
    // reply is back, so it covers the server's handling of the messages and not merely handing
    // them to the kernel.
    double seconds = 0;
    uint64_t peakUnsent = 0;
    if (sender == ESender::FRAMEWORK) {
        CConnectionManager manager;
        CSmartPointer<CBenchClient> client(new CBenchClient());
        if (!ConnectFramework(manager, client, port)) return 1;
        // One message object is sent again and again, so building and filling the content is not
        // charged to each send. The raw senders reuse a single frame in the same way.
        CSmartPointer<MessageIntf> message(new CRawContentMessage<CAsyncMessageBase>(Bytes(size, 'x'), kOneWayId));
        const auto start = Clock::now();
        for (long i = 0; i < count; ++i) client->TransmitMessage(message);
        CSmartPointer<MessageIntf> sync(
            new CRawContentMessage<CBlockingRequestMessageBase>(Bytes(), kSyncRequestId, kSyncReplyId));
        CSmartPointer<MessageBufferIntf> reply;
        client->TransmitBlockingMessage(sync, &reply, kBlockingTimeoutMs);
        seconds = Seconds(Clock::now() - start);
        if (reply.IsNull()) return 1;
        char* data = nullptr;
        reply->GetInternalBuffer(&data, nullptr);
        // The content follows the 9-byte header. Comparing the server's count with the number sent
        // is what detects lost messages, since the results of the individual TransmitMessage calls
        // are not looked at.
        if (GetBE32(reinterpret_cast<unsigned char*>(data) + 9) != static_cast<uint32_t>(count)) return 1;
        // Has to come before RemoveConnection, because the figure is read through the client's
        // socket.
        peakUnsent = PeakUnsentBytes(client);
        manager.RemoveConnection(client);
    } else {
        const int fd = RawClientConnect(port);
        if (fd < 0) return 1;
        const std::vector<unsigned char> frame = BuildFrame(kOneWayId, 1, 0, size);
        // Blocking id 1 will do because this is the only request on the connection. The reply is
        // checked by its count, not by its id.
        const std::vector<unsigned char> sync = BuildFrame(kSyncRequestId, 2, 1, 0);
        std::vector<unsigned char> reply;
        const auto start = Clock::now();
        if (sender == ESender::RAW) {
            // One send per frame.
            for (long i = 0; i < count; ++i)
                if (!WriteAll(fd, frame.data(), frame.size())) return 1;
        } else {
            // Frames gathered into sends of up to 64 KiB: the ceiling.
            const size_t chunk = 64 * 1024;
            std::vector<unsigned char> gather;
            gather.reserve(chunk + frame.size());
            for (long i = 0; i < count; ++i) {
                // A frame that fills a chunk by itself goes out directly. With 65536 content bytes
                // the frame is 65545 bytes long, so gathering would only add a copy. All frames of
                // a run have the same size, so direct and gathered sends never mix and cannot
                // overtake each other.
                if (frame.size() >= chunk) {
                    if (!WriteAll(fd, frame.data(), frame.size())) return 1;
                    continue;
                }
                // Flushes before a frame would push the batch over the chunk size. With 16 content
                // bytes a frame has 25 bytes, so 2621 frames (65525 bytes) go out in one send,
                // while 4105-byte frames go 15 at a time.
                if (gather.size() + frame.size() > chunk) {
                    if (!WriteAll(fd, gather.data(), gather.size())) return 1;
                    gather.clear();
                }
                gather.insert(gather.end(), frame.begin(), frame.end());
            }
            // The last partial batch must leave before the sync request, or the server would
            // answer with too low a count and the run would be rejected.
            if (!gather.empty() && !WriteAll(fd, gather.data(), gather.size())) return 1;
        }
        if (!WriteAll(fd, sync.data(), sync.size()) || !ReadFrame(fd, reply)) return 1;
        seconds = Seconds(Clock::now() - start);
        // 13 bytes are the 9-byte header plus the 4-byte count; the size test keeps the read at
        // offset 9 within the body.
        if (reply.size() < 13 || GetBE32(reply.data() + 9) != static_cast<uint32_t>(count)) return 1;
        close(fd);
    }
    // OneWayInChild parses this line, so the two formats must stay in step. The raw senders do not
    // track unsent bytes and report 0.
    std::printf("RESULT %.9f %ld %llu\n", seconds, MaxRssKiB(), static_cast<unsigned long long>(peakUnsent));
    return 0;
}

// Takes the vector by value because it sorts it. The result is a measured sample, without
// interpolation: of 10 samples, q = 0.5 picks index 5 and q = 0.99 picks index 9. The min keeps q
// = 1 inside the vector, and no samples give 0.
double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// One connection (framework client or raw socket) that makes blocking round
// trips of a ping with kPingContent bytes.
class CCaller {
public:
    // A failed connection is not thrown but recorded, so callers must test Ok() before Call(). For
    // a framework caller the manager is kept by pointer and has to outlive this object.
    CCaller(bool framework, CConnectionManager& manager, unsigned short port) : m_bFramework(framework) {
        if (framework) {
            m_spClient = new CBenchClient();
            m_bOk = ConnectFramework(manager, m_spClient, port);
            m_pManager = &manager;
        } else {
            m_iFd = RawClientConnect(port);
            m_bOk = m_iFd >= 0;
        }
    }
    // Only a client that did connect is removed from the manager. The raw descriptor is closed
    // here because RawClientConnect hands over its ownership.
    ~CCaller() {
        if (m_bFramework && m_bOk) m_pManager->RemoveConnection(m_spClient);
        if (m_iFd >= 0) close(m_iFd);
    }
    bool Ok() const { return m_bOk; }

    // One round trip; false when it failed. A raw connection shared by
    // several threads is used by one of them at a time.
    bool Call() {
        // No lock is taken on this path, so threads that share one caller can have requests
        // outstanding at the same time. That concurrency is what the shared-object case measures.
        if (m_bFramework) {
            CSmartPointer<MessageIntf> request(new CRawContentMessage<CBlockingRequestMessageBase>(
                Bytes(kPingContent, 'p'), kPingRequestId, kPingReplyId));
            CSmartPointer<MessageBufferIntf> reply;
            m_spClient->TransmitBlockingMessage(request, &reply, kBlockingTimeoutMs);
            return !reply.IsNull();
        }
        // Held across both the write and the read, so the next frame on the socket must be the
        // answer to this request. It also guards m_uNextId and m_Reply. Shared raw callers
        // therefore take turns, and their time per call includes waiting for the lock.
        std::lock_guard<std::mutex> guard(m_Mutex);
        std::vector<unsigned char> request = BuildFrame(kPingRequestId, 2, ++m_uNextId, kPingContent);
        // The size test comes before the blocking id is read at body offset 5. A reply with
        // another id counts as a failed call.
        return WriteAll(m_iFd, request.data(), request.size()) && ReadFrame(m_iFd, m_Reply) && m_Reply.size() >= 9 &&
               GetBE32(m_Reply.data() + 5) == m_uNextId;
    }

private:
    bool m_bFramework;
    bool m_bOk = false;
    CConnectionManager* m_pManager = nullptr;
    CSmartPointer<CBenchClient> m_spClient;
    int m_iFd = -1;
    std::mutex m_Mutex;
    uint32_t m_uNextId = 0;
    std::vector<unsigned char> m_Reply;
};

// Round trips of `total` calls shared by `callers` threads, each on its own
// connection or all on one (`shared`), after `warmup` calls per caller.
// Microseconds per call.
std::vector<double> MeasureLatency(bool framework, CConnectionManager& manager, unsigned short port, int callers,
                                   bool shared, int total, int warmup) {
    // Each thread writes only to its own element, so the samples need no lock; they are merged
    // after the join. The outer vector is sized up front and never grows while threads run.
    std::vector<std::vector<double>> samples(callers);
    std::vector<std::unique_ptr<CCaller>> connections;
    // Connections are made one after another, before any thread starts. Connection set-up
    // therefore does not show up in the samples.
    for (int c = 0; c < (shared ? 1 : callers); ++c) {
        connections.emplace_back(new CCaller(framework, manager, port));
        if (!connections.back()->Ok()) {
            std::fprintf(stderr, "latency connect failed\n");
            std::exit(1);
        }
    }
    std::vector<std::thread> threads;
    std::atomic<bool> failed(false);
    for (int c = 0; c < callers; ++c) {
        // `c` is captured by value because the loop changes it while threads are starting. The
        // rest is captured by reference, which is sound because the threads are joined before the
        // function returns.
        threads.emplace_back([&, c] {
            CCaller& caller = *connections[shared ? 0 : c];
            // Integer division drops a remainder: 5000 calls among 16 callers are 312 each, 4992
            // samples in all. The warm-up calls come on top of that for each caller.
            const int calls = total / callers;
            samples[c].reserve(calls);
            for (int i = 0; i < warmup + calls; ++i) {
                const auto start = Clock::now();
                if (!caller.Call()) {
                    // Only this thread stops; the others finish their calls. The flag is looked at
                    // after the join and then ends the whole run, so a partial set of samples is
                    // never reported.
                    failed.store(true);
                    return;
                }
                if (i >= warmup) samples[c].push_back(Seconds(Clock::now() - start) * 1e6);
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
    // readlink does not terminate the string, which is why it was offered one byte less than the
    // array holds.
    path[n] = '\0';
    return path;
}

// Plain handles without a destructor: whoever spawns a child must pass it to Finish, which closes
// the pipes and reaps the process. -1 and null mark an end that is not open.
struct Child {
    pid_t pid = -1;
    int toChild = -1;    // its standard input
    FILE* fromChild = nullptr;  // its standard output
};

// Starts this program again with `args`. Only async-signal-safe calls run
// between fork and exec.
Child Spawn(const std::vector<std::string>& args) {
    const std::string self = SelfPath();
    // The argument array is built before the fork because allocating memory in the child could
    // deadlock if another thread held the allocator's lock at that moment. The pointers borrow
    // from `self` and `args`, which outlive the exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int in[2], out[2];
    // Close-on-exec keeps these ends out of children started later. Otherwise such a child could
    // hold the write end of the server's standard input open, and the server would not see it
    // close.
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
        // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0 and 1
        // survive the exec while the original pipe ends disappear.
        dup2(in[0], 0);
        dup2(out[1], 1);
        execv(self.c_str(), argv.data());
        // Reached only if execv failed. Using _exit avoids flushing a second copy of output that
        // the parent had buffered at the time of the fork.
        _exit(127);
    }
    // The parent gives up the child's ends. If it kept out[1] open, reading the child's output to
    // its end would never finish.
    close(in[0]);
    close(out[1]);
    Child child;
    child.pid = pid;
    child.toChild = in[1];
    child.fromChild = fdopen(out[0], "r");
    return child;
}

// Closing the child's standard input comes before the wait because that is what tells the server
// to leave; the other way round, waitpid would block. A child ended by a signal has no exit status
// and is reported as 128, so callers can treat anything but 0 as failure.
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
    unsigned long long peakUnsent = 0;
};

// These words are passed on the command line and mapped back in main, where anything other than
// "fw" and "raw" means the gathering sender.
const char* SenderName(ESender sender) {
    return sender == ESender::FRAMEWORK ? "fw" : sender == ESender::RAW ? "raw" : "gather";
}

OneWayResult OneWayInChild(ESender sender, size_t size, long count, unsigned short port) {
    Child child =
        Spawn({"--oneway", SenderName(sender), std::to_string(size), std::to_string(count), std::to_string(port)});
    OneWayResult result;
    char line[256];
    bool got = false;
    // Reads up to the end of the child's output, so the child can finish writing before its pipe
    // is closed. Lines that do not fit the format are ignored.
    while (std::fgets(line, sizeof line, child.fromChild))
        if (std::sscanf(line, "RESULT %lf %ld %llu", &result.seconds, &result.maxRssKiB, &result.peakUnsent) == 3)
            got = true;
    if (Finish(child) != 0 || !got) {
        std::fprintf(stderr, "one-way run failed (%s, %zu bytes)\n", SenderName(sender), size);
        // Ending this process also closes its end of the server's standard input, so the server
        // leaves as well.
        std::exit(1);
    }
    return result;
}

// Idle client in its own process: connects, makes one round trip, then
// reports the CPU time and context switches of the process over `ms`.
int RunIdle(bool framework, unsigned short port, int ms) {
    // Built in the raw case too, where no connection is attached to it.
    CConnectionManager manager;
    CCaller caller(framework, manager, port);
    // The round trip shows that registration is complete on the server before the quiet period
    // begins, so start-up work is not counted as idle activity.
    if (!caller.Ok() || !caller.Call()) return 1;
    rusage before, after;
    // RUSAGE_SELF sums over all threads of the process, so background threads of the framework are
    // included and not just this sleeping one.
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    getrusage(RUSAGE_SELF, &after);
    auto cpu = [](const rusage& u) {
        return u.ru_utime.tv_sec * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_sec * 1e6 + u.ru_stime.tv_usec;
    };
    // Voluntary and involuntary switches together: a thread that wakes and goes back to sleep
    // counts as voluntary, one that is preempted as involuntary.
    const long switches = (after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw);
    std::printf("RESULT %.0f %ld\n", cpu(after) - cpu(before), switches);
    return 0;
}

// --- Touch message through the board SDK -----------------------------------------

// Counts the touch messages the engine hands to the program.
class CTouchCounter : public CVXSDK2AdvancedEventHandler {
public:
    // Runs while RunTouch waits on another thread, so the count and the number of contacts change
    // together under the lock. `contacts` is only read here, and nothing of the list is kept.
    void OnMultiPointContact(CVXSDKContactList& contacts) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_iContacts = contacts.GetCount();
        ++m_lCount;
        m_Changed.notify_all();
    }
    // Waits for a running total, not for the next notification. A message handled before the wait
    // starts is therefore not missed. Returns false if the total is not reached in time.
    bool WaitFor(long count, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_lCount >= count; });
    }
    int Contacts() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_iContacts;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    long m_lCount = 0;
    int m_iContacts = 0;
};

// One child process: the simulated service pushes `count` touch messages of
// 10 contacts (after `warmup` more), one at a time, to an engine of this
// process; each is timed from the push to the program's handler. With a
// display the contacts touch a window nested in a top-level window, so the
// engine builds the window's ancestors and converts every contact into its
// coordinates through the X server; without one (DISPLAY removed before any
// thread starts) those operations end at once. Prints "RESULT <p50 us>".
int RunTouch(bool withDisplay, long count, long warmup) {
    if (!withDisplay) unsetenv("DISPLAY");
    // The port file goes to a private home folder.
    char home[] = "/tmp/bench-touch-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("mkdtemp");
        return 1;
    }
    // Must precede the simulated service and the engine, so that both look for the port file under
    // the new folder and leave the user's real home alone.
    setenv("HOME", home, 1);
    const std::string portFile = std::string(home) + "/.com.ornexsoft.VXSDK";

    xcb_connection_t* x = nullptr;
    uint32_t target = 0x00400001;  // without a display, any id
    if (withDisplay) {
        x = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for separately.
        if (xcb_connection_has_error(x)) {
            std::fprintf(stderr, "no display\n");
            rmdir(home);
            return 1;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const xcb_window_t top = bench::CreateXWindow(x, screen, screen->root, 40, 20, 400, 300);
        const xcb_window_t nested = bench::CreateXWindow(x, screen, top, 10, 5, 200, 100);
        xcb_map_window(x, top);
        xcb_map_window(x, nested);
        bench::SyncX(x);
        target = nested;
    }
    std::vector<boardsim::SContact> contacts(10);
    // The ten contacts share one window and differ in id (1 to 10) and first value (100.7 to
    // 109.7). They are encoded once, outside the timed loop.
    for (size_t i = 0; i < contacts.size(); ++i) {
        contacts[i].uWindow = target;
        contacts[i].iState = 2;
        contacts[i].uContactId = static_cast<uint32_t>(i + 1);
        contacts[i].values[0] = 100.7f + static_cast<float>(i);
        contacts[i].values[1] = 50.2f;
    }
    const boardsim::Bytes content = boardsim::EncodeContacts(contacts);

    int result = 0;
    std::vector<double> micros;
    {
        boardsim::CBoardSim sim;
        CTouchCounter counter;
        if (!sim.Start()) {
            std::fprintf(stderr, "service: %s\n", sim.LastError().c_str());
            result = 1;
        } else {
            // Declared after `sim` and `counter`, so it is destroyed before both: the engine never
            // outlives its handler or the service it is connected to.
            CVXSDKInternal engine(nullptr, 2);
            engine.SetVXSDK2AdvancedEventHandler(&counter);
            // Being connected is not enough; the service must also have registered the client, or
            // the first push could reach nobody.
            if (!engine.IsConnected() || !sim.WaitForRegisteredCount(1, 10000)) {
                std::fprintf(stderr, "engine did not connect\n");
                result = 1;
            }
            for (long i = 0; result == 0 && i < warmup + count; ++i) {
                const auto start = Clock::now();
                // The push must report exactly one receiver, and the next one starts only after
                // this one has been delivered, so messages never queue up behind each other. The
                // awaited total includes the warm-up: with 100 warm-up messages, the first timed
                // one (i = 100) waits for a total of 101.
                if (sim.PushEvent(285, content) != 1 || !counter.WaitFor(i + 1, 10000)) {
                    std::fprintf(stderr, "touch message %ld not delivered\n", i);
                    result = 1;
                    break;
                }
                if (i >= warmup) micros.push_back(Seconds(Clock::now() - start) * 1e6);
            }
            // Checked once, on the last message, since every push carries the same content. It
            // catches a delivery that was fast because contacts were lost.
            if (result == 0 && counter.Contacts() != 10) {
                std::fprintf(stderr, "%d contacts delivered\n", counter.Contacts());
                result = 1;
            }
            // Detaches the handler while both objects still exist, before the engine begins to
            // shut down.
            engine.SetVXSDK2AdvancedEventHandler(nullptr);
        }
    }
    // Disconnects only after the engine is gone. The X server destroys a client's windows when its
    // connection closes, and the engine was working on these.
    if (x) xcb_disconnect(x);
    // rmdir removes only an empty folder, so the port file has to go first.
    unlink(portFile.c_str());
    rmdir(home);
    if (result != 0) return result;
    std::sort(micros.begin(), micros.end());
    // The upper of the two middle samples when the count is even, index 1000 of 2000. At least one
    // timed message is needed; RunAll asks for 20 or 2000.
    std::printf("RESULT %.1f\n", micros[micros.size() / 2]);
    return 0;
}

// Rows of sockets in /proc/net/tcp of this host (its header not counted).
long TcpTableRows() {
    FILE* file = std::fopen("/proc/net/tcp", "re");
    if (!file) return -1;
    // Starting at -1 takes the header line off the total. Only pieces that contain a newline are
    // counted, so a line longer than the buffer still counts once. -1 is also the result when the
    // file cannot be opened.
    long rows = -1;
    char line[512];
    while (std::fgets(line, sizeof line, file))
        if (std::strchr(line, '\n')) ++rows;
    std::fclose(file);
    return rows;
}

// A baseline of 0 gives 0 and not infinity, so one empty measurement cannot swamp the median.
double Ratio(double value, double baseline) { return baseline > 0 ? value / baseline : 0; }

// Divides by shifting, so sizes between whole units are rounded down. The text also forms part of
// the summary names, such as "oneway_tput_64KiB", so changing it renames those figures.
std::string SizeText(size_t size) {
    if (size >= (1u << 20)) return std::to_string(size >> 20) + "MiB";
    if (size >= 1024) return std::to_string(size >> 10) + "KiB";
    return std::to_string(size) + "B";
}

// Headline figures, printed at the end as "summary <figure> <median ratio>".
std::vector<std::pair<std::string, double>> summaries_G;

int RunAll(bool tiny, int repetitions, const std::string& only) {
    auto runs = [&only](const char* section) { return only.empty() || only == section; };
    signal(SIGPIPE, SIG_IGN);
    // Started before this process creates its connection manager, and kept running for all
    // sections. Every early return or exit below leaves the server to end by itself once its
    // standard input closes.
    Child server = Spawn({"--server"});
    unsigned fwPort = 0, rawPort = 0;
    char line[256];
    if (!std::fgets(line, sizeof line, server.fromChild) || std::sscanf(line, "PORTS %u %u", &fwPort, &rawPort) != 2) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    const unsigned short fw = static_cast<unsigned short>(fwPort), raw = static_cast<unsigned short>(rawPort);
    std::printf("bench_messaging%s: framework against raw loopback TCP in the same run (ratio = framework / raw);\n"
                "each figure: median [lowest-highest] of %d repetitions\n",
                tiny ? " (tiny counts)" : "", repetitions);

    // One-way throughput.
    struct SizeCase {
        size_t size;
        long count;
    };
    // Counts fall as sizes grow, which keeps the runs comparable in length. Tiny mode divides them
    // by 200 but keeps at least 2: 65536 bytes gives 20 messages, 1 MiB gives 2.
    const SizeCase sizes[] = {{16, 400000}, {256, 300000}, {4096, 50000}, {65536, 4000}, {1 << 20, 256}};
    if (runs("oneway")) {
        std::printf("\none-way throughput: messages per second; each run in its own client process. raw sends each"
                    " frame with one send, gather fills sends of 64 KiB (the ceiling); x raw and x gather are ratios"
                    " of the framework's rate; RSS in KiB; unsent = the framework's peak unsent bytes\n");
        std::printf("%-6s %7s | %-28s | %-28s | %-28s | %-20s | %-20s | %-22s | %-20s | %s\n", "size", "msgs",
                    "fw msg/s", "raw msg/s", "gather msg/s", "x raw", "x gather", "fw RSS", "RSS x raw", "fw unsent");
        double lowest = 1e9, widest = 0;
        for (const SizeCase& c : sizes) {
            const long count = tiny ? std::max<long>(2, c.count / 200) : c.count;
            std::vector<double> fwRate, rawRate, gatherRate, xRaw, xGather, rss, xRss, unsent;
            // The three senders run back to back in each repetition and the ratios are formed
            // within it. Slow changes in machine load then affect both sides of a ratio, which a
            // ratio of separate medians would not allow for.
            for (int r = 0; r < repetitions; ++r) {
                // The framework client talks to the framework port and both raw senders to the raw
                // port, so each ratio compares complete paths, sender and receiver together.
                const OneWayResult f = OneWayInChild(ESender::FRAMEWORK, c.size, count, fw);
                const OneWayResult w = OneWayInChild(ESender::RAW, c.size, count, raw);
                const OneWayResult g = OneWayInChild(ESender::RAW_GATHERED, c.size, count, raw);
                fwRate.push_back(count / f.seconds);
                rawRate.push_back(count / w.seconds);
                gatherRate.push_back(count / g.seconds);
                xRaw.push_back(Ratio(fwRate.back(), rawRate.back()));
                xGather.push_back(Ratio(fwRate.back(), gatherRate.back()));
                rss.push_back(f.maxRssKiB);
                xRss.push_back(Ratio(f.maxRssKiB, w.maxRssKiB));
                unsent.push_back(static_cast<double>(f.peakUnsent));
            }
            const SSpread ratio = SpreadOf(xRaw), rate = SpreadOf(fwRate);
            std::printf("%-6s %7ld | %-28s | %-28s | %-28s | %-20s | %-20s | %-22s | %-20s | %s\n",
                        SizeText(c.size).c_str(), count, SpreadText(rate, 0).c_str(),
                        SpreadText(SpreadOf(rawRate), 0).c_str(), SpreadText(SpreadOf(gatherRate), 0).c_str(),
                        SpreadText(ratio, 2).c_str(), SpreadText(SpreadOf(xGather), 2).c_str(),
                        SpreadText(SpreadOf(rss), 0).c_str(), SpreadText(SpreadOf(xRss), 2).c_str(),
                        SpreadText(SpreadOf(unsent), 0).c_str());
            summaries_G.emplace_back("oneway_tput_" + SizeText(c.size), ratio.median);
            if (c.size == 256) summaries_G.emplace_back("oneway_rss_256B", SpreadOf(xRss).median);
            lowest = std::min(lowest, ratio.median);
            // Range relative to the median, as a measure of noise: rates of 90, 100 and 110 give
            // (110 - 90) / 100 = 0.2. The widest one over all sizes is kept.
            if (rate.median > 0) widest = std::max(widest, (rate.high - rate.low) / rate.median);
        }
        summaries_G.emplace_back("oneway_tput_lowest", lowest);
        summaries_G.emplace_back("oneway_tput_widest_range", widest);
    }

    // Shared by the latency and set-up sections, so their framework connections use one manager,
    // as opposed to the fresh ones made for the first-connection figure.
    CConnectionManager manager;

    // Blocking round trips.
    const int total = tiny ? 200 : 5000;
    const int warmup = tiny ? 10 : 300;
    if (runs("latency")) {
        std::printf("\nblocking round trip, %u-byte content, %d calls after %d warm-up calls per caller (microseconds;"
                    " baseline: raw client and raw server in the same pattern)\n",
                    kPingContent, total, warmup);
        std::printf("%-34s | %-22s %-22s | %-22s %-22s | %-18s %-18s\n", "case", "p50", "p99", "raw p50", "raw p99",
                    "p50 x", "p99 x");
        struct LatencyCase {
            const char* name;
            const char* summary;
            bool fwClient, fwServer, shared;
            int callers;
        };
        const LatencyCase cases[] = {
            {"fw client -> fw server, 1 caller", "rtt_p50_1caller", true, true, false, 1},
            {"fw client -> fw server, 4 callers", "rtt_p50_4callers", true, true, false, 4},
            {"fw client -> fw server, 16 callers", "rtt_p50_16callers", true, true, false, 16},
            {"4 threads sharing one fw client", "rtt_p50_shared_object", true, true, true, 4},
            {"fw client -> raw server, 1 caller", "rtt_p50_fwclient_rawserver", true, false, false, 1},
            {"raw client -> fw server, 1 caller", "rtt_p50_rawclient_fwserver", false, true, false, 1},
        };
        for (const LatencyCase& c : cases) {
            std::vector<double> p50, p99, rawP50, rawP99, x50, x99;
            for (int r = 0; r < repetitions; ++r) {
                // The first run follows the case's choice of client and server, while the second
                // is raw on both ends with the same callers and sharing. The mixed cases therefore
                // show the cost of the framework on one side alone.
                const std::vector<double> f =
                    MeasureLatency(c.fwClient, manager, c.fwServer ? fw : raw, c.callers, c.shared, total, warmup);
                const std::vector<double> w = MeasureLatency(false, manager, raw, c.callers, c.shared, total, warmup);
                p50.push_back(Percentile(f, 0.5));
                p99.push_back(Percentile(f, 0.99));
                rawP50.push_back(Percentile(w, 0.5));
                rawP99.push_back(Percentile(w, 0.99));
                x50.push_back(Ratio(p50.back(), rawP50.back()));
                x99.push_back(Ratio(p99.back(), rawP99.back()));
            }
            const SSpread ratio = SpreadOf(x50);
            std::printf("%-34s | %-22s %-22s | %-22s %-22s | %-18s %-18s\n", c.name,
                        SpreadText(SpreadOf(p50), 1).c_str(), SpreadText(SpreadOf(p99), 1).c_str(),
                        SpreadText(SpreadOf(rawP50), 1).c_str(), SpreadText(SpreadOf(rawP99), 1).c_str(),
                        SpreadText(ratio, 2).c_str(), SpreadText(SpreadOf(x99), 2).c_str());
            summaries_G.emplace_back(c.summary, ratio.median);
        }
    }

    // Connection set-up.
    const int setups = tiny ? 10 : 300;
    const int kSetupSettleMs = 2;
    if (runs("setup")) {
        // Taken before the loops, so the connections this section opens and closes are not part of
        // the number printed.
        const long rows = TcpTableRows();
        std::vector<double> fwP50, rawP50, x50, fwP99, rawP99, firstP50;
        for (int r = 0; r < repetitions; ++r) {
            std::vector<double> fwSetup, rawSetup, firstSetup;
            for (int i = 0; i < setups; ++i) {
                // The client object is created before the clock starts, so its allocation is not
                // timed.
                CSmartPointer<CBenchClient> client(new CBenchClient());
                auto start = Clock::now();
                if (!ConnectFramework(manager, client, fw)) {
                    std::fprintf(stderr, "connect failed\n");
                    return 1;
                }
                fwSetup.push_back(Seconds(Clock::now() - start) * 1e6);
                manager.RemoveConnection(client);
                // What a removal or a close sets off on both sides (threads
                // woken, the server's side of the close) settles before the
                // next set-up is timed, so that neither pays for the other.
                std::this_thread::sleep_for(std::chrono::milliseconds(kSetupSettleMs));

                start = Clock::now();
                const int fd = RawClientConnect(raw);
                // The time is taken before the result is checked, but a failed connection leaves
                // the function at once, so its sample is never reported.
                rawSetup.push_back(Seconds(Clock::now() - start) * 1e6);
                if (fd < 0) return 1;
                close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(kSetupSettleMs));
            }
            // The first connection of a manager also starts its I/O thread;
            // later ones find it waiting.
            for (int i = 0; i < (tiny ? 2 : 20); ++i) {
                // The manager is constructed outside the timed part, so only what the first
                // connection sets off is measured. The client is removed before its manager goes
                // out of scope.
                CConnectionManager fresh;
                CSmartPointer<CBenchClient> client(new CBenchClient());
                const auto start = Clock::now();
                if (!ConnectFramework(fresh, client, fw)) {
                    std::fprintf(stderr, "connect failed\n");
                    return 1;
                }
                firstSetup.push_back(Seconds(Clock::now() - start) * 1e6);
                fresh.RemoveConnection(client);
                std::this_thread::sleep_for(std::chrono::milliseconds(kSetupSettleMs));
            }
            firstP50.push_back(Percentile(firstSetup, 0.5));
            fwP50.push_back(Percentile(fwSetup, 0.5));
            fwP99.push_back(Percentile(fwSetup, 0.99));
            rawP50.push_back(Percentile(rawSetup, 0.5));
            rawP99.push_back(Percentile(rawSetup, 0.99));
            x50.push_back(Ratio(fwP50.back(), rawP50.back()));
        }
        std::printf("\nconnection set-up, %d connections per repetition (microseconds; framework: connect, owner check,"
                    " handshake, registration, attach; raw: connect, handshake, registration); /proc/net/tcp rows on"
                    " this host: %ld\n",
                    setups, rows);
        std::printf("%-6s p50 %-24s p99 %-24s\n%-6s p50 %-24s p99 %-24s\n%-6s p50 %s\n", "fw",
                    SpreadText(SpreadOf(fwP50), 1).c_str(), SpreadText(SpreadOf(fwP99), 1).c_str(), "raw",
                    SpreadText(SpreadOf(rawP50), 1).c_str(), SpreadText(SpreadOf(rawP99), 1).c_str(), "ratio",
                    SpreadText(SpreadOf(x50), 2).c_str());
        std::printf("fw first connection of a manager (starts its I/O thread) p50 %s\n",
                    SpreadText(SpreadOf(firstP50), 1).c_str());
        summaries_G.emplace_back("setup_p50", SpreadOf(x50).median);
    }

    // Idle clients: both connected at once, after one round trip each,
    // measured over the same window, each in its own process.
    const int idleMs = tiny ? 200 : 2000;
    if (runs("idle")) {
        std::vector<double> fwCpu, fwWakes, rawCpu, rawWakes;
        for (int r = 0; r < repetitions; ++r) {
            // Both children are started before either is read, which makes their windows overlap.
            // The second one's short result waits in its pipe while the first is read.
            Child f = Spawn({"--idle", "fw", std::to_string(fw), std::to_string(idleMs)});
            Child w = Spawn({"--idle", "raw", std::to_string(raw), std::to_string(idleMs)});
            // -1 means that no result line was seen. A true 0 is possible for an idle client, so 0
            // could not serve as the marker.
            double cpu[2] = {-1, -1};
            long wakes[2] = {0, 0};
            Child* children[2] = {&f, &w};
            for (int i = 0; i < 2; ++i) {
                while (std::fgets(line, sizeof line, children[i]->fromChild))
                    std::sscanf(line, "RESULT %lf %ld", &cpu[i], &wakes[i]);
                if (Finish(*children[i]) != 0 || cpu[i] < 0) {
                    std::fprintf(stderr, "idle run failed\n");
                    return 1;
                }
            }
            // Turns totals into rates per second: 10 switches in a 2000 ms window are reported as
            // 5.0.
            const double seconds = idleMs / 1000.0;
            fwCpu.push_back(cpu[0] / seconds);
            fwWakes.push_back(wakes[0] / seconds);
            rawCpu.push_back(cpu[1] / seconds);
            rawWakes.push_back(wakes[1] / seconds);
        }
        std::printf("\nidle connected client after one round trip, %.1f s window, whole client process (both measured"
                    " at once; the sleeping main thread counts one switch)\n",
                    idleMs / 1000.0);
        std::printf("%-6s CPU us/s %-22s context switches/s %s\n%-6s CPU us/s %-22s context switches/s %s\n", "fw",
                    SpreadText(SpreadOf(fwCpu), 0).c_str(), SpreadText(SpreadOf(fwWakes), 1).c_str(), "raw",
                    SpreadText(SpreadOf(rawCpu), 0).c_str(), SpreadText(SpreadOf(rawWakes), 1).c_str());
    }

    // A touch message of 10 contacts, with a display against without, each
    // case in its own process.
    if (runs("xwindow")) {
        const char* display = std::getenv("DISPLAY");
        const long count = tiny ? 20 : 2000;
        const long warmup = tiny ? 3 : 100;
        std::printf("\ntouch message of 10 contacts on one nested window, from the simulated service's push to the"
                    " program's handler, %ld messages after %ld warm-up messages per repetition (microseconds, p50;"
                    " baseline: the same without a display, where the window operations end at once)\n",
                    count, warmup);
        // An empty DISPLAY counts as none. The section is then skipped without an error and adds
        // no summary figure, so readers of the summary must cope with the line being absent.
        if (!display || !*display) {
            std::printf("no display: row skipped\n");
        } else {
            std::vector<double> with, without, x;
            for (int r = 0; r < repetitions; ++r) {
                double p50[2] = {-1, -1};
                const char* modes[2] = {"with", "without"};
                // Unlike the idle clients, these two run one after the other: each is finished
                // before the next starts, so they do not compete for the processor.
                for (int i = 0; i < 2; ++i) {
                    Child c = Spawn({"--touch", modes[i], std::to_string(count), std::to_string(warmup)});
                    while (std::fgets(line, sizeof line, c.fromChild)) std::sscanf(line, "RESULT %lf", &p50[i]);
                    if (Finish(c) != 0 || p50[i] < 0) {
                        std::fprintf(stderr, "touch run failed\n");
                        return 1;
                    }
                }
                with.push_back(p50[0]);
                without.push_back(p50[1]);
                x.push_back(Ratio(p50[0], p50[1]));
            }
            std::printf("%-16s p50 %s\n%-16s p50 %s\n%-16s %s\n", "with display", SpreadText(SpreadOf(with), 1).c_str(),
                        "without display", SpreadText(SpreadOf(without), 1).c_str(), "ratio",
                        SpreadText(SpreadOf(x), 2).c_str());
            summaries_G.emplace_back("touch10_xwindow_p50", SpreadOf(x).median);
        }
    }

    std::printf("\n");
    for (const auto& s : summaries_G) std::printf("summary %s %.2f\n", s.first.c_str(), s.second);
    // Closes the server's standard input and waits for it, so a server that failed or was killed
    // during the run turns the whole result into a failure.
    return Finish(server) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The child modes are recognised before the user's options are parsed. They are internal:
    // Spawn passes them with a fixed number of arguments, and a call with another number falls
    // through to the usage message.
    if (argc >= 2 && std::strcmp(argv[1], "--server") == 0) return RunServer();
    if (argc == 6 && std::strcmp(argv[1], "--oneway") == 0) {
        signal(SIGPIPE, SIG_IGN);
        const ESender sender = std::strcmp(argv[2], "fw") == 0    ? ESender::FRAMEWORK
                               : std::strcmp(argv[2], "raw") == 0 ? ESender::RAW
                                                                  : ESender::RAW_GATHERED;
        return RunOneWay(sender, std::strtoul(argv[3], nullptr, 10), std::strtol(argv[4], nullptr, 10),
                         static_cast<unsigned short>(std::atoi(argv[5])));
    }
    if (argc == 5 && std::strcmp(argv[1], "--touch") == 0) {
        signal(SIGPIPE, SIG_IGN);
        return RunTouch(std::strcmp(argv[2], "with") == 0, std::strtol(argv[3], nullptr, 10),
                        std::strtol(argv[4], nullptr, 10));
    }
    if (argc == 5 && std::strcmp(argv[1], "--idle") == 0) {
        signal(SIGPIPE, SIG_IGN);
        return RunIdle(std::strcmp(argv[2], "fw") == 0, static_cast<unsigned short>(std::atoi(argv[3])),
                       std::atoi(argv[4]));
    }
    bench::SRunOptions options;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const bench::EOptionRead read = bench::ReadRunOption(argc, argv, i, options, 9);
        if (read == bench::EOptionRead::Read) continue;
        // A missing or unknown section name falls through to the usage message. Otherwise a typing
        // mistake would match no section and the run would end successfully without measuring
        // anything.
        if (read == bench::EOptionRead::Other && std::strcmp(argv[i], "--only") == 0 && i + 1 < argc &&
            (std::strcmp(argv[i + 1], "oneway") == 0 || std::strcmp(argv[i + 1], "latency") == 0 ||
             std::strcmp(argv[i + 1], "setup") == 0 || std::strcmp(argv[i + 1], "idle") == 0 ||
             std::strcmp(argv[i + 1], "xwindow") == 0)) {
            // Steps over the section name, so the loop does not take it for an option of its own.
            only = argv[++i];
            continue;
        }
        std::fprintf(stderr, "usage: %s [--tiny] [--repetitions 1-9] [--only oneway|latency|setup|idle|xwindow]\n",
                     argv[0]);
        return 2;
    }
    // A repetition count of 0 means that the option was not given.
    return RunAll(options.bTiny, options.iRepetitions ? options.iRepetitions : 3, only);
}
