// The controller on the SDK facades against the simulated board service: the
// tray icon follows the boards' status as the service changes it, a legacy
// model is asked about once (on the GUI thread), and a lost service shows the
// error state.
#include <gtest/gtest.h>

#include <QCoreApplication>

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

// The clock of the controller's legacy time-out cache.
class CMenuControllerTesting {
public:
    static void SetClock(CMenuController& c, std::function<std::chrono::steady_clock::time_point()> now) {
        std::lock_guard<std::mutex> lock(c.m_LegacyMutex);
        c.m_fnNow = std::move(now);
    }
};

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

TEST(ControllerBoardService, IconFollowsTheServiceAndLegacyModelsAreAskedOnce) {
    InitDockmenuResources();
    boardsim::CBoardSim sim;
    sim.SetBoards({Board(1, 0, 65)});
    sim.SetKeyedReplyItems(353, {4, 99, 24},
                           {SVarItem::StringW(""), SVarItem::Int32(0), SVarItem::Boolean(true), SVarItem::Float(0),
                            SVarItem::Byte(0), SVarItem::Int16(0)});
    ASSERT_TRUE(sim.Start()) << sim.LastError();

    CMenuModel* model = new CMenuModel(":/DefaultLayout.xml");
    ASSERT_TRUE(model->build());
    std::unique_ptr<CMenuController> controller(new CMenuController(model));
    CMenuView* view = dynamic_cast<CMenuView*>(controller->getView());
    ASSERT_NE(view, nullptr);
    auto reaches = [&](CONNECTION_STATUS state) {
        return ProcessEventsUntil([&] { return view->status() == state; });
    };
    ASSERT_TRUE(reaches(CONNECTION_NORMAL));
    EXPECT_EQ(LegacyQueries(sim, 65), 1u);

    // Status events arrive on the SDK's queue thread.
    EXPECT_TRUE(sim.SetBoardStatus(1, 13));
    EXPECT_TRUE(reaches(CONNECTION_WARNING));
    EXPECT_TRUE(sim.SetBoardStatus(1, 5));
    EXPECT_TRUE(reaches(CONNECTION_ERROR));
    EXPECT_TRUE(sim.SetBoardStatus(1, 0));
    EXPECT_TRUE(reaches(CONNECTION_NORMAL));

    // A legacy model seen first in an event: looked up on the GUI thread.
    sim.SetBoards({Board(1, 0, 65), Board(2, 0, 99)});
    EXPECT_EQ(sim.PushBoardList(), 1);
    EXPECT_TRUE(reaches(CONNECTION_WARNING));
    EXPECT_EQ(LegacyQueries(sim, 99), 1u);
    // Later events use the cached answers: a bad board beside the legacy one.
    EXPECT_TRUE(sim.SetBoardStatus(2, 5));
    EXPECT_TRUE(reaches(CONNECTION_ERROR));
    EXPECT_TRUE(sim.SetBoardStatus(2, 0));
    EXPECT_TRUE(reaches(CONNECTION_WARNING));
    EXPECT_EQ(LegacyQueries(sim, 99), 1u);
    EXPECT_EQ(LegacyQueries(sim, 65), 1u);
    EXPECT_TRUE(controller->getView() == view);

    // The service goes away: no boards.
    sim.Stop();
    EXPECT_TRUE(reaches(CONNECTION_ERROR));
    controller.reset();
    // The model and the view go through the event queue.
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ControllerBoardService, ALegacyQuestionWithoutAnswerIsNotAskedAgainForAMinute) {
    InitDockmenuResources();
    boardsim::CBoardSim sim;
    sim.SetBoards({Board(1, 0, 65)});
    sim.SetReplyFault(353, boardsim::EReplyFault::NoReply);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // The shared engine first, so that its request time-out is short before
    // the controller asks anything.
    std::unique_ptr<CVXSDK2> shared(new CVXSDK2(false));
    shared->GetVXSDKInternal()->SetRequestTimeout(300);

    CMenuModel* model = new CMenuModel(":/DefaultLayout.xml");
    ASSERT_TRUE(model->build());
    std::unique_ptr<CMenuController> controller(new CMenuController(model));
    std::atomic<int> laterSeconds{0};
    CMenuControllerTesting::SetClock(*controller, [&laterSeconds] {
        return std::chrono::steady_clock::now() + std::chrono::seconds(laterSeconds.load());
    });
    CMenuView* view = dynamic_cast<CMenuView*>(controller->getView());
    ASSERT_NE(view, nullptr);
    auto reaches = [&](CONNECTION_STATUS state) {
        return ProcessEventsUntil([&] { return view->status() == state; });
    };
    // Asked once (on the GUI thread, where it ends by its time-out); the
    // model counts as not legacy meanwhile.
    ASSERT_TRUE(ProcessEventsUntil([&] { return LegacyQueries(sim, 65) >= 1; }));
    ASSERT_TRUE(reaches(CONNECTION_NORMAL));

    // Status events within the minute ask nothing and show their state.
    EXPECT_TRUE(sim.SetBoardStatus(1, 13));
    EXPECT_TRUE(reaches(CONNECTION_WARNING));
    EXPECT_TRUE(sim.SetBoardStatus(1, 0));
    EXPECT_TRUE(reaches(CONNECTION_NORMAL));
    EXPECT_EQ(LegacyQueries(sim, 65), 1u);
    // Nor at the end of the minute.
    laterSeconds.store(59);
    EXPECT_TRUE(sim.SetBoardStatus(1, 13));
    EXPECT_TRUE(reaches(CONNECTION_WARNING));
    EXPECT_TRUE(sim.SetBoardStatus(1, 0));
    EXPECT_TRUE(reaches(CONNECTION_NORMAL));
    EXPECT_EQ(LegacyQueries(sim, 65), 1u);

    // A minute later the next event asks again.
    laterSeconds.store(61);
    EXPECT_TRUE(sim.SetBoardStatus(1, 13));
    EXPECT_TRUE(ProcessEventsUntil([&] { return LegacyQueries(sim, 65) == 2; }));
    EXPECT_TRUE(reaches(CONNECTION_WARNING));

    sim.Stop();
    controller.reset();
    shared.reset();
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
