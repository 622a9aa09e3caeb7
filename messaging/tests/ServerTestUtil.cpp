/*
 * Plays both ends of loopback connections for the server tests: a server that records registration
 * ids and hands out echoing stubs, a client object that registers on connecting, and a plain
 * socket client that works on raw bytes. Ids and log lines are stored under a mutex because
 * manager threads may write them; the test thread waits on a condition variable for ids or takes
 * copies.
 */
#include "ServerTestUtil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace servertest {

namespace {

class CRawResponse : public CRawContentMessage<CBlockingResponseMessageBase> {
public:
    CRawResponse(int id, uint32_t blockingId, const Bytes& content) : CRawContentMessage(content, id, blockingId) {}
};

}  // namespace

void CEchoStub::OnMessageReceived(MessageBufferIntf* buffer) {
    char* data = nullptr;
    unsigned int size = 0;
    buffer->GetInternalBuffer(&data, &size);
    const rawpeer::Message m = rawpeer::Parse(Bytes(data, data + size));
    // Only type 2 is answered, so a response arriving here would not set off another echo.
    if (!m.ok || m.type != 2) return;
    CSmartPointer<MessageIntf> response(new CRawResponse(m.id + 1, m.blockingId, m.content));
    TransmitMessage(response);
}

void CClientObject::OnConnected(unsigned int, unsigned short) {
    CSmartPointer<MessageIntf> registration;
    CRegistrationMessage::Create(&registration, m_iRegistrationId);
    TransmitMessage(registration);
}

void CTestServer::OnCreateClientStub(int registrationId, CSmartPointer<ConnectedObjectIntf>* out) {
    // Called outside the mutex, so a test can block here and still read the ids. The id is
    // recorded afterwards even when m_bRefuse then leaves *out as the caller passed it.
    if (m_Hook) m_Hook();
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Ids.push_back(registrationId);
    }
    m_Changed.notify_all();
    if (!m_bRefuse) *out = new CEchoStub();
}

bool CTestServer::WaitStubRequests(size_t count) {
    std::unique_lock<std::mutex> guard(m_Mutex);
    // The count covers all ids since construction, so registrations that arrived before the call
    // count too.
    return m_Changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_Ids.size() >= count; });
}

std::vector<int> CTestServer::RegistrationIds() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Ids;
}

void CLogRecorder::WriteErrorText(const char* text) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back(text);
}

std::vector<std::string> CLogRecorder::Lines() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Lines;
}

// A whole line has to equal the text; a substring isn't enough.
bool CLogRecorder::Contains(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    for (const std::string& line : m_Lines)
        if (line == text) return true;
    return false;
}

CRawClient::~CRawClient() {
    if (m_iFd >= 0) close(m_iFd);
}

bool CRawClient::Connect(unsigned short port) {
    m_iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_iFd < 0) return false;
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(m_iFd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
}

bool CRawClient::Send(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // test process.
        const ssize_t n = send(m_iFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CRawClient::ReadExactly(size_t n, Bytes* out, int timeoutMs) {
    out->clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out->size() < n) {
        // Recomputed on each turn so that the timeout bounds the whole read. It has to be positive
        // for poll, which waits without limit on a negative value.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd pfd = {m_iFd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
        unsigned char buffer[256];
        // Asks for no more than is still missing, so later bytes stay in the socket: for n = 300,
        // up to 256 and then the rest.
        const ssize_t got = recv(m_iFd, buffer, std::min(sizeof buffer, n - out->size()), 0);
        if (got <= 0) return false;
        out->insert(out->end(), buffer, buffer + got);
    }
    return true;
}

bool CRawClient::WaitClosed(int timeoutMs, size_t* received) {
    if (received) *received = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd pfd = {m_iFd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
        unsigned char buffer[256];
        const ssize_t got = recv(m_iFd, buffer, sizeof buffer, 0);
        if (got == 0) return true;
        // The kernel resets a connection closed with unread bytes, as when 13 of 14 sent bytes
        // were read, so a reset counts as closed.
        if (got < 0) return errno == ECONNRESET;
        if (received) *received += static_cast<size_t>(got);
    }
}

int ConnectErrno(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    // errno is saved before close, which could overwrite it.
    const int error = rc == 0 ? 0 : errno;
    close(fd);
    return error;
}

}  // namespace servertest
