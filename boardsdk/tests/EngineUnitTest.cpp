// Engine tables that need no board service: the queue's backlog rule,
// ProcessData, dropped ids, the handler registry, the board cache as filled
// by message 15, and the mute event.
#include <gtest/gtest.h>

#include <thread>

#include "EngineTestSupport.h"
#include "RowPrinter.h"
#include "VXSDKInternalTestAccess.h"

using namespace enginetest;

namespace {

// No message id of the dispatch table: queued and dropped when dispatched.
const int kUnhandledId = 361;

// Each test gets its own engine, built with no board service behind it. Messages go in by hand:
// QueueData only puts a message on the queue, while OnMessageReceived also runs the engine's
// decision to dispatch at once or to leave the message for ProcessData. Private state is read
// through CVXSDKInternalTesting.
class EngineUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The port file has to be gone before the engine is built, because the tests of this
        // fixture count on an engine that is not connected, such as those that expect -3.
        RemovePortFile();
        m_pEngine = new CVXSDKInternal(nullptr, 2);
    }
    void TearDown() override { delete m_pEngine; }

    CVXSDKInternal* m_pEngine = nullptr;
};

// Counts what reaches an SDK3 main handler, tagged by name.
class CTaggedSdk3Handler : public CVXSDK3EventHandler {
public:
    // The log belongs to the test and is shared by several handlers, so the order of its entries
    // is the order in which the engine called them. The tag tells the instances apart; the log
    // must outlive the handler.
    CTaggedSdk3Handler(std::vector<std::string>* log, const char* tag) : m_pLog(log), m_sTag(tag) {}
    void OnVXSDKBoardStatusChange() override { m_pLog->push_back(m_sTag); }

private:
    std::vector<std::string>* m_pLog;
    std::string m_sTag;
};

class CTaggedSdk2Handler : public CVXSDK2EventHandler {
public:
    explicit CTaggedSdk2Handler(std::vector<std::string>* log) : m_pLog(log) {}
    void OnVXSDKBoardStatusChange() override { m_pLog->push_back("sdk2"); }

private:
    std::vector<std::string>* m_pLog;
};

// A handler class that overrides nothing.
class CEmptySdk2Handler : public CVXSDK2EventHandler {};

class CCountingMessageReceived : public CVXSDK3MessageReceivedEventHandler {
public:
    // Counts the call and does not run ProcessData, so a message announced here stays on the queue
    // until the test dispatches it.
    void OnMessageReceived() override { ++m_iCalls; }
    int m_iCalls = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Backlog rule

struct BacklogCase {
    // Messages put on the queue before the one arrival that the test looks at.
    size_t prefill;
    // Queue length after that arrival, the new message included: 1 means that the whole backlog
    // went and only the newcomer is left.
    size_t expectedSize;
};
void PrintTo(const BacklogCase& c, std::ostream* os) {
    rowprint::Fields(os, "prefill", c.prefill, "expectedSize", c.expectedSize);
}

class EngineBacklogTest : public EngineUnitTest, public ::testing::WithParamInterface<BacklogCase> {};

// The limit is tested when a message arrives, against the backlog already there and before the
// newcomer is added. That is why a queue can hold 4097 messages although 4096 is the largest
// backlog that is kept.
TEST_P(EngineBacklogTest, QueueKeepsOrDropsTheWholeBacklog) {
    for (size_t i = 0; i < GetParam().prefill; ++i) m_pEngine->QueueData(EmptyMessage(kUnhandledId));
    // An id one lower than the filler's, 360 against 361, makes the newcomer recognisable at the
    // back of the queue.
    m_pEngine->QueueData(EmptyMessage(kUnhandledId - 1));

    const std::vector<int> ids = CVXSDKInternalTesting::QueuedIds(*m_pEngine);
    ASSERT_EQ(ids.size(), GetParam().expectedSize);
    EXPECT_EQ(ids.back(), kUnhandledId - 1);
}

// Both sides of the limit: a backlog of 4096 is kept and grows to 4097, while a backlog of 4097 is
// dropped whole and leaves the new message alone.
INSTANTIATE_TEST_SUITE_P(Rule, EngineBacklogTest,
                         ::testing::Values(BacklogCase{4096, 4097}, BacklogCase{4097, 1}));

// The same rule in bytes: a backlog of more than 16 MiB of messages goes
// whole at the next arrival, whatever their count.
class EngineByteBacklogTest : public EngineUnitTest, public ::testing::WithParamInterface<BacklogCase> {};

// Uses a few large messages, so that the count limit of 4096 stays far away and only the byte
// total can cause the drop.
TEST_P(EngineByteBacklogTest, QueueKeepsOrDropsTheWholeBacklogByItsBytes) {
    std::string megabyte(1024 * 1024, '\0');
    // The id is the first four bytes, highest byte first. 361 is 0x0169, so byte 3 gets 0x69 and
    // byte 2 gets 0x01; bytes 0 and 1 stay zero.
    megabyte[3] = static_cast<char>(kUnhandledId & 0xFF);
    megabyte[2] = static_cast<char>(kUnhandledId >> 8);
    for (size_t i = 0; i < GetParam().prefill; ++i) m_pEngine->QueueData(RawBuffer(megabyte));
    m_pEngine->QueueData(EmptyMessage(kUnhandledId - 1));

    const std::vector<int> ids = CVXSDKInternalTesting::QueuedIds(*m_pEngine);
    ASSERT_EQ(ids.size(), GetParam().expectedSize);
    // When the backlog was kept, its first filler is still in front. When it was dropped, the
    // newcomer is both front and back.
    EXPECT_EQ(ids.front(), GetParam().expectedSize > 1 ? kUnhandledId : kUnhandledId - 1);
    EXPECT_EQ(ids.back(), kUnhandledId - 1);
    // Dispatching gives the bytes back: the next 16 MiB are kept again.
    m_pEngine->ProcessData(-1);
    // Sixteen messages of 1 MiB and a small one make 17. A byte total that still held the
    // dispatched messages would pass the limit early and drop some of them.
    for (size_t i = 0; i < 16; ++i) m_pEngine->QueueData(RawBuffer(megabyte));
    m_pEngine->QueueData(EmptyMessage(kUnhandledId - 1));
    EXPECT_EQ(CVXSDKInternalTesting::QueueSize(*m_pEngine), 17u);
}

// 16 MiB exactly is kept; one more MiB makes the next arrival drop it.
INSTANTIATE_TEST_SUITE_P(Rule, EngineByteBacklogTest, ::testing::Values(BacklogCase{16, 17}, BacklogCase{17, 1}));

// A drop spares messages that the engine queued for itself, but only the newest of each id. Here
// two local 222s and two local 15s are queued among fillers, and one of each survives, in queue
// order and ahead of the newcomer.
TEST_F(EngineUnitTest, DroppedBacklogKeepsTheNewestLocalMessages) {
    // This older pair is replaced by the later local 222 and 15, so it goes with the rest of the
    // backlog.
    CVXSDKInternalTesting::QueueLocal(*m_pEngine, EmptyMessage(222));
    CVXSDKInternalTesting::QueueLocal(*m_pEngine, BoardList({}));
    for (int i = 0; i < 2000; ++i) m_pEngine->QueueData(EmptyMessage(kUnhandledId));
    CVXSDKInternalTesting::QueueLocal(*m_pEngine, EmptyMessage(222));
    // The service's own 15 and 222-like ids do not count as local.
    m_pEngine->QueueData(BoardList({Board(1, 0)}));
    for (int i = 0; i < 2000; ++i) m_pEngine->QueueData(EmptyMessage(kUnhandledId));
    CVXSDKInternalTesting::QueueLocal(*m_pEngine, BoardList({}));
    // Brings the backlog to 4097: 2 local, 2000 fillers, 1 local, 1 board list from the service,
    // 2000 fillers, 1 local and 92 fillers. That is the smallest size that the next arrival drops.
    for (int i = 0; i < 92; ++i) m_pEngine->QueueData(EmptyMessage(kUnhandledId));
    ASSERT_EQ(CVXSDKInternalTesting::QueueSize(*m_pEngine), 4097u);

    m_pEngine->QueueData(EmptyMessage(kUnhandledId - 1));
    // The 222 and the 15 are the second ones queued locally. The service's board list has id 15
    // too, yet it is gone, so origin decides and not the id.
    EXPECT_EQ(CVXSDKInternalTesting::QueuedIds(*m_pEngine), (std::vector<int>{222, 15, kUnhandledId - 1}));
}

// ---------------------------------------------------------------------------
// ProcessData

TEST_F(EngineUnitTest, ProcessDataCountsAndLimits) {
    // Messages without a handler count against the limit of ProcessData like others, so the
    // numbers below can be checked without any event.
    for (int i = 0; i < 5; ++i) m_pEngine->QueueData(EmptyMessage(kUnhandledId));

    // A limit of 0 dispatches nothing and returns 0 although five messages wait, so a result of 0
    // does not by itself mean that the queue is empty.
    EXPECT_EQ(m_pEngine->ProcessData(0), 0);
    EXPECT_EQ(CVXSDKInternalTesting::QueueSize(*m_pEngine), 5u);
    // Two of five are dispatched and the result is the number still waiting, 3. A limit above the
    // queue length, as in the next call, empties the queue and returns 0.
    EXPECT_EQ(m_pEngine->ProcessData(2), 3);
    EXPECT_EQ(CVXSDKInternalTesting::QueueSize(*m_pEngine), 3u);
    EXPECT_EQ(m_pEngine->ProcessData(10), 0);
    EXPECT_EQ(CVXSDKInternalTesting::QueueSize(*m_pEngine), 0u);

    for (int i = 0; i < 3; ++i) m_pEngine->QueueData(EmptyMessage(kUnhandledId));
    // A negative limit means no limit: the run goes on until the queue is empty.
    EXPECT_EQ(m_pEngine->ProcessData(-1), 0);
    EXPECT_EQ(CVXSDKInternalTesting::QueueSize(*m_pEngine), 0u);
}

// A negative run looks at the queue again after each dispatch instead of fixing the number of
// messages at its start, so the board list queued inside the handler is handled before ProcessData
// returns.
TEST_F(EngineUnitTest, MessagesQueuedByAHandlerAreDispatchedByTheSameNegativeRun) {
    CRecordingMainHandler handler;
    m_pEngine->SetVXSDK2EventHandler(&handler);
    bool queuedMore = false;
    handler.SetHook([&] {
        // The second board list calls the hook again. Without this guard each dispatch would queue
        // another message and the negative run would not end.
        if (queuedMore) return;
        queuedMore = true;
        m_pEngine->QueueData(BoardList({}));
    });
    m_pEngine->QueueData(BoardList({Board(1, 0)}));
    EXPECT_EQ(m_pEngine->ProcessData(-1), 0);
    EXPECT_EQ(handler.Calls(), 2u);
}

// ---------------------------------------------------------------------------
// Dropped ids

struct DroppedCase {
    const char* name;
    // The raw buffer as it would arrive, id bytes first, so that ids and lengths can be wrong on
    // purpose.
    std::string bytes;
};
void PrintTo(const DroppedCase& c, std::ostream* os) { *os << c.name; }

class EngineDroppedIdTest : public EngineUnitTest, public ::testing::WithParamInterface<DroppedCase> {};

// A message that cannot be handled must still leave the queue, or it would block those behind it.
// The program is told once that a message came in, even for a two-byte buffer, but no board event
// follows.
TEST_P(EngineDroppedIdTest, IsConsumedWithoutAnEvent) {
    CRecordingMainHandler handler;
    m_pEngine->SetVXSDK2EventHandler(&handler);
    m_pEngine->OnMessageReceived(RawBuffer(GetParam().bytes));
    EXPECT_EQ(CVXSDKInternalTesting::QueueSize(*m_pEngine), 0u);
    EXPECT_EQ(handler.Calls(), 0u);
    EXPECT_EQ(handler.m_iMessagesReceived.load(), 1);
}

// Writes the id as four bytes, highest first, and appends the payload: 361 gives 00 00 01 69 and
// -15 gives FF FF FF F1. The default payload is a single byte 1.
std::string IdBytes(int id, const std::string& rest = std::string("\x01", 1)) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((id >> shift) & 0xFF));
    return bytes + rest;
}

// Ids outside the table on both sides, an id in it without a handler, a buffer too short to hold
// an id, and a 15 whose payload breaks off. The explicit string lengths matter: a literal with a
// zero byte would otherwise be cut there.
INSTANTIATE_TEST_SUITE_P(Ids, EngineDroppedIdTest,
                         ::testing::Values(DroppedCase{"Zero", IdBytes(0)}, DroppedCase{"NoHandler", IdBytes(361)},
                                           DroppedCase{"TableSize", IdBytes(362)},
                                           DroppedCase{"Negative", IdBytes(-15)},
                                           DroppedCase{"ShortBuffer", std::string("\x00\x0f", 2)},
                                           DroppedCase{"Undecodable15", IdBytes(15, std::string("\x01\x00", 2))}),
                         [](const ::testing::TestParamInfo<DroppedCase>& info) { return info.param.name; });

// The counterpart of the dropped ids: the same handler and the same entry point do raise an event
// for a good message, so the zero calls above are not caused by the setup.
TEST_F(EngineUnitTest, AHandledIdRaisesItsEvent) {
    CRecordingMainHandler handler;
    m_pEngine->SetVXSDK2EventHandler(&handler);
    m_pEngine->OnMessageReceived(BoardList({Board(1, 0)}));
    EXPECT_EQ(handler.Calls(), 1u);
}

// ---------------------------------------------------------------------------
// Handler registry

TEST_F(EngineUnitTest, Sdk3HandlerAddedTwiceIsCalledTwiceAndOneRemoveRemovesBoth) {
    // The registry keeps SDK3 handlers as a list in the order of adding and does not look for
    // duplicates. The SDK2 handler is called before them.
    std::vector<std::string> log;
    CTaggedSdk2Handler sdk2(&log);
    CTaggedSdk3Handler a(&log, "a"), b(&log, "b");
    m_pEngine->SetVXSDK2EventHandler(&sdk2);
    EXPECT_EQ(m_pEngine->AddVXSDK3EventHandler(&a), 0);
    EXPECT_EQ(m_pEngine->AddVXSDK3EventHandler(&b), 0);
    EXPECT_EQ(m_pEngine->AddVXSDK3EventHandler(&a), 0);

    m_pEngine->OnMessageReceived(BoardList({}));
    EXPECT_EQ(log, (std::vector<std::string>{"sdk2", "a", "b", "a"}));

    log.clear();
    // One call removes both entries of a, so adding and removing do not balance like a reference
    // count.
    EXPECT_EQ(m_pEngine->RemoveVXSDK3EventHandler(&a), 0);
    EXPECT_EQ(m_pEngine->RemoveVXSDK3EventHandler(&a), 0);  // none left: not an error
    m_pEngine->OnMessageReceived(BoardList({}));
    EXPECT_EQ(log, (std::vector<std::string>{"sdk2", "b"}));
}

// An SDK2 main handler takes precedence even if it overrides nothing: the message is dispatched
// inside OnMessageReceived and the SDK3 message handler is not told. Compare the next test, where
// no SDK2 handler is set.
TEST_F(EngineUnitTest, NonOverridingMainHandlerDispatchesAtOnceAndHidesTheSdk3MessageHandler) {
    CEmptySdk2Handler empty;
    CCountingMessageReceived received;
    std::vector<std::string> log;
    CTaggedSdk3Handler sdk3(&log, "sdk3");
    m_pEngine->SetVXSDK2EventHandler(&empty);
    m_pEngine->SetVXSDK3MessageReceivedEventHandler(&received);
    m_pEngine->AddVXSDK3EventHandler(&sdk3);

    m_pEngine->OnMessageReceived(BoardList({}));
    EXPECT_EQ(received.m_iCalls, 0);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(CVXSDKInternalTesting::QueueSize(*m_pEngine), 0u);
}

// With only an SDK3 message handler, the engine announces the message and leaves it on the queue.
// The event comes when the program itself calls ProcessData, which lets it choose the thread.
TEST_F(EngineUnitTest, Sdk3MessageHandlerLeavesDispatchToTheProgram) {
    CCountingMessageReceived received;
    std::vector<std::string> log;
    CTaggedSdk3Handler sdk3(&log, "sdk3");
    m_pEngine->SetVXSDK3MessageReceivedEventHandler(&received);
    m_pEngine->AddVXSDK3EventHandler(&sdk3);

    m_pEngine->OnMessageReceived(BoardList({}));
    EXPECT_EQ(received.m_iCalls, 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(m_pEngine->ProcessData(-1), 0);
    EXPECT_EQ(log.size(), 1u);
}

// ---------------------------------------------------------------------------
// Board cache

struct StatusCase {
    int status;
    bool connected;
};
void PrintTo(const StatusCase& c, std::ostream* os) {
    rowprint::Fields(os, "status", c.status, "connected", c.connected);
}

class EngineStatusTest : public EngineUnitTest, public ::testing::WithParamInterface<StatusCase> {};

// GetBoardCount counts the record whatever its status; GetConnectedBoardCount takes 0, 11, 12 and
// 13 here but not 1 or 4. The raw status is handed out unchanged.
TEST_P(EngineStatusTest, CountsAsConnectedOnlyForItsStatuses) {
    m_pEngine->OnMessageReceived(BoardList({Board(3, GetParam().status)}));
    EXPECT_EQ(m_pEngine->GetBoardCount(), 1);
    EXPECT_EQ(m_pEngine->GetConnectedBoardCount(), GetParam().connected ? 1 : 0);
    EXPECT_EQ(m_pEngine->GetBoardStatus(3), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Statuses, EngineStatusTest,
                         ::testing::Values(StatusCase{0, true}, StatusCase{11, true}, StatusCase{12, true},
                                           StatusCase{13, true}, StatusCase{4, false}, StatusCase{1, false}));

TEST_F(EngineUnitTest, AbsentBoardReadsAsTheDefaultRecord) {
    m_pEngine->OnMessageReceived(BoardList({Board(1, 0, 65), Board(2, 12), Board(3, 4)}));
    EXPECT_EQ(m_pEngine->GetBoardCount(), 3);
    EXPECT_EQ(m_pEngine->GetConnectedBoardCount(), 2);
    // An unknown board reads as status 4, which is also the real status of board 3 above, so the
    // status alone cannot tell an absent board from a listed one.
    EXPECT_EQ(m_pEngine->GetBoardStatus(7), 4);
    EXPECT_TRUE(m_pEngine->IsBoardProjected(7));
    EXPECT_EQ(m_pEngine->GetBoardModelNumber(7), 0);
    EXPECT_EQ(m_pEngine->GetBoardModelNumber(1), 65);
    const tagVXSDK_BOARD_SETTINGS absent = m_pEngine->FindVXSDKBoardSettings(7);
    EXPECT_EQ(absent.iBoardNumber, 7);
    EXPECT_EQ(absent.iChangeMask, 0);
    EXPECT_EQ(absent.szDisplayName[0], L'\0');
    // The variables start at 1 to show that the getter writes zeros for an unknown board. Had it
    // left them alone, the sum below would be 5.
    int a = 1, b = 1, c = 1, d = 1, e = 1;
    m_pEngine->GetBoardPenTrayStripRectangle(7, a, b, c, d, e);
    EXPECT_EQ(a + b + c + d + e, 0);
}

// Board 2 is listed twice, with models 142 and 143. Lookups stop at the first match, so status and
// model both come from the first record and are not mixed.
TEST_F(EngineUnitTest, FirstRecordWithTheNumberAnswers) {
    m_pEngine->OnMessageReceived(BoardList({Board(2, 13, 142), Board(2, 0, 143)}));
    EXPECT_EQ(m_pEngine->GetBoardStatus(2), 13);
    EXPECT_TRUE(m_pEngine->IsBoardGreyfern(2));
    EXPECT_FALSE(m_pEngine->IsBoardTormel(2));
}

TEST_F(EngineUnitTest, EmptyBoardListEmptiesTheCacheAndRaisesTheChange) {
    CRecordingMainHandler handler;
    m_pEngine->SetVXSDK2EventHandler(&handler);
    m_pEngine->OnMessageReceived(BoardList({Board(1, 0), Board(2, 0)}));
    // Makes sure that there is something to lose; otherwise the zeros below would prove nothing.
    ASSERT_EQ(m_pEngine->GetConnectedBoardCount(), 2);
    m_pEngine->OnMessageReceived(BoardList({}));
    EXPECT_EQ(m_pEngine->GetConnectedBoardCount(), 0);
    EXPECT_EQ(m_pEngine->GetBoardCount(), 0);
    EXPECT_EQ(handler.Calls(), 2u);
}

TEST_F(EngineUnitTest, UndecodableBoardListKeepsTheCacheButMarksTheFirstUpdate) {
    m_pEngine->OnMessageReceived(BoardList({Board(1, 0)}));
    // The payload breaks off, so it cannot be decoded. The list received before it stays in place
    // and board 1 is still counted.
    m_pEngine->OnMessageReceived(RawBuffer(IdBytes(15, std::string("\x01\x00\x00\x00\x05", 5))));
    EXPECT_EQ(m_pEngine->GetBoardCount(), 1);
    EXPECT_TRUE(CVXSDKInternalTesting::FirstUpdateDone(*m_pEngine));
}

// Board 1 is in the cache, so -3 speaks of the missing connection and not of an unknown board.
TEST_F(EngineUnitTest, DisconnectedGettersAndSettersReportNotConnected) {
    m_pEngine->OnMessageReceived(BoardList({Board(1, 0)}));
    bool flag = false;
    int value = 0;
    int a = 0, b = 0, c = 0, d = 0;
    CVXSDKStringT<wchar_t> name;
    EXPECT_EQ(m_pEngine->GetBoardIsSwapAxis(1, flag), -3);
    EXPECT_EQ(m_pEngine->GetBoardIsDoHover(1, value), -3);
    // The connection is tested before the output pointers are used, so a null pointer gives -3
    // here as well.
    EXPECT_EQ(m_pEngine->GetBoardDisplayRectangle(1, nullptr, &b, &c, &d), -3);
    EXPECT_EQ(m_pEngine->GetBoardFullScaleCalData(1, a, b, c, d), -3);
    EXPECT_EQ(m_pEngine->GetBoardDisplayNameW(1, name), -3);
    EXPECT_EQ(m_pEngine->SetBoardIsSwapAxis(1, true), -3);
    EXPECT_EQ(m_pEngine->SetBoardOrientationPoints(1, 9, 9, nullptr), -3);
    // A strip setter has no connection test: it edits the cache and its
    // message is dropped by the disconnected client object.
    m_pEngine->SetBoardCustomStripRectangle(1, 5, 6, 7, 8);
    m_pEngine->GetBoardCustomStripRectangle(1, a, b, c, d);
    EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({5, 6, 7, 8}));
}

// ---------------------------------------------------------------------------
// Mute event

namespace {

// Both events write to one log, so a test can also see that the ferrypad event comes before the
// board event.
class CMuteRecorder : public CVXSDK2BoardSettingsEventHandler {
public:
    void OnFerrypadMute(int board, bool muted) override { m_Log.push_back("ferrypad " + Text(board, muted)); }
    void OnBoardMute(int board, bool muted) override { m_Log.push_back("board " + Text(board, muted)); }
    std::vector<std::string> m_Log;

private:
    static std::string Text(int board, bool muted) { return std::to_string(board) + (muted ? " on" : " off"); }
};

class CSdk3MuteRecorder : public CVXSDK3BoardSettingsEventHandler {
public:
    void OnBoardMute(int board, bool muted) override { m_Log.push_back(std::to_string(board) + (muted ? " on" : " off")); }
    std::vector<std::string> m_Log;
};

// Builds message 256 with a board and a flag. The 2 is the number of values that follow and has to
// be changed along with them.
CSmartPointer<MessageBufferIntf> Mute(int board, int flag) {
    CSmartPointer<MessageIntf> message;
    CVariableIntMessage::Create(&message, 256, 2, board, flag);
    return Serialized(message);
}

}  // namespace

struct MuteCase {
    int board;
    std::vector<std::string> expected;
};
void PrintTo(const MuteCase& c, std::ostream* os) { rowprint::Fields(os, "board", c.board, "expected", c.expected); }

class EngineMuteTest : public EngineUnitTest, public ::testing::WithParamInterface<MuteCase> {};

TEST_P(EngineMuteTest, RaisesFerrypadMuteOnlyForItsModels) {
    // The models have to be in the cache before the mute message arrives, because the message
    // carries only board and flag. Boards 1, 2 and 3 get the models 64, 65 and 70.
    m_pEngine->OnMessageReceived(BoardList({Board(1, 0, 64), Board(2, 0, 65), Board(3, 0, 70)}));
    CMuteRecorder sdk2;
    CSdk3MuteRecorder sdk3;
    m_pEngine->SetVXSDK2BoardSettingsEventHandler(&sdk2);
    m_pEngine->AddVXSDK3BoardSettingsEventHandler(&sdk3);
    m_pEngine->OnMessageReceived(Mute(GetParam().board, 1));
    EXPECT_EQ(sdk2.m_Log, GetParam().expected);
    EXPECT_EQ(sdk3.m_Log, std::vector<std::string>{std::to_string(GetParam().board) + " on"});
}

// Models 64 and 70 raise both events, 65 only the board event. Board 9 is not in the list and
// reads as model 0, so it too gets the board event alone.
INSTANTIATE_TEST_SUITE_P(Models, EngineMuteTest,
                         ::testing::Values(MuteCase{1, {"ferrypad 1 on", "board 1 on"}}, MuteCase{2, {"board 2 on"}},
                                           MuteCase{3, {"ferrypad 3 on", "board 3 on"}},
                                           MuteCase{9, {"board 9 on"}}));

// ---------------------------------------------------------------------------
// Shared engine

TEST(EngineSingleInstanceTest, CountsItsUsers) {
    RemovePortFile();
    CVXSDKInternal::ReleaseSingleInstance();  // none yet: nothing happens
    EXPECT_EQ(CVXSDKInternalTesting::SingleInstance(), nullptr);

    // The second call returns the first object and raises the count to 2, so each create needs its
    // own release. The engine goes with the last one, and the connection manager's global pointer
    // and count are cleared too.
    CVXSDKInternal* first = CVXSDKInternal::CreateSingleInstance(2);
    CVXSDKInternal* second = CVXSDKInternal::CreateSingleInstance(2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(CVXSDKInternalTesting::SingleInstanceCount(), 2);
    CVXSDKInternal::ReleaseSingleInstance();
    EXPECT_EQ(CVXSDKInternalTesting::SingleInstance(), first);
    EXPECT_EQ(CVXSDKInternalTesting::SingleInstanceCount(), 1);
    CVXSDKInternal::ReleaseSingleInstance();
    EXPECT_EQ(CVXSDKInternalTesting::SingleInstance(), nullptr);
    EXPECT_EQ(pConnManager_G, nullptr);
    EXPECT_EQ(iCMRefCount_G, 0);
}

TEST(EngineConnectTest, PortZeroOrNoServiceReturnsFalse) {
    RemovePortFile();
    CVXSDKInternal engine(nullptr, 2);
    EXPECT_FALSE(engine.ConnectToServer(0));
    EXPECT_FALSE(engine.IsConnected());
    EXPECT_TRUE(CVXSDKInternalTesting::HasFinder(engine));
    EXPECT_FALSE(CVXSDKInternalTesting::UsesMulticast(engine));
}

// ---------------------------------------------------------------------------
// Window state under concurrent use

// The primary and XY-target windows are written by the program's calls and
// by the dispatch of message 118 while other threads read them: each access
// takes the window-state lock (a race here is what ThreadSanitizer reports).
TEST_F(EngineUnitTest, WindowStateIsReadAndWrittenFromSeveralThreadsAtOnce) {
    const int kRounds = 2000;
    // Set when a read returns a value that no thread ever wrote.
    std::atomic<bool> torn(false);
    // Attaching with the flag makes 0x101 the primary window and detaching empties it, so readers
    // may see 0x101 or 0. Working in pairs keeps the registry from growing over the rounds.
    std::thread writer([&] {
        CVXSDKWnd window(0x101);
        for (int i = 0; i < kRounds; ++i) {
            m_pEngine->AttachHWND(window, true);
            m_pEngine->DetachWnd(window);
        }
    });
    std::thread dispatcher([&] {
        CSmartPointer<MessageIntf> message;
        CVariableIntMessage::Create(&message, 118, 6, 10, 20, 0, 0, 9, 0x202);
        CSmartPointer<MessageBufferIntf> buffer = Serialized(message);
        for (int i = 0; i < kRounds; ++i) {
            // No handler is set, so the message is dispatched inside this call and its last value,
            // 0x202, becomes the XY target on this thread. The next line overwrites it with 0x303.
            m_pEngine->OnMessageReceived(buffer);
            m_pEngine->SetXYDestinationWnd(CVXSDKWnd(0x303));
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        const unsigned long primary = m_pEngine->GetPrimaryWnd().GetWindow();
        const unsigned long target = m_pEngine->GetXYDestinationWnd().GetWindow();
        if ((primary != 0 && primary != 0x101) || (target != 0 && target != 0x202 && target != 0x303))
            torn.store(true);
    }
    // Both threads use the engine and locals of this test by reference, so they must end before
    // TearDown deletes the engine. A thread object destroyed unjoined would end the program.
    writer.join();
    dispatcher.join();
    EXPECT_FALSE(torn.load());
}
