// The engine with multicast discovery switched on in the port file, against
// the simulated service's discovery on a group port of the test's own. The
// tests skip where multicast on the loopback interface is unavailable.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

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
