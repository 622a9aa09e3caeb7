// Connection manager, connected objects, socket I/O threads and the
// incoming-message queue, against raw loopback peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ConnectedObjectBase.h"
#include "ConnectionManager.h"
#include "ConnectionManagerTestAccess.h"
#include "ConnectionManagerTesting.h"
#include "ExceptionBase.h"
#include "FramesTestUtil.h"
#include "IncomingMessageQueue.h"
#include "MessageBase.h"
#include "MessagingSocket.h"
#include "ObjectIntfTestAccess.h"
#include "RawContentMessage.h"
#include "RawPeer.h"
#include "ShutdownDeadline.h"
#include "ShutdownDeadlineTesting.h"
#include "SocketBase.h"
#include "SocketIOThread.h"

using rawpeer::Bytes;
using rawpeer::RawPeer;
using rawpeer::Script;

// Stands outside the unnamed namespace that follows: a class declared in there would be a type of
// its own, different from one that another header can name.
class CIncomingMessageQueueTesting {
public:
    // Counts the blocking requests the queue still watches. The count falls on the queue's side,
    // possibly after the requester has returned, so tests that expect 0 after a request poll for
    // it with WaitUntil.
    static int MonitoredRequests(const CIncomingMessageQueue& queue) { return queue.GetNumberOfMonitoredRequests(); }
};

class CSocketIOThreadTesting {
public:
    // A running total that is never reset here, so a test takes two readings and uses their
    // difference.
    static uint64_t WakeUps(const CSocketIOThread& thread) { return thread.GetWakeUpCount(); }
};

namespace {

// Exactly 16 bytes with no terminating zero, so it must be copied and compared by length and never
// treated as a C string.
const unsigned char kHandshake[16] = {'B', 'o', 'a', 'r', 'd', 'S', 'e', 'r', 'v', 'i', 'c', 'e', '-', 'h', 's', '1'};
// Four different bytes, so that a wrong byte order shows in the registration frame: it has to go
// out as 01 02 03 04.
const int kRegistrationId = 0x01020304;
const int kRequestId = 40;
const int kReplyId = 41;

Bytes HandshakeBytes() { return Bytes(kHandshake, kHandshake + 16); }

// Copies the bytes, so the result stays valid after the buffer is released. The buffer holds the
// body alone: tests compare it with rawpeer::AsyncBody, and what is read from the wire with
// rawpeer::Frame around that body.
Bytes BodyOf(MessageBufferIntf* buffer) {
    char* data = nullptr;
    unsigned int size = 0;
    buffer->GetInternalBuffer(&data, &size);
    return Bytes(data, data + size);
}

// Polls `done` until it holds or 10 s pass.
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the clock on each round. One that already holds returns
    // without a sleep, and one that comes true during the last sleep still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// --- A recording client -------------------------------------------------

class CTestClient : public CConnectedObjectBase {
public:
    // Pass false for objects attached to a socket accepted by HandListener. The registration has
    // already been exchanged by hand there, and a second one would come before the frame the test
    // wants to read next.
    explicit CTestClient(bool sendRegistration = true) : m_bSendRegistration(sendRegistration) {}

    void OnConnected(unsigned int address, unsigned short port) override {
        {
            // The lock ends before the registration is sent and the hook runs. A hook may remove
            // the connection, which leads to OnDisconnected, and that takes this same
            // non-recursive mutex; holding it here would deadlock.
            std::lock_guard<std::mutex> guard(m_Mutex);
            ++m_iConnected;
            m_uPeerAddress = address;
            m_uPeerPort = port;
        }
        if (m_bSendRegistration) {
            CSmartPointer<MessageIntf> registration;
            CRegistrationMessage::Create(&registration, kRegistrationId);
            TransmitMessage(registration);
        }
        if (m_OnConnectedHook) m_OnConnectedHook(this);
    }
    void OnDisconnected() override {
        std::lock_guard<std::mutex> guard(m_Mutex);
        // A count and not a flag, so that a second notice for the same connection would be seen.
        ++m_iDisconnected;
        m_DisconnectThread = std::this_thread::get_id();
        m_Changed.notify_all();
    }
    // Runs in three steps: measure how many handlers overlap, record the body and the thread under
    // the lock, then call the hook with the lock released. The recording comes first, so a message
    // whose hook throws or blocks is already counted and WaitForMessages can see it.
    void OnMessageReceived(MessageBufferIntf* buffer) override {
        if (m_pInHandler) {
            const int inside = ++*m_pInHandler;
            int seen = m_pMaxInHandler->load();
            // Raises the shared maximum without a lock. When the exchange fails, seen is reloaded
            // with the current maximum, so the loop ends once this value is stored or another
            // thread has stored one at least as large. With inside 2 and a maximum of 1, it writes
            // 2; with a maximum of 2, it writes nothing.
            while (inside > seen && !m_pMaxInHandler->compare_exchange_weak(seen, inside)) {
            }
            // Gives another handler the chance to enter while this one is still counted, which
            // makes an overlap more likely to be noticed.
            std::this_thread::yield();
            --*m_pInHandler;
        }
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Received.push_back(BodyOf(buffer));
            // Pushed under the same lock as the body, so the same index in both vectors belongs to
            // the same message.
            m_ReceiveThreads.push_back(std::this_thread::get_id());
            m_Changed.notify_all();
        }
        // Runs unlocked, so a hook may wait here for the test while the test goes on using the
        // locked accessors.
        if (m_OnMessageHook) m_OnMessageHook(m_Received.size());
    }

    bool WaitForMessages(size_t count) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate is tested before the first wait, so messages that came earlier are not
        // missed. More than count messages also satisfy it; false means that 10 s passed with
        // fewer.
        return m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_Received.size() >= count; });
    }
    bool WaitForDisconnect() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_iDisconnected > 0; });
    }
    std::vector<Bytes> Received() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        // Returns a copy, which the caller can index while further messages arrive.
        return m_Received;
    }
    int Connected() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_iConnected;
    }
    int Disconnected() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_iDisconnected;
    }

    // Set before connecting: run at the end of OnConnected, and after each
    // message is recorded (with the number recorded so far).
    std::function<void(CTestClient*)> m_OnConnectedHook;
    std::function<void(size_t)> m_OnMessageHook;
    // Set before connecting: counts handlers running at once.
    std::atomic<int>* m_pInHandler = nullptr;
    // Must be set whenever m_pInHandler is: OnMessageReceived tests only that pointer before it
    // uses both.
    std::atomic<int>* m_pMaxInHandler = nullptr;

    // Held by the callbacks while they write the counts, the peer's address and the vectors below.
    // The hooks and the two counter pointers are not covered by it, which is why they are set
    // before connecting.
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_iConnected = 0;
    int m_iDisconnected = 0;
    unsigned int m_uPeerAddress = 0;
    unsigned short m_uPeerPort = 0;
    std::thread::id m_DisconnectThread;
    std::vector<Bytes> m_Received;
    // Parallel to m_Received: entry i is the thread that delivered message i.
    std::vector<std::thread::id> m_ReceiveThreads;

private:
    bool m_bSendRegistration;
};

// Frames the test sends: one-way message `i` with 3 content bytes.
Bytes SequenceContent(int i) {
    // The first two bytes are i, high byte first, so contents differ up to 65535. For i = 199 they
    // are 00 C7, and for i = 299 they are 01 2B; with the low byte alone, message 299 would look
    // like message 43.
    return Bytes{static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i), 0xA5};
}

// --- Fixture ---------------------------------------------------------------

class ConnectionTest : public ::testing::Test {
protected:
    // The deadline, the time limit and the thread factory are set through static calls and outlast
    // a test, so each is put back here, also after a failed assertion. GoogleTest runs this before
    // it destroys the fixture, so m_Manager is torn down with the normal settings.
    void TearDown() override {
        ShutdownDeadlineTesting::Clear();
        // 0 brings back the default limit of 10000 ms.
        ConnectionManagerTesting::SetConnectionTimeoutMillis(0);
        ConnectionManagerTesting::SetIOThreadFactory(nullptr);
    }

    int MonitoredRequests() { return CIncomingMessageQueueTesting::MonitoredRequests(*CConnectionManagerTesting::IncomingQueue(m_Manager)); }

    // Goes through the full client path: connect, check the handshake, attach. A null handshake is
    // for a peer that sends none.
    bool Connect(CTestClient* client, RawPeer& peer, const unsigned char* handshake = kHandshake) {
        return m_Manager.ConnectClientObject(client, CSocketBase::LOCALHOST_ADDRESS, peer.Port(), handshake, true);
    }

    // Declared before m_Manager and therefore destroyed after it, so whatever the manager logs
    // while it is torn down still finds this logger.
    framestest::CScopedLogger m_Log;
    CConnectionManager m_Manager;
};

bool Logged(framestest::CScopedLogger& log, const char* text) {
    // Compares whole texts, not parts of them, so an expected text must match the logged one
    // exactly.
    for (const std::string& t : log.Texts())
        if (t == text) return true;
    return false;
}

// --- The peer scripts ------------------------------------------------------

struct PeerCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    Script script;
    bool passHandshake;       // false: ConnectClientObject gets a null handshake string
    unsigned shortTimeoutMs;  // handshake limit for the case; 0 keeps 10000 ms
    bool connects;
    const char* logText;  // expected error-log text, or null for none
    // Further checks on a connected client.
    void (*check)(ConnectionTest* test, CConnectionManager& manager, CTestClient& client, RawPeer& peer);
};
// GoogleTest finds this by argument-dependent lookup when it describes a parameter; without it a
// failing case would be shown as raw bytes.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

// Shared by the cases with and without a handshake, since the frame must be the same in both. The
// check functions are not members of the fixture, whose m_Manager is protected, so the manager is
// handed to them as a parameter.
void CheckRegistrationExact(ConnectionTest*, CConnectionManager&, CTestClient& client, RawPeer& peer) {
    EXPECT_EQ(rawpeer::RegistrationFrame(kRegistrationId), peer.WaitRegistration());
    // Spelled out byte by byte, so that the check does not rest on RegistrationFrame alone. The
    // leading 9 counts the bytes behind the length field, 4 + 1 + 4, which makes a frame of 13
    // bytes. WaitRegistration gives the same frame again on this second call.
    const Bytes expected = {0, 0, 0, 9, 0, 0, 0, 1, 1, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(expected, peer.WaitRegistration());
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(1, client.Connected());
    EXPECT_EQ(0x7F000001u, client.m_uPeerAddress);
    EXPECT_EQ(peer.Port(), client.m_uPeerPort);
    CSmartPointer<MessagingSocketIntf> socket;
    client.GetSocket(&socket);
    EXPECT_FALSE(socket.IsNull());
}

// The peer echoes each frame, so one run of 200 sends tests the order in both directions. The id
// and the content both depend on i, so a lost, doubled or swapped message shows at its index.
void CheckOrderBothWays(ConnectionTest*, CConnectionManager&, CTestClient& client, RawPeer& peer) {
    const int count = 200;
    for (int i = 0; i < count; ++i) {
        CSmartPointer<MessageIntf> message(new CRawAsyncMessage(100 + i, SequenceContent(i)));
        client.TransmitMessage(message);
    }
    std::vector<Bytes> atPeer;
    // The registration is not among these frames: index 0 is the first message sent after it. The
    // size has to be certain before the loop below indexes both vectors.
    ASSERT_TRUE(peer.WaitForFrames(count, &atPeer));
    ASSERT_TRUE(client.WaitForMessages(count));
    const std::vector<Bytes> atClient = client.Received();
    ASSERT_EQ(size_t(count), atClient.size());
    for (int i = 0; i < count; ++i) {
        const Bytes expected = rawpeer::AsyncBody(100 + i, SequenceContent(i));
        EXPECT_EQ(expected, atPeer[i]) << "client to peer, message " << i;
        EXPECT_EQ(expected, atClient[i]) << "peer to client, message " << i;
    }
}

void CheckRequestAnswered(ConnectionTest* test, CConnectionManager& manager, CTestClient& client, RawPeer& peer) {
    (void)test;
    CSmartPointer<MessageIntf> request(new CRawRequestMessage(kRequestId, kReplyId, Bytes{1, 2, 3}));
    // GetBlockingID belongs to the request class, not to MessageIntf, hence the cast. The id is
    // needed to build the exact bytes expected in the request at the peer and in its response.
    const uint32_t blockingId = dynamic_cast<CBlockingRequestMessageBase*>(request.Get())->GetBlockingID();
    CSmartPointer<MessageBufferIntf> response;
    client.TransmitBlockingMessage(request, &response, 10000);
    ASSERT_FALSE(response.IsNull());
    EXPECT_EQ(rawpeer::ResponseBody(kReplyId, blockingId, Bytes{1, 2, 3}), BodyOf(response));
    std::vector<Bytes> atPeer;
    ASSERT_TRUE(peer.WaitForFrames(1, &atPeer));
    EXPECT_EQ(rawpeer::RequestBody(kRequestId, blockingId, Bytes{1, 2, 3}), atPeer[0]);
    // Responses go to the waiting request, never to OnMessageReceived.
    EXPECT_TRUE(client.Received().empty());
    // The requester can return before the queue thread has taken the request off its list, so the
    // count is polled and not read once.
    EXPECT_TRUE(WaitUntil([&] { return CIncomingMessageQueueTesting::MonitoredRequests(*CConnectionManagerTesting::IncomingQueue(manager)) == 0; }));
}

void CheckWrongIdDropped(ConnectionTest*, CConnectionManager& manager, CTestClient& client, RawPeer& peer) {
    CSmartPointer<MessageIntf> request(new CRawRequestMessage(kRequestId, kReplyId, Bytes{9}));
    CSmartPointer<MessageBufferIntf> response;
    const auto start = std::chrono::steady_clock::now();
    // The peer does reply, but with another blocking id, so the call has to run into its 300 ms
    // limit as if nothing had come.
    client.TransmitBlockingMessage(request, &response, 300);
    EXPECT_TRUE(response.IsNull());
    // A loose upper bound: far above the 300 ms asked for, so a slow machine passes, yet below the
    // 10 s used as a limit elsewhere.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_TRUE(peer.WaitForFrames(1, nullptr));
    // The reply with the wrong id reached nobody; a one-way message behind it
    // shows it has been handled.
    peer.Send(rawpeer::Frame(rawpeer::AsyncBody(5, Bytes{7})));
    ASSERT_TRUE(client.WaitForMessages(1));
    // Compares the whole list, so the stray reply must not have been delivered as an ordinary
    // message either.
    EXPECT_EQ(std::vector<Bytes>{rawpeer::AsyncBody(5, Bytes{7})}, client.Received());
    EXPECT_TRUE(WaitUntil([&] { return CIncomingMessageQueueTesting::MonitoredRequests(*CConnectionManagerTesting::IncomingQueue(manager)) == 0; }));
}

void CheckLateReplyDropped(ConnectionTest*, CConnectionManager& manager, CTestClient& client, RawPeer& peer) {
    CSmartPointer<MessageIntf> first(new CRawRequestMessage(kRequestId, kReplyId, Bytes{1}));
    CSmartPointer<MessageBufferIntf> response;
    client.TransmitBlockingMessage(first, &response, 300);
    EXPECT_TRUE(response.IsNull());
    // The reply may be released only once the first request is off the list. Before that it could
    // still be matched to its request, and the test would not show a late one.
    ASSERT_TRUE(WaitUntil([&] { return CIncomingMessageQueueTesting::MonitoredRequests(*CConnectionManagerTesting::IncomingQueue(manager)) == 0; }));

    // The late reply, then a marker: once the marker is delivered the reply
    // has been handled, and dropped.
    peer.ReleaseHeldReply();
    ASSERT_TRUE(client.WaitForMessages(1));
    EXPECT_EQ(std::vector<Bytes>{rawpeer::AsyncBody(RawPeer::LATE_MARKER_ID, Bytes{'l', 'a', 't', 'e'})},
              client.Received());

    CSmartPointer<MessageIntf> second(new CRawRequestMessage(kRequestId, kReplyId, Bytes{2}));
    const uint32_t secondId = dynamic_cast<CBlockingRequestMessageBase*>(second.Get())->GetBlockingID();
    // Shows that dropping the late reply left the connection usable. The response pointer is still
    // null from the first request, so a value in it can only come from this one.
    client.TransmitBlockingMessage(second, &response, 10000);
    ASSERT_FALSE(response.IsNull());
    EXPECT_EQ(rawpeer::ResponseBody(kReplyId, secondId, Bytes{2}), BodyOf(response));
}

// The first request's reply comes only while the second request waits, and
// just before the second's own: it must not be taken as the second's answer.
void CheckStaleReplyDuringTheNextWait(ConnectionTest*, CConnectionManager& manager, CTestClient& client,
                                      RawPeer& peer) {
    CSmartPointer<MessageIntf> first(new CRawRequestMessage(kRequestId, kReplyId, Bytes{1}));
    CSmartPointer<MessageBufferIntf> response;
    // Ends without an answer, as the peer holds this reply back until the second request has
    // reached it.
    client.TransmitBlockingMessage(first, &response, 300);
    EXPECT_TRUE(response.IsNull());
    ASSERT_TRUE(WaitUntil([&] { return CIncomingMessageQueueTesting::MonitoredRequests(*CConnectionManagerTesting::IncomingQueue(manager)) == 0; }));

    CSmartPointer<MessageIntf> second(new CRawRequestMessage(kRequestId, kReplyId, Bytes{2}));
    const uint32_t secondId = dynamic_cast<CBlockingRequestMessageBase*>(second.Get())->GetBlockingID();
    // Both replies carry kReplyId and arrive during this wait, so only the blocking id tells them
    // apart. The stale one has content 1 and the right one content 2, which the comparison below
    // would reveal.
    client.TransmitBlockingMessage(second, &response, 10000);
    ASSERT_FALSE(response.IsNull());
    EXPECT_EQ(rawpeer::ResponseBody(kReplyId, secondId, Bytes{2}), BodyOf(response));
    std::vector<Bytes> atPeer;
    ASSERT_TRUE(peer.WaitForFrames(2, &atPeer));
    EXPECT_EQ(Bytes{2}, rawpeer::Parse(atPeer[1]).content);
}

// Waits in three stages: the peer has closed, the object has been told, and the I/O thread is
// gone. Only after the last of them is the number of notices final and worth comparing with 1.
void CheckCloseOnce(ConnectionTest*, CConnectionManager& manager, CTestClient& client, RawPeer& peer) {
    ASSERT_TRUE(peer.WaitClosed());
    ASSERT_TRUE(client.WaitForDisconnect());
    // The removal took the socket off its thread, which was then deleted:
    // nothing can report that connection any more.
    ASSERT_TRUE(WaitUntil([&] { return CConnectionManagerTesting::IOThreads(manager) == 0; }));
    EXPECT_EQ(1, client.Disconnected());
    EXPECT_FALSE(client.IsConnected());
    CSmartPointer<MessagingSocketIntf> socket;
    client.GetSocket(&socket);
    EXPECT_TRUE(socket.IsNull());
    // The notice came on the queue thread, the thread that delivered the
    // peer's last message.
    ASSERT_EQ(1u, client.Received().size());
    EXPECT_EQ(rawpeer::AsyncBody(RawPeer::CLOSE_NOTICE_ID, Bytes{'b', 'y', 'e'}), client.Received()[0]);
    EXPECT_EQ(client.m_ReceiveThreads[0], client.m_DisconnectThread);
    EXPECT_NE(std::this_thread::get_id(), client.m_DisconnectThread);
}

// Each row is one test. short_handshake lowers the limit to 300 ms because it has to wait the
// limit out; wrong_string keeps the default, as a mismatch is noticed as soon as the 16 bytes are
// there. A row that must not connect needs no check function, since the test returns before
// calling it.
const PeerCase kPeerCases[] = {
    {"good_handshake", Script::GoodHandshake, true, 0, true, nullptr, CheckRegistrationExact},
    {"null_handshake_string", Script::NoHandshake, false, 0, true, nullptr, CheckRegistrationExact},
    {"short_handshake", Script::ShortHandshake, true, 300, false, ERRLOG_CONNECT_HANDSHAKE_TIMEOUT, nullptr},
    {"wrong_string", Script::WrongString, true, 0, false, ERRLOG_CONNECT_HANDSHAKE_MISMATCH, nullptr},
    {"echo", Script::Echo, true, 0, true, nullptr, CheckOrderBothWays},
    {"answer", Script::Answer, true, 0, true, nullptr, CheckRequestAnswered},
    {"wrong_id_reply", Script::WrongIdReply, true, 0, true, nullptr, CheckWrongIdDropped},
    {"late_reply", Script::LateReply, true, 0, true, nullptr, CheckLateReplyDropped},
    {"stale_reply_during_next_wait", Script::StaleReply, true, 0, true, nullptr, CheckStaleReplyDuringTheNextWait},
    {"close", Script::Close, true, 0, true, nullptr, CheckCloseOnce},
};

class PeerScriptTest : public ConnectionTest, public ::testing::WithParamInterface<PeerCase> {};

// The common frame for all rows: connect, compare the result and the log with the row, run the
// row's own check, then detach and see that no I/O thread stays behind.
TEST_P(PeerScriptTest, ConnectsAndBehavesAsScripted) {
    const PeerCase& c = GetParam();
    ConnectionManagerTesting::SetConnectionTimeoutMillis(c.shortTimeoutMs);
    RawPeer peer(c.script, HandshakeBytes(), kReplyId);
    CSmartPointer<CTestClient> client(new CTestClient());

    const auto start = std::chrono::steady_clock::now();
    const bool connected = Connect(client, peer, c.passHandshake ? kHandshake : nullptr);
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_EQ(c.connects, connected);
    if (c.logText) {
        EXPECT_TRUE(Logged(m_Log, c.logText)) << c.logText;
    } else {
        // A row without an expected text must have logged neither handshake error, including the
        // rows that connect with a null handshake.
        EXPECT_FALSE(Logged(m_Log, ERRLOG_CONNECT_HANDSHAKE_TIMEOUT));
        EXPECT_FALSE(Logged(m_Log, ERRLOG_CONNECT_HANDSHAKE_MISMATCH));
    }
    if (!connected) {
        // A mismatch fails at once, not after the 10000 ms wait.
        EXPECT_LT(took, std::chrono::seconds(8));
        EXPECT_FALSE(client->IsConnected());
        EXPECT_EQ(0, client->Connected());
        EXPECT_EQ(0, CConnectionManagerTesting::IOThreads(m_Manager));
        return;
    }
    EXPECT_EQ(1, CConnectionManagerTesting::IOThreads(m_Manager));
    // A failed ASSERT inside the check leaves only that function, so the removal and the checks
    // below still run.
    if (c.check) c.check(this, m_Manager, *client, peer);
    // In the close case the object has already been detached by the queue thread, and this second
    // removal must do nothing.
    m_Manager.RemoveConnection(client);
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(0, CConnectionManagerTesting::IOThreads(m_Manager));
}

// The generator turns the row's name into the test's suffix, for example
// Scripts/PeerScriptTest.ConnectsAndBehavesAsScripted/echo, so a single row can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Scripts, PeerScriptTest, ::testing::ValuesIn(kPeerCases),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

// --- An ending program's shutdown --------------------------------------------

// The shutdown ends a handshake read in progress at once (the peer sends 15
// of its 16 bytes and holds on; the read's own limit is 10 s), bounds a later
// one by what is left of its budget, and a connect begun after the budget is
// spent is not even made.
TEST_F(ConnectionTest, AShutdownEndsTheHandshakeInProgressAndBoundsLaterConnects) {
    RawPeer held(Script::ShortHandshake, HandshakeBytes());
    CSmartPointer<ConnectedObjectIntf> first(new CTestClient());
    // The connect blocks, so it runs on a thread of its own. The policy has to be given: a
    // deferred task would not start until get(), and wait_for would report deferred instead of
    // timeout. The future's destructor waits for the task, so the references it captures stay
    // valid even when an assertion ends the test early.
    std::future<bool> connecting = std::async(std::launch::async, [&] {
        return m_Manager.ConnectClientObject(first, CSocketBase::LOCALHOST_ADDRESS, held.Port(), kHandshake, true);
    });
    // Half a second without a result shows that the call is inside the handshake read when the
    // shutdown begins, and did not simply fail earlier.
    ASSERT_EQ(connecting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "the handshake did not wait";
    // Read before Begin, so the real end of the budget lies slightly later than this; the 10 ms
    // added before the third connect make up for it.
    const auto budgetEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    CShutdownDeadline::Begin(1000);
    // The 3 s lie well below the 10 s limit of the read, so being ready by then can only be due to
    // the shutdown.
    ASSERT_EQ(connecting.wait_for(std::chrono::seconds(3)), std::future_status::ready)
        << "the handshake went on after the shutdown";
    EXPECT_FALSE(connecting.get());

    RawPeer later(Script::ShortHandshake, HandshakeBytes());
    CSmartPointer<ConnectedObjectIntf> second(new CTestClient());
    std::future<bool> bounded = std::async(std::launch::async, [&] {
        return m_Manager.ConnectClientObject(second, CSocketBase::LOCALHOST_ADDRESS, later.Port(), kHandshake, true);
    });
    // At most 1 s of the budget is left for this connect, while its own limit would be 10 s; 5 s
    // separates the two clearly.
    ASSERT_EQ(bounded.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "waited past the budget";
    EXPECT_FALSE(bounded.get());

    std::this_thread::sleep_until(budgetEnd + std::chrono::milliseconds(10));
    // This peer would complete the handshake, so nothing but the spent budget can make the connect
    // fail.
    RawPeer good(Script::GoodHandshake, HandshakeBytes());
    CSmartPointer<ConnectedObjectIntf> third(new CTestClient());
    EXPECT_FALSE(m_Manager.ConnectClientObject(third, CSocketBase::LOCALHOST_ADDRESS, good.Port(), kHandshake, true));
    EXPECT_TRUE(good.WaitRegistration().empty()) << "a connect after the budget was made";
}

// --- Handshake comparison ---------------------------------------------------

TEST(HandshakeMatch, NullsAndFirstSixteenBytes) {
    // One byte longer than a handshake, so that the two arrays can differ just behind the compared
    // part.
    unsigned char a[17], b[17];
    std::memcpy(a, kHandshake, 16);
    std::memcpy(b, kHandshake, 16);
    a[16] = 1;
    b[16] = 2;  // beyond the 16 bytes: ignored
    // Two nulls mean that neither side uses a handshake, which is a match; a null on one side only
    // is a mismatch, whichever side it is.
    EXPECT_TRUE(CConnectionManager::DoHandshakeStringsMatch(nullptr, nullptr));
    EXPECT_FALSE(CConnectionManager::DoHandshakeStringsMatch(a, nullptr));
    EXPECT_FALSE(CConnectionManager::DoHandshakeStringsMatch(nullptr, b));
    EXPECT_TRUE(CConnectionManager::DoHandshakeStringsMatch(a, b));
    // Changes the last compared byte, from '1' to '0'. Together with the ignored byte 16 this pins
    // the compared length to exactly 16.
    b[15] ^= 1;
    EXPECT_FALSE(CConnectionManager::DoHandshakeStringsMatch(a, b));
}

// --- Attaching by hand (the server side) -------------------------------------

// A listener on 127.0.0.1 and accepted messaging sockets, handshake written
// and registration read by hand.
struct HandListener {
    CServerSocket server{AF_INET, SOCK_STREAM, 0, true};
    // Port 0 lets the system pick a free port, which Pair reads back with GetBoundPort, so tests
    // running side by side do not collide.
    HandListener() { server.ListenForIncomingConnectionsOnPort(0, CSocketBase::LOCALHOST_ADDRESS, true); }

    // A connected raw client fd and the accepted server socket, wrapped
    // (by `wrap` when given).
    bool Pair(int* clientFd, CSmartPointer<MessagingSocketIntf>* accepted,
              const std::function<MessagingSocketIntf*(int)>& wrap = nullptr) {
        *clientFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to;
        std::memset(&to, 0, sizeof to);
        to.sin_family = AF_INET;
        to.sin_port = htons(server.GetBoundPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes this connection from the listen backlog before Accept is called, so
        // a single thread can play both ends.
        if (connect(*clientFd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
        const int descriptor = server.Accept();
        if (wrap && descriptor >= 0)
            *accepted = wrap(descriptor);
        else
            CMessagingSocket::CreateWrapper(accepted, descriptor);
        if (accepted->IsNull()) return false;
        // These 16 bytes stay unread in the client descriptor. A test that reads from it must take
        // them off first, before any frame.
        if (!(*accepted)->WriteFully(reinterpret_cast<const char*>(kHandshake), 16, 5000)) return false;
        framestest::WriteAll(*clientFd, rawpeer::RegistrationFrame(kRegistrationId));
        // The whole registration frame, 4 bytes of length and 9 of body. It is read here so that
        // the first byte the I/O thread sees after AddConnection is the start of an ordinary
        // frame.
        char registration[13];
        return (*accepted)->ReadFully(registration, 13, 5000);
    }
};

TEST_F(ConnectionTest, SixtySecondConnectionGetsSecondThreadWhichGoesWithIt) {
    HandListener listener;
    std::vector<int> fds;
    std::vector<CSmartPointer<CTestClient>> stubs;
    for (int i = 0; i < 62; ++i) {
        int fd = -1;
        CSmartPointer<MessagingSocketIntf> accepted;
        ASSERT_TRUE(listener.Pair(&fd, &accepted)) << i;
        fds.push_back(fd);
        stubs.emplace_back(new CTestClient(false));
        ASSERT_TRUE(m_Manager.AddConnection(stubs.back(), accepted)) << i;
        // An I/O thread takes 61 sockets. For i = 60, the 61st connection, there is still one
        // thread; i = 61 finds it full and brings the second.
        EXPECT_EQ(i < 61 ? 1 : 2, CConnectionManagerTesting::IOThreads(m_Manager)) << i;
    }
    // The 62nd connection works on its own thread.
    CSmartPointer<MessageIntf> message(new CRawAsyncMessage(7, Bytes{1}));
    stubs[61]->TransmitMessage(message);
    EXPECT_EQ(HandshakeBytes(), framestest::ReadExactly(fds[61], 16));
    // Ten bytes: 4 of length, 5 in front of the content and 1 of content.
    EXPECT_EQ(rawpeer::Frame(rawpeer::AsyncBody(7, Bytes{1})), framestest::ReadExactly(fds[61], 10));

    // The last socket of the second thread, so that thread has to be gone when the call returns;
    // the count is read at once, without polling. The first thread, still holding 61 sockets,
    // stays.
    m_Manager.RemoveConnection(stubs[61]);
    EXPECT_EQ(1, CConnectionManagerTesting::IOThreads(m_Manager));
    EXPECT_EQ(1, stubs[61]->Disconnected());
    for (int i = 0; i < 61; ++i) m_Manager.RemoveConnection(stubs[i]);
    EXPECT_EQ(0, CConnectionManagerTesting::IOThreads(m_Manager));
    // Closed only after all removals, so that no disconnect in this test comes from the peer's
    // side.
    for (int fd : fds) close(fd);
}

TEST_F(ConnectionTest, AlreadyAttachedSocketIsRefusedAndNothingChanges) {
    HandListener listener;
    int fd = -1;
    CSmartPointer<MessagingSocketIntf> accepted;
    ASSERT_TRUE(listener.Pair(&fd, &accepted));
    CSmartPointer<CTestClient> first(new CTestClient(false));
    CSmartPointer<CTestClient> second(new CTestClient(false));
    ASSERT_TRUE(m_Manager.AddConnection(first, accepted));
    // A socket belongs to one object at a time. The refusal must come before the second object is
    // told anything, which the checks on its counters below confirm.
    EXPECT_FALSE(m_Manager.AddConnection(second, accepted));
    EXPECT_FALSE(m_Manager.AddConnection(nullptr, accepted));
    EXPECT_FALSE(m_Manager.AddConnection(second, nullptr));
    EXPECT_EQ(0, second->Connected());
    EXPECT_FALSE(second->IsConnected());
    EXPECT_EQ(1, CConnectionManagerTesting::IOThreads(m_Manager));

    // Incoming messages still reach the first object.
    framestest::WriteAll(fd, rawpeer::Frame(rawpeer::AsyncBody(8, Bytes{2})));
    ASSERT_TRUE(first->WaitForMessages(1));
    EXPECT_TRUE(second->Received().empty());
    m_Manager.RemoveConnection(first);
    close(fd);
}

// An I/O thread that cannot be started.
class CUnstartableIOThread : public CSocketIOThread {
public:
    explicit CUnstartableIOThread(CConnectionManager* manager) : CSocketIOThread(manager) {}
    // Throws where the manager starts the new thread. The manager has to turn this into a false
    // result, as the test calls Connect without expecting an exception.
    void Start() override { throw CSocketLibException(0); }
};

TEST_F(ConnectionTest, ThreadThatFailsToStartLeavesConnectionUnattached) {
    ConnectionManagerTesting::SetIOThreadFactory(
        [](CConnectionManager* manager) -> CSocketIOThread* { return new CUnstartableIOThread(manager); });
    RawPeer peer(Script::GoodHandshake, HandshakeBytes());
    CSmartPointer<CTestClient> client(new CTestClient());
    EXPECT_FALSE(Connect(client, peer));
    EXPECT_FALSE(client->IsConnected());
    // An object must not hear of a connection whose thread never ran, so OnConnected may not have
    // been called.
    EXPECT_EQ(0, client->Connected());
    EXPECT_EQ(0, CConnectionManagerTesting::IOThreads(m_Manager));

    // With threads that start, the same object connects.
    ConnectionManagerTesting::SetIOThreadFactory(nullptr);
    RawPeer second(Script::GoodHandshake, HandshakeBytes());
    ASSERT_TRUE(Connect(client, second));
    EXPECT_EQ(rawpeer::RegistrationFrame(kRegistrationId), second.WaitRegistration());
    m_Manager.RemoveConnection(client);
}

// --- An idle I/O thread sleeps -------------------------------------------

std::atomic<CSocketIOThread*> g_pCreatedIOThread{nullptr};

// Keeps a plain pointer to the latest thread for the test to look at. The manager owns the thread
// and deletes it with its last socket, so the pointer may be used only while the connection is
// attached.
CSocketIOThread* RecordingIOThreadFactory(CConnectionManager* manager) {
    CSocketIOThread* thread = new CSocketIOThread(manager);
    g_pCreatedIOThread.store(thread);
    return thread;
}

// An accepted socket that tells when the I/O thread has seen its close.
class CCloseSeenSocket : public CMessagingSocket {
public:
    explicit CCloseSeenSocket(int descriptor) : CMessagingSocket(new CSocketBase(descriptor)) {}
    void OnClosed() override {
        CMessagingSocket::OnClosed();
        // Set after the base class has done its part, so a test that sees true knows the close has
        // been handled. It is atomic because the I/O thread writes it and the test thread reads
        // it.
        m_bClosed.store(true);
    }
    std::atomic<bool> m_bClosed{false};
};

// Wake-ups of the thread over an idle interval. The interval is no timing
// assertion: a thread that spins wakes thousands of times in it, one that
// sleeps not at all.
uint64_t WakeUpsWhileIdle(CSocketIOThread* thread) {
    // Wake-ups from earlier traffic are in this first reading and drop out of the difference.
    const uint64_t before = CSocketIOThreadTesting::WakeUps(*thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return CSocketIOThreadTesting::WakeUps(*thread) - before;
}

// Neither a connection with nothing to write (write readiness would fire on
// every wait) nor a closed connection waiting for its removal (its close
// would fire on every wait) wakes the thread.
TEST_F(ConnectionTest, IdleIOThreadDoesNotWakeUp) {
    // Not 0, since a wake-up belonging to the traffic just finished may still fall into the
    // interval. A spinning thread exceeds it by far.
    const uint64_t kAtMost = 3;
    g_pCreatedIOThread.store(nullptr);
    ConnectionManagerTesting::SetIOThreadFactory(RecordingIOThreadFactory);
    HandListener listener;
    int fd = -1;
    CSmartPointer<MessagingSocketIntf> accepted;
    CCloseSeenSocket* socket = nullptr;
    // Pair stores the new socket in accepted, which keeps it alive, so the plain pointer taken
    // here stays usable to the end of the test.
    ASSERT_TRUE(listener.Pair(&fd, &accepted, [&socket](int descriptor) {
        socket = new CCloseSeenSocket(descriptor);
        return socket;
    }));
    // The queue thread stays in the handler of the second message until
    // released: the closing notice behind it waits, and so does the removal.
    std::mutex mutex;
    std::condition_variable changed;
    // Plain flags, read and written only under the mutex above: the handler sets the first and
    // waits for the second, and the test does the reverse.
    bool inHandler = false, release = false;
    CSmartPointer<CTestClient> stub(new CTestClient(false));
    stub->m_OnMessageHook = [&](size_t received) {
        // The first message has to pass, as the first idle interval is measured with the queue
        // thread free; only the second one blocks.
        if (received != 2) return;
        std::unique_lock<std::mutex> lock(mutex);
        inHandler = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    ASSERT_TRUE(m_Manager.AddConnection(stub, accepted));
    CSocketIOThread* thread = g_pCreatedIOThread.load();
    ASSERT_NE(thread, nullptr);

    // One frame each way, then nothing.
    CSmartPointer<MessageIntf> message(new CRawAsyncMessage(7, Bytes{1}));
    stub->TransmitMessage(message);
    EXPECT_EQ(HandshakeBytes(), framestest::ReadExactly(fd, 16));
    EXPECT_EQ(rawpeer::Frame(rawpeer::AsyncBody(7, Bytes{1})), framestest::ReadExactly(fd, 10));
    framestest::WriteAll(fd, rawpeer::Frame(rawpeer::AsyncBody(8, Bytes{2})));
    ASSERT_TRUE(stub->WaitForMessages(1));
    EXPECT_LE(WakeUpsWhileIdle(thread), kAtMost);

    framestest::WriteAll(fd, rawpeer::Frame(rawpeer::AsyncBody(9, Bytes{3})));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The descriptor may be closed only once the handler is known to be blocked. Otherwise the
        // closing notice could be handled straight away, and there would be no closed connection
        // waiting for its removal.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inHandler; }));
    }
    close(fd);
    EXPECT_TRUE(WaitUntil([&] { return socket->m_bClosed.load(); }));
    EXPECT_LE(WakeUpsWhileIdle(thread), kAtMost);
    // Confirms that the notice was still held back during the second interval, so the closed
    // socket really was on the thread while it slept.
    EXPECT_EQ(0, stub->Disconnected());

    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so the handler cannot test the flag, miss the change and then sleep
        // through the notification.
        release = true;
    }
    changed.notify_all();
    // The notice follows the blocked message on the queue thread, so once it has come, the hook
    // has returned and no longer uses the local variables it captured by reference.
    EXPECT_TRUE(stub->WaitForDisconnect());
}

TEST_F(ConnectionTest, NotConnectedTransmitsAreDroppedAndBlockingReturnsAtOnce) {
    CSmartPointer<CTestClient> client(new CTestClient());
    CSmartPointer<MessageIntf> message(new CRawAsyncMessage(7, Bytes{1}));
    client->TransmitMessage(message);
    CSmartPointer<MessageIntf> request(new CRawRequestMessage(kRequestId, kReplyId, Bytes{}));
    CSmartPointer<MessageBufferIntf> response;
    const auto start = std::chrono::steady_clock::now();
    // The time-out of 20 s lies above the 10 s checked below, so passing means that the call did
    // not wait at all.
    client->TransmitBlockingMessage(request, &response, 20000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(response.IsNull());
    m_Manager.RemoveConnection(client);  // not connected: nothing happens
    EXPECT_EQ(0, client->Disconnected());
}

TEST_F(ConnectionTest, BlockingTransmitOfOneWayMessageDoesNothing) {
    RawPeer peer(Script::Answer, HandshakeBytes(), kReplyId);
    CSmartPointer<CTestClient> client(new CTestClient());
    ASSERT_TRUE(Connect(client, peer));
    peer.WaitRegistration();
    CSmartPointer<MessageIntf> message(new CRawAsyncMessage(kRequestId, Bytes{1}));
    CSmartPointer<MessageBufferIntf> response;
    // The object is connected and the peer answers requests, so what makes this call return empty
    // is the kind of message: a one-way message has no blocking id to wait for.
    client->TransmitBlockingMessage(message, &response, 20000);
    EXPECT_TRUE(response.IsNull());
    // Nothing went out: the next frame the peer sees is this request.
    CSmartPointer<MessageIntf> request(new CRawRequestMessage(kRequestId, kReplyId, Bytes{3}));
    client->TransmitBlockingMessage(request, &response, 10000);
    EXPECT_FALSE(response.IsNull());
    std::vector<Bytes> atPeer;
    ASSERT_TRUE(peer.WaitForFrames(1, &atPeer));
    // The type of a request. A one-way message that had slipped out earlier would be the first
    // frame here and fail this check.
    EXPECT_EQ(2, rawpeer::Parse(atPeer[0]).type);
    m_Manager.RemoveConnection(client);
}

TEST_F(ConnectionTest, MessagesOfTwoConnectionsAreDeliveredOneAtATime) {
    std::atomic<int> inHandler(0), maxInHandler(0);
    RawPeer peerA(Script::Echo, HandshakeBytes());
    RawPeer peerB(Script::Echo, HandshakeBytes());
    CSmartPointer<CTestClient> a(new CTestClient()), b(new CTestClient());
    // Both objects share the same two counters, so handlers of different connections are measured
    // against each other. The pointers are read without a lock and so are set before the connects.
    for (CTestClient* c : {a.Get(), b.Get()}) {
        c->m_pInHandler = &inHandler;
        c->m_pMaxInHandler = &maxInHandler;
    }
    ASSERT_TRUE(Connect(a, peerA));
    ASSERT_TRUE(Connect(b, peerB));
    const int count = 300;
    // Sends from two threads at once, so that the echoes of both connections reach the queue
    // interleaved. The id ranges 100 to 399 and 200 to 499 overlap, which is harmless because each
    // object's list is checked separately.
    std::thread sendB([&] {
        for (int i = 0; i < count; ++i) {
            CSmartPointer<MessageIntf> m(new CRawAsyncMessage(200 + i, SequenceContent(i)));
            b->TransmitMessage(m);
        }
    });
    for (int i = 0; i < count; ++i) {
        CSmartPointer<MessageIntf> m(new CRawAsyncMessage(100 + i, SequenceContent(i)));
        a->TransmitMessage(m);
    }
    sendB.join();
    ASSERT_TRUE(a->WaitForMessages(count));
    ASSERT_TRUE(b->WaitForMessages(count));
    // Exactly 1: a higher value would mean overlapping handlers, and 0 that the counting never
    // ran.
    EXPECT_EQ(1, maxInHandler.load());
    EXPECT_EQ(a->m_ReceiveThreads[0], b->m_ReceiveThreads[0]);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(rawpeer::AsyncBody(100 + i, SequenceContent(i)), a->Received()[i]);
        EXPECT_EQ(rawpeer::AsyncBody(200 + i, SequenceContent(i)), b->Received()[i]);
    }
    m_Manager.RemoveConnection(a);
    m_Manager.RemoveConnection(b);
}

TEST_F(ConnectionTest, RequestWithoutResponseTimesOutAndLeavesTheList) {
    RawPeer peer(Script::GoodHandshake, HandshakeBytes());
    CSmartPointer<CTestClient> client(new CTestClient());
    ASSERT_TRUE(Connect(client, peer));
    CSmartPointer<MessageIntf> request(new CRawRequestMessage(kRequestId, kReplyId, Bytes{}));
    CSmartPointer<MessageBufferIntf> response;
    // This peer completes the handshake but does not answer requests, so the call has to end by
    // its 200 ms limit.
    client->TransmitBlockingMessage(request, &response, 200);
    EXPECT_TRUE(response.IsNull());
    EXPECT_TRUE(WaitUntil([&] { return MonitoredRequests() == 0; }));
    // The queue thread has let go of the request.
    EXPECT_TRUE(WaitUntil([&] { return CObjectIntfTesting::ReferenceCount(*request) == 1; }));
    m_Manager.RemoveConnection(client);
}

TEST_F(ConnectionTest, ManagerDestroyedWithAttachedConnectionDetachesIt) {
    RawPeer peer(Script::GoodHandshake, HandshakeBytes());
    CSmartPointer<CTestClient> client(new CTestClient());
    {
        // A manager of the test's own, because the fixture's lives until after the test body and
        // its destruction could not be observed here.
        CConnectionManager manager;
        ASSERT_TRUE(manager.ConnectClientObject(client, CSocketBase::LOCALHOST_ADDRESS, peer.Port(), kHandshake, true));
        peer.WaitRegistration();
    }
    // Read without waiting: the destructor must have detached the object and told it before it
    // returns.
    EXPECT_EQ(1, client->Disconnected());
    EXPECT_FALSE(client->IsConnected());
    // Only the test holds the client now: no cycle with its socket is left.
    EXPECT_EQ(1, CObjectIntfTesting::ReferenceCount(*client));
}

// OnConnected gives its own connection up: the fresh I/O thread it would
// have been put on is neither used after being deleted nor left behind, and
// the caller learns that nothing is attached.
TEST_F(ConnectionTest, OnConnectedThatRemovesItsConnectionIsReportedAsNotAttached) {
    RawPeer peer(Script::GoodHandshake, HandshakeBytes());
    CSmartPointer<CTestClient> client(new CTestClient());
    // Runs inside OnConnected, and so while ConnectClientObject is still at work on this thread,
    // before it has returned its result.
    client->m_OnConnectedHook = [this](CTestClient* self) { m_Manager.RemoveConnection(self); };
    EXPECT_FALSE(Connect(client, peer));
    EXPECT_FALSE(client->IsConnected());
    // One notice of each kind: the connection did exist for a moment, so its end has to be
    // reported as well, although the connect as a whole failed.
    EXPECT_EQ(1, client->Connected());
    EXPECT_EQ(1, client->Disconnected());
    EXPECT_EQ(0, CConnectionManagerTesting::IOThreads(m_Manager));

    // The object connects again once it lets the connection be.
    client->m_OnConnectedHook = nullptr;
    RawPeer second(Script::GoodHandshake, HandshakeBytes());
    ASSERT_TRUE(Connect(client, second));
    EXPECT_EQ(rawpeer::RegistrationFrame(kRegistrationId), second.WaitRegistration());
    m_Manager.RemoveConnection(client);
}

TEST_F(ConnectionTest, ObjectThatIsAlreadyConnectedIsRefused) {
    RawPeer first(Script::Echo, HandshakeBytes());
    RawPeer second(Script::GoodHandshake, HandshakeBytes());
    CSmartPointer<CTestClient> client(new CTestClient());
    ASSERT_TRUE(Connect(client, first));
    EXPECT_FALSE(Connect(client, second));
    HandListener listener;
    int fd = -1;
    CSmartPointer<MessagingSocketIntf> accepted;
    ASSERT_TRUE(listener.Pair(&fd, &accepted));
    // The rule holds on both ways in, for a connect of its own and for an accepted socket. The
    // counters below show that neither attempt caused a notice.
    EXPECT_FALSE(m_Manager.AddConnection(client, accepted));
    EXPECT_EQ(1, client->Connected());
    EXPECT_EQ(0, client->Disconnected());

    // The first connection is untouched and still works both ways.
    CSmartPointer<MessageIntf> message(new CRawAsyncMessage(7, Bytes{1}));
    client->TransmitMessage(message);
    ASSERT_TRUE(client->WaitForMessages(1));
    EXPECT_EQ(rawpeer::AsyncBody(7, Bytes{1}), client->Received()[0]);
    m_Manager.RemoveConnection(client);
    close(fd);
}

// A handler that throws something other than the framework's exceptions
// ends that handler only: the queue thread logs it and delivers the next
// message.
TEST_F(ConnectionTest, HandlerExceptionsOfAnyKindAreLoggedAndTheQueueGoesOn) {
    RawPeer peer(Script::Echo, HandshakeBytes());
    CSmartPointer<CTestClient> client(new CTestClient());
    // OnMessageReceived records a message before it calls the hook, so the two messages that end
    // in an exception still count towards the three awaited below.
    client->m_OnMessageHook = [](size_t received) {
        if (received == 1) throw std::runtime_error("handler failed");
        // An int is not derived from std::exception and has no text, so the log must fall back to
        // "unknown exception".
        if (received == 2) throw 42;
    };
    ASSERT_TRUE(Connect(client, peer));
    for (int i = 0; i < 3; ++i) {
        CSmartPointer<MessageIntf> message(new CRawAsyncMessage(100 + i, SequenceContent(i)));
        client->TransmitMessage(message);
    }
    ASSERT_TRUE(client->WaitForMessages(3));
    // No polling is needed for the log: the queue thread writes each entry before it goes on to
    // the next message, and the third has already arrived.
    EXPECT_TRUE(Logged(m_Log, "CIncomingMessageQueue::Run(): A message handler threw: handler failed"));
    EXPECT_TRUE(Logged(m_Log, "CIncomingMessageQueue::Run(): A message handler threw: unknown exception"));
    m_Manager.RemoveConnection(client);
}

// The peer goes away while a request waits on it: the request ends at once
// with the result of a time-out, the object is disconnected, and a request
// after that is not sent at all.
TEST_F(ConnectionTest, ClosedConnectionEndsTheWaitingRequestAtOnce) {
    HandListener listener;
    int fd = -1;
    CSmartPointer<MessagingSocketIntf> accepted;
    ASSERT_TRUE(listener.Pair(&fd, &accepted));
    CSmartPointer<CTestClient> client(new CTestClient(false));
    ASSERT_TRUE(m_Manager.AddConnection(client, accepted));
    accepted.Release();
    // Takes the handshake off the descriptor, so that the next 14 bytes are the request frame.
    EXPECT_EQ(HandshakeBytes(), framestest::ReadExactly(fd, 16));

    CSmartPointer<MessageBufferIntf> response;
    long long waitedMs = -1;
    // The call blocks, so it gets its own thread. response and waitedMs are read only after the
    // join, which makes the plain variables sufficient.
    std::thread requester([&] {
        CSmartPointer<MessageIntf> request(new CRawRequestMessage(kRequestId, kReplyId, Bytes{1}));
        const auto start = std::chrono::steady_clock::now();
        client->TransmitBlockingMessage(request, &response, 60000);
        waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                       .count();
    });
    // The request reached the peer, which then closes without answering.
    EXPECT_EQ(14u, framestest::ReadExactly(fd, 14).size());
    // Closed only after all 14 bytes of the request were read (4 of length, 5 in front, 4 of
    // blocking id, 1 of content), so the request is certain to have been sent.
    close(fd);
    requester.join();
    EXPECT_TRUE(response.IsNull());
    // Against a time-out of a minute: the close ended the wait.
    EXPECT_LT(waitedMs, 10000);
    ASSERT_TRUE(client->WaitForDisconnect());
    EXPECT_FALSE(client->IsConnected());
    EXPECT_TRUE(WaitUntil([&] { return MonitoredRequests() == 0; }));
}

// Only blocking requests wait for each other: while one waits for its
// reply, a one-way send and the state query from another thread go through
// at once, and the request still gets its reply afterwards.
TEST_F(ConnectionTest, OneWaySendAndStateQueryGoThroughWhileABlockingRequestWaits) {
    RawPeer peer(Script::LateReply, HandshakeBytes(), kReplyId);
    CSmartPointer<CTestClient> client(new CTestClient());
    ASSERT_TRUE(Connect(client, peer));
    ASSERT_FALSE(peer.WaitRegistration().empty());

    CSmartPointer<MessageIntf> request(new CRawRequestMessage(kRequestId, kReplyId, Bytes{1}));
    const uint32_t blockingId = dynamic_cast<CBlockingRequestMessageBase*>(request.Get())->GetBlockingID();
    CSmartPointer<MessageBufferIntf> response;
    std::atomic<bool> answered{false};
    std::thread requester([&] {
        client->TransmitBlockingMessage(request, &response, 30000);
        answered = true;
    });
    // The peer holds the request unanswered.
    ASSERT_TRUE(peer.WaitForFrames(1, nullptr));

    // -1 stands for not asked yet, which a failure can then tell apart from an object that
    // answered 0, not connected.
    std::atomic<int> connected{-1};
    std::atomic<bool> sent{false};
    // A thread of its own, so that a send blocked behind the waiting request makes the checks
    // below fail instead of stopping the test thread.
    std::thread other([&] {
        connected = client->IsConnected() ? 1 : 0;
        CSmartPointer<MessageIntf> message(new CRawAsyncMessage(5, Bytes{7}));
        client->TransmitMessage(message);
        sent = true;
    });
    std::vector<Bytes> atPeer;
    const bool reached = peer.WaitForFrames(2, &atPeer);
    // Read before the held reply is released: at this point the request can have ended only by
    // itself, which would make the test meaningless.
    const bool waitedMeanwhile = !answered.load();
    // From here to the joins only EXPECT is used. An ASSERT would leave the function with joinable
    // threads, and their destructors would end the whole program.
    EXPECT_TRUE(reached) << "the one-way message did not reach the peer while the request waited";
    EXPECT_TRUE(WaitUntil([&] { return sent.load(); }));
    EXPECT_TRUE(waitedMeanwhile) << "the request returned before it was answered";
    EXPECT_EQ(1, connected.load());
    if (reached) {
        EXPECT_EQ(rawpeer::AsyncBody(5, Bytes{7}), atPeer[1]);
    }

    peer.ReleaseHeldReply();
    requester.join();
    other.join();
    ASSERT_FALSE(response.IsNull());
    EXPECT_EQ(rawpeer::ResponseBody(kReplyId, blockingId, Bytes{1}), BodyOf(response));
}

TEST_F(ConnectionTest, NoRequestIsSentOnAConnectionKnownToBeClosed) {
    RawPeer peer(Script::Echo, HandshakeBytes());
    CSmartPointer<CTestClient> client(new CTestClient());
    ASSERT_TRUE(Connect(client, peer));
    ASSERT_FALSE(peer.WaitRegistration().empty());
    // As the queue thread does when it handles the closing notice, before
    // the removal.
    client->OnConnectionClosing();
    // The closing mark alone makes the object count as not connected, although its socket is still
    // attached.
    EXPECT_FALSE(client->IsConnected());
    CSmartPointer<MessageIntf> request(new CRawRequestMessage(kRequestId, kReplyId, Bytes{1}));
    CSmartPointer<MessageBufferIntf> response;
    client->TransmitBlockingMessage(request, &response, 60000);
    EXPECT_TRUE(response.IsNull());
    // Read once, without polling: the request must never have been put on the list, and there is
    // no removal to wait for.
    EXPECT_EQ(0, MonitoredRequests());
    // The next frame the peer sees is this one-way message, not the request.
    CSmartPointer<MessageIntf> marker(new CRawAsyncMessage(5, Bytes{7}));
    // One-way messages still go out in this state, as the socket stays attached until the removal;
    // that is what makes the marker usable.
    client->TransmitMessage(marker);
    std::vector<Bytes> atPeer;
    ASSERT_TRUE(peer.WaitForFrames(1, &atPeer));
    EXPECT_EQ(rawpeer::AsyncBody(5, Bytes{7}), atPeer[0]);
    m_Manager.RemoveConnection(client);
    EXPECT_EQ(1, client->Disconnected());
}

TEST_F(ConnectionTest, ServerCallsWithoutListeningThread) {
    // Of the four calls, only registering fails with an exception. The next two return quietly,
    // and port 0 says that no server listens for this handshake.
    EXPECT_THROW(m_Manager.RegisterServer(nullptr, true, 0, "127.0.0.1", true, true), CSocketLibException);
    m_Manager.UnregisterServer(nullptr);
    m_Manager.SetServerPublished(nullptr, true);
    EXPECT_EQ(0, m_Manager.GetServerPort(kHandshake));
}

TEST(ConnectedObject, EndingNoticeOnlyForAConnectionThatEnds) {
    CSmartPointer<CTestClient> client(new CTestClient(false));
    // Setting the empty state on an object that was never connected changes nothing, so there must
    // be no notice.
    client->SetConnectionState(nullptr, nullptr, nullptr);
    EXPECT_EQ(0, client->Disconnected());
    framestest::SocketPair pair;
    CSmartPointer<MessagingSocketIntf> socket;
    CMessagingSocket::CreateWrapper(&socket, pair.Take(0));
    framestest::CRecordingQueue incoming;
    // Not started, which is enough because an object made with false sends nothing in OnConnected.
    // Both this thread and the queue are destroyed before client, which is declared above them, so
    // client has to be detached from them before the test ends.
    CSocketIOThread outgoing(nullptr);
    client->SetConnectionState(&outgoing, &incoming, socket);
    EXPECT_TRUE(client->IsConnected());
    EXPECT_EQ(1, client->Connected());
    client->SetConnectionState(nullptr, nullptr, nullptr);
    // The second call finds the connection already ended, and the count below must stay at 1.
    client->SetConnectionState(nullptr, nullptr, nullptr);
    EXPECT_EQ(1, client->Disconnected());
    EXPECT_FALSE(client->IsConnected());
}

// --- The I/O thread on its own ------------------------------------------------

TEST(SocketIOThread, QueuedSendsOfRemovedSocketAreDiscarded) {
    framestest::SocketPair removedPair, keptPair;
    CSmartPointer<MessagingSocketIntf> removed, kept;
    CMessagingSocket::CreateWrapper(&removed, removedPair.Take(0));
    CMessagingSocket::CreateWrapper(&kept, keptPair.Take(0));

    CSocketIOThread thread(nullptr);  // not started: sends stay queued
    ASSERT_TRUE(thread.AddSocket(removed));
    ASSERT_TRUE(thread.AddSocket(kept));
    for (int i = 0; i < 3; ++i) {
        CSmartPointer<MessageIntf> message(new CRawAsyncMessage(10 + i, Bytes{1, 2}));
        thread.OnSendMessage(removed, message);
    }
    EXPECT_EQ(2 + 1,
              CObjectIntfTesting::ReferenceCount(*removed));  // the test, the list, one notice for the three frames
    // Has to remove the queued frames along with the socket. The second call reports false, as the
    // socket is no longer on the list.
    EXPECT_TRUE(thread.RemoveSocket(removed));
    EXPECT_FALSE(thread.RemoveSocket(removed));
    EXPECT_FALSE(thread.IsContained(removed));
    EXPECT_EQ(1, thread.GetNumberOfSockets());
    // Back to the test's own reference: the list and the send notice have both let go.
    EXPECT_EQ(1, CObjectIntfTesting::ReferenceCount(*removed));

    // Once running, the thread sends what is queued for the kept socket only.
    CSmartPointer<MessageIntf> message(new CRawAsyncMessage(20, Bytes{3}));
    thread.OnSendMessage(kept, message);
    thread.Start();
    // The frames for the removed socket were queued before this one, so if they were still there,
    // they would have been handled first. Once this frame has arrived, an empty read on the other
    // pair is proof.
    EXPECT_EQ(rawpeer::Frame(rawpeer::AsyncBody(20, Bytes{3})), framestest::ReadExactly(keptPair.fd[1], 10));
    EXPECT_TRUE(framestest::ReadAvailable(removedPair.fd[1]).empty());
}

// Keeps the buffer of its last serialisation, so that a test can see who
// else still holds it.
class CKeptBufferMessage : public CRawAsyncMessage {
public:
    CKeptBufferMessage(int id, const Bytes& content) : CRawAsyncMessage(id, content) {}
    void Serialize(CSmartPointer<MessageBufferIntf>* out) const override {
        CRawAsyncMessage::Serialize(out);
        // A second reference to the buffer that is also handed out. When the count is back to 1,
        // only this message holds it and the thread and the socket have let go.
        m_spLast = *out;
    }
    // Mutable because Serialize is const in the interface and still has to store the buffer.
    mutable CSmartPointer<MessageBufferIntf> m_spLast;
};

// Frames the thread already handed to the socket (its queue and the frame
// being written) are dropped once the socket is removed, even while someone
// else still holds the socket.
TEST(SocketIOThread, FramesHeldByARemovedSocketAreDropped) {
    framestest::SocketPair pair;
    CSmartPointer<MessagingSocketIntf> socket;
    CMessagingSocket::CreateWrapper(&socket, pair.Take(0));
    CSocketIOThread thread(nullptr);
    ASSERT_TRUE(thread.AddSocket(socket));
    // Far more than the socket pair buffers: the peer reads nothing, so the
    // writer stops in the first frames and keeps the rest.
    std::vector<CSmartPointer<CKeptBufferMessage>> messages;
    // Eight messages of 1 MiB each, with the content telling them apart.
    for (int i = 0; i < 8; ++i) {
        messages.emplace_back(new CKeptBufferMessage(10 + i, Bytes(1 << 20, static_cast<unsigned char>(i))));
        thread.OnSendMessage(socket, messages.back());
    }
    thread.Start();
    // Readable at the far end means that the writer has begun, so frames are now held by the
    // thread and the socket. The poll has a time-out of 0 and nothing is read, which keeps the
    // socket pair full.
    ASSERT_TRUE(WaitUntil([&] {
        pollfd readable = {pair.fd[1], POLLIN, 0};
        return poll(&readable, 1, 0) == 1;
    }));
    // The test still holds the socket, so the frames must be dropped by the removal itself and not
    // by the socket's destruction.
    ASSERT_TRUE(thread.RemoveSocket(socket));
    EXPECT_TRUE(WaitUntil([&] {
        for (const CSmartPointer<CKeptBufferMessage>& m : messages)
            if (CObjectIntfTesting::ReferenceCount(*m->m_spLast) != 1) return false;
        return true;
    }));
}

TEST(SocketIOThread, RefusesTheSixtySecondSocket) {
    CSocketIOThread thread(nullptr);
    // Keeps the far ends open while the sockets are on the thread. Holding pointers means that a
    // growing vector moves no SocketPair, which owns descriptors.
    std::vector<std::unique_ptr<framestest::SocketPair>> pairs;
    std::vector<CSmartPointer<MessagingSocketIntf>> sockets;
    for (int i = 0; i < CSocketIOThread::MAX_SOCKETS + 1; ++i) {
        pairs.emplace_back(new framestest::SocketPair());
        sockets.emplace_back();
        CMessagingSocket::CreateWrapper(&sockets.back(), pairs.back()->Take(0));
        // The loop follows MAX_SOCKETS but the expected values are the literal 61, so a change of
        // the constant fails here and has to be made knowingly. i = 60 is the last socket accepted
        // and i = 61 is refused, leaving the count at 61.
        EXPECT_EQ(i < 61, thread.AddSocket(sockets.back())) << i;
    }
    EXPECT_EQ(61, thread.GetNumberOfSockets());
}

}  // namespace
