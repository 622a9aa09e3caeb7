// The framework against misbehaving local peers: a peer that floods, one
// that is slow or silent in its handshake, half-sent large frames, and
// shutdown while peers hold the process up. The peers are raw loopback
// sockets; the limits are shortened through the test seams.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ConnectionManager.h"
#include "ConnectionManagerTestAccess.h"
#include "ConnectionManagerTesting.h"
#include "MessageBufferProcessor.h"
#include "MessagingLimits.h"
#include "MessagingLimitsTesting.h"
#include "MessagingSocket.h"
#include "MessagingSocketTestAccess.h"
#include "MessagingSocketTesting.h"
#include "RawPeer.h"
#include "ServerTestUtil.h"
#include "ThreadBase.h"

using namespace servertest;

class CMessageBufferReaderTesting {
public:
    static uint64_t AssemblingFrameBytes() { return CMessageBufferReader::GetAssemblingFrameBytes(); }
};

namespace {

using Clock = std::chrono::steady_clock;

const unsigned char kHandshake[16] = {'M', 'i', 's', 'b', 'e', 'h', 'a', 'v', 'i', 'n', 'g', '-', 'p', 'e', 'e', 'r'};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class F>
bool WaitUntil(F done, int seconds = 10) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

Bytes Handshake() { return Bytes(kHandshake, kHandshake + 16); }

// A raw listening socket on an ephemeral 127.0.0.1 port; -1 on failure.
int ListenOnLoopback(int backlog, sockaddr_in* address) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof *address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0 ||
        listen(listener, backlog) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(address), &size) != 0) {
        if (listener >= 0) close(listener);
        return -1;
    }
    return listener;
}

// A stub whose handler waits while the gate is closed and counts what it
// handled; requests are answered like CEchoStub's.
class CGate {
public:
    void Open() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_bOpen = true;
        m_Changed.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> guard(m_Mutex);
        m_Changed.wait(guard, [&] { return m_bOpen; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bOpen = false;
};

class CCountingStub : public CEchoStub {
public:
    CCountingStub(CGate* gate, unsigned int delayMs) : m_pGate(gate), m_uDelayMs(delayMs) {}
    void OnMessageReceived(MessageBufferIntf* buffer) override {
        if (m_pGate) m_pGate->Pass();
        if (m_uDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_uDelayMs));
        ++m_iHandled;
        CEchoStub::OnMessageReceived(buffer);
    }
    std::atomic<long> m_iHandled{0};

private:
    CGate* m_pGate;
    unsigned int m_uDelayMs;
};

class CStubServer : public CServerBase {
public:
    CStubServer(CGate* gate = nullptr, unsigned int delayMs = 0)
        : CServerBase(kHandshake), m_pGate(gate), m_uDelayMs(delayMs) {}
    void OnCreateClientStub(int, CSmartPointer<ConnectedObjectIntf>* out) override {
        CCountingStub* stub = new CCountingStub(m_pGate, m_uDelayMs);
        *out = stub;
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Stubs.emplace_back(stub);
    }
    CSmartPointer<CCountingStub> Stub(size_t index) {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return index < m_Stubs.size() ? m_Stubs[index] : CSmartPointer<CCountingStub>();
    }
    // Messages the stub of the index-th client handled (0 before it exists).
    long Handled(size_t index) {
        CSmartPointer<CCountingStub> stub = Stub(index);
        CCountingStub* object = stub.Get();
        return object ? object->m_iHandled.load() : 0;
    }
    size_t StubCount() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Stubs.size();
    }

private:
    CGate* m_pGate;
    unsigned int m_uDelayMs;
    std::mutex m_Mutex;
    std::vector<CSmartPointer<CCountingStub>> m_Stubs;
};

// Sends `frame` over and over, without blocking, until `stop`, until the
// peer has taken nothing for `stalledMs`, or until `limitMs`. Returns the
// number of frames begun; `rest` gets the bytes that finish the last one.
long Flood(int fd, const Bytes& frame, const std::atomic<bool>& stop, int stalledMs, int limitMs,
           Bytes* rest = nullptr) {
    Bytes batch;
    while (batch.size() < 65536) batch.insert(batch.end(), frame.begin(), frame.end());
    uint64_t sentBytes = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    auto lastProgress = Clock::now();
    while (!stop && Clock::now() < end) {
        const size_t offset = sentBytes % batch.size();
        const ssize_t n = send(fd, batch.data() + offset, batch.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sentBytes += static_cast<uint64_t>(n);
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        if (Clock::now() - lastProgress > std::chrono::milliseconds(stalledMs)) break;
        pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, 10);
    }
    const size_t partial = static_cast<size_t>(sentBytes % frame.size());
    if (rest) rest->assign(frame.begin() + static_cast<long>(partial), partial ? frame.end() : frame.begin());
    return static_cast<long>((sentBytes + frame.size() - 1) / frame.size());
}

// One request and its response; false when none came within `timeoutMs`.
bool RoundTrip(CRawClient& client, uint32_t blockingId, int timeoutMs) {
    if (!client.Send(rawpeer::Frame(rawpeer::RequestBody(40, blockingId, {'p'})))) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        Bytes prefix, body;
        if (left <= 0 || !client.ReadExactly(4, &prefix, left)) return false;
        if (!client.ReadExactly(rawpeer::GetBE32(prefix.data()), &body, std::max(left, 1))) return false;
        const rawpeer::Message m = rawpeer::Parse(body);
        if (m.ok && m.type == 3 && m.blockingId == blockingId) return true;
    }
}

class MisbehavingPeersTest : public ::testing::Test {
protected:
    void SetUp() override { m_pServer = new CConnectionManager(); }
    void TearDown() override {
        delete m_pServer;
        MessagingLimitsTesting::SetUnhandledIncomingByteLimit(0);
        MessagingLimitsTesting::SetUnhandledIncomingMessageLimit(0);
        MessagingLimitsTesting::SetReadBudgetBytes(0);
        MessagingLimitsTesting::SetAssemblingFrameByteLimit(0);
        ConnectionManagerTesting::SetConnectionTimeoutMillis(0);
        MessagingSocketTesting::SetSendHighWaterMark(0);
    }

    unsigned short Register(CServerBase* server) {
        m_pServer->RegisterServer(server, false, 0, "127.0.0.1", true, true);
        return m_pServer->GetServerPort(kHandshake);
    }

    static bool RawRegister(CRawClient& client, unsigned short port) {
        Bytes received;
        return client.Connect(port) && client.ReadExactly(16, &received) && received == Handshake() &&
               client.Send(rawpeer::RegistrationFrame(1));
    }

    // The framework socket of a stub's connection; `socket` keeps it.
    static CMessagingSocket* SocketOf(CCountingStub* stub, CSmartPointer<MessagingSocketIntf>* socket) {
        stub->GetSocket(socket);
        return socket->IsNull() ? nullptr : (*socket)->GetMessagingSocket();
    }

    // Deletes the server's manager and returns how long that took.
    double DeleteServer(CServerBase* server) {
        const auto start = Clock::now();
        m_pServer->UnregisterServer(server);
        delete m_pServer;
        m_pServer = nullptr;
        return SecondsSince(start);
    }

    CLogRecorder m_Log;
    CConnectionManager* m_pServer = nullptr;
};

}  // namespace

// A held handler and a flooding peer: the unhandled bytes or the number of
// unhandled messages, whichever limit is met first, stop the reading.
struct UnhandledBound {
    const char* name;
    uint64_t byteLimit, messageLimit;
    size_t contentSize;
};
void PrintTo(const UnhandledBound& c, std::ostream* os) { *os << c.name; }

class UnhandledBoundTest : public MisbehavingPeersTest, public ::testing::WithParamInterface<UnhandledBound> {};

TEST_P(UnhandledBoundTest, StaysUnderItsBoundWhileAPeerFloodsAndNothingIsDropped) {
    const UnhandledBound& bound = GetParam();
    MessagingLimitsTesting::SetUnhandledIncomingByteLimit(bound.byteLimit);
    MessagingLimitsTesting::SetUnhandledIncomingMessageLimit(bound.messageLimit);
    CGate gate;
    CStubServer server(&gate);
    const unsigned short port = Register(&server);
    CRawClient flooder;
    ASSERT_TRUE(RawRegister(flooder, port));
    ASSERT_TRUE(WaitUntil([&] { return server.StubCount() == 1 && server.Stub(0)->IsConnected(); }));
    CSmartPointer<CCountingStub> stub = server.Stub(0);
    CSmartPointer<MessagingSocketIntf> socket;
    CMessagingSocket* messaging = SocketOf(stub, &socket);
    ASSERT_NE(messaging, nullptr);

    // The handler is held, so nothing is handled: the peer must be held
    // back well before the 10 s are up.
    const Bytes frame = rawpeer::Frame(rawpeer::AsyncBody(41, Bytes(bound.contentSize, 'f')));
    std::atomic<bool> stop(false);
    Bytes rest;
    const long sent = Flood(flooder.Fd(), frame, stop, 1000, 10000, &rest);
    const uint64_t unhandled = messaging->GetIncomingByteCount()->GetBytes();
    const uint64_t messages = messaging->GetIncomingByteCount()->GetMessages();
    EXPECT_LT(unhandled, bound.byteLimit + 2 * frame.size());
    EXPECT_LT(messages, bound.messageLimit + 2);
    EXPECT_TRUE(unhandled >= bound.byteLimit || messages >= bound.messageLimit) << unhandled << " " << messages;
    // What the two socket buffers hold besides: far below the 64 MB a
    // second of loopback flood would be.
    EXPECT_LT(static_cast<uint64_t>(sent) * frame.size(), bound.byteLimit + 64u * 1024u * 1024u);

    gate.Open();
    ASSERT_TRUE(flooder.Send(rest));
    EXPECT_TRUE(WaitUntil([&] { return stub->m_iHandled.load() == sent; }));
    EXPECT_EQ(stub->m_iHandled.load(), sent);
    EXPECT_TRUE(WaitUntil([&] { return messaging->GetIncomingByteCount()->GetBytes() == 0; }));
    EXPECT_EQ(messaging->GetIncomingByteCount()->GetMessages(), 0u);
    m_pServer->UnregisterServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Limits, UnhandledBoundTest,
                         ::testing::Values(UnhandledBound{"Bytes", 256 * 1024, 100000, 1000},
                                           UnhandledBound{"Messages", 64u * 1024u * 1024u, 300, 16}),
                         [](const ::testing::TestParamInfo<UnhandledBound>& info) { return info.param.name; });

TEST_F(MisbehavingPeersTest, RepliesAPeerDoesNotReadStayBoundedAndAllGoOutOnceItReads) {
    // The handler answers on the queue thread, which never waits for send
    // room: the connection stops reading instead.
    const uint64_t mark = 64 * 1024, limit = 64 * 1024;
    MessagingSocketTesting::SetSendHighWaterMark(mark);
    MessagingLimitsTesting::SetUnhandledIncomingByteLimit(limit);
    CStubServer server;
    const unsigned short port = Register(&server);
    CRawClient peer;
    ASSERT_TRUE(RawRegister(peer, port));
    ASSERT_TRUE(WaitUntil([&] { return server.StubCount() == 1 && server.Stub(0)->IsConnected(); }));
    CSmartPointer<CCountingStub> stub = server.Stub(0);
    CSmartPointer<MessagingSocketIntf> socket;
    CMessagingSocket* messaging = SocketOf(stub, &socket);
    ASSERT_NE(messaging, nullptr);

    const Bytes frame = rawpeer::Frame(rawpeer::RequestBody(40, 7, Bytes(1000, 'r')));
    std::atomic<bool> stop(false);
    Bytes rest;
    const long sent = Flood(peer.Fd(), frame, stop, 1000, 10000, &rest);
    // The replies held: the mark, the answers to what was read before the
    // reading stopped, one frame over.
    EXPECT_LT(CMessagingSocketTesting::PeakUnsentBytes(*messaging), mark + limit + 2 * frame.size());
    EXPECT_LT(static_cast<uint64_t>(sent) * frame.size(), 64u * 1024u * 1024u);

    // Once the peer reads, every request is answered.
    std::thread finishing([&] { peer.Send(rest); });
    long answered = 0;
    while (answered < sent) {
        Bytes prefix, body;
        if (!peer.ReadExactly(4, &prefix) || !peer.ReadExactly(rawpeer::GetBE32(prefix.data()), &body)) break;
        const rawpeer::Message m = rawpeer::Parse(body);
        if (m.ok && m.type == 3 && m.blockingId == 7) ++answered;
    }
    finishing.join();
    EXPECT_EQ(answered, sent);
    EXPECT_EQ(stub->m_iHandled.load(), sent);
    m_pServer->UnregisterServer(&server);
}

TEST_F(MisbehavingPeersTest, WellBehavedRoundTripStaysShortNextToAFloodingConnection) {
    // The flood's messages queued ahead of each request are bounded too.
    MessagingLimitsTesting::SetUnhandledIncomingByteLimit(64 * 1024);
    CStubServer server;
    const unsigned short port = Register(&server);
    CRawClient flooder, good;
    ASSERT_TRUE(RawRegister(flooder, port));
    ASSERT_TRUE(RawRegister(good, port));
    ASSERT_TRUE(WaitUntil([&] { return server.StubCount() == 2 && server.Stub(1)->IsConnected(); }));
    ASSERT_EQ(CConnectionManagerTesting::IOThreads(*m_pServer), 1);  // both on one I/O thread

    std::atomic<bool> stop(false);
    std::thread flooding([&] { Flood(flooder.Fd(), rawpeer::Frame(rawpeer::AsyncBody(41, Bytes(1024, 'f'))), stop, 30000, 30000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (uint32_t i = 1; i <= 20; ++i) EXPECT_TRUE(RoundTrip(good, i, 1000)) << "round trip " << i;
    stop = true;
    flooding.join();
    m_pServer->UnregisterServer(&server);
}

TEST_F(MisbehavingPeersTest, LargeFramesBeyondTheProcessBudgetCloseTheirConnections) {
    const uint32_t length = 600 * 1024;
    MessagingLimitsTesting::SetAssemblingFrameByteLimit(1024 * 1024);
    CStubServer server;
    const unsigned short port = Register(&server);
    Bytes start;
    rawpeer::PutBE32(start, length);
    const Bytes body = rawpeer::AsyncBody(42, Bytes(length - 5, 'b'));
    const Bytes half(body.begin(), body.begin() + length / 2);

    CRawClient first, second;
    ASSERT_TRUE(RawRegister(first, port));
    ASSERT_TRUE(first.Send(start) && first.Send(half));
    ASSERT_TRUE(WaitUntil([] { return CMessageBufferReaderTesting::AssemblingFrameBytes() == 600 * 1024; }));
    ASSERT_TRUE(RawRegister(second, port));
    ASSERT_TRUE(second.Send(start));
    EXPECT_TRUE(second.WaitClosed());
    EXPECT_EQ(CMessageBufferReaderTesting::AssemblingFrameBytes(), length);

    // The first frame completes and is handled; its share comes back.
    ASSERT_TRUE(first.Send(Bytes(body.begin() + length / 2, body.end())));
    ASSERT_TRUE(WaitUntil([&] { return server.Handled(0) == 1; }));
    EXPECT_EQ(CMessageBufferReaderTesting::AssemblingFrameBytes(), 0u);
    bool logged = false;
    for (const std::string& line : m_Log.Lines()) logged = logged || line.find("Closing connection") != std::string::npos;
    EXPECT_TRUE(logged);
    m_pServer->UnregisterServer(&server);
}

TEST_F(MisbehavingPeersTest, ShutdownReturnsWithinASecondWithAFullBacklog) {
    CStubServer server(nullptr, 20);
    const unsigned short port = Register(&server);
    CRawClient client;
    ASSERT_TRUE(RawRegister(client, port));
    // 500 messages of 20 ms each: ten seconds of work queued.
    Bytes burst;
    for (int i = 0; i < 500; ++i) {
        const Bytes frame = rawpeer::Frame(rawpeer::AsyncBody(43, Bytes(16, 'q')));
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(client.Send(burst));
    ASSERT_TRUE(WaitUntil([&] { return server.Handled(0) > 0; }));
    EXPECT_LT(DeleteServer(&server), 1.0);
}

// The client side: a connect whose handshake a server holds up ends when
// its thread is stopped.
class CConnectingThread : public CThreadBase {
public:
    CConnectingThread(CConnectionManager* manager, unsigned short port) : m_pManager(manager), m_uPort(port) {}
    ~CConnectingThread() override {
        Stop();
        Join();
    }
    void Run() override {
        CSmartPointer<CClientObject> client(new CClientObject(1));
        m_bStarted = true;
        m_bResult = m_pManager->ConnectClientObject(client, "127.0.0.1", m_uPort, kHandshake, true);
        m_pManager->RemoveConnection(client);
    }
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bResult{true};

private:
    CConnectionManager* m_pManager;
    unsigned short m_uPort;
};

TEST_F(MisbehavingPeersTest, StoppingAThreadEndsItsConnectWhileTheServerHoldsTheHandshake) {
    rawpeer::RawPeer peer(rawpeer::Script::ShortHandshake, Handshake());
    CConnectingThread* thread = new CConnectingThread(m_pServer, peer.Port());
    thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return thread->m_bStarted.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    thread->Stop();
    thread->Join();
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_FALSE(thread->m_bResult.load());
    delete thread;
}

TEST_F(MisbehavingPeersTest, ConnectToAFullBacklogEndsWithinTheConnectionTimeOut) {
    ConnectionManagerTesting::SetConnectionTimeoutMillis(300);
    // A listener that never accepts, its backlog filled by raw connects.
    sockaddr_in address;
    const int listener = ListenOnLoopback(0, &address);
    ASSERT_GE(listener, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    CConnectionManager client;
    CSmartPointer<CClientObject> object(new CClientObject(1));
    const auto start = Clock::now();
    EXPECT_FALSE(client.ConnectClientObject(object, "127.0.0.1", ntohs(address.sin_port), kHandshake, true));
    EXPECT_LT(SecondsSince(start), 5.0);
    for (int fd : fillers) close(fd);
    close(listener);
}

// A server that sends its handshake one byte every 100 ms (1.6 s for the
// whole string): every single wait is shorter than the 500 ms time-out, the
// whole read is not, so the client gives the connection up.
TEST_F(MisbehavingPeersTest, ClientHandshakeHasOneDeadlineForAllItsBytes) {
    ConnectionManagerTesting::SetConnectionTimeoutMillis(500);
    sockaddr_in address;
    const int listener = ListenOnLoopback(1, &address);
    ASSERT_GE(listener, 0);
    std::atomic<bool> stop(false);
    std::thread trickling([&] {
        const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) return;
        for (size_t i = 0; i < sizeof kHandshake && !stop; ++i) {
            if (send(peer, kHandshake + i, 1, MSG_NOSIGNAL) != 1) break;
            for (int wait = 0; wait < 10 && !stop; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        close(peer);
    });

    CConnectionManager client;
    CSmartPointer<CClientObject> object(new CClientObject(1));
    EXPECT_FALSE(client.ConnectClientObject(object, "127.0.0.1", ntohs(address.sin_port), kHandshake, true));
    client.RemoveConnection(object);
    stop = true;
    trickling.join();
    close(listener);
}

// A client that holds up its handshake, next to one that behaves.
enum class Stall { Silent, Trickling };
void PrintTo(Stall stall, std::ostream* os) { *os << (stall == Stall::Silent ? "Silent" : "Trickling"); }

class StalledHandshakeTest : public MisbehavingPeersTest, public ::testing::WithParamInterface<Stall> {};

TEST_P(StalledHandshakeTest, DoesNotDelayAnotherClientsHandshake) {
    CStubServer server;
    const unsigned short port = Register(&server);
    CRawClient stalled;
    ASSERT_TRUE(stalled.Connect(port));
    std::atomic<bool> stop(false);
    std::thread trickling;
    if (GetParam() == Stall::Trickling) {
        trickling = std::thread([&] {
            const Bytes frame = rawpeer::RegistrationFrame(1);
            for (size_t i = 0; i + 1 < frame.size() && !stop; ++i) {
                stalled.Send(Bytes(1, frame[i]));
                for (int wait = 0; wait < 50 && !stop; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // The production time-out (10 s) holds for the stalled client; the
    // other one is served meanwhile.
    const auto start = Clock::now();
    CRawClient good;
    ASSERT_TRUE(RawRegister(good, port));
    EXPECT_TRUE(RoundTrip(good, 1, 2000));
    EXPECT_LT(SecondsSince(start), 2.0);
    stop = true;
    if (trickling.joinable()) trickling.join();
    m_pServer->UnregisterServer(&server);
}

INSTANTIATE_TEST_SUITE_P(Peers, StalledHandshakeTest, ::testing::Values(Stall::Silent, Stall::Trickling),
                         ::testing::PrintToStringParamName());

TEST_F(MisbehavingPeersTest, ShutdownReturnsWithinASecondWithAHandshakeInProgress) {
    CStubServer server;
    const unsigned short port = Register(&server);
    CRawClient silent;
    Bytes received;
    ASSERT_TRUE(silent.Connect(port));
    ASSERT_TRUE(silent.ReadExactly(16, &received));
    EXPECT_LT(DeleteServer(&server), 1.0);
    EXPECT_TRUE(silent.WaitClosed(1000));
}

TEST_F(MisbehavingPeersTest, HandshakeHasOneDeadlineForAllItsBytes) {
    ConnectionManagerTesting::SetConnectionTimeoutMillis(500);
    CStubServer server;
    const unsigned short port = Register(&server);
    CRawClient trickling;
    Bytes received;
    ASSERT_TRUE(trickling.Connect(port));
    ASSERT_TRUE(trickling.ReadExactly(16, &received));
    // A byte every 200 ms never lets a single wait run out; the deadline
    // for the whole registration still does.
    const Bytes frame = rawpeer::RegistrationFrame(1);
    const auto start = Clock::now();
    bool closed = false;
    for (size_t i = 0; i + 1 < frame.size() && !closed; ++i) {
        trickling.Send(Bytes(1, frame[i]));
        closed = trickling.WaitClosed(200);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(SecondsSince(start), 2.0);
    EXPECT_TRUE(WaitUntil([&] { return m_Log.Contains(ERRLOG_LISTEN_REGISTRATION_READ_ERROR); }));
    EXPECT_EQ(server.StubCount(), 0u);
    m_pServer->UnregisterServer(&server);
}

TEST_F(MisbehavingPeersTest, AcceptOutOfDescriptorsPausesLogsOnceAndServesAfterwards) {
    CStubServer server;
    const unsigned short port = Register(&server);
    // The client's socket exists before the process runs out. The log is
    // written once before too: a sanitizer's first check of the logger's
    // type needs descriptors of its own.
    CRawClient client;
    LogError("%s", "before running out of descriptors\n");
    std::vector<int> taken;
    for (;;) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        taken.push_back(fd);
    }
    ASSERT_EQ(errno, EMFILE);
    // Frees one for the client's socket only.
    close(taken.back());
    taken.pop_back();
    const bool connected = client.Connect(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int fd : taken) close(fd);
    ASSERT_TRUE(connected);

    Bytes received;
    EXPECT_TRUE(client.ReadExactly(16, &received, 5000));
    EXPECT_TRUE(client.Send(rawpeer::RegistrationFrame(1)));
    EXPECT_TRUE(RoundTrip(client, 1, 5000));
    int logged = 0;
    for (const std::string& line : m_Log.Lines()) logged += line.find("Accept failed") != std::string::npos;
    EXPECT_EQ(logged, 1);
    m_pServer->UnregisterServer(&server);
}
