// The controller on the SDK facades against the simulated board service: the
// tray icon follows the boards' status as the service changes it, a legacy
// model is asked about once (off the GUI thread, the answer correcting the
// icon when it comes), an answer still outstanding holds up no event, and a
// lost service shows the error state. The board list is asked for off the
// GUI thread; one that did not come in time is asked again, with a back-off,
// also after a reconnection whose own request for it failed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

#include "BoardSim.h"
#include "BoardSimWire.h"
#include "EngineTestSupport.h"
#include "DockmenuTestSupport.h"
#include "MenuController.h"
#include "MenuResources.h"
#include "MenuView.h"
#include "MenuViewTestAccess.h"
#include "VXSDKInternalTestAccess.h"

namespace {

using namespace dockmenutest;
using boardsim::SVarItem;

boardsim::SBoardSettings Board(int number, int status, int model) {
    boardsim::SBoardSettings board;
    board.iBoardNumber = number;
    board.iStatus = status;
    board.ucModelNumber = static_cast<uint8_t>(model);
    return board;
}

// The service's answer to the legacy question (353).
std::vector<SVarItem> LegacyAnswer(bool legacy) {
    return {SVarItem::StringW(""), SVarItem::Int32(0), SVarItem::Boolean(legacy), SVarItem::Float(0),
            SVarItem::Byte(0),     SVarItem::Int16(0)};
}

// Device-property requests (353) for a model's legacy flag.
size_t LegacyQueries(const boardsim::CBoardSim& sim, int model) {
    const boardsim::Bytes key = [&] {
        boardsim::CWireWriter w;
        w.I32(4);
        w.I32(model);
        w.I32(24);
        return w.Data();
    }();
    size_t count = 0;
    for (const boardsim::SLoggedFrame& frame : sim.Log())
        if (frame.iId == 353 && frame.content.size() >= key.size() &&
            std::equal(key.begin(), key.end(), frame.content.begin()))
            ++count;
    return count;
}

// Board-list requests (16) the service received.
size_t ListRequests(const boardsim::CBoardSim& sim) {
    size_t count = 0;
    for (const boardsim::SLoggedFrame& frame : sim.Log())
        if (frame.iId == 16) ++count;
    return count;
}

// Whether the shared engine's board list is current.
bool ListCurrent(CVXSDK2& sdk) {
    std::vector<tagVXSDK_BOARD_SETTINGS> cached;
    return sdk.GetVXSDKInternal()->GetCachedBoardSettings(cached);
}

// Runs the Qt event loop for a while.
void ProcessEventsFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// The simulated service (set up by each test before Start) and the
// controller on the shipped layout beside it.
class ControllerBoardService : public ::testing::Test {
protected:
    void SetUp() override { InitDockmenuResources(); }
    void TearDown() override {
        sim.Stop();
        controller.reset();
        shared.reset();
        // The model and the view go through the event queue.
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Start() {
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        CMenuModel* model = new CMenuModel(":/DefaultLayout.xml");
        ASSERT_TRUE(model->build());
        controller.reset(new CMenuController(model));
        view = dynamic_cast<CMenuView*>(CMenuControllerTesting::View(*controller));
        ASSERT_NE(view, nullptr);
    }
    bool Reaches(CONNECTION_STATUS state) {
        return ProcessEventsUntil([&] { return CMenuViewTesting::Status(*view) == state; });
    }

    boardsim::CBoardSim sim;
    std::unique_ptr<CVXSDK2> shared;  // the shared engine, when a test makes it first
    std::unique_ptr<CMenuController> controller;
    CMenuView* view = nullptr;
    std::atomic<int> laterSeconds{0};  // how far the controller's clock runs ahead
};

TEST_F(ControllerBoardService, IconFollowsTheServiceAndLegacyModelsAreAskedOnce) {
    sim.SetBoards({Board(1, 0, 65)});
    sim.SetKeyedReplyItems(353, {4, 99, 24}, LegacyAnswer(true));
    Start();
    ASSERT_TRUE(Reaches(CONNECTION_NORMAL));
    ASSERT_TRUE(ProcessEventsUntil([&] { return LegacyQueries(sim, 65) == 1; }));

    // Status events arrive on the SDK's queue thread.
    EXPECT_TRUE(sim.SetBoardStatus(1, 13));
    EXPECT_TRUE(Reaches(CONNECTION_WARNING));
    EXPECT_TRUE(sim.SetBoardStatus(1, 5));
    EXPECT_TRUE(Reaches(CONNECTION_ERROR));
    EXPECT_TRUE(sim.SetBoardStatus(1, 0));
    EXPECT_TRUE(Reaches(CONNECTION_NORMAL));

    // A legacy model seen first in an event: asked about, and the answer
    // corrects the icon.
    sim.SetBoards({Board(1, 0, 65), Board(2, 0, 99)});
    EXPECT_EQ(sim.PushBoardList(), 1);
    EXPECT_TRUE(Reaches(CONNECTION_WARNING));
    EXPECT_EQ(LegacyQueries(sim, 99), 1u);
    // Later events use the cached answers: a bad board beside the legacy one.
    EXPECT_TRUE(sim.SetBoardStatus(2, 5));
    EXPECT_TRUE(Reaches(CONNECTION_ERROR));
    EXPECT_TRUE(sim.SetBoardStatus(2, 0));
    EXPECT_TRUE(Reaches(CONNECTION_WARNING));
    EXPECT_EQ(LegacyQueries(sim, 99), 1u);
    EXPECT_EQ(LegacyQueries(sim, 65), 1u);
    EXPECT_TRUE(CMenuControllerTesting::View(*controller) == view);

    // The service goes away: no boards.
    sim.Stop();
    EXPECT_TRUE(Reaches(CONNECTION_ERROR));
}

TEST_F(ControllerBoardService, ALegacyQuestionWithoutAnswerIsNotAskedAgainForAMinute) {
    sim.SetBoards({Board(1, 0, 65)});
    sim.SetReplyFault(353, boardsim::EReplyFault::NoReply);
    // The shared engine first, so that its request time-out is short before
    // the controller asks anything.
    shared.reset(new CVXSDK2(false));
    CVXSDKInternalTesting::SetRequestTimeout(*shared->GetVXSDKInternal(), 300);
    Start();
    CMenuControllerTesting::SetClock(*controller, [this] {
        return std::chrono::steady_clock::now() + std::chrono::seconds(laterSeconds.load());
    });
    // Asked once (off the GUI thread, where it ends by its time-out); the
    // model counts as not legacy meanwhile.
    ASSERT_TRUE(Reaches(CONNECTION_NORMAL));
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return LegacyQueries(sim, 65) == 1 && CMenuControllerTesting::LegacyQuestionsWaiting(*controller) == 0;
    }));

    // Status events within the minute ask nothing and show their state.
    EXPECT_TRUE(sim.SetBoardStatus(1, 13));
    EXPECT_TRUE(Reaches(CONNECTION_WARNING));
    laterSeconds.store(59);
    EXPECT_TRUE(sim.SetBoardStatus(1, 0));
    EXPECT_TRUE(Reaches(CONNECTION_NORMAL));
    EXPECT_EQ(LegacyQueries(sim, 65), 1u);

    // A minute later the next rule run asks again, off the GUI thread too:
    // the run there returns while the question waits.
    laterSeconds.store(61);
    controller->OnVXSDKBoardStatusChange();
    EXPECT_EQ(CMenuControllerTesting::LegacyQuestionsWaiting(*controller), 1u);
    EXPECT_EQ(CMenuViewTesting::Status(*view), CONNECTION_NORMAL);
    EXPECT_TRUE(ProcessEventsUntil([&] { return LegacyQueries(sim, 65) == 2; }));
    EXPECT_TRUE(sim.SetBoardStatus(1, 13));
    EXPECT_TRUE(Reaches(CONNECTION_WARNING));
    EXPECT_TRUE(ProcessEventsUntil([&] { return CMenuControllerTesting::LegacyQuestionsWaiting(*controller) == 0; }));
    EXPECT_EQ(LegacyQueries(sim, 65), 2u);
}

TEST_F(ControllerBoardService, StatusEventsShowAtOnceWhileTheLegacyAnswerIsOutstanding) {
    sim.SetBoards({Board(1, 0, 65)});
    sim.SetKeyedReplyItems(353, {4, 65, 24}, LegacyAnswer(true));
    // The answer comes 5 s after the question, within the request's time-out.
    sim.SetReplyFault(353, boardsim::EReplyFault::Late, 5000);
    Start();
    // The model counts as not legacy while its question waits.
    ASSERT_TRUE(Reaches(CONNECTION_NORMAL));
    ASSERT_TRUE(ProcessEventsUntil([&] { return LegacyQueries(sim, 65) == 1; }));
    // Meanwhile the status events show (the known legacy model would make
    // status 0 a warning), and the rule on the GUI thread does not wait.
    EXPECT_TRUE(sim.SetBoardStatus(1, 5));
    EXPECT_TRUE(Reaches(CONNECTION_ERROR));
    EXPECT_TRUE(sim.SetBoardStatus(1, 0));
    EXPECT_TRUE(Reaches(CONNECTION_NORMAL));
    controller->OnVXSDKBoardStatusChange();
    EXPECT_EQ(CMenuViewTesting::Status(*view), CONNECTION_NORMAL);
    EXPECT_EQ(CMenuControllerTesting::LegacyQuestionsWaiting(*controller), 1u);

    // The answer corrects the icon; the model was asked about once.
    EXPECT_TRUE(Reaches(CONNECTION_WARNING));
    EXPECT_EQ(LegacyQueries(sim, 65), 1u);
}

TEST_F(ControllerBoardService, TheBoardListIsAskedForOffTheGuiThread) {
    sim.SetBoards({Board(1, 0, 65)});
    // The answer comes 3 s after the request, within the request's time-out.
    sim.SetReplyFault(16, boardsim::EReplyFault::Late, 3000);
    Start();
    // The controller's engine, connected as it was built.
    shared.reset(new CVXSDK2(false));
    // The controller is built without the list: nothing known shows as the
    // error state, and the GUI thread turns its event loop while the
    // request waits.
    EXPECT_EQ(CMenuViewTesting::Status(*view), CONNECTION_ERROR);
    EXPECT_FALSE(ListCurrent(*shared));
    bool fired = false;
    QTimer::singleShot(200, [&] { fired = true; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return fired && ListRequests(sim) == 1; }));
    EXPECT_FALSE(ListCurrent(*shared));
    EXPECT_EQ(CMenuViewTesting::Status(*view), CONNECTION_ERROR);
    // The list corrects the icon when it comes.
    EXPECT_TRUE(Reaches(CONNECTION_NORMAL));
    EXPECT_EQ(ListRequests(sim), 1u);
}

// The late answer comes before the first back-off ends, just as it ends
// (the ask again then races the frame that shows the connection alive), or
// just after it.
class LateBoardList : public ControllerBoardService, public ::testing::WithParamInterface<int> {};

TEST_P(LateBoardList, ABoardListThatDidNotComeInTimeIsAskedAgain) {
    sim.SetBoards({Board(1, 0, 65)});
    // Late past the time-out until the service is well, 2 s after the
    // first request; no board event comes.
    sim.SetReplyFault(16, boardsim::EReplyFault::Late, GetParam());
    shared.reset(new CVXSDK2(false));
    CVXSDKInternalTesting::SetRequestTimeout(*shared->GetVXSDKInternal(), 300);
    Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return ListRequests(sim) == 1; }));
    sim.Schedule(2000, [this] { sim.SetReplyFault(16, boardsim::EReplyFault::None, 0); });
    EXPECT_TRUE(Reaches(CONNECTION_NORMAL));
    EXPECT_GE(ListRequests(sim), 2u);
}

// The request's time-out is 300 ms and the first back-off 1 s.
INSTANTIATE_TEST_SUITE_P(AnswerDelays, LateBoardList, ::testing::Values(600, 1000, 1100),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "LateBy" + std::to_string(info.param) + "ms";
                         });

TEST_F(ControllerBoardService, ABoardListThatFailsAtOnceIsAskedAgainWithABackOff) {
    sim.SetBoards({Board(1, 0, 65)});
    // Every answer fails to decode (five boards announced, none there), at
    // once: a retry without a back-off would ask thousands of times.
    sim.SetReplyContent(16, std::string("\0\0\0\5", 4));
    Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return ListRequests(sim) == 1; }));
    ProcessEventsFor(6500);
    // Asked again after 1 s, then 2 s, then 4 s.
    EXPECT_GE(ListRequests(sim), 3u);
    EXPECT_LE(ListRequests(sim), 6u);
    EXPECT_EQ(CMenuViewTesting::Status(*view), CONNECTION_ERROR);
}

TEST_F(ControllerBoardService, AReconnectionWhoseOwnListRequestFailedIsAskedAgain) {
    sim.SetBoards({Board(1, 0, 65)});
    shared.reset(new CVXSDK2(false));
    CVXSDKInternalTesting::SetRequestTimeout(*shared->GetVXSDKInternal(), 300);
    Start();
    ASSERT_TRUE(Reaches(CONNECTION_NORMAL));
    // The service fails again after it was well: it is lost, and its list
    // comes too late for the reconnection's own request; no event follows.
    sim.SetReplyFault(16, boardsim::EReplyFault::Late, 600);
    const size_t before = ListRequests(sim);
    sim.DropAllConnections();
    EXPECT_TRUE(Reaches(CONNECTION_ERROR));
    ASSERT_TRUE(ProcessEventsUntil([&] { return ListRequests(sim) > before; }));
    sim.Schedule(2000, [this] { sim.SetReplyFault(16, boardsim::EReplyFault::None, 0); });
    EXPECT_TRUE(Reaches(CONNECTION_NORMAL));
}

}  // namespace
