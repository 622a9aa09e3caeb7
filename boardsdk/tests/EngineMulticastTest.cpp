// The engine with multicast discovery switched on in the port file, against
// the simulated service's discovery on a group port of the test's own: the
// first connection, a service that starts later, wrong replies and
// handshakes, and the reconnections of both kinds of engine. The tests skip
// where multicast on the loopback interface is unavailable.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BoardSim.h"
#include "ConnectionManagerTesting.h"
#include "EngineTestSupport.h"
#include "ServerDiscoveryDatagramsTesting.h"
#include "TestEnv.h"
#include "VXSDKInternalTestAccess.h"

using namespace enginetest;
using boardsim::CBoardSim;

namespace {

const int kWaitMs = 15000;

// A UDP port that is free now, so that the test's discovery traffic stays
// apart from anything else on the host-wide port.
unsigned short FreeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof addr;
    unsigned short port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

class EngineMulticastTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_uDiscoveryPort = FreeUdpPort();
        ASSERT_NE(m_uDiscoveryPort, 0);
        ServerDiscoveryDatagramsTesting::SetDiscoveryPort(m_uDiscoveryPort);
        // Multicasting on, and no port line: only discovery can find the service.
        ASSERT_TRUE(testenv::WriteFile(PortFilePath(), "ServiceVXSDKUseMulticasting=1\n"));

        boardsim::SBoardSimOptions options;
        options.writePortFile = false;
        options.discovery = true;
        options.discoveryPort = m_uDiscoveryPort;
        m_pSim.reset(new CBoardSim(options));
        boardsim::SBoardSettings board;
        board.iBoardNumber = 1;
        m_pSim->SetBoards({board});
    }
    void TearDown() override {
        CVXSDKInternalTesting::ObserveListTakenIn(nullptr);
        delete m_pEngine;
        m_pEngine = nullptr;
        m_pSim.reset();
        ServerDiscoveryDatagramsTesting::SetDiscoveryPort(0);
        ConnectionManagerTesting::SetConnectionTimeoutMillis(0);
        RemovePortFile();
    }

    // Starts the service; false (the test skips) when it could not join
    // the discovery group.
    bool StartSim() {
        EXPECT_TRUE(m_pSim->Start()) << m_pSim->LastError();
        return m_pSim->DiscoveryActive();
    }

    unsigned short m_uDiscoveryPort = 0;
    std::unique_ptr<CBoardSim> m_pSim;
    CVXSDKInternal* m_pEngine = nullptr;
    // Outlives the engine, which is deleted in TearDown.
    CRecordingMainHandler m_Handler{&m_pEngine};
};

}  // namespace

TEST_F(EngineMulticastTest, ConstructorConnectsThroughDiscovery) {
    if (!StartSim()) GTEST_SKIP() << "multicast on the loopback interface is unavailable";
    m_pEngine = new CVXSDKInternal(nullptr, 2);
    EXPECT_TRUE(CVXSDKInternalTesting::UsesMulticast(*m_pEngine));
    ASSERT_TRUE(m_pEngine->IsConnected());
    EXPECT_FALSE(CVXSDKInternalTesting::HasFinder(*m_pEngine));
    EXPECT_GE(m_pSim->DiscoveryQueriesAnswered(), 1);
    EXPECT_EQ(m_pEngine->GetBoardCount(), 1);
}

TEST_F(EngineMulticastTest, ServiceThatStartsLaterIsFoundByItsAnnouncementAndReplayed) {
    if (!StartSim()) GTEST_SKIP() << "multicast on the loopback interface is unavailable";
    m_pSim->Stop();
    m_pEngine = new CVXSDKInternal(nullptr, 2);
    ASSERT_FALSE(m_pEngine->IsConnected());
    EXPECT_TRUE(CVXSDKInternalTesting::HasMulticastFinder(*m_pEngine));
    EXPECT_EQ(m_pEngine->SendToolChanges(3), -3);

    ASSERT_TRUE(m_pSim->Start());
    ASSERT_TRUE(m_pSim->WaitForRegisteredCount(1, kWaitMs));
    boardsim::SLoggedFrame frame;
    ASSERT_TRUE(m_pSim->WaitForMessage(27, kWaitMs, &frame));
    EXPECT_TRUE(m_pSim->WaitForMessage(16, 0));
    EXPECT_TRUE(WaitUntil([&] { return m_pEngine->IsConnected(); }, kWaitMs));
}

TEST_F(EngineMulticastTest, ReplyWithAnotherIdentifierIsIgnored) {
    if (!StartSim()) GTEST_SKIP() << "multicast on the loopback interface is unavailable";
    m_pSim->SetDiscoveryMode(boardsim::EDiscoveryMode::WrongIdentifier);
    m_pEngine = new CVXSDKInternal(nullptr, 2);
    EXPECT_FALSE(m_pEngine->IsConnected());
    // The constructor's queries and the background finder's first one were
    // all answered, with the wrong identifier.
    ASSERT_TRUE(WaitUntil([&] { return m_pSim->DiscoveryQueriesAnswered() >= 4; }, kWaitMs));
    EXPECT_FALSE(m_pSim->WaitForAcceptedTotal(1, 0));

    m_pSim->SetDiscoveryMode(boardsim::EDiscoveryMode::Correct);
    ASSERT_TRUE(m_pSim->WaitForRegisteredCount(1, kWaitMs));
    EXPECT_TRUE(m_pSim->WaitForMessage(16, kWaitMs));
}

TEST_F(EngineMulticastTest, FinderIsRestartedAfterAPortThatFailedToConnect) {
    ConnectionManagerTesting::SetConnectionTimeoutMillis(200);
    if (!StartSim()) GTEST_SKIP() << "multicast on the loopback interface is unavailable";
    m_pSim->SetHandshakeMode(boardsim::EHandshakeMode::Wrong);
    m_pEngine = new CVXSDKInternal(nullptr, 2);
    EXPECT_FALSE(m_pEngine->IsConnected());
    // The constructor's attempt, then at least two from background finders.
    ASSERT_TRUE(m_pSim->WaitForAcceptedTotal(3, kWaitMs));
    EXPECT_TRUE(CVXSDKInternalTesting::UsesMulticast(*m_pEngine));

    m_pSim->SetHandshakeMode(boardsim::EHandshakeMode::Correct);
    ASSERT_TRUE(m_pSim->WaitForRegisteredCount(1, kWaitMs));
    EXPECT_TRUE(m_pSim->WaitForMessage(16, kWaitMs));
}

// A connection found through discovery after the first one was lost or
// never made, for both kinds of engine: one whose callers wait for its first
// connection, and one that answers at once, whose program learns of each
// connection from its re-registration (here dispatched only once the test
// has seen the finder's connection, long after the connect). Once that
// connection is made the finder ends, the service sees no further
// connection, and from the dispatch on the engine is connected and its
// calls reach the service on that connection. The program can also
// dispatch what is queued (the loss's empty board list) at the instant the
// connecting thread has taken in the new connection's list: that list
// stays.
struct SRediscoveryCase {
    const char* name;
    bool answerAtOnce;
    bool serviceStartsLater;  // else the service drops the first connection
    bool dispatchAsTheListIsTakenIn = false;
};

class EngineRediscoveryTest : public EngineMulticastTest, public ::testing::WithParamInterface<SRediscoveryCase> {};

// What the program's dispatch found queued when it ran on the connecting
// thread, right after that thread's board-list request (read by the test
// once the re-registration is queued, which comes after).
std::vector<int> dispatchedAsTheListWasTakenIn_G;

void DispatchAsTheListIsTakenIn(CVXSDKInternal* engine) {
    const std::vector<int> ids = CVXSDKInternalTesting::QueuedIds(*engine);
    dispatchedAsTheListWasTakenIn_G.insert(dispatchedAsTheListWasTakenIn_G.end(), ids.begin(), ids.end());
    engine->ProcessData(-1);
}

TEST_P(EngineRediscoveryTest, TheFinderEndsAtItsConnectionWhichTheReregistrationShows) {
    const SRediscoveryCase& c = GetParam();
    if (!StartSim()) GTEST_SKIP() << "multicast on the loopback interface is unavailable";
    if (c.serviceStartsLater) m_pSim->Stop();
    m_pEngine = new CVXSDKInternal(nullptr, 2);
    if (c.answerAtOnce) m_pEngine->AnswerAtOnceWhileConnecting();
    m_Handler.m_bDeferDispatch.store(true);
    m_pEngine->SetVXSDK2EventHandler(&m_Handler);

    // The connections the service accepted before the finder's.
    size_t before = 0;
    if (c.serviceStartsLater) {
        // The first attempt has given up and left the looking to the finder.
        ASSERT_TRUE(WaitUntil([&] { return CVXSDKInternalTesting::MulticastFinderRunning(*m_pEngine); }, kWaitMs));
        ASSERT_TRUE(m_pSim->Start());
    } else {
        ASSERT_TRUE(m_pSim->WaitForRegisteredCount(1, kWaitMs));
        ASSERT_TRUE(WaitUntil(
            [&] {
                m_pEngine->ProcessData(-1);
                return m_pEngine->IsConnected();
            },
            kWaitMs));
        before = 1;
        dispatchedAsTheListWasTakenIn_G.clear();
        if (c.dispatchAsTheListIsTakenIn) CVXSDKInternalTesting::ObserveListTakenIn(DispatchAsTheListIsTakenIn);
        m_pSim->DropAllConnections();
    }
    const int finders = static_cast<int>(before) + 1;
    ASSERT_TRUE(WaitUntil([&] { return m_pSim->RegisteredConnections() == std::vector<int>{finders}; }, kWaitMs));
    // Its re-registration waits for the program's dispatch.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<int> ids = CVXSDKInternalTesting::QueuedIds(*m_pEngine);
            return std::count(ids.begin(), ids.end(), 222) == 1;
        },
        kWaitMs));
    EXPECT_TRUE(WaitUntil([&] { return !CVXSDKInternalTesting::MulticastFinderRunning(*m_pEngine); }, kWaitMs))
        << "the finder still looks beside its connection";
    if (c.dispatchAsTheListIsTakenIn) {
        ASSERT_EQ(dispatchedAsTheListWasTakenIn_G, std::vector<int>{15}) << "the loss's list was not dispatched then";
    }

    EXPECT_EQ(m_pEngine->ProcessData(-1), 0);
    EXPECT_TRUE(m_pEngine->IsConnected());
    EXPECT_EQ(m_pEngine->GetBoardCount(), 1);
    EXPECT_EQ(m_pEngine->SendToolChanges(3), 0);
    boardsim::SLoggedFrame frame;
    ASSERT_TRUE(m_pSim->WaitForMessage(27, kWaitMs, &frame));
    EXPECT_EQ(frame.iConnection, finders);
    EXPECT_FALSE(m_pSim->WaitForAcceptedTotal(before + 2, 0)) << "the service saw a further connection";
    EXPECT_EQ(m_pSim->RegisteredConnections(), std::vector<int>{finders});
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineRediscoveryTest,
                         ::testing::Values(SRediscoveryCase{"WaitsAfterADrop", false, false},
                                           SRediscoveryCase{"WaitsForALateService", false, true},
                                           SRediscoveryCase{"AnswersAtOnceAfterADrop", true, false},
                                           SRediscoveryCase{"AnswersAtOnceBesideALateService", true, true},
                                           SRediscoveryCase{"AnswersAtOnceDispatchingTheLossAsTheListIsTakenIn", true,
                                                            false, true}),
                         [](const ::testing::TestParamInfo<SRediscoveryCase>& info) {
                             return std::string(info.param.name);
                         });
