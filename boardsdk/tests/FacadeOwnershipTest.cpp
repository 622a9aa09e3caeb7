// Who owns the engine behind the facades, against the simulated service: a
// private engine makes a connection of its own, facades on the shared engine
// make one together, the shared engine goes with the last of them, and
// borrowing facades leave the engine alone.
#include <gtest/gtest.h>

#include <memory>

#include "EngineSimSupport.h"
#include "VXSDK2.h"
#include "VXSDK3.h"
#include "VXSDKInternalTestAccess.h"

using namespace enginetest;
using boardsim::CBoardSim;

namespace {

class FacadeOwnershipTest : public EngineSimTest {
protected:
    void TearDown() override {
        EXPECT_EQ(CVXSDKInternalTesting::SingleInstance(), nullptr);
        EXPECT_EQ(CVXSDKInternalTesting::SingleInstanceCount(), 0);
        EngineSimTest::TearDown();
    }
};

TEST_F(FacadeOwnershipTest, PrivateEngineHasItsOwnConnectionAndBorrowersLeaveItAlone) {
    CBoardSim& sim = StartSim();
    {
        CVXSDK2 sdk(true);
        ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
        CVXSDKInternal* engine = sdk.GetVXSDKInternal();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(CVXSDKInternalTesting::SingleInstance(), nullptr);
        {
            CVXSDK2Advanced advanced(&sdk);
            CVXSDK2BoardSettings settings(&sdk);
            CVXSDK2Diag diag(&sdk);
            CVXSDK2Test test(&sdk);
            EXPECT_TRUE(advanced.VXSDKIsConnected());
            EXPECT_EQ(sdk.VXSDKGetBoardCount(), 3);
            // Borrowers never touch the shared engine's count.
            EXPECT_EQ(CVXSDKInternalTesting::SingleInstance(), nullptr);
            EXPECT_EQ(CVXSDKInternalTesting::SingleInstanceCount(), 0);
        }
        // The borrowers are gone; the lender's engine still answers.
        EXPECT_EQ(sdk.GetVXSDKInternal(), engine);
        EXPECT_TRUE(engine->IsConnected());
        EXPECT_EQ(sdk.VXSDKGetConnectedBoardCount(), 2);
        EXPECT_EQ(sim.OpenConnections().size(), 1u);
    }
    EXPECT_TRUE(sim.WaitForOpenCount(0, kWaitMs));
}

TEST_F(FacadeOwnershipTest, SharedEngineMakesOneConnectionAndGoesWithItsLastUser) {
    CBoardSim& sim = StartSim();
    std::unique_ptr<CVXSDK2Advanced> advanced(new CVXSDK2Advanced(nullptr));
    std::unique_ptr<CVXSDK2BoardSettings> settings(new CVXSDK2BoardSettings(nullptr));
    std::unique_ptr<CVXSDK2> sdk(new CVXSDK2(false));
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
    CVXSDKInternal* shared = CVXSDKInternalTesting::SingleInstance();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(sdk->GetVXSDKInternal(), shared);
    EXPECT_EQ(CVXSDKInternalTesting::SingleInstanceCount(), 3);
    EXPECT_EQ(sdk->VXSDKGetBoardCount(), 3);
    // Every facade on it has reached the service by now: still one connection.
    sdk->GetVXSDKInternal()->SendFlushMessage();
    EXPECT_EQ(sim.RegisteredConnections().size(), 1u);

    advanced.reset();
    EXPECT_EQ(CVXSDKInternalTesting::SingleInstanceCount(), 2);
    EXPECT_EQ(settings->VXSDKGetBoardModelNumber(1), 0);
    EXPECT_TRUE(shared->IsConnected());
    sdk.reset();
    EXPECT_EQ(CVXSDKInternalTesting::SingleInstance(), shared);
    EXPECT_EQ(CVXSDKInternalTesting::SingleInstanceCount(), 1);
    settings.reset();
    EXPECT_EQ(CVXSDKInternalTesting::SingleInstance(), nullptr);
    EXPECT_TRUE(sim.WaitForOpenCount(0, kWaitMs));
}

TEST_F(FacadeOwnershipTest, PrivateSharedAndSdk3EnginesEachConnect) {
    CBoardSim& sim = StartSim();
    {
        CVXSDK2 privateSdk(true);
        CVXSDK2 sharedSdk(false);
        CVXSDK2Diag sharedDiag(nullptr);
        CVXSDK3 sdk3;
        CVXSDK3Advanced advanced3(sdk3);
        ASSERT_TRUE(sim.WaitForRegisteredCount(3, kWaitMs));
        EXPECT_NE(privateSdk.GetVXSDKInternal(), sharedSdk.GetVXSDKInternal());
        EXPECT_EQ(CVXSDKInternalTesting::SingleInstanceCount(), 2);
        int count = -1;
        EXPECT_EQ(sdk3.VXSDKGetBoardCount(count), 0);
        EXPECT_EQ(count, 3);
        EXPECT_TRUE(advanced3.VXSDKIsConnected());
        EXPECT_EQ(iCMRefCount_G, 3);
    }
    EXPECT_TRUE(sim.WaitForOpenCount(0, kWaitMs));
}

}  // namespace
