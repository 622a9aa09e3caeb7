// The facade operations that do more than pass their arguments to the engine
// operation of their name, each checked on the wire or by its result against
// the simulated service.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineSimSupport.h"
#include "FacadeTestSupport.h"
#include "VXSDKInternalTestAccess.h"

using namespace enginetest;
using boardsim::Bytes;
using boardsim::CBoardSim;
using boardsim::EReplyFault;
using boardsim::SLoggedFrame;
using boardsim::SVarItem;

namespace {

// Holds the facades and the simulated service for the tests below. It takes no test parameter
// itself: the two suites that run a table each add their own parameter type in a subclass, so a
// plain TEST_F can use this fixture as well.
class FacadeRowsTest : public EngineSimTest {
protected:
    // Brings a row to a known starting point: service up, both engines registered, board list
    // cached. It uses EXPECT and not ASSERT because gtest's ASSERT macros need a function that
    // returns void. The request timeout of 300 is set last, so it limits the row's own requests
    // and not the first board-list fetch.
    SFacades& Start() {
        // The service's boards are not projected; a board not in the cache
        // reads as projected, so a pointer id used unmasked shows.
        CBoardSim& sim = StartSim();
        // Built only once the service runs. The facades in SFacades share two connections between
        // them, hence the count of 2 that the next line waits for.
        m_pFacades.reset(new SFacades);
        EXPECT_TRUE(sim.WaitForRegisteredCount(2, kWaitMs));
        for (CVXSDKInternal* engine : m_pFacades->Engines()) {
            EXPECT_EQ(engine->GetBoardCount(), 3);
            CVXSDKInternalTesting::SetRequestTimeout(*engine, 300);
        }
        // The reference is good until TearDown() resets the pointer.
        return *m_pFacades;
    }
    // Undoes Start() in reverse: the facades go before the base class tears down. In a test that
    // never called Start() the pointer is null and the reset does nothing.
    void TearDown() override {
        m_pFacades.reset();
        EngineSimTest::TearDown();
    }

    std::unique_ptr<SFacades> m_pFacades;
};

// ---------------------------------------------------------------------------
// On the wire

struct SWireRow {
    // Also becomes the last part of the gtest name, so it must be unique within its table and hold
    // only letters, digits and underscores.
    const char* pszName;
    // Makes the one facade call under test; its return value is compared with iResult.
    std::function<int(SFacades&)> Call;
    int iResult;
    // Message number the service must have logged for the call.
    int32_t iWireId;
    // The whole content of that message, compared byte for byte. Bytes() stands for a message
    // without content, not for "any content".
    Bytes content;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of SWireRow.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const SWireRow& c, std::ostream* os) { *os << c.pszName; }

// f.window travels as its number, 0x303. Wide and narrow text must give the same bytes, so the W
// and A rows share one expected content. Board 0 is the case to watch: VXSDKSetToolXML sends it as
// 0, while VXSDKSetBoardToolXMLEx turns a caller's 0 into -1. Where the caller gives no contact
// limit, 0x7FFFFFFF goes out, the largest 32-bit signed value; a limit of 77 goes out as 77.
const SWireRow kWireRows[] = {
    {"SetToolXMLSendsBoard0", [](SFacades& f) { return f.advanced.VXSDKSetToolXMLW(L"<t/>"); }, 0, 25,
     boardsim::EncodeIntString(0, "<t/>")},
    {"SetToolXMLASendsBoard0", [](SFacades& f) { return f.advanced.VXSDKSetToolXMLA("<t/>"); }, 0, 25,
     boardsim::EncodeIntString(0, "<t/>")},
    {"SetBoardToolXMLSendsTheBoard", [](SFacades& f) { return f.advanced.VXSDKSetBoardToolXMLW(4, L"<t/>"); }, 0, 25,
     boardsim::EncodeIntString(4, "<t/>")},
    {"SetBoardToolXMLExSendsBoard0AsMinus1", [](SFacades& f) { return f.advanced.VXSDKSetBoardToolXMLExW(0, L"<t/>"); },
     0, 25, boardsim::EncodeIntString(-1, "<t/>")},
    {"Sdk3SetBoardToolXMLExSendsBoard0AsMinus1",
     [](SFacades& f) { return f.advanced3.VXSDKSetBoardToolXMLExA(0, "<t/>"); }, 0, 25,
     boardsim::EncodeIntString(-1, "<t/>")},
    {"AdvancedCaptureContactsSendsTheLimit", [](SFacades& f) { return f.advanced.VXSDKCaptureContacts(3, 1); }, 0, 297,
     Ints({3, 1, 0x7FFFFFFF})},
    {"Sdk3AdvancedCaptureContactsSendsTheLimit", [](SFacades& f) { return f.advanced3.VXSDKCaptureContacts(3, 1); }, 0,
     297, Ints({3, 1, 0x7FFFFFFF})},
    {"BoardSettingsCaptureContactsSendsTheCallersLimit",
     [](SFacades& f) { return f.settings.VXSDKCaptureContacts(3, 1, 77); }, 0, 297, Ints({3, 1, 77})},
    {"Sdk3BoardSettingsCaptureContactsSendsTheCallersLimit",
     [](SFacades& f) { return f.settings3.VXSDKCaptureContacts(3, 1, 77); }, 0, 297, Ints({3, 1, 77})},
    {"SendXMLToolChangesTrueIsType1", [](SFacades& f) { return f.sdk.VXSDKSendXMLToolChanges(true); }, 0, 27,
     Ints({1})},
    {"SendXMLToolChangesFalseIsType0", [](SFacades& f) { return f.sdk.VXSDKSendXMLToolChanges(false); }, 0, 27,
     Ints({0})},
    {"GetAttachedWndListExAsksForTriples",
     [](SFacades& f) {
         // The row checks the request and the return value only, so the list and count that come
         // back are dropped.
         _VXSDK_WND_LIST_EX* windows = nullptr;
         int count = -1;
         return f.advanced.VXSDKGetAttachedWndListEx(&windows, count);
     },
     0, 330, Bytes()},
    {"Sdk3GetAttachedWndListExAsksForTriples",
     [](SFacades& f) {
         _VXSDK_WND_LIST_EX* windows = nullptr;
         int count = -1;
         return f.advanced3.VXSDKGetAttachedWndListEx(&windows, count);
     },
     0, 330, Bytes()},
    {"StartProximityData", [](SFacades& f) { return f.advanced.VXSDKStartProximityData(2); }, 0, 322, Ints({2})},
    {"RegisterDataMonitor", [](SFacades& f) { return f.advanced3.VXSDKRegisterDataMonitor(); }, 0, 92, Bytes()},
    {"AttachOrientFromSdk2", [](SFacades& f) { return f.settings.VXSDKAttachOrient(f.window); }, 0, 98, Ints({0x303})},
    {"AttachOrientFromSdk3", [](SFacades& f) { return f.settings3.VXSDKAttachOrient(f.window); }, 0, 98, Ints({0x303})},
    {"AttachIsAttachHWND", [](SFacades& f) { return f.sdk.VXSDKAttach(f.window, true); }, 0, 14, IntBool(0x303, true)},
    {"Sdk3AttachIsAttachHWND", [](SFacades& f) { return f.sdk3.VXSDKAttach(f.window, false); }, 0, 14,
     IntBool(0x303, false)},
    {"SetApplicationSetting", [](SFacades& f) { return f.advanced.VXSDKSetApplicationSetting(2, 8); }, 0, 329,
     Ints({2, 8})},
    // A one-way request in SDK3 too: its answer comes as an event.
    {"Sdk3GetTavo3CameraSupportModeIsOneWay", [](SFacades& f) { return f.settings3.VXSDKGetTavo3CameraSupportMode(2); },
     0, 111, Ints({2})},
    // The diagnostics operations under their two names.
    {"TavoStartFlashApp", [](SFacades& f) { return f.diag.VXTavoStartFlashApp(2); }, 0, 124, Ints({2})},
    {"Sdk3TavoStartFlashApp", [](SFacades& f) { return f.diag3.VXSDKTavoStartFlashApp(2); }, 0, 124, Ints({2})},
    {"CameraSettings", [](SFacades& f) { return f.diag.VXGetCameraSettings(2); }, 0, 71, Ints({2})},
    {"Sdk3CameraSettings", [](SFacades& f) { return f.diag3.VXSDKGetCameraSettings(2); }, 0, 71, Ints({2})},
    {"FwVersions", [](SFacades& f) { return f.diag.VXTavoGetFwVersions(2, 1); }, 0, 82, Ints({2, 1})},
    {"Sdk3FwVersions", [](SFacades& f) { return f.diag3.VXSDKGetFwVersions(2, 1); }, 0, 82, Ints({2, 1})},
    {"SendRawInput", [](SFacades& f) { return f.diag.VXSendRawInput(3, 1, 2, 255, 4, true); }, 0, 128,
     Ints({3, 1, 2, 255, 4, 1})},
    {"Sdk3SendRawInput", [](SFacades& f) { return f.diag3.VXSDKSendRawInput(3, 1, 2, 255, 4, true); }, 0, 128,
     Ints({3, 1, 2, 255, 4, 1})},
    // Always 0, once the service has answered.
    {"Flush", [](SFacades& f) { return f.advanced.VXSDKFlush(); }, 0, 8, Bytes()},
};

class FacadeWireTest : public FacadeRowsTest, public ::testing::WithParamInterface<SWireRow> {};

// Checks that the call puts its message on the wire, whichever of the two engines the facade uses.
TEST_P(FacadeWireTest, SendsTheRow) {
    const SWireRow& row = GetParam();
    SFacades& f = Start();
    // A flush returns once the service has answered it, so what Start() sent has been logged by
    // then. Otherwise a late frame could land in the log after it is cleared.
    for (CVXSDKInternal* engine : f.Engines()) engine->SendFlushMessage();
    m_pSim->ClearLog();
    EXPECT_EQ(row.Call(f), row.iResult);
    // A one-way call can return before the service has read its message. The flush follows it on
    // the same connection, so once it is answered the message is in the log. Both engines are
    // flushed because the row doesn't say which one it used.
    for (CVXSDKInternal* engine : f.Engines()) engine->SendFlushMessage();
    // The log holds the flushes too, so the frame may stand anywhere in it. Id and content must
    // match in the same frame; further frames do no harm.
    bool found = false;
    for (const SLoggedFrame& frame : m_pSim->Log())
        if (frame.iId == row.iWireId && frame.content == row.content) found = true;
    EXPECT_TRUE(found) << "no message " << row.iWireId << " with the expected content";
}

// Gives names such as Rows/FacadeWireTest.SendsTheRow/AttachIsAttachHWND, which a test filter can
// pick out singly.
INSTANTIATE_TEST_SUITE_P(Rows, FacadeWireTest, ::testing::ValuesIn(kWireRows),
                         [](const ::testing::TestParamInfo<SWireRow>& info) { return info.param.pszName; });

// ---------------------------------------------------------------------------
// By their results

struct SResultRow {
    const char* pszName;
    // Sets the service's replies. It runs after Start(), so a fault set here hits the row's
    // requests and not the connecting or the first board list.
    std::function<void(CBoardSim&)> Prepare;
    // Makes the calls and returns their results as one comma-separated string, in which a bool
    // reads 1 or 0.
    std::function<std::string(SFacades&)> Call;
    std::string expected;
};
void PrintTo(const SResultRow& c, std::ostream* os) { *os << c.pszName; }

// For rows content with the service's standard answers. A row can't leave Prepare empty instead,
// since calling an empty std::function throws.
const auto kNothing = [](CBoardSim&) {};

// In these rows an SDK3 status is 0 on success, -1 for a reply that can't be decoded and -2 for no
// reply. Calls that fill an out-parameter are made in statements of their own before Join: C++
// leaves the order in which arguments are evaluated open, so a call and the variable it fills in
// one Join could show the old value.
const SResultRow kResultRows[] = {
    // The pointer-id mask: SDK2 asks about board 3, SDK3 about board 0x1203,
    // which is not in the cache and reads as the projected default.
    {"PointerIdMask", kNothing,
     [](SFacades& f) {
         // Starts false, so the 1 at the end of the expected text can only come from the call.
         bool projected3 = false;
         f.sdk3.VXSDKIsBoardProjected(0x1203, projected3);
         return Join(f.sdk.VXSDKGetBoardNumberFromPointerID(0x1203), f.sdk3.VXSDKGetBoardNumberFromPointerID(0x1203),
                     f.sdk.VXSDKIsBoardProjected(0x1203), f.sdk.VXSDKIsBoardProjected(3), projected3);
     },
     "3,3,0,0,1"},
    // AttachOrient passes true from SDK2, which makes the window primary, and
    // false from SDK3.
    {"AttachOrientFlag", kNothing,
     [](SFacades& f) {
         f.settings.VXSDKAttachOrient(f.window);
         f.settings3.VXSDKAttachOrient(f.window);
         // 771 is 0x303, the window just attached; 0 means that the engine has no primary window.
         return Join(f.sdk.GetVXSDKInternal()->GetPrimaryWnd().GetWindow(),
                     CVXSDK3Testing::Engine(f.sdk3)->GetPrimaryWnd().GetWindow());
     },
     "771,0"},
    // DetachProcess: SDK2 passes the caller's flag (true forgets the primary
    // window), SDK3 false.
    {"DetachProcessFlag", kNothing,
     [](SFacades& f) {
         f.settings.VXSDKAttachOrient(f.window);
         // Attaching with true makes the window primary here, which AttachOrient from SDK3 would
         // not do. Both engines thus start with 771, and the row can show that only the SDK2 one
         // loses it.
         f.sdk3.VXSDKAttach(f.window, true);
         f.sdk.VXSDKDetachProcess(4242, true);
         f.sdk3.VXSDKDetachProcess(4242);
         return Join(f.sdk.GetVXSDKInternal()->GetPrimaryWnd().GetWindow(),
                     CVXSDK3Testing::Engine(f.sdk3)->GetPrimaryWnd().GetWindow());
     },
     "0,771"},
    {"SoftwareVersionIsTrueOnAnswer", [](CBoardSim& sim) { sim.SetReplyInts(6, {1, 2, 3, 4}); },
     [](SFacades& f) {
         // Each facade gets its own four variables, so neither can pass on values the other has
         // written. The letter f is left out because it names the facades.
         int a = 0, b = 0, c = 0, d = 0, e = 0, g = 0, h = 0, i = 0;
         const bool ok = f.sdk.VXSDKGetSoftwareVersion(&a, &b, &c, &d);
         const int status = f.sdk3.VXSDKGetSoftwareVersion(e, g, h, i);
         return Join(ok, a, b, c, d, status, e, g, h, i);
     },
     "1,1,2,3,4,0,1,2,3,4"},
    {"SoftwareVersionIsFalseWithoutAnswer", [](CBoardSim& sim) { sim.SetReplyFault(6, EReplyFault::NoReply); },
     [](SFacades& f) {
         int a = 0, b = 0, c = 0, d = 0;
         // The variables are shared here because only the two return values are checked: false
         // from SDK2, -2 from SDK3.
         return Join(f.sdk.VXSDKGetSoftwareVersion(&a, &b, &c, &d), f.sdk3.VXSDKGetSoftwareVersion(a, b, c, d));
     },
     "0,-2"},
    {"RegisterProjectedWindowByNameOnAnswer", kNothing,
     [](SFacades& f) {
         // The same success reads 1 from SDK2, a bool, and 0 from SDK3, a status. This row and the
         // next swap the W and A forms, so between them each facade is called in both.
         return Join(f.advanced.VXSDKRegisterProjectedWindowByNameW(L"view", true),
                     f.advanced3.VXSDKRegisterProjectedWindowByNameA("view", true));
     },
     "1,0"},
    {"RegisterProjectedWindowByNameUndecodable", [](CBoardSim& sim) { sim.SetReplyFault(18, EReplyFault::Undecodable); },
     [](SFacades& f) {
         return Join(f.advanced.VXSDKRegisterProjectedWindowByNameA("view", true),
                     f.advanced3.VXSDKRegisterProjectedWindowByNameW(L"view", true));
     },
     "0,-1"},
    // The engine presets the trace flags to 1 before it asks.
    {"TraceFlagsReadOneWithoutAnswer", [](CBoardSim& sim) { sim.SetReplyFault(235, EReplyFault::NoReply); },
     [](SFacades& f) {
         // Starts at 0, so the final 1 shows that the preset reaches the caller even though the
         // status is -2.
         unsigned int flags = 0;
         const int status = f.diag3.VXSDKGetTraceFlags(flags);
         return Join(f.diag.VXSDKGetTraceFlags(), status, flags);
     },
     "1,-2,1"},
    {"TraceFlagsOnAnswer", [](CBoardSim& sim) { sim.SetReplyInts(235, {7}); },
     [](SFacades& f) {
         unsigned int flags = 0;
         const int status = f.diag3.VXSDKGetTraceFlags(flags);
         return Join(f.diag.VXSDKGetTraceFlags(), status, flags);
     },
     "7,0,7"},
    // A value getter with a true preset reads true on a reply of another count.
    {"HardwarePopupsOnTwoValues", [](CBoardSim& sim) { sim.SetReplyInts(168, {0, 0}); },
     [](SFacades& f) { return Join(f.settings.VXSDKGetHardwarePopupsOn(1)); }, "1"},
    {"HardwarePopupsOnAnswer", [](CBoardSim& sim) { sim.SetReplyInts(168, {0}); },
     [](SFacades& f) { return Join(f.settings.VXSDKGetHardwarePopupsOn(1)); }, "0"},
    {"ValueGetterWithoutAnswerReadsZero", [](CBoardSim& sim) { sim.SetReplyFault(201, EReplyFault::NoReply); },
     [](SFacades& f) {
         // Without an answer the out-parameter is left alone: 99 goes in and 99 comes out, unlike
         // the trace flags above.
         unsigned short id = 99;
         const int status = f.settings3.VXSDKGetBoardUSBProductID(1, id);
         return Join(f.settings.VXSDKGetBoardUSBProductID(1), status, id);
     },
     "0,-2,99"},
    {"ValueGetterOnAnswer", [](CBoardSim& sim) { sim.SetReplyInts(201, {0x12345}); },
     [](SFacades& f) {
         // The reply is wider than the 16-bit result, and only its low half is kept: 0x12345
         // becomes 0x2345, which is 9029.
         unsigned short id = 0;
         const int status = f.settings3.VXSDKGetBoardUSBProductID(1, id);
         return Join(f.settings.VXSDKGetBoardUSBProductID(1), status, id);
     },
     "9029,0,9029"},
    // The SDK2 int-setting read with an out-parameter tells a failure from 0.
    {"BoardIntSettingWithoutAnswerIsAFailure", [](CBoardSim& sim) { sim.SetReplyFault(230, EReplyFault::NoReply); },
     [](SFacades& f) {
         // The 7 tells the two rows apart: it survives when no answer comes, and is overwritten
         // with 0 when the service answers 0. The overload without an out-parameter returns 0 in
         // both.
         unsigned int value = 7;
         const int status = f.settings.VXSDKGetBoardIntSetting(47, 1, value);
         return Join(f.settings.VXSDKGetBoardIntSetting(47, 1), status, value);
     },
     "0,-2,7"},
    {"BoardIntSettingOfZero", [](CBoardSim& sim) { sim.SetReplyInts(230, {0}); },
     [](SFacades& f) {
         unsigned int value = 7;
         const int status = f.settings.VXSDKGetBoardIntSetting(47, 1, value);
         return Join(f.settings.VXSDKGetBoardIntSetting(47, 1), status, value);
     },
     "0,0,0"},
    {"AddBoardOnComPortReturnsTheBoard", [](CBoardSim& sim) { sim.SetReplyInts(205, {6}); },
     [](SFacades& f) {
         int board = 0;
         const int status = f.settings3.VXSDKAddBoardOnComPortW(L"/dev/ttyS0", board);
         return Join(f.settings.VXSDKAddBoardOnComPortA("/dev/ttyS0"), status, board);
     },
     "6,0,6"},
    {"AttachedWndListCountAndCopies",
     [](CBoardSim& sim) { sim.SetReplyItems(209, {SVarItem::Buffer(Ints({0x101, 0x202}))}); },
     [](SFacades& f) {
         CVXSDKWnd* windows = nullptr;
         // SDK2 returns the count and points the caller at the windows; 0x101 and 0x202 read 257
         // and 514 in the expected text.
         const int count = f.advanced.VXSDKGetAttachedWndList(&windows);
         CVXSDKWndList list;
         // An entry already in the list shows that the call replaces the contents and doesn't
         // append: the count must be 2, not 3, and the first window 257.
         list.Add(CVXSDKWnd(0x999));
         const int status = f.advanced3.VXSDKGetAttachedWndList(list);
         CVXSDKWnd first, second;
         list.GetAt(0, first);
         list.GetAt(1, second);
         // The null check turns a call that gave no list into a 0 in the result, so the row fails
         // on the comparison and not by a crash.
         return Join(count, windows ? windows[1].GetWindow() : 0, status, list.GetCount(), first.GetWindow(),
                     second.GetWindow());
     },
     "2,514,0,2,257,514"},
    {"AttachedWndListUndecodableLeavesAnEmptyList",
     [](CBoardSim& sim) { sim.SetReplyItems(209, {SVarItem::Int32(1)}); },
     [](SFacades& f) {
         CVXSDKWndList list;
         // The entry must be gone afterwards: a failed read empties the caller's list and doesn't
         // leave old windows in it.
         list.Add(CVXSDKWnd(0x999));
         const int status = f.advanced3.VXSDKGetAttachedWndList(list);
         return Join(status, list.GetCount());
     },
     "-1,0"},
    // The cached status itself, and the model byte through an out-parameter.
    {"BoardStatusAndModel", kNothing,
     [](SFacades& f) {
         // Board 7 is not among the service's three. It still gives a status of 4, and its model
         // is read with success as 0; starting from 9 shows that the 0 was written.
         unsigned char model = 9;
         const int status = f.advanced3.VXSDKGetBoardModelNumber(7, model);
         return Join(f.advanced.VXSDKGetBoardStatus(2), f.advanced3.VXSDKGetBoardStatus(2),
                     f.advanced3.VXSDKGetBoardStatus(7), status, static_cast<int>(model));
     },
     "12,12,4,0,0"},
    // SDK2 hands out the engine's text, SDK3 a copy of it.
    {"XMLToolText", kNothing,
     [](SFacades& f) {
         CVXSDKStringT<wchar_t> copy;
         const int status = f.sdk3.VXSDKGetXMLToolW(1, copy);
         const std::string text = Text(f.sdk.VXSDKGetXMLToolW(1));
         // Checking for empty text as well keeps two empty strings from passing as a match.
         return Join(status, text == Text(copy.m_pString), text.empty());
     },
     "0,1,0"},
    {"IsABoardConnectedAndCounts", kNothing,
     [](SFacades& f) {
         bool connected = false;
         int boards = 0, connectedBoards = 0;
         const int a = f.sdk3.VXSDKIsABoardConnected(connected);
         const int b = f.sdk3.VXSDKGetBoardCount(boards);
         const int c = f.sdk3.VXSDKGetConnectedBoardCount(connectedBoards);
         // Of the three boards, those with status 0 and 12 count as connected and the one with
         // status 4 does not, hence 2 of 3 from both facades.
         return Join(f.sdk.VXSDKIsABoardConnected(), f.sdk.VXSDKGetConnectedBoardCount(), a, connected, b, boards, c,
                     connectedBoards);
     },
     "1,2,0,1,0,3,0,2"},
};

class FacadeResultTest : public FacadeRowsTest, public ::testing::WithParamInterface<SResultRow> {};

// The cached board list, read without asking the service, says whether it is
// current: not while the first list's request failed, and as soon as the
// service sends one.
TEST_F(FacadeRowsTest, CachedBoardListSaysWhetherItIsCurrent) {
    // Start() is not used here, because it fetches the board list, and the fault has to be in
    // place before any engine connects.
    CBoardSim& sim = StartSim();
    sim.SetReplyFault(16, EReplyFault::Undecodable);
    // A private engine, which the settings facade then borrows, so there is one connection and one
    // cache to look at.
    CVXSDK2 sdk(true);
    CVXSDK2BoardSettings settings(&sdk);
    ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
    // Starts with one element, so finding it empty shows that the call clears the vector even when
    // it returns false.
    std::vector<tagVXSDK_BOARD_SETTINGS> boards(1);
    EXPECT_FALSE(settings.VXSDKGetCachedBoardSettings(boards));
    EXPECT_TRUE(boards.empty());

    EXPECT_EQ(sim.PushBoardList(), 1);
    // The pushed list arrives on its own time, so the cache is polled. The poll that returns true
    // has also filled the vector checked below.
    EXPECT_TRUE(WaitUntil([&] { return settings.VXSDKGetCachedBoardSettings(boards); }, kWaitMs));
    // An ASSERT, as the next line indexes three elements.
    ASSERT_EQ(boards.size(), 3u);
    EXPECT_EQ(Join(boards[0].iBoardNumber, boards[0].iStatus, boards[1].iStatus, boards[2].iStatus), "1,0,12,4");
}

// Start() must come before Prepare: it needs the service's standard board list, and m_pSim is set
// up by then.
TEST_P(FacadeResultTest, GivesTheRowsResult) {
    const SResultRow& row = GetParam();
    SFacades& f = Start();
    row.Prepare(*m_pSim);
    EXPECT_EQ(row.Call(f), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FacadeResultTest, ::testing::ValuesIn(kResultRows),
                         [](const ::testing::TestParamInfo<SResultRow>& info) { return info.param.pszName; });

}  // namespace
