// The framework's client as the SDK engine uses it, against the simulated
// board service started in-process: port file, connection, registration,
// blocking requests and a pushed event.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "BoardSim.h"
#include "CapturingLogger.h"
#include "EngineTestSupport.h"
#include "ConnectionManager.h"
#include "ConnectionManagerTesting.h"
#include "ErrorLog.h"
#include "MessageBase.h"
#include "ServerDiscoveryDatagramsTesting.h"
#include "ServerFinder.h"
#include "VXSDKClientObject.h"
#include "VXSDKGUID.h"
#include "VXSDKInternalTestAccess.h"
#include "WinServerFinder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The zero defaults are also what Parse returns for a frame too short to hold an id and a type.
struct SParsed {
    int id = 0;
    int type = 0;
    Bytes content;
};

// Splits a frame into a four-byte big-endian id, one type byte and the content. The content is
// copied, so the result stays valid after the buffer is gone.
SParsed Parse(MessageBufferIntf* buffer) {
    char* data = nullptr;
    unsigned int size = 0;
    buffer->GetInternalBuffer(&data, &size);
    SParsed m;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    // Has to come before the reads of p[0] to p[4], which need five bytes.
    if (size < 5) return m;
    // Bytes 0, 0, 1, 5 give 1 * 256 + 5 = 261. Widening to uint32_t first keeps a high top byte
    // from being shifted into the sign bit of an int.
    m.id = static_cast<int>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
    m.type = p[4];
    // Content follows the type byte directly in type 1; other types carry four more bytes, which
    // are skipped here. A 13-byte frame thus has 8 bytes of content as type 1, but 4 as type 3.
    const unsigned int header = m.type == 1 ? 5 : 9;
    // Without the check, a frame of 5 to 8 bytes with the longer header would give a start behind
    // its end. Such a frame keeps its id and type and has empty content.
    if (size >= header) m.content.assign(p + header, p + size);
    return m;
}

class CEmptyRequest : public CBlockingRequestMessageBase {
public:
    CEmptyRequest(int id, int replyId) : CBlockingRequestMessageBase(id, replyId) {}
    unsigned int GetContentSize() const override { return 0; }
    // Leaves the write position where it is, in keeping with the content size of 0.
    void SerializeContent(char*&) const override {}
    bool DeserializeContent(CReadCursor&) override { return true; }
};

// Takes the engine's place as the receiver of pushed messages: keeps a parsed copy of each one and
// lets the test's thread wait for an id. Messages are not removed, so a second wait for the same
// id finds the first match again.
class CEngineDouble : public CVXSDKInternalIntf {
public:
    void OnMessageReceived(MessageBufferIntf* buffer) override {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Messages.push_back(Parse(buffer));
        m_Changed.notify_all();
    }
    void OnDisconnected() override {}
    // The list is searched before the first wait, so a message that came before the call is found
    // too. On a time-out the result is false and *out is left as it was.
    bool WaitFor(int id, SParsed* out) {
        std::unique_lock<std::mutex> guard(m_Mutex);
        return m_Changed.wait_for(guard, std::chrono::seconds(10), [&] {
            for (const SParsed& m : m_Messages)
                if (m.id == id) {
                    *out = m;
                    return true;
                }
            return false;
        });
    }

private:
    // Guards m_Messages, which the delivering thread fills while the test's thread searches it.
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<SParsed> m_Messages;
};

// Connects when the port-file finder reports a port, as the engine does.
class CConnectingCallback : public CWinServerFinderCallbackIntf {
public:
    // Both pointers are borrowed: manager and client have to outlive the callback.
    CConnectingCallback(CConnectionManager* manager, ConnectedObjectIntf* client) : m_pManager(manager), m_pClient(client) {}
    bool OnWinServerPortFound(unsigned short port) override {
        return m_pManager->ConnectClientObject(m_pClient, CWinServerFinder::GetClientIPAddressAsString(), port,
                                               reinterpret_cast<const unsigned char*>(VXSDKGUID), true);
    }

private:
    CConnectionManager* m_pManager;
    ConnectedObjectIntf* m_pClient;
};

TEST(ClientAgainstSimTest, ConnectsThroughThePortFileRegistersAndIsAnswered) {
    // Default options, because this test goes through the port file that the other tests switch
    // off.
    boardsim::CBoardSim sim;
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    ASSERT_TRUE(CWinServerFinder::UseWinServerFinder());
    // A direct look-up with the same names as the finder below, so a bad port file shows up here
    // and not as a finder that does not end.
    ASSERT_EQ(CWinServerFinder::FindServerPort(L"PANEL30", L"key", L"ServiceVXSDKPort", false), sim.Port());

    // Engine and manager are declared before the client, so they are destroyed after it.
    CEngineDouble engine;
    CConnectionManager manager;
    CSmartPointer<ConnectedObjectIntf> client;
    CVXSDKClientObject::Create(&client, &engine, CVXSDKClientObject::VXSDK_REGISTRATION_ID);
    {
        // Declared before the finder, which holds its address and is therefore destroyed first.
        CConnectingCallback callback(&manager, client);
        const wchar_t* keys[1] = {L"key"};
        CWinServerFinder finder(&callback, L"PANEL30", keys, 1, L"ServiceVXSDKPort", false);
        finder.Start();
        finder.Join();  // ends once the callback connected
    }
    ASSERT_TRUE(client->IsConnected());
    // The service may see the registration only after the connect has returned, and the event
    // pushed below is expected to reach exactly one client.
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, 10000));

    for (const int request : {8, 16}) {
        CSmartPointer<MessageIntf> message(new CEmptyRequest(request, request + 1));
        CSmartPointer<MessageBufferIntf> response;
        // Blocks this thread until the reply, 9 for request 8 and 17 for request 16, or the
        // time-out, which leaves the response null.
        client->TransmitBlockingMessage(message, &response, 10000);
        ASSERT_FALSE(response.IsNull()) << request;
        const SParsed reply = Parse(response);
        EXPECT_EQ(reply.id, request + 1);
        EXPECT_EQ(reply.type, 3);
    }

    const Bytes eventContent = {0, 0, 0, 2, 0, 0, 0, 0};
    ASSERT_EQ(sim.PushEvent(261, boardsim::Bytes(eventContent.begin(), eventContent.end())), 1);
    SParsed event;
    ASSERT_TRUE(engine.WaitFor(261, &event));
    EXPECT_EQ(event.type, 1);
    EXPECT_EQ(event.content, eventContent);

    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
    // Taken out of the manager first, then cut off from the engine double, while both still exist.
    manager.RemoveConnection(client);
    static_cast<CVXSDKClientObject*>(client.Get())->DisconnectFromVXSDKInternal();
}

// A free UDP port for this test's discovery group, so tests of other
// processes on the host never see its datagrams.
unsigned short FreeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // Zeroing leaves the port at 0, which makes bind pick a free one; getsockname then reads back
    // which it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// A manager, the SDK's client object and the engine double, connected to a
// service at `port` (or not, when the handshake fails).
struct SClientSide {
    // The order matters: the client is released before the manager and the engine double declared
    // ahead of it.
    CEngineDouble engine;
    CConnectionManager manager;
    CSmartPointer<ConnectedObjectIntf> client;
    SClientSide() { CVXSDKClientObject::Create(&client, &engine, CVXSDKClientObject::VXSDK_REGISTRATION_ID); }
    bool Connect(unsigned short port) {
        return manager.ConnectClientObject(client, "127.0.0.1", port, reinterpret_cast<const unsigned char*>(VXSDKGUID),
                                           true);
    }
    // Sends an empty request and waits for the reply numbered one higher, so 22 waits for 23. The
    // result is null when none comes in time.
    CSmartPointer<MessageBufferIntf> Request(int id, unsigned int timeoutMs) {
        CSmartPointer<MessageIntf> message(new CEmptyRequest(id, id + 1));
        CSmartPointer<MessageBufferIntf> response;
        client->TransmitBlockingMessage(message, &response, timeoutMs);
        return response;
    }
    // Also runs when Connect failed. The tests declare the simulator first, so it is still running
    // at this point.
    ~SClientSide() {
        manager.RemoveConnection(client);
        static_cast<CVXSDKClientObject*>(client.Get())->DisconnectFromVXSDKInternal();
    }
};

TEST(ClientAgainstSimTest, FindsTheServiceByDiscoveryAndConnects) {
    const unsigned short group = FreeUdpPort();
    // Client and simulator have to use the same port, so it is set here before the look-up and
    // passed to the simulator's options.
    ServerDiscoveryDatagramsTesting::SetDiscoveryPort(group);
    boardsim::SBoardSimOptions options;
    options.writePortFile = false;
    options.discovery = true;
    options.discoveryPort = group;
    boardsim::CBoardSim sim(options);
    ASSERT_TRUE(sim.Start()) << sim.LastError();

    const unsigned short port =
        CServerFinder::FindServerPort("127.0.0.1", reinterpret_cast<const unsigned char*>(VXSDKGUID), 3000);
    // Put back before the skip and the assertions below can leave the test, so the override does
    // not reach later tests.
    ServerDiscoveryDatagramsTesting::SetDiscoveryPort(0);
    // Skips only if no query was answered. An answered query with no port found goes on to fail
    // the next check.
    if (port == 0 && sim.DiscoveryQueriesAnswered() == 0) GTEST_SKIP() << "multicast does not loop back here";
    ASSERT_EQ(port, sim.Port());

    SClientSide side;
    ASSERT_TRUE(side.Connect(port));
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, 10000));
    EXPECT_FALSE(side.Request(16, 10000).IsNull());
    EXPECT_TRUE(sim.Errors().empty()) << sim.Errors().front();
}

struct SHandshakeCase {
    const char* name;
    boardsim::EHandshakeMode mode;
    bool connects;
    const char* logged;  // the log text of a failure
};
void PrintTo(const SHandshakeCase& c, std::ostream* os) { *os << c.name; }

class HandshakeModes : public ::testing::TestWithParam<SHandshakeCase> {};

TEST_P(HandshakeModes, ClientSeesEachMode) {
    const SHandshakeCase& c = GetParam();
    // The short and silent cases run until this time-out, so it is kept small.
    ConnectionManagerTesting::SetConnectionTimeoutMillis(300);
    CCapturingLogger logger;
    // The inner scope destroys client and simulator while the logger is still installed; it is
    // uninstalled before it goes out of scope itself.
    SetErrorLogger(&logger);
    {
        boardsim::SBoardSimOptions options;
        options.writePortFile = false;
        boardsim::CBoardSim sim(options);
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        sim.SetHandshakeMode(c.mode);
        SClientSide side;
        EXPECT_EQ(side.Connect(sim.Port()), c.connects);
        EXPECT_EQ(side.client->IsConnected(), c.connects);
        if (c.connects) {
            EXPECT_TRUE(sim.WaitForRegisteredCount(1, 10000));
        } else {
            EXPECT_NE(logger.Text().find(c.logged), std::string::npos) << logger.Text();
            EXPECT_TRUE(sim.RegisteredConnections().empty());
        }
    }
    SetErrorLogger(nullptr);
    ConnectionManagerTesting::SetConnectionTimeoutMillis(0);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, HandshakeModes,
    ::testing::Values(
        SHandshakeCase{"correct", boardsim::EHandshakeMode::Correct, true, ""},
        SHandshakeCase{"wrong", boardsim::EHandshakeMode::Wrong, false,
                       "CConnectionManager::ConnectClientObject: Handshake strings do not match."},
        SHandshakeCase{"short", boardsim::EHandshakeMode::Short, false,
                       "CConnectionManager::ConnectClientObject: Client timed out waiting for server handshake string."},
        SHandshakeCase{"silent", boardsim::EHandshakeMode::Silent, false,
                       "CConnectionManager::ConnectClientObject: Client timed out waiting for server handshake string."}),
    [](const auto& info) { return std::string(info.param.name); });

// Each reply fault as the framework's client sees it on a blocking request.
TEST(ClientAgainstSimTest, ReplyFaultModes) {
    boardsim::SBoardSimOptions options;
    options.writePortFile = false;
    boardsim::CBoardSim sim(options);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    SClientSide side;
    ASSERT_TRUE(side.Connect(sim.Port()));
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, 10000));

    // 22 answers with one int: four bytes of content behind the 9-byte header.
    sim.SetReplyInts(22, {7});
    CSmartPointer<MessageBufferIntf> good = side.Request(22, 10000);
    ASSERT_FALSE(good.IsNull());
    EXPECT_EQ(Parse(good).content, (Bytes{0, 0, 0, 7}));

    // After a request timed out, the next ones are not sent until a frame
    // comes from the service: each fault below starts once it was heard from.
    CVXSDKClientObject* client = static_cast<CVXSDKClientObject*>(side.client.Get());
    // The count is taken before the push; taken afterwards, it might already include the frame,
    // and the wait would run out.
    auto hearFromService = [&] {
        const uint64_t before = CVXSDKInternalTesting::FramesReceived(*client);
        EXPECT_EQ(sim.PushBoardList(), 1);
        EXPECT_TRUE(enginetest::WaitUntil([&] { return CVXSDKInternalTesting::FramesReceived(*client) > before; }, 10000));
    };
    sim.SetReplyFault(22, boardsim::EReplyFault::NoReply);
    EXPECT_TRUE(side.Request(22, 300).IsNull());
    hearFromService();

    sim.SetReplyFault(22, boardsim::EReplyFault::WrongId);
    EXPECT_TRUE(side.Request(22, 300).IsNull());
    hearFromService();

    // The late reply is dropped (its arrival ends the silence); the next
    // request gets its own answer, not it.
    sim.SetReplyFault(22, boardsim::EReplyFault::Late, 500);
    // The reply comes after 500 ms but the request gives up after 200, so a count above this one
    // means that the late frame has landed.
    const uint64_t beforeLate = CVXSDKInternalTesting::FramesReceived(*client);
    EXPECT_TRUE(side.Request(22, 200).IsNull());
    EXPECT_TRUE(enginetest::WaitUntil([&] { return CVXSDKInternalTesting::FramesReceived(*client) > beforeLate; }, 10000));
    sim.SetReplyFault(22, boardsim::EReplyFault::None);
    // A new value tells the answers apart: the late reply would show 7, the request's own shows 9.
    sim.SetReplyInts(22, {9});
    CSmartPointer<MessageBufferIntf> after = side.Request(22, 10000);
    ASSERT_FALSE(after.IsNull());
    EXPECT_EQ(Parse(after).content, (Bytes{0, 0, 0, 9}));

    // Undecodable: a reply arrives, but its content is cut short.
    sim.SetReplyFault(22, boardsim::EReplyFault::Undecodable);
    CSmartPointer<MessageBufferIntf> cut = side.Request(22, 10000);
    ASSERT_FALSE(cut.IsNull());
    // One int needs four bytes. The cut reply is still handed over as a raw buffer, and the
    // connection survives it.
    EXPECT_LT(Parse(cut).content.size(), 4u);
    EXPECT_TRUE(side.client->IsConnected());
}

}  // namespace
