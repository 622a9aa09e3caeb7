// The simulated service's socket I/O engine: one I/O thread that polls the
// wake pipe, the listening socket, the discovery socket and every client
// connection, runs the commands other threads hand it (RunOnIo), accepts and
// handshakes, reads frames and hands each to the model (HandleFrame), and
// closes connections. It owns every descriptor; other threads only send on a
// connection, under the connection's mWrite (SendTo blocks up to the send
// time-out, TrySend never blocks). The model's state is read and written
// under m_mutex, the command list under m_cmdMutex; neither is held while a
// socket call blocks.
#include "BoardSimSockets.h"

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VXSDKGUID.h"

namespace boardsim {

namespace {

const int kSendTimeoutMs = 5000;

}  // namespace

// ---- I/O thread ----

void CBoardSim::Wake() {
    if (m_aWake[1] < 0) return;
    char c = 1;
    ssize_t rc;
    do {
        rc = write(m_aWake[1], &c, 1);
    } while (rc < 0 && errno == EINTR);
}

void CBoardSim::RunOnIo(std::function<void()> fn) {
    if (std::this_thread::get_id() == m_ioThread.get_id()) {
        fn();
        return;
    }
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
            for (auto& entry : m_mConnections) {
                fds.push_back({entry.second->iFd, POLLIN, 0});
                conns.push_back(entry.second);
            }
        }
        int rc = poll(fds.data(), fds.size(), -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            AddError(Errno("poll"));
            return;
        }
        if (fds[0].revents) {
            char drain[64];
            while (read(m_aWake[0], drain, sizeof drain) > 0) {
            }
            std::vector<std::function<void()>> commands;
            {
                std::lock_guard<std::mutex> lock(m_cmdMutex);
                commands.swap(m_vCommands);
            }
            for (auto& command : commands) command();
            if (m_bQuit) return;
            continue;  // descriptors may have changed
        }
        if (listenIndex >= 0 && fds[listenIndex].revents) IoAccept();
        if (discoveryIndex >= 0 && fds[discoveryIndex].revents && m_iDiscoveryFd >= 0) IoReadDiscovery();
        for (size_t i = 0; i < conns.size(); ++i) {
            if (fds[firstConn + i].revents && conns[i]->iFd >= 0) IoRead(conns[i]);
        }
    }
}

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
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint16_t port;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        port = m_uPort ? m_uPort : m_options.port;
    }
    addr.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        std::string error = Errno("bind/listen on 127.0.0.1");
        close(fd);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sLastError = error;
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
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
        m_bListening = true;
        m_bDiscoveryActive = discovery;
    }
    m_cvState.notify_all();
    if (discovery) Announce();
    return true;
}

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

void CBoardSim::IoAccept() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = accept4(m_iListenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) return;
        timeval tv{kSendTimeoutMs / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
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
                    Schedule(static_cast<int>(i) * intervalMs, [this, id, byte] {
                        std::shared_ptr<SConnection> target = Find(id);
                        if (target) SendTo(target, byte);
                    });
                }
                break;
        }
    }
}

bool CBoardSim::SendTo(const std::shared_ptr<SConnection>& c, const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(c->mWrite);
    if (c->iFd < 0) return false;
    // The rest of a stream batch first: frames never interleave.
    while (!c->pending.empty()) {
        ssize_t n = send(c->iFd, c->pending.data(), c->pending.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        c->pending.erase(0, static_cast<size_t>(n));
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(c->iFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CBoardSim::TrySend(const std::shared_ptr<SConnection>& c, const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(c->mWrite);
    if (c->iFd < 0) return false;
    auto sendSome = [&](Bytes* from) {
        while (!from->empty()) {
            ssize_t n = send(c->iFd, from->data(), from->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            from->erase(0, static_cast<size_t>(n));
        }
    };
    sendSome(&c->pending);
    if (!c->pending.empty()) return false;  // still full: this batch is dropped
    Bytes batch = bytes;
    sendSome(&batch);
    c->pending.swap(batch);
    return true;
}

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
    // Shut down first so that a sender blocked on this socket lets go of it.
    shutdown(c->iFd, SHUT_RDWR);
    {
        std::lock_guard<std::mutex> lock(c->mWrite);
        close(c->iFd);
        c->iFd = -1;
    }
    m_cvState.notify_all();
    if (observer) observer(id, EConnectionEvent::Closed);
}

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
            if (length > kMaxFrameLength) {
                AddError("conn " + std::to_string(c->iId) + ": frame announces " + std::to_string(length) +
                         " bytes, more than 16 MiB; connection closed");
                IoClose(c->iId, "frame too long");
                return;
            }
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
    if (mode == EDiscoveryMode::Silent || m_iDiscoveryFd < 0) return;
    Bytes ident(VXSDKGUID, VXSDKGUID_LENGTH);
    if (mode == EDiscoveryMode::WrongIdentifier)
        for (char& ch : ident) ch = static_cast<char>(ch ^ 0x5A);
    Bytes reply = DiscoveryReply(ident.data(), port);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(m_options.discoveryPort);
    inet_pton(AF_INET, m_options.discoveryGroup.c_str(), &group.sin_addr);
    for (int i = 0; i < 3; ++i) {
        ssize_t n = sendto(m_iDiscoveryFd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&group),
                           sizeof group);
        if (n != static_cast<ssize_t>(reply.size())) break;
    }
}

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
