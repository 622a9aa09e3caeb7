/*
 * Wraps IPv4 sockets for TCP clients, listeners and loopback multicast, and turns each into
 * something a thread can poll. A socket owns its descriptor and at most one event; creating the
 * event switches the descriptor to non-blocking and stores the poll mask in the native handle that
 * wait loops read. After a wait, the poll results are translated back to event bits and cleared.
 * Sends feed back into the same mask, so write readiness is polled for only while the kernel's
 * buffer is full. Failures while creating, connecting, binding or joining surface as
 * CSocketException carrying errno, whereas reads, sends and accepts return -1.
 */
#include "SocketBase.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "ExceptionBase.h"

const char* const CSocketBase::LOCALHOST_ADDRESS = "127.0.0.1";
const char* const CMulticastSocket::MULTICAST_INTERFACE = CSocketBase::LOCALHOST_ADDRESS;

// ---------------------------------------------------------------------------
// CSocketEvent

CSocketEvent::CSocketEvent(CSocketBase* socket, unsigned char eventBits) : m_iSocket(-1) {
    // The empty handle goes in first, so an event made without a usable descriptor keeps fd -1,
    // which turns EnableEvents and the interest setters into no-ops.
    LINUX_EVENT_HANDLE native = {-1, 0, 0, 0};
    SetNativeEvent(native);
    if (socket && socket->GetSocket() >= 0) {
        m_iSocket = socket->GetSocket();
        const int flags = fcntl(m_iSocket, F_GETFL, 0);
        fcntl(m_iSocket, F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);
        native.fd = m_iSocket;
        // The descriptor has to be stored before EnableEvents, which returns early while the
        // stored fd is negative.
        SetNativeEvent(native);
        EnableEvents(eventBits);
    }
}

CSocketEvent::~CSocketEvent() {}

// READ and ACCEPT share the same poll bits, since a listener reports a waiting connection as
// readable. For example READ_EVENT | WRITE_EVENT (2 | 4 = 6) becomes POLLIN | POLLPRI | POLLOUT.
// poll reports POLLERR and POLLHUP even when they are not asked for.
short CSocketEvent::PollMaskFromEventBits(unsigned char eventBits) {
    short mask = 0;
    if (eventBits & CLOSE_EVENT) mask |= POLLERR | POLLHUP;
    if (eventBits & (READ_EVENT | ACCEPT_EVENT)) mask |= POLLIN | POLLPRI;
    if (eventBits & WRITE_EVENT) mask |= POLLOUT;
    if (eventBits & ERROR_EVENT) mask |= POLLERR;
    return mask;
}

// An error hides everything else: POLLIN | POLLERR gives 16 alone. A hang-up does not: POLLIN |
// POLLHUP gives CLOSE, READ and ACCEPT together, 1 + 2 + 8 = 11, so the caller decides which to
// act on first.
unsigned char CSocketEvent::EventBitsFromPoll(short pollResult) {
    if (pollResult & (POLLERR | POLLNVAL)) return ERROR_EVENT;
    unsigned char bits = 0;
    if (pollResult & POLLHUP) bits |= CLOSE_EVENT;
    if (pollResult & POLLOUT) bits |= WRITE_EVENT;
    if (pollResult & (POLLIN | POLLPRI)) bits |= READ_EVENT | ACCEPT_EVENT;
    return bits;
}

void CSocketEvent::EnableEvents(unsigned char eventBits) {
    LINUX_EVENT_HANDLE* native = GetNativeEvent();
    if (native->fd < 0) return;
    native->events = PollMaskFromEventBits(eventBits);
    native->revents = 0;
    // Results gathered under the old mask are dropped, so that a wait loop does not serve an event
    // that is no longer asked for.
    native->pending = 0;
}

unsigned char CSocketEvent::GetEventMask() {
    LINUX_EVENT_HANDLE* native = GetNativeEvent();
    const short result = native->revents;
    // Each result is handed out once; a second call without a new wait in between returns 0.
    native->revents = 0;
    return EventBitsFromPoll(result);
}

// Changes only the write bit of the mask; results already stored and the other interests stay,
// unlike with EnableEvents.
void CSocketEvent::SetWriteInterest(bool enable) {
    LINUX_EVENT_HANDLE* native = GetNativeEvent();
    if (native->fd < 0) return;
    if (enable)
        native->events |= POLLOUT;
    else
        native->events &= ~POLLOUT;
}

// CSocketIOThread turns this off to pause a connection. Unread bytes then fill the kernel's
// receive buffer and TCP slows the peer, while errors and hang-ups are still reported.
void CSocketEvent::SetReadInterest(bool enable) {
    LINUX_EVENT_HANDLE* native = GetNativeEvent();
    if (native->fd < 0) return;
    if (enable)
        native->events |= POLLIN | POLLPRI;
    else
        native->events &= ~(POLLIN | POLLPRI);
}

// ---------------------------------------------------------------------------
// CSocketBase

CSocketBase::CSocketBase(int descriptor) : m_iSocket(descriptor), m_pSocketEvent(nullptr) {}

CSocketBase::CSocketBase(int family, int type, int protocol, bool noDelay)
    : m_iSocket(-1), m_pSocketEvent(nullptr) {
    m_iSocket = socket(family, type | SOCK_CLOEXEC, protocol);
    if (m_iSocket < 0) ThrowSocketException();
    if (noDelay) {
        int one = 1;
        if (setsockopt(m_iSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
            // The destructor does not run for an object whose constructor throws, so the
            // descriptor is closed here. errno is saved first because close may overwrite it.
            const int saved = errno;
            close(m_iSocket);
            m_iSocket = -1;
            throw CSocketException(saved);
        }
    }
}

CSocketBase::~CSocketBase() {
    delete m_pSocketEvent;
    m_pSocketEvent = nullptr;
    if (m_iSocket >= 0) close(m_iSocket);
    m_iSocket = -1;
}

// Call it directly after the failed system call; any call in between may replace errno.
void CSocketBase::ThrowSocketException() {
    throw CSocketException(errno);
}

// Repeated calls are harmless, because the descriptor is already -1. The event object stays until
// the destructor deletes it.
void CSocketBase::Close() {
    if (m_iSocket >= 0) close(m_iSocket);
    m_iSocket = -1;
}

bool CSocketBase::CreateSocketEvent(unsigned char eventBits) {
    // The first caller's bits win: once the event exists, later calls change nothing in its mask.
    if (!m_pSocketEvent) m_pSocketEvent = new CSocketEvent(this, eventBits);
    return m_pSocketEvent != nullptr;
}

bool CSocketBase::SetNonBlockingMode() {
    return CreateSocketEvent(CSocketEvent::CLOSE_EVENT | CSocketEvent::READ_EVENT | CSocketEvent::WRITE_EVENT);
}

int CSocketBase::Read(char* buffer, unsigned int length) {
    if (m_iSocket < 0) return -1;
    // On a stream, 0 means the peer has finished sending; -1 with EAGAIN means only that nothing
    // has arrived yet on a non-blocking socket.
    return static_cast<int>(recv(m_iSocket, buffer, length, 0));
}

void CSocketBase::UpdateWriteInterest(int result, int savedErrno) {
    // A partial send counts as a success: if 1000 of 4000 bytes are taken, write interest goes
    // off, and the caller must send the rest itself until EAGAIN turns it on again.
    if (m_pSocketEvent)
        m_pSocketEvent->SetWriteInterest(result < 0 && (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK));
    // Put back so that the caller of Write or SendTo can still tell EAGAIN from a real failure.
    errno = savedErrno;
}

int CSocketBase::Write(const char* data, unsigned int length) {
    if (m_iSocket < 0) return -1;
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process; this way it fails with EPIPE.
    const int result = static_cast<int>(send(m_iSocket, data, length, MSG_NOSIGNAL));
    UpdateWriteInterest(result, errno);
    return result;
}

unsigned short CSocketBase::GetPeerAddr(unsigned int& address) {
    if (m_iSocket < 0) return 0;
    sockaddr_in peer;
    socklen_t length = sizeof peer;
    std::memset(&peer, 0, sizeof peer);
    if (getpeername(m_iSocket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return 0;
    address = ntohl(peer.sin_addr.s_addr);
    return ntohs(peer.sin_port);
}

unsigned int CSocketBase::GetClientIPAddress(const char* host) {
    if (!host) return INADDR_NONE;
    if (std::strcmp(host, LOCALHOST_ADDRESS) == 0) return inet_addr(LOCALHOST_ADDRESS);
    // A dotted-quad address needs no lookup.
    in_addr numeric;
    if (inet_pton(AF_INET, host, &numeric) == 1) return numeric.s_addr;

    // ERANGE means the scratch buffer is too small. It doubles from 200 while below 4000, so the
    // sizes tried are 200, 400, 800, 1600, 3200 and 6400; ERANGE at 6400 counts as unresolved.
    std::vector<char> work(200);
    hostent entry;
    hostent* result = nullptr;
    int hostError = 0;
    int rc;
    while ((rc = gethostbyname_r(host, &entry, work.data(), work.size(), &result, &hostError)) == ERANGE &&
           work.size() < 4000)
        work.resize(work.size() * 2);
    if (rc != 0 || !result || result->h_addrtype != AF_INET || result->h_length != 4 || !result->h_addr_list ||
        !result->h_addr_list[0])
        return INADDR_NONE;
    in_addr address;
    // The result points into the scratch buffer, so the address is copied out before that is
    // freed. Only the first address of the host is used.
    std::memcpy(&address, result->h_addr_list[0], sizeof address);
    return address.s_addr;
}

// ---------------------------------------------------------------------------
// CClientSockets

bool CClientSockets::Connect(const char* host, unsigned short port, unsigned int timeoutMs) {
    const unsigned int address = GetClientIPAddress(host);
    if (address == INADDR_NONE) return false;
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;

    // A listener whose backlog is full leaves a blocking connect waiting for
    // minutes: the connect runs non-blocking and is waited for here.
    const int flags = fcntl(m_iSocket, F_GETFL, 0);
    if (flags < 0 || (!(flags & O_NONBLOCK) && fcntl(m_iSocket, F_SETFL, flags | O_NONBLOCK) != 0))
        ThrowSocketException();
    int error = 0;
    if (connect(m_iSocket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            LINUX_EVENT_HANDLE stop = {CThreadBase::GetCurrentStopDescriptor(), CWaitEvent::WAIT_EVENT_MASK, 0, 0};
            LINUX_EVENT_HANDLE connecting = {m_iSocket, POLLOUT | POLLERR | POLLHUP, 0, 0};
            LINUX_EVENT_HANDLE* handles[2] = {&stop, &connecting};
            // A thread without a stop descriptor waits on the socket alone, so the array starts
            // one entry later and the socket's index is 0 instead of 1. The result checks below
            // depend on this shift.
            const bool stoppable = stop.fd >= 0;
            const int result =
                CThreadBase::WaitForEvents(stoppable ? handles : handles + 1, stoppable ? 2 : 1, timeoutMs);
            if (result == (stoppable ? 1 : 0)) {
                socklen_t length = sizeof error;
                // A socket turns ready whether the connect succeeded or failed; SO_ERROR tells
                // which, with 0 for connected or a code such as ECONNREFUSED.
                if (getsockopt(m_iSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            } else if (result == CThreadBase::WAIT_TIMED_OUT) {
                error = ETIMEDOUT;
            } else if (stoppable && result == 0) {
                error = ECANCELED;
            } else {
                error = EIO;
            }
        }
    }
    // Restored before the throw, so that the blocking mode is the caller's own on failure too.
    if (!(flags & O_NONBLOCK)) fcntl(m_iSocket, F_SETFL, flags);
    if (error != 0) throw CSocketException(error);
    return true;
}

// ---------------------------------------------------------------------------
// CServerSocket

bool CServerSocket::SetNonBlockingMode() {
    // No write interest, as a listener never sends; a waiting connection shows up as readable.
    return CreateSocketEvent(CSocketEvent::CLOSE_EVENT | CSocketEvent::ACCEPT_EVENT);
}

void CServerSocket::ListenForIncomingConnectionsOnPort(unsigned short port, const char* bindAddress,
                                                       bool exactPort) {
    const unsigned int address = GetClientIPAddress(bindAddress ? bindAddress : LOCALHOST_ADDRESS);
    if (address == INADDR_NONE) throw CSocketException(EINVAL);

    // With 5000 and 5001 in use, a search from 5000 binds 5002, so callers without `exactPort`
    // need GetBoundPort to learn the result. Other errors, such as EACCES, end the search at once.
    unsigned int tryPort = port;
    for (;;) {
        sockaddr_in local;
        std::memset(&local, 0, sizeof local);
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<unsigned short>(tryPort));
        local.sin_addr.s_addr = address;
        if (bind(m_iSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) break;
        if (!exactPort && (errno == EINVAL || errno == EADDRINUSE) && tryPort < 65535) {
            ++tryPort;
            continue;
        }
        ThrowSocketException();
    }
    if (listen(m_iSocket, LISTEN_BACKLOG) != 0) ThrowSocketException();
}

unsigned short CServerSocket::GetBoundPort() {
    if (m_iSocket < 0) return 0;
    sockaddr_in local;
    socklen_t length = sizeof local;
    std::memset(&local, 0, sizeof local);
    if (getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

int CServerSocket::Accept() {
    if (m_iSocket < 0) return -1;
    // The caller owns the returned descriptor. On Linux it does not inherit the listener's
    // non-blocking mode, so that has to be set on it separately.
    return accept4(m_iSocket, nullptr, nullptr, SOCK_CLOEXEC);
}

// ---------------------------------------------------------------------------
// CDatagramSocket

int CDatagramSocket::SendTo(const char* host, unsigned short port, const char* data, unsigned int length) {
    if (m_iSocket < 0) return -1;
    const unsigned int address = GetClientIPAddress(host);
    if (address == INADDR_NONE) return -1;
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    const int result = static_cast<int>(
        sendto(m_iSocket, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&peer), sizeof peer));
    // A datagram is sent whole or not at all, so after EAGAIN the caller has to send all of it
    // again.
    UpdateWriteInterest(result, errno);
    return result;
}

// ---------------------------------------------------------------------------
// CMulticastSocket

CMulticastSocket::CMulticastSocket(const char* groupAddress, unsigned short port, const char* interfaceAddress,
                                   int ttl)
    : CDatagramSocket(AF_INET, SOCK_DGRAM, 0, false) {
    // Datagrams stay on this host whatever the caller asks for.
    (void)interfaceAddress;
    (void)ttl;

    int one = 1;
    // Must come before bind to have effect; it lets several sockets on this host share the port. A
    // throw from here on needs no close, because the base class is fully built and its destructor
    // closes the descriptor.
    if (setsockopt(m_iSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ThrowSocketException();

    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(m_iSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) ThrowSocketException();

    in_addr group;
    // Only a dotted-quad address is accepted; host names are not looked up here.
    if (!groupAddress || inet_pton(AF_INET, groupAddress, &group) != 1) throw CSocketException(EINVAL);
    in_addr loopback;
    loopback.s_addr = inet_addr(MULTICAST_INTERFACE);

    ip_mreq membership;
    std::memset(&membership, 0, sizeof membership);
    membership.imr_multiaddr = group;
    membership.imr_interface = loopback;
    if (setsockopt(m_iSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
        ThrowSocketException();

    int hops = MULTICAST_TTL;
    if (setsockopt(m_iSocket, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops) != 0) ThrowSocketException();

    // The join above decides only where the group is received; without this option, outgoing group
    // datagrams would follow the routing table.
    if (setsockopt(m_iSocket, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) != 0) ThrowSocketException();
}

bool CMulticastSocket::SetNonBlockingModeNoWriteEvent() {
    const unsigned char bits = CSocketEvent::CLOSE_EVENT | CSocketEvent::READ_EVENT;
    // An existing event gets its mask replaced, because CreateSocketEvent would leave the old one,
    // possibly with write interest, in place. A later send that meets EAGAIN still adds write
    // interest.
    if (m_pSocketEvent) {
        m_pSocketEvent->EnableEvents(bits);
        return true;
    }
    return CreateSocketEvent(bits);
}
