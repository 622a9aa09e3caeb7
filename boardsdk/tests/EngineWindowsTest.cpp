// The engine's window and process registry against the simulated board
// service: every message it sends on the wire, the remembering rules of the
// mouse-event and gesture registrations, the full replay after a restart
// driven through the public operations, the attached-window queries, the
// window-addressed events and the operations that do nothing here.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EngineSimSupport.h"

using namespace enginetest;
using boardsim::Bytes;
using boardsim::CBoardSim;
using boardsim::EncodeVarData;
using boardsim::SLoggedFrame;
using boardsim::SVarItem;

namespace {

CVXSDKWnd Wnd(unsigned long id) { return CVXSDKWnd(id); }

// ---------------------------------------------------------------------------
// The wire table

struct WireCase {
    // Names the generated test, so it must be unique in the table and contain only letters, digits
    // or underscores.
    const char* name;
    // Takes the engine as an argument because the table is built before any engine exists.
    std::function<int(CVXSDKInternal&)> call;
    int status;
    int32_t id;
    uint8_t type;  // 1 one-way, 2 blocking request
    // The payload is compared byte for byte, so a change in the number, order or type of the
    // values shows up.
    Bytes content;
};
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

// Each row is run against a fresh connected engine. The mouse rows fix the narrowing of the value:
// 300 is 0x12C and goes out as its low byte 0x2C, 44, whereas -1 is sent as it is and not as 255.
// Gesture values are not cut, so 300 stays 300.
const WireCase kWire[] = {
    {"AttachHWND", [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.AttachHWND(w, true); }, 0, 14, 1,
     IntBool(0x101, true)},
    {"SendRegisterProjectedWindow",
     [](CVXSDKInternal& e) {
         // The lambda returns a fixed 0 to fit the table, so this row checks only the frame: the
         // same message 14 that AttachHWND sends.
         CVXSDKWnd w = Wnd(0x102);
         e.SendRegisterProjectedWindow(w, false);
         return 0;
     },
     0, 14, 1, IntBool(0x102, false)},
    {"DetachWnd", [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.DetachWnd(w); }, 0, 26, 1,
     Ints({0x101})},
    {"AttachProcess", [](CVXSDKInternal& e) { return e.AttachProcess(4321, true); }, 0, 283, 1, IntBool(4321, true)},
    {"DetachProcess", [](CVXSDKInternal& e) { return e.DetachProcess(4321, false); }, 0, 282, 1, Ints({4321})},
    {"SendMouseEvents", [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.SendMouseEvents(w, 2, 7); }, 0, 21,
     1, Ints({0x101, 2, 7})},
    {"SendMouseEventsValueCutToItsLowByte",
     [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.SendMouseEventsInternal(w, 2, 300); }, 0, 21, 1,
     Ints({0x101, 2, 44})},
    {"SendMouseEventsMinusOneKept",
     [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.SendMouseEventsInternal(w, 2, -1); }, 0, 21, 1,
     Ints({0x101, 2, -1})},
    {"SendGestures", [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.SendGestures(w, 3, 300); }, 0, 295, 1,
     Ints({0x101, 3, 300})},
    {"SendVideoDisplayWindow",
     [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.SendVideoDisplayWindow(w, true, 9); }, 0, 342, 1,
     Ints({0x101, 1, 9})},
    {"AllowFocusForSDKContacts",
     [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.AllowFocusForSDKContacts(w, true); }, 0, 300, 1,
     Ints({0x101, 1})},
    {"AttachOrient", [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x303); return e.AttachOrient(w, false); }, 0, 98, 1,
     Ints({0x303})},
    {"DetachOrient", [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x303); return e.DetachOrient(w); }, 0, 99, 1, Bytes()},
    {"SendRegisterProjectedWindowByNameW",
     [](CVXSDKInternal& e) { return e.SendRegisterProjectedWindowByNameW(L"Board view", true); }, 0, 18, 2,
     EncodeVarData({SVarItem::StringW("Board view"), SVarItem::Boolean(true)})},
    {"SendRegisterProjectedWindowByNameA",
     [](CVXSDKInternal& e) { return e.SendRegisterProjectedWindowByNameA("Board view", false); }, 0, 18, 2,
     EncodeVarData({SVarItem::StringA("Board view"), SVarItem::Boolean(false)})},
    {"GetAttachedWndList",
     [](CVXSDKInternal& e) {
         // These query rows look at the request alone, a blocking message without payload. What
         // the list calls make of the reply is tested further down.
         CVXSDKWnd* windows = nullptr;
         int count = -1;
         return e.GetAttachedWndList(&windows, count);
     },
     0, 209, 2, Bytes()},
    {"GetAttachedWndListEx",
     [](CVXSDKInternal& e) {
         _VXSDK_WND_LIST_EX* windows = nullptr;
         int count = -1;
         return e.GetAttachedWndListEx(&windows, count);
     },
     0, 320, 2, Bytes()},
    {"GetAttachedWndListEx2",
     [](CVXSDKInternal& e) {
         _VXSDK_WND_LIST_EX* windows = nullptr;
         int count = -1;
         return e.GetAttachedWndListEx2(&windows, count);
     },
     0, 330, 2, Bytes()},
};

class EngineWindowWireTest : public EngineSimTest, public ::testing::WithParamInterface<WireCase> {};

}  // namespace

// A call must lead to exactly one frame. ConnectEngine returns the position in the simulator's log
// after connecting, so the frames of the connection itself are not counted.
TEST_P(EngineWindowWireTest, SendsOneMessageOfItsShape) {
    const WireCase& c = GetParam();
    const size_t before = ConnectEngine();
    EXPECT_EQ(c.call(*m_pEngine), c.status);
    const std::vector<SLoggedFrame> sent = SentSince(before);
    // Has to stop the test when it fails, since the lines below read the first element.
    ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(Ids(sent));
    EXPECT_EQ(sent[0].iId, c.id);
    EXPECT_EQ(sent[0].ucType, c.type);
    EXPECT_EQ(sent[0].content, c.content) << boardsim::ToHex(sent[0].content);
    EXPECT_TRUE(m_pSim->Errors().empty()) << ::testing::PrintToString(m_pSim->Errors());
}

INSTANTIATE_TEST_SUITE_P(Messages, EngineWindowWireTest, ::testing::ValuesIn(kWire),
                         [](const ::testing::TestParamInfo<WireCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Sends while disconnected: the registry still changes, or -3 and nothing

namespace {

struct DisconnectedCase {
    const char* name;
    std::function<int(CVXSDKInternal&)> call;
    int status;
};
void PrintTo(const DisconnectedCase& c, std::ostream* os) { *os << c.name; }

// Two groups: attaching or detaching a window or process succeeds with 0 because it changes the
// engine's own registry, which a later connection can replay. The other rows need the service and
// report -3. DetachWnd gives 0 even for a window that was never attached.
const DisconnectedCase kDisconnected[] = {
    {"AttachHWND", [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.AttachHWND(w, true); }, 0},
    {"DetachWnd", [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.DetachWnd(w); }, 0},
    {"AttachProcess", [](CVXSDKInternal& e) { return e.AttachProcess(7, true); }, 0},
    {"DetachProcess", [](CVXSDKInternal& e) { return e.DetachProcess(7, true); }, 0},
    {"SendMouseEvents", [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.SendMouseEvents(w, 1, 2); }, -3},
    {"SendGestures", [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.SendGestures(w, 1, 2); }, -3},
    {"SendVideoDisplayWindow",
     [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.SendVideoDisplayWindow(w, true, 1); }, -3},
    {"AllowFocusForSDKContacts",
     [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x101); return e.AllowFocusForSDKContacts(w, false); }, -3},
    {"AttachOrient", [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x303); return e.AttachOrient(w, true); }, -3},
    {"DetachOrient", [](CVXSDKInternal& e) { CVXSDKWnd w = Wnd(0x303); return e.DetachOrient(w); }, -3},
    {"SendRegisterProjectedWindowByNameW",
     [](CVXSDKInternal& e) { return e.SendRegisterProjectedWindowByNameW(L"x", true); }, -3},
    {"GetAttachedWndList",
     [](CVXSDKInternal& e) {
         CVXSDKWnd* windows = nullptr;
         int count = 0;
         return e.GetAttachedWndList(&windows, count);
     },
     -3},
    {"GetAttachedWndListEx2",
     [](CVXSDKInternal& e) {
         _VXSDK_WND_LIST_EX* windows = nullptr;
         int count = 0;
         return e.GetAttachedWndListEx2(&windows, count);
     },
     -3},
};

class EngineWindowDisconnectedTest : public EngineSimTest, public ::testing::WithParamInterface<DisconnectedCase> {};

}  // namespace

// A disconnected engine must neither send nor keep frames for later delivery to the log.
TEST_P(EngineWindowDisconnectedTest, SendsNothing) {
    StartSim();
    // The simulator is stopped before the engine is created, so the engine never connects. The log
    // can then be required to be empty, without subtracting any connection frames.
    m_pSim->Stop();
    NewEngine();
    ASSERT_FALSE(m_pEngine->IsConnected());
    EXPECT_EQ(GetParam().call(*m_pEngine), GetParam().status);
    EXPECT_TRUE(m_pSim->Log().empty());
}

INSTANTIATE_TEST_SUITE_P(Operations, EngineWindowDisconnectedTest, ::testing::ValuesIn(kDisconnected),
                         [](const ::testing::TestParamInfo<DisconnectedCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Primary window and registry edge cases

TEST_F(EngineSimTest, AttachingAnEmptyWindowRegistersAndSendsNothing) {
    const size_t before = ConnectEngine();
    CVXSDKWnd empty;
    EXPECT_EQ(m_pEngine->AttachHWND(empty, true), 0);
    EXPECT_TRUE(m_pEngine->GetPrimaryWnd().IsEmpty());
    EXPECT_EQ(m_pEngine->SetWindowLevelForWnd(empty, 2), 0);
    EXPECT_EQ(Ids(SentSince(before)), std::vector<int32_t>());
}

// The first window attached with the flag stays primary when a second one follows. Detaching it
// does not promote the second, which is still registered, so the primary window is empty until
// something sets it again.
TEST_F(EngineSimTest, DetachingTheFirstOfTwoWindowsEmptiesThePrimaryWindow) {
    ConnectEngine();
    CVXSDKWnd first = Wnd(0x101);
    CVXSDKWnd second = Wnd(0x202);
    m_pEngine->AttachHWND(first, true);
    m_pEngine->AttachHWND(second, true);
    EXPECT_EQ(m_pEngine->GetPrimaryWnd().GetWindow(), 0x101u);
    m_pEngine->DetachWnd(first);
    EXPECT_TRUE(m_pEngine->GetPrimaryWnd().IsEmpty());
    // SetWindowLevelForWnd serves as a probe in these tests: it returns 1 for a registered window
    // and 0 for one that is not.
    EXPECT_EQ(m_pEngine->SetWindowLevelForWnd(second, 1), 1);
}

// Attaching does not look for an existing entry, not even when only the flag differs. Each detach
// takes away one entry, so the calls have to be paired: the probe gives 1 after the first detach
// and 0 after the second.
TEST_F(EngineSimTest, AWindowAttachedTwiceIsRegisteredTwiceAndDetachedOnceAtATime) {
    ConnectEngine();
    CVXSDKWnd window = Wnd(0x101);
    m_pEngine->AttachHWND(window, true);
    m_pEngine->AttachHWND(window, false);
    m_pEngine->DetachWnd(window);
    EXPECT_EQ(m_pEngine->SetWindowLevelForWnd(window, 1), 1);
    m_pEngine->DetachWnd(window);
    EXPECT_EQ(m_pEngine->SetWindowLevelForWnd(window, 1), 0);
}

// Process 0 is a special case: with the flag it clears the primary window, and no 282 goes out.
// The single 14 in the log comes from the attach above.
TEST_F(EngineSimTest, DetachProcessZeroWithTheFlagEmptiesThePrimaryWindowAndSendsNothing) {
    const size_t before = ConnectEngine();
    CVXSDKWnd window = Wnd(0x101);
    m_pEngine->AttachHWND(window, true);
    EXPECT_EQ(m_pEngine->DetachProcess(0, true), 0);
    EXPECT_TRUE(m_pEngine->GetPrimaryWnd().IsEmpty());
    EXPECT_EQ(Ids(SentSince(before)), (std::vector<int32_t>{14}));
}

// The flag decides whether an orientation window also becomes the primary window. Detaching it
// clears the primary window again.
TEST_F(EngineSimTest, OrientationWindowWithTheFlagBecomesThePrimaryWindowUntilDetached) {
    ConnectEngine();
    CVXSDKWnd orient = Wnd(0x303);
    EXPECT_EQ(m_pEngine->AttachOrient(orient, true), 0);
    EXPECT_EQ(m_pEngine->GetPrimaryWnd().GetWindow(), 0x303u);
    EXPECT_EQ(m_pEngine->DetachOrient(orient), 0);
    EXPECT_TRUE(m_pEngine->GetPrimaryWnd().IsEmpty());
}

// ---------------------------------------------------------------------------
// Remembering rules and the replay

namespace {

// One frame of the replay; its place in the expected list is its place on the wire.
struct ExpectedFrame {
    int32_t id;
    Bytes content;
};

// Registers everything the replay sends again, through the public
// operations.
void RememberEverything(CVXSDKInternal& engine) {
    engine.SendToolChanges(2);
    engine.SendMultiPointContacts(true);
    // Set in the order 3, 1 on purpose: the replay sends them sorted by key, 1 before 3.
    engine.SetApplicationSetting(3, 9);
    engine.SetApplicationSetting(1, 7);
    engine.SetAttributionState(4);
    engine.SetMarkerApp(true);
    CVXSDKWnd first = Wnd(0x101);
    CVXSDKWnd second = Wnd(0x202);
    CVXSDKWnd unregistered = Wnd(0x909);
    engine.AttachHWND(first, true);
    // Entries are kept per value. Value 5 is registered with flag 1, value 6 with flag 2, and the
    // third call changes the flag of value 5 to 4. The replay therefore sends 4,5 and then 2,6:
    // the update keeps its old place.
    engine.SendGestures(first, 1, 5);
    engine.SendGestures(first, 2, 6);
    engine.SendGestures(first, 4, 5);  // same value: only the flag changes
    // Same value 3: the flag 1 becomes 5; another value is appended.
    engine.SendMouseEvents(first, 1, 3);
    engine.SendMouseEvents(first, 5, 3);
    // Remembered as a second entry beside value 3; in the replay it goes out as 44, the low byte
    // of 300.
    engine.SendMouseEvents(first, 2, 300);
    engine.AttachHWND(second, false);
    engine.SetWindowLevelForWnd(second, 3);  // nothing to send on this platform
    engine.SendMouseEvents(second, 1, -1);
    engine.SendMouseEvents(unregistered, 1, 1);  // sent, not remembered
    engine.AttachProcess(1234, true);
    engine.AttachProcess(5678, false);
    // Attached and detached again, so process 9999 must not appear in the replay, whereas 1234 and
    // 5678 do.
    engine.AttachProcess(9999, false);
    engine.DetachProcess(9999, false);
    engine.SendRegisterDataMonitor();
    // Comes last because the restart tests take message 333 as the sign that the replay is
    // complete.
    engine.SendVolumeMuteEvents(true);
}

}  // namespace

// The engine has to restore its registrations on its own after the service comes back. The test
// compares the complete frame list of the second connection, so an extra, missing or misplaced
// frame fails it.
TEST_F(EngineSimTest, RestartReportsZeroBoardsThenReplaysEveryRegistrationInOrder) {
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_TRUE(m_pEngine->IsConnected());
    CRecordingMainHandler& handler = m_Handler;
    m_pEngine->SetVXSDK2EventHandler(&handler);
    ASSERT_EQ(m_pEngine->GetConnectedBoardCount(), 2);
    RememberEverything(*m_pEngine);
    // The first 333 must reach the simulator before the restart, because the wait below counts two
    // of them.
    m_pEngine->SendFlushMessage();

    ASSERT_TRUE(sim.Restart(300));
    // The first 333 was sent by RememberEverything, the second ends the replay. After it the frame
    // list of the new connection can be read.
    ASSERT_TRUE(sim.WaitForMessageCount(333, 2, kWaitMs));
    ASSERT_TRUE(handler.WaitForCalls(3, kWaitMs));

    // Zero boards first, read inside the handler without waiting for a
    // request that cannot be answered; then the fresh list.
    EXPECT_EQ(handler.Counts(), (std::vector<int>{2, 0, 2}));
    EXPECT_LT(handler.ElapsedMs()[1], 5000);

    // The replay follows its own order, not that of the calls: general settings, then each window
    // with its gestures before its mouse events, then the processes, and the two event
    // registrations at the end. Window 0x909 was never attached and process 9999 was detached, so
    // neither has a frame.
    const std::vector<ExpectedFrame> expected = {
        {1, Ints({2})},
        {16, Bytes()},
        {27, Ints({2})},
        {284, Ints({1})},
        {329, Ints({1, 7})},
        {329, Ints({3, 9})},
        {345, Ints({4})},
        {144, Ints({1})},
        {14, IntBool(0x101, true)},
        {295, Ints({0x101, 4, 5})},
        {295, Ints({0x101, 2, 6})},
        {21, Ints({0x101, 5, 3})},
        {21, Ints({0x101, 2, 44})},
        {14, IntBool(0x202, false)},
        {21, Ints({0x202, 1, -1})},
        {283, IntBool(1234, true)},
        {283, IntBool(5678, false)},
        {92, Bytes()},
        {333, Ints({1})},
    };
    const std::vector<SLoggedFrame> frames = FramesOf(sim, 2);
    // Has to stop the test on a wrong count, because the loop uses one index for both lists.
    ASSERT_EQ(frames.size(), expected.size()) << ::testing::PrintToString(Ids(frames));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(frames[i].iId, expected[i].id) << "frame " << i;
        // The first frame is compared by id only.
        if (i > 0) {
            EXPECT_EQ(frames[i].content, expected[i].content) << "frame " << i << " id " << expected[i].id;
        }
    }
    EXPECT_TRUE(sim.Errors().empty()) << ::testing::PrintToString(sim.Errors());
}

// While an orientation window is attached, the replay sends 98 for it instead of the window list.
// The frames 14, 295 and 21 are missing, and so is the marker frame 144; the general settings, the
// processes and the event registrations are still sent.
TEST_F(EngineSimTest, RestartWithAnOrientationWindowReattachesOnlyThatWindow) {
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_TRUE(m_pEngine->IsConnected());
    RememberEverything(*m_pEngine);
    CVXSDKWnd orient = Wnd(0x303);
    ASSERT_EQ(m_pEngine->AttachOrient(orient, true), 0);
    m_pEngine->SendFlushMessage();

    ASSERT_TRUE(sim.Restart(300));
    ASSERT_TRUE(sim.WaitForMessageCount(333, 2, kWaitMs));
    const std::vector<SLoggedFrame> frames = FramesOf(sim, 2);
    EXPECT_EQ(Ids(frames), (std::vector<int32_t>{1, 16, 27, 284, 329, 329, 345, 98, 283, 283, 92, 333}));
    // The ids alone do not show which window was attached again, so the payload of the 98 is
    // checked too.
    for (const SLoggedFrame& f : frames)
        if (f.iId == 98) {
            EXPECT_EQ(f.content, Ints({0x303}));
        }
}

// Detaching the orientation window must also make the engine forget it. The replay then goes back
// to the window list: 14 for the attached window and no 98.
TEST_F(EngineSimTest, RestartAfterTheOrientationWindowWasDetachedReplaysTheWindowList) {
    CBoardSim& sim = StartSim();
    NewEngine();
    ASSERT_TRUE(m_pEngine->IsConnected());
    CVXSDKWnd window = Wnd(0x101);
    CVXSDKWnd orient = Wnd(0x303);
    m_pEngine->AttachHWND(window, true);
    m_pEngine->AttachOrient(orient, true);
    m_pEngine->DetachOrient(orient);
    // Registered only to give the replay a last frame, 333, that the test can wait for.
    m_pEngine->SendVolumeMuteEvents(true);
    m_pEngine->SendFlushMessage();

    ASSERT_TRUE(sim.Restart(300));
    ASSERT_TRUE(sim.WaitForMessageCount(333, 2, kWaitMs));
    EXPECT_EQ(Ids(FramesOf(sim, 2)), (std::vector<int32_t>{1, 16, 14, 333}));
}

// ---------------------------------------------------------------------------
// Attached-window queries

namespace {

// The ids follow one another as 32-bit values without a count, so the receiver has to work out the
// number from the length: two ids are eight bytes.
Bytes WindowIdBuffer(std::initializer_list<uint32_t> ids) {
    boardsim::CWireWriter w;
    for (uint32_t id : ids) w.U32(id);
    return w.Data();
}

}  // namespace

TEST_F(EngineSimTest, AttachedWindowListTwiceReplacesTheFirstArray) {
    ConnectEngine();
    // The second id has its top bit set. Read as a signed int and widened to a 64-bit unsigned
    // long, it would come out as 0xFFFFFFFF80000202, which the check below would catch.
    m_pSim->SetReplyItems(209, {SVarItem::Buffer(WindowIdBuffer({0x101, 0x80000202u}))});
    CVXSDKWnd* windows = nullptr;
    int count = 0;
    ASSERT_EQ(m_pEngine->GetAttachedWndList(&windows, count), 0);
    ASSERT_EQ(count, 2);
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(windows[0].GetWindow(), 0x101u);
    EXPECT_EQ(windows[1].GetWindow(), 0x80000202u);

    // The second call frees the first array (the sanitizer build sees a
    // leak or a double free) and hands out its own.
    m_pSim->SetReplyItems(209, {SVarItem::Buffer(WindowIdBuffer({0x303}) + std::string("\x01\x02", 2))});
    // The reply holds six bytes: one whole id of four and two left over. The remainder is ignored,
    // so the count is 1 and the call still succeeds.
    ASSERT_EQ(m_pEngine->GetAttachedWndList(&windows, count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(windows[0].GetWindow(), 0x303u);
}

TEST_F(EngineSimTest, EmptyAttachedWindowListGivesZeroAndNull) {
    ConnectEngine();
    // A first answer with one window gives the pointer and the count values that the empty answer
    // then has to clear.
    m_pSim->SetReplyItems(209, {SVarItem::Buffer(WindowIdBuffer({0x101}))});
    CVXSDKWnd* windows = nullptr;
    int count = 0;
    ASSERT_EQ(m_pEngine->GetAttachedWndList(&windows, count), 0);
    ASSERT_EQ(count, 1);
    m_pSim->SetReplyItems(209, {SVarItem::Buffer(Bytes())});
    // An empty list is a success, not an error: the caller gets 0 as the result, a count of 0 and
    // a null pointer.
    EXPECT_EQ(m_pEngine->GetAttachedWndList(&windows, count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(windows, nullptr);
}

// A failed query must leave the caller's variables alone. A reply that holds no buffer gives -1,
// whether it has a wrong item or none; a missing reply gives -2.
TEST_F(EngineSimTest, AttachedWindowListThatIsNotABufferIsRefused) {
    ConnectEngine();
    CVXSDKWnd sentinel = Wnd(0x777);
    // Points to a local object with a count of 5, so that any write to the outputs shows. It also
    // means that a failing call must not free what the pointer refers to.
    CVXSDKWnd* windows = &sentinel;
    int count = 5;
    m_pSim->SetReplyItems(209, {SVarItem::Int32(0x101)});
    EXPECT_EQ(m_pEngine->GetAttachedWndList(&windows, count), -1);
    EXPECT_EQ(windows, &sentinel);
    EXPECT_EQ(count, 5);
    m_pSim->SetReplyItems(209, {});
    EXPECT_EQ(m_pEngine->GetAttachedWndList(&windows, count), -1);
    m_pSim->SetReplyFault(209, boardsim::EReplyFault::NoReply);
    EXPECT_EQ(m_pEngine->GetAttachedWndList(&windows, count), -2);
    EXPECT_EQ(windows, &sentinel);
}

// Message 330 returns flat groups of three ints: window, second and third value. Seven ints make
// two entries and the odd one is dropped.
TEST_F(EngineSimTest, ExtendedWindowListOfSevenIntsYieldsTwoEntries) {
    ConnectEngine();
    m_pSim->SetReplyInts(330, {0x101, 2, 3, 0x202, 5, 6, 7});
    _VXSDK_WND_LIST_EX* windows = nullptr;
    int count = 0;
    ASSERT_EQ(m_pEngine->GetAttachedWndListEx2(&windows, count), 0);
    ASSERT_EQ(count, 2);
    // Join gets the third value before the second, so the group 0x101, 2, 3 reads as 257,3,2.
    EXPECT_EQ(Join(windows[0].wnd.GetWindow(), windows[0].iThird, windows[0].iSecond), "257,3,2");
    EXPECT_EQ(Join(windows[1].wnd.GetWindow(), windows[1].iThird, windows[1].iSecond), "514,6,5");

    // Two ints do not fill one group. The call succeeds with a count of 0 and replaces the earlier
    // array with null.
    m_pSim->SetReplyInts(330, {0x101, 2});
    ASSERT_EQ(m_pEngine->GetAttachedWndListEx2(&windows, count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(windows, nullptr);

    // Message 320 uses pairs, so four ints make two entries. There is no third value on the wire,
    // and the field reads 0.
    m_pSim->SetReplyInts(320, {0x101, 2, 0x202, 4});
    ASSERT_EQ(m_pEngine->GetAttachedWndListEx(&windows, count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(Join(windows[1].wnd.GetWindow(), windows[1].iThird, windows[1].iSecond), "514,0,4");
}

// ---------------------------------------------------------------------------
// Operations that do nothing on this platform

namespace {

struct NoOpCase {
    const char* name;
    std::function<int(CVXSDKInternal&, CVXSDKWnd&)> call;
    // For rows whose lambda ends in a fixed 0 this says nothing about the engine; for the others
    // it is the engine's own result.
    int result;
};
void PrintTo(const NoOpCase& c, std::ostream* os) { *os << c.name; }

// Of the calls that return a result, UpdateWindowInList reports 0 and the others -4, so a program
// can tell that those did not work here.
const NoOpCase kNoOps[] = {
    {"InitializeWnd", [](CVXSDKInternal& e, CVXSDKWnd& w) { e.InitializeWnd(w); return 0; }, 0},
    {"GetWindowWithFocus", [](CVXSDKInternal& e, CVXSDKWnd& w) { e.GetWindowWithFocus(w); return 0; }, 0},
    {"AttachMarker", [](CVXSDKInternal& e, CVXSDKWnd& w) { e.AttachMarker(w); return 0; }, 0},
    {"AttachAnnWnd", [](CVXSDKInternal& e, CVXSDKWnd& w) { e.AttachAnnWnd(w); return 0; }, 0},
    {"DetachAnnWnd", [](CVXSDKInternal& e, CVXSDKWnd& w) { e.DetachAnnWnd(w); return 0; }, 0},
    {"UpdateWindowInList", [](CVXSDKInternal& e, CVXSDKWnd& w) { return e.UpdateWindowInList(w); }, 0},
    {"WindowMoved", [](CVXSDKInternal& e, CVXSDKWnd& w) { return e.WindowMoved(w); }, -4},
    {"WindowHasFocus", [](CVXSDKInternal& e, CVXSDKWnd& w) { return e.WindowHasFocus(w, true); }, -4},
    {"WindowLevel", [](CVXSDKInternal& e, CVXSDKWnd& w) { return e.WindowLevel(w, 2); }, -4},
    {"GetWindowWithFocusEx", [](CVXSDKInternal& e, CVXSDKWnd& w) { return e.GetWindowWithFocusEx(w); }, -4},
    {"AttachHWNDWithMsgWnd",
     [](CVXSDKInternal& e, CVXSDKWnd& w) {
         CVXSDKWnd message = Wnd(0x505);
         return e.AttachHWNDWithMsgWnd(w, message, true);
     },
     -4},
};

class EngineWindowNoOpTest : public EngineSimTest, public ::testing::WithParamInterface<NoOpCase> {};

}  // namespace

// Runs on a connected engine, so the missing frames are due to the operation and not to a missing
// connection.
TEST_P(EngineWindowNoOpTest, ReturnsItsResultAndSendsNothing) {
    const size_t before = ConnectEngine();
    CVXSDKWnd window = Wnd(0x101);
    EXPECT_EQ(GetParam().call(*m_pEngine, window), GetParam().result);
    // The window is passed by reference; the focus queries in particular must not write another id
    // into it.
    EXPECT_EQ(window.GetWindow(), 0x101u);
    EXPECT_EQ(Ids(SentSince(before)), std::vector<int32_t>());
}

INSTANTIATE_TEST_SUITE_P(ThisPlatform, EngineWindowNoOpTest, ::testing::ValuesIn(kNoOps),
                         [](const ::testing::TestParamInfo<NoOpCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Window-addressed events from the service

namespace {

// Log lines begin with 2 for this family and 3 for the other, so one log shows both the order and
// the receiver. This class does not override OnGestureDownEx, which is why an extended down shows
// up for family 3 alone.
class CGestureHandler2 : public CVXSDK2AdvancedEventHandler {
public:
    explicit CGestureHandler2(CEventLog& log) : m_Log(log) {}
    void OnGestureDown(int a, CVXSDKWnd& w, VXSDK_GESTURE_TYPE t, int b, int c, float x, float y) override {
        m_Log.Add("2 down " + Join(a, w.GetWindow(), t, b, c, x, y));
    }
    void OnGestureMove(int a, CVXSDKWnd& w, VXSDK_GESTURE_TYPE t, int b, int c, float x, float y) override {
        m_Log.Add("2 move " + Join(a, w.GetWindow(), t, b, c, x, y));
    }
    // None of the messages pushed below should end here: the gesture with state 2 and full values
    // is an extended one. A line from this method would break the comparison.
    void OnGestureUp(int a, CVXSDKWnd& w, VXSDK_GESTURE_TYPE t, int b, int c, float x, float y) override {
        m_Log.Add("2 up " + Join(a, w.GetWindow(), t, b, c, x, y));
    }
    void OnGestureUpEx(int a, CVXSDKWnd& w, VXSDK_GESTURE_TYPE t, int b, int c, float x, float y, int d, int e, int f,
                       int g) override {
        m_Log.Add("2 upex " + Join(a, w.GetWindow(), t, b, c, x, y, d, e, f, g));
    }
    void OnWindowState(_VXSDK_WINDOW_STATE s, CVXSDKWnd w, _VXSDK_WND_FLAGS f, int v) override {
        m_Log.Add("2 state " + Join(s, w.GetWindow(), f, v));
    }

private:
    CEventLog& m_Log;
};

// Overrides only the two down events and the window state. Move and up events therefore leave no
// line of family 3, although the handler is registered.
class CGestureHandler3 : public CVXSDK3AdvancedEventHandler {
public:
    explicit CGestureHandler3(CEventLog& log) : m_Log(log) {}
    void OnGestureDown(int a, CVXSDKWnd& w, VXSDK_GESTURE_TYPE t, int b, int c, float x, float y) override {
        m_Log.Add("3 down " + Join(a, w.GetWindow(), t, b, c, x, y));
    }
    void OnGestureDownEx(int a, CVXSDKWnd& w, VXSDK_GESTURE_TYPE t, int b, int c, float x, float y, int d, int e,
                         int f, int g) override {
        m_Log.Add("3 downex " + Join(a, w.GetWindow(), t, b, c, x, y, d, e, f, g));
    }
    void OnWindowState(_VXSDK_WINDOW_STATE s, CVXSDKWnd w, _VXSDK_WND_FLAGS f, int v) override {
        m_Log.Add("3 state " + Join(s, w.GetWindow(), f, v));
    }

private:
    CEventLog& m_Log;
};

Bytes Gesture(int state, std::initializer_list<SVarItem> extra = {}) {
    std::vector<SVarItem> items = {SVarItem::Int32(state), SVarItem::Int32(11),      SVarItem::Int32(0x101),
                                   SVarItem::Int32(4),     SVarItem::Int32(12),      SVarItem::Int32(13),
                                   SVarItem::Float(1.5f),  SVarItem::Float(-2.25f)};
    items.insert(items.end(), extra.begin(), extra.end());
    return EncodeVarData(items);
}

}  // namespace

TEST_F(EngineSimTest, GestureAndWindowStateEventsReachBothAdvancedFamilies) {
    ConnectEngine();
    CEventLog log;
    CGestureHandler2 sdk2(log);
    CGestureHandler3 sdk3(log);
    m_pEngine->SetVXSDK2AdvancedEventHandler(&sdk2);
    m_pEngine->AddVXSDK3AdvancedEventHandler(&sdk3);

    const SVarItem i21 = SVarItem::Int32(21), i22 = SVarItem::Int32(22), i23 = SVarItem::Int32(23),
                   i24 = SVarItem::Int32(24);
    // Message 296 raises the plain events and 325 the extended ones. State 0 is down, 1 is move
    // and 2 is up.
    m_pSim->PushEvent(296, Gesture(0));
    m_pSim->PushEvent(296, Gesture(1));
    m_pSim->PushEvent(296, Gesture(3));  // no such state: nothing
    m_pSim->PushEvent(325, Gesture(0, {i21, i22, i23, i24}));
    m_pSim->PushEvent(325, Gesture(2, {i21, i22, i23, i24}));
    // A list shorter than the values asked for is not read at all: every
    // value stays 0, the state too.
    m_pSim->PushEvent(325, Gesture(1));
    // The four values reach OnWindowState in wire order: state 3, window 0x202, logged as 514,
    // flags 8 and value 9.
    m_pSim->PushEvent(332, Ints({3, 0x202, 8, 9}));
    m_pSim->PushEvent(332, Ints({3, 0x202}));  // does not decode: nothing
    // Only the state is there, and since the list is too short even this 2 is not read. State 0
    // makes it a down event with zeros, seen by both families.
    m_pSim->PushEvent(296, EncodeVarData({SVarItem::Int32(2)}));
    // The pushes give 2, 1, 0, 1, 1, 1, 2, 0 and 2 lines, 10 in all. The ignored messages stand
    // before others that do log, so they have been passed over by the time the tenth line is
    // there.
    ASSERT_TRUE(log.WaitFor(10));
    m_pEngine->SendFlushMessage();
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "2 down 11,257,4,12,13,1.5,-2.25",
                               "3 down 11,257,4,12,13,1.5,-2.25",
                               "2 move 11,257,4,12,13,1.5,-2.25",
                               "3 downex 11,257,4,12,13,1.5,-2.25,21,22,23,24",
                               "2 upex 11,257,4,12,13,1.5,-2.25,21,22,23,24",
                               "3 downex 0,0,0,0,0,0,0,0,0,0,0",
                               "2 state 3,514,8,9",
                               "3 state 3,514,8,9",
                               "2 down 0,0,0,0,0,0,0",
                               "3 down 0,0,0,0,0,0,0",
                           }));
}
