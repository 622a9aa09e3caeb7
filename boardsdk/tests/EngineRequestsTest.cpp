// The engine's request operations against the simulated board service: the
// generic one-way and blocking forms, and the strip, annotation, setting,
// hardware, volume and usage requests, each with its id and content on the
// wire, the reply it decodes, and its undecodable, no-reply and
// not-connected results.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "EngineRequestTable.h"
#include "VXSDKMessages.h"

using namespace enginetest;
using boardsim::Bytes;
using boardsim::CBoardSim;
using boardsim::EncodeVarData;
using boardsim::SLoggedFrame;
using boardsim::SVarItem;

namespace {

// Starts the five outputs at 99 and joins them after the call whatever the status, so a getter
// that fails without writing gives "99,99,99,99,99". That text is the `untouched` value of the
// strip dimension rows.
int FiveInts(std::function<int(int&, int&, int&, int&, int&)> get, std::string& outputs) {
    int a = 99, b = 99, c = 99, d = 99, e = 99;
    const int status = get(a, b, c, d, e);
    outputs = Join(a, b, c, d, e);
    return status;
}

// The four numbers and texts after the call lambda are read in field order: status, outputs,
// untouched, undecodable, noReply, notConnected. One-way rows hold 0 for undecodable and noReply
// as fillers, because BlockingRequests drops those rows before the suites that read the two
// fields. The id given to the Reply helper has to equal the row's wireId, since the faults are set
// by wireId.
const RequestCase kRequests[] = {
    // ---- the generic forms ----
    {"OneWayOfAClass", 97, false, Ints({4, 5}), nullptr,
     [](CVXSDKInternal& e, std::string&) { return e.SendOneWay<C2IntMessage>(97, 4, 5); }, 0, "", "", 0, 0, -3},
    {"OneWayOfATextClass", 187, false, boardsim::EncodeString("report.txt"), nullptr,
     [](CVXSDKInternal& e, std::string&) { return e.SendOneWayW<CStringMessage>(187, L"report.txt"); }, 0, "", "", 0, 0,
     -3},
    {"OneWayNarrowFactory", 25, false, boardsim::EncodeIntString(3, "<a/>"), nullptr,
     [](CVXSDKInternal& e, std::string&) { return e.SendOneWayA<C1i1StringMessage>(25, 3, "<a/>"); }, 0, "", "", 0,
     0, -3},
    {"IntList", 22, true, Bytes(), ReplyInts(22, {7}),
     [](CVXSDKInternal& e, std::string& out) {
         // Starts with one element so that size and value together tell the cases apart: a decoded
         // reply gives "1,7", an untouched list "1,99". The size alone would be 1 in both.
         std::vector<int> values{99};
         const int status = e.RequestInts(CVXSDKInternal::MakeRequest<CEmptyRequestMessage>(22, 23), values);
         // The empty test keeps values[0] from being read if the call leaves the list empty; such
         // a result would show as "0,0".
         out = Join(values.size(), values.empty() ? 0 : values[0]);
         return status;
     },
     0, "1,7", "1,99", -1, -2, -3},
    {"IntArray", 330, true, Bytes(), ReplyInts(330, {1, 2, 3}),
     [](CVXSDKInternal& e, std::string& out) {
         // Starts empty and reports just the size, so the reply {1, 2, 3} gives "3" and a call
         // that copies nothing gives "0".
         std::vector<int> values;
         const int status = e.RequestIntArray(CVXSDKInternal::MakeRequest<CEmptyRequestMessage>(330, 331), values);
         out = Join(values.size());
         return status;
     },
     0, "3", "0", -1, -2, -3},
    {"WideString", 343, true, Ints({2}), ReplyText(343, "Model 7"),
     [](CVXSDKInternal& e, std::string& out) {
         CVXSDKStringT<wchar_t> text;
         text.Assign(L"old");
         // The expected content is the single int 2, so the 1 passed before it is not a value on
         // the wire.
         const int status =
             e.RequestString(CVXSDKInternal::MakeRequest<CVariableIntRequestMessage>(343, 344, 1, 2), text);
         out = Text(text.m_pString);
         return status;
     },
     0, "Model 7", "old", -1, -2, -3},
    {"NarrowString", 343, true, Ints({2}), ReplyText(343, "Model 8"),
     [](CVXSDKInternal& e, std::string& out) {
         // The char string selects the narrow overload of RequestString. Request and ids are those
         // of the wide row, so the difference between the two rows lies in how the reply text is
         // delivered.
         CVXSDKStringT<char> text;
         text.Assign("old");
         const int status =
             e.RequestString(CVXSDKInternal::MakeRequest<CVariableIntRequestMessage>(343, 344, 1, 2), text);
         out = Text(text.m_pString);
         return status;
     },
     0, "Model 8", "old", -1, -2, -3},

    // ---- strips ----
    {"SetBoardStripDimensionsW", 211, false, Var({I(2), W("pen"), I(1), I(2), I(3), I(4), I(5)}), nullptr,
     [](CVXSDKInternal& e, std::string&) { return e.SetBoardStripDimensionsW(2, L"pen", 1, 2, 3, 4, 5); }, 0, "", "",
     0, 0, -3},
    {"SetBoardStripDimensionsA", 211, false, Var({I(2), W("pen"), I(1), I(2), I(3), I(4), I(5)}), nullptr,
     [](CVXSDKInternal& e, std::string&) { return e.SetBoardStripDimensionsA(2, "pen", 1, 2, 3, 4, 5); }, 0, "", "",
     0, 0, -3},
    {"GetBoardStripDimensionsW", 213, true, Var({I(2), W("pen")}),
     ReplyItems(213, {I(10), I(20), I(30), I(40), I(50)}),
     [](CVXSDKInternal& e, std::string& out) {
         // The fifth reference is named f because e is already the engine in the enclosing lambda.
         return FiveInts([&](int& a, int& b, int& c, int& d, int& f) {
             return e.GetBoardStripDimensionsW(2, L"pen", a, b, c, d, f);
         }, out);
     },
     0, "10,20,30,40,50", "99,99,99,99,99", -1, -2, -3},
    {"GetBoardStripDimensionsA", 213, true, Var({I(2), W("pen")}),
     ReplyItems(213, {I(11), I(21), I(31), I(41), I(51)}),
     [](CVXSDKInternal& e, std::string& out) {
         // The narrow name still has to arrive as the wide item W("pen"), the same content as in
         // the wide row.
         return FiveInts([&](int& a, int& b, int& c, int& d, int& f) {
             return e.GetBoardStripDimensionsA(2, "pen", a, b, c, d, f);
         }, out);
     },
     0, "11,21,31,41,51", "99,99,99,99,99", -1, -2, -3},
    {"SetBoardStripButtonTypeW", 212, false, Var({I(1), W("tray"), I(3), W("erase")}), nullptr,
     [](CVXSDKInternal& e, std::string&) { return e.SetBoardStripButtonTypeW(1, L"tray", 3, L"erase"); }, 0, "", "",
     0, 0, -3},
    {"SetBoardStripButtonTypeA", 212, false, Var({I(1), W("tray"), I(3), W("erase")}), nullptr,
     [](CVXSDKInternal& e, std::string&) { return e.SetBoardStripButtonTypeA(1, "tray", 3, "erase"); }, 0, "", "", 0,
     0, -3},
    {"GetBoardStripButtonTypeW", 215, true, Var({I(1), W("tray"), I(3)}), ReplyItems(215, {W("pen")}),
     [](CVXSDKInternal& e, std::string& out) {
         CVXSDKStringT<wchar_t> type;
         type.Assign(L"old");
         const int status = e.GetBoardStripButtonTypeW(1, L"tray", 3, type);
         out = Text(type.m_pString);
         return status;
     },
     0, "pen", "old", -1, -2, -3},
    {"GetBoardStripButtonTypeA", 215, true, Var({I(1), W("tray"), I(3)}), ReplyItems(215, {W("pen")}),
     [](CVXSDKInternal& e, std::string& out) {
         // The reply carries a wide item while the output is a char string, so this row also
         // covers the conversion back to narrow text.
         CVXSDKStringT<char> type;
         type.Assign("old");
         const int status = e.GetBoardStripButtonTypeA(1, "tray", 3, type);
         out = Text(type.m_pString);
         return status;
     },
     0, "pen", "old", -1, -2, -3},
    {"SetBoardStripButtonPropertiesW", 253, false, Var({I(1), W("tray"), I(4), W("k=v")}), nullptr,
     [](CVXSDKInternal& e, std::string&) { return e.SetBoardStripButtonPropertiesW(1, L"tray", 4, L"k=v"); }, 0, "",
     "", 0, 0, -3},
    // The narrow forms of the properties are those of the button type.
    {"SetBoardStripButtonPropertiesA", 212, false, Var({I(1), W("tray"), I(4), W("k=v")}), nullptr,
     [](CVXSDKInternal& e, std::string&) { return e.SetBoardStripButtonPropertiesA(1, "tray", 4, "k=v"); }, 0, "",
     "", 0, 0, -3},
    {"GetBoardStripButtonPropertiesW", 254, true, Var({I(1), W("tray"), I(4)}), ReplyItems(254, {W("k=v")}),
     [](CVXSDKInternal& e, std::string& out) {
         CVXSDKStringT<wchar_t> properties;
         properties.Assign(L"old");
         const int status = e.GetBoardStripButtonPropertiesW(1, L"tray", 4, properties);
         out = Text(properties.m_pString);
         return status;
     },
     0, "k=v", "old", -1, -2, -3},
    {"GetBoardStripButtonPropertiesA", 215, true, Var({I(1), W("tray"), I(4)}), ReplyItems(215, {W("k=w")}),
     [](CVXSDKInternal& e, std::string& out) {
         // This call goes out as 215, not as the 254 of the wide form, so its reply is set under
         // 215 too. The text "k=w" differs from the wide row's "k=v".
         CVXSDKStringT<char> properties;
         properties.Assign("old");
         const int status = e.GetBoardStripButtonPropertiesA(1, "tray", 4, properties);
         out = Text(properties.m_pString);
         return status;
     },
     0, "k=w", "old", -1, -2, -3},

    // ---- system type, annotations, settings, hardware, volume, usage ----
    {"GetTavoSystemType", 119, true, Var({I(3)}), ReplyItems(119, {I(6)}),
     [](CVXSDKInternal& e, std::string& out) {
         int type = 99;
         const int status = e.GetTavoSystemType(3, type);
         out = Join(type);
         return status;
     },
     0, "6", "99", -1, -2, -3},
    // Returns what the reply carries; 0 in every failure, also when not connected.
    {"SendXMLAnnoW", 207, true, Var({I(9), W("<anno/>")}), ReplyInts(207, {42}),
     [](CVXSDKInternal& e, std::string&) { return e.SendXMLAnnoW(9, L"<anno/>"); }, 42, "", "", 0, 0, 0},
    {"SendXMLAnnoA", 207, true, Var({I(9), W("<anno/>")}), ReplyInts(207, {43}),
     [](CVXSDKInternal& e, std::string&) { return e.SendXMLAnnoA(9, "<anno/>"); }, 43, "", "", 0, 0, 0},
    {"GetBoardDoubleSetting", 286, true, Var({I(4), I(2)}), ReplyItems(286, {SVarItem::Double(2.5)}),
     [](CVXSDKInternal& e, std::string& out) {
         // The doubles in these rows (2.5, 0.125, -1.5, 12.25) are exact in binary, so comparing
         // their text or their encoded bytes involves no rounding.
         double value = 99.0;
         const int status = e.GetBoardDoubleSetting(4, 2, value);
         out = Join(value);
         return status;
     },
     0, "2.5", "99", -1, -2, -3},
    {"SetBoardDoubleSetting", 288, false, Var({I(4), I(2), SVarItem::Double(0.125)}), nullptr,
     [](CVXSDKInternal& e, std::string&) { return e.SetBoardDoubleSetting(4, 2, 0.125); }, 0, "", "", 0, 0, -3},
    {"SetHardwareParameter", 281, false, Var({I(2), I(7), SVarItem::Double(-1.5)}), nullptr,
     [](CVXSDKInternal& e, std::string&) { return e.SetHardwareParameter(2, 7, -1.5); }, 0, "", "", 0, 0, -3},
    {"SetVolume", 334, false, Var({I(1), I(2), SVarItem::Float(0.75f)}), nullptr,
     [](CVXSDKInternal& e, std::string&) { return e.SetVolume(1, 2, 0.75f); }, 0, "", "", 0, 0, -3},
    {"GetUsageMetric", 265, true, Ints({5}), ReplyItems(265, {SVarItem::Double(12.25)}),
     [](CVXSDKInternal& e, std::string& out) {
         double value = 99.0;
         const int status = e.GetUsageMetric(5, value);
         out = Join(value);
         return status;
     },
     0, "12.25", "99", -1, -2, -3},
};

}  // namespace

// Runs for one-way and blocking rows alike: one call has to give the row's status and outputs and
// put exactly one frame on the wire.
TEST_P(EngineRequestTest, SendsItsIdAndContentAndDecodesTheReply) {
    const RequestCase& c = GetParam();
    // The count is taken once the engine is connected, so SentSince leaves out the frames of the
    // connection itself.
    const size_t before = ConnectEngine();
    // One-way rows have a null reply, and calling an empty std::function would throw
    // std::bad_function_call.
    if (c.reply) c.reply(*m_pSim);
    std::string outputs;
    EXPECT_EQ(c.call(*m_pEngine, outputs), c.status);
    EXPECT_EQ(outputs, c.outputs);
    const std::vector<SLoggedFrame> sent = SentSince(before);
    // An ASSERT, because the lines below index sent[0].
    ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(Ids(sent));
    EXPECT_EQ(sent[0].iId, c.wireId);
    // A blocking request travels as frame type 2, a one-way request as type 1.
    EXPECT_EQ(sent[0].ucType, c.blocking ? 2 : 1);
    EXPECT_EQ(sent[0].content, c.content) << boardsim::ToHex(sent[0].content);
    EXPECT_TRUE(m_pSim->Errors().empty()) << ::testing::PrintToString(m_pSim->Errors());
}

// The well-formed reply is set first and the fault is then put on the same id, so the row differs
// from the good case just by the fault.
TEST_P(EngineBlockingRequestTest, UndecodableReplyLeavesTheOutputs) {
    const RequestCase& c = GetParam();
    ConnectEngine();
    if (c.reply) c.reply(*m_pSim);
    m_pSim->SetReplyFault(c.wireId, boardsim::EReplyFault::Undecodable);
    std::string outputs;
    EXPECT_EQ(c.call(*m_pEngine, outputs), c.undecodable);
    // A null undecodableOutputs means "same as untouched". The pointer is tested first because
    // building a std::string from a null pointer is undefined; an empty text would count as a real
    // expectation.
    EXPECT_EQ(outputs, c.undecodableOutputs ? std::string(c.undecodableOutputs) : c.untouched);
}

TEST_P(EngineBlockingRequestTest, NoReplyLeavesTheOutputs) {
    const RequestCase& c = GetParam();
    ConnectEngine();
    // No reply is prepared here: the fault alone decides the outcome, and the call has to come
    // back with its no-reply status.
    m_pSim->SetReplyFault(c.wireId, boardsim::EReplyFault::NoReply);
    std::string outputs;
    EXPECT_EQ(c.call(*m_pEngine, outputs), c.noReply);
    EXPECT_EQ(outputs, c.untouched);
}

// The service is started and stopped before the engine is made, so the engine comes up without a
// connection. This runs for the one-way rows as well.
TEST_P(EngineRequestTest, NotConnectedSendsNothing) {
    const RequestCase& c = GetParam();
    StartSim();
    m_pSim->Stop();
    NewEngine();
    // Without this precondition a connected engine would fail the row for the wrong reason.
    ASSERT_FALSE(m_pEngine->IsConnected());
    std::string outputs;
    // The expected status is -3 in rows such as SetVolume but 0 for the SendXMLAnno pair, which
    // reports its failures that way.
    EXPECT_EQ(c.call(*m_pEngine, outputs), c.notConnected);
    EXPECT_EQ(outputs, c.untouched);
    EXPECT_TRUE(m_pSim->Log().empty());
}

// CaseName makes the row name part of the test name, so names within a table have to be unique and
// hold just letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Requests, EngineRequestTest, ::testing::ValuesIn(kRequests), CaseName);

// GoogleTest ties TEST_P bodies to the fixture they name, so the tests of EngineRequestTest are
// not run a second time for this derived fixture. One-way rows are filtered out because they have
// no reply to spoil or withhold.
INSTANTIATE_TEST_SUITE_P(Requests, EngineBlockingRequestTest, ::testing::ValuesIn(BlockingRequests(kRequests)),
                         CaseName);

// ---------------------------------------------------------------------------
// Narrow texts that do not convert

namespace {

struct ConversionCase {
    const char* name;
    std::function<int(CVXSDKInternal&)> call;
    int status;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ConversionCase.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

// Not a multibyte sequence of the C.UTF-8 locale the tests run in.
const char kBadText[] = "\xff\xfe";

// SetBoardStripButtonTypeA takes two texts and so has two rows, each with one bad text and one
// good one; the row name says which is bad. The failure status is -1, except for SendXMLAnnoA,
// which gives 0.
const ConversionCase kConversions[] = {
    {"SetBoardStripDimensionsA", [](CVXSDKInternal& e) { return e.SetBoardStripDimensionsA(1, kBadText, 1, 2, 3, 4, 5); },
     -1},
    {"GetBoardStripDimensionsA",
     [](CVXSDKInternal& e) {
         // Left without values because the row checks just the status and does not read them back.
         int a, b, c, d, f;
         return e.GetBoardStripDimensionsA(1, kBadText, a, b, c, d, f);
     },
     -1},
    {"SetBoardStripButtonTypeAName", [](CVXSDKInternal& e) { return e.SetBoardStripButtonTypeA(1, kBadText, 1, "t"); },
     -1},
    {"SetBoardStripButtonTypeAType", [](CVXSDKInternal& e) { return e.SetBoardStripButtonTypeA(1, "s", 1, kBadText); },
     -1},
    {"GetBoardStripButtonTypeA",
     [](CVXSDKInternal& e) {
         CVXSDKStringT<char> type;
         return e.GetBoardStripButtonTypeA(1, kBadText, 1, type);
     },
     -1},
    {"SendXMLAnnoA", [](CVXSDKInternal& e) { return e.SendXMLAnnoA(1, kBadText); }, 0},
};

class EngineConversionTest : public EngineSimTest, public ::testing::WithParamInterface<ConversionCase> {};

}  // namespace

// The engine is connected on purpose: without a connection a -3 could hide the conversion failure
// this test is about.
TEST_P(EngineConversionTest, FailsBeforeAnythingIsSent) {
    const size_t before = ConnectEngine();
    EXPECT_EQ(GetParam().call(*m_pEngine), GetParam().status);
    // Comparing the list of ids rather than a count makes a failure print which requests went out.
    EXPECT_EQ(Ids(SentSince(before)), std::vector<int32_t>());
}

INSTANTIATE_TEST_SUITE_P(NarrowTexts, EngineConversionTest, ::testing::ValuesIn(kConversions),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });
