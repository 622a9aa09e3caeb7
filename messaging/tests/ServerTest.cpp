// The server side: CServerBase, the listening thread behind
// CConnectionManager::RegisterServer and its publisher, against the
// manager's own client and raw loopback clients.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ConnectionManager.h"
#include "ConnectionManagerTesting.h"
#include "DiscoveryTestUtil.h"
#include "ErrorLog.h"
#include "ExceptionBase.h"
#include "RawPeer.h"
#include "ServerFinder.h"
#include "ServerTestUtil.h"

using namespace servertest;

namespace {

const unsigned char kHandshake[16] = {'T', 'e', 's', 't', 'S', 'e', 'r', 'v', 'e', 'r', '-', 'h', 's', '-', '0', '1'};
// Differs from kHandshake only in the last byte, so a comparison that stopped short of all 16
// bytes would confuse the two. Neither array ends in a zero, so they are handled as raw bytes and
// not as C strings.
const unsigned char kOtherHandshake[16] = {'T', 'e', 's', 't', 'S', 'e', 'r', 'v', 'e', 'r', '-', 'h', 's', '-', '0', '2'};
const int kRegistrationId = 0x01020304;

// Polls `done` until it holds or 10 s pass.
template <class F>
bool WaitUntil(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the clock, so one that already holds succeeds at once, and
    // false is returned only straight after a failed test.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

Bytes Handshake(const unsigned char* h) { return Bytes(h, h + 16); }

class ServerTest : public ::testing::Test {
protected:
    // The timeout is set through a static call, not on a manager of this fixture, so the 300 ms
    // one test sets would carry over into later tests without this.
    void TearDown() override { ConnectionManagerTesting::SetConnectionTimeoutMillis(0); }

    // The port is looked up by handshake, not by server. Where several servers share a handshake,
    // as in the fifty-server test, the result can't be tied to one of them and is ignored there.
    // An exception from RegisterServer passes straight to the test.
    unsigned short Register(CTestServer* server, bool published = false) {
        m_Server.RegisterServer(server, published, 0, "127.0.0.1", true, true);
        return m_Server.GetServerPort(server->GetHandshakeString());
    }

    // A raw client that completed the handshake and registration.
    bool RawRegister(CRawClient& client, unsigned short port, const unsigned char* handshake) {
        Bytes received;
        // The server speaks first: its 16 bytes are read and compared before the registration goes
        // out. True means the registration was sent, not that the server has handled it, so
        // callers still have to wait for its effect.
        return client.Connect(port) && client.ReadExactly(16, &received) && received == Handshake(handshake) &&
               client.Send(rawpeer::RegistrationFrame(kRegistrationId));
    }

    // Members are destroyed in reverse order, so both managers go before the recorder. The test
    // servers are locals of the test bodies and die before m_Server, which is why the tests
    // unregister them first.
    CLogRecorder m_Log;
    CConnectionManager m_Server;
    CConnectionManager m_Client;
};

}  // namespace

TEST_F(ServerTest, RegisteredServerServesTheManagersClient) {
    CTestServer server(kHandshake);
    const unsigned short port = Register(&server);
    ASSERT_NE(port, 0);

    CSmartPointer<CClientObject> client(new CClientObject(kRegistrationId));
    ASSERT_TRUE(m_Client.ConnectClientObject(client, "127.0.0.1", port, kHandshake, true));
    ASSERT_TRUE(server.WaitStubRequests(1));
    EXPECT_EQ(server.RegistrationIds(), std::vector<int>{kRegistrationId});

    const Bytes content = {'p', 'i', 'n', 'g'};
    // CEchoStub answers a request with its id plus one, so 40 comes back as 41, and copies the
    // blocking id and the content. That makes the reply's fields below predictable.
    CSmartPointer<MessageIntf> request(new CRawRequestMessage(40, 41, content));
    CSmartPointer<MessageBufferIntf> response;
    client->TransmitBlockingMessage(request, &response, 10000);
    ASSERT_FALSE(response.IsNull());
    char* data = nullptr;
    unsigned int size = 0;
    response->GetInternalBuffer(&data, &size);
    const rawpeer::Message m = rawpeer::Parse(Bytes(data, data + size));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.id, 41);
    EXPECT_EQ(m.type, 3);
    EXPECT_EQ(m.blockingId, static_cast<CRawRequestMessage*>(request.Get())->GetBlockingID());
    EXPECT_EQ(m.content, content);

    m_Client.RemoveConnection(client);
    m_Server.UnregisterServer(&server);
    // (The I/O threads may log the closing connection; the listening thread logged nothing.)
    for (const std::string& line : m_Log.Lines()) EXPECT_EQ(line.find("CServerListeningThread"), std::string::npos) << line;
}

TEST_F(ServerTest, DuplicateAndFiftyFirstRegistrationsThrowCodeZero) {
    std::vector<std::unique_ptr<CTestServer>> servers;
    // All 51 share one handshake, and 50 of them register without an exception, so sharing a
    // handshake does not make a duplicate. servers[0] stands for the repeated object and
    // servers[50] for the one past the limit of 50.
    for (int i = 0; i < 51; ++i) servers.emplace_back(new CTestServer(kHandshake));
    for (int i = 0; i < 50; ++i) ASSERT_NO_THROW(Register(servers[i].get())) << i;

    for (CTestServer* refused : {servers[0].get(), servers[50].get()}) {
        try {
            Register(refused);
            ADD_FAILURE() << "registration accepted";
        } catch (CSocketLibException& e) {
            EXPECT_EQ(e.GetErrorCode(), 0);
        }
    }
    for (int i = 0; i < 50; ++i) m_Server.UnregisterServer(servers[i].get());
    // Room again after unregistering.
    EXPECT_NO_THROW(Register(servers[50].get()));
    m_Server.UnregisterServer(servers[50].get());
}

TEST_F(ServerTest, FirstFrameOfAnotherLengthIsDroppedSilently) {
    CTestServer server(kHandshake);
    const unsigned short port = Register(&server);
    CRawClient client;
    Bytes received;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.ReadExactly(16, &received));
    // Prefix 10 with a registration message behind it: 13 bytes are read, the prefix is wrong.
    Bytes frame = rawpeer::RegistrationFrame(kRegistrationId);
    // Byte 3 is the low byte of the length prefix. The zero appended next makes the body one byte
    // longer to match, so the frame is complete but longer than a registration.
    frame[3] = 10;
    frame.push_back(0);
    ASSERT_TRUE(client.Send(frame));
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(server.RegistrationIds().empty());
    for (const std::string& line : m_Log.Lines()) ADD_FAILURE() << "logged: " << line;

    // The thread goes on serving.
    CRawClient good;
    ASSERT_TRUE(RawRegister(good, port, kHandshake));
    EXPECT_TRUE(server.WaitStubRequests(1));
    m_Server.UnregisterServer(&server);
}

TEST_F(ServerTest, NullStubClosesTheClientAfterItsRegistration) {
    CTestServer server(kHandshake);
    // Set before Register because the listening thread reads it without a lock. The refusal leaves
    // the stub pointer unassigned, yet the id is still recorded, so the check below finds it.
    server.m_bRefuse = true;
    const unsigned short port = Register(&server);
    CRawClient client;
    ASSERT_TRUE(RawRegister(client, port, kHandshake));
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(server.RegistrationIds(), std::vector<int>{kRegistrationId});
    m_Server.UnregisterServer(&server);
}

TEST_F(ServerTest, SilentClientIsDroppedWithTheRegistrationTextThenOthersAreServed) {
    // Set before the server is registered so that it already applies when the silent client
    // connects. That client takes the handshake but sends no registration, and the thread gives up
    // on it after the timeout.
    ConnectionManagerTesting::SetConnectionTimeoutMillis(300);
    CTestServer server(kHandshake);
    const unsigned short port = Register(&server);
    CRawClient silent;
    Bytes received;
    ASSERT_TRUE(silent.Connect(port));
    ASSERT_TRUE(silent.ReadExactly(16, &received));
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_TRUE(WaitUntil([&] { return m_Log.Contains(ERRLOG_LISTEN_REGISTRATION_READ_ERROR); }));

    CRawClient good;
    ASSERT_TRUE(RawRegister(good, port, kHandshake));
    EXPECT_TRUE(server.WaitStubRequests(1));
    m_Server.UnregisterServer(&server);
}

TEST_F(ServerTest, AfterUnregisteringConnectionsAreRefused) {
    CTestServer server(kHandshake);
    const unsigned short port = Register(&server);
    EXPECT_EQ(ConnectErrno(port), 0);
    m_Server.UnregisterServer(&server);
    // Checked once, without polling: called from an ordinary thread like this one,
    // UnregisterServer has to have closed the listening socket by the time it returns. The call
    // from OnConnected further down has a weaker promise.
    EXPECT_EQ(ConnectErrno(port), ECONNREFUSED);
    EXPECT_EQ(m_Server.GetServerPort(kHandshake), 0);
}

TEST_F(ServerTest, UnregisterReturnsOnlyWhenTheServerIsNoLongerInUse) {
    CTestServer server(kHandshake);
    std::atomic<bool> entered(false), release(false);
    // Runs on the listening thread inside OnCreateClientStub, before the id is recorded. While it
    // spins, the server object is in use, which is the state UnregisterServer has to wait out.
    server.m_Hook = [&] {
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const unsigned short port = Register(&server);
    CRawClient client;
    ASSERT_TRUE(RawRegister(client, port, kHandshake));
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));

    std::atomic<bool> unregistered(false);
    std::thread unregistering([&] {
        m_Server.UnregisterServer(&server);
        unregistered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(unregistered.load());
    // Has to come before join, since the unregistering thread can't finish while the hook is held.
    release = true;
    unregistering.join();
    // Once UnregisterServer has returned, the server's call has finished.
    EXPECT_EQ(server.RegistrationIds().size(), 1u);
}

TEST_F(ServerTest, ErrorOnOneListeningSocketUnregistersOnlyThatServer) {
    CLogRecorder log;
    CTestServer broken(kHandshake);
    CTestServer healthy(kOtherHandshake);
    const unsigned short brokenPort = Register(&broken);
    const unsigned short healthyPort = Register(&healthy);

    // Find the thread's listening socket for brokenPort and shut it down.
    int listening = -1;
    // The manager runs in this process, so its listening socket can be found by trying descriptor
    // numbers. Closed numbers and non-sockets fail getsockopt and are passed over; SO_ACCEPTCONN
    // leaves out connected sockets, which may share the local port.
    for (int fd = 0; fd < 4096 && listening < 0; ++fd) {
        int accepting = 0;
        socklen_t length = sizeof accepting;
        sockaddr_in local;
        socklen_t localLength = sizeof local;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 && local.sin_family == AF_INET &&
            ntohs(local.sin_port) == brokenPort)
            listening = fd;
    }
    ASSERT_GE(listening, 0);
    // The shutdown wakes the thread's wait on the socket while the descriptor stays open and still
    // belongs to the manager; close would free the number for reuse under it.
    ASSERT_EQ(shutdown(listening, SHUT_RDWR), 0);
    EXPECT_TRUE(WaitUntil([&] { return m_Server.GetServerPort(kHandshake) == 0; }));
    EXPECT_TRUE(log.Contains(ERRLOG_LISTEN_SOCKET_ERROR));

    // The thread goes on serving the other server.
    CRawClient client;
    ASSERT_TRUE(RawRegister(client, healthyPort, kOtherHandshake));
    EXPECT_TRUE(healthy.WaitStubRequests(1));
    m_Server.UnregisterServer(&broken);  // already gone: ignored
    m_Server.UnregisterServer(&healthy);
}

// A client object whose OnConnected runs a hook (under its manager's lock).
class CHookedClient : public CClientObject {
public:
    explicit CHookedClient(std::function<void()> hook) : CClientObject(kRegistrationId), m_Hook(std::move(hook)) {}
    void OnConnected(unsigned int address, unsigned short port) override {
        CClientObject::OnConnected(address, port);
        m_Hook();
    }

private:
    std::function<void()> m_Hook;
};

// One manager hosts a server and a client. While the client's OnConnected
// runs, the listening thread has a client of the server to attach, which
// needs the manager's lock; unregistering that server from the OnConnected
// must not wait for the listening thread.
TEST_F(ServerTest, OnConnectedUnregistersAServerOfTheSameManager) {
    CTestServer server(kHandshake);
    const unsigned short port = Register(&server);
    ASSERT_NE(port, 0);
    // The outgoing client connects to this separate peer with the other handshake, while raw
    // connects to the server. Both connections involve m_Server, so they contend for one lock.
    rawpeer::RawPeer peer(rawpeer::Script::GoodHandshake, Handshake(kOtherHandshake));
    CRawClient raw;
    bool unregistered = false;
    CSmartPointer<CHookedClient> client(new CHookedClient([&] {
        // The listening thread takes this client up to its attachment.
        if (!RawRegister(raw, port, kHandshake) || !server.WaitStubRequests(1)) return;
        // The stub has been requested by now, and the thread's next step needs the lock this
        // callback runs under, so waiting for the thread here would deadlock. The flag is set only
        // if the call returns.
        m_Server.UnregisterServer(&server);
        unregistered = true;
    }));
    ASSERT_TRUE(m_Server.ConnectClientObject(client, "127.0.0.1", peer.Port(), kOtherHandshake, true));
    EXPECT_TRUE(unregistered);
    EXPECT_EQ(m_Server.GetServerPort(kHandshake), 0);
    EXPECT_EQ(peer.WaitRegistration(), rawpeer::RegistrationFrame(kRegistrationId));
    // The client accepted before the unregistration is still served (its
    // stub echoes requests).
    ASSERT_TRUE(raw.Send(rawpeer::Frame(rawpeer::RequestBody(40, 7, Bytes{1}))));
    Bytes reply;
    // Id 40, blocking id 7 and content 1 come back as id 41 with the same 7 and 1; the expected
    // frame's own size tells how many bytes to read.
    ASSERT_TRUE(raw.ReadExactly(rawpeer::Frame(rawpeer::ResponseBody(41, 7, Bytes{1})).size(), &reply));
    EXPECT_EQ(reply, rawpeer::Frame(rawpeer::ResponseBody(41, 7, Bytes{1})));
    // And the listening socket goes once the thread is back in its loop.
    EXPECT_TRUE(WaitUntil([&] {
        CRawClient late;
        return !late.Connect(port);
    }));
    m_Server.RemoveConnection(client);
}

// Discovery through the listening thread's publisher.
class ServerPublisherTest : public ServerTest {
protected:
    void SetUp() override {
        const unsigned short port = discoverytest::UseOwnDiscoveryPort();
        ASSERT_NE(port, 0);
        std::string why;
        // Skipping in SetUp keeps the test body from running, but TearDown still runs and restores
        // the discovery port.
        if (!discoverytest::LocalMulticastWorks(port, &why)) GTEST_SKIP() << "local multicast unavailable: " << why;
    }
    void TearDown() override {
        discoverytest::RestoreDiscoveryPort();
        ServerTest::TearDown();
    }
};

TEST_F(ServerPublisherTest, PublisherAnswersFindServerPortUntilUnpublished) {
    CTestServer server(kHandshake);
    const unsigned short port = Register(&server, true);
    ASSERT_NE(port, 0);
    EXPECT_EQ(CServerFinder::FindServerPort("127.0.0.1", kHandshake, 4500), port);
    EXPECT_EQ(CServerFinder::FindServerPort("127.0.0.1", kOtherHandshake, 300), 0);

    m_Server.SetServerPublished(&server, false);
    // The publisher stops once the change is applied; wait for that through
    // a registration that goes through the same change list.
    CTestServer probe(kOtherHandshake);
    // The probe is registered unpublished, so it gives the publisher nothing new to answer for.
    Register(&probe);
    m_Server.UnregisterServer(&probe);
    EXPECT_EQ(CServerFinder::FindServerPort("127.0.0.1", kHandshake, 600), 0);
    m_Server.UnregisterServer(&server);
}

TEST_F(ServerPublisherTest, PublisherAnnouncesARegisteredServerToARunningFinder) {
    struct CCallback : CServerFinderCallbackIntf {
        // The -1 marks that no call has come yet, which keeps it apart from any reported port, 0
        // included. It is atomic because the test polls it while the finder may write it from
        // another thread.
        std::atomic<int> port{-1};
        void OnServerPortFound(unsigned short p) override { port = p; }
    } callback;
    CServerFinder finder("127.0.0.1", kHandshake, &callback);
    finder.Start();
    CTestServer server(kHandshake);
    const unsigned short port = Register(&server, true);
    EXPECT_TRUE(WaitUntil([&] { return callback.port.load() >= 0; }));
    EXPECT_EQ(callback.port.load(), port);
    m_Server.UnregisterServer(&server);
}
