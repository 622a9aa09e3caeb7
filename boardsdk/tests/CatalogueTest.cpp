// The incoming-message catalogue: every message id, built in the simulated
// service's own encoding and delivered to an engine, raises exactly the
// operations of its row on the SDK2 handler and then the SDK3 handler of its
// family, with the decoded arguments; ids outside the catalogue and contents
// that do not decode raise nothing; the tool store and the XY target.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "CatalogueCases.h"
#include "CatalogueRecorder.h"
#include "EngineTestSupport.h"
#include "VXSDKInternalTestAccess.h"

using namespace enginetest;
using namespace cataloguetest;
using boardsim::Bytes;

namespace {

CSmartPointer<MessageBufferIntf> AsyncBuffer(int id, const Bytes& content) {
    return RawBuffer(boardsim::AsyncBody(id, content));
}

// An engine with a recorder of every family registered, SDK2 and SDK3.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        RemovePortFile();
        m_pEngine.reset(new CVXSDKInternal(nullptr, 2));
        m_Recorders.RegisterWith(*m_pEngine);
    }
    void TearDown() override { m_pEngine.reset(); }

    void Deliver(int id, const Bytes& content) { m_pEngine->OnMessageReceived(AsyncBuffer(id, content)); }

    CRecorderSet<> m_Recorders;
    std::vector<std::string>& m_Log = m_Recorders.log;
    std::unique_ptr<CVXSDKInternal> m_pEngine;
};

class CatalogueRowTest : public CatalogueTest, public ::testing::WithParamInterface<SCatalogueCase> {};

TEST_P(CatalogueRowTest, RaisesItsOperationsWithTheDecodedValues) {
    Deliver(GetParam().id, GetParam().content);
    EXPECT_EQ(m_Log, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, CatalogueRowTest, ::testing::ValuesIn(CatalogueCases()),
                         [](const ::testing::TestParamInfo<SCatalogueCase>& info) {
                             return std::to_string(info.param.id) + "_" + info.param.name;
                         });

TEST(CatalogueTableTest, HoldsExactlyTheCataloguedIdsAndEveryOneIsTested) {
    std::vector<int> table;
    for (const SVXSDKCatalogueRow& row : CVXSDKInternal::Catalogue()) table.push_back(row.iId);
    EXPECT_EQ(table.size(), 78u);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    EXPECT_EQ(std::set<int>(table.begin(), table.end()).size(), table.size());

    std::set<int> tested;
    for (const SCatalogueCase& c : CatalogueCases()) tested.insert(c.id);
    EXPECT_EQ(std::vector<int>(tested.begin(), tested.end()), table);
}

// ---------------------------------------------------------------------------
// Dropped messages

struct SDroppedCase {
    const char* name;
    Bytes body;
};
void PrintTo(const SDroppedCase& c, std::ostream* os) { *os << c.name; }

class CatalogueDroppedTest : public CatalogueTest, public ::testing::WithParamInterface<SDroppedCase> {};

TEST_P(CatalogueDroppedTest, RaisesNothing) {
    m_pEngine->OnMessageReceived(RawBuffer(GetParam().body));
    EXPECT_EQ(m_Log, std::vector<std::string>());
    EXPECT_EQ(CVXSDKInternalTesting::QueueSize(*m_pEngine), 0u);
    EXPECT_TRUE(m_pEngine->GetXYDestinationWnd().IsEmpty());
    EXPECT_EQ(m_pEngine->FindVXSDKTool(2).iToolType, 0);
}

Bytes Body(int id, const Bytes& content) { return boardsim::AsyncBody(id, content); }

Bytes Wire(const std::function<void(boardsim::CWireWriter&)>& write) {
    boardsim::CWireWriter w;
    write(w);
    return w.Data();
}

INSTANTIATE_TEST_SUITE_P(
    Contents, CatalogueDroppedTest,
    ::testing::Values(
        SDroppedCase{"IdNotInTheCatalogue", Body(14, Ints({1, 2}))},
        SDroppedCase{"LastIdOfTheTableUnused", Body(361, Ints({1}))},
        SDroppedCase{"RequestTypeForAnEvent", boardsim::RequestBody(58, 1, Ints({1, 2, 3}))},
        SDroppedCase{"ToolCutShort", Body(11, Ints({2, 1, 0}))},
        SDroppedCase{"ButtonWithOneInt", Body(12, Ints({7}))},
        SDroppedCase{"XYWithFourInts", Body(10, Ints({1, 2, 3, 1}))},
        SDroppedCase{"XYToWndWithFiveInts", Body(118, Ints({1, 2, 3, 4, 1}))},
        SDroppedCase{"TextPastTheEnd", Body(20, boardsim::malformed::StringPastEnd())},
        SDroppedCase{"IntTextPastTheEnd", Body(25, Ints({1}) + boardsim::malformed::StringPastEnd())},
        SDroppedCase{"FiveDoublesCutShort", Body(59, Bytes(39, '\0'))},
        SDroppedCase{"BoolMissing", Body(63, Bytes())},
        SDroppedCase{"BufferLengthsDisagree",
                     Body(69, Wire([](boardsim::CWireWriter& w) { w.Buf("ab").I32(3).U8(1).U8(2); }))},
        SDroppedCase{"SerialWithoutText", Body(81, Ints({7, 2, 9}))},
        SDroppedCase{"IntBoolWithoutBool", Body(117, Ints({0x0203}))},
        SDroppedCase{"HardwareVersionTextPastTheEnd",
                     Body(147, Ints({7, 2, 0}) + Bytes(1, '\0') + boardsim::malformed::StringPastEnd())},
        SDroppedCase{"RawDataLengthsDisagree",
                     Body(162, Wire([](boardsim::CWireWriter& w) { w.I32(1).I32(2).Buf("ab").I32(1); }))},
        SDroppedCase{"ListHugeCount", Body(264, boardsim::malformed::HugeCount())},
        SDroppedCase{"ContactsHugeCount", Body(285, boardsim::malformed::HugeCount())},
        SDroppedCase{"GestureListCutShort", Body(296, boardsim::malformed::HugeCount(3, Ints({5, 1})))},
        SDroppedCase{"CameraListsHugeCount", Body(318, Ints({2, 0x7fffffff}))},
        SDroppedCase{"BoardListCutShort", Body(15, Ints({1}))},
        SDroppedCase{"MuteWithOneInt", Body(256, Ints({1}))}),
    [](const ::testing::TestParamInfo<SDroppedCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Engine state of the handlers

TEST_F(CatalogueTest, ToolMessagesKeepOneRecordPerBoardThatPointerIdsFind) {
    Deliver(11, boardsim::EncodeTool(2, 1, 0x00FF0000, 0.5f, 0x0000FF00, 0.25f, 3));
    Deliver(11, boardsim::EncodeTool(2, 3, 0x11223344, 0.75f, 0x55667788, 0.125f, 9));
    EXPECT_EQ(CVXSDKInternalTesting::ToolCount(*m_pEngine), 1u);

    const tagVXSDK_TOOL tool = m_pEngine->FindVXSDKTool(0x0102);
    EXPECT_EQ(tool.iBoardNumber, 2);
    EXPECT_EQ(tool.iToolType, 3);
    EXPECT_EQ(tool.ulColor, 0x11223344u);
    EXPECT_EQ(tool.fOpacity, 0.75f);
    EXPECT_EQ(tool.ulFillColor, 0x55667788u);
    EXPECT_EQ(tool.fFillOpacity, 0.125f);
    EXPECT_EQ(tool.iWidth, 9);

    // A tool type without an operation still updates the store.
    Deliver(11, boardsim::EncodeTool(4, 6, 1, 1, 1, 1, 1));
    EXPECT_EQ(CVXSDKInternalTesting::ToolCount(*m_pEngine), 2u);
    EXPECT_EQ(m_pEngine->FindVXSDKTool(4).iToolType, 6);
}

// Reads the engine's XY target while a message 118 is being handled.
class CTargetProbe : public CVXSDK2EventHandler {
public:
    explicit CTargetProbe(CVXSDKInternal* engine) : m_pEngine(engine) {}
    void OnXYHover(int, int, int, int) override { m_ulSeen = m_pEngine->GetXYDestinationWnd().GetWindow(); }
    CVXSDKInternal* m_pEngine;
    unsigned long m_ulSeen = 0;
};

TEST_F(CatalogueTest, XYTargetNamesTheWindowOnlyWhileItsEventsRun) {
    CTargetProbe probe(m_pEngine.get());
    m_pEngine->SetVXSDK2EventHandler(&probe);
    Deliver(118, Ints({10, 20, 3, 4, 4, 0x1FE00123}));
    EXPECT_EQ(probe.m_ulSeen, 0x1FE00123u);
    EXPECT_TRUE(m_pEngine->GetXYDestinationWnd().IsEmpty());
    EXPECT_EQ(m_Log, std::vector<std::string>{"main3 OnXYHover(wnd:534774051,10,20,3,4)"});

    Deliver(118, Ints({10, 20, 3, 4, 9, 0x1FE00123}));
    EXPECT_TRUE(m_pEngine->GetXYDestinationWnd().IsEmpty());
}

// A pen-tray pad model also reports the pad mute to SDK2; the model is read
// from the cache as it stands, so the handler sends no board-list request.
TEST_F(CatalogueTest, MuteReadsTheModelFromTheCacheWithoutARequest) {
    boardsim::SBoardSettings pad;
    pad.iBoardNumber = 3;
    pad.ucModelNumber = 64;
    Deliver(15, boardsim::EncodeBoardSettingsList({pad}));
    Deliver(222, Bytes());  // the next query would fetch a fresh list first
    m_Log.clear();
    Deliver(256, Ints({3, 0}));
    EXPECT_EQ(m_Log, Join({{"bs2 OnFerrypadMute(3,false)"}, Both("bs", "OnBoardMute(3,false)")}));
    EXPECT_FALSE(CVXSDKInternalTesting::FirstUpdateDone(*m_pEngine));
}

// A handler of every family that overrides nothing.
struct SEmptyHandlers {
    CVXSDK2EventHandler main2;
    CVXSDK2AdvancedEventHandler adv2;
    CVXSDK2BoardSettingsEventHandler bs2;
    CVXSDK2DiagEventHandler diag2;
    CVXSDK2TestEventHandler test2;
    CVXSDK3EventHandler main3;
    CVXSDK3AdvancedEventHandler adv3;
    CVXSDK3BoardSettingsEventHandler bs3;
    CVXSDK3DiagEventHandler diag3;
    CVXSDK3TestEventHandler test3;
};

TEST(CatalogueNoOverridesTest, HandlersThatOverrideNothingGetEveryMessageWithoutHarm) {
    RemovePortFile();
    CVXSDKInternal engine(nullptr, 2);
    SEmptyHandlers h;
    engine.SetVXSDK2EventHandler(&h.main2);
    engine.SetVXSDK2AdvancedEventHandler(&h.adv2);
    engine.SetVXSDK2BoardSettingsEventHandler(&h.bs2);
    engine.SetVXSDK2DiagEventHandler(&h.diag2);
    engine.SetVXSDK2TestEventHandler(&h.test2);
    for (int i = 0; i < 2; ++i) {  // every SDK3 handler twice
        engine.AddVXSDK3EventHandler(&h.main3);
        engine.AddVXSDK3AdvancedEventHandler(&h.adv3);
        engine.AddVXSDK3BoardSettingsEventHandler(&h.bs3);
        engine.AddVXSDK3DiagEventHandler(&h.diag3);
        engine.AddVXSDK3TestEventHandler(&h.test3);
    }
    for (const SCatalogueCase& c : CatalogueCases()) engine.OnMessageReceived(AsyncBuffer(c.id, c.content));
    EXPECT_EQ(CVXSDKInternalTesting::QueueSize(engine), 0u);
}

TEST(CatalogueNoHandlersTest, MessagesWithoutRegisteredHandlersAreConsumed) {
    RemovePortFile();
    CVXSDKInternal engine(nullptr, 2);
    for (const SCatalogueCase& c : CatalogueCases()) engine.OnMessageReceived(AsyncBuffer(c.id, c.content));
    EXPECT_EQ(CVXSDKInternalTesting::QueueSize(engine), 0u);
    EXPECT_EQ(engine.FindVXSDKTool(2).iToolType, 6);  // the last tool message still updates the store
}

}  // namespace

// Message 81 tells its handlers a buffer of 30 elements (120 bytes wide, 30
// narrow): it is that long and zeroed past the text, so a handler may copy
// all of it (AddressSanitizer sees any read past a shorter buffer).
TEST(CatalogueBufferTest, SerialNumberHandlersMayReadTheWholeAnnouncedBuffer) {
    RemovePortFile();
    CVXSDKInternal engine(nullptr, 2);
    struct CCopyingDiag : CVXSDK2DiagEventHandler {
        void OnTavoCamSerialNumsW(int, int, wchar_t* text, int bytes) override {
            wideBytes = bytes;
            if (text && bytes > 0 && bytes <= static_cast<int>(sizeof(wide))) memcpy(wide, text, bytes);
        }
        void OnTavoCamSerialNumsA(int, int, char* text, int bytes) override {
            narrowBytes = bytes;
            if (text && bytes > 0 && bytes <= static_cast<int>(sizeof(narrow))) memcpy(narrow, text, bytes);
        }
        wchar_t wide[30];
        char narrow[30];
        int wideBytes = 0;
        int narrowBytes = 0;
    } handler;
    memset(handler.wide, 0x55, sizeof(handler.wide));
    memset(handler.narrow, 0x55, sizeof(handler.narrow));
    engine.SetVXSDK2DiagEventHandler(&handler);
    // Long enough that a buffer of the text's own length is on the heap.
    engine.OnMessageReceived(AsyncBuffer(81, boardsim::EncodeTwoIntOneBoolString(7, 2, 9, true, "SERIAL-0123456789")));
    ASSERT_EQ(handler.wideBytes, 120);
    ASSERT_EQ(handler.narrowBytes, 30);
    EXPECT_EQ(std::wstring(handler.wide), L"SERIAL-0123456789");
    EXPECT_EQ(std::string(handler.narrow), "SERIAL-0123456789");
    for (int i = 17; i < 30; ++i) {
        EXPECT_EQ(handler.wide[i], L'\0') << i;
        EXPECT_EQ(handler.narrow[i], '\0') << i;
    }
}

// A serial number longer than the announced buffer is cut to fit it,
// terminator included: the 30th element is the end, nothing goes beyond.
TEST(CatalogueBufferTest, ASerialNumberLongerThanTheBufferIsCutWithinIt) {
    RemovePortFile();
    CVXSDKInternal engine(nullptr, 2);
    struct CCopyingDiag : CVXSDK2DiagEventHandler {
        void OnTavoCamSerialNumsW(int board, int target, wchar_t* text, int bytes) override {
            if (text && bytes == static_cast<int>(sizeof(wide))) memcpy(wide, text, bytes);
            wideBoard = board;
            wideTarget = target;
        }
        void OnTavoCamSerialNumsA(int board, int, char* text, int bytes) override {
            if (text && bytes == static_cast<int>(sizeof(narrow))) memcpy(narrow, text, bytes);
            narrowBoard = board;
        }
        wchar_t wide[30];
        char narrow[30];
        int wideBoard = 0, wideTarget = 0, narrowBoard = 0;
    } handler;
    memset(handler.wide, 0x55, sizeof(handler.wide));
    memset(handler.narrow, 0x55, sizeof(handler.narrow));
    engine.SetVXSDK2DiagEventHandler(&handler);
    const std::string serial = "SERIAL-" + std::string(40, '7');
    engine.OnMessageReceived(AsyncBuffer(81, boardsim::EncodeTwoIntOneBoolString(7, 2, 9, true, serial)));
    EXPECT_EQ(std::string(handler.narrow, 29), serial.substr(0, 29));
    EXPECT_EQ(handler.narrow[29], '\0');
    EXPECT_EQ(std::wstring(handler.wide, 29), std::wstring(serial.begin(), serial.begin() + 29));
    EXPECT_EQ(handler.wide[29], L'\0');
    // The numbers around the text are untouched.
    EXPECT_EQ(handler.wideBoard, 2);
    EXPECT_EQ(handler.wideTarget, 7);
    EXPECT_EQ(handler.narrowBoard, 2);
}
