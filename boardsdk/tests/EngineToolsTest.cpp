// The engine's tool state: the tool record of a board and its default, the
// pointer id read from XML tool text, the key rules of the XML tool store
// with the "<no_tool />" fallback, and message 25 from the simulated
// service, which raises the wide and then the narrow event.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "EngineSimSupport.h"

using namespace enginetest;

namespace {

// ---------------------------------------------------------------------------
// Pointer ids

struct PointerCase {
    const char* name;
    const wchar_t* xml;
    int id;
};
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

const PointerCase kPointers[] = {
    {"AfterMetaData", L"<tool_meta_data pointer_id=\"513\" />", 513},
    {"CaseIgnored", L"<TOOL_META_DATA Pointer_ID=\"7\"/>", 7},
    {"FirstAfterMetaDataWins", L"<t><tool_meta_data><p pointer_id = \"9\"/><q pointer_id=\"8\"/></t>", 9},
    {"BeforeMetaData", L"<pen pointer_id=\"5\"><tool_meta_data/></pen>", 0},
    {"NoPointerId", L"<tool_meta_data colour=\"3\"/>", 0},
    {"NoMetaData", L"<pen pointer_id=\"5\"/>", 0},
    {"UnquotedValue", L"<tool_meta_data pointer_id=5/>", 0},
    {"NothingAfterPointerId", L"<tool_meta_data pointer_id", 0},
    {"Negative", L"<tool_meta_data pointer_id=\"-4\"/>", -4},
    {"Empty", L"", 0},
    {"Null", nullptr, 0},
};

class PointerIdTest : public ::testing::TestWithParam<PointerCase> {};

}  // namespace

TEST_P(PointerIdTest, IsReadFromTheXML) {
    EXPECT_EQ(CVXSDKInternal::GetPointerIDFromXML(GetParam().xml), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Xml, PointerIdTest, ::testing::ValuesIn(kPointers),
                         [](const ::testing::TestParamInfo<PointerCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Tool records

TEST_F(EngineSimTest, UnknownBoardHasTheDefaultToolRecord) {
    NewEngine();
    const tagVXSDK_TOOL tool = m_pEngine->FindVXSDKTool(3);
    EXPECT_EQ(tool.iBoardNumber, 3);
    EXPECT_EQ(tool.iToolType, 0);
    EXPECT_EQ(tool.ulColor, 0u);
    EXPECT_EQ(tool.ulFillColor, 0u);
    EXPECT_EQ(tool.fOpacity, 1.0f);
    EXPECT_EQ(tool.fFillOpacity, 0.0f);
    EXPECT_EQ(tool.iWidth, 1);
}

TEST_F(EngineSimTest, PointerIdFindsTheRecordOfItsBoard) {
    NewEngine();
    tagVXSDK_TOOL pen;
    pen.iBoardNumber = 2;
    pen.iToolType = 1;
    pen.ulColor = 0xFF0000;
    pen.fOpacity = 0.5f;
    pen.iWidth = 4;
    m_pEngine->StoreTool(pen, true);
    pen.iToolType = 2;
    m_pEngine->StoreTool(pen, true);  // overwrites the record
    const tagVXSDK_TOOL found = m_pEngine->FindVXSDKTool(0x0102);
    EXPECT_EQ(found.iBoardNumber, 2);
    EXPECT_EQ(found.iToolType, 2);
    EXPECT_EQ(found.ulColor, 0xFF0000u);
    EXPECT_EQ(found.fOpacity, 0.5f);
    EXPECT_EQ(found.iWidth, 4);

    tagVXSDK_TOOL other;
    other.iBoardNumber = 5;
    m_pEngine->StoreTool(other, false);  // no record of board 5: nothing stored
    EXPECT_EQ(m_pEngine->FindVXSDKTool(5).iWidth, 1);
}

// ---------------------------------------------------------------------------
// XML tool texts

TEST_F(EngineSimTest, PointerTextIsKeyedByItsPointerIdAndGoesWithTheBoardFallback) {
    NewEngine();
    const wchar_t* xml = L"<tool_meta_data pointer_id=\"513\"/>";
    m_pEngine->AddToolXMLW(1, xml);
    EXPECT_EQ(Text(m_pEngine->GetXMLToolW(513)), Text(xml));
    // No entry for board 1: the fallback is stored and replaces the pointer text.
    EXPECT_EQ(Text(m_pEngine->GetXMLToolW(1)), "<no_tool />");
    EXPECT_EQ(Text(m_pEngine->GetXMLToolW(513)), "<no_tool />");
}

TEST_F(EngineSimTest, BoardTextReplacesTheBoardsEntryAndItsPointerTexts) {
    NewEngine();
    m_pEngine->AddToolXMLW(1, L"<old/>");
    m_pEngine->AddToolXMLW(1, L"<tool_meta_data pointer_id=\"257\"/>");
    m_pEngine->AddToolXMLW(2, L"<tool_meta_data pointer_id=\"258\"/>");
    m_pEngine->AddToolXMLW(1, L"<new/>");
    EXPECT_EQ(Text(m_pEngine->GetXMLToolW(1)), "<new/>");
    // 257 went with the board's text and now falls back to it; 258 is board 2's.
    EXPECT_EQ(Text(m_pEngine->GetXMLToolW(257)), "<new/>");
    EXPECT_EQ(Text(m_pEngine->GetXMLToolW(258)), "<tool_meta_data pointer_id=\"258\"/>");
}

TEST_F(EngineSimTest, BoardNeverReportedGetsTheNoToolTextAndKeepsIt) {
    NewEngine();
    const wchar_t* first = m_pEngine->GetXMLToolW(5);
    EXPECT_EQ(Text(first), "<no_tool />");
    EXPECT_EQ(m_pEngine->GetXMLToolW(5), first);
    EXPECT_STREQ(m_pEngine->GetXMLToolA(5), "<no_tool />");

    // A null text leaves the entry without text, so the lookup falls back.
    m_pEngine->AddToolXMLW(6, nullptr);
    EXPECT_EQ(Text(m_pEngine->GetXMLToolW(6)), "<no_tool />");
    m_pEngine->AddToolXMLA(7, "<narrow/>");
    EXPECT_EQ(Text(m_pEngine->GetXMLToolW(7)), "<narrow/>");
}

TEST_F(EngineSimTest, CopyingFormsReplaceTheCallersString) {
    NewEngine();
    m_pEngine->AddToolXMLW(1, L"<pen/>");
    CVXSDKStringT<wchar_t> wide;
    wide.Assign(L"old");
    EXPECT_EQ(m_pEngine->GetXMLToolW(1, wide), 0);
    EXPECT_EQ(Text(wide.m_pString), "<pen/>");
    CVXSDKStringT<char> narrow;
    narrow.Assign("old");
    EXPECT_EQ(m_pEngine->GetXMLToolA(1, narrow), 0);
    EXPECT_STREQ(narrow.m_pString, "<pen/>");
}

// ---------------------------------------------------------------------------
// Message 25

namespace {

class CXMLToolHandler2 : public CVXSDK2EventHandler {
public:
    explicit CXMLToolHandler2(CEventLog& log) : m_Log(log) {}
    void OnXMLToolChangeW(int board, wchar_t* xml) override { m_Log.Add("2W " + Join(board, Text(xml))); }
    void OnXMLToolChangeA(int board, char* xml) override {
        m_Log.Add("2A " + Join(board, Text(xml)));
    }

private:
    CEventLog& m_Log;
};

class CXMLToolHandler3 : public CVXSDK3EventHandler {
public:
    explicit CXMLToolHandler3(CEventLog& log) : m_Log(log) {}
    void OnXMLToolChangeW(int board, wchar_t* xml) override { m_Log.Add("3W " + Join(board, Text(xml))); }
    void OnXMLToolChangeA(int board, char* xml) override {
        m_Log.Add("3A " + Join(board, Text(xml)));
    }

private:
    CEventLog& m_Log;
};

}  // namespace

TEST_F(EngineSimTest, ToolChangeXMLIsStoredAndRaisedWideThenNarrow) {
    ConnectEngine();
    CEventLog log;
    CXMLToolHandler2 sdk2(log);
    CXMLToolHandler3 sdk3(log);
    m_pEngine->SetVXSDK2EventHandler(&sdk2);
    m_pEngine->AddVXSDK3EventHandler(&sdk3);

    const std::string xml = "<pen><tool_meta_data pointer_id=\"513\"/></pen>";
    m_pSim->PushEvent(25, boardsim::EncodeIntString(1, xml));
    m_pSim->PushEvent(25, boardsim::Bytes("\x00\x00", 2));  // does not decode: nothing
    ASSERT_TRUE(log.WaitFor(4));
    m_pEngine->SendFlushMessage();
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"2W 1," + xml, "3W 1," + xml, "2A 1," + xml, "3A 1," + xml}));
    EXPECT_EQ(Text(m_pEngine->GetXMLToolW(513)), xml);
}

TEST_F(EngineSimTest, ToolTextsAreCopiedSafelyWhileMessages25Arrive) {
    ConnectEngine();
    // The queue thread stores each text while this thread copies them (the
    // thread sanitizer build checks the two never race).
    const int kMessages = 200;
    for (int i = 0; i < kMessages; ++i)
        m_pSim->PushEvent(25, boardsim::EncodeIntString(1 + i % 2, "<pen n=\"" + std::to_string(i) + "\"/>"));
    CVXSDKStringT<wchar_t> text;
    for (int i = 0; i < kMessages; ++i) {
        m_pEngine->GetXMLToolW(1 + i % 2, text);
        const std::string copy = Text(text.m_pString);
        // Before the board's first message the fallback is stored.
        EXPECT_TRUE(copy == "<no_tool />" || copy.compare(0, 5, "<pen ") == 0) << copy;
        EXPECT_EQ(m_pEngine->FindVXSDKTool(1).iWidth, 1);
    }
    m_pEngine->SendFlushMessage();
    EXPECT_EQ(Text(m_pEngine->GetXMLToolW(2)), "<pen n=\"199\"/>");
}
