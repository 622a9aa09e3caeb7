/*
 * Plays the server end of one loopback connection byte by byte, with a script deciding how it
 * behaves or misbehaves. A thread runs Serve, which accepts, sends the handshake, reads the
 * registration and passes each later frame to HandleFrame, while the test's thread waits for
 * events or sends bytes of its own. m_Mutex guards what was recorded and m_Changed announces it.
 * m_WriteMutex guards changes of the socket and keeps writes of the two threads apart. The free
 * functions build and parse the frames.
 */
#include "RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace rawpeer {

namespace {

// Upper limit for the test-side waits, so a missing event ends in a failed wait and not in a hang.
const auto kWait = std::chrono::seconds(10);

void PutByte(Bytes& out, unsigned char b) { out.push_back(b); }

}  // namespace

// Most significant byte first: 0x01020304 is appended as 01 02 03 04.
void PutBE32(Bytes& out, uint32_t value) {
    PutByte(out, static_cast<unsigned char>(value >> 24));
    PutByte(out, static_cast<unsigned char>(value >> 16));
    PutByte(out, static_cast<unsigned char>(value >> 8));
    PutByte(out, static_cast<unsigned char>(value));
}

// The widening comes before the shift because an unsigned char is promoted to int, and a first
// byte of 0x80 or more would shift into its sign bit. The caller must provide four readable bytes.
uint32_t GetBE32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The length prefix doesn't count itself: a 5-byte body gives 00 00 00 05 and a frame of 9 bytes.
Bytes Frame(const Bytes& body) {
    Bytes out;
    PutBE32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Type 1 carries no blocking id, so the content starts at offset 5, after the id and the type
// byte.
Bytes AsyncBody(int32_t id, const Bytes& content) {
    Bytes out;
    PutBE32(out, static_cast<uint32_t>(id));
    PutByte(out, 1);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The blocking id sits between type and content, which moves the content to offset 9. It lets a
// response be matched to its request.
static Bytes BlockingBody(int32_t id, unsigned char type, uint32_t blockingId, const Bytes& content) {
    Bytes out;
    PutBE32(out, static_cast<uint32_t>(id));
    PutByte(out, type);
    PutBE32(out, blockingId);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes RequestBody(int32_t id, uint32_t blockingId, const Bytes& content) {
    return BlockingBody(id, 2, blockingId, content);
}

Bytes ResponseBody(int32_t id, uint32_t blockingId, const Bytes& content) {
    return BlockingBody(id, 3, blockingId, content);
}

// Comes to 13 bytes, 4 of length, 4 of id, 1 of type and 4 of content, which is the count Serve
// reads as a registration.
Bytes RegistrationFrame(int32_t registrationId) {
    Bytes content;
    PutBE32(content, static_cast<uint32_t>(registrationId));
    return Frame(AsyncBody(1, content));
}

// ok is set only when the whole head is there. An 8-byte body of type 2 returns with id and type
// filled in but ok unset, as its blocking id is cut off.
Message Parse(const Bytes& body) {
    Message m;
    m.body = body;
    if (body.size() < 5) return m;
    m.id = static_cast<int32_t>(GetBE32(body.data()));
    m.type = body[4];
    size_t offset = 5;
    if (m.type == 2 || m.type == 3) {
        if (body.size() < 9) return m;
        m.blockingId = GetBE32(body.data() + 5);
        offset = 9;
    }
    m.content.assign(body.begin() + static_cast<long>(offset), body.end());
    m.ok = true;
    return m;
}

// ---------------------------------------------------------------------------

RawPeer::RawPeer(Script script, const Bytes& handshake, int32_t replyId)
    : m_Script(script), m_Handshake(handshake), m_iReplyId(replyId) {
    // Port 0 lets the kernel choose. m_uPort is set only if every step worked, and the socket
    // already listens before the thread starts, so a client can connect as soon as the constructor
    // returns.
    m_iListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = 0;
    socklen_t length = sizeof local;
    if (m_iListenFd >= 0 && bind(m_iListenFd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        listen(m_iListenFd, 4) == 0 && getsockname(m_iListenFd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        m_uPort = ntohs(local.sin_port);
    m_Thread = std::thread(&RawPeer::Serve, this);
}

RawPeer::~RawPeer() {
    {
        // The lock must be gone before join, since the thread takes the same mutex to see the
        // flag. It looks between polls of 50 ms, and the sockets are closed only once it has
        // ended.
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_bStop = true;
    }
    m_Thread.join();
    std::lock_guard<std::mutex> guard(m_WriteMutex);
    if (m_iFd >= 0) close(m_iFd);
    if (m_iListenFd >= 0) close(m_iListenFd);
}

// On a time-out this returns whatever was recorded, which is fewer than 13 bytes if the client
// left early.
Bytes RawPeer::WaitRegistration() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait_for(lock, kWait, [this] { return m_bRegistered; });
    return m_Registration;
}

// out receives all frames so far, also on a time-out, so it may hold fewer or more than count.
bool RawPeer::WaitForFrames(size_t count, std::vector<Bytes>* out) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    const bool got = m_Changed.wait_for(lock, kWait, [&] { return m_Frames.size() >= count; });
    if (out) *out = m_Frames;
    return got;
}

bool RawPeer::WaitClosed() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, kWait, [this] { return m_bClosed; });
}

void RawPeer::Send(const Bytes& bytes) {
    WriteAll(bytes);
}

// Waits for HandleFrame to hold a request, then answers it. The marker follows on the same stream,
// so a client that sees the marker has already been sent the late reply.
void RawPeer::ReleaseHeldReply() {
    Message held;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!m_Changed.wait_for(lock, kWait, [this] { return m_bHolding; })) return;
        held = m_Held;
        m_bRelease = true;
    }
    WriteAll(Frame(ReplyTo(held)));
    WriteAll(Frame(AsyncBody(LATE_MARKER_ID, Bytes{'l', 'a', 't', 'e'})));
}

// The lock is kept for the whole buffer, so frames from Serve's thread and the test's can't mix.
// The socket is -1 before the accept and after the Close script, and then nothing is sent.
bool RawPeer::WriteAll(const Bytes& bytes) {
    std::lock_guard<std::mutex> guard(m_WriteMutex);
    if (m_iFd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = send(m_iFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `count` bytes; false when the peer closed, an error came or
// the peer object is being destroyed.
bool RawPeer::ReadExactly(Bytes& out, size_t count) {
    out.clear();
    while (out.size() < count) {
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            if (m_bStop) return false;
        }
        pollfd p = {m_iFd, POLLIN, 0};
        const int rc = poll(&p, 1, 50);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return false;
        if (rc == 0) continue;
        unsigned char chunk[65536];
        // Capped at what is still missing, so bytes of the following frame stay in the socket for
        // the next call.
        const size_t want = std::min(sizeof chunk, count - out.size());
        const ssize_t n = recv(m_iFd, chunk, want, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        out.insert(out.end(), chunk, chunk + n);
    }
    return true;
}

Bytes RawPeer::ReplyTo(const Message& request) {
    // WrongIdReply changes only the object id; the blocking id still matches the request.
    const int32_t id = m_Script == Script::WrongIdReply ? m_iReplyId + 1 : m_iReplyId;
    return ResponseBody(id, request.blockingId, request.content);
}

// Records the frame, then reacts by script. With StaleReply, request A is held, and when request B
// arrives A's answer is sent first and B's after it. With LateReply, B is answered at once while A
// waits for ReleaseHeldReply.
void RawPeer::HandleFrame(const Bytes& body) {
    const Message message = Parse(body);
    bool hold = false;
    Message stale;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Frames.push_back(body);
        const bool holds = m_Script == Script::LateReply || m_Script == Script::StaleReply;
        if (holds && message.ok && message.type == 2 && !m_bRelease && !m_bHolding) {
            m_Held = message;
            m_bHolding = true;
            hold = true;
        } else if (m_Script == Script::StaleReply && message.ok && message.type == 2 && m_bHolding && !m_bRelease) {
            // The held request's answer goes out while the new one waits.
            stale = m_Held;
            m_bRelease = true;
        }
    }
    m_Changed.notify_all();

    switch (m_Script) {
    case Script::Echo:
        WriteAll(Frame(body));
        break;
    case Script::Answer:
    case Script::WrongIdReply:
    case Script::LateReply:
        if (message.ok && message.type == 2 && !hold) WriteAll(Frame(ReplyTo(message)));
        break;
    case Script::StaleReply:
        if (stale.ok) WriteAll(Frame(ReplyTo(stale)));
        if (message.ok && message.type == 2 && !hold) WriteAll(Frame(ReplyTo(message)));
        break;
    default:
        break;
    }
}

void RawPeer::Serve() {
    if (m_iListenFd < 0) return;
    int fd = -1;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            if (m_bStop) return;
        }
        pollfd p = {m_iListenFd, POLLIN, 0};
        // Polling first keeps accept4 from blocking, so a peer that no client connects to can
        // still be destroyed.
        if (poll(&p, 1, 50) > 0) {
            fd = accept4(m_iListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) break;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_WriteMutex);
        m_iFd = fd;
    }

    Bytes scratch;
    switch (m_Script) {
    case Script::ShortHandshake:
        WriteAll(Bytes(m_Handshake.begin(), m_Handshake.begin() + 15));
        ReadExactly(scratch, 1);  // holds the connection until the client leaves
        return;
    case Script::WrongString: {
        // The reversal alone would leave a palindrome unchanged; flipping bits in the first byte
        // makes the result differ from any handshake.
        Bytes other(m_Handshake.rbegin(), m_Handshake.rend());
        other[0] ^= 0x5a;
        WriteAll(other);
        ReadExactly(scratch, 1);
        return;
    }
    case Script::NoHandshake:
        break;
    default:
        WriteAll(m_Handshake);
        break;
    }

    Bytes registration;
    const bool registered = ReadExactly(registration, 13);
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        // Stored even when incomplete, but m_bRegistered becomes true only for the full 13 bytes.
        m_Registration = registration;
        m_bRegistered = registered;
    }
    m_Changed.notify_all();
    if (!registered) return;

    if (m_Script == Script::Close) {
        WriteAll(Frame(AsyncBody(CLOSE_NOTICE_ID, Bytes{'b', 'y', 'e'})));
        {
            // Closing and setting -1 under the write lock keeps Send off a closed descriptor, and
            // the destructor then doesn't close it again.
            std::lock_guard<std::mutex> guard(m_WriteMutex);
            close(m_iFd);
            m_iFd = -1;
        }
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_bClosed = true;
        }
        m_Changed.notify_all();
        return;
    }

    for (;;) {
        Bytes prefix;
        if (!ReadExactly(prefix, 4)) return;
        const uint32_t length = GetBE32(prefix.data());
        // A length above 16 MiB ends the conversation before any buffer is grown for it. A length
        // of 0 is valid and is recorded as an empty body.
        if (length > (16u << 20)) return;
        Bytes body;
        if (length > 0 && !ReadExactly(body, length)) return;
        HandleFrame(body);
    }
}

}  // namespace rawpeer
