/*
 * Builds and recognises discovery datagrams by hand and exchanges them over real sockets on the
 * loopback interface. A test picks a port, then creates CRawMember objects on it; the receive
 * thread of a member appends to a mutex-guarded list, wakes WaitFor and then calls the responder,
 * which may answer through Send. A COwnNetwork must be made before the sockets meant to live in
 * it, because a socket stays in the namespace where it was created.
 */
#include "DiscoveryTestUtil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ServerDiscoveryDatagramsTesting.h"

namespace discoverytest {

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. If a
// step fails, port stays 0, so the default is installed and the caller gets 0.
unsigned short UseOwnDiscoveryPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof local;
    unsigned short port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        port = ntohs(local.sin_port);
    if (fd >= 0) close(fd);
    ServerDiscoveryDatagramsTesting::SetDiscoveryPort(port);
    return port;
}

void UseDiscoveryPort(unsigned short port) { ServerDiscoveryDatagramsTesting::SetDiscoveryPort(port); }

void RestoreDiscoveryPort() { UseDiscoveryPort(0); }

// Most significant byte first: 100 goes out as 00 00 00 64.
static void Put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

// Makes 4 + 16 = 20 bytes; handshake must point to at least 16.
Bytes Query(const unsigned char* handshake) {
    Bytes out;
    Put32(out, 100);
    out.insert(out.end(), handshake, handshake + 16);
    return out;
}

// Makes 4 + 16 + 2 = 22 bytes, the port in network order: 8080 ends the datagram with 1f 90.
Bytes Reply(const unsigned char* handshake, uint16_t port) {
    Bytes out;
    Put32(out, 101);
    out.insert(out.end(), handshake, handshake + 16);
    out.push_back(static_cast<unsigned char>(port >> 8));
    out.push_back(static_cast<unsigned char>(port & 0xFF));
    return out;
}

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit in
// an int.
static uint32_t Get32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The size is tested first, which keeps the later reads in range. The port is written only on a
// match: 1f 90 gives 31 * 256 + 144 = 8080.
bool IsReplyFor(const Bytes& bytes, const unsigned char* handshake, uint16_t* port) {
    if (bytes.size() != 22 || Get32(bytes.data()) != 101 || std::memcmp(bytes.data() + 4, handshake, 16) != 0)
        return false;
    if (port) *port = static_cast<uint16_t>((bytes[20] << 8) | bytes[21]);
    return true;
}

bool IsQueryFor(const Bytes& bytes, const unsigned char* handshake) {
    return bytes.size() == 20 && Get32(bytes.data()) == 100 && std::memcmp(bytes.data() + 4, handshake, 16) == 0;
}

COwnNetwork::COwnNetwork(const char* address) {
    auto fail = [this](const std::string& what) { m_sError = what + ": " + std::strerror(errno); };
    if (inet_pton(AF_INET, address, &m_uAddress) != 1) { m_sError = std::string("not an address: ") + address; return; }
    // Must be opened before unshare, while it still names the old namespace. unshare moves just
    // the calling thread, hence thread-self and not self.
    m_iHome = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_iHome < 0) {
        fail("open /proc/thread-self/ns/net");
        return;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        fail("unshare(CLONE_NEWNET)");
        // Closed after fail has read errno. Resetting to -1 makes Made() false and leaves the
        // destructor nothing to undo; later failures keep the handle so the thread is still moved
        // back.
        close(m_iHome);
        m_iHome = -1;
        return;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail("socket");
        return;
    }
    ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // SIOCSIFFLAGS replaces the whole flag set, so the current flags are read first and IFF_UP is
    // added.
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) { fail("SIOCGIFFLAGS lo"); close(fd); return; }
    request.ifr_flags |= IFF_UP;
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) { fail("SIOCSIFFLAGS lo up"); close(fd); return; }
    // The second address goes on an alias of the loopback interface, so
    // 127.0.0.1 stays as it is.
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, "lo:1", IFNAMSIZ - 1);
    sockaddr_in* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = m_uAddress;
    if (ioctl(fd, SIOCSIFADDR, &request) != 0) { fail(std::string("SIOCSIFADDR lo:1 ") + address); close(fd); return; }
    close(fd);
    m_bOk = true;
}

// setns acts on the calling thread, so the object must be destroyed on the thread that made it.
COwnNetwork::~COwnNetwork() {
    if (m_iHome < 0) return;
    if (setns(m_iHome, CLONE_NEWNET) != 0) std::perror("COwnNetwork: setns back to the test's network namespace");
    close(m_iHome);
}

CRawMember::CRawMember(unsigned short port, uint32_t bindSource) : m_uPort(port) {
    auto fail = [this](const char* what) {
        // The message is built before close, which could change errno.
        m_sError = std::string(what) + ": " + std::strerror(errno);
        if (m_iFd >= 0) close(m_iFd);
        m_iFd = -1;
    };
    m_iFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_iFd < 0) { fail("socket"); return; }
    int one = 1;
    // Set before bind so that several sockets can share the group port.
    setsockopt(m_iFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    // bindSource is already in network byte order and is used unconverted. Its port 0 lets the
    // kernel choose, which leaves the group port to receiving members.
    local.sin_addr.s_addr = bindSource ? bindSource : htonl(INADDR_ANY);
    local.sin_port = bindSource ? 0 : htons(port);
    if (bind(m_iFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) { fail("bind"); return; }
    in_addr loopback;
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    if (!bindSource) {
        ip_mreq membership;
        std::memset(&membership, 0, sizeof membership);
        inet_pton(AF_INET, kGroup, &membership.imr_multiaddr);
        membership.imr_interface = loopback;
        if (setsockopt(m_iFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
            { fail("IP_ADD_MEMBERSHIP"); return; }
    }
    // TTL 0 keeps datagrams on this host, and the loop option delivers them to members here, the
    // sender included.
    int ttl = 0;
    unsigned char loop = 1;
    if (setsockopt(m_iFd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) != 0)
        { fail("IP_MULTICAST_IF"); return; }
    if (setsockopt(m_iFd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) { fail("IP_MULTICAST_TTL"); return; }
    if (setsockopt(m_iFd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) { fail("IP_MULTICAST_LOOP"); return; }
    if (pipe2(m_aWake, O_CLOEXEC | O_NONBLOCK) != 0) { fail("pipe"); return; }
    // Started last because Loop uses the socket and the pipe at once.
    m_Thread = std::thread(&CRawMember::Loop, this);
}

CRawMember::~CRawMember() {
    if (m_Thread.joinable()) {
        const char byte = 'q';
        ssize_t ignored = write(m_aWake[1], &byte, 1);
        (void)ignored;
        // The join comes before the closes, so Loop does not poll a closed descriptor.
        m_Thread.join();
    }
    if (m_iFd >= 0) close(m_iFd);
    for (int fd : m_aWake)
        if (fd >= 0) close(fd);
}

void CRawMember::Loop() {
    for (;;) {
        pollfd fds[2] = {{m_iFd, POLLIN, 0}, {m_aWake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        unsigned char buffer[2048];
        sockaddr_in from;
        socklen_t length = sizeof from;
        // MSG_DONTWAIT matters because poll can report a datagram that is then dropped; a blocking
        // read would miss the wake byte and hang the destructor.
        const ssize_t n = recvfrom(m_iFd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) continue;
        SDatagram datagram;
        datagram.bytes.assign(buffer, buffer + n);
        datagram.source = from.sin_addr.s_addr;
        datagram.at = Clock::now();
        std::function<void(const SDatagram&)> responder;
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Received.push_back(datagram);
            // Copied under the lock but called after its release, so the responder may itself call
            // Received or SetResponder.
            responder = m_Responder;
        }
        m_Changed.notify_all();
        if (responder) responder(datagram);
    }
}

bool CRawMember::Send(const Bytes& bytes) {
    if (m_iFd < 0) return false;
    sockaddr_in group;
    std::memset(&group, 0, sizeof group);
    group.sin_family = AF_INET;
    group.sin_port = htons(m_uPort);
    inet_pton(AF_INET, kGroup, &group.sin_addr);
    return sendto(m_iFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group) ==
           static_cast<ssize_t>(bytes.size());
}

// done runs with the mutex held, so it must look at its argument and not call Received, which
// would deadlock.
bool CRawMember::WaitFor(const std::function<bool(const std::vector<SDatagram>&)>& done) {
    std::unique_lock<std::mutex> guard(m_Mutex);
    return m_Changed.wait_for(guard, std::chrono::seconds(10), [&] { return done(m_Received); });
}

std::vector<SDatagram> CRawMember::Received() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Received;
}

void CRawMember::SetResponder(std::function<void(const SDatagram&)> responder) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Responder = std::move(responder);
}

// The member receives its own probe through multicast loopback. The bytes are compared because
// other datagrams may arrive on the group too; why may be null.
bool LocalMulticastWorks(unsigned short port, std::string* why) {
    CRawMember member(port);
    if (!member.Ok()) {
        if (why) *why = member.Error();
        return false;
    }
    const Bytes probe = {'p', 'r', 'o', 'b', 'e'};
    if (!member.Send(probe)) {
        if (why) *why = std::string("sendto: ") + std::strerror(errno);
        return false;
    }
    const bool back = member.WaitFor([&](const std::vector<SDatagram>& got) {
        for (const SDatagram& d : got)
            if (d.bytes == probe) return true;
        return false;
    });
    if (!back && why) *why = "a datagram sent to the group does not come back";
    return back;
}

}  // namespace discoverytest
