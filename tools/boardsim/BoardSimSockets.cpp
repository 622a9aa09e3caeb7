// The simulated service's socket I/O engine: one I/O thread that polls the
// wake pipe, the listening socket, the discovery socket and every client
// connection, runs the commands other threads hand it (RunOnIo), accepts and
// handshakes, reads frames and hands each to the model (HandleFrame), writes
// each connection's outgoing queue as its socket takes it, and closes
// connections. It owns every descriptor.
//
// Sending: every connection keeps one outgoing queue of whole frames. Any
// thread queues on it under the connection's mWrite (SendTo for replies and
// events, TrySend for stream batches) and writes at once what the socket
// takes without blocking; the I/O thread polls for room while the queue holds
// unsent bytes and writes the rest. Nothing owed is dropped or cut: only a
// stream batch is dropped, whole, while its connection holds unsent bytes. A
// connection whose reader takes nothing of its queue for the stall limit
// (30 s) is closed, with an error saying so. Sockets are non-blocking, so no
// thread ever waits on a slow reader.
//
// Locks: the model's state is read and written under m_mutex, the command
// list under m_cmdMutex, a connection's descriptor and queue under its
// mWrite; no two of them are held at once.
#include "BoardSimSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <future>

#include "BoardSimSocketsTesting.h"
#include "VXSDKGUID.h"

namespace boardsim {

namespace {

// How long a connection's reader may take nothing of what is queued for it.
const int kStallLimitMs = 30000;
// Zero or less means no override, as StallLimit tests for a positive value. It is atomic because a
// test may store it while the I/O thread reads it.
std::atomic<int> stallLimitOverrideMs_G{0};

// IoLoop calls this once per pass, so the limit it tests against and the limit named in its error
// text are the same even if the override changes in between.
std::chrono::milliseconds StallLimit() {
    const int overrideMs = stallLimitOverrideMs_G.load();
    return std::chrono::milliseconds(overrideMs > 0 ? overrideMs : kStallLimitMs);
}

// The queue's sent head is dropped once it is at least this long and half
// the queue, so writing a long queue costs its length, not its square.
const size_t kCompactBytes = 64 * 1024;

}  // namespace

// ---- I/O thread ----

void CBoardSim::Wake() {
    // The byte's value means nothing; its arrival makes the pipe readable and ends the poll in
    // IoLoop. Several wakes may merge into one pass, since IoLoop drains the whole pipe, so the
    // work itself must already be recorded (a command pushed, bytes queued, bSendFailed set)
    // before this is called.
    if (m_aWake[1] < 0) return;
    char c = 1;
    ssize_t rc;
    do {
        rc = write(m_aWake[1], &c, 1);
    } while (rc < 0 && errno == EINTR);
}

// Runs fn on the I/O thread and returns once it has finished, so fn may safely refer to the
// caller's locals. Callers must hold neither m_mutex nor a connection's mWrite: the I/O thread
// takes both, and a caller waiting here with one of them would block it for good.
void CBoardSim::RunOnIo(std::function<void()> fn) {
    // The I/O thread has to run fn directly: a queued command would be run by the very thread that
    // is waiting for it.
    if (std::this_thread::get_id() == m_ioThread.get_id()) {
        fn();
        return;
    }
    // std::function needs a copyable callable and std::promise can only be moved, hence the shared
    // pointer.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard<std::mutex> lock(m_cmdMutex);
        m_vCommands.push_back([fn, done] {
            fn();
            done->set_value();
        });
    }
    Wake();
    finished.wait();
}

// Each pass builds the poll set anew from the current descriptors, so no step has to keep a set up
// to date when it opens or closes one. Slot 0 is the wake pipe, then the listening and discovery
// sockets if open, then the connections from firstConn on, in the order of conns.
void CBoardSim::IoLoop() {
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<SConnection>> conns;
        fds.push_back({m_aWake[0], POLLIN, 0});
        int listenIndex = -1, discoveryIndex = -1;
        if (m_iListenFd >= 0) {
            listenIndex = static_cast<int>(fds.size());
            fds.push_back({m_iListenFd, POLLIN, 0});
        }
        if (m_iDiscoveryFd >= 0) {
            discoveryIndex = static_cast<int>(fds.size());
            fds.push_back({m_iDiscoveryFd, POLLIN, 0});
        }
        size_t firstConn = fds.size();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The shared pointers keep each record alive for the whole pass, even when IoClose
            // takes it out of the map halfway through.
            for (auto& entry : m_mConnections) conns.push_back(entry.second);
        }
        // Connections with unsent bytes wait for room too; the nearest end
        // of a reader's allowance bounds the wait.
        const auto now = std::chrono::steady_clock::now();
        const auto stallLimit = StallLimit();
        std::vector<int> failed, stalled;
        int timeoutMs = -1;
        for (const std::shared_ptr<SConnection>& c : conns) {
            short events = POLLIN;
            {
                std::lock_guard<std::mutex> lock(c->mWrite);
                // Any thread's send can fail, but closing belongs to the I/O thread, so the flag
                // is collected here. FlushLocked empties the queue when it sets the flag, so one
                // connection does not land in both lists.
                if (c->bSendFailed) failed.push_back(c->iId);
                if (!c->out.empty()) {
                    events |= POLLOUT;
                    // With the 30 s limit and bytes last taken 12 s ago, 18 s are left and poll
                    // may sleep at most 18000 ms for this connection.
                    const auto left = c->lastTaken + stallLimit - now;
                    if (left <= std::chrono::steady_clock::duration::zero()) {
                        stalled.push_back(c->iId);
                    } else {
                        // Rounded up, because a remainder of 0.4 ms cut to 0 would make poll
                        // return at once, over and over, until the limit had really passed.
                        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
                        if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = static_cast<int>(ms);
                    }
                }
            }
            fds.push_back({c->iFd, events, 0});
        }
        // IoClose locks mWrite and m_mutex itself, so closing waits until the loop above has
        // released its locks. The pass then starts over, since fds still names descriptors that
        // are now closed.
        if (!failed.empty() || !stalled.empty()) {
            for (int id : failed) IoClose(id, "socket error");
            for (int id : stalled) {
                AddError("conn " + std::to_string(id) + ": the client took nothing of what was sent to it for " +
                         std::to_string(stallLimit.count()) + " ms; connection closed");
                IoClose(id, "reader stalled");
            }
            continue;
        }
        // A timeout of -1, kept when no connection has unsent bytes, sleeps until a descriptor is
        // ready. A return of 0 falls through with no revents set, and the next pass finds the
        // stalled reader.
        int rc = poll(fds.data(), fds.size(), timeoutMs);
        if (rc < 0) {
            if (errno == EINTR) continue;
            AddError(Errno("poll"));
            return;
        }
        if (fds[0].revents) {
            char drain[64];
            // The pipe's read end must be non-blocking, or this loop would hang once the pipe is
            // empty. Draining comes before the swap below: a command pushed after the swap then
            // still has its byte in the pipe, while the reverse order could swallow that byte and
            // leave the command waiting.
            while (read(m_aWake[0], drain, sizeof drain) > 0) {
            }
            std::vector<std::function<void()>> commands;
            {
                std::lock_guard<std::mutex> lock(m_cmdMutex);
                // Taken out under the lock and run without it, so other threads can queue more
                // meanwhile; those run in a later pass.
                commands.swap(m_vCommands);
            }
            for (auto& command : commands) command();
            // The flag is looked at only after a wake, so whoever sets it must also wake the loop.
            if (m_bQuit) return;
            continue;  // descriptors may have changed
        }
        if (listenIndex >= 0 && fds[listenIndex].revents) IoAccept();
        if (discoveryIndex >= 0 && fds[discoveryIndex].revents && m_iDiscoveryFd >= 0) IoReadDiscovery();
        for (size_t i = 0; i < conns.size(); ++i) {
            const short revents = fds[firstConn + i].revents;
            // A connection closed earlier in this pass has iFd -1. Testing the record and not the
            // polled number matters, because a socket accepted in this pass may have been given
            // the same number again.
            if ((revents & POLLOUT) && conns[i]->iFd >= 0) IoWrite(conns[i]);
            // Everything but POLLOUT goes to IoRead, POLLHUP and POLLERR included: recv then
            // returns the end or the error, and IoRead closes the connection.
            if ((revents & ~POLLOUT) && conns[i]->iFd >= 0) IoRead(conns[i]);
        }
    }
}

// Opens the listening socket on loopback and, if asked for, the discovery socket. Returns false
// with m_sLastError set only when listening fails; a discovery failure is recorded in m_sLastError
// too, but the service still starts without it. Starting twice is harmless. It assigns descriptors
// that IoLoop reads without a lock, so it must run on the I/O thread.
bool CBoardSim::IoStartListening() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bListening) return true;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sLastError = Errno("socket");
        return false;
    }
    int one = 1;
    // Lets a restarted service bind its port again while old connections on it are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint16_t port;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A port left in m_uPort by an earlier successful start wins over the option, so a restart
        // keeps its port. If both are 0 the system picks a free one, which getsockname reads back
        // below.
        port = m_uPort ? m_uPort : m_options.port;
    }
    addr.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        // The text is built before close, which may change errno.
        std::string error = Errno("bind/listen on 127.0.0.1");
        close(fd);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sLastError = error;
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // IoAccept calls accept4 until it fails, so a blocking socket would stop the I/O thread there.
    SetNonBlocking(fd);
    m_iListenFd = fd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_uPort = ntohs(addr.sin_port);
        m_iQueriesAnswered = 0;
    }
    if (m_options.writePortFile && !WritePortFile()) AddError("port file: " + LastError());

    bool discovery = false;
    if (m_options.discovery) {
        std::string error;
        int d = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (d < 0) error = Errno("discovery socket");
        if (d >= 0) {
            setsockopt(d, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_addr.s_addr = htonl(INADDR_ANY);
            any.sin_port = htons(m_options.discoveryPort);
            ip_mreq mreq{};
            in_addr loopback{};
            loopback.s_addr = htonl(INADDR_LOOPBACK);
            // A TTL of 0 keeps the datagrams on this host, and the loop flag hands them to group
            // members on this same host.
            unsigned char ttl = 0, loop = 1;
            if (inet_pton(AF_INET, m_options.discoveryGroup.c_str(), &mreq.imr_multiaddr) != 1) {
                error = "bad discovery group " + m_options.discoveryGroup;
            } else if (bind(d, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
                error = Errno("discovery bind");
            } else {
                mreq.imr_interface = loopback;
                if (setsockopt(d, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0)
                    error = Errno("IP_ADD_MEMBERSHIP");
                else if (setsockopt(d, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) != 0)
                    error = Errno("IP_MULTICAST_IF");
                else if (setsockopt(d, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
                    error = Errno("IP_MULTICAST_TTL");
                else if (setsockopt(d, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
                    error = Errno("IP_MULTICAST_LOOP");
            }
            if (!error.empty()) {
                close(d);
            } else {
                SetNonBlocking(d);
                m_iDiscoveryFd = d;
                discovery = true;
            }
        }
        if (!error.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sLastError = error;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Both flags change under one lock and after the port is known, so a thread woken through
        // m_cvState sees a finished start.
        m_bListening = true;
        m_bDiscoveryActive = discovery;
    }
    m_cvState.notify_all();
    if (discovery) Announce();
    return true;
}

// Closes the connections first, then both sockets. The ids are copied because IoClose locks
// m_mutex itself and erases from the map being walked. Descriptors are set to -1, so a second call
// does nothing more, and m_uPort stays for the next start.
void CBoardSim::IoStopAll() {
    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_mConnections) ids.push_back(entry.first);
    }
    for (int id : ids) IoClose(id, "service stopped");
    if (m_iListenFd >= 0) close(m_iListenFd);
    m_iListenFd = -1;
    if (m_iDiscoveryFd >= 0) close(m_iDiscoveryFd);
    m_iDiscoveryFd = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bListening = false;
        m_bDiscoveryActive = false;
    }
    m_cvState.notify_all();
}

// Takes every connection waiting in the backlog, until accept4 fails. Each gets an id and is put
// in the map before anything is sent, so that Find can reach it when delayed handshake bytes fall
// due. The observer is called without a lock and before the handshake is queued.
void CBoardSim::IoAccept() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = accept4(m_iListenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) return;
        SetNonBlocking(fd);
        auto c = std::make_shared<SConnection>();
        c->iFd = fd;
        EHandshakeMode mode;
        int intervalMs;
        std::function<void(int, EConnectionEvent)> observer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            c->iId = m_iNextConnection++;
            m_mConnections[c->iId] = c;
            ++m_nAcceptedTotal;
            mode = m_eHandshake;
            intervalMs = m_iHandshakeIntervalMs;
            observer = m_connectionObserver;
        }
        m_cvState.notify_all();
        if (observer) observer(c->iId, EConnectionEvent::Accepted);
        Bytes handshake(VXSDKGUID, VXSDKGUID_LENGTH);
        switch (mode) {
            case EHandshakeMode::Correct: SendTo(c, handshake); break;
            case EHandshakeMode::Wrong:
                // XOR with a non-zero constant changes every byte, so the handshake keeps its
                // length but matches nowhere.
                for (char& ch : handshake) ch = static_cast<char>(ch ^ 0x5A);
                SendTo(c, handshake);
                break;
            case EHandshakeMode::Short: SendTo(c, handshake.substr(0, VXSDKGUID_LENGTH - 1)); break;
            case EHandshakeMode::Silent: break;
            case EHandshakeMode::Trickle:
                SendTo(c, handshake.substr(0, 1));
                for (size_t i = 1; i < handshake.size(); ++i) {
                    const int id = c->iId;
                    const Bytes byte = handshake.substr(i, 1);
                    // Byte i is due i intervals after the accept: at 100 ms, byte 3 goes out after
                    // 300 ms. The task holds the id and not the record, so a connection closed
                    // meanwhile is simply not found.
                    Schedule(static_cast<int>(i) * intervalMs, [this, id, byte] {
                        std::shared_ptr<SConnection> target = Find(id);
                        if (target) SendTo(target, byte);
                    });
                }
                break;
        }
    }
}

// Writes as much of the queue as the socket takes now. The caller holds c.mWrite and has checked
// that iFd is open. A full socket buffer counts as success with bytes left over; false means the
// connection is broken, and the caller must see that the I/O thread closes it.
bool CBoardSim::FlushLocked(SConnection& c) {
    while (c.uOutSent < c.out.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and end the process.
        ssize_t n = send(c.iFd, c.out.data() + c.uOutSent, c.out.size() - c.uOutSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            // A broken connection: what it still held cannot arrive.
            c.bSendFailed = true;
            c.out.clear();
            c.uOutSent = 0;
            return false;
        }
        c.uOutSent += static_cast<size_t>(n);
        // Any progress, even one byte, gives the reader its full allowance again.
        c.lastTaken = std::chrono::steady_clock::now();
    }
    if (c.uOutSent == c.out.size()) {
        c.out.clear();
        c.uOutSent = 0;
    } else if (c.uOutSent >= kCompactBytes && c.uOutSent * 2 >= c.out.size()) {
        c.out.erase(0, c.uOutSent);
        c.uOutSent = 0;
    }
    return true;
}

// True means that the bytes joined the queue, not that the client has them. False means a closed
// or failed connection or, with dropWhileBusy, one that still holds unsent bytes.
bool CBoardSim::Queue(const std::shared_ptr<SConnection>& c, const Bytes& bytes, bool dropWhileBusy) {
    bool queued = false, wake = false;
    {
        std::lock_guard<std::mutex> lock(c->mWrite);
        if (c->iFd < 0 || c->bSendFailed) return false;
        // Older bytes go first. This also gives dropWhileBusy a current answer, since the socket
        // may have made room since the last poll.
        FlushLocked(*c);
        if (c->bSendFailed) {
            wake = true;
        } else if (!dropWhileBusy || c->out.empty()) {
            // An idle connection's lastTaken may be minutes old; without this reset the next pass
            // would count it as stalled at once.
            if (c->out.empty()) c->lastTaken = std::chrono::steady_clock::now();
            c->out += bytes;
            queued = true;
            FlushLocked(*c);
            // The I/O thread polls for room once the queue holds unsent
            // bytes, and closes a connection whose send failed.
            wake = !c->out.empty() || c->bSendFailed;
        }
    }
    if (wake) Wake();
    return queued;
}

bool CBoardSim::SendTo(const std::shared_ptr<SConnection>& c, const Bytes& bytes) { return Queue(c, bytes, false); }

bool CBoardSim::TrySend(const std::shared_ptr<SConnection>& c, const Bytes& bytes) { return Queue(c, bytes, true); }

// Called when poll reports room. The close happens after the lock is released, since IoClose locks
// the same mWrite, which is not recursive.
void CBoardSim::IoWrite(const std::shared_ptr<SConnection>& c) {
    bool failed;
    {
        std::lock_guard<std::mutex> lock(c->mWrite);
        if (c->iFd < 0) return;
        failed = !FlushLocked(*c);
    }
    if (failed) IoClose(c->iId, "socket error");
}

// Runs on the I/O thread. Erasing the record from the map decides who closes: a second call for
// the same id finds nothing and returns, so the descriptor is closed once and the observer hears
// of it once.
void CBoardSim::IoClose(int id, const char* reason) {
    (void)reason;
    std::shared_ptr<SConnection> c;
    std::function<void(int, EConnectionEvent)> observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mConnections.find(id);
        if (it == m_mConnections.end()) return;
        c = it->second;
        m_mConnections.erase(it);
        observer = m_connectionObserver;
    }
    {
        // The lock keeps other threads from sending while the descriptor is closed; the system may
        // reuse its number at once, and their bytes would reach a different connection. After
        // this, Queue sees iFd -1 and refuses.
        std::lock_guard<std::mutex> lock(c->mWrite);
        shutdown(c->iFd, SHUT_RDWR);
        close(c->iFd);
        c->iFd = -1;
        c->out.clear();
        c->uOutSent = 0;
    }
    m_cvState.notify_all();
    if (observer) observer(id, EConnectionEvent::Closed);
}

// Reads until the socket is empty, collects the bytes in c->in and hands over each complete frame.
// Several frames in one read are handled in order, and a split one waits for its remainder. No
// lock is held here, so HandleFrame can take those it needs.
void CBoardSim::IoRead(const std::shared_ptr<SConnection>& c) {
    char buffer[65536];
    for (;;) {
        ssize_t n = recv(c->iFd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            // Frames that arrived complete were handled already; a partial one is dropped.
            IoClose(c->iId, n == 0 ? "closed by peer" : "socket error");
            return;
        }
        c->in.append(buffer, static_cast<size_t>(n));
        while (c->in.size() >= 4) {
            CWireReader r(c->in);
            uint32_t length = r.U32();
            // Checked as soon as the length is known, before any of the body is waited for, so
            // that c->in cannot grow towards an absurd size.
            if (length > kMaxFrameLength) {
                AddError("conn " + std::to_string(c->iId) + ": frame announces " + std::to_string(length) +
                         " bytes, more than 16 MiB; connection closed");
                IoClose(c->iId, "frame too long");
                return;
            }
            // With a length of 10 and 12 bytes held, only 8 belong to the body, so the frame
            // waits. From 14 bytes on, the body is cut out and 14 bytes are removed.
            if (c->in.size() - 4 < length) break;
            Bytes body = c->in.substr(4, length);
            c->in.erase(0, 4 + static_cast<size_t>(length));
            HandleFrame(c, body);
            if (c->iFd < 0) return;  // dropped while handling
        }
    }
}

// ---- discovery ----

void CBoardSim::SendDiscoveryReply() {
    EDiscoveryMode mode;
    uint16_t port;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        mode = m_eDiscovery;
        port = m_uPort;
    }
    // Without an open discovery socket there is nowhere to send from; this also covers a start
    // whose discovery setup failed.
    if (mode == EDiscoveryMode::Silent || m_iDiscoveryFd < 0) return;
    Bytes ident(VXSDKGUID, VXSDKGUID_LENGTH);
    if (mode == EDiscoveryMode::WrongIdentifier)
        for (char& ch : ident) ch = static_cast<char>(ch ^ 0x5A);
    Bytes reply = DiscoveryReply(ident.data(), port);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(m_options.discoveryPort);
    inet_pton(AF_INET, m_options.discoveryGroup.c_str(), &group.sin_addr);
    // UDP may lose datagrams, so three equal copies go out, and a client has to expect duplicates.
    // The first send that fails ends the series.
    for (int i = 0; i < 3; ++i) {
        ssize_t n = sendto(m_iDiscoveryFd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&group),
                           sizeof group);
        if (n != static_cast<ssize_t>(reply.size())) break;
    }
}

// Sends unasked the same reply that a query gets. It must follow the setting of m_uPort, because
// the reply carries that port.
void CBoardSim::Announce() { SendDiscoveryReply(); }

void CBoardSim::IoReadDiscovery() {
    char buffer[1024];
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(m_iDiscoveryFd, buffer, sizeof buffer, MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        // Only datagrams from this host count.
        if (len < sizeof from || from.sin_family != AF_INET || (ntohl(from.sin_addr.s_addr) >> 24) != 127) continue;
        Bytes ident;
        // This socket is a member of the group that replies are sent to, so the service's own
        // replies can come back here; they do not parse as queries, which prevents an endless
        // exchange.
        if (!ParseDiscoveryQuery(Bytes(buffer, static_cast<size_t>(n)), &ident)) continue;
        if (ident != Bytes(VXSDKGUID, VXSDKGUID_LENGTH)) continue;
        bool silent;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            silent = m_eDiscovery == EDiscoveryMode::Silent;
        }
        if (silent) continue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_iQueriesAnswered;  // counted before the replies go out
        }
        m_cvState.notify_all();
        SendDiscoveryReply();
    }
}

}  // namespace boardsim

// Stores the value without waking the I/O thread: a poll already asleep keeps its old timeout, and
// the new limit counts from the next pass.
void BoardSimSocketsTesting::SetStallLimitMs(int milliseconds) { boardsim::stallLimitOverrideMs_G.store(milliseconds); }
