// Two engines in one process, as a program holding an SDK2 and an SDK3
// facade has them: each keeps a connection of its own and both receive the
// service's events, the SDK2 one dispatched later on the program's thread,
// the SDK3 one at once on the delivering thread.
#include <gtest/gtest.h>

#include "EngineSimSupport.h"
#include "VXSDK2.h"
#include "VXSDK3.h"

using namespace enginetest;
using boardsim::CBoardSim;

namespace {

// Asks to dispatch later, as a program with an event loop does.
class CDeferringHandler : public CVXSDK2EventHandler {
public:
    explicit CDeferringHandler(CEventLog& log) : m_Log(log) {}
    bool OnMessageReceived() override {
        m_Queued.Add("queued");
        return true;
    }
    void OnVXSDKBoardStatusChange() override { m_Log.Add("sdk2"); }

    CEventLog m_Queued;

private:
    CEventLog& m_Log;
};

class CSdk3Handler : public CVXSDK3EventHandler {
public:
    explicit CSdk3Handler(CEventLog& log) : m_Log(log) {}
    void OnVXSDKBoardStatusChange() override { m_Log.Add("sdk3"); }

private:
    CEventLog& m_Log;
};

class FacadeEventsTest : public EngineSimTest {};

TEST_F(FacadeEventsTest, SharedSdk2AndPrivateSdk3EnginesBothReceiveEvents) {
    CBoardSim& sim = StartSim();
    CEventLog log;
    CDeferringHandler sdk2Handler(log);
    CSdk3Handler sdk3Handler(log);
    {
        CVXSDK2 sdk(false);
        CVXSDK2Advanced advanced(nullptr);
        CVXSDK3 sdk3;
        ASSERT_TRUE(sim.WaitForRegisteredCount(2, kWaitMs));
        int count = 0;
        EXPECT_EQ(sdk.VXSDKGetConnectedBoardCount(), 2);
        EXPECT_EQ(sdk3.VXSDKGetConnectedBoardCount(count), 0);
        EXPECT_EQ(count, 2);
        sdk.SetEventHandler(&sdk2Handler);
        EXPECT_EQ(sdk3.AddEventHandler(&sdk3Handler), 0);

        // Board 3 becomes connected: message 15 to every connection.
        ASSERT_TRUE(sim.SetBoardStatus(3, 0));
        ASSERT_TRUE(log.WaitFor(1));
        ASSERT_TRUE(sdk2Handler.m_Queued.WaitFor(1));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"sdk3"}) << "the SDK2 event waits for its dispatch";
        EXPECT_GE(sdk.VXSDKProcessData(), 0);
        ASSERT_TRUE(log.WaitFor(2));
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"sdk3", "sdk2"}));

        EXPECT_EQ(advanced.VXSDKGetBoardStatus(3), 0);
        EXPECT_EQ(sdk.VXSDKGetConnectedBoardCount(), 3);
        EXPECT_EQ(sdk3.VXSDKGetConnectedBoardCount(count), 0);
        EXPECT_EQ(count, 3);
        EXPECT_TRUE(advanced.VXSDKIsConnected());
        EXPECT_EQ(sim.RegisteredConnections().size(), 2u);

        sdk.SetEventHandler(nullptr);
        EXPECT_EQ(sdk3.RemoveEventHandler(&sdk3Handler), 0);
    }
    EXPECT_TRUE(sim.WaitForOpenCount(0, kWaitMs));
}

}  // namespace
