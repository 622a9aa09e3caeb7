// A loopback server peer for the connection tests. It speaks the wire by
// hand (length prefixes, message headers, blocking ids are built and parsed
// here byte by byte, not with the framework's serializer), so a fault in
// the framework's encoding shows instead of being mirrored on both ends.
#pragma once

#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace rawpeer {

using Bytes = std::vector<unsigned char>;

void PutBE32(Bytes& out, uint32_t value);
uint32_t GetBE32(const unsigned char* p);

// Length prefix and body.
Bytes Frame(const Bytes& body);
// Message bodies: id, type, [blocking id], content.
Bytes AsyncBody(int32_t id, const Bytes& content);
Bytes RequestBody(int32_t id, uint32_t blockingId, const Bytes& content);
Bytes ResponseBody(int32_t id, uint32_t blockingId, const Bytes& content);
// The 13 bytes a client sends to register.
Bytes RegistrationFrame(int32_t registrationId);

// A message body taken apart. `ok` is false for a body too short for its
// header.
struct Message {
    bool ok = false;
    int32_t id = 0;
    unsigned char type = 0;
    uint32_t blockingId = 0;  // types 2 and 3
    Bytes content;
    Bytes body;
};
Message Parse(const Bytes& body);

enum class Script {
    GoodHandshake,   // handshake, registration, then records frames
    NoHandshake,     // no handshake, registration, then records frames
    ShortHandshake,  // 15 of the 16 handshake bytes, then holds the connection open
    WrongString,     // 16 bytes of another string, then holds the connection open
    Echo,            // handshake, registration, writes every frame back
    Answer,          // answers each request with a response echoing its blocking id and content
    WrongIdReply,    // answers with the right blocking id but another message id
    LateReply,       // holds the first request until ReleaseHeldReply, then answers it and sends a marker
    StaleReply,      // holds the first request; on the next, answers the held one, then the new one
    Close,           // handshake, registration, one one-way message (id CLOSE_NOTICE_ID), then closes
};

class RawPeer {
public:
    static constexpr int32_t CLOSE_NOTICE_ID = 77;
    static constexpr int32_t LATE_MARKER_ID = 99;

    // Listens on an ephemeral 127.0.0.1 port and serves one connection with
    // the script. Responses carry `replyId` (WrongIdReply: replyId + 1).
    RawPeer(Script script, const Bytes& handshake, int32_t replyId = 0);
    ~RawPeer();

    unsigned short Port() const { return m_uPort; }

    // Each waits up to 10 s.
    // The 13 bytes read after the handshake (empty when none came).
    Bytes WaitRegistration();
    // True once `count` frames arrived after the registration; `out` gets
    // their bodies in arrival order.
    bool WaitForFrames(size_t count, std::vector<Bytes>* out);
    // True once the Close script has closed its end.
    bool WaitClosed();

    // Writes raw bytes to the connection (any thread).
    void Send(const Bytes& bytes);
    // LateReply: answers the held request now, then sends a one-way message
    // with id LATE_MARKER_ID.
    void ReleaseHeldReply();

private:
    void Serve();
    bool WriteAll(const Bytes& bytes);
    bool ReadExactly(Bytes& out, size_t count);
    void HandleFrame(const Bytes& body);
    Bytes ReplyTo(const Message& request);

    Script m_Script;
    Bytes m_Handshake;
    int32_t m_iReplyId;
    int m_iListenFd = -1;
    int m_iFd = -1;
    unsigned short m_uPort = 0;

    std::mutex m_WriteMutex;
    std::mutex m_Mutex;  // guards what follows
    std::condition_variable m_Changed;
    bool m_bStop = false;
    bool m_bRegistered = false;
    bool m_bClosed = false;
    bool m_bRelease = false;
    bool m_bHolding = false;
    Bytes m_Registration;
    std::vector<Bytes> m_Frames;
    Message m_Held;

    std::thread m_Thread;
};

}  // namespace rawpeer
