/*
 * Speaks to a TCP server on the loopback address over a blocking socket, with poll bounding the
 * waits for incoming bytes. Reading rests on two steps: Fill appends whatever arrives to one
 * pending buffer, and Take hands bytes out from its front by offset. Frames, messages and the
 * handshake are built on that pair, so bytes received beyond a request stay pending for the next
 * call. Connect comes first and starts each connection with an empty buffer.
 */
#include "RawClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VXSDKGUID.h"

namespace boardsim {
namespace test {

namespace {
// Clamps to 0 because poll takes a negative time-out as waiting forever.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}
}  // namespace

CRawClient::~CRawClient() { Close(); }

bool CRawClient::Connect(uint16_t port) {
    Close();
    m_iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_iFd < 0) return false;
    int one = 1;
    setsockopt(m_iFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (connect(m_iFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Close();
        return false;
    }
    m_bClosed = false;
    DropUnread();
    return true;
}

void CRawClient::Close() {
    if (m_iFd >= 0) close(m_iFd);
    m_iFd = -1;
    DropUnread();
}

// substr limits n to what is left. The handed-out front is erased once it is at least 64 KiB and
// half the buffer, so each erase moves no more bytes than were already consumed.
Bytes CRawClient::Take(size_t n) {
    Bytes out = m_sPending.substr(m_uRead, n);
    m_uRead += out.size();
    if (m_uRead == m_sPending.size()) {
        DropUnread();
    } else if (m_uRead >= 65536 && m_uRead * 2 >= m_sPending.size()) {
        m_sPending.erase(0, m_uRead);
        m_uRead = 0;
    }
    return out;
}

void CRawClient::DropUnread() {
    m_sPending.clear();
    m_uRead = 0;
}

// Loops because send may take part of the data; there is no time-out here.
bool CRawClient::Send(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(m_iFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// May receive more than n. On failure the bytes that did arrive stay pending, and bytes received
// before a close can still be read.
bool CRawClient::Fill(size_t n, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Unread() < n) {
        if (m_iFd < 0 || m_bClosed) return false;
        pollfd p{m_iFd, POLLIN, 0};
        int rc = poll(&p, 1, RemainingMs(deadline));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        char buffer[65536];
        ssize_t got = recv(m_iFd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            m_bClosed = true;
            return false;
        }
        m_sPending.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

bool CRawClient::ReadExactly(size_t n, Bytes* out, int timeoutMs) {
    if (!Fill(n, timeoutMs)) return false;
    *out = Take(n);
    return true;
}

Bytes CRawClient::ReadFor(int timeoutMs) {
    // No buffer reaches this size, so Fill runs until the time-out or the close.
    Fill(static_cast<size_t>(-1), timeoutMs);
    return Take(Unread());
}

bool CRawClient::ReadBody(Bytes* body, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!Fill(4, timeoutMs)) return false;
    // The length is peeked, not taken, so a time-out inside a frame leaves it whole for a later
    // call. A length of 9 needs 13 unread bytes.
    CWireReader r(m_sPending, m_uRead);
    uint32_t length = r.U32();
    if (!Fill(4 + static_cast<size_t>(length), RemainingMs(deadline))) return false;
    Take(4);
    *body = Take(length);
    return true;
}

bool CRawClient::ReadMessage(SMessage* out, int timeoutMs) {
    Bytes body;
    if (!ReadBody(&body, timeoutMs)) return false;
    return ParseBody(body, out, nullptr);
}

bool CRawClient::WaitForMessage(int32_t id, SMessage* out, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        SMessage m;
        if (!ReadMessage(&m, RemainingMs(deadline))) return false;
        if (m.iId == id) {
            if (out) *out = m;
            return true;
        }
    }
}

// Fill returns false for a time-out and for a close alike; m_bClosed tells them apart.
bool CRawClient::WaitClosed(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_bClosed) {
        DropUnread();
        if (!Fill(1, RemainingMs(deadline)) && !m_bClosed) return false;
    }
    return true;
}

bool CRawClient::ConnectAndRegister(uint16_t port, int timeoutMs) {
    if (!Connect(port)) return false;
    Bytes handshake;
    if (!ReadExactly(VXSDKGUID_LENGTH, &handshake, timeoutMs)) return false;
    if (handshake != Bytes(VXSDKGUID, VXSDKGUID_LENGTH)) return false;
    return Send(RegistrationFrame(2));
}

}  // namespace test
}  // namespace boardsim
