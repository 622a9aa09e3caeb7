// The engine against the simulated board service: connection at
// construction, the finder when the service is absent, reconnection,
// deferred dispatch, handshake failures, teardown, the shared connection
// manager, the board-cache setters on the wire and every message of the
// incoming catalogue as the service pushes it. The registration replay is
// tested with the window registry (EngineWindowsTest).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CatalogueCases.h"
#include "CatalogueRecorder.h"
#include "EngineSimSupport.h"
#include "ErrorLog.h"
#include "RowPrinter.h"
#include "TestEnv.h"
#include "VXSDKInternalTestAccess.h"

using namespace enginetest;
using boardsim::Bytes;
using boardsim::CBoardSim;
using boardsim::SBoardSettings;
using boardsim::SLoggedFrame;

// ---------------------------------------------------------------------------
// Connection at construction

TEST_F(EngineSimTest, ConnectsAtConstructionAndAsksForTheBoardsOnceOnFirstUse) {
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_TRUE(m_pEngine->IsConnected());
    // The simulator logs on its own side of the connection, so the test waits until the
    // registration has arrived there before it reads connection 1.
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));

    CRecordingMainHandler& handler = m_Handler;
    m_pEngine->SetVXSDK2EventHandler(&handler);
    // The first read of the board cache fetches the list, and the handler is called before the
    // getter returns. This is why one call, made on the test's own thread, can be expected right
    // afterwards without a wait.
    EXPECT_EQ(m_pEngine->GetConnectedBoardCount(), 2);
    ASSERT_EQ(handler.Calls(), 1u);
    EXPECT_EQ(handler.Threads()[0], std::this_thread::get_id());
    EXPECT_EQ(handler.Counts()[0], 2);

    // These reads are answered from the list already fetched. A second fetch would show up as
    // another 16 in the frames compared below.
    EXPECT_EQ(m_pEngine->GetBoardCount(), 3);
    EXPECT_EQ(m_pEngine->GetBoardStatus(2), 12);
    // The flush returns only after the service has answered it, so everything sent earlier is in
    // the simulator's log by then and the exact comparison cannot miss a late frame.
    m_pEngine->SendFlushMessage();
    // The registration, the one board-list request, the flush: nothing else.
    EXPECT_EQ(Ids(FramesOf(sim, 1)), (std::vector<int32_t>{1, 16, 8}));
    EXPECT_EQ(handler.Calls(), 1u);
    EXPECT_TRUE(sim.Errors().empty());
}

// ---------------------------------------------------------------------------
// Service absent, then started

class EngineLateServiceTest : public EngineSimTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EngineLateServiceTest, FinderConnectsAndTheFreshListComesBeforeTheReplay) {
    const bool portFileLate = GetParam();
    boardsim::SBoardSimOptions options;
    // With the file left out, the service listens from the start but the engine has no port to
    // try. In the other case the service is stopped before the engine exists.
    options.writePortFile = !portFileLate;
    CBoardSim& sim = StartSim(options);
    // The port is read while the simulator still runs, because both branches need it later: one
    // writes it to the port file, the other checks that the restarted service has taken the same
    // port again.
    const uint16_t port = sim.Port();
    if (!portFileLate) sim.Stop();

    NewEngine();
    EXPECT_FALSE(m_pEngine->IsConnected());
    EXPECT_TRUE(CVXSDKInternalTesting::HasFinder(*m_pEngine));
    // Without a connection, the counts read 0, the status 4 and the projected flag true, while
    // calls that return a result code give -3.
    EXPECT_EQ(m_pEngine->GetBoardCount(), 0);
    EXPECT_EQ(m_pEngine->GetConnectedBoardCount(), 0);
    EXPECT_EQ(m_pEngine->GetBoardStatus(1), 4);
    EXPECT_TRUE(m_pEngine->IsBoardProjected(1));
    bool swapped = true;
    EXPECT_EQ(m_pEngine->GetBoardIsSwapAxis(1, swapped), -3);
    // The call is refused with -3, yet the engine keeps the value 5: the replay after the
    // connection has to carry it as the content of message 27.
    EXPECT_EQ(m_pEngine->SendToolChanges(5), -3);

    CRecordingMainHandler& handler = m_Handler;
    std::atomic<bool> replayBeforeList{false};
    // Runs inside each handler call and looks through what the service has logged so far. If a 27
    // is already there when the list is reported, the replay has overtaken the list.
    handler.SetHook([&] {
        for (const SLoggedFrame& f : sim.Log())
            if (f.iId == 27) replayBeforeList.store(true);
    });
    m_pEngine->SetVXSDK2EventHandler(&handler);

    if (portFileLate) {
        ASSERT_TRUE(testenv::WriteFile(PortFilePath(), "ServiceVXSDKPort=" + std::to_string(port) + "\n"));
    } else {
        ASSERT_TRUE(sim.Start());
        // The engine still looks for the service on the port it had before, so a restart on
        // another port would make the waits below meaningless.
        ASSERT_EQ(sim.Port(), port);
    }
    // The three waits follow the expected order: registration, list handed to the handler, replay.
    // Only after the third is the frame log complete enough to compare.
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
    ASSERT_TRUE(handler.WaitForCalls(1, kWaitMs));
    ASSERT_TRUE(sim.WaitForMessage(27, kWaitMs));

    EXPECT_EQ(handler.Counts()[0], 2);
    EXPECT_FALSE(replayBeforeList.load());
    const int connection = sim.RegisteredConnections().at(0);
    // Nobody calls a getter after the connection, so the 16 here was sent by the connecting code
    // itself and not by a first use of the cache.
    EXPECT_EQ(Ids(FramesOf(sim, connection)), (std::vector<int32_t>{1, 16, 27}));
    // The single integer 5 is the value given to SendToolChanges while there was no connection.
    EXPECT_EQ(FramesOf(sim, connection)[2].content, Ints({5}));
    EXPECT_TRUE(m_pEngine->IsConnected());
    EXPECT_TRUE(sim.Errors().empty());
}

// The parameter is portFileLate, so false stands for a service started late and true for a port
// file written late.
INSTANTIATE_TEST_SUITE_P(PortFile, EngineLateServiceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WrittenLate" : "ServiceStartedLate";
                         });

// ---------------------------------------------------------------------------
// Disconnection on the finder thread

TEST_F(EngineSimTest, DisconnectionSeenOnTheFinderThreadDoesNotJoinThatThread) {
    CBoardSim& sim = StartSim();
    sim.Stop();
    NewEngine();
    ASSERT_FALSE(m_pEngine->IsConnected());
    // Gives the engine something to replay. Without it no message 27 would follow the list, and
    // the wait below would have nothing to wait for.
    m_pEngine->SendToolChanges(5);

    // The replay runs on the port-file finder's thread; a disconnection
    // notice handled there must not wait for that very thread.
    std::atomic<bool> noticed{false};
    m_Handler.SetHook([&] {
        // OnDisconnected calls the handler again with zero boards, which runs this hook a second
        // time inside the first. The exchange lets only the first run through and so ends the
        // recursion.
        if (noticed.exchange(true)) return;
        // The file goes before the notice, so that the new finder started by OnDisconnected finds
        // no port and is still polling when the test checks for it.
        RemovePortFile();
        m_pEngine->OnDisconnected();
    });
    m_pEngine->SetVXSDK2EventHandler(&m_Handler);
    ASSERT_TRUE(sim.Start());

    // The list is handed to the handler before the replay is sent, so the arrival of 27 means that
    // the hook has already run. A finder thread that waited for itself would never get this far.
    ASSERT_TRUE(sim.WaitForMessage(27, kWaitMs));
    EXPECT_TRUE(noticed.load());
    // The 2 comes from the fresh list and the 0 from the disconnection notice raised within that
    // same call.
    EXPECT_EQ(m_Handler.Counts(), (std::vector<int>{2, 0}));
    ASSERT_FALSE(m_Handler.Threads().empty());
    EXPECT_NE(m_Handler.Threads()[0], std::this_thread::get_id());
    // A new finder polls; the one whose thread saw the notice waits to be
    // deleted from another thread.
    EXPECT_TRUE(CVXSDKInternalTesting::HasFinder(*m_pEngine));
    EXPECT_EQ(CVXSDKInternalTesting::DeferredFinderCount(*m_pEngine), 1u);
}

// ---------------------------------------------------------------------------
// Deferred dispatch

TEST_F(EngineSimTest, MainHandlerThatDefersSeesNoEventUntilProcessData) {
    CBoardSim& sim = StartSim();
    NewEngine();
    CRecordingMainHandler& handler = m_Handler;
    // Set before the handler is registered, so that no event can be dispatched directly in
    // between.
    handler.m_bDeferDispatch.store(true);
    m_pEngine->SetVXSDK2EventHandler(&handler);
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));

    ASSERT_EQ(sim.PushBoardList(), 1);
    ASSERT_TRUE(handler.WaitForMessagesReceived(1, kWaitMs));
    // The handler has been told that a message is there, but its operation has not been raised:
    // the message sits in the queue until the program asks for it.
    EXPECT_EQ(handler.Calls(), 0u);
    EXPECT_EQ(CVXSDKInternalTesting::QueueSize(*m_pEngine), 1u);

    // The -1 sets no limit on the number of messages. The handler runs inside this call, on the
    // calling thread, which the thread check below confirms.
    EXPECT_EQ(m_pEngine->ProcessData(-1), 0);
    ASSERT_EQ(handler.Calls(), 1u);
    EXPECT_EQ(handler.Threads()[0], std::this_thread::get_id());
    EXPECT_EQ(handler.Counts()[0], 2);
    m_pEngine->SendFlushMessage();
    // The pushed list counts as the first update: no request was needed.
    EXPECT_EQ(Ids(FramesOf(sim, 1)), (std::vector<int32_t>{1, 8}));
}

// ---------------------------------------------------------------------------
// Handshake failures

// Beside the mode, so that GoogleTest finds it for the rows' names.
namespace boardsim {
// PrintToStringParamName builds the test names from this text, so each word may hold only
// characters that GoogleTest allows in a name.
void PrintTo(EHandshakeMode mode, std::ostream* os) {
    *os << (mode == EHandshakeMode::Wrong ? "Wrong" : mode == EHandshakeMode::Short ? "Short" : "Correct");
}
}  // namespace boardsim

class EngineHandshakeTest : public EngineSimTest, public ::testing::WithParamInterface<boardsim::EHandshakeMode> {};

TEST_P(EngineHandshakeTest, FinderKeepsRetryingUntilTheIdentifierIsRight) {
    // Each failed attempt may last as long as the connection time-out, so it is cut to 200 ms to
    // let several attempts fit into the wait below.
    ConnectionManagerTesting::SetConnectionTimeoutMillis(200);
    CBoardSim& sim = StartSim();
    sim.SetHandshakeMode(GetParam());
    NewEngine();
    EXPECT_FALSE(m_pEngine->IsConnected());
    // One accepted connection would only prove a first attempt. Three show that the finder goes on
    // after a bad identifier, and none of them may have led to a registration.
    ASSERT_TRUE(sim.WaitForAcceptedTotal(3, kWaitMs));
    EXPECT_TRUE(sim.RegisteredConnections().empty());

    // The simulator keeps running and the engine is not touched: the finder that has failed so far
    // must succeed on a later attempt.
    sim.SetHandshakeMode(boardsim::EHandshakeMode::Correct);
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
    // The test has called no getter, so this request comes from the finder's connection, which
    // fetches the list without waiting for a first use.
    ASSERT_TRUE(sim.WaitForMessage(16, kWaitMs));
    // The connection is completed on another thread, so the engine's state is polled instead of
    // being read once.
    EXPECT_TRUE(WaitUntil([&] { return m_pEngine->IsConnected(); }, kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineHandshakeTest,
                         ::testing::Values(boardsim::EHandshakeMode::Wrong, boardsim::EHandshakeMode::Short),
                         ::testing::PrintToStringParamName());

// ---------------------------------------------------------------------------
// Teardown

TEST_F(EngineSimTest, ConnectedEngineFlushesWhenDestroyed) {
    CBoardSim& sim = StartSim();
    NewEngine();
    // The engine must be registered before it is deleted, as the frames compared below have to
    // start with message 1.
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
    delete m_pEngine;
    // Cleared so that the deleted engine cannot be used or deleted again through the fixture's
    // pointer.
    m_pEngine = nullptr;
    // The destructor returned only after the service answered the flush.
    EXPECT_EQ(Ids(FramesOf(sim, 1)), (std::vector<int32_t>{1, 8}));
    EXPECT_TRUE(sim.WaitForOpenCount(0, kWaitMs));
    EXPECT_EQ(pConnManager_G, nullptr);
}

// No simulator is started here, so the finder keeps polling until the destructor ends it, and
// there is no service to answer a flush.
TEST_F(EngineSimTest, DisconnectedEngineWithARunningFinderIsDestroyedWithoutWaiting) {
    NewEngine();
    // Has to return although nothing can be connected. The finder must be in place afterwards,
    // otherwise the test would not cover its shutdown.
    m_pEngine->WaitForFirstConnection();
    ASSERT_TRUE(CVXSDKInternalTesting::HasFinder(*m_pEngine));
    const auto start = std::chrono::steady_clock::now();
    delete m_pEngine;
    m_pEngine = nullptr;
    // Far below the 10-second flush time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(EngineSimTest, PrivateAndSharedEngineUseOneManagerThatGoesWithTheLast) {
    CBoardSim& sim = StartSim();
    NewEngine();
    CVXSDKInternal* shared = CVXSDKInternal::CreateSingleInstance(2);
    // Two registrations show that each engine has a connection of its own, although both go
    // through one manager and the reference count stands at 2.
    ASSERT_TRUE(sim.WaitForRegisteredCount(2, kWaitMs));
    EXPECT_EQ(iCMRefCount_G, 2);
    ASSERT_NE(pConnManager_G, nullptr);

    delete m_pEngine;
    m_pEngine = nullptr;
    // The count drops from 2 to 1 and the manager stays. The shared engine must then still be able
    // to fetch its board list through it, which the board count of 3 shows.
    EXPECT_EQ(iCMRefCount_G, 1);
    EXPECT_NE(pConnManager_G, nullptr);
    EXPECT_TRUE(shared->IsConnected());
    EXPECT_EQ(shared->GetBoardCount(), 3);

    // Takes the count from 1 to 0, and the manager is deleted with it.
    CVXSDKInternal::ReleaseSingleInstance();
    EXPECT_EQ(pConnManager_G, nullptr);
    EXPECT_EQ(iCMRefCount_G, 0);
    EXPECT_TRUE(sim.WaitForOpenCount(0, kWaitMs));
}

// ---------------------------------------------------------------------------
// Board-cache setters on the wire

namespace {

// One row of the setter table. The mask is the change bit that the edited record must carry, and
// the check reads the record as the simulator decoded it from the wire, not the engine's cache.
struct SetterCase {
    const char* name;
    int mask;
    // Takes the board number as an argument, so that the same row can run for a board in the list
    // and for one that is not.
    std::function<int(CVXSDKInternal&, int)> set;
    std::function<bool(const SBoardSettings&)> check;
};
// Without this, GoogleTest would print the row as raw bytes, function objects included.
void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

// Shared by the orientation tests and filled by each of them before use. It has static storage so
// that the captureless lambdas of the table can reach it, and 80 entries because that is the
// largest grid the setter accepts.
tagVXSDK_ORIENT_PTS g_Points[80];

// Each setter has one bit of its own, except that the wide and the narrow display name edit the
// same field and share 0x10.
const SetterCase kSetters[] = {
    {"Status", 0x1, [](CVXSDKInternal& e, int b) { return e.SetBoardStatus(b, 13); },
     [](const SBoardSettings& s) { return s.iStatus == 13; }},
    {"Projected", 0x2, [](CVXSDKInternal& e, int b) { return e.SetBoardIsProjected(b, true); },
     [](const SBoardSettings& s) { return s.bProjected; }},
    {"OrientationPoints", 0x4,
     [](CVXSDKInternal& e, int b) {
         // All 80 entries are filled although a grid of 2 by 3 uses only the first six.
         for (int i = 0; i < 80; ++i) g_Points[i] = tagVXSDK_ORIENT_PTS{i, i + 1, i + 2, i + 3};
         return e.SetBoardOrientationPoints(b, 2, 3, g_Points);
     },
     [](const SBoardSettings& s) {
         // Point 5 is the last of the 2 x 3 = 6 points. Filled as {5, 6, 7, 8}, it must arrive
         // with a = 5 and d = 8, so both ends of the last point used are checked.
         return s.iOrientRows == 2 && s.iOrientColumns == 3 && s.orientPoints[5].a == 5 && s.orientPoints[5].d == 8;
     }},
    {"DisplayRectangle", 0x8, [](CVXSDKInternal& e, int b) { return e.SetBoardDisplayRectangle(b, 1, 2, 3, 4); },
     [](const SBoardSettings& s) { return s.rcDisplay[0] == 1 && s.rcDisplay[3] == 4; }},
    {"DisplayNameW", 0x10, [](CVXSDKInternal& e, int b) { return e.SetBoardDisplayNameW(b, L"Front"); },
     [](const SBoardSettings& s) { return s.sDisplayName == "Front"; }},
    {"DisplayNameA", 0x10, [](CVXSDKInternal& e, int b) { return e.SetBoardDisplayNameA(b, "Back"); },
     [](const SBoardSettings& s) { return s.sDisplayName == "Back"; }},
    {"PenTrayStrip", 0x20,
     [](CVXSDKInternal& e, int b) {
         // The row supplies the 0 itself, so for the strip setters the test's result check says
         // nothing. The record on the wire is what tests them.
         e.SetBoardPenTrayStripRectangle(b, 1, 2, 3, 4, 5);
         return 0;
     },
     [](const SBoardSettings& s) { return s.penTrayStrip[0] == 1 && s.penTrayStrip[4] == 5; }},
    {"DisplayStrip", 0x40,
     [](CVXSDKInternal& e, int b) {
         e.SetBoardDisplayStripRectangle(b, 6, 7, 8, 9, 10);
         return 0;
     },
     [](const SBoardSettings& s) { return s.displayStrip[0] == 6 && s.displayStrip[4] == 10; }},
    {"CustomStrip", 0x80,
     [](CVXSDKInternal& e, int b) {
         e.SetBoardCustomStripRectangle(b, 11, 12, 13, 14);
         return 0;
     },
     [](const SBoardSettings& s) { return s.customStrip[0] == 11 && s.customStrip[3] == 14; }},
    {"FullScaleCalData", 0x100, [](CVXSDKInternal& e, int b) { return e.SetBoardFullScaleCalData(b, 15, 16, 17, 18); },
     [](const SBoardSettings& s) { return s.fullScaleCalData[0] == 15 && s.fullScaleCalData[3] == 18; }},
    {"OrientationPrecision", 0x200, [](CVXSDKInternal& e, int b) { return e.SetBoardOrientationPrecision(b, 7); },
     [](const SBoardSettings& s) { return s.iOrientationPrecision == 7; }},
    {"MouseAssistOn", 0x400, [](CVXSDKInternal& e, int b) { return e.SetBoardIsMouseAssistOn(b, true); },
     [](const SBoardSettings& s) { return s.bMouseAssistOn; }},
    {"DoHover", 0x800, [](CVXSDKInternal& e, int b) { return e.SetBoardIsDoHover(b, 1); },
     [](const SBoardSettings& s) { return s.iDoHover == 1; }},
    {"DoubleClickZoneSize", 0x1000, [](CVXSDKInternal& e, int b) { return e.SetBoardDoubleClickZoneSize(b, 12); },
     [](const SBoardSettings& s) { return s.iDoubleClickZoneSize == 12; }},
    {"MouseAssistDoubleClickEdge", 0x2000,
     [](CVXSDKInternal& e, int b) { return e.SetBoardMouseAssistDoubleClickEdge(b, 3); },
     [](const SBoardSettings& s) { return s.iMouseAssistDoubleClickEdge == 3; }},
    {"SwapHorizontal", 0x4000, [](CVXSDKInternal& e, int b) { return e.SetBoardIsSwapHorizontal(b, true); },
     [](const SBoardSettings& s) { return s.bSwapHorizontal; }},
    {"SwapVertical", 0x8000, [](CVXSDKInternal& e, int b) { return e.SetBoardIsSwapVertical(b, true); },
     [](const SBoardSettings& s) { return s.bSwapVertical; }},
    {"SwapAxis", 0x10000, [](CVXSDKInternal& e, int b) { return e.SetBoardIsSwapAxis(b, true); },
     [](const SBoardSettings& s) { return s.bSwapAxis; }},
    {"SwapAuto", 0x20000, [](CVXSDKInternal& e, int b) { return e.SetBoardIsSwapAuto(b, true); },
     [](const SBoardSettings& s) { return s.bSwapAuto; }},
    {"GestureRecognition", 0x40000, [](CVXSDKInternal& e, int b) { return e.SetBoardGestureRecognition(b, true); },
     [](const SBoardSettings& s) { return s.bGestureRecognition; }},
    {"ModelNumber", 0x80000, [](CVXSDKInternal& e, int b) { return e.SetBoardModelNumber(b, 77); },
     [](const SBoardSettings& s) { return s.ucModelNumber == 77; }},
};

}  // namespace

class EngineSetterTest : public EngineSimTest,
                         public ::testing::WithParamInterface<std::tuple<SetterCase, int>> {};

TEST_P(EngineSetterTest, SendsTheWholeListWithOneMarkedRecord) {
    const SetterCase& setter = std::get<0>(GetParam());
    const int board = std::get<1>(GetParam());
    // The simulated boards are numbered 1 to 3, so of the two board numbers used, 2 is in the list
    // and 9 is not.
    const bool present = board <= 3;
    CBoardSim& sim = StartSim();
    NewEngine();
    // Loads the list into the cache before the edit, so that the setter works on three known
    // boards.
    ASSERT_EQ(m_pEngine->GetBoardCount(), 3);

    EXPECT_EQ(setter.set(*m_pEngine, board), 0);
    const std::vector<SBoardSettings> sent = LastSentBoardList();
    // Setting a value for an unknown board adds a record for it: with board 9 the list grows from
    // three records to four.
    ASSERT_EQ(sent.size(), present ? 3u : 4u);
    for (const SBoardSettings& record : sent) {
        if (record.iBoardNumber == board) {
            // The mask must equal the setter's bit exactly. A further bit would announce a change
            // that was not made, and the records of the other boards must announce none.
            EXPECT_EQ(record.iChangeMask, setter.mask);
            EXPECT_TRUE(setter.check(record));
        } else {
            EXPECT_EQ(record.iChangeMask, 0);
        }
    }
    if (!present) {
        // The new record goes to the end of the list, after the boards the service had sent.
        const SBoardSettings& added = sent.back();
        EXPECT_EQ(added.iBoardNumber, board);
        // Apart from the edited field, the added record starts from zero: status 0 and not
        // projected, unlike the 4 and true that the getters give without a connection. The row
        // that edits the field itself is left out of each check.
        if (setter.mask != 0x1) {
            EXPECT_EQ(added.iStatus, 0);
        }
        if (setter.mask != 0x2) {
            EXPECT_FALSE(added.bProjected);
        }
    }
    // The cache holds the edit at once.
    EXPECT_EQ(m_pEngine->FindVXSDKBoardSettings(board).iChangeMask, setter.mask);
    EXPECT_EQ(m_pEngine->GetBoardCount(), present ? 3 : 4);
    EXPECT_TRUE(sim.Errors().empty()) << ::testing::PrintToString(sim.Errors());
}

// Every row runs with both board numbers, giving names such as StatusPresent and StatusAbsent. The
// row names must therefore differ, even where two rows share a mask.
INSTANTIATE_TEST_SUITE_P(Setters, EngineSetterTest, ::testing::Combine(::testing::ValuesIn(kSetters), ::testing::Values(2, 9)),
                         [](const ::testing::TestParamInfo<std::tuple<SetterCase, int>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == 2 ? "Present" : "Absent");
                         });

TEST_F(EngineSimTest, SwapAxisIsReadBackFromTheCache) {
    StartSim();
    NewEngine();
    bool value = false;
    ASSERT_EQ(m_pEngine->GetBoardIsSwapAxis(2, value), 0);
    EXPECT_FALSE(value);
    ASSERT_EQ(m_pEngine->SetBoardIsSwapAxis(2, true), 0);
    // There is no flush or wait after the setter, so the new value can only come from the engine's
    // cache.
    ASSERT_EQ(m_pEngine->GetBoardIsSwapAxis(2, value), 0);
    EXPECT_TRUE(value);
}

// One grid size and the result expected from the setter: 0 when it is accepted, -6 when it is
// refused.
struct OrientCase {
    int rows;
    int columns;
    int result;
};
void PrintTo(const OrientCase& c, std::ostream* os) {
    rowprint::Fields(os, "rows", c.rows, "columns", c.columns, "result", c.result);
}

class EngineOrientTest : public EngineSimTest, public ::testing::WithParamInterface<OrientCase> {};

TEST_P(EngineOrientTest, AcceptsAtMostEightyPoints) {
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_EQ(m_pEngine->GetBoardCount(), 3);
    // Point i is {i, 0, 0, -i}, so the last one is {79, 0, 0, -79} and can be told from all the
    // others at both its first and its last value.
    for (int i = 0; i < 80; ++i) g_Points[i] = tagVXSDK_ORIENT_PTS{i, 0, 0, -i};
    EXPECT_EQ(m_pEngine->SetBoardOrientationPoints(1, GetParam().rows, GetParam().columns, g_Points), GetParam().result);
    // Serves as a barrier. A board list sent by the setter would be in the log before the flush is
    // answered, so its absence really means that none was sent.
    m_pEngine->SendFlushMessage();
    const tagVXSDK_BOARD_SETTINGS cached = m_pEngine->FindVXSDKBoardSettings(1);
    bool sent = false;
    for (const SLoggedFrame& f : sim.Log()) sent = sent || f.iId == 15;
    // A refused grid must leave no trace: no message 15, no rows in the cache and no change bit.
    if (GetParam().result != 0) {
        EXPECT_FALSE(sent);
        EXPECT_EQ(cached.iOrientRows, 0);
        EXPECT_EQ(cached.iChangeMask, 0);
        return;
    }
    EXPECT_EQ(cached.iOrientRows, GetParam().rows);
    EXPECT_EQ(cached.iOrientColumns, GetParam().columns);
    EXPECT_EQ(cached.orientPoints[79].iValue1, 79);
    const std::vector<SBoardSettings> list = LastSentBoardList();
    ASSERT_FALSE(list.empty());
    // 8 x 10 = 80 points must all cross the wire. The last one is checked in the cache by its
    // first value, 79, and here by its last, -79.
    EXPECT_EQ(list[0].PointCount(), 80);
    EXPECT_EQ(list[0].orientPoints[79].d, -79);
}

// 9 x 9 = 81 is one point too many and 8 x 10 = 80 is exactly the limit. -1 x 5 = -5 is refused as
// negative, whereas two negative sides give a positive product and are accepted in a later test.
INSTANTIATE_TEST_SUITE_P(Grids, EngineOrientTest,
                         ::testing::Values(OrientCase{9, 9, -6}, OrientCase{8, 10, 0}, OrientCase{-1, 5, -6}));

TEST_F(EngineSimTest, DisplayNameIsCutAtThirtyOneCharacters) {
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_EQ(m_pEngine->GetBoardCount(), 3);
    // The 26 capitals and the first five small letters make up the 31 characters that are kept, so
    // the cut name ends in e.
    const std::wstring forty = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    ASSERT_EQ(forty.size(), 40u);
    ASSERT_EQ(m_pEngine->SetBoardDisplayNameW(1, forty.c_str()), 0);

    CVXSDKStringT<wchar_t> wide;
    ASSERT_EQ(m_pEngine->GetBoardDisplayNameW(1, wide), 0);
    ASSERT_NE(wide.m_pString, nullptr);
    EXPECT_EQ(std::wstring(wide.m_pString), forty.substr(0, 31));
    CVXSDKStringT<char> narrow;
    ASSERT_EQ(m_pEngine->GetBoardDisplayNameA(1, narrow), 0);
    ASSERT_NE(narrow.m_pString, nullptr);
    EXPECT_EQ(std::string(narrow.m_pString), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
    // An absent board leaves the output alone.
    EXPECT_EQ(m_pEngine->GetBoardDisplayNameW(8, wide), 0);
    EXPECT_EQ(std::wstring(wide.m_pString), forty.substr(0, 31));

    // The name must be cut on the wire as well as in the cache, where the two getters have just
    // read it.
    const std::vector<SBoardSettings> list = LastSentBoardList();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].sDisplayName, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
    EXPECT_TRUE(sim.Errors().empty());
}

TEST_F(EngineSimTest, DisplayRectangleWithANullPointerIsRefusedWhileConnected) {
    StartSim();
    NewEngine();
    int a = 0, b = 0, c = 0;
    // One null among the four pointers is enough for -6. The same call with all four given
    // succeeds below.
    EXPECT_EQ(m_pEngine->GetBoardDisplayRectangle(1, &a, &b, &c, nullptr), -6);
    int d = 0;
    EXPECT_EQ(m_pEngine->GetBoardDisplayRectangle(1, &a, &b, &c, &d), 0);
}

// Columns -2 and rows -3 describe six points: the list the service sends is
// read with them, and the list the engine sends back carries them, with the
// board after that record intact both ways.
TEST_F(EngineSimTest, NegativeGridRecordRoundTripsWithTheBoardAfterIt) {
    // Built here instead of with StartSim, because the boards have to be set before the service
    // starts.
    m_pSim.reset(new CBoardSim());
    SBoardSettings grid = SimBoard(1, 0);
    grid.iOrientColumns = -2;
    grid.iOrientRows = -3;
    for (int i = 0; i < 6; ++i) grid.orientPoints[i] = boardsim::SOrientPoint{i, 10 + i, 20 + i, 30 + i};
    grid.sDisplayName = "Left";
    // If the point count of the first record were read wrongly, the reader would lose its place
    // and this record's fields would come out shifted. Its name, status and hover value are
    // distinctive so that this shows.
    SBoardSettings after = SimBoard(2, 12);
    after.sDisplayName = "Right";
    after.iDoHover = 7;
    m_pSim->SetBoards({grid, after});
    ASSERT_TRUE(m_pSim->Start()) << m_pSim->LastError();
    NewEngine();

    ASSERT_EQ(m_pEngine->GetBoardCount(), 2);
    const tagVXSDK_BOARD_SETTINGS first = m_pEngine->FindVXSDKBoardSettings(1);
    // Point 5 was sent as {5, 15, 25, 35}. Reading 35 as its fourth value shows that all six
    // points were taken in.
    EXPECT_EQ(first.orientPoints[5].iValue4, 35);
    CVXSDKStringT<char> name;
    ASSERT_EQ(m_pEngine->GetBoardDisplayNameA(1, name), 0);
    EXPECT_STREQ(name.m_pString, "Left");
    ASSERT_EQ(m_pEngine->GetBoardDisplayNameA(2, name), 0);
    EXPECT_STREQ(name.m_pString, "Right");
    EXPECT_EQ(m_pEngine->GetBoardStatus(2), 12);
    int hover = 0;
    EXPECT_EQ(m_pEngine->GetBoardIsDoHover(2, hover), 0);
    EXPECT_EQ(hover, 7);

    // The array holds 80 points but -3 x -2 = 6, so only points 0 to 5 may be sent. Point 5 then
    // starts with 100 + 5 = 105.
    for (int i = 0; i < 80; ++i) g_Points[i] = tagVXSDK_ORIENT_PTS{100 + i, 0, 0, -i};
    ASSERT_EQ(m_pEngine->SetBoardOrientationPoints(1, -3, -2, g_Points), 0);
    const std::vector<SBoardSettings> list = LastSentBoardList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].PointCount(), 6);
    EXPECT_EQ(list[0].orientPoints[5].a, 105);
    // The name was not part of the edit and must go back as the service sent it.
    EXPECT_EQ(list[0].sDisplayName, "Left");
    EXPECT_EQ(list[1].iBoardNumber, 2);
    EXPECT_EQ(list[1].sDisplayName, "Right");
    EXPECT_EQ(list[1].iDoHover, 7);
    EXPECT_TRUE(m_pSim->Errors().empty()) << ::testing::PrintToString(m_pSim->Errors());
}

// ---------------------------------------------------------------------------
// A service that dies

namespace {

// Builds a request without content that is matched with a reply of the given message number. The
// tests use 6 with 7, or a number with its successor.
CSmartPointer<MessageIntf> EmptyRequest(int id, int replyId) {
    CSmartPointer<MessageIntf> request;
    CEmptyRequestMessage::Create(&request, id, replyId);
    return request;
}

}  // namespace

// The service dies while a request waits for its reply: the request ends at
// once with the no-reply result (not after the 10 s time-out), the engine
// is disconnected and says so at once, and once the service is back it
// reconnects and sends its registrations again.
TEST_F(EngineSimTest, ServiceDyingDuringARequestEndsItAtOnceThenTheEngineReconnects) {
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_TRUE(m_pEngine->IsConnected());
    // Fetches the list before the handler is registered. The handler's first call is then the zero
    // count of the disconnection, and not the two boards of this fetch.
    ASSERT_EQ(m_pEngine->GetBoardCount(), 3);
    ASSERT_EQ(CVXSDKInternalTesting::RequestTimeout(*m_pEngine), 10000u);
    m_pEngine->SetVXSDK2EventHandler(&m_Handler);
    // Sends a first message 27 on the old connection. This is why the replay is later awaited as
    // the second one.
    ASSERT_EQ(m_pEngine->SendToolChanges(2), 0);
    // Only request 6 goes unanswered; the registration and the board list work as usual.
    sim.SetReplyFault(6, boardsim::EReplyFault::NoReply);

    int status = 0;
    long long waitedMs = -1;
    // TransmitRequest blocks, so it gets a thread of its own. The status and the time it writes
    // are read only after the join, which makes them visible to the test's thread without a lock.
    std::thread requester([&] {
        CSmartPointer<MessageBufferIntf> reply;
        const auto start = std::chrono::steady_clock::now();
        status = m_pEngine->TransmitRequest(EmptyRequest(6, 7), reply);
        waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                       .count();
    });
    // The service is stopped only once it has the request, so that the engine is certain to be
    // waiting for the reply and not still sending.
    ASSERT_TRUE(sim.WaitForMessage(6, kWaitMs));
    sim.Stop();
    requester.join();
    // The code -2 means that the request went out but no reply came. The next request, made
    // without a connection, gets -3 instead.
    EXPECT_EQ(status, -2);
    // Against the time-out of 10 s; the close ends the wait at once.
    EXPECT_LT(waitedMs, 5000) << waitedMs << " ms";
    std::printf("request ended %lld ms after it was sent\n", waitedMs);
    EXPECT_TRUE(WaitUntil([&] { return !m_pEngine->IsConnected(); }, kWaitMs));
    CSmartPointer<MessageBufferIntf> reply;
    EXPECT_EQ(m_pEngine->TransmitRequest(EmptyRequest(6, 7), reply), -3);
    ASSERT_TRUE(m_Handler.WaitForCalls(1, kWaitMs));
    EXPECT_EQ(m_Handler.Counts()[0], 0);

    // The fault is lifted before the service returns, so that the same request can be answered at
    // the end of the test.
    sim.ResetReply(6);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    EXPECT_TRUE(WaitUntil([&] { return m_pEngine->IsConnected(); }, kWaitMs));
    // The second connection registers, fetches the list and replays.
    ASSERT_TRUE(sim.WaitForMessageCount(27, 2, kWaitMs));
    // The simulator goes on counting its connections after a restart, so the new one is number 2.
    // Only the first three frames are fixed, as others may follow them.
    const std::vector<int32_t> ids = Ids(FramesOf(sim, 2));
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 16);
    EXPECT_EQ(ids[2], 27);
    ASSERT_TRUE(m_Handler.WaitForCalls(2, kWaitMs));
    EXPECT_EQ(m_Handler.Counts()[1], 2);
    EXPECT_EQ(m_pEngine->TransmitRequest(EmptyRequest(6, 7), reply), 0);
}

// Blocking requests wait the production time-out of 10000 ms; tests shorten
// it only through the seam, and a request without a reply then takes the
// time-out path: no reply (-2), the connection kept, the next reply taken.
TEST_F(EngineSimTest, BlockingRequestsWaitTheProductionTimeOutUnlessTheSeamShortensIt) {
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_TRUE(m_pEngine->IsConnected());
    const unsigned int production = CVXSDKInternal::REQUEST_TIMEOUT_IN_MILLIS;
    EXPECT_EQ(production, 10000u);
    EXPECT_EQ(CVXSDKInternalTesting::RequestTimeout(*m_pEngine), 10000u);

    // With 200 ms the test reaches the time-out path without waiting the full ten seconds.
    CVXSDKInternalTesting::SetRequestTimeout(*m_pEngine, 200);
    sim.SetReplyFault(6, boardsim::EReplyFault::NoReply);
    CSmartPointer<MessageBufferIntf> reply;
    EXPECT_EQ(m_pEngine->TransmitRequest(EmptyRequest(6, 7), reply), -2);
    EXPECT_TRUE(reply.IsNull());
    // The code is the same -2 as for a service that dies, but a time-out alone must not end the
    // connection.
    EXPECT_TRUE(m_pEngine->IsConnected());
    sim.ResetReply(6);
    // The long time-out is put back before the next request, so that a slow machine cannot turn
    // its reply into another time-out.
    CVXSDKInternalTesting::SetRequestTimeout(*m_pEngine, 10000);
    HearFromService();
    EXPECT_EQ(m_pEngine->TransmitRequest(EmptyRequest(6, 7), reply), 0);
    EXPECT_FALSE(reply.IsNull());
}

// While a blocking request waits, a setter on another thread sends its board
// list at once (a one-way send does not wait for the blocking request), and
// the cache stays readable from other threads: the cache lock is never held
// across a transmit, neither by the setter nor by the engine's own
// board-list request.
struct SHeldRequestCase {
    const char* name;
    int requestId;  // 16: the engine's board-list request; else a program's request
};
void PrintTo(const SHeldRequestCase& c, std::ostream* os) { *os << c.name; }

class EngineCacheLockTest : public EngineSimTest, public ::testing::WithParamInterface<SHeldRequestCase> {};

TEST_P(EngineCacheLockTest, CacheStaysReadableWhileATransmitIsHeld) {
    const int id = GetParam().requestId;
    ConnectEngine(60000);
    m_pSim->SetReplyFault(id, boardsim::EReplyFault::NoReply);
    // Messages 15 and 16 may already be in the log from connecting, so the waits below ask for one
    // more than was there before, not for a fixed number.
    const std::vector<int32_t> ids = Ids(m_pSim->Log());
    const size_t sentBefore = static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
    const size_t listsBefore = static_cast<size_t>(std::count(ids.begin(), ids.end(), 15));
    std::atomic<bool> requestDone(false), setterDone(false);
    std::thread requester([&] {
        // The engine's own board-list request takes a different path from a program's request, and
        // each must leave the cache lock free while it waits.
        if (id == 16) {
            m_pEngine->SendRequestBoardStatusUpdate();
        } else {
            CSmartPointer<MessageBufferIntf> reply;
            m_pEngine->TransmitRequest(EmptyRequest(id, id + 1), reply);
        }
        requestDone.store(true);
    });
    // The results are kept and checked only after the joins. An assertion that left the test here
    // would destroy a running std::thread, which ends the whole program.
    const bool requestWaits = m_pSim->WaitForMessageCount(id, sentBefore + 1, kWaitMs);
    std::thread setter([&] {
        m_pEngine->SetBoardPenTrayStripRectangle(1, 11, 22, 33, 44, 55);
        setterDone.store(true);
    });
    // The reader polls on a third thread, so that a blocked getter holds up that thread and not
    // the test. It ends once the setter's 11 and 55 can be read and the count is 3.
    std::future<bool> reader = std::async(std::launch::async, [&] {
        return WaitUntil(
            [&] {
                int a = 0, b = 0, c = 0, d = 0, e = 0;
                m_pEngine->GetBoardPenTrayStripRectangle(1, a, b, c, d, e);
                return a == 11 && e == 55 && m_pEngine->GetBoardCount() == 3;
            },
            kWaitMs);
    });
    // The reader gives up by itself after kWaitMs. If it is not ready after twice that time, a
    // getter is blocked, which is a different failure from values that never appeared.
    const bool read = reader.wait_for(std::chrono::milliseconds(2 * kWaitMs)) == std::future_status::ready;
    const bool listSent = m_pSim->WaitForMessageCount(15, listsBefore + 1, kWaitMs);
    // The setter's flag is awaited first and the request's flag read afterwards, so true means
    // that the setter finished while the request was still held.
    const bool setterDoneWhileWaiting = WaitUntil([&] { return setterDone.load(); }, kWaitMs) && !requestDone.load();

    // The service's end ends the request at once, and with it the transmit.
    m_pSim->Stop();
    requester.join();
    setter.join();
    EXPECT_TRUE(requestWaits);
    // Must stop the test, because get on a future that is not ready would block again.
    ASSERT_TRUE(read) << "a cache reader was blocked while a transmit was held";
    EXPECT_TRUE(reader.get());
    EXPECT_TRUE(listSent);
    EXPECT_TRUE(setterDoneWhileWaiting);
}

const SHeldRequestCase kHeldRequestCases[] = {
    {"program_request", 6},
    {"board_list_request", 16},
};

INSTANTIATE_TEST_SUITE_P(Requests, EngineCacheLockTest, ::testing::ValuesIn(kHeldRequestCases),
                         [](const ::testing::TestParamInfo<SHeldRequestCase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// What the main handler had seen when each finder start began.
std::mutex g_FinderStartMutex;
// Holds one entry for each finder start: the counts the handler had received up to then. It is
// filled from engine threads and therefore guarded by the mutex above.
std::vector<std::vector<int>> g_CountsAtFinderStart;
// The observer is a plain function and can carry no state, so it reaches the test's handler
// through this pointer, which must be set before the observer is installed.
CRecordingMainHandler* g_pObservedHandler = nullptr;

void RecordCountsAtFinderStart(CVXSDKInternal*) {
    // The counts are copied before the lock is taken, so that the mutex covers nothing but the
    // push.
    const std::vector<int> counts = g_pObservedHandler->Counts();
    std::lock_guard<std::mutex> guard(g_FinderStartMutex);
    g_CountsAtFinderStart.push_back(counts);
}

}  // namespace

// When the connection ends, the programs learn of zero boards before a new
// finder can connect the engine again and report the fresh list: the empty
// list is posted (and, dispatched at once, handled) before the finder starts.
TEST_F(EngineSimTest, DisconnectionPostsTheEmptyListBeforeItStartsTheFinder) {
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_TRUE(m_pEngine->IsConnected());
    // Loads the list before the handler is registered, so that the handler has seen nothing when
    // the service stops.
    ASSERT_EQ(m_pEngine->GetBoardCount(), 3);
    m_pEngine->SetVXSDK2EventHandler(&m_Handler);
    {
        std::lock_guard<std::mutex> guard(g_FinderStartMutex);
        // The vector is global and would otherwise still hold the entries of an earlier run when
        // the test is repeated.
        g_CountsAtFinderStart.clear();
    }
    g_pObservedHandler = &m_Handler;
    CVXSDKInternalTesting::ObserveFinderStarts(RecordCountsAtFinderStart);
    sim.Stop();
    const bool started = WaitUntil(
        [] {
            std::lock_guard<std::mutex> guard(g_FinderStartMutex);
            return !g_CountsAtFinderStart.empty();
        },
        kWaitMs);
    // The observer is removed before an assertion can end the test, as it would otherwise go on
    // using a handler that is gone with the fixture.
    CVXSDKInternalTesting::ObserveFinderStarts(nullptr);
    ASSERT_TRUE(started);
    std::lock_guard<std::mutex> guard(g_FinderStartMutex);
    // Exactly one count of zero: the empty list had been handled when the finder start began, and
    // nothing else had reached the handler before it.
    EXPECT_EQ(g_CountsAtFinderStart[0], std::vector<int>{0});
}

// A port-file finder that cannot be started leaves the engine without any:
// the next connection attempt of the program starts one again (and logs
// it), so that the service is found once it is there.
TEST_F(EngineSimTest, EngineLeftWithoutAFinderStartsOneOnItsNextConnectionAttempt) {
    // Collects the logged lines. The engine's threads may write while the test searches, hence the
    // mutex around both.
    struct CLog : CErrorLoggerIntf {
        std::mutex mutex;
        std::vector<std::string> lines;
        void WriteErrorText(const char* text) override {
            std::lock_guard<std::mutex> guard(mutex);
            lines.emplace_back(text);
        }
        bool Has(const char* text) {
            std::lock_guard<std::mutex> guard(mutex);
            return std::find(lines.begin(), lines.end(), text) != lines.end();
        }
    } log;
    SetErrorLogger(&log);
    // Set before the engine is built, because its constructor already starts a finder, and that is
    // the one start that must fail.
    CVXSDKInternalTesting::FailFinderStarts(1);
    NewEngine();
    EXPECT_FALSE(m_pEngine->IsConnected());
    EXPECT_FALSE(CVXSDKInternalTesting::HasFinder(*m_pEngine));
    // The failed start in the constructor is not a retry. The line may appear only when a later
    // attempt starts the finder again.
    EXPECT_FALSE(log.Has(ERRLOG_VXSDK_FINDER_RETRY));

    // The getter needs a connection and so makes the next attempt. It still returns 0 at once, but
    // leaves a running finder behind.
    EXPECT_EQ(m_pEngine->GetBoardCount(), 0);
    EXPECT_TRUE(CVXSDKInternalTesting::HasFinder(*m_pEngine));
    EXPECT_TRUE(log.Has(ERRLOG_VXSDK_FINDER_RETRY));

    // The service appears only now, and the test calls nothing but IsConnected, so the connection
    // has to come from the restarted finder.
    StartSim();
    EXPECT_TRUE(WaitUntil([&] { return m_pEngine->IsConnected(); }, kWaitMs));
    // The logger is a local object and must be taken out of use before it goes out of scope.
    SetErrorLogger(nullptr);
    CVXSDKInternalTesting::FailFinderStarts(0);
}

// ---------------------------------------------------------------------------
// The incoming catalogue over the wire

// Records the main family and leaves dispatch to the test's thread.
class CDeferringMainRecorder : public cataloguetest::CRecorder<CVXSDK2EventHandler> {
public:
    using CRecorder::CRecorder;
    // Returning true keeps the engine from dispatching on arrival. The messages stay queued until
    // ProcessData is called.
    bool OnMessageReceived() override { return true; }
};

TEST_F(EngineSimTest, EveryCataloguedMessageThatTheServicePushesRaisesItsOperations) {
    using namespace cataloguetest;
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
    // All the recorders write to one log, so operations raised on different handlers can be
    // compared in the order in which they came.
    CRecorderSet<CDeferringMainRecorder> recorders;
    recorders.RegisterWith(*m_pEngine);

    // Message 222 is the engine's own, never the service's.
    std::vector<std::string> expected;
    // Counts messages, not operations: a case lists its expected operations separately, while the
    // queue holds one entry per message.
    size_t pushed = 0;
    for (const SCatalogueCase& c : CatalogueCases()) {
        if (c.id == 222) continue;
        ASSERT_EQ(sim.PushEvent(c.id, c.content), 1) << c.name;
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        ++pushed;
    }
    // Waits until everything pushed is queued. Processing earlier could empty the queue while
    // messages were still on their way, and the log would then be too short.
    ASSERT_TRUE(WaitUntil([&] { return CVXSDKInternalTesting::QueueSize(*m_pEngine) == pushed; }, kWaitMs));
    EXPECT_EQ(m_pEngine->ProcessData(-1), 0);
    // Comparing the whole vectors checks the order as well: the operations must come in the order
    // in which the messages were pushed, with none missing and none added.
    EXPECT_EQ(recorders.log, expected);
    EXPECT_EQ(sim.Errors(), std::vector<std::string>());
}
