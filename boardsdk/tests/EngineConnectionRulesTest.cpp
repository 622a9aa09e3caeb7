// The engine's connection against the simulated service, where a request
// meets what is out of the ordinary: no descriptor left for its wait event,
// a one-way send from a handler while another thread waits for a reply, a
// service that stops answering, an ending program's shutdown (begun twice, or
// beside a service that stops reading), a first handshake that comes late or
// never (the construction does not wait for it, the calls do, unless the
// engine answers at once), whether a service is there but silent,
// reconnections a deferring program missed,
// the largest float arrays a frame can carry, and the locks that the replay
// and the handlers must not hold or must take.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "CapturingLogger.h"
#include "EngineSimSupport.h"
#include "ErrorLog.h"
#include "MessageBase.h"
#include "MessagingSocketTesting.h"
#include "SilentListener.h"
#include "SocketIOThread.h"
#include "StalledPeer.h"
#include "TestEnv.h"
#include "VXSDKGUID.h"
#include "VXSDKInternalTestAccess.h"
#include "VXSDKShutdown.h"

using namespace enginetest;
using boardsim::CBoardSim;
using boardsim::SLoggedFrame;

namespace {

size_t CountOf(const std::vector<SLoggedFrame>& frames, int32_t id) {
    return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [&](const SLoggedFrame& f) {
        return f.iId == id;
    }));
}

// Takes every descriptor the process may still open (under a soft limit just
// above what is open now) and the pooled wait events of finished requests,
// and gives all back when it goes.
class CNoDescriptorLeft {
public:
    CNoDescriptorLeft() {
        getrlimit(RLIMIT_NOFILE, &m_Saved);
        int highest = 0;
        for (int fd = 0; fd < 65536 && fd < static_cast<int>(m_Saved.rlim_cur); ++fd)
            if (fcntl(fd, F_GETFD) != -1) highest = fd;
        rlimit lowered = m_Saved;
        lowered.rlim_cur = static_cast<rlim_t>(highest + 8);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (;;) {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            m_Descriptors.push_back(fd);
        }
        DrainPool();
    }
    // Requests take their events from the pool first: empties it. Requests
    // of earlier exchanges may still be giving theirs back on the framework's
    // threads, so the test drains it again right before it asks.
    void DrainPool() {
        for (int i = 0; i < 1000; ++i) {
            CSmartPointer<MessageIntf> request;
            CEmptyRequestMessage::Create(&request, 6, 7);
            if (!static_cast<CBlockingRequestMessageBase*>(request.Get())->CanWait()) break;
            m_Held.push_back(request);
        }
    }
    ~CNoDescriptorLeft() {
        m_Held.clear();
        for (int fd : m_Descriptors) close(fd);
        setrlimit(RLIMIT_NOFILE, &m_Saved);
    }

private:
    rlimit m_Saved{};
    std::vector<int> m_Descriptors;
    std::vector<CSmartPointer<MessageIntf>> m_Held;
};

}  // namespace

// A request whose wait event cannot be made fails with -1 (logged); nothing
// is thrown out of the engine, and requests work again once descriptors are
// free.
TEST_F(EngineSimTest, ARequestWithNoDescriptorLeftFailsAndThrowsNothing) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checks that come with it test memory through a
    // pipe of their own, and report false errors without descriptors.
    GTEST_SKIP() << "needs free descriptors under AddressSanitizer";
#endif
    ConnectEngine(5000);
    CCapturingLogger logger;
    SetErrorLogger(&logger);
    bool on = false;
    int status = 0;
    {
        CNoDescriptorLeft exhausted;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        exhausted.DrainPool();
        EXPECT_NO_THROW(status = m_pEngine->GetHardwarePopupsOn(1, on));
    }
    SetErrorLogger(nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_NE(logger.Text().find(ERRLOG_REQUEST_NO_WAIT_EVENT), std::string::npos) << logger.Text();
    EXPECT_TRUE(m_pEngine->IsConnected());
    EXPECT_EQ(m_pEngine->GetHardwarePopupsOn(1, on), 0);
}

// A one-way send made by a handler on the delivering thread while another
// thread waits in a blocking request goes out at once, and the waiting
// request still gets its reply (answered late, well within its time-out).
TEST_F(EngineSimTest, AOneWaySendFromAHandlerDuringAnotherThreadsRequestGoesOutAtOnce) {
    ConnectEngine(20000);
    m_pEngine->SetVXSDK2EventHandler(&m_Handler);
    m_Handler.SetHook([this] { m_pEngine->CheckForFWUpdates(4, 5); });
    m_pSim->SetReplyInts(22, {7});
    m_pSim->SetReplyFault(22, boardsim::EReplyFault::Late, 2000);

    std::atomic<bool> requestDone(false);
    int board = 0;
    std::future<int> request = std::async(std::launch::async, [&] {
        const int status = m_pEngine->GetCurrentBoard(board);
        requestDone.store(true);
        return status;
    });
    ASSERT_TRUE(m_pSim->WaitForMessage(22, kWaitMs));
    ASSERT_EQ(m_pSim->PushBoardList(), 1);
    const bool sent = m_pSim->WaitForMessage(97, 3 * kWaitMs);
    const bool sentWhileWaiting = sent && !requestDone.load();
    EXPECT_EQ(request.get(), 0);
    EXPECT_EQ(board, 7);
    EXPECT_TRUE(sentWhileWaiting);
}

// A silent service costs one time-out: after a request timed out, the next
// ones return -2 at once, unsent, until a frame comes from the service again
// (a late reply, any other frame) or the connection is replaced.
enum class ESilenceEnd { LateReply, AnyFrame, NewConnection };
void PrintTo(ESilenceEnd end, std::ostream* os) {
    *os << (end == ESilenceEnd::LateReply ? "LateReply" : end == ESilenceEnd::AnyFrame ? "AnyFrame" : "NewConnection");
}

class EngineSilenceTest : public EngineSimTest, public ::testing::WithParamInterface<ESilenceEnd> {};

TEST_P(EngineSilenceTest, AfterATimeOutRequestsFailAtOnceUntilTheServiceIsHeardFromAgain) {
    ConnectEngine(300);
    const ESilenceEnd end = GetParam();
    m_pSim->SetReplyFault(22, end == ESilenceEnd::LateReply ? boardsim::EReplyFault::Late
                                                            : boardsim::EReplyFault::NoReply,
                          1500);
    int board = 0;
    EXPECT_EQ(m_pEngine->GetCurrentBoard(board), -2);
    const uint64_t framesAtTimeOut = CVXSDKInternalTesting::FramesReceived(*m_pEngine);
    m_pSim->ResetReply(22);
    m_pSim->SetReplyInts(22, {5});
    const size_t sentBefore = CountOf(m_pSim->Log(), 22);

    // Silent since: not sent, no wait.
    EXPECT_EQ(m_pEngine->GetCurrentBoard(board), -2);
    EXPECT_EQ(m_pEngine->GetSoftwareVersion(&board, &board, &board, &board), -2);

    switch (end) {
        case ESilenceEnd::LateReply:
            ASSERT_TRUE(WaitUntil(
                [&] { return CVXSDKInternalTesting::FramesReceived(*m_pEngine) > framesAtTimeOut; }, kWaitMs));
            break;
        case ESilenceEnd::AnyFrame:
            HearFromService();
            break;
        case ESilenceEnd::NewConnection:
            m_pSim->DropAllConnections();
            ASSERT_TRUE(WaitUntil([&] { return m_pSim->RegisteredConnections() == std::vector<int>{2}; }, kWaitMs));
            ASSERT_TRUE(WaitUntil([&] { return m_pEngine->IsConnected(); }, kWaitMs));
            break;
    }
    board = 0;
    EXPECT_EQ(m_pEngine->GetCurrentBoard(board), 0);
    EXPECT_EQ(board, 5);
    m_pEngine->SendFlushMessage();
    // Only the request after the silence ended went out.
    EXPECT_EQ(CountOf(m_pSim->Log(), 22), sentBefore + 1);
    EXPECT_EQ(CountOf(m_pSim->Log(), 6), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, EngineSilenceTest,
                         ::testing::Values(ESilenceEnd::LateReply, ESilenceEnd::AnyFrame, ESilenceEnd::NewConnection),
                         ::testing::PrintToStringParamName());

// Whether the service is there but silent, as a program that asks several
// engines in a row learns it: a listener that accepts and never handshakes
// (the connect runs out its time-out), or a connection on which a request
// ran out its time-out with nothing heard since, is silent; no service, a
// refused port, a wrong handshake, an answered request, and a silent
// connection heard from again are not.
enum class EPeer { NoPortFile, RefusedPort, HungAfterAccept, WrongHandshake, Answering, SilentAfterHandshake,
                   HeardFromAgain };
struct SSilenceCase {
    const char* name;
    EPeer peer;
    bool connected;
    bool silent;
};
void PrintTo(const SSilenceCase& c, std::ostream* os) { *os << c.name; }

class EngineServiceSilentTest : public EngineSimTest, public ::testing::WithParamInterface<SSilenceCase> {};

TEST_P(EngineServiceSilentTest, TellsASilentServiceFromOneThatIsNotThereOrAnswers) {
    const SSilenceCase& c = GetParam();
    ConnectionManagerTesting::SetConnectionTimeoutMillis(300);
    testenv::CSilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    switch (c.peer) {
        case EPeer::NoPortFile: NewEngine(); break;
        case EPeer::RefusedPort:
        case EPeer::HungAfterAccept:
            ASSERT_TRUE(testenv::WriteFile(PortFilePath(), listener.PortFileText()));
            if (c.peer == EPeer::RefusedPort) listener.Close();
            NewEngine();
            break;
        case EPeer::WrongHandshake:
            StartSim().SetHandshakeMode(boardsim::EHandshakeMode::Wrong);
            NewEngine();
            break;
        case EPeer::Answering:
        case EPeer::SilentAfterHandshake:
        case EPeer::HeardFromAgain: {
            ConnectEngine(300);
            if (c.peer != EPeer::Answering) m_pSim->SetReplyFault(22, boardsim::EReplyFault::NoReply);
            int board = 0;
            EXPECT_EQ(m_pEngine->GetCurrentBoard(board), c.peer == EPeer::Answering ? 0 : -2);
            if (c.peer == EPeer::HeardFromAgain) HearFromService();
            break;
        }
    }
    EXPECT_EQ(m_pEngine->IsConnected(), c.connected);
    EXPECT_EQ(m_pEngine->IsServiceSilent(), c.silent);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, EngineServiceSilentTest,
    ::testing::Values(SSilenceCase{"NoPortFile", EPeer::NoPortFile, false, false},
                      SSilenceCase{"RefusedPort", EPeer::RefusedPort, false, false},
                      SSilenceCase{"HungAfterAccept", EPeer::HungAfterAccept, false, true},
                      SSilenceCase{"WrongHandshake", EPeer::WrongHandshake, false, false},
                      SSilenceCase{"Answering", EPeer::Answering, true, false},
                      SSilenceCase{"SilentAfterHandshake", EPeer::SilentAfterHandshake, true, true},
                      SSilenceCase{"HeardFromAgain", EPeer::HeardFromAgain, true, false}),
    [](const ::testing::TestParamInfo<SSilenceCase>& info) { return std::string(info.param.name); });

// Replies timed at the time-out, round after round: whether one comes just in
// time or just too late, the service answered, so the request after it waits
// for its reply again and gets it (a late reply that lands while the timed-out
// request is being cleared must not be taken for silence).
TEST_F(EngineSimTest, AfterEachReplyTimedAtTheTimeOutTheNextRequestIsAnswered) {
    const unsigned int kTimeoutMs = 30;
    const int kRounds = 300;
    ConnectEngine(kTimeoutMs);
    m_pSim->SetReplyInts(22, {5});
    int late = 0, rounds = 0;
    std::vector<int> refusedRounds;
    for (int round = 0; round < kRounds; ++round, ++rounds) {
        // 29, 30 and 31 ms after the request arrived: around the time-out.
        m_pSim->SetReplyFault(22, boardsim::EReplyFault::Late, static_cast<int>(kTimeoutMs) - 1 + round % 3);
        CVXSDKInternalTesting::SetRequestTimeout(*m_pEngine, kTimeoutMs);
        const uint64_t before = CVXSDKInternalTesting::FramesReceived(*m_pEngine);
        int board = 0;
        if (m_pEngine->GetCurrentBoard(board) != 0) ++late;
        if (!WaitUntil([&] { return CVXSDKInternalTesting::FramesReceived(*m_pEngine) > before; }, kWaitMs)) {
            ADD_FAILURE() << "round " << round << ": no reply came; the request was not even sent";
            break;
        }
        CVXSDKInternalTesting::SetRequestTimeout(*m_pEngine, 10000);
        bool on = false;
        if (m_pEngine->GetHardwarePopupsOn(1, on) != 0) refusedRounds.push_back(round);
    }
    EXPECT_EQ(refusedRounds, std::vector<int>()) << late << " of " << rounds << " replies came after the time-out";
}

// A first connection that received no frame before its request timed out,
// then a restarted service: the new connection, whose frame count is the same
// (none yet), is not silent; the reconnection's board list is asked for and
// arrives.
TEST_F(EngineSimTest, ANewConnectionIsNeverSilentWhateverItsFrameCount) {
    CBoardSim& sim = StartSim();
    sim.SetSilentAfterHandshake(true);
    NewEngine();
    ASSERT_TRUE(m_pEngine->IsConnected());
    CVXSDKInternalTesting::SetRequestTimeout(*m_pEngine, 300);
    int board = 0;
    EXPECT_EQ(m_pEngine->GetCurrentBoard(board), -2);
    ASSERT_EQ(CVXSDKInternalTesting::FramesReceived(*m_pEngine), 0u);

    sim.SetSilentAfterHandshake(false);
    ASSERT_TRUE(sim.Restart(300));
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
    const int connection = sim.RegisteredConnections().at(0);
    ASSERT_NE(connection, 1);
    // The empty list posted at the loss also marks the cache current, so the
    // wait is for the request on the new connection, then for its answer.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(FramesOf(sim, connection), 16) > 0; }, kWaitMs))
        << "no board-list request on the new connection";
    ASSERT_TRUE(WaitUntil([&] { return CVXSDKInternalTesting::FirstUpdateDone(*m_pEngine); }, kWaitMs));
    EXPECT_EQ(m_pEngine->GetBoardCount(), 3);
    EXPECT_EQ(CountOf(FramesOf(sim, connection), 16), 1u);
}

// The board list is marked current only once it is in the cache: while the
// cache's lock is held, the list that has arrived is not yet marked, so no
// getter on another thread skips its request and reads the old list.
TEST_F(EngineSimTest, TheBoardListIsMarkedCurrentOnlyOnceItIsCached) {
    StartSim();
    NewEngine();
    ASSERT_TRUE(m_pSim->WaitForRegisteredCount(1, kWaitMs));
    ASSERT_FALSE(CVXSDKInternalTesting::FirstUpdateDone(*m_pEngine));
    std::future<int> count;
    {
        CCriticalSectionProtectScope cache(CVXSDKInternalTesting::BoardCacheLock(*m_pEngine));
        count = std::async(std::launch::async, [this] { return m_pEngine->GetBoardCount(); });
        ASSERT_TRUE(WaitUntil([&] { return CVXSDKInternalTesting::FramesReceived(*m_pEngine) > 0; }, kWaitMs));
        // Time for the reply to be taken in up to the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(CVXSDKInternalTesting::FirstUpdateDone(*m_pEngine));
    }
    EXPECT_EQ(count.get(), 3);
    EXPECT_TRUE(CVXSDKInternalTesting::FirstUpdateDone(*m_pEngine));
}

// The same for a list the service sends unasked (message 15): a list that
// cannot be decoded does not mark the cache current, and one that can is
// marked only once it is in the cache.
TEST_F(EngineSimTest, ABoardListEventMarksTheListCurrentOnlyOnceItIsDecodedAndCached) {
    StartSim();
    NewEngine();
    ASSERT_TRUE(m_pSim->WaitForRegisteredCount(1, kWaitMs));
    ASSERT_FALSE(CVXSDKInternalTesting::FirstUpdateDone(*m_pEngine));
    const uint64_t before = CVXSDKInternalTesting::FramesReceived(*m_pEngine);
    {
        CCriticalSectionProtectScope cache(CVXSDKInternalTesting::BoardCacheLock(*m_pEngine));
        ASSERT_EQ(m_pSim->PushEvent(15, Ints({7})), 1);  // a count of 7 and no boards
        ASSERT_EQ(m_pSim->PushBoardList(), 1);
        ASSERT_TRUE(WaitUntil([&] { return CVXSDKInternalTesting::FramesReceived(*m_pEngine) >= before + 2; },
                              kWaitMs));
        // Time for both to be dispatched up to the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(CVXSDKInternalTesting::FirstUpdateDone(*m_pEngine));
    }
    ASSERT_TRUE(WaitUntil([&] { return CVXSDKInternalTesting::FirstUpdateDone(*m_pEngine); }, kWaitMs));
    EXPECT_EQ(m_pEngine->GetBoardCount(), 3);
    m_pEngine->SendFlushMessage();
    EXPECT_EQ(CountOf(m_pSim->Log(), 16), 0u) << "the pushed list made the request needless";
}

// An ending program's shutdown, called from another thread with requests at
// their production time-out: the request a thread waits in ends at once (-2),
// the next one waits at most the rest of the budget, one made after it
// returns -2 at once without being sent, and a one-way write still reaches
// the service.
TEST_F(EngineSimTest, ShutdownFromAnotherThreadEndsTheWaitingRequestAndBoundsTheRest) {
    ConnectEngine(CVXSDKInternal::REQUEST_TIMEOUT_IN_MILLIS);
    m_pSim->SetReplyFault(22, boardsim::EReplyFault::NoReply);
    auto request = [this] {
        return std::async(std::launch::async, [this] {
            int board = 0;
            return m_pEngine->GetCurrentBoard(board);
        });
    };
    std::future<int> waiting = request();
    ASSERT_TRUE(m_pSim->WaitForMessage(22, kWaitMs));
    const auto budgetEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    VXSDKShutdownAll(600);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the waiting request went on";
    EXPECT_EQ(waiting.get(), -2);

    std::future<int> next = request();
    ASSERT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "waited past the budget";
    EXPECT_EQ(next.get(), -2);

    std::this_thread::sleep_until(budgetEnd + std::chrono::milliseconds(10));
    int board = 0;
    EXPECT_EQ(m_pEngine->GetCurrentBoard(board), -2);
    EXPECT_EQ(m_pEngine->SendToolChanges(3), 0);
    m_pEngine->SendFlushMessage();
    ASSERT_TRUE(m_pSim->WaitForMessage(27, kWaitMs)) << "the one-way write did not go out";
    EXPECT_EQ(CountOf(m_pSim->Log(), 22), 2u) << "a request made after the budget was sent";
}

// A second shutdown with a longer budget (a program that begins its quit and
// is then signalled) leaves the first budget's end: a request at the
// production time-out, made after both, still returns -2 within the first.
TEST_F(EngineSimTest, ALaterShutdownWithALongerBudgetDoesNotMoveItsEndAway) {
    ConnectEngine(CVXSDKInternal::REQUEST_TIMEOUT_IN_MILLIS);
    m_pSim->SetReplyFault(22, boardsim::EReplyFault::NoReply);
    VXSDKShutdownAll(300);
    VXSDKShutdownAll(5000);
    std::future<int> waiting = std::async(std::launch::async, [this] {
        int board = 0;
        return m_pEngine->GetCurrentBoard(board);
    });
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(3)), std::future_status::ready)
        << "the later, longer budget moved the end away";
    EXPECT_EQ(waiting.get(), -2);
}

// The engine's last flush during a shutdown, beside a service that stopped
// reading with one-way writes still unsent: the flush waits at most what is
// left of the budget and then gives the writes only its short grace, so the
// destructor returns soon (not after the flush's own 10 s), whether it runs
// within the budget or after it, and with the unsent bytes below the mark at
// which a sender waits for room or far above it.
struct SFlushCase {
    const char* name;
    int sleepMs;     // between the shutdown and the destructor
    bool aboveMark;  // the unsent bytes are far above the mark
};
void PrintTo(const SFlushCase& c, std::ostream* os) { *os << c.name; }

class EngineShutdownFlushTest : public EngineSimTest, public ::testing::WithParamInterface<SFlushCase> {
protected:
    void TearDown() override {
        EngineSimTest::TearDown();
        MessagingSocketTesting::SetSendHighWaterMark(0);
    }
};

TEST_P(EngineShutdownFlushTest, TheDestructorsFlushKeepsToTheBudgetAndItsShortGrace) {
    // A service that handshakes and then never reads.
    testenv::CStalledPeer service(VXSDKGUID, VXSDKGUID_LENGTH);
    ASSERT_NE(service.Port(), 0);
    ASSERT_TRUE(testenv::WriteFile(PortFilePath(), "ServiceVXSDKPort=" + std::to_string(service.Port()) + "\n"));
    NewEngine();
    ASSERT_TRUE(WaitUntil([this] { return m_pEngine->IsConnected(); }, kWaitMs));
    // Small socket buffers on this side too, and one-way writes until many
    // stay unsent (below the mark at which a sender waits for room; a row
    // then lowers the mark far below them).
    CSmartPointer<MessagingSocketIntf> hold;
    CMessagingSocket* socket = CVXSDKInternalTesting::Socket(*m_pEngine, &hold);
    ASSERT_NE(socket, nullptr);
    const int small = 4096;
    setsockopt(socket->GetNativeSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const uint64_t kUnsent = 64 * 1024;
    for (int i = 0; i < 100000 && socket->GetUnsentBytes() < kUnsent; ++i) ASSERT_EQ(m_pEngine->SendToolChanges(3), 0);
    ASSERT_GE(socket->GetUnsentBytes(), kUnsent) << "the writes went out";
    if (GetParam().aboveMark) MessagingSocketTesting::SetSendHighWaterMark(kUnsent / 4);

    VXSDKShutdownAll(200);
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().sleepMs));
    CVXSDKInternal* engine = m_pEngine;
    m_pEngine = nullptr;
    std::future<void> gone = std::async(std::launch::async, [engine] { delete engine; });
    EXPECT_EQ(gone.wait_for(std::chrono::seconds(3)), std::future_status::ready)
        << "the destructor's flush outlasted the budget and its grace";
}

// Deleted at once (the flush is sent and waits for the rest of the budget),
// once the budget is spent (the flush is not sent), and at once with the
// unsent bytes past the mark (the flush would wait for room first).
INSTANTIATE_TEST_SUITE_P(Moments, EngineShutdownFlushTest,
                         ::testing::Values(SFlushCase{"WithinTheBudget", 0, false},
                                           SFlushCase{"AfterTheBudget", 300, false},
                                           SFlushCase{"AboveTheSendMark", 0, true}),
                         [](const ::testing::TestParamInfo<SFlushCase>& info) { return std::string(info.param.name); });

// A shutdown begun before the engine is built (a quit signal while the
// program still builds its facades) bounds that engine too: its request at
// the production time-out returns -2 within the budget, and one after the
// budget returns at once without being sent.
TEST_F(EngineSimTest, AShutdownBegunBeforeTheEngineIsBuiltBoundsItsRequests) {
    StartSim();
    m_pSim->SetReplyFault(22, boardsim::EReplyFault::NoReply);
    const auto budgetEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    VXSDKShutdownAll(800);
    NewEngine();
    ASSERT_TRUE(m_pEngine->IsConnected());
    const unsigned int production = CVXSDKInternal::REQUEST_TIMEOUT_IN_MILLIS;
    ASSERT_EQ(CVXSDKInternalTesting::RequestTimeout(*m_pEngine), production);
    std::future<int> waiting = std::async(std::launch::async, [this] {
        int board = 0;
        return m_pEngine->GetCurrentBoard(board);
    });
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "waited past the budget";
    EXPECT_EQ(waiting.get(), -2);
    std::this_thread::sleep_until(budgetEnd + std::chrono::milliseconds(10));
    int board = 0;
    EXPECT_EQ(m_pEngine->GetCurrentBoard(board), -2);
    m_pEngine->SendFlushMessage();
    EXPECT_EQ(CountOf(m_pSim->Log(), 22), 1u) << "a request made after the budget was sent";
}

// Beside a service that accepts and never sends its handshake (hung or
// stopped) the construction returns at once: the look-up, the connect and the
// handshake run on the engine's own thread. A call that needs the connection
// waits for that first attempt, and a shutdown from another thread ends the
// handshake it waits in (whose own time-out is 10 s) at once: the call
// returns within the budget, not connected, and the engine works on (its
// finder keeps looking).
TEST_F(EngineSimTest, TheConstructionReturnsAtOnceAndAShutdownEndsTheFirstHandshakeACallWaitsIn) {
    testenv::CSilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    ASSERT_TRUE(testenv::WriteFile(PortFilePath(), listener.PortFileText()));
    std::future<CVXSDKInternal*> built = std::async(std::launch::async, [] { return new CVXSDKInternal(nullptr, 2); });
    if (built.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        // The construction waits in the handshake: end it so the test ends.
        VXSDKShutdownAll(0);
        m_pEngine = built.get();
        FAIL() << "the construction waited for the handshake";
    }
    m_pEngine = built.get();
    std::future<bool> connected = std::async(std::launch::async, [this] { return m_pEngine->IsConnected(); });
    ASSERT_EQ(connected.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "the call did not wait for the first connect";
    VXSDKShutdownAll(1000);
    ASSERT_EQ(connected.wait_for(std::chrono::seconds(3)), std::future_status::ready)
        << "the handshake went on after the shutdown";
    EXPECT_FALSE(connected.get());
    EXPECT_TRUE(CVXSDKInternalTesting::HasFinder(*m_pEngine));
}

// A service whose handshake comes late (one byte every 40 ms): the engine is
// built before it has ended, and requests made meanwhile, a blocking one and
// the board list, wait for the connection and get their answers, as they
// would have from an engine that connected in its construction.
TEST_F(EngineSimTest, RequestsMadeBeforeTheFirstHandshakeEndsGetTheirAnswers) {
    CBoardSim& sim = StartSim();
    sim.SetHandshakeByteIntervalMs(40);
    sim.SetHandshakeMode(boardsim::EHandshakeMode::Trickle);
    NewEngine();
    EXPECT_FALSE(sim.WaitForRegisteredCount(1, 0)) << "the construction waited for the handshake";
    std::future<int> count = std::async(std::launch::async, [this] { return m_pEngine->GetBoardCount(); });
    int board = -1;
    EXPECT_EQ(m_pEngine->GetCurrentBoard(board), 0);
    EXPECT_EQ(count.get(), 3);
    EXPECT_TRUE(m_pEngine->IsConnected());
}

// An engine that answers at once (a program whose GUI thread must not wait)
// answers as not connected while its first handshake is in progress; what it
// was asked to register meanwhile goes out once connected, and the board
// list comes with the connection, raised on the thread that dispatches.
TEST_F(EngineSimTest, AnEngineThatAnswersAtOnceReplaysWhatItWasAskedDuringTheFirstHandshake) {
    CBoardSim& sim = StartSim();
    // The handshake takes 4 s: calls that waited for it would still wait
    // when the bound below has passed.
    sim.SetHandshakeByteIntervalMs(250);
    sim.SetHandshakeMode(boardsim::EHandshakeMode::Trickle);
    NewEngine();
    m_pEngine->AnswerAtOnceWhileConnecting();
    std::future<std::vector<int>> answers = std::async(std::launch::async, [this] {
        return std::vector<int>{m_pEngine->IsConnected() ? 1 : 0, m_pEngine->SendToolChanges(3),
                                m_pEngine->GetBoardCount()};
    });
    ASSERT_EQ(answers.wait_for(std::chrono::seconds(2)), std::future_status::ready)
        << "the calls waited for the handshake";
    EXPECT_EQ(answers.get(), (std::vector<int>{0, -3, 0}));
    boardsim::SLoggedFrame frame;
    ASSERT_TRUE(sim.WaitForMessage(27, kWaitMs, &frame)) << "the tool-change registration was not replayed";
    EXPECT_TRUE(WaitUntil([&] { return CVXSDKInternalTesting::FirstUpdateDone(*m_pEngine); }, kWaitMs));
    EXPECT_EQ(m_pEngine->GetBoardCount(), 3);
    EXPECT_EQ(CountOf(sim.Log(), 16), 1u) << "the board list was asked for more than once";
}

// The same engine when its first attempt has connected before the program
// asks it to answer at once (a program that builds its engine as a member
// and asks in its body: a start-up race): once the program has dispatched
// what was queued, that connection is shown to it and its calls reach the
// service on it.
TEST_F(EngineSimTest, AConnectionMadeBeforeTheEngineAnswersAtOnceIsShownToTheProgram) {
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
    ASSERT_TRUE(m_pEngine->IsConnected()) << "the first attempt has ended connected";
    m_pEngine->AnswerAtOnceWhileConnecting();
    m_Handler.m_bDeferDispatch.store(true);
    m_pEngine->SetVXSDK2EventHandler(&m_Handler);
    // A caller's wait ends once the connection is made, a moment before the
    // attempt itself ends: where the choice reached the attempt still
    // running, the attempt queues the connection's re-registration (after
    // its board-list request), and the program dispatches it on its arrival.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<int> ids = CVXSDKInternalTesting::QueuedIds(*m_pEngine);
            return m_pEngine->IsConnected() || std::count(ids.begin(), ids.end(), 222) == 1;
        },
        kWaitMs))
        << "neither shown nor a re-registration queued";
    m_pEngine->ProcessData(-1);

    EXPECT_TRUE(m_pEngine->IsConnected());
    EXPECT_EQ(m_pEngine->GetBoardCount(), 3);
    EXPECT_EQ(m_pEngine->SendToolChanges(3), 0);
    boardsim::SLoggedFrame frame;
    ASSERT_TRUE(sim.WaitForMessage(27, kWaitMs, &frame)) << "the call did not reach the service";
    EXPECT_EQ(frame.iConnection, 1);
    EXPECT_EQ(frame.content, Ints({3}));
    EXPECT_FALSE(sim.WaitForAcceptedTotal(2, 0));
}

// A program that dispatches later and missed two reconnections replays once,
// for the newest connection: the re-registration of the older one is dropped.
TEST_F(EngineSimTest, AReregistrationOfAnOlderConnectionDoesNotReplay) {
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
    m_Handler.m_bDeferDispatch.store(true);
    m_pEngine->SetVXSDK2EventHandler(&m_Handler);
    ASSERT_EQ(m_pEngine->SendToolChanges(2), 0);
    m_pEngine->SendFlushMessage();

    for (int connection = 2; connection <= 3; ++connection) {
        sim.DropAllConnections();
        ASSERT_TRUE(WaitUntil([&] { return sim.RegisteredConnections() == std::vector<int>{connection}; }, kWaitMs));
        // Its re-registration is queued once the connect has returned.
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::vector<int> ids = CVXSDKInternalTesting::QueuedIds(*m_pEngine);
                return std::count(ids.begin(), ids.end(), 222) == connection - 1;
            },
            kWaitMs));
    }
    EXPECT_EQ(m_pEngine->ProcessData(-1), 0);
    m_pEngine->SendFlushMessage();

    const std::vector<SLoggedFrame> newest = FramesOf(sim, 3);
    EXPECT_EQ(CountOf(newest, 16), 1u);
    EXPECT_EQ(CountOf(newest, 27), 1u);
    EXPECT_TRUE(FramesOf(sim, 2).size() <= 1u) << ::testing::PrintToString(Ids(FramesOf(sim, 2)));
    // Zero boards twice, then the newest list once.
    EXPECT_EQ(m_Handler.Counts(), (std::vector<int>{0, 0, 2}));
}

// The float arrays of the Galvest calibration requests are refused (-6) when
// their frame (header, count and floats) would be longer than a reader
// accepts; the longest one allowed reaches the service whole.
struct SFloatArrayCase {
    const char* name;
    bool vector;       // the camera registration vector, else the calibration points
    int pairs;         // rows 1, columns this many
    int expected;      // 0 sent, -6 refused
};
void PrintTo(const SFloatArrayCase& c, std::ostream* os) { *os << c.name; }

class EngineFloatArrayCapTest : public EngineSimTest, public ::testing::WithParamInterface<SFloatArrayCase> {};

TEST_P(EngineFloatArrayCapTest, CountsTheFrameBytesAgainstTheReadersCap) {
    const SFloatArrayCase& c = GetParam();
    ConnectEngine();
    const int id = c.vector ? 289 : 290;
    int status;
    if (c.vector) {
        std::vector<_VXSDK_SENSOR_COLUMNS> data(static_cast<size_t>(c.pairs));
        status = m_pEngine->SetBoardGalvestCameraRegistrationVector(1, 2, 1, c.pairs, data.data());
    } else {
        std::vector<_VXSDK_FPOINT> points(static_cast<size_t>(c.pairs));
        status = m_pEngine->SetBoardGalvestCalibrationPoints(1, 1, c.pairs, points.data());
    }
    EXPECT_EQ(status, c.expected);
    m_pEngine->SendFlushMessage();
    EXPECT_TRUE(m_pEngine->IsConnected());
    const std::vector<SLoggedFrame> frames = FramesOf(*m_pSim, 1);
    ASSERT_EQ(CountOf(frames, id), c.expected == 0 ? 1u : 0u);
    for (const SLoggedFrame& f : frames)
        if (f.iId == id) {
            EXPECT_TRUE(f.sError.empty()) << f.sError;
        }
}

// Calibration points: 3 leading floats, frame 21 + 8 x pairs bytes; the
// registration vector: 4 leading floats, frame 25 + 8 x pairs bytes; the cap
// is 16 MiB.
const SFloatArrayCase kFloatArrayCases[] = {
    {"PointsAtTheCap", false, 2097149, 0},
    {"PointsOneAbove", false, 2097150, -6},
    {"VectorAtTheCap", true, 2097148, 0},
    {"VectorOneAbove", true, 2097149, -6},
    {"VectorTwoAbove", true, 2097150, -6},
};

INSTANTIATE_TEST_SUITE_P(Boundary, EngineFloatArrayCapTest, ::testing::ValuesIn(kFloatArrayCases),
                         [](const ::testing::TestParamInfo<SFloatArrayCase>& info) {
                             return std::string(info.param.name);
                         });

// Message 256 reads the board's model from the cache as it stands: on a
// connected engine that has no board list yet, the handler (on the
// delivering thread) sends no board-list request, which could only time out.
TEST_F(EngineSimTest, MuteOnAConnectedEngineWithoutAListSendsNoBoardListRequest) {
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
    CVXSDKInternalTesting::SetRequestTimeout(*m_pEngine, 300);
    struct CMute : CVXSDK2BoardSettingsEventHandler {
        void OnBoardMute(int board, bool muted) override { log.Add(Join(board, muted)); }
        CEventLog log;
    } handler;
    m_pEngine->SetVXSDK2BoardSettingsEventHandler(&handler);
    ASSERT_EQ(sim.PushEvent(256, Ints({3, 1})), 1);
    EXPECT_TRUE(handler.log.WaitFor(1));
    EXPECT_EQ(handler.log.Lines(), std::vector<std::string>{"3,1"});
    EXPECT_FALSE(CVXSDKInternalTesting::FirstUpdateDone(*m_pEngine));
    m_pEngine->SendFlushMessage();
    EXPECT_EQ(CountOf(FramesOf(sim, 1), 16), 0u);
    m_pEngine->SetVXSDK2BoardSettingsEventHandler(nullptr);
}

namespace {

// An I/O thread whose sends of one message id stop at a gate (on the sending
// thread) until the test opens it.
std::mutex g_GateMutex;
std::condition_variable g_GateCv;
int g_iGatedId = -1;
bool g_bGateHit = false;
bool g_bGateOpen = false;

class CGatedIOThread : public CSocketIOThread {
public:
    explicit CGatedIOThread(CConnectionManager* manager) : CSocketIOThread(manager) {}
    void OnSendMessage(MessagingSocketIntf* socket, MessageIntf* message) override {
        if (message && message->GetMessageID() == g_iGatedId) {
            std::unique_lock<std::mutex> lock(g_GateMutex);
            g_bGateHit = true;
            g_GateCv.notify_all();
            g_GateCv.wait(lock, [] { return g_bGateOpen; });
        }
        CSocketIOThread::OnSendMessage(socket, message);
    }
};

CSocketIOThread* GatedIOThread(CConnectionManager* manager) { return new CGatedIOThread(manager); }

void OpenGate() {
    std::lock_guard<std::mutex> lock(g_GateMutex);
    g_bGateOpen = true;
    g_GateCv.notify_all();
}

}  // namespace

// The replay never holds the window registry's lock while it sends: with the
// replay's process attach held in its send, the registry can still be
// changed from another thread.
TEST_F(EngineSimTest, TheReplayDoesNotHoldTheRegistryLockAcrossItsSends) {
    {
        std::lock_guard<std::mutex> lock(g_GateMutex);
        g_iGatedId = -1;
        g_bGateHit = false;
        g_bGateOpen = false;
    }
    ConnectionManagerTesting::SetIOThreadFactory(GatedIOThread);
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
    CVXSDKWnd window(0x101);
    ASSERT_EQ(m_pEngine->AttachHWND(window, true), 0);
    ASSERT_EQ(m_pEngine->AttachProcess(1234, true), 0);
    m_pEngine->SendFlushMessage();
    {
        std::lock_guard<std::mutex> lock(g_GateMutex);
        g_iGatedId = 283;
    }
    sim.DropAllConnections();
    bool hit;
    {
        std::unique_lock<std::mutex> lock(g_GateMutex);
        hit = g_GateCv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [] { return g_bGateHit; });
    }
    std::future<int> change =
        std::async(std::launch::async, [&] { return m_pEngine->SetWindowLevelForWnd(window, 3); });
    const bool changed = change.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
    OpenGate();
    EXPECT_TRUE(hit);
    EXPECT_TRUE(changed) << "the registry's lock was held across the replay's send";
    EXPECT_EQ(change.get(), 1);
    EXPECT_TRUE(sim.WaitForMessageCount(283, 2, kWaitMs));
    delete m_pEngine;
    m_pEngine = nullptr;
    ConnectionManagerTesting::SetIOThreadFactory(nullptr);
}
