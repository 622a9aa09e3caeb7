// Tests of the simulated board service against a raw client: hand-built
// bytes over real sockets on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <dirent.h>

#include "BoardSim.h"
#include "BoardSimSocketsTesting.h"
#include "RawClient.h"
#include "TestEnv.h"
#include "VXSDKGUID.h"

using namespace boardsim;
using boardsim::test::CRawClient;

namespace {

const int kWait = 10000;   // generous bound for things that must happen
// Milliseconds, like kWait. A quiet check that passes spends this whole time, while a wait bounded
// by kWait ends as soon as the awaited thing happens, so raising this value slows passing runs and
// raising kWait does not.
const int kQuiet = 300;    // how long to listen for something that must not come

// Big-endian bytes written out by hand, independent of the service's writer.
Bytes Be32(uint32_t v) {
    // The most significant byte goes first: Be32(0x01020304) gives 01 02 03 04. A negative int32
    // argument converts to its two's complement pattern, so Be32(-1) gives four FF bytes.
    Bytes b(4, '\0');
    b[0] = static_cast<char>(v >> 24);
    b[1] = static_cast<char>(v >> 16);
    b[2] = static_cast<char>(v >> 8);
    b[3] = static_cast<char>(v);
    return b;
}
// The braces pick the list constructor and give two bytes. Parentheses would mean a count and a
// fill byte instead.
Bytes Be16(uint16_t v) { return Bytes{static_cast<char>(v >> 8), static_cast<char>(v)}; }
// Takes ints so that values above 127, such as 0xFF, can be written in a list without a narrowing
// error; the cast keeps the low eight bits.
Bytes B(std::initializer_list<int> bytes) {
    Bytes out;
    for (int v : bytes) out.push_back(static_cast<char>(v));
    return out;
}

// Builds a record whose orientation points all differ: point i holds i, i+1, i+2, i+3, so a
// swapped field or a shifted point shows up in a comparison. The change mask is left at its
// default, and tests that send a change set it themselves.
SBoardSettings MakeBoard(int32_t number, int32_t status, const std::string& name, int columns, int rows) {
    SBoardSettings b;
    b.iBoardNumber = number;
    b.iStatus = status;
    b.sDisplayName = name;
    b.ucModelNumber = 65;
    b.bProjected = true;
    b.iOrientColumns = columns;
    b.iOrientRows = rows;
    // Has to follow the column and row assignments, because PointCount() depends on them: it is 80
    // for the 10 x 8 board used further down.
    for (int i = 0; i < b.PointCount(); ++i) b.orientPoints[i] = SOrientPoint{i, i + 1, i + 2, i + 3};
    b.rcDisplay[2] = 1920;
    b.rcDisplay[3] = 1080;
    b.iDoHover = 1;
    b.bSwapAxis = false;
    return b;
}

// Gives each test its own running service and directory, as googletest builds a new fixture object
// per test. Clients are locals of the test body, so they are destroyed before the service that
// m_sim owns.
class BoardSimTest : public ::testing::Test {
protected:
    // Points the port file into the temporary directory, so these tests leave the default file
    // under HOME alone. A fatal failure here makes googletest skip the test body, so the bodies
    // can use m_sim without testing it.
    void SetUp() override {
        m_dir = testenv::MakeTempDir("boardsim");
        SBoardSimOptions o;
        o.portFilePath = m_dir + "/portfile";
        m_sim.reset(new CBoardSim(o));
        ASSERT_TRUE(m_sim->Start()) << m_sim->LastError();
    }

    // A registered raw client; fails the test when it cannot register.
    void Register(CRawClient& client, size_t expectedRegistered = 1) {
        // A failed ASSERT returns from this helper and not from the calling test, which runs on
        // with the failure already recorded.
        ASSERT_TRUE(client.ConnectAndRegister(m_sim->Port()));
        // The count covers the whole service, so a second client passes 2. Waiting here also fixes
        // the order of registrations: after Register(a, 1) and Register(b, 2), log entries 0 and 1
        // belong to a and b in that order.
        ASSERT_TRUE(m_sim->WaitForRegisteredCount(expectedRegistered, kWait));
    }

    std::string m_dir;
    std::unique_ptr<CBoardSim> m_sim;
};

// ---- handshake and registration ----

struct HandshakeCase {
    EHandshakeMode mode;
    size_t bytes;  // bytes the client receives
    bool matches;  // they equal the identifier
};

// googletest finds PrintTo through the argument's namespace and uses it to show the parameter.
// Without it the raw bytes of the struct would be printed, padding included.
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << "mode " << static_cast<int>(c.mode); }

class HandshakeTest : public BoardSimTest, public ::testing::WithParamInterface<HandshakeCase> {};

// Reads exactly the promised number of bytes and then listens for more, so both a missing and a
// surplus byte fail. In Short mode, for example, 15 bytes are read and a sixteenth would turn up
// in the quiet period.
TEST_P(HandshakeTest, SendsWhatTheModeSays) {
    const HandshakeCase& c = GetParam();
    // Must come before Connect, because the service sends the handshake without being asked once a
    // client is connected.
    m_sim->SetHandshakeMode(c.mode);
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_sim->Port()));
    Bytes got;
    // Silent mode promises 0 bytes, so there is nothing to read first; got stays empty and the
    // size comparison below still holds.
    if (c.bytes > 0) {
        ASSERT_TRUE(client.ReadExactly(c.bytes, &got, kWait));
    }
    // Nothing more follows: the handshake is all the service sends unasked.
    EXPECT_EQ(client.ReadFor(kQuiet), Bytes());
    ASSERT_EQ(got.size(), c.bytes);
    Bytes ident(VXSDKGUID, VXSDKGUID_LENGTH);
    if (c.matches) {
        EXPECT_EQ(got, ident);
    }
    // All 16 bytes were read in this mode, so the identifier has the right length and differs in
    // content alone.
    if (c.mode == EHandshakeMode::Wrong) {
        EXPECT_NE(got, ident);
    }
    if (c.mode == EHandshakeMode::Short) {
        EXPECT_EQ(got, ident.substr(0, 15));
    }
    EXPECT_TRUE(m_sim->WaitForAcceptedTotal(1, kWait));
}

INSTANTIATE_TEST_SUITE_P(Modes, HandshakeTest,
                         ::testing::Values(HandshakeCase{EHandshakeMode::Correct, 16, true},
                                           HandshakeCase{EHandshakeMode::Wrong, 16, false},
                                           HandshakeCase{EHandshakeMode::Short, 15, false},
                                           HandshakeCase{EHandshakeMode::Silent, 0, false}));

TEST_F(BoardSimTest, AcceptsTheExactRegistrationFrame) {
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_sim->Port()));
    Bytes handshake;
    ASSERT_TRUE(client.ReadExactly(16, &handshake, kWait));
    // The length 9 counts what follows it: four bytes of id (1), one of type (1) and four of
    // content (2). The length field itself is not counted, so 13 bytes are on the wire.
    ASSERT_TRUE(client.Send(B({0, 0, 0, 9, 0, 0, 0, 1, 1, 0, 0, 0, 2})));
    ASSERT_TRUE(m_sim->WaitForRegisteredCount(1, kWait));
    EXPECT_TRUE(m_sim->Errors().empty());
    std::vector<SLoggedFrame> log = m_sim->Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].iId, 1);
    EXPECT_EQ(log[0].ucType, 1);
    EXPECT_EQ(log[0].content, B({0, 0, 0, 2}));
}

struct BadRegistration {
    const char* name;
    // Complete wire bytes with the length prefix, sent unchanged. WrongFrame::body further down
    // has no prefix and goes through Frame() first.
    Bytes frame;
};

void PrintTo(const BadRegistration& c, std::ostream* os) { *os << c.name; }

class BadRegistrationTest : public BoardSimTest, public ::testing::WithParamInterface<BadRegistration> {};

TEST_P(BadRegistrationTest, IsReportedAndNotRegistered) {
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_sim->Port()));
    Bytes handshake;
    ASSERT_TRUE(client.ReadExactly(16, &handshake, kWait));
    ASSERT_TRUE(client.Send(GetParam().frame));
    // A rejected frame is counted too, so this is the point at which the service has dealt with it
    // and the error list can be read. Waiting for a registration would run into the time-out.
    ASSERT_TRUE(m_sim->WaitForFrameCount(1, kWait));
    std::vector<std::string> errors = m_sim->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("registration"), std::string::npos) << errors[0];
    EXPECT_TRUE(m_sim->RegisteredConnections().empty());
}

// Each of the first three cases departs from the valid registration in one respect: content 7
// instead of 2, type 2 instead of 1, or a tenth byte with the length raised to match. The last one
// is a well-formed flush request sent before any registration.
INSTANTIATE_TEST_SUITE_P(
    Frames, BadRegistrationTest,
    ::testing::Values(BadRegistration{"OtherId", B({0, 0, 0, 9, 0, 0, 0, 1, 1, 0, 0, 0, 7})},
                      BadRegistration{"WrongType", B({0, 0, 0, 9, 0, 0, 0, 1, 2, 0, 0, 0, 2})},
                      BadRegistration{"LongerFrame", B({0, 0, 0, 10, 0, 0, 0, 1, 1, 0, 0, 0, 2, 0})},
                      BadRegistration{"RequestFirst", B({0, 0, 0, 9, 0, 0, 0, 8, 2, 0, 0, 0, 1})}),
    [](const ::testing::TestParamInfo<BadRegistration>& i) { return std::string(i.param.name); });

// ---- the two replies every engine needs ----

TEST_F(BoardSimTest, AnswersFlushWithTheExactBytes) {
    CRawClient client;
    Register(client);
    // A request of type 2 carries a four-byte blocking id after its type. The reply has id 9, type
    // 3, the same blocking id and no content, so its length is again 4 + 1 + 4 = 9.
    ASSERT_TRUE(client.Send(B({0, 0, 0, 9, 0, 0, 0, 8, 2, 0x01, 0x02, 0x03, 0x04})));
    Bytes reply;
    ASSERT_TRUE(client.ReadExactly(13, &reply, kWait));
    EXPECT_EQ(reply, B({0, 0, 0, 9, 0, 0, 0, 9, 3, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_TRUE(m_sim->Errors().empty());
}

TEST_F(BoardSimTest, AnswersTheBoardListWithTheExactBytes) {
    // Two records with 2 x 3 and 0 x 0 points.
    SBoardSettings first = MakeBoard(1, 0, "A", 2, 3);
    SBoardSettings second = MakeBoard(2, 13, "Pen", 0, 0);
    // Swap-axis and precision both belong to the second group of fields, partB below. As the two
    // records differ there, writing that group in the wrong record order would not match the
    // expected bytes.
    second.bSwapAxis = true;
    second.iOrientationPrecision = 5;
    m_sim->SetBoards({first, second});

    // The expected content is put together by hand: the record count, partA of every record, partB
    // of every record, then zeros for the unused point slots. The records are therefore not
    // contiguous, which matters to anyone computing offsets.
    Bytes content = Be32(2);
    auto partA = [](const SBoardSettings& b) {
        Bytes a = Be32(b.iChangeMask) + Be32(b.iBoardNumber) + Bytes(1, static_cast<char>(b.ucModelNumber)) +
                  Be32(b.iStatus) + Bytes(1, b.bProjected ? 1 : 0) + Be32(b.iOrientColumns) + Be32(b.iOrientRows);
        for (int i = 0; i < b.iOrientColumns * b.iOrientRows; ++i)
            a += Be32(b.orientPoints[i].a) + Be32(b.orientPoints[i].b) + Be32(b.orientPoints[i].c) +
                 Be32(b.orientPoints[i].d);
        for (int v : b.rcDisplay) a += Be32(v);
        // The name has a 16-bit byte count in front and no terminator, so a record's size varies
        // with its name: "A" takes 3 bytes and "Pen" takes 5.
        a += Be16(static_cast<uint16_t>(b.sDisplayName.size())) + b.sDisplayName;
        a += Bytes(18 * 4, '\0');  // the strips and calibration data are all zero here
        return a;
    };
    auto partB = [](const SBoardSettings& b) {
        return Bytes(1, b.bMouseAssistOn ? 1 : 0) + Be32(b.iDoHover) + Be32(b.iDoubleClickZoneSize) +
               Be32(b.iMouseAssistDoubleClickEdge) + Bytes(1, b.bSwapHorizontal) + Bytes(1, b.bSwapVertical) +
               Bytes(1, b.bSwapAxis) + Bytes(1, b.bSwapAuto) + Be32(b.iOrientationPrecision) +
               Bytes(1, b.bGestureRecognition);
    };
    content += partA(first) + partA(second) + partB(first) + partB(second);
    // Each record has room for 80 points of 16 bytes. The first uses 6 slots and the second none,
    // which leaves (74 + 80) * 16 = 2464 zero bytes, gathered at the end of the content.
    content += Bytes(16 * ((80 - 6) + 80), '\0');
    // 1412 is a record without its name field: 22 + 16 + 72 bytes of partA, 22 of partB and 80 *
    // 16 = 1280 for point slots, used or not. The 3 and 5 are the two names with their length
    // prefixes.
    ASSERT_EQ(content.size(), 4u + 2 * 1412 + 3 + 5);

    CRawClient client;
    Register(client);
    ASSERT_TRUE(client.Send(Frame(B({0, 0, 0, 16, 2, 0xAA, 0xBB, 0xCC, 0xDD}))));
    Bytes body;
    ASSERT_TRUE(client.ReadBody(&body, kWait));
    // The body starts with id and type (5 bytes) and the blocking id (4), followed by the content
    // with its 4-byte count. ReadBody leaves out the length prefix, so that is not in the sum.
    EXPECT_EQ(body.size(), 5u + 4 + 4 + 2 * 1412 + 3 + 5);
    EXPECT_EQ(body, B({0, 0, 0, 17, 3, 0xAA, 0xBB, 0xCC, 0xDD}) + content);
}

// ---- reply fault modes ----

struct FaultCase {
    const char* name;
    EReplyFault fault;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ReplyFaultTest : public BoardSimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ReplyFaultTest, CurrentBoardRequest) {
    m_sim->SetReplyInts(22, {7});
    // The fault is tied to request 22, so the flush sent after it is answered normally and serves
    // as a marker in the stream.
    m_sim->SetReplyFault(22, GetParam().fault, 200);
    CRawClient client;
    Register(client);
    // Request 22 (blocking id 0x11), then a flush (blocking id 0x22). Replies
    // go out in order, so what precedes reply 9 tells what reply 22 got.
    ASSERT_TRUE(client.Send(Frame(RequestBody(22, 0x11, Bytes()))));
    ASSERT_TRUE(client.Send(Frame(RequestBody(8, 0x22, Bytes()))));
    SMessage m;
    ASSERT_TRUE(client.ReadMessage(&m, kWait));
    // The first message has been read already, and each case decides whether that had to be the
    // reply to 22 or the flush reply. For WrongId and Undecodable the flush reply is left unread.
    switch (GetParam().fault) {
        case EReplyFault::None:
            EXPECT_EQ(m.iId, 23);
            EXPECT_EQ(m.ucType, 3);
            EXPECT_EQ(m.uBlockingId, 0x11u);
            EXPECT_EQ(m.content, B({0, 0, 0, 7}));
            ASSERT_TRUE(client.ReadMessage(&m, kWait));
            EXPECT_EQ(m.iId, 9);
            break;
        // Reply 9 arriving first shows that 22 was passed over, and the quiet period shows that
        // its reply does not come afterwards either. That second step is what tells this case from
        // Late.
        case EReplyFault::NoReply:
            EXPECT_EQ(m.iId, 9);
            EXPECT_EQ(client.ReadFor(kQuiet), Bytes());
            break;
        case EReplyFault::Late:
            EXPECT_EQ(m.iId, 9);
            ASSERT_TRUE(client.ReadMessage(&m, kWait));
            EXPECT_EQ(m.iId, 23);
            EXPECT_EQ(m.uBlockingId, 0x11u);
            EXPECT_EQ(m.content, B({0, 0, 0, 7}));
            break;
        // The id is the usual 23 plus 1000, while blocking id and content stay right, so a client
        // matching replies by blocking id alone would accept it.
        case EReplyFault::WrongId:
            EXPECT_EQ(m.iId, 1023);
            EXPECT_EQ(m.uBlockingId, 0x11u);
            EXPECT_EQ(m.content, B({0, 0, 0, 7}));
            break;
        case EReplyFault::Undecodable:
            EXPECT_EQ(m.iId, 23);
            EXPECT_EQ(m.uBlockingId, 0x11u);
            EXPECT_EQ(m.content, B({0, 0}));  // an int32 cut in half
            break;
    }
    // Error entries stand for mistakes of the client, so a fault the test asked for must not add
    // one.
    EXPECT_TRUE(m_sim->Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, ReplyFaultTest,
                         ::testing::Values(FaultCase{"None", EReplyFault::None},
                                           FaultCase{"NoReply", EReplyFault::NoReply},
                                           FaultCase{"Late", EReplyFault::Late},
                                           FaultCase{"WrongId", EReplyFault::WrongId},
                                           FaultCase{"Undecodable", EReplyFault::Undecodable}),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

TEST_F(BoardSimTest, UndecodableReplyWithoutContentIsCutInsideTheBlockingId) {
    m_sim->SetReplyFault(8, EReplyFault::Undecodable);
    CRawClient client;
    Register(client);
    ASSERT_TRUE(client.Send(Frame(RequestBody(8, 0x01020304, Bytes()))));
    Bytes body;
    ASSERT_TRUE(client.ReadBody(&body, kWait));
    // Without content the cut falls earlier: id 9, type 3 and then two of the four blocking id
    // bytes. The test uses ReadBody because such a body is too short to be parsed as a message.
    EXPECT_EQ(body, B({0, 0, 0, 9, 3, 1, 2}));
}

// Content of the requests whose shape the service checks; the others go empty.
Bytes RequestContent(int32_t id) {
    // A request whose shape the service checks needs a case here. Otherwise it goes out empty, the
    // service records an error and the catalogue test fails on its last line. Request 265 takes a
    // bare int32, unlike the typed lists of its neighbours.
    switch (id) {
        case 18: return EncodeVarData({SVarItem::StringW("w"), SVarItem::Boolean(true)});
        case 119: return EncodeVarData({SVarItem::Int32(1)});
        case 207:
        case 213: return EncodeVarData({SVarItem::Int32(1), SVarItem::StringW("s")});
        case 215:
        case 254: return EncodeVarData({SVarItem::Int32(1), SVarItem::StringW("s"), SVarItem::Int32(2)});
        case 265: return Be32(1);
        case 286: return EncodeVarData({SVarItem::Int32(1), SVarItem::Int32(2)});
        default: return Bytes();
    }
}

TEST_F(BoardSimTest, AnswersEveryRequestOfTheCatalogue) {
    std::vector<int32_t> ids = CBoardSim::AnsweredRequestIds();
    // The size is pinned, so adding or removing an answered request means changing this number as
    // well.
    ASSERT_EQ(ids.size(), 56u);
    CRawClient client;
    Register(client);
    // All requests are sent before a reply is read, which also tests that replies keep the order
    // of the requests. Request i carries blocking id 0x5000 + i, so a reply that is swapped, lost
    // or doubled is noticed at its index.
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_TRUE(
            client.Send(Frame(RequestBody(ids[i], 0x5000u + static_cast<uint32_t>(i), RequestContent(ids[i])))));
    for (size_t i = 0; i < ids.size(); ++i) {
        SMessage m;
        ASSERT_TRUE(client.ReadMessage(&m, kWait)) << "request " << ids[i];
        EXPECT_EQ(m.iId, CBoardSim::ReplyIdFor(ids[i])) << "request " << ids[i];
        EXPECT_EQ(m.ucType, 3);
        EXPECT_EQ(m.uBlockingId, 0x5000u + i);
        EXPECT_EQ(m.content, m_sim->ReplyContentFor(ids[i]));
    }
    // The extra 1 is the registration frame, which is counted like the others: 57 frames in all.
    EXPECT_TRUE(m_sim->WaitForFrameCount(1 + ids.size(), kWait));
    EXPECT_TRUE(m_sim->Errors().empty());
}

TEST_F(BoardSimTest, DefaultRepliesHaveTheirLayouts) {
    // Version: four int32 zeros; string replies: an empty string.
    EXPECT_EQ(m_sim->ReplyContentFor(6), Bytes(16, '\0'));
    // An empty string is just its 16-bit length, 0. Reply 330 on the next line is a counted list,
    // so its empty form is a 32-bit count of 0, and the flush reply has no content at all.
    EXPECT_EQ(m_sim->ReplyContentFor(343), B({0, 0}));
    EXPECT_EQ(m_sim->ReplyContentFor(330), B({0, 0, 0, 0}));
    EXPECT_EQ(m_sim->ReplyContentFor(8), Bytes());
    // Device property: a typed list of wide text, int32, bool, float, byte, int16.
    std::vector<SVarItem> items;
    std::string error;
    ASSERT_TRUE(DecodeVarData(m_sim->ReplyContentFor(353), &items, &error)) << error;
    ASSERT_EQ(items.size(), 6u);
    const uint8_t tags[] = {10, 5, 2, 6, 1, 4};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(items[i].ucTag, tags[i]);
    // Attached windows: a typed list whose first item is a buffer.
    ASSERT_TRUE(DecodeVarData(m_sim->ReplyContentFor(209), &items, &error)) << error;
    // The vector still held the six items from above. A size of 1 and not 7 shows that
    // DecodeVarData replaces what was there.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].ucTag, 9);
}

TEST_F(BoardSimTest, ConfiguredValuesGoIntoReplies) {
    m_sim->SetReplyText(343, "Model \xC3\xA9");
    m_sim->SetReplyInts(330, {11, 2, 3});
    m_sim->SetReplyItems(265, {SVarItem::Double(1.0)});
    m_sim->SetReplyContent(6, B({1, 2, 3}));
    // The prefix counts UTF-8 bytes and not characters: "Model " has 6 and the accented letter 2,
    // which makes 8.
    EXPECT_EQ(m_sim->ReplyContentFor(343), B({0, 8}) + "Model \xC3\xA9");
    // SetReplyInts follows the layout of the reply: 330 gets a count in front of its values, while
    // reply 22 in the fault test holds the bare value.
    EXPECT_EQ(m_sim->ReplyContentFor(330), Be32(3) + Be32(11) + Be32(2) + Be32(3));
    // A typed list is a count, then for each item its length, tag and value. The double has length
    // 9, one byte of tag (7) and eight of value, and 1.0 is 3F F0 followed by six zero bytes.
    EXPECT_EQ(m_sim->ReplyContentFor(265), Be32(1) + Be32(9) + B({7, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    // Content set as raw bytes is returned as it is, without being fitted to the reply's layout.
    // ResetReply then brings back the default of four zero int32 values.
    EXPECT_EQ(m_sim->ReplyContentFor(6), B({1, 2, 3}));
    m_sim->ResetReply(6);
    EXPECT_EQ(m_sim->ReplyContentFor(6), Bytes(16, '\0'));
}

// ---- what the client sends ----

TEST_F(BoardSimTest, LogsEveryFrameInOrderWithItsConnection) {
    CRawClient a, b;
    Register(a, 1);
    Register(b, 2);
    ASSERT_TRUE(a.Send(Frame(AsyncBody(27, Be32(3)))));
    // Frames on two connections have no order between them. Without this wait, b's request could
    // be logged before a's message, and the indexes used below would be wrong.
    ASSERT_TRUE(m_sim->WaitForMessage(27, kWait));
    ASSERT_TRUE(b.Send(Frame(RequestBody(22, 0x99, Bytes()))));
    SLoggedFrame request;
    ASSERT_TRUE(m_sim->WaitForMessage(22, kWait, &request));
    EXPECT_EQ(request.ucType, 2);
    EXPECT_EQ(request.uBlockingId, 0x99u);
    std::vector<SLoggedFrame> log = m_sim->Log();
    // Two registrations come first, then the two messages, so entry 2 must carry the connection
    // number of entry 0 and entry 3 that of entry 1.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].iId, 27);
    EXPECT_EQ(log[2].content, Be32(3));
    EXPECT_EQ(log[2].iConnection, log[0].iConnection);
    EXPECT_EQ(log[3].iConnection, log[1].iConnection);
    EXPECT_NE(log[0].iConnection, log[1].iConnection);
    EXPECT_LT(log[2].uSequence, log[3].uSequence);
    EXPECT_TRUE(m_sim->Errors().empty());
}

struct WrongFrame {
    const char* name;
    // Starts at the message id; Frame() adds the length. That allows a body such as ShortHeader's
    // three bytes, which is less than the five that id and type take, inside a correctly framed
    // message.
    Bytes body;
    // A fragment that the error text must contain. Rewording the service's messages therefore
    // means changing these tables too.
    const char* error;
};

void PrintTo(const WrongFrame& c, std::ostream* os) { *os << c.name; }

class WrongFrameTest : public BoardSimTest, public ::testing::WithParamInterface<WrongFrame> {};

TEST_P(WrongFrameTest, IsReported) {
    CRawClient client;
    Register(client);
    ASSERT_TRUE(client.Send(Frame(GetParam().body)));
    // Frame 1 is the registration and frame 2 the wrong one, so the error list is complete once
    // the count reaches 2.
    ASSERT_TRUE(m_sim->WaitForFrameCount(2, kWait));
    std::vector<std::string> errors = m_sim->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(GetParam().error), std::string::npos) << errors[0];
    // The error is kept in two places: in the service's list and with the logged frame itself,
    // here entry 1, right after the registration.
    EXPECT_EQ(m_sim->Log()[1].sError.empty(), false);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WrongFrameTest,
    ::testing::Values(WrongFrame{"LocalReregistration", AsyncBody(222, Bytes()), "222 is local"},
                      WrongFrame{"ResponseFromClient", ResponseBody(9, 1, Bytes()), "a response"},
                      WrongFrame{"OneWaySentBlocking", RequestBody(27, 1, Be32(1)), "one-way"},
                      WrongFrame{"BlockingSentOneWay", AsyncBody(16, Bytes()), "blocking request"},
                      WrongFrame{"UnknownId", AsyncBody(4000, Bytes()), "unknown"},
                      WrongFrame{"ShortHeader", B({0, 0, 0}), "shorter"},
                      WrongFrame{"BadType", B({0, 0, 0, 27, 7}), "type"},
                      WrongFrame{"WindowIdMissing", AsyncBody(21, Be32(1)), "3 int32 values"},
                      WrongFrame{"WindowFlagNotABool",
                                 AsyncBody(14, EncodeVarData({SVarItem::Int32(1), SVarItem::Int32(1)})),
                                 "expected the items ib"},
                      WrongFrame{"VolumeNotAList", AsyncBody(334, Be32(1)), "typed list"}),
    [](const ::testing::TestParamInfo<WrongFrame>& i) { return std::string(i.param.name); });

TEST_F(BoardSimTest, UnknownRequestGetsNoReply) {
    CRawClient client;
    Register(client);
    ASSERT_TRUE(client.Send(Frame(RequestBody(4001, 1, Bytes()))));
    // The flush marks the end of the wait: replies keep the order of the requests, so an answer to
    // 4001 would have to arrive before reply 9. By then the error for 4001 has been recorded too,
    // so no further wait is needed.
    ASSERT_TRUE(client.Send(Frame(RequestBody(8, 2, Bytes()))));
    SMessage m;
    ASSERT_TRUE(client.ReadMessage(&m, kWait));
    EXPECT_EQ(m.iId, 9);
    EXPECT_EQ(m_sim->Errors().size(), 1u);
}

TEST_F(BoardSimTest, FrameAboveSixteenMebibytesClosesTheConnection) {
    CRawClient client;
    Register(client);
    // Announces 16777217 bytes, one more than the limit, but sends just two of them. The service
    // has to refuse on the length alone; if it waited for the body, the connection would stay open
    // and WaitClosed would time out.
    ASSERT_TRUE(client.Send(malformed::HugeFrameAnnouncement(16u * 1024 * 1024 + 1, B({0, 0}))));
    EXPECT_TRUE(client.WaitClosed(kWait));
    EXPECT_TRUE(m_sim->WaitForOpenCount(0, kWait));
    ASSERT_EQ(m_sim->Errors().size(), 1u);
    EXPECT_NE(m_sim->Errors()[0].find("16 MiB"), std::string::npos);
}

// ---- message 15 from the client's settings setters ----

// Three boards; the client edits swap-axis of board 2.
std::vector<SBoardSettings> ThreeBoards() {
    // The boards have 4, 0 and 80 orientation points: a partly used, an empty and a completely
    // filled set of slots. Each call builds an equal list, so tests can compare the service's
    // state with a new copy.
    return {MakeBoard(1, 0, "One", 2, 2), MakeBoard(2, 12, "Two", 0, 0), MakeBoard(3, 4, "Three", 10, 8)};
}

// A change is sent as the whole list, with the mask of one record naming the one field that was
// edited; bit 0x10000 stands for swap-axis. Several of the damaged variants below start from these
// bytes.
Bytes SwapAxisChange() {
    std::vector<SBoardSettings> boards = ThreeBoards();
    boards[1].bSwapAxis = true;
    boards[1].iChangeMask = 0x10000;
    return EncodeBoardSettingsList(boards);
}

TEST_F(BoardSimTest, AcceptsAWellFormedSettingsChangeAndEchoesIt) {
    m_sim->SetBoards(ThreeBoards());
    m_sim->SetEchoBoardSettings(true);
    CRawClient client;
    Register(client);
    Bytes change = SwapAxisChange();
    // The names "One", "Two" and "Three" take 5, 5 and 7 bytes with their length prefixes, which
    // gives 4 + 4236 + 17 = 4257 bytes.
    ASSERT_EQ(change.size(), 4u + 3 * 1412 + 5 + 5 + 7);
    ASSERT_TRUE(client.Send(Frame(AsyncBody(15, change))));
    SMessage echoed;
    ASSERT_TRUE(client.WaitForMessage(15, &echoed, kWait));
    EXPECT_EQ(echoed.ucType, 1);
    std::vector<SBoardSettings> expected = ThreeBoards();
    expected[1].bSwapAxis = true;  // applied, with every change mask 0
    EXPECT_EQ(echoed.content, EncodeBoardSettingsList(expected));
    EXPECT_EQ(m_sim->Boards(), expected);
    EXPECT_TRUE(m_sim->Errors().empty());
}

TEST_F(BoardSimTest, SettingsChangeForAnUnknownBoardIsAppended) {
    m_sim->SetBoards(ThreeBoards());
    m_sim->SetEchoBoardSettings(true);
    std::vector<SBoardSettings> sent = ThreeBoards();
    SBoardSettings added;
    added.iBoardNumber = 9;
    added.ucModelNumber = 70;
    // The other three masks are 0, so the list still carries exactly one change, as the service
    // demands. This one happens to sit in a record whose board number the service does not know
    // yet.
    added.iChangeMask = 0x80000;
    sent.push_back(added);
    CRawClient client;
    Register(client);
    ASSERT_TRUE(client.Send(Frame(AsyncBody(15, EncodeBoardSettingsList(sent)))));
    // The echo is the sign that the change has been applied. Calling Boards() straight after Send
    // could still return the old three records.
    ASSERT_TRUE(client.WaitForMessage(15, nullptr, kWait));
    std::vector<SBoardSettings> boards = m_sim->Boards();
    ASSERT_EQ(boards.size(), 4u);
    EXPECT_EQ(boards[3].iBoardNumber, 9);
    EXPECT_EQ(boards[3].ucModelNumber, 70);
    EXPECT_EQ(boards[3].iChangeMask, 0);
}

struct BadChange {
    const char* name;
    // A function and not ready-made bytes, so the content is built when the test body calls it.
    Bytes (*make)();
    const char* error;
};

Bytes WithTwoBits() {
    std::vector<SBoardSettings> b = ThreeBoards();
    // Two bits in one mask give the same error as an unknown bit, because a mask must consist of
    // exactly one known bit.
    b[1].iChangeMask = 0x10000 | 0x4000;
    return EncodeBoardSettingsList(b);
}
Bytes WithTwoBoards() {
    std::vector<SBoardSettings> b = ThreeBoards();
    // Each mask is valid when taken alone; the fault is that two records carry one.
    b[0].iChangeMask = 0x10000;
    b[1].iChangeMask = 0x10000;
    return EncodeBoardSettingsList(b);
}
Bytes WithNoMask() { return EncodeBoardSettingsList(ThreeBoards()); }
Bytes WithUnknownBit() {
    std::vector<SBoardSettings> b = ThreeBoards();
    // One bit above 0x80000, which the test for an unknown board shows to be accepted.
    b[1].iChangeMask = 0x100000;
    return EncodeBoardSettingsList(b);
}
Bytes WithDirtyTail() {
    Bytes c = SwapAxisChange();
    // The three boards use 84 of 240 point slots, so the content ends in 156 * 16 = 2496 zero
    // bytes of padding. Setting the last one leaves length and fields right and breaks just the
    // rule that padding is zero.
    c[c.size() - 1] = 1;
    return c;
}
Bytes WithExtraByte() { return SwapAxisChange() + Bytes(1, '\0'); }
Bytes WithoutTail() {
    Bytes c = SwapAxisChange();
    // Takes off 16 bytes, the size of one point slot, so all fields are intact and the total
    // length alone is wrong.
    return c.substr(0, c.size() - 16);
}
Bytes WithLongName() {
    std::vector<SBoardSettings> b = ThreeBoards();
    // One character above the limit of 31. The mask names a single bit, so the refusal comes from
    // the name and not from the mask.
    b[1].sDisplayName = std::string(32, 'x');
    b[1].iChangeMask = 0x10;
    return EncodeBoardSettingsList(b);
}
Bytes WithBoolByteTwo() {
    Bytes c = SwapAxisChange();
    c[17] = 2;  // the first record's projected flag: count 4, mask 4, board 4, model 1, status 4
    return c;
}
Bytes WithNoRecord() { return Be32(0); }

void PrintTo(const BadChange& c, std::ostream* os) { *os << c.name; }

class BadChangeTest : public BoardSimTest, public ::testing::WithParamInterface<BadChange> {};

TEST_P(BadChangeTest, IsReportedAndNotEchoed) {
    m_sim->SetBoards(ThreeBoards());
    m_sim->SetEchoBoardSettings(true);
    CRawClient client;
    Register(client);
    ASSERT_TRUE(client.Send(Frame(AsyncBody(15, GetParam().make()))));
    // The flush comes after the change on the same connection, so its reply shows that the change
    // has been handled. This replaces a timed wait for an echo that must not come.
    ASSERT_TRUE(client.Send(Frame(RequestBody(8, 1, Bytes()))));
    SMessage m;
    ASSERT_TRUE(client.ReadMessage(&m, kWait));
    EXPECT_EQ(m.iId, 9);  // no echo came before the flush reply
    std::vector<std::string> errors = m_sim->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("message 15"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(GetParam().error), std::string::npos) << errors[0];
    // A refused change must leave the stored list as it was, even if part of it was valid on its
    // own, as in the TwoBoards case.
    EXPECT_EQ(m_sim->Boards(), ThreeBoards());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, BadChangeTest,
    ::testing::Values(BadChange{"TwoBits", WithTwoBits, "not one known bit"},
                      BadChange{"TwoBoards", WithTwoBoards, "more than one"},
                      BadChange{"NoMask", WithNoMask, "no record carries"},
                      BadChange{"UnknownBit", WithUnknownBit, "not one known bit"},
                      BadChange{"DirtyTail", WithDirtyTail, "not zero"},
                      BadChange{"ExtraByte", WithExtraByte, "expected"},
                      BadChange{"WithoutTail", WithoutTail, "expected"},
                      BadChange{"LongName", WithLongName, "31 characters"},
                      BadChange{"BoolByteTwo", WithBoolByteTwo, "not 0 or 1"},
                      BadChange{"NoRecord", WithNoRecord, "no record"}),
    [](const ::testing::TestParamInfo<BadChange>& i) { return std::string(i.param.name); });

// ---- events and raw frames ----

TEST_F(BoardSimTest, PushedEventsArriveAtEveryRegisteredConnection) {
    CRawClient a, b;
    Register(a, 1);
    Register(b, 2);
    // The return value is the number of connections the event went to.
    EXPECT_EQ(m_sim->PushEvent(256, EncodeInts({2, 1})), 2);
    // Length 13 is id (4), type (1) and two int32 values (8). Id 256 appears as 00 00 01 00, and
    // type 1 marks a one-way message, which has no blocking id.
    const Bytes expected = B({0, 0, 0, 13, 0, 0, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1});
    Bytes got;
    ASSERT_TRUE(a.ReadExactly(expected.size(), &got, kWait));
    EXPECT_EQ(got, expected);
    ASSERT_TRUE(b.ReadExactly(expected.size(), &got, kWait));
    EXPECT_EQ(got, expected);
    // One connection only.
    ASSERT_EQ(m_sim->RegisteredConnections().size(), 2u);
    // Connections are listed in the order of registration, so index 1 is b. Given as the last
    // argument, it limits the event to that connection, and a must stay quiet.
    int second = m_sim->RegisteredConnections()[1];
    EXPECT_EQ(m_sim->PushEvent(25, EncodeIntString(1, "<pen/>"), second), 1);
    SMessage m;
    ASSERT_TRUE(b.ReadMessage(&m, kWait));
    EXPECT_EQ(m.iId, 25);
    EXPECT_EQ(m.content, Be32(1) + B({0, 6}) + "<pen/>");
    EXPECT_EQ(a.ReadFor(kQuiet), Bytes());
}

TEST_F(BoardSimTest, PushedBoardListAndStatusChange) {
    m_sim->SetBoards(ThreeBoards());
    CRawClient client;
    Register(client);
    ASSERT_TRUE(m_sim->SetBoardStatus(2, 5));
    // An unknown board number gives false. For a known one the service sends the complete list as
    // message 15, not just the board that changed.
    EXPECT_FALSE(m_sim->SetBoardStatus(7, 5));
    SMessage m;
    ASSERT_TRUE(client.ReadMessage(&m, kWait));
    EXPECT_EQ(m.iId, 15);
    EXPECT_EQ(m.ucType, 1);
    std::vector<SBoardSettings> boards;
    std::string error;
    ASSERT_TRUE(DecodeBoardSettingsList(m.content, &boards, &error)) << error;
    ASSERT_EQ(boards.size(), 3u);
    EXPECT_EQ(boards[1].iStatus, 5);
    EXPECT_EQ(boards[2].PointCount(), 80);
}

TEST_F(BoardSimTest, EventContentsHaveTheirLayouts) {
    // Tool: board, type, colour, opacity, fill colour, fill opacity, width.
    EXPECT_EQ(EncodeTool(1, 2, 0xFF0000, 1.0f, 3, 0.5f, 4),
              Be32(1) + Be32(2) + Be32(0xFF0000) + B({0x3F, 0x80, 0, 0}) + Be32(3) + B({0x3F, 0, 0, 0}) + Be32(4));
    // Gesture: a typed list of six int32 and two floats.
    Bytes gesture = EncodeVarData({SVarItem::Int32(0), SVarItem::Int32(1), SVarItem::Int32(0x400001),
                                   SVarItem::Int32(3), SVarItem::Int32(0), SVarItem::Int32(0),
                                   SVarItem::Float(1.0f), SVarItem::Float(0.0f)});
    EXPECT_EQ(gesture.substr(0, 13), Be32(8) + Be32(5) + B({5, 0, 0, 0, 0}));
    // An int32 and a float item both take 9 bytes: 4 of length, 1 of tag and 4 of value. With the
    // count in front that makes 4 + 8 * 9 = 76.
    EXPECT_EQ(gesture.size(), 4u + 6 * 9 + 2 * 9);
    // The typed-list example: int32 7 and wide "ab".
    EXPECT_EQ(EncodeVarData({SVarItem::Int32(7), SVarItem::StringW("ab")}),
              Be32(2) + Be32(5) + B({5, 0, 0, 0, 7}) + Be32(5) + B({10, 0, 2, 'a', 'b'}));
    // Contacts: count, record size 56, then the records.
    SContact c;
    c.uWindow = 0x10;
    c.iState = 1;
    // The last four bytes of a 56-byte record. Behind the 8-byte header they start at 8 + 52 = 60,
    // which is where 1.0f, or 3F 80 00 00, is looked for below.
    c.values[9] = 1.0f;
    Bytes contacts = EncodeContacts({c});
    ASSERT_EQ(contacts.size(), 8u + 56);
    EXPECT_EQ(contacts.substr(0, 12), Be32(1) + Be32(56) + Be32(0x10));
    EXPECT_EQ(contacts.substr(60), B({0x3F, 0x80, 0, 0}));
    // The second argument sets the record size, so a record can be made longer than the fields it
    // holds.
    EXPECT_EQ(EncodeContacts({c}, 64).size(), 8u + 64);
    // Doubles travel high word first.
    EXPECT_EQ(EncodeFiveDoubles(1.0, 0, 0, 0, 0).substr(0, 8), B({0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(BoardSimTest, RawMalformedBytesArriveAsSent) {
    CRawClient client;
    Register(client);
    const Bytes frames[] = {
        Frame(AsyncBody(15, malformed::CountMinusOne())),
        Frame(AsyncBody(285, malformed::HugeCount())),
        Frame(AsyncBody(20, malformed::StringPastEnd())),
        malformed::HugeFrameAnnouncement(0x7fffffff, B({0, 0, 0, 15})),
    };
    // The pieces are joined in order, with the huge announcement last: to a reader that goes by
    // lengths, anything after it would count as part of its body. The raw client compares bytes
    // and does not parse them.
    Bytes all;
    for (const Bytes& f : frames) all += f;
    EXPECT_EQ(m_sim->SendRaw(all), 1);
    Bytes got;
    ASSERT_TRUE(client.ReadExactly(all.size(), &got, kWait));
    EXPECT_EQ(got, all);
    // The count -1 travels as four FF bytes inside a frame whose own length is right. The string
    // case on the next line claims 200 bytes and has two; substr(9) skips length, id and type.
    EXPECT_EQ(frames[0], B({0, 0, 0, 9, 0, 0, 0, 15, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(frames[2].substr(9), B({0, 200, 'a', 'b'}));
}

TEST_F(BoardSimTest, ScheduledEventArrives) {
    CRawClient client;
    Register(client);
    m_sim->ScheduleEvent(50, 332, EncodeInts({1, 0x400001, 0, 0}));
    SMessage m;
    ASSERT_TRUE(client.ReadMessage(&m, kWait));
    EXPECT_EQ(m.iId, 332);
    EXPECT_EQ(m.content, EncodeInts({1, 0x400001, 0, 0}));
}

// ---- connection control ----

TEST_F(BoardSimTest, DropClosesOneConnectionAndTheServiceGoesOn) {
    CRawClient a, b;
    Register(a, 1);
    Register(b, 2);
    // Registration order makes index 0 client a. The flush on b afterwards shows that the other
    // connection was not disturbed.
    m_sim->DropConnection(m_sim->RegisteredConnections()[0]);
    EXPECT_TRUE(a.WaitClosed(kWait));
    EXPECT_TRUE(m_sim->WaitForOpenCount(1, kWait));
    ASSERT_TRUE(b.Send(Frame(RequestBody(8, 3, Bytes()))));
    SMessage m;
    ASSERT_TRUE(b.ReadMessage(&m, kWait));
    EXPECT_EQ(m.iId, 9);
    m_sim->DropAllConnections();
    EXPECT_TRUE(b.WaitClosed(kWait));
    CRawClient c;
    EXPECT_TRUE(c.ConnectAndRegister(m_sim->Port()));
}

TEST_F(BoardSimTest, RestartListensAgainOnTheSamePort) {
    // Read before the restart, to be compared with the port afterwards.
    uint16_t port = m_sim->Port();
    CRawClient client;
    Register(client);
    ASSERT_TRUE(m_sim->Restart());
    EXPECT_TRUE(client.WaitClosed(kWait));
    EXPECT_EQ(m_sim->Port(), port);
    CRawClient again;
    ASSERT_TRUE(again.ConnectAndRegister(port));
    // A count of 1 also shows that the connection from before the restart is no longer counted.
    ASSERT_TRUE(m_sim->WaitForRegisteredCount(1, kWait));
    EXPECT_TRUE(m_sim->Errors().empty());
}

TEST_F(BoardSimTest, RestartAfterADelay) {
    uint16_t port = m_sim->Port();
    CRawClient client;
    Register(client);
    ASSERT_TRUE(m_sim->Restart(100));
    EXPECT_TRUE(client.WaitClosed(kWait));
    // With a delay, Restart returns before the service listens again, so connecting at once could
    // be refused.
    ASSERT_TRUE(m_sim->WaitUntilListening(kWait));
    EXPECT_EQ(m_sim->Port(), port);
    CRawClient again;
    EXPECT_TRUE(again.ConnectAndRegister(port));
}

TEST_F(BoardSimTest, StoppedServiceRefusesConnections) {
    uint16_t port = m_sim->Port();
    m_sim->Stop();
    EXPECT_FALSE(m_sim->IsListening());
    CRawClient client;
    // The connection is refused because nothing listens on the port any more. Start() then takes
    // the same port again, which is why the old number still works below, even with the same
    // client object.
    EXPECT_FALSE(client.Connect(port));
    ASSERT_TRUE(m_sim->Start());
    EXPECT_TRUE(client.ConnectAndRegister(port));
}

TEST_F(BoardSimTest, ListensOnLoopbackOnly) {
    // The listening socket's local address, as the kernel lists it.
    std::string table = testenv::ReadFile("/proc/net/tcp");
    char loopback[32], wildcard[32];
    snprintf(loopback, sizeof loopback, "0100007F:%04X 00000000:0000 0A", m_sim->Port());
    snprintf(wildcard, sizeof wildcard, "00000000:%04X 00000000:0000 0A", m_sim->Port());
    EXPECT_NE(table.find(loopback), std::string::npos) << table;
    EXPECT_EQ(table.find(wildcard), std::string::npos);
}

// ---- port file ----

TEST_F(BoardSimTest, WritesThePortFile) {
    std::string expected = "ServiceVXSDKPort=" + std::to_string(m_sim->Port()) + "\nServiceVXSDKUseMulticasting=0\n";
    EXPECT_EQ(testenv::ReadFile(m_dir + "/portfile"), expected);
    // No temporary file is left beside it.
    DIR* dir = opendir(m_dir.c_str());
    ASSERT_NE(dir, nullptr);
    // Counts everything except the two directory links. Exactly 1 means the port file is there and
    // nothing else is.
    int entries = 0;
    while (dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++entries;
    closedir(dir);
    EXPECT_EQ(entries, 1);
}

// Does without the fixture, which would set a path of its own. HOME has to name a directory the
// test may write to, since the port file there is overwritten.
TEST(BoardSimPortFile, DefaultPathIsInHomeAndRewrittenAtRestart) {
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    std::string path = std::string(home) + "/.com.ornexsoft.VXSDK";
    // Old content is put in place first, so the comparison after Start() shows that the file is
    // replaced and not extended.
    ASSERT_TRUE(testenv::WriteFile(path, "ServiceVXSDKPort=1\n"));
    SBoardSimOptions o;
    o.portFileUseMulticasting = true;
    CBoardSim sim(o);
    EXPECT_EQ(sim.PortFilePath(), path);
    ASSERT_TRUE(sim.Start());
    std::string expected = "ServiceVXSDKPort=" + std::to_string(sim.Port()) + "\nServiceVXSDKUseMulticasting=1\n";
    EXPECT_EQ(testenv::ReadFile(path), expected);
    // Emptied so that the text found after Restart() must have been written by it. Since expected
    // still holds the first port, the comparison also covers the port being kept.
    ASSERT_TRUE(testenv::WriteFile(path, ""));
    ASSERT_TRUE(sim.Restart());
    EXPECT_EQ(testenv::ReadFile(path), expected);
}

TEST(BoardSimPortFile, NotWrittenWhenTurnedOff) {
    std::string dir = testenv::MakeTempDir("noportfile");
    SBoardSimOptions o;
    o.writePortFile = false;
    // A usable path is given on purpose: writePortFile alone must keep the file from appearing.
    o.portFilePath = dir + "/portfile";
    CBoardSim sim(o);
    ASSERT_TRUE(sim.Start());
    EXPECT_EQ(testenv::ReadFile(dir + "/portfile"), "");
    EXPECT_TRUE(sim.Errors().empty());
}

// ---- discovery ----

class DiscoveryTest : public ::testing::Test {
protected:
    // Opens one UDP socket that both sends queries and receives replies. It is bound and in the
    // group before a test starts the service, so announcements made at start wait in its buffer.
    // Where multicast does not work the test is skipped and does not fail.
    void SetUp() override {
        // A port of this test process, so parallel tests do not hear each other.
        m_port = static_cast<uint16_t>(36000 + getpid() % 20000);
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(m_fd, 0);
        int one = 1;
        // The service receives queries on this same port, so two sockets must be able to share it.
        // The option has to be set before bind to have an effect there.
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(m_port);
        ip_mreq mreq{};
        inet_pton(AF_INET, "225.1.2.34", &mreq.imr_multiaddr);
        mreq.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        // TTL 0 keeps the datagrams on this host, and the loop flag has them delivered to group
        // members on it, this socket included.
        unsigned char ttl = 0, loop = 1;
        // The chain stops at the first call that fails, so errno in the skip message belongs to
        // that call.
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
            setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0 ||
            setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) != 0 ||
            setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
            setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
            GTEST_SKIP() << "local multicast unavailable: " << strerror(errno);
        }
        // Multicast works here only if our own datagram comes back.
        Bytes probe = "probe";
        // The probe is sent and taken out again before a test starts the service, so it cannot be
        // mistaken for traffic of the test.
        SendToGroup(probe);
        Bytes got;
        if (!Receive(&got, 2000) || got != probe) GTEST_SKIP() << "local multicast does not loop back";
    }
    void TearDown() override {
        // The descriptor is still -1 if socket() failed. TearDown also runs after a skip in SetUp,
        // so the socket is closed in that case as well.
        if (m_fd >= 0) close(m_fd);
    }

    // What is sent here also comes back to m_fd, because this socket is a member of the group.
    // Readers must expect their own queries between the replies.
    void SendToGroup(const Bytes& datagram) {
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(m_port);
        inet_pton(AF_INET, "225.1.2.34", &group.sin_addr);
        ASSERT_EQ(sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group),
                  static_cast<ssize_t>(datagram.size()));
    }

    bool Receive(Bytes* out, int timeoutMs) {
        pollfd p{m_fd, POLLIN, 0};
        // A time-out gives 0 and an error -1, and both count as nothing received. Later, a
        // datagram longer than the buffer would be cut, but replies have just 22 bytes.
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[1024];
        ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0) return false;
        *out = Bytes(buffer, static_cast<size_t>(n));
        return true;
    }

    // The next discovery reply, skipping our own queries.
    bool ReceiveReply(Bytes* ident, uint16_t* port, int timeoutMs) {
        // The deadline is fixed once for the whole call, so skipping our own queries uses up the
        // time and does not start it anew.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            Bytes d;
            // The test of left must come first: poll takes a negative time-out as wait without
            // limit, and the call would hang once the deadline has passed.
            if (left <= 0 || !Receive(&d, left)) return false;
            if (ParseDiscoveryReply(d, ident, port)) return true;
        }
    }

    // Uses EXPECT and not ASSERT, because a fatal assertion can only be used in a function
    // returning void. The caller owns the service, which stops existing at the end of its test.
    std::unique_ptr<CBoardSim> StartSim() {
        SBoardSimOptions o;
        o.writePortFile = false;
        o.discovery = true;
        o.discoveryPort = m_port;
        std::unique_ptr<CBoardSim> sim(new CBoardSim(o));
        EXPECT_TRUE(sim->Start());
        EXPECT_TRUE(sim->DiscoveryActive()) << sim->LastError();
        return sim;
    }

    // Takes three replies off the socket and no more. Tests call it after each phase so that
    // leftovers of one phase are not counted in the next.
    void ExpectThreeReplies(const Bytes& ident, uint16_t port) {
        for (int i = 0; i < 3; ++i) {
            Bytes gotIdent;
            uint16_t gotPort = 0;
            ASSERT_TRUE(ReceiveReply(&gotIdent, &gotPort, kWait)) << "reply " << i;
            EXPECT_EQ(gotIdent, ident);
            EXPECT_EQ(gotPort, port);
        }
    }

    uint16_t m_port = 0;
    int m_fd = -1;
};

TEST_F(DiscoveryTest, AnnouncesAtStartAndRestartAndAnswersQueries) {
    auto sim = StartSim();
    Bytes ident(VXSDKGUID, VXSDKGUID_LENGTH);
    ExpectThreeReplies(ident, sim->Port());  // unasked, at start
    SendToGroup(DiscoveryQuery(VXSDKGUID));
    ExpectThreeReplies(ident, sim->Port());
    // Counts queries, not datagrams: one query brought three replies, and the three unasked ones
    // at start are not included.
    EXPECT_EQ(sim->DiscoveryQueriesAnswered(), 1);
    ASSERT_TRUE(sim->Restart());
    ExpectThreeReplies(ident, sim->Port());  // unasked, at restart
    Bytes rest;
    uint16_t port;
    // Start, query and restart gave three replies each. A tenth would show up here.
    EXPECT_FALSE(ReceiveReply(&rest, &port, kQuiet));
}

TEST_F(DiscoveryTest, IgnoresOtherIdentifiersAndSizes) {
    auto sim = StartSim();
    Bytes ident(VXSDKGUID, VXSDKGUID_LENGTH);
    ExpectThreeReplies(ident, sim->Port());
    Bytes other = ident;
    // One flipped bit gives a query of the right size with a foreign identifier, so size and
    // identifier are tested separately.
    other[0] ^= 1;
    SendToGroup(DiscoveryQuery(other.data()));
    SendToGroup(DiscoveryQuery(VXSDKGUID) + Bytes(1, '\0'));  // 21 bytes
    SendToGroup(DiscoveryQuery(VXSDKGUID));
    ExpectThreeReplies(ident, sim->Port());  // for the last query only
    Bytes rest;
    uint16_t port;
    // Had either of the first two queries been answered, there would be more than three replies
    // and one would be left to read here.
    EXPECT_FALSE(ReceiveReply(&rest, &port, kQuiet));
    EXPECT_EQ(sim->DiscoveryQueriesAnswered(), 1);
}

TEST_F(DiscoveryTest, WrongIdentifierMode) {
    auto sim = StartSim();
    Bytes ident(VXSDKGUID, VXSDKGUID_LENGTH);
    ExpectThreeReplies(ident, sim->Port());
    // Set after the three start announcements were read; they carry the right identifier and would
    // otherwise be taken for the answer. The port in the reply stays right in this mode.
    sim->SetDiscoveryMode(EDiscoveryMode::WrongIdentifier);
    SendToGroup(DiscoveryQuery(VXSDKGUID));
    Bytes got;
    uint16_t port = 0;
    ASSERT_TRUE(ReceiveReply(&got, &port, kWait));
    EXPECT_NE(got, ident);
    EXPECT_EQ(port, sim->Port());
}

TEST(BoardSimDiscovery, OffByDefault) {
    SBoardSimOptions o;
    o.writePortFile = false;
    CBoardSim sim(o);
    ASSERT_TRUE(sim.Start());
    EXPECT_FALSE(sim.DiscoveryActive());
}

// ---- wire helpers ----

TEST(BoardSimWire, ReaderNeverReadsPastTheEnd) {
    // The string claims five bytes and has one. Str() must return an empty string and mark the
    // reader as failed, after which I32() gives 0 and does not touch the data.
    Bytes data = B({0, 5, 'a'});
    CWireReader r(data);
    EXPECT_EQ(r.Str(), "");
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.I32(), 0);
    std::vector<SBoardSettings> boards;
    std::string error;
    EXPECT_FALSE(DecodeBoardSettingsList(malformed::HugeCount(), &boards, &error));
    // A count of -1 is read as an empty list and is no error, while a count larger than the data
    // can hold is refused.
    EXPECT_TRUE(DecodeBoardSettingsList(malformed::CountMinusOne(), &boards, &error));
    EXPECT_TRUE(boards.empty());
    std::vector<SVarItem> items;
    EXPECT_FALSE(DecodeVarData(malformed::HugeCount(), &items, &error));
}

TEST(BoardSimWire, DiscoveryDatagrams) {
    Bytes q = DiscoveryQuery(VXSDKGUID);
    // Four bytes of message code (100) and the 16-byte identifier. A reply has code 101 and two
    // more bytes for the port, high byte first, which makes 22.
    ASSERT_EQ(q.size(), 20u);
    EXPECT_EQ(q.substr(0, 4), B({0, 0, 0, 100}));
    Bytes r = DiscoveryReply(VXSDKGUID, 0x1234);
    ASSERT_EQ(r.size(), 22u);
    EXPECT_EQ(r.substr(0, 4), B({0, 0, 0, 101}));
    EXPECT_EQ(r.substr(20), B({0x12, 0x34}));
    // The length must match exactly, so one surplus byte is enough for a refusal. A reply is
    // likewise not taken for a query.
    EXPECT_FALSE(ParseDiscoveryReply(r + Bytes(1, '\0'), nullptr, nullptr));
    EXPECT_FALSE(ParseDiscoveryQuery(r, nullptr));
}

}  // namespace

// ---- replies per key and answered queries ----

TEST_F(BoardSimTest, KeyedRepliesFollowTheRequestAndFallBackToTheIdReply) {
    // Sets up the order of lookup: a reply whose key equals the leading int32 values of the
    // request wins, then the reply set for the id, then the default. Request 195 with 2 gives
    // 0x0203, and with 1 it gives 100.
    m_sim->SetReplyInts(195, {100});
    m_sim->SetKeyedReplyInts(195, {2}, {0x0203});
    m_sim->SetKeyedReplyText(343, {2}, "Model 152");
    m_sim->SetKeyedReplyItems(353, {1, 7, 3}, {SVarItem::StringW("tray"), SVarItem::Int32(5)});
    EXPECT_EQ(m_sim->ReplyContentFor(195, EncodeInts({2})), EncodeInts({0x0203}));
    EXPECT_EQ(m_sim->ReplyContentFor(195, EncodeInts({1})), EncodeInts({100}));  // no key: per id
    EXPECT_EQ(m_sim->ReplyContentFor(343, EncodeInts({2})), EncodeString("Model 152"));
    EXPECT_EQ(m_sim->ReplyContentFor(343, EncodeInts({3})), EncodeString(""));
    EXPECT_EQ(m_sim->ReplyContentFor(353, EncodeInts({1, 7, 3})),
              EncodeVarData({SVarItem::StringW("tray"), SVarItem::Int32(5)}));
    EXPECT_EQ(m_sim->ReplyContentFor(353, EncodeInts({1, 7})), m_sim->ReplyContentFor(353));  // too short for the key

    // Over the wire, and a written int setting read back per (setting, board).
    CRawClient client;
    Register(client);
    ASSERT_TRUE(client.Send(Frame(RequestBody(195, 41, EncodeInts({2})))));
    SMessage reply;
    ASSERT_TRUE(client.ReadMessage(&reply, kWait));
    EXPECT_EQ(reply.iId, 196);
    EXPECT_EQ(reply.uBlockingId, 41u);
    EXPECT_EQ(reply.content, EncodeInts({0x0203}));
    // Message 229 holds setting 47, board 2 and value 1, and request 230 asks for the same pair.
    // No wait is needed between them, since frames of one connection are handled in order.
    ASSERT_TRUE(client.Send(Frame(AsyncBody(229, EncodeInts({47, 2, 1})))));
    ASSERT_TRUE(client.Send(Frame(RequestBody(230, 42, EncodeInts({47, 2})))));
    ASSERT_TRUE(client.ReadMessage(&reply, kWait));
    EXPECT_EQ(reply.content, EncodeInts({1}));
    ASSERT_TRUE(client.Send(Frame(RequestBody(230, 43, EncodeInts({40, 2})))));
    ASSERT_TRUE(client.ReadMessage(&reply, kWait));
    EXPECT_EQ(reply.content, EncodeInts({0}));  // another setting: the default
}

TEST_F(BoardSimTest, OneWayQueriesAreAnsweredWithTheirEvents) {
    // The key must match the query's values, and one query can lead to several events: 82 with
    // board 2 brings two messages 83, in the order given here.
    m_sim->SetQueryAnswer(82, {2, 8}, {{83, EncodeInts({2, 8, 0, 3, 5})}, {83, EncodeInts({2, 8, 1, 1, 0})}});
    m_sim->SetQueryAnswer(301, {2, 0}, {{302, EncodeInts({2, 0, 0})}});
    CRawClient client;
    Register(client);
    ASSERT_TRUE(client.Send(Frame(AsyncBody(82, EncodeInts({1, 8})))));  // another board: no answer
    ASSERT_TRUE(client.Send(Frame(AsyncBody(82, EncodeInts({2, 8})))));
    ASSERT_TRUE(client.Send(Frame(AsyncBody(301, EncodeInts({2, 0})))));
    const std::vector<std::pair<int32_t, Bytes>> expected = {
        {83, EncodeInts({2, 8, 0, 3, 5})}, {83, EncodeInts({2, 8, 1, 1, 0})}, {302, EncodeInts({2, 0, 0})}};
    for (const auto& e : expected) {
        SMessage m;
        ASSERT_TRUE(client.ReadMessage(&m, kWait));
        EXPECT_EQ(m.iId, e.first);
        EXPECT_EQ(m.ucType, kTypeAsync);
        EXPECT_EQ(m.content, e.second);
    }
    // An answer to the query for board 1 would have arrived first and failed the loop. The quiet
    // period rules out a late one.
    EXPECT_EQ(client.ReadFor(kQuiet), Bytes());
}

// ---- a hostile service ----

namespace {

// The next message, skipping none; false on time-out, close or a body that
// does not parse.
bool NextMessage(CRawClient& client, SMessage* m, int timeoutMs = kWait) { return client.ReadMessage(m, timeoutMs); }

}  // namespace

TEST_F(BoardSimTest, TrickledHandshakeComesOneByteAtATime) {
    m_sim->SetHandshakeMode(EHandshakeMode::Trickle);
    m_sim->SetHandshakeByteIntervalMs(100);
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_sim->Port()));
    // The first byte at once, the last 1.5 s later: well before that only
    // part of the identifier is there.
    Bytes got;
    ASSERT_TRUE(client.ReadExactly(1, &got, kWait));
    Bytes early = client.ReadFor(300);
    EXPECT_LT(got.size() + early.size(), 16u);
    Bytes rest;
    // One byte is in got, so 15 less whatever came early are missing. The sum holds no matter how
    // many bytes the timing let through in the 300 ms.
    ASSERT_TRUE(client.ReadExactly(15 - early.size(), &rest, kWait));
    EXPECT_EQ(got + early + rest, Bytes(VXSDKGUID, VXSDKGUID_LENGTH));
    // Then the service behaves: registration and a reply.
    ASSERT_TRUE(client.Send(RegistrationFrame(kExpectedRegistrationId)));
    ASSERT_TRUE(m_sim->WaitForRegisteredCount(1, kWait));
    ASSERT_TRUE(client.Send(Frame(RequestBody(8, 0x22, Bytes()))));
    SMessage m;
    ASSERT_TRUE(NextMessage(client, &m));
    EXPECT_EQ(m.iId, 9);
}

TEST_F(BoardSimTest, SilentAfterHandshakeSendsNothingButLogsWhatComes) {
    m_sim->SetSilentAfterHandshake(true);
    CRawClient client;
    Register(client);
    ASSERT_TRUE(client.Send(Frame(RequestBody(22, 0x11, Bytes()))));
    ASSERT_TRUE(client.Send(Frame(RequestBody(8, 0x22, Bytes()))));
    ASSERT_TRUE(client.Send(Frame(AsyncBody(82, EncodeInts({1, 8})))));
    // Returns 0 although a client is registered: an event held back by this mode does not count as
    // sent.
    EXPECT_EQ(m_sim->PushEvent(163, EncodeInts({1, 0})), 0);
    EXPECT_EQ(m_sim->PushBoardList(), 0);
    // Silence proves something only after the service has seen the requests, so the log is awaited
    // before listening.
    EXPECT_TRUE(m_sim->WaitForMessage(82, kWait));
    EXPECT_TRUE(m_sim->WaitForMessage(8, kWait));
    EXPECT_EQ(client.ReadFor(kQuiet), Bytes());
}

struct FloodCase {
    const char* name;
    int readerPauseMs;  // the client sends its request, then reads nothing for this long
    bool floodInPause;  // the flood goes on until the client reads
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class FloodTest : public BoardSimTest, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FloodTest, KeepsItsPaceAndDropsWholeBatchesAtAFullConnection) {
    const FloodCase& c = GetParam();
    CRawClient client;
    Register(client);
    const auto start = std::chrono::steady_clock::now();
    // The last argument is frames per second. Each frame has 4 + 4 + 1 + 8 = 17 bytes, so in 1.5 s
    // about 25 MB are offered to a client that reads nothing.
    m_sim->StartFlood(163, EncodeInts({1, 0}), 1000000);
    // Not read for 1.5 s: far more than the socket buffers hold is offered.
    usleep(1500000);
    double seconds = 0;  // how long the flood ran
    auto stopFlood = [&] {
        m_sim->StopStreams();
        // Taken after StopStreams() has returned, so the measured time is not shorter than the
        // flood and gives a true upper bound for the frame count below.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (!c.floodInPause) stopFlood();
    ASSERT_TRUE(client.Send(Frame(RequestBody(8, 0x22, Bytes()))));
    // The reply waits behind the unsent flood for as long as the client
    // does not read.
    ASSERT_TRUE(m_sim->WaitForMessage(8, kWait));
    usleep(static_cast<useconds_t>(c.readerPauseMs) * 1000);
    if (c.floodInPause) stopFlood();
    // Every frame up to the reply is a whole flood frame: batches never
    // interleave with other frames.
    uint64_t floods = 0;
    SMessage m;
    // Ends at the flush reply. A frame that was cut or mixed with another would fail to parse or
    // carry another id, and stops the test at once.
    for (;;) {
        ASSERT_TRUE(NextMessage(client, &m)) << "after " << floods << " flood frames";
        if (m.iId == 9) break;
        ASSERT_EQ(m.iId, 163);
        ASSERT_EQ(m.content, EncodeInts({1, 0}));
        ++floods;
    }
    EXPECT_EQ(m.uBlockingId, 0x22u);
    // Batches are dropped whole while the reply waits: nothing follows it.
    EXPECT_EQ(client.ReadFor(kQuiet).size(), 0u);
    EXPECT_GT(floods, 0u);
    EXPECT_GT(m_sim->StreamFramesDropped(), 0u);
    // Never more than the pace allows (the stream may only fall behind it).
    EXPECT_LE(m_sim->StreamFramesSent() + m_sim->StreamFramesDropped(), static_cast<uint64_t>(seconds * 1000000) + 1);
    // Frames counted as sent must all have reached the client, and dropped ones are counted apart.
    EXPECT_EQ(m_sim->StreamFramesSent(), floods);
    // googletest evaluates the streamed part only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(m_sim->Errors().empty()) << m_sim->Errors().front();
}

// 6 s is longer than any send time-out of the service's sockets could be
// allowed to be: the reply must wait, not give up.
INSTANTIATE_TEST_SUITE_P(Readers, FloodTest,
                         ::testing::Values(FloodCase{"ReadsAtOnce", 0, false},
                                           FloodCase{"WaitsSixSecondsAfterItsRequest", 6000, false},
                                           FloodCase{"WaitsSixSecondsWhileTheFloodGoesOn", 6000, true}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) { return info.param.name; });

// A client that does not read for a while gets every frame owed to it whole
// and in order once it reads: a large event is neither cut nor overtaken.
TEST_F(BoardSimTest, LargeEventToAClientThatReadsLateArrivesWholeAndAlone) {
    CRawClient client;
    Register(client);
    Bytes big(12u * 1024u * 1024u, '\0');
    // i * 7 alone repeats every 256 bytes, so a missing block of that size would go unseen. The
    // second term shifts the pattern every 4096 bytes and makes such a loss visible.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    // Returns at once with 1 although the client reads nothing: the 12 MiB, which are below the 16
    // MiB frame limit, are queued for it.
    EXPECT_EQ(m_sim->PushEvent(163, big), 1);
    EXPECT_EQ(m_sim->PushEvent(164, EncodeInts({2, 3})), 1);
    // The pause must stay below the service's normal stall limit; beyond it the connection would
    // be closed, as StallTest shows with a shortened one.
    sleep(15);
    SMessage m;
    ASSERT_TRUE(NextMessage(client, &m));
    EXPECT_EQ(m.iId, 163);
    EXPECT_EQ(m.ucType, kTypeAsync);
    EXPECT_EQ(m.content.size(), big.size());
    // Compares inside EXPECT_TRUE, since EXPECT_EQ would print both 12 MiB strings on a failure.
    EXPECT_TRUE(m.content == big);
    ASSERT_TRUE(NextMessage(client, &m));
    EXPECT_EQ(m.iId, 164);
    EXPECT_EQ(m.content, EncodeInts({2, 3}));
    EXPECT_EQ(client.ReadFor(kQuiet), Bytes());
    EXPECT_TRUE(m_sim->Errors().empty()) << m_sim->Errors().front();
}

// A reader that takes nothing of what is queued for it for longer than the
// stall limit (shortened here to 2 s) is closed, and the service says so; one
// that pauses for less keeps its connection and gets everything.
struct StallCase {
    const char* name;
    int readerPauseMs;
    bool closed;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StallTest : public BoardSimTest, public ::testing::WithParamInterface<StallCase> {
protected:
    void SetUp() override {
        // Shortened before the service is started by the base SetUp. The setting is static and
        // outlives the fixture, so TearDown has to set it back; with 2 s left in force, the 15 s
        // pause of the test above would end in a closed connection.
        BoardSimSocketsTesting::SetStallLimitMs(2000);
        BoardSimTest::SetUp();
    }
    void TearDown() override { BoardSimSocketsTesting::SetStallLimitMs(0); }
};

TEST_P(StallTest, AReaderThatTakesNothingPastTheLimitIsClosed) {
    const StallCase& c = GetParam();
    CRawClient client;
    Register(client);
    // Has to be more than the socket buffers take in. If all of it fitted there, nothing would
    // stay queued in the service and the stall limit would not apply.
    const Bytes big(12u * 1024u * 1024u, 'x');
    EXPECT_EQ(m_sim->PushEvent(163, big), 1);
    usleep(static_cast<useconds_t>(c.readerPauseMs) * 1000);
    if (c.closed) {
        EXPECT_TRUE(client.WaitClosed(kWait));
        ASSERT_TRUE(m_sim->WaitForOpenCount(0, kWait));
        const std::vector<std::string> errors = m_sim->Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("took nothing of what was sent to it for 2000 ms; connection closed"),
                  std::string::npos)
            << errors[0];
    } else {
        SMessage m;
        ASSERT_TRUE(NextMessage(client, &m));
        EXPECT_EQ(m.iId, 163);
        EXPECT_TRUE(m.content == big);
        EXPECT_EQ(m_sim->OpenConnections().size(), 1u);
        EXPECT_TRUE(m_sim->Errors().empty()) << m_sim->Errors().front();
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, StallTest,
                         ::testing::Values(StallCase{"PausesOneSecond", 1000, false},
                                           StallCase{"PausesFourSeconds", 4000, true}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; });

TEST_F(BoardSimTest, FlappingBoardsChangeOneAtATimeAndSendTheWholeList) {
    m_sim->SetBoards({MakeBoard(1, 0, "Board 1", 3, 3)});
    CRawClient client;
    Register(client);
    // Asks for four boards that switch between status 0 and 4. The list held one board before, so
    // the service adds numbers 2 to 4, named after their number, as the loop below verifies.
    m_sim->StartFlapping(4, 10, 0, 4);
    const std::vector<SBoardSettings> boards = m_sim->Boards();
    ASSERT_EQ(boards.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(boards[i].iBoardNumber, i + 1);
        EXPECT_EQ(boards[i].sDisplayName, "Board " + std::to_string(i + 1));
        EXPECT_EQ(boards[i].ucModelNumber, 65);
    }
    std::vector<SBoardSettings> previous;
    for (int i = 0; i < 4; ++i) previous.push_back(boards[i]);
    // Eight changes take each of the four boards through two toggles. Change 0 moves board index 0
    // from 0 to 4 and change 4 moves it back, while the other three must equal the previous list.
    for (int change = 0; change < 8; ++change) {
        SMessage m;
        ASSERT_TRUE(client.WaitForMessage(15, &m, kWait));
        std::vector<SBoardSettings> list;
        std::string error;
        ASSERT_TRUE(DecodeBoardSettingsList(m.content, &list, &error)) << error;
        ASSERT_EQ(list.size(), 4u);
        // Round robin: change k toggles board k % 4 between 0 and 4.
        for (int b = 0; b < 4; ++b) {
            const int32_t was = previous[b].iStatus;
            EXPECT_EQ(list[b].iStatus, b == change % 4 ? (was == 0 ? 4 : 0) : was) << "change " << change;
        }
        previous = list;
    }
    m_sim->StopStreams();
}
