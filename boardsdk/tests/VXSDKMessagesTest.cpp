// The SDK's message classes on the wire: every class decodes what it
// encodes, golden bytes for the layouts that are easy to get wrong, decoding
// that fails leaves a defined state, refused counts allocate nothing, and a
// wrong id or type in the header fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "BoundedChild.h"
#include "ObjectIntfTestAccess.h"
#include "VXSDKMessages.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds expected wire bytes independently of the serializer.
class W {
public:
    // Writes the low 32 bits with the highest byte first, so -5 becomes FF FF FF FB. The 64-bit
    // parameter takes both int and unsigned 32-bit values, such as float bits, without a narrowing
    // conversion.
    W& i32(int64_t value) {
        const uint32_t v = static_cast<uint32_t>(value);
        for (int shift = 24; shift >= 0; shift -= 8) m_Bytes.push_back(static_cast<unsigned char>(v >> shift));
        return *this;
    }
    W& u8(unsigned value) {
        m_Bytes.push_back(static_cast<unsigned char>(value));
        return *this;
    }
    // Sends the float's bit pattern, not its numeric value: 1.0f goes out as 3F 80 00 00. The
    // memcpy reads the bits without breaking the aliasing rules.
    W& f32(float value) {
        uint32_t bits;
        memcpy(&bits, &value, 4);
        return i32(bits);
    }
    // A framework string from its UTF-8 bytes.
    W& str(const std::string& utf8) {
        // The count takes two bytes, high byte first, and counts UTF-8 bytes rather than
        // characters. No terminator follows.
        u8(utf8.size() >> 8);
        u8(utf8.size() & 0xFF);
        m_Bytes.insert(m_Bytes.end(), utf8.begin(), utf8.end());
        return *this;
    }
    W& raw(const Bytes& bytes) {
        m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    W& zeros(size_t count) {
        m_Bytes.insert(m_Bytes.end(), count, 0);
        return *this;
    }
    const Bytes& bytes() const { return m_Bytes; }

private:
    Bytes m_Bytes;
};

// Serializes a message and returns a copy of the bytes, which outlives the buffer released on
// return. It also checks the size the message announces, so each test that encodes through it
// covers GetMessageSize as well.
Bytes Wire(MessageIntf* message) {
    CSmartPointer<MessageBufferIntf> buffer;
    message->Serialize(&buffer);
    char* data = nullptr;
    unsigned int size = 0;
    buffer->GetInternalBuffer(&data, &size);
    EXPECT_EQ(size, message->GetMessageSize());
    return Bytes(data, data + size);
}

CSmartPointer<MessageBufferIntf> MakeBuffer(const Bytes& bytes) {
    // The array has exactly the size of the content, so a decoder that reads too far leaves the
    // allocation, where a memory checker can see it. It is handed over to the buffer and not freed
    // here. Empty input gives a null pointer with size 0.
    char* data = bytes.empty() ? nullptr : new char[bytes.size()];
    if (data) memcpy(data, bytes.data(), bytes.size());
    CSmartPointer<MessageBufferIntf> buffer;
    CMessageBuffer::Create(&buffer, static_cast<unsigned int>(bytes.size()), data);
    return buffer;
}

// The header a receiver of `message` accepts (blocking id 0 for types 2, 3).
Bytes HeaderFor(MessageIntf* message) {
    // Id and type come from the receiver itself, so the header is accepted and the content alone
    // decides the result. The header is 5 bytes for an asynchronous message and 9 for the other
    // types, which add a blocking id.
    W w;
    w.i32(message->GetMessageID()).u8(message->GetMessageType());
    if (message->GetMessageType() != CMessageConstants::MESSAGE_TYPE_ASYNC) w.i32(0);
    return w.bytes();
}

bool DecodeContent(MessageIntf* receiver, const Bytes& content) {
    W w;
    w.raw(HeaderFor(receiver)).raw(content);
    return receiver->Deserialize(MakeBuffer(w.bytes()));
}

template <class T>
T* As(MessageIntf* message) {
    // An EXPECT is used because GoogleTest's ASSERT macros return without a value and so cannot
    // stand in a function that returns one. On a wrong type the caller gets null after the failure
    // is recorded.
    T* typed = dynamic_cast<T*>(message);
    EXPECT_NE(typed, nullptr);
    return typed;
}

// Field-by-field comparison (the record has padding, so no memcmp).
void ExpectSameRecord(const tagVXSDK_BOARD_SETTINGS& a, const tagVXSDK_BOARD_SETTINGS& b) {
    EXPECT_EQ(a.iStatus, b.iStatus);
    EXPECT_EQ(a.iChangeMask, b.iChangeMask);
    EXPECT_EQ(a.iBoardNumber, b.iBoardNumber);
    EXPECT_EQ(a.iOrientColumns, b.iOrientColumns);
    EXPECT_EQ(a.iOrientRows, b.iOrientRows);
    // Goes over the full array, not just the points of the grid, so points that were not sent must
    // match the sender's untouched ones too.
    for (int i = 0; i < VXSDK_MAX_ORIENT_POINTS; ++i) {
        EXPECT_EQ(a.orientPoints[i].iValue1, b.orientPoints[i].iValue1) << "point " << i;
        EXPECT_EQ(a.orientPoints[i].iValue2, b.orientPoints[i].iValue2) << "point " << i;
        EXPECT_EQ(a.orientPoints[i].iValue3, b.orientPoints[i].iValue3) << "point " << i;
        EXPECT_EQ(a.orientPoints[i].iValue4, b.orientPoints[i].iValue4) << "point " << i;
    }
    // These members are plain int arrays without padding between their elements, so comparing
    // their bytes is exact.
    EXPECT_EQ(0, memcmp(a.rcDisplay, b.rcDisplay, sizeof a.rcDisplay));
    EXPECT_EQ(0, memcmp(a.penTrayStrip, b.penTrayStrip, sizeof a.penTrayStrip));
    EXPECT_EQ(0, memcmp(a.displayStrip, b.displayStrip, sizeof a.displayStrip));
    EXPECT_EQ(0, memcmp(a.customStrip, b.customStrip, sizeof a.customStrip));
    EXPECT_EQ(0, memcmp(a.fullScaleCalData, b.fullScaleCalData, sizeof a.fullScaleCalData));
    EXPECT_EQ(a.iOrientationPrecision, b.iOrientationPrecision);
    EXPECT_EQ(a.iDoHover, b.iDoHover);
    EXPECT_EQ(a.iDoubleClickZoneSize, b.iDoubleClickZoneSize);
    EXPECT_EQ(a.iMouseAssistDoubleClickEdge, b.iMouseAssistDoubleClickEdge);
    EXPECT_EQ(a.bMouseAssistOn, b.bMouseAssistOn);
    EXPECT_STREQ(a.szDisplayName, b.szDisplayName);
    EXPECT_EQ(a.ucModelNumber, b.ucModelNumber);
    EXPECT_EQ(a.bProjected, b.bProjected);
    EXPECT_EQ(a.bSwapHorizontal, b.bSwapHorizontal);
    EXPECT_EQ(a.bSwapVertical, b.bSwapVertical);
    EXPECT_EQ(a.bSwapAxis, b.bSwapAxis);
    EXPECT_EQ(a.bSwapAuto, b.bSwapAuto);
    EXPECT_EQ(a.bGestureRecognition, b.bGestureRecognition);
}

// A record with every member set; `seed` makes records differ.
tagVXSDK_BOARD_SETTINGS MakeRecord(int seed, int columns, int rows, const wchar_t* name) {
    tagVXSDK_BOARD_SETTINGS r;
    r.iStatus = seed + 1;
    r.iChangeMask = seed + 2;
    r.iBoardNumber = seed + 3;
    r.iOrientColumns = columns;
    r.iOrientRows = rows;
    const int points = VXSDKOrientPointCount(columns, rows);
    // Just the points inside the grid are filled: six for 2 by 3, none for 0 by 0. The four values
    // of a point follow different rules, so a decoder that mixes up their order is caught.
    for (int i = 0; i < points; ++i) r.orientPoints[i] = tagVXSDK_ORIENT_PTS{seed + i, -i, i * 3, 1000 + i};
    for (int i = 0; i < 4; ++i) r.rcDisplay[i] = seed * 10 + i;
    for (int i = 0; i < 5; ++i) r.penTrayStrip[i] = seed * 20 + i;
    for (int i = 0; i < 5; ++i) r.displayStrip[i] = seed * 30 + i;
    for (int i = 0; i < 4; ++i) r.customStrip[i] = seed * 40 + i;
    for (int i = 0; i < 4; ++i) r.fullScaleCalData[i] = seed * 50 + i;
    r.iOrientationPrecision = seed + 4;
    r.iDoHover = seed + 5;
    r.iDoubleClickZoneSize = seed + 6;
    r.iMouseAssistDoubleClickEdge = seed + 7;
    r.bMouseAssistOn = true;
    VXSDKCopyDisplayName(r.szDisplayName, name);
    r.ucModelNumber = static_cast<unsigned char>(seed + 8);
    r.bProjected = true;
    // This flag and bSwapAxis are opposites for any seed, so reading one in place of the other
    // fails the comparison. Seed 1 sets the horizontal flag and clears the axis flag, seed 2 does
    // the reverse.
    r.bSwapHorizontal = (seed & 1) != 0;
    r.bSwapVertical = true;
    r.bSwapAxis = (seed & 1) == 0;
    r.bSwapAuto = true;
    r.bGestureRecognition = true;
    return r;
}

// Part A and part B of a record, written by hand.
void WritePartA(W& w, const tagVXSDK_BOARD_SETTINGS& r, const std::string& utf8Name) {
    // Without points and name, part A takes 22 bytes up to the row count, 16 for the display
    // rectangle and 72 for the last four arrays. With six points and the name A it comes to 22 +
    // 96 + 16 + 3 + 72 = 209 bytes.
    w.i32(r.iChangeMask).i32(r.iBoardNumber).u8(r.ucModelNumber).i32(r.iStatus).u8(r.bProjected);
    w.i32(r.iOrientColumns).i32(r.iOrientRows);
    const int points = VXSDKOrientPointCount(r.iOrientColumns, r.iOrientRows);
    for (int i = 0; i < points; ++i) {
        w.i32(r.orientPoints[i].iValue1).i32(r.orientPoints[i].iValue2);
        w.i32(r.orientPoints[i].iValue3).i32(r.orientPoints[i].iValue4);
    }
    for (int v : r.rcDisplay) w.i32(v);
    w.str(utf8Name);
    for (int v : r.penTrayStrip) w.i32(v);
    for (int v : r.displayStrip) w.i32(v);
    for (int v : r.customStrip) w.i32(v);
    for (int v : r.fullScaleCalData) w.i32(v);
}

void WritePartB(W& w, const tagVXSDK_BOARD_SETTINGS& r) {
    // Part B has a fixed size of 22 bytes: six one-byte flags and four ints. In a message with
    // several boards these follow after the part A of the last board, not directly after their own
    // part A.
    w.u8(r.bMouseAssistOn).i32(r.iDoHover).i32(r.iDoubleClickZoneSize).i32(r.iMouseAssistDoubleClickEdge);
    w.u8(r.bSwapHorizontal).u8(r.bSwapVertical).u8(r.bSwapAxis).u8(r.bSwapAuto);
    w.i32(r.iOrientationPrecision).u8(r.bGestureRecognition);
}

CVXSDKContactList TwoContacts() {
    CVXSDKContactList list;
    // The id has its top bit set, so a decoder that widens it as a signed number shows up. The
    // last argument is the preferred colour, which is not sent: the 56 bytes of a record are used
    // up by four ints and ten floats.
    list.Add(CVXSDKContact(CVXSDKWnd(), 1, 0xFFFFFFF0ul, -3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 4));
    list.Add(CVXSDKContact(CVXSDKWnd(), 2, 77, 8, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10.5f, 5));
    return list;
}

struct ContactFields {
    unsigned long window;
    int state;
    unsigned long id;
    int data;
    float f[10];
};

// Unpacks a contact into plain members so that tests can compare them one by one. The ten floats
// land in f in the order in which they travel.
ContactFields Fields(const CVXSDKContact& contact) {
    ContactFields c;
    CVXSDKWnd window;
    contact.GetContactData(window, c.state, c.id, c.data, c.f[0], c.f[1], c.f[2], c.f[3], c.f[4], c.f[5], c.f[6],
                           c.f[7], c.f[8], c.f[9]);
    c.window = window.GetWindow();
    return c;
}

void ExpectSameContacts(const CVXSDKContactList& a, const CVXSDKContactList& b) {
    ASSERT_EQ(a.GetCount(), b.GetCount());
    for (int i = 0; i < a.GetCount(); ++i) {
        // GetAt fills a contact the caller supplies, so a fresh pair is made for each index and
        // nothing carries over from the one before.
        CVXSDKContact ca, cb;
        a.GetAt(i, ca);
        b.GetAt(i, cb);
        const ContactFields fa = Fields(ca), fb = Fields(cb);
        EXPECT_EQ(fa.window, fb.window);
        EXPECT_EQ(fa.state, fb.state);
        EXPECT_EQ(fa.id, fb.id);
        EXPECT_EQ(fa.data, fb.data);
        // Exact comparison is right here, because the bits of a float are carried over unchanged
        // and no arithmetic is done on them.
        for (int k = 0; k < 10; ++k) EXPECT_EQ(fa.f[k], fb.f[k]) << "contact " << i << " float " << k + 1;
        int colour;
        EXPECT_EQ(cb.GetPreferredColour(colour), -1) << "a received contact has no preferred colour";
    }
}

// ---------------------------------------------------------------------------
// Round trip over every class.

using Factory = std::function<CSmartPointer<MessageIntf>()>;
using Compare = std::function<void(MessageIntf* sent, MessageIntf* received)>;

struct RoundTripCase {
    const char* name;
    // Builds the message through its Create factory, so the test also covers the reference count
    // the factory leaves.
    Factory send;
    Factory receiver;  // built with the expected id and placeholder values
    Compare compare;
    // Expected content length without the header, written as a sum in the table so that its parts
    // can be matched to the fields.
    unsigned int contentSize;
    unsigned int meaningfulBytes;  // 0: all content bytes are fields; otherwise a zero tail follows
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

template <class T, class... Args>
CSmartPointer<MessageIntf> Make(Args... args) {
    // The handle takes over the new object, so a receiver built this way needs no separate
    // release.
    return CSmartPointer<MessageIntf>(new T(args...));
}

class MessageRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(MessageRoundTrip, DecodesWhatItEncodes) {
    const RoundTripCase& c = GetParam();
    CSmartPointer<MessageIntf> sent = c.send();
    ASSERT_FALSE(sent.IsNull());
    EXPECT_EQ(CObjectIntfTesting::ReferenceCount(*sent), 1) << "the factory leaves exactly one reference";
    const Bytes wire = Wire(sent);
    // Four bytes of id and one of type, plus four of blocking id for requests and responses.
    const unsigned int header = sent->GetMessageType() == CMessageConstants::MESSAGE_TYPE_ASYNC ? 5 : 9;
    ASSERT_EQ(wire.size(), header + c.contentSize);
    EXPECT_EQ(As<CMessageCommonBase>(sent)->GetContentSize(), c.contentSize);
    // Messages with board or display points reserve room for the full point array and leave the
    // unused room at the end of the content. That tail has to be zero, so no stale memory goes
    // out.
    if (c.meaningfulBytes) {
        for (size_t i = header + c.meaningfulBytes; i < wire.size(); ++i) {
            ASSERT_EQ(wire[i], 0) << "spare tail byte " << i - header - c.meaningfulBytes;
        }
    }
    CSmartPointer<MessageIntf> received = c.receiver();
    ASSERT_TRUE(received->Deserialize(MakeBuffer(wire)));
    c.compare(sent, received);
    // Asynchronous messages have no blocking id, so the cast below would fail for them. The
    // response receivers are built with id 0, so a match with another number shows that it was
    // read from the header.
    if (sent->GetMessageType() != CMessageConstants::MESSAGE_TYPE_ASYNC) {
        EXPECT_EQ(As<CBlockingMessageCommonBase>(received)->GetBlockingID(),
                  As<CBlockingMessageCommonBase>(sent)->GetBlockingID());
    }
    // The decoded message encodes to the same bytes.
    EXPECT_EQ(Wire(received), wire);
}

const float kFloats[] = {1.5f, -2.0f, 3.25f};
const int kInts[] = {1, -2, 3};
const unsigned char kBytes[] = {'a', 'b', 'c', 'd'};

// One record with a grid and a name, one with neither. This makes the variable parts differ in
// length, so a decoder that assumes equal records loses its place.
std::list<tagVXSDK_BOARD_SETTINGS> TwoBoards() {
    return {MakeRecord(1, 2, 3, L"A"), MakeRecord(2, 0, 0, L"")};
}

VXSDK_DISPLAY_INFO_W SampleDisplay() {
    // All 80 points are supplied although the grid is 2 rows by 3 columns. The surplus ones must
    // not be sent, and the non-zero values in them would show up if they were.
    std::vector<tagVXSDK_ORIENT_PTS> points(80);
    for (int i = 0; i < 80; ++i) points[i] = tagVXSDK_ORIENT_PTS{i, 2 * i, -i, 7};
    return VXSDK_DISPLAY_INFO_W(10, 20, 30, 40, 50, 60, L"Wall", 2, 3, points.data());
}

void ExpectSameDisplay(const VXSDK_DISPLAY_INFO_W& a, const VXSDK_DISPLAY_INFO_W& b) {
    EXPECT_EQ(0, memcmp(a.iValues, b.iValues, sizeof a.iValues));
    EXPECT_EQ(a.iRows, b.iRows);
    EXPECT_EQ(a.iColumns, b.iColumns);
    EXPECT_STREQ(a.szDisplayName, b.szDisplayName);
    const int points = VXSDKOrientPointCount(a.iColumns, a.iRows);
    for (int i = 0; i < VXSDK_MAX_ORIENT_POINTS; ++i) {
        const tagVXSDK_ORIENT_PTS zero = {0, 0, 0, 0};
        // Points inside the grid must match the sender's, and those beyond it must be zero at the
        // receiver, whatever the sender held there.
        const tagVXSDK_ORIENT_PTS& expected = i < points ? a.orientPoints[i] : zero;
        EXPECT_EQ(0, memcmp(&expected, &b.orientPoints[i], sizeof expected)) << "point " << i;
    }
}

// Edge data with a 2 by 3 grid in slot 1 and a 1 by 1 grid in slot 3, while slots 0 and 2 stay
// empty. The grids point into this object's own arrays, so it has to live for as long as the
// points are used directly. A copy would still point into the first object.
struct SampleEdges {
    float row0[3] = {1, 2, 3};
    float row1[3] = {4, 5, 6};
    float* rows[2] = {row0, row1};
    float single[1] = {9.5f};
    float* singleRow[1] = {single};
    CEdgeOrientPoints points;
    SampleEdges() {
        points.grids[1] = tagVXSDK_EDGE_GRID{rows, 2, 3};
        points.grids[3] = tagVXSDK_EDGE_GRID{singleRow, 1, 1};
        points.fValues[0] = 0.25f;
        points.fValues[3] = -4;
    }
};

std::vector<CVXSDKCameraTargetList> SampleTargets() {
    // Two targets in the first list and an empty second list, so that an empty list must survive
    // the trip rather than vanish.
    std::vector<CVXSDKCameraTargetList> lists(2);
    lists[0].Add(CVXSDKCameraTarget(1, 1.5f, 2.5f, 3));
    lists[0].Add(CVXSDKCameraTarget(-4, -5.5f, 6.5f, 7));
    return lists;
}

// Each row lists the name, the sender, the receiver, the comparison, the content size and the
// number of meaningful bytes. Receivers hold other values than the sender wherever the content has
// fields, so a decoder that reads nothing fails. The names become GoogleTest names, which must be
// unique and made of letters, digits and underscores.
const RoundTripCase kRoundTrips[] = {
    {"EmptyMessage", [] { CSmartPointer<MessageIntf> m; CEmptyMessage::Create(&m, 10); return m; },
     [] { return Make<CEmptyMessage>(10); }, [](MessageIntf*, MessageIntf*) {}, 0, 0},
    {"IntMessage", [] { CSmartPointer<MessageIntf> m; CIntMessage::Create(&m, 11, -5); return m; },
     [] { return Make<CIntMessage>(11, 0); },
     [](MessageIntf*, MessageIntf* r) { EXPECT_EQ(As<CIntMessage>(r)->GetInt(), -5); }, 4, 0},
    {"BooleanMessage", [] { CSmartPointer<MessageIntf> m; CBooleanMessage::Create(&m, 12, true); return m; },
     [] { return Make<CBooleanMessage>(12, false); },
     [](MessageIntf*, MessageIntf* r) { EXPECT_TRUE(As<CBooleanMessage>(r)->GetBoolean()); }, 1, 0},
    {"3UCMessage", [] { CSmartPointer<MessageIntf> m; C3UCMessage::Create(&m, 13, 1, 2, 255); return m; },
     [] { return Make<C3UCMessage>(13, 0, 0, 0); },
     [](MessageIntf*, MessageIntf* r) {
         unsigned char a = 0, b = 0, c = 0;
         As<C3UCMessage>(r)->Get3UCData(&a, &b, &c);
         EXPECT_EQ(a, 1);
         EXPECT_EQ(b, 2);
         EXPECT_EQ(c, 255);
     },
     3, 0},
    {"2IntMessage", [] { CSmartPointer<MessageIntf> m; C2IntMessage::Create(&m, 14, -1, 2); return m; },
     [] { return Make<C2IntMessage>(14, 0, 0); },
     [](MessageIntf*, MessageIntf* r) {
         int a = 0, b = 0;
         As<C2IntMessage>(r)->Get2IntData(&a, &b);
         EXPECT_EQ(a, -1);
         EXPECT_EQ(b, 2);
     },
     8, 0},
    {"3IntMessage", [] { CSmartPointer<MessageIntf> m; C3IntMessage::Create(&m, 15, 7, 8, -9); return m; },
     [] { return Make<C3IntMessage>(15, 0, 0, 0); },
     [](MessageIntf*, MessageIntf* r) {
         int a = 0, b = 0, c = 0;
         As<C3IntMessage>(r)->Get3IntData(&a, &b, &c);
         EXPECT_EQ(a, 7);
         EXPECT_EQ(b, 8);
         EXPECT_EQ(c, -9);
     },
     12, 0},
    {"5DMessage", [] { CSmartPointer<MessageIntf> m; C5DMessage::Create(&m, 16, 1.0, -2.5, 1e300, 0.1, -0.0); return m; },
     [] { return Make<C5DMessage>(16, 0.0, 0.0, 0.0, 0.0, 0.0); },
     [](MessageIntf*, MessageIntf* r) {
         // The values are picked to show a full eight-byte double: 1e300 does not fit a float, and
         // 0.1 would change if it went through one.
         double v[5] = {};
         As<C5DMessage>(r)->Get5DData(&v[0], &v[1], &v[2], &v[3], &v[4]);
         EXPECT_EQ(v[0], 1.0);
         EXPECT_EQ(v[1], -2.5);
         EXPECT_EQ(v[2], 1e300);
         EXPECT_EQ(v[3], 0.1);
         // Negative zero compares equal to zero, so the sign bit has to be checked by itself.
         EXPECT_TRUE(std::signbit(v[4]));
     },
     40, 0},
    {"1i1bMessage", [] { CSmartPointer<MessageIntf> m; C1i1bMessage::Create(&m, 17, 42, true); return m; },
     [] { return Make<C1i1bMessage>(17, 0, false); },
     [](MessageIntf*, MessageIntf* r) {
         int a = 0;
         bool b = false;
         As<C1i1bMessage>(r)->Get1i1bData(&a, &b);
         EXPECT_EQ(a, 42);
         EXPECT_TRUE(b);
     },
     5, 0},
    {"2i1bStringMessage",
     [] { CSmartPointer<MessageIntf> m; C2i1bStringMessage::CreateW(&m, 18, 1, 2, 3, true, L"h\u00e9llo"); return m; },
     [] { return Make<C2i1bStringMessage>(18, 0, 0, 0, false, static_cast<const wchar_t*>(nullptr)); },
     [](MessageIntf*, MessageIntf* r) {
         // The content is 13 bytes for three ints and a flag, then a two-byte count and six bytes
         // of text: the accented letter takes two bytes in UTF-8, so five characters make six.
         int a = 0, b = 0, c = 0;
         bool flag = false;
         wchar_t text[16];
         As<C2i1bStringMessage>(r)->Get2i1bStringDataW(&a, &b, &c, &flag, text, 16);
         EXPECT_EQ(a, 1);
         EXPECT_EQ(b, 2);
         EXPECT_EQ(c, 3);
         EXPECT_TRUE(flag);
         EXPECT_STREQ(text, L"h\u00e9llo");
     },
     13 + 2 + 6, 0},
    {"5i1uiMessage", [] { CSmartPointer<MessageIntf> m; C5i1uiMessage::Create(&m, 19, 1, 2, 3, 4, 5, 0xDEADBEEF); return m; },
     [] { return Make<C5i1uiMessage>(19, 0, 0, 0, 0, 0, 0u); },
     [](MessageIntf*, MessageIntf* r) {
         int v[5] = {};
         unsigned int window = 0;
         As<C5i1uiMessage>(r)->Get5iHwndMessageData(&v[0], &v[1], &v[2], &v[3], &v[4], &window);
         for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], i + 1);
         EXPECT_EQ(window, 0xDEADBEEFu);
     },
     24, 0},
    {"ToolMessage",
     [] { CSmartPointer<MessageIntf> m; CToolMessage::Create(&m, 20, 2, 3, 0x1FFFFFFFFul, 0.5f, 0x00FF00ul, 0.75f, 9); return m; },
     [] { return Make<CToolMessage>(20, 0, 0, 0ul, 0.0f, 0ul, 0.0f, 0); },
     [](MessageIntf*, MessageIntf* r) {
         // Seven fields of four bytes give the 28 bytes of content. The sent colour 0x1FFFFFFFF
         // needs 33 bits where unsigned long has 64, so its top bit is lost on the way and
         // 0xFFFFFFFF arrives.
         int board = 0, type = 0, width = 0;
         unsigned long color = 0, fill = 0;
         float opacity = 0, fillOpacity = 0;
         As<CToolMessage>(r)->GetToolData(&board, &type, &color, &opacity, &fill, &fillOpacity, &width);
         EXPECT_EQ(board, 2);
         EXPECT_EQ(type, 3);
         EXPECT_EQ(color, 0xFFFFFFFFul) << "low 32 bits, zero-extended";
         EXPECT_EQ(opacity, 0.5f);
         EXPECT_EQ(fill, 0x00FF00ul);
         EXPECT_EQ(fillOpacity, 0.75f);
         EXPECT_EQ(width, 9);
     },
     28, 0},
    {"1i1StringMessage", [] { CSmartPointer<MessageIntf> m; C1i1StringMessage::CreateA(&m, 21, 7, "abc"); return m; },
     [] { return Make<C1i1StringMessage>(21, 0, static_cast<const wchar_t*>(nullptr)); },
     [](MessageIntf*, MessageIntf* r) {
         // The sender was given narrow text and the receiver is read in both forms, so the
         // conversion is tested in both directions.
         C1i1StringMessage* m = As<C1i1StringMessage>(r);
         EXPECT_EQ(m->GetInt1(), 7);
         EXPECT_STREQ(m->GetStringW(), L"abc");
         EXPECT_STREQ(m->GetStringA(), "abc");
     },
     4 + 5, 0},
    {"2i1StringMessage", [] { CSmartPointer<MessageIntf> m; C2i1StringMessage::CreateW(&m, 22, 1, 2, L"xy"); return m; },
     [] { return Make<C2i1StringMessage>(22, 0, 0, static_cast<const wchar_t*>(nullptr)); },
     [](MessageIntf*, MessageIntf* r) {
         C2i1StringMessage* m = As<C2i1StringMessage>(r);
         EXPECT_EQ(m->GetInt1(), 1);
         EXPECT_EQ(m->GetInt2(), 2);
         EXPECT_STREQ(m->GetStringW(), L"xy");
     },
     8 + 4, 0},
    {"StringMessage", [] { CSmartPointer<MessageIntf> m; CStringMessage::CreateW(&m, 23, L"abc"); return m; },
     [] { return Make<CStringMessage>(23, static_cast<const wchar_t*>(nullptr)); },
     [](MessageIntf*, MessageIntf* r) {
         EXPECT_STREQ(As<CStringMessage>(r)->GetStringW(), L"abc");
         EXPECT_STREQ(As<CStringMessage>(r)->GetStringA(), "abc");
     },
     5, 0},
    {"FloatArrayMessage", [] { CSmartPointer<MessageIntf> m; CFloatArrayMessage::Create(&m, 24, kFloats, 3); return m; },
     [] { return Make<CFloatArrayMessage>(24, static_cast<const float*>(nullptr), 0); },
     [](MessageIntf*, MessageIntf* r) {
         CFloatArrayMessage* m = As<CFloatArrayMessage>(r);
         ASSERT_EQ(m->GetSize(), 3);
         float out[3] = {};
         m->GetFloatArray(out, 3);
         EXPECT_EQ(0, memcmp(out, kFloats, sizeof out));
     },
     16, 0},
    {"VariableIntMessage", [] { CSmartPointer<MessageIntf> m; CVariableIntMessage::Create(&m, 25, 3, 1, -2, 3); return m; },
     [] { return Make<CVariableIntMessage>(25, std::vector<int>(3)); },
     [](MessageIntf*, MessageIntf* r) {
         // This message carries no count: the 12 bytes are just the three ints. The receiver
         // therefore has to be built with three values to know how many to read.
         int a = 0, b = 0, c = 0;
         As<CVariableIntMessage>(r)->GetVariableIntData(3, &a, &b, &c);
         EXPECT_EQ(a, 1);
         EXPECT_EQ(b, -2);
         EXPECT_EQ(c, 3);
     },
     12, 0},
    {"OrientDataMessage", [] { CSmartPointer<MessageIntf> m; COrientDataMessage::CreateW(&m, 26, SampleDisplay()); return m; },
     [] { return Make<COrientDataMessage>(26, VXSDK_DISPLAY_INFO_W()); },
     [](MessageIntf* s, MessageIntf* r) {
         // The content has room for 80 points: 32 bytes of ints, 6 of name and 1280 of points.
         // Just 24 + 6 + 8 + 96 = 134 of them mean something, the 96 being six points of 16 bytes.
         ExpectSameDisplay(As<COrientDataMessage>(s)->GetOrientDataW(), As<COrientDataMessage>(r)->GetOrientDataW());
     },
     32 + 6 + 1280, 24 + 6 + 8 + 6 * 16},
    {"EdgeOrientPtsMessage",
     [] {
         // The sample lives on this lambda's stack and is gone once the message is returned, so
         // the round trip works only because Create copied the grids.
         SampleEdges edges;
         CSmartPointer<MessageIntf> m;
         CEdgeOrientPtsMessage::Create(&m, 27, 5, &edges.points);
         return m;  // the message holds its own deep copy
     },
     [] { return Make<CEdgeOrientPtsMessage>(27, 0, static_cast<const CEdgeOrientPoints*>(nullptr)); },
     [](MessageIntf*, MessageIntf* r) {
         int board = 0;
         CEdgeOrientPoints points;
         As<CEdgeOrientPtsMessage>(r)->GetEdgeOrientData(&board, &points);
         EXPECT_EQ(board, 5);
         // The receiver's points own their grids, so they do not depend on the message that filled
         // them.
         EXPECT_TRUE(points.bOwnsGrids);
         EXPECT_EQ(points.EffectiveRows(0), 0);
         ASSERT_EQ(points.EffectiveRows(1), 2);
         ASSERT_EQ(points.EffectiveColumns(1), 3);
         // The last element of the last row, which is wrong if rows and columns were swapped. The
         // content size is 4 for the board, 32 for four pairs of counts, 28 for seven floats and
         // 16 for the four single values.
         EXPECT_EQ(points.grids[1].ppPoints[1][2], 6.0f);
         ASSERT_EQ(points.EffectiveRows(3), 1);
         EXPECT_EQ(points.grids[3].ppPoints[0][0], 9.5f);
         EXPECT_EQ(points.fValues[0], 0.25f);
         EXPECT_EQ(points.fValues[3], -4.0f);
     },
     4 + 32 + 4 * 7 + 16, 0},
    {"CameraTargetListsMessage",
     [] { CSmartPointer<MessageIntf> m; CCameraTargetListsMessage::Create(&m, 28, 3, SampleTargets()); return m; },
     [] { return Make<CCameraTargetListsMessage>(28, 0, std::vector<CVXSDKCameraTargetList>(5)); },
     [](MessageIntf*, MessageIntf* r) {
         CCameraTargetListsMessage* m = As<CCameraTargetListsMessage>(r);
         EXPECT_EQ(m->GetBoardNumber(), 3);
         // Starts with one list and must end with two, so the accessor sets the size itself. On
         // the wire that is 8 bytes for board and list count, 8 for the two target counts and 32
         // for two targets.
         std::vector<CVXSDKCameraTargetList> lists(1);
         m->GetCameraTargetLists(lists);
         ASSERT_EQ(lists.size(), 2u);
         ASSERT_EQ(lists[0].GetCount(), 2);
         EXPECT_EQ(lists[1].GetCount(), 0);
         CVXSDKCameraTarget t;
         lists[0].GetAt(1, t);
         EXPECT_EQ(t.m_iValue1, -4);
         EXPECT_EQ(t.m_fValue2, -5.5f);
         EXPECT_EQ(t.m_fValue3, 6.5f);
         EXPECT_EQ(t.m_iValue4, 7);
     },
     8 + 8 + 32, 0},
    {"MulitPointContactMessage",
     [] { CSmartPointer<MessageIntf> m; CMulitPointContactMessage::Create(&m, 29, TwoContacts()); return m; },
     [] { return Make<CMulitPointContactMessage>(29, CVXSDKContactList()); },
     [](MessageIntf*, MessageIntf* r) {
         // The content is 8 bytes for the contact count and the record size, then two records of
         // 56 bytes.
         CVXSDKContactList list;
         As<CMulitPointContactMessage>(r)->GetMulitPointContact(list);
         ExpectSameContacts(TwoContacts(), list);
     },
     8 + 2 * 56, 0},
    {"BoardSettingsMessage",
     [] {
         const std::list<tagVXSDK_BOARD_SETTINGS> boards = TwoBoards();
         CSmartPointer<MessageIntf> m;
         CBoardSettingsMessage::Create(&m, 30, &boards);
         return m;
     },
     [] { return Make<CBoardSettingsMessage>(30, static_cast<const std::list<tagVXSDK_BOARD_SETTINGS>*>(nullptr)); },
     [](MessageIntf*, MessageIntf* r) {
         const std::list<tagVXSDK_BOARD_SETTINGS> got = As<CBoardSettingsMessage>(r)->GetData();
         // Of the 2833 content bytes the first 369 are meaningful: 4 for the count, 209 and 112
         // for the two part A blocks, and 44 for the two part B blocks. The other 2464 are room
         // for the 74 and 80 points not in use.
         const std::list<tagVXSDK_BOARD_SETTINGS> expected = TwoBoards();
         ASSERT_EQ(got.size(), 2u);
         ExpectSameRecord(expected.front(), got.front());
         ExpectSameRecord(expected.back(), got.back());
     },
     4 + 2 * 1412 + 3 + 2, 4 + (22 + 96 + 16 + 3 + 72) + (22 + 16 + 2 + 72) + 2 * 22},
    {"Buf2UCMessage", [] { CSmartPointer<MessageIntf> m; CBuf2UCMessage::Create(&m, 31, kBytes, 4, 7, 8); return m; },
     [] { return Make<CBuf2UCMessage>(31, static_cast<const unsigned char*>(nullptr), 0, 0, 0); },
     [](MessageIntf*, MessageIntf* r) {
         unsigned char out[4] = {};
         // On entry the size tells how much room the caller has. On the wire the length stands
         // before the bytes and again after them, which makes 4 + 4 + 4 + 2 bytes.
         int size = 4;
         unsigned char a = 0, b = 0;
         As<CBuf2UCMessage>(r)->GetBuf2UCData(out, &size, &a, &b);
         EXPECT_EQ(0, memcmp(out, kBytes, 4));
         EXPECT_EQ(a, 7);
         EXPECT_EQ(b, 8);
     },
     4 + 4 + 4 + 2, 0},
    {"2IBufMessage", [] { CSmartPointer<MessageIntf> m; C2IBufMessage::Create(&m, 32, -1, 2, kBytes, 3); return m; },
     [] { return Make<C2IBufMessage>(32, 0, 0, static_cast<const unsigned char*>(nullptr), 0); },
     [](MessageIntf*, MessageIntf* r) {
         int a = 0, b = 0, size = 0;
         unsigned char out[3] = {};
         C2IBufMessage* m = As<C2IBufMessage>(r);
         // The usual two steps: a call without a buffer reports the length, and a second one with
         // that much room fetches the bytes.
         m->Get2IBufData(&a, &b, nullptr, &size);
         EXPECT_EQ(size, 3);
         m->Get2IBufData(&a, &b, out, &size);
         EXPECT_EQ(a, -1);
         EXPECT_EQ(b, 2);
         EXPECT_EQ(0, memcmp(out, kBytes, 3));
     },
     8 + 4 + 3 + 4, 0},
    {"EmptyRequestMessage", [] { CSmartPointer<MessageIntf> m; CEmptyRequestMessage::Create(&m, 33, 34); return m; },
     [] { return Make<CEmptyRequestMessage>(33, 34); },
     [](MessageIntf* s, MessageIntf*) { EXPECT_EQ(As<CEmptyRequestMessage>(s)->GetResponseID(), 34); }, 0, 0},
    {"StringRequestMessage",
     [] { CSmartPointer<MessageIntf> m; CStringRequestMessage::CreateA(&m, 35, 36, "caf\xC3\xA9"); return m; },
     [] { return Make<CStringRequestMessage>(35, 36, static_cast<const wchar_t*>(nullptr)); },
     [](MessageIntf*, MessageIntf* r) {
         // Narrow strings are UTF-8 here: the two bytes C3 A9 become one wide character and come
         // back as the same two bytes. The content is a count of two bytes and five bytes of text.
         EXPECT_STREQ(As<CStringRequestMessage>(r)->GetStringW(), L"caf\u00e9");
         EXPECT_STREQ(As<CStringRequestMessage>(r)->GetStringA(), "caf\xC3\xA9");
     },
     2 + 5, 0},
    {"VariableIntRequestMessage",
     [] { CSmartPointer<MessageIntf> m; CVariableIntRequestMessage::Create(&m, 37, 38, 2, 5, 6); return m; },
     [] { return Make<CVariableIntRequestMessage>(37, 38, std::vector<int>(2)); },
     [](MessageIntf*, MessageIntf* r) {
         int a = 0, b = 0;
         As<CVariableIntRequestMessage>(r)->GetVariableIntData(2, &a, &b);
         EXPECT_EQ(a, 5);
         EXPECT_EQ(b, 6);
     },
     8, 0},
    {"EmptyResponseMessage", [] { CSmartPointer<MessageIntf> m; CEmptyResponseMessage::Create(&m, 39, 0xABCD); return m; },
     [] { return Make<CEmptyResponseMessage>(39, 0u); }, [](MessageIntf*, MessageIntf*) {}, 0, 0},
    {"StringResponseMessage",
     [] { CSmartPointer<MessageIntf> m; CStringResponseMessage::CreateW(&m, 40, 77, L"reply"); return m; },
     [] { return Make<CStringResponseMessage>(40, 0u, static_cast<const wchar_t*>(nullptr)); },
     [](MessageIntf*, MessageIntf* r) { EXPECT_STREQ(As<CStringResponseMessage>(r)->GetStringW(), L"reply"); },
     7, 0},
    {"IntArrayResponseMessage",
     [] { CSmartPointer<MessageIntf> m; CIntArrayResponseMessage::Create(&m, 41, 5, kInts, 3); return m; },
     [] { return Make<CIntArrayResponseMessage>(41, 0u, static_cast<const int*>(nullptr), 0); },
     [](MessageIntf*, MessageIntf* r) {
         CIntArrayResponseMessage* m = As<CIntArrayResponseMessage>(r);
         ASSERT_EQ(m->GetSize(), 3);
         int out[3] = {};
         m->GetIntArray(out, 3);
         EXPECT_EQ(0, memcmp(out, kInts, sizeof out));
     },
     16, 0},
    {"VariableIntResponseMessage",
     [] { CSmartPointer<MessageIntf> m; CVariableIntResponseMessage::Create(&m, 42, 6, 4, 9, 8, 7, 6); return m; },
     // The receiver's placeholder count does not decide: the content does.
     [] { return Make<CVariableIntResponseMessage>(42, 0u, std::vector<int>(1)); },
     [](MessageIntf*, MessageIntf* r) {
         // Unlike the asynchronous and request forms, the response takes its count from the length
         // of the content: 16 bytes give four ints, whatever the receiver was built with.
         CVariableIntResponseMessage* m = As<CVariableIntResponseMessage>(r);
         EXPECT_EQ(m->GetCount(), 4);
         int a = 0, b = 0, c = 0, d = 0;
         m->GetVariableIntData(4, &a, &b, &c, &d);
         EXPECT_EQ(a, 9);
         EXPECT_EQ(d, 6);
     },
     16, 0},
    {"BoardSettingsResponseMessage",
     [] {
         // A grid of 8 by 10 fills all 80 points, so there is no zero tail. The 12 extra bytes are
         // the two-byte count and ten letters of the name.
         const std::list<tagVXSDK_BOARD_SETTINGS> boards = {MakeRecord(3, 8, 10, L"Full board")};
         CSmartPointer<MessageIntf> m;
         CBoardSettingsResponseMessage::Create(&m, 43, 0x55, &boards);
         return m;
     },
     [] { return Make<CBoardSettingsResponseMessage>(43, 0u, static_cast<const std::list<tagVXSDK_BOARD_SETTINGS>*>(nullptr)); },
     [](MessageIntf*, MessageIntf* r) {
         const std::list<tagVXSDK_BOARD_SETTINGS> got = As<CBoardSettingsResponseMessage>(r)->GetData();
         ASSERT_EQ(got.size(), 1u);
         ExpectSameRecord(MakeRecord(3, 8, 10, L"Full board"), got.front());
     },
     4 + 1412 + 12, 0},
};

INSTANTIATE_TEST_SUITE_P(AllClasses, MessageRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(MessageRoundTrip, CoversEveryClass) {
    // This checks just the number of rows. A new message class needs a row of its own and a higher
    // number here.
    EXPECT_EQ(sizeof kRoundTrips / sizeof kRoundTrips[0], 31u);
}

// ---------------------------------------------------------------------------
// Golden bytes.

TEST(MessageGolden, BoardSettingsWithTwoByThreeAndEmptyGrids) {
    const std::list<tagVXSDK_BOARD_SETTINGS> boards = TwoBoards();
    CSmartPointer<MessageIntf> message;
    CBoardSettingsMessage::Create(&message, 57, &boards);
    W w;
    // Message id 57, type 1 and the board count 2. After that come part A of both boards and then
    // part B of both, so the two parts of one board are not next to each other.
    w.i32(57).u8(1).i32(2);
    WritePartA(w, boards.front(), "A");
    WritePartA(w, boards.back(), "");
    WritePartB(w, boards.front());
    WritePartB(w, boards.back());
    // The unused points are gathered at the very end: 74 of the first board and 80 of the second,
    // at 16 bytes each. They do not follow the grid they belong to.
    w.zeros(16 * (80 - 6) + 16 * 80);
    const Bytes wire = Wire(message);
    EXPECT_EQ(wire.size(), 5u + 4u + 2u * 1412u + 3u + 2u);
    EXPECT_EQ(wire, w.bytes());
}

TEST(MessageGolden, DisplayInfoSendsColumnsBeforeRows) {
    const VXSDK_DISPLAY_INFO_W info = SampleDisplay();  // rows 2, columns 3
    CSmartPointer<MessageIntf> message;
    COrientDataMessage::CreateW(&message, 58, info);
    W w;
    // The constructor takes rows before columns, but the wire has columns first: 3, then 2. A
    // round trip alone would miss a swap made on both sides, which is why the order is pinned here
    // in bytes.
    w.i32(58).u8(1).i32(10).i32(20).i32(30).i32(40).i32(50).i32(60).str("Wall").i32(3).i32(2);
    for (int i = 0; i < 6; ++i) w.i32(i).i32(2 * i).i32(-i).i32(7);
    w.zeros(16 * 74);
    EXPECT_EQ(Wire(message), w.bytes());
}

TEST(MessageGolden, NullStringTravelsAsZeroCount) {
    CSmartPointer<MessageIntf> message;
    CStringMessage::CreateW(&message, 59, nullptr);
    // Id 59, type 1 and a two-byte count of zero. Decoding must replace the placeholder with a
    // null pointer in both forms, not with an empty text.
    EXPECT_EQ(Wire(message), Bytes({0, 0, 0, 59, 1, 0, 0}));
    CStringMessage received(59, L"placeholder");
    ASSERT_TRUE(received.Deserialize(MakeBuffer(Wire(message))));
    EXPECT_EQ(received.GetStringW(), nullptr);
    EXPECT_EQ(received.GetStringA(), nullptr);
}

TEST(MessageGolden, BufferBuiltWithoutBytesStoresLengthZero) {
    CSmartPointer<MessageIntf> message;
    // The caller claims five bytes but passes none. The message stores length 0, so both copies of
    // the length on the wire are 0 and just the two trailing bytes 1 and 2 carry data.
    CBuf2UCMessage::Create(&message, 60, nullptr, 5, 1, 2);
    EXPECT_EQ(Wire(message), Bytes({0, 0, 0, 60, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
    CBuf2UCMessage received(60, nullptr, 0, 0, 0);
    EXPECT_TRUE(received.Deserialize(MakeBuffer(Wire(message))));
    CSmartPointer<MessageIntf> other;
    // The opposite case: a real pointer with length 0. The receiver must accept a content with no
    // bytes between its two lengths.
    C2IBufMessage::Create(&other, 61, 1, 2, kBytes, 0);
    C2IBufMessage receivedOther(61, 0, 0, nullptr, 0);
    EXPECT_TRUE(receivedOther.Deserialize(MakeBuffer(Wire(other))));
}

// ---------------------------------------------------------------------------
// Outside input: every content decoder bounded and defined on failure.

struct DecodeCase {
    const char* name;
    Factory receiver;
    // Holds the content alone, since DecodeContent puts a matching header in front of it.
    Bytes content;
    bool ok;
    // Looks at the receiver after decoding, whether that worked or not. It may be empty when just
    // the result matters.
    std::function<void(MessageIntf*)> check;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class MessageDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MessageDecode, ReportsTheResultAndLeavesADefinedState) {
    const DecodeCase& c = GetParam();
    CSmartPointer<MessageIntf> receiver = c.receiver();
    // The result is compared first without stopping the test, so the state check still runs after
    // a wrong result.
    EXPECT_EQ(DecodeContent(receiver, c.content), c.ok);
    if (c.check) c.check(receiver);
}

// Board-settings content of one record with the given grid, followed by
// `points` points and a recognisable part B.
Bytes OneBoardWithGrid(int columns, int rows, int points) {
    W w;
    // One board with change mask 0, number 4, model 2 and status 0. Grid and number of points are
    // separate arguments, so a case can state a grid whose product differs from the points that
    // really follow.
    w.i32(1).i32(0).i32(4).u8(2).i32(0).u8(1).i32(columns).i32(rows);
    for (int i = 0; i < points; ++i) w.i32(i).i32(i).i32(i).i32(i);
    w.i32(1).i32(2).i32(3).i32(4).str("");
    // Stands for the four arrays after the name: 5 + 5 + 4 + 4 = 18 ints.
    for (int i = 0; i < 18; ++i) w.i32(i);
    // Values such as 111 and 444 occur just here in the content, so finding them in the right
    // members shows that the decoder read the right number of points.
    w.u8(1).i32(111).i32(222).i32(333).u8(0).u8(1).u8(0).u8(1).i32(444).u8(1);
    return w.bytes();
}

// If the decoder took one point too many or too few, part B would start 16 bytes off and these
// values would be wrong. It is the common check for the odd grids below.
void ExpectPartBRead(MessageIntf* m) {
    const std::list<tagVXSDK_BOARD_SETTINGS> list = As<CBoardSettingsMessage>(m)->GetData();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().iDoHover, 111);
    EXPECT_EQ(list.front().iOrientationPrecision, 444);
    EXPECT_TRUE(list.front().bGestureRecognition);
}

Factory BoardReceiver() {
    return [] { return Make<CBoardSettingsMessage>(70, static_cast<const std::list<tagVXSDK_BOARD_SETTINGS>*>(nullptr)); };
}

Factory ContactReceiver() {
    return [] { return Make<CMulitPointContactMessage>(71, CVXSDKContactList()); };
}

// Contacts with the given record size: fields in wire order, cut or padded.
Bytes ContactRecords(int count, int recordSize) {
    W w;
    w.i32(count).i32(recordSize);
    for (int i = 0; i < count; ++i) {
        W record;
        // Window 0, then state, id and data, which start at 10, 20 and 30 and rise by one with
        // each contact. Any value thus tells which contact and which field it came from.
        record.i32(0).i32(10 + i).i32(20 + i).i32(30 + i);
        // Contact 0 gets the floats 1 to 10 and contact 1 gets 101 to 110.
        for (int k = 0; k < 10; ++k) record.f32(static_cast<float>(k + 1 + 100 * i));
        Bytes bytes = record.bytes();
        // Cuts the 56-byte record when the size is smaller and pads it when it is larger. Padding
        // bytes are EE, not zero, so reading them as a field gives a visibly wrong value.
        bytes.resize(static_cast<size_t>(recordSize), 0xEE);
        w.raw(bytes);
    }
    return w.bytes();
}

// Reads one contact through the message's own accessor, after copying out the whole list. Tests
// check the count first, because an index past the end records a failure and gives the fields of a
// default contact.
ContactFields ContactAt(MessageIntf* m, int index) {
    CVXSDKContactList list;
    As<CMulitPointContactMessage>(m)->GetMulitPointContact(list);
    CVXSDKContact contact;
    EXPECT_TRUE(list.GetAt(index, contact));
    return Fields(contact);
}

int ContactCount(MessageIntf* m) {
    CVXSDKContactList list;
    As<CMulitPointContactMessage>(m)->GetMulitPointContact(list);
    return list.GetCount();
}

const DecodeCase kDecodeCases[] = {
    {"TruncatedInt",
     [] { return Make<CIntMessage>(80, 5); },
     {0, 0, 1},
     false,
     [](MessageIntf* m) { EXPECT_EQ(As<CIntMessage>(m)->GetInt(), 5); }},
    {"TruncatedString", [] { return Make<C2i1bStringMessage>(81, 9, 9, 9, false, L"old"); },
     W().i32(1).i32(2).i32(3).u8(1).u8(0).u8(5).u8('a').u8('b').bytes(), false,
     [](MessageIntf* m) {
         // The text announces five bytes and has two. The ints 1, 2 and 3 had been read by then
         // but are not taken over: a, b and c still show 9, while the old text is dropped. The
         // output buffer starts with an x, so a cleared text can be told from an untouched one.
         C2i1bStringMessage* s = As<C2i1bStringMessage>(m);
         int a = 0, b = 0, c = 0;
         bool flag = true;
         wchar_t text[8] = {L'x'};
         s->Get2i1bStringDataW(&a, &b, &c, &flag, text, 8);
         EXPECT_EQ(a, 9) << "scalars keep their values";
         EXPECT_FALSE(flag);
         EXPECT_EQ(text[0], 0) << "the text is gone";
     }},
    {"StringCutShort",
     [] { return Make<CStringMessage>(82, L"old"); },
     {0, 5, 'a'},
     false,
     [](MessageIntf* m) { EXPECT_EQ(As<CStringMessage>(m)->GetStringW(), nullptr); }},
    {"Buf2UCRepeatedLengthDiffers", [] { return Make<CBuf2UCMessage>(83, kBytes, 4, 1, 1); },
     W().i32(2).u8('a').u8('b').i32(3).u8(1).u8(2).bytes(), false,
     [](MessageIntf* m) {
         // The length before the bytes says 2 and the one after them says 3, which is refused. The
         // four bytes held before are gone as well, so the length reported is 0 and not 4.
         int size = 99;
         As<CBuf2UCMessage>(m)->GetBuf2UCData(nullptr, &size, nullptr, nullptr);
         EXPECT_EQ(size, 0);
     }},
    {"Buf2UCNegativeLengths", [] { return Make<CBuf2UCMessage>(83, nullptr, 0, 0, 0); },
     W().i32(-3).i32(-3).u8(1).u8(2).bytes(), false, nullptr},
    {"Buf2UCLengthPastTheEnd", [] { return Make<CBuf2UCMessage>(83, nullptr, 0, 0, 0); },
     W().i32(0x7FFFFFFF).i32(0x7FFFFFFF).bytes(), false, nullptr},
    {"Buf2UCMatching", [] { return Make<CBuf2UCMessage>(83, nullptr, 0, 0, 0); },
     W().i32(2).u8('a').u8('b').i32(2).u8(1).u8(2).bytes(), true, nullptr},
    {"2IBufRepeatedLengthDiffers", [] { return Make<C2IBufMessage>(84, 7, 7, nullptr, 0); },
     W().i32(1).i32(2).i32(1).u8('z').i32(0).bytes(), false,
     [](MessageIntf* m) {
         // The second length is 0 instead of 1. The two ints keep their old value 7 although 1 and
         // 2 were read, and the buffer is empty.
         int a = 0, b = 0, size = 0;
         As<C2IBufMessage>(m)->Get2IBufData(&a, &b, nullptr, &size);
         EXPECT_EQ(a, 7);
         EXPECT_EQ(size, 0);
     }},
    {"EdgeGridNegativeRows",
     [] { return Make<CEdgeOrientPtsMessage>(85, 4, static_cast<const CEdgeOrientPoints*>(nullptr)); },
     W().i32(1).i32(-1).i32(2).bytes(), false,
     [](MessageIntf* m) {
         // The first grid claims -1 rows. The board number 1 had been read but is not taken over,
         // so the receiver still reports 4, and no grid is set.
         int board = 0;
         CEdgeOrientPoints points;
         As<CEdgeOrientPtsMessage>(m)->GetEdgeOrientData(&board, &points);
         EXPECT_EQ(board, 4);
         EXPECT_EQ(points.EffectiveRows(0), 0);
     }},
    {"EdgeGridNegativeColumns",
     [] { return Make<CEdgeOrientPtsMessage>(85, 4, static_cast<const CEdgeOrientPoints*>(nullptr)); },
     W().i32(1).i32(0).i32(0).i32(2).i32(-5).bytes(), false, nullptr},
    {"EdgeGridTooLarge",
     [] { return Make<CEdgeOrientPtsMessage>(85, 4, static_cast<const CEdgeOrientPoints*>(nullptr)); },
     W().i32(1).i32(0x7FFFFFFF).i32(0x7FFFFFFF).f32(1).bytes(), false, nullptr},
    {"EdgeGridTruncatedFloats",
     [] { return Make<CEdgeOrientPtsMessage>(85, 4, static_cast<const CEdgeOrientPoints*>(nullptr)); },
     W().i32(1).i32(1).i32(2).f32(1).bytes(), false, nullptr},
    {"FloatArrayCountTooLarge", [] { return Make<CFloatArrayMessage>(86, kFloats, 3); },
     W().i32(1000).f32(1).f32(2).bytes(), false,
     [](MessageIntf* m) { EXPECT_EQ(As<CFloatArrayMessage>(m)->GetSize(), 0); }},
    {"IntArrayCountMinusFive", [] { return Make<CIntArrayResponseMessage>(87, 0u, kInts, 3); }, W().i32(-5).bytes(),
     true, [](MessageIntf* m) { EXPECT_EQ(As<CIntArrayResponseMessage>(m)->GetSize(), 0); }},
    {"IntArrayCountTooLarge", [] { return Make<CIntArrayResponseMessage>(87, 0u, kInts, 3); },
     W().i32(0x40000000).i32(1).bytes(), false,
     [](MessageIntf* m) { EXPECT_EQ(As<CIntArrayResponseMessage>(m)->GetSize(), 0); }},
    {"CameraListCountTooLarge", [] { return Make<CCameraTargetListsMessage>(88, 6, SampleTargets()); },
     W().i32(1).i32(0x7FFFFFFF).i32(0).bytes(), false,
     [](MessageIntf* m) { EXPECT_EQ(As<CCameraTargetListsMessage>(m)->GetBoardNumber(), 6); }},
    {"CameraTargetCountTooLarge", [] { return Make<CCameraTargetListsMessage>(88, 6, SampleTargets()); },
     W().i32(1).i32(2).i32(1).i32(1).f32(1).f32(1).i32(1).i32(0x10000000).bytes(), false,
     [](MessageIntf* m) {
         // The second list claims 0x10000000 targets with nothing behind it. Decoding fails, but
         // the first list with its one target stays, and the lists held before are gone.
         std::vector<CVXSDKCameraTargetList> lists;
         As<CCameraTargetListsMessage>(m)->GetCameraTargetLists(lists);
         ASSERT_EQ(lists.size(), 1u) << "the list read completely stays";
         EXPECT_EQ(lists[0].GetCount(), 1);
     }},
    {"CameraNegativeCounts", [] { return Make<CCameraTargetListsMessage>(88, 6, SampleTargets()); },
     W().i32(9).i32(-4).bytes(), true,
     [](MessageIntf* m) {
         // A negative number of lists counts as none, and the decode succeeds. The board number is
         // taken from the content, and the caller's three lists are replaced by an empty vector.
         std::vector<CVXSDKCameraTargetList> lists(3);
         As<CCameraTargetListsMessage>(m)->GetCameraTargetLists(lists);
         EXPECT_TRUE(lists.empty());
         EXPECT_EQ(As<CCameraTargetListsMessage>(m)->GetBoardNumber(), 9);
     }},
    {"ContactRecordSize20", ContactReceiver(), ContactRecords(2, 20), true,
     [](MessageIntf* m) {
         // The record size sent is the step from one contact to the next. With 20 bytes, contact 1
         // starts 20 bytes after contact 0, and fields beyond the record read as zero.
         ASSERT_EQ(ContactCount(m), 2);
         const ContactFields c = ContactAt(m, 1);
         EXPECT_EQ(c.state, 11);
         EXPECT_EQ(c.id, 21ul);
         EXPECT_EQ(c.data, 31);
         // Twenty bytes hold the first float (x) as well; the rest read as 0.
         EXPECT_EQ(c.f[0], 101.0f);
         for (int k = 1; k < 10; ++k) EXPECT_EQ(c.f[k], 0.0f);
     }},
    {"ContactRecordSize16", ContactReceiver(), ContactRecords(1, 16), true,
     [](MessageIntf* m) {
         // Sixteen bytes hold the window, state, id and data and nothing more, so all ten floats
         // must be zero rather than come from whatever follows.
         const ContactFields c = ContactAt(m, 0);
         EXPECT_EQ(c.data, 30);
         for (float f : c.f) EXPECT_EQ(f, 0.0f);
     }},
    {"ContactRecordSize64", ContactReceiver(), ContactRecords(2, 64), true,
     [](MessageIntf* m) {
         ASSERT_EQ(ContactCount(m), 2);
         // With a step of 56 instead of 64, the second contact would begin inside the EE padding,
         // and its state would not be 11.
         const ContactFields c = ContactAt(m, 1);
         EXPECT_EQ(c.state, 11) << "8 bytes skipped after the first contact";
         EXPECT_EQ(c.f[9], 110.0f);
     }},
    {"ContactRecordSize2", ContactReceiver(), ContactRecords(1, 2), true,
     [](MessageIntf* m) {
         // Two bytes do not even hold the first int. Such a field reads as zero, not as a number
         // pieced together from the part that is there, and the decode still succeeds.
         const ContactFields c = ContactAt(m, 0);
         EXPECT_EQ(c.state, 0);
         EXPECT_EQ(c.window, 0ul);
     }},
    {"ContactRecordSize0HugeCount", ContactReceiver(), W().i32(0x7FFFFFFF).i32(0).bytes(), false,
     [](MessageIntf* m) { EXPECT_EQ(ContactCount(m), 0); }},
    {"ContactRecordSizeNegative", ContactReceiver(), W().i32(1).i32(-56).zeros(56).bytes(), false, nullptr},
    {"ContactCountTimesSizeTooLarge", ContactReceiver(), W().i32(0x10000).i32(0x10000).zeros(64).bytes(), false,
     nullptr},
    {"ContactCountZeroSizeZero", ContactReceiver(), W().i32(0).i32(0).bytes(), true,
     [](MessageIntf* m) { EXPECT_EQ(ContactCount(m), 0); }},
    {"BoardCountMinusOne", BoardReceiver(), W().i32(-1).bytes(), true,
     [](MessageIntf* m) { EXPECT_TRUE(As<CBoardSettingsMessage>(m)->GetData().empty()); }},
    {"BoardCountZero", BoardReceiver(), W().i32(0).bytes(), true,
     [](MessageIntf* m) { EXPECT_TRUE(As<CBoardSettingsMessage>(m)->GetData().empty()); }},
    {"BoardCountTooLarge", BoardReceiver(), W().i32(1000).raw(OneBoardWithGrid(0, 0, 0)).bytes(), false,
     [](MessageIntf* m) { EXPECT_TRUE(As<CBoardSettingsMessage>(m)->GetData().empty()); }},
    {"BoardColumnsTimesRowsOverflow", BoardReceiver(), OneBoardWithGrid(65536, 65536, 80), true,
     [](MessageIntf* m) {
         // 65536 times 65536 is 2 to the power of 32, which wraps to 0 in 32 bits. A decoder that
         // multiplied in int would read no points and take the first one for the rectangle. It has
         // to read the full 80, while the column count keeps the value sent. The macro stops the
         // test if the helper failed, since front() must not be called on an empty list.
         ASSERT_NO_FATAL_FAILURE(ExpectPartBRead(m));
         const tagVXSDK_BOARD_SETTINGS r = As<CBoardSettingsMessage>(m)->GetData().front();
         EXPECT_EQ(r.iOrientColumns, 65536);
         EXPECT_EQ(r.orientPoints[79].iValue4, 79);
         EXPECT_EQ(r.rcDisplay[3], 4);
     }},
    // The product decides: -8 x -10 carries 80 points, -8 x 10 none.
    {"BoardNegativeColumnsAndRows", BoardReceiver(), OneBoardWithGrid(-8, -10, 80), true,
     [](MessageIntf* m) {
         // Two negative counts multiply to 80, so all 80 points are in the content and the last
         // one must arrive.
         ASSERT_NO_FATAL_FAILURE(ExpectPartBRead(m));
         EXPECT_EQ(As<CBoardSettingsMessage>(m)->GetData().front().orientPoints[79].iValue4, 79);
     }},
    {"BoardOneNegativeCount", BoardReceiver(), OneBoardWithGrid(-8, 10, 0), true, ExpectPartBRead},
    {"BoardMoreThanEightyPoints", BoardReceiver(), OneBoardWithGrid(9, 10, 80), true, ExpectPartBRead},
    {"BoardPartBMissing", BoardReceiver(),
     [] {
         // Part A is complete and part B is one byte short. The decode fails, yet the board stays
         // in the list, as each board is added before the part B blocks are read.
         Bytes b = OneBoardWithGrid(1, 1, 1);
         b.resize(b.size() - 1);  // the last flag of part B is missing
         return b;
     }(),
     false, [](MessageIntf* m) { EXPECT_EQ(As<CBoardSettingsMessage>(m)->GetData().size(), 1u) << "part A was read"; }},
    {"DisplayNameOf40Characters", [] { return Make<COrientDataMessage>(89, VXSDK_DISPLAY_INFO_W()); },
     W().i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).str(std::string(40, 'd')).i32(0).i32(0).bytes(), true,
     [](MessageIntf* m) {
         // The text is cut to the 31 characters that fit with the terminator, but all 40 bytes are
         // passed over. Otherwise the column and row counts after it would be misread and the
         // decode would not succeed.
         const VXSDK_DISPLAY_INFO_W info = As<COrientDataMessage>(m)->GetOrientDataW();
         EXPECT_EQ(std::wstring(info.szDisplayName), std::wstring(31, L'd'));
     }},
    {"DisplayColumnsTimesRowsOverflow", [] { return Make<COrientDataMessage>(89, VXSDK_DISPLAY_INFO_W()); },
     [] {
         W w;
         // The product is 4295032832, more than 32 bits can hold. The number of points is still
         // limited to the 80 the content carries, and both counts are kept as sent.
         w.i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).str("x").i32(65536).i32(65537);
         for (int i = 0; i < 80; ++i) w.i32(i).i32(0).i32(0).i32(i);
         return w.bytes();
     }(),
     true,
     [](MessageIntf* m) {
         const VXSDK_DISPLAY_INFO_W info = As<COrientDataMessage>(m)->GetOrientDataW();
         EXPECT_EQ(info.iColumns, 65536);
         EXPECT_EQ(info.iRows, 65537);
         EXPECT_EQ(info.orientPoints[79].iValue4, 79);
     }},
    {"DisplayPointsCutShort", [] { return Make<COrientDataMessage>(89, VXSDK_DISPLAY_INFO_W(3, 7)); },
     W().i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).str("x").i32(2).i32(2).i32(1).bytes(), false,
     [](MessageIntf* m) { EXPECT_EQ(As<COrientDataMessage>(m)->GetOrientDataW().iValues[5], 7); }},
    {"VariableIntResponseOtherCount", [] { return Make<CVariableIntResponseMessage>(90, 0u, std::vector<int>(4, -1)); },
     W().i32(1).i32(2).i32(3).bytes(), true,
     [](MessageIntf* m) {
         // Three ints arrive at a receiver built with four values of -1. The count becomes 3, so
         // asking for four changes nothing, and asking for three works.
         CVariableIntResponseMessage* r = As<CVariableIntResponseMessage>(m);
         EXPECT_EQ(r->GetCount(), 3);
         int a = 0, b = 0, c = 0, d = 0;
         r->GetVariableIntData(4, &a, &b, &c, &d);
         EXPECT_EQ(a, 0) << "asked for another count than held: untouched";
         r->GetVariableIntData(3, &a, &b, &c);
         EXPECT_EQ(c, 3);
     }},
    {"VariableIntResponsePartialValue",
     [] { return Make<CVariableIntResponseMessage>(90, 0u, std::vector<int>(1)); },
     {0, 0, 0, 1, 0, 2},
     false,
     nullptr},
    {"VariableIntAsyncTooShort",
     [] {
         return Make<CVariableIntMessage>(91, std::vector<int>{4, 5, 6});
     },
     W().i32(1).i32(2).bytes(), false,
     [](MessageIntf* m) {
         // The asynchronous form expects exactly as many ints as it was built with. Two do not
         // suffice for three, so the decode fails and the old values 4, 5 and 6 remain, not a mix
         // of old and new.
         int a = 0, b = 0, c = 0;
         As<CVariableIntMessage>(m)->GetVariableIntData(3, &a, &b, &c);
         EXPECT_EQ(a, 4);
         EXPECT_EQ(c, 6);
     }},
    {"VariableIntAsyncReadsExactlyAsManyAsHeld", [] { return Make<CVariableIntMessage>(91, std::vector<int>(2)); },
     W().i32(1).i32(2).i32(3).bytes(), true,
     [](MessageIntf* m) { EXPECT_EQ(As<CVariableIntMessage>(m)->GetCount(), 2); }},
};

INSTANTIATE_TEST_SUITE_P(Robustness, MessageDecode, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Each content the table refuses is refused before anything is allocated
// for a count in it: decoded in a child with little address space to spare.
TEST(MessageDecodeBounded, RefusedContentsAllocateNothingForTheirCounts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer reserves a very large range of addresses for itself, so the limit would stop the
    // process before the decoder was tested.
    GTEST_SKIP() << "a sanitizer's shadow memory leaves no room for an address-space limit";
#endif
    for (const DecodeCase& c : kDecodeCases) {
        // Accepted contents may allocate what they need, so just the refused ones have to work
        // within the limit.
        if (c.ok) continue;
        // The receiver is built before the limit applies, so its own allocations do not count
        // against the decoder.
        CSmartPointer<MessageIntf> receiver = c.receiver();
        const testenv::EBoundedResult result =
            testenv::RunInBoundedAddressSpace([&] { return DecodeContent(receiver, c.content); });
        // False is the one good result: the decoder ran to its end and returned false. Any other
        // outcome fails with the case name and a text for what happened.
        EXPECT_EQ(result, testenv::EBoundedResult::False) << c.name << ": the decoder " << testenv::BoundedResultText(result);
    }
}

TEST(MessageDecodeHeader, WrongIdOrTypeFails) {
    CIntMessage receiver(5, 0);
    // Id 6 instead of 5, then type 3 instead of 1, then no buffer at all. The same receiver must
    // still accept a correct message afterwards, so a refused one leaves it usable.
    EXPECT_FALSE(receiver.Deserialize(MakeBuffer(W().i32(6).u8(1).i32(1).bytes())));
    EXPECT_FALSE(receiver.Deserialize(MakeBuffer(W().i32(5).u8(3).i32(1).bytes())));
    EXPECT_FALSE(receiver.Deserialize(nullptr));
    EXPECT_TRUE(receiver.Deserialize(MakeBuffer(W().i32(5).u8(1).i32(1).bytes())));
    EXPECT_EQ(receiver.GetInt(), 1);
}

// ---------------------------------------------------------------------------
// Accessor rules.

struct AccessorCase {
    const char* name;
    std::function<void()> check;
};
void PrintTo(const AccessorCase& c, std::ostream* os) { *os << c.name; }

class MessageAccessors : public ::testing::TestWithParam<AccessorCase> {};

TEST_P(MessageAccessors, FollowTheRule) {
    GetParam().check();
}

const AccessorCase kAccessorCases[] = {
    {"Buf2UCNullBytesReportsLength",
     [] {
         // Without a place for the bytes the call is a question about the length. It sets the size
         // and leaves the two single bytes alone, even though pointers for them are given.
         CBuf2UCMessage m(1, kBytes, 4, 7, 8);
         int size = 0;
         unsigned char a = 0, b = 0;
         m.GetBuf2UCData(nullptr, &size, &a, &b);
         EXPECT_EQ(size, 4);
         EXPECT_EQ(a, 0);
     }},
    {"Buf2UCSizeZeroReportsLength",
     [] {
         // A size of 0 is also a question about the length, even with a buffer given: the size
         // becomes 4 and the buffer is not written.
         CBuf2UCMessage m(1, kBytes, 4, 7, 8);
         unsigned char out[4] = {};
         int size = 0;
         m.GetBuf2UCData(out, &size, nullptr, nullptr);
         EXPECT_EQ(size, 4);
         EXPECT_EQ(out[0], 0);
     }},
    {"Buf2UCOneByteShortCopiesNothing",
     [] {
         // Too little room but not zero: nothing is written, and the size stays 3 instead of being
         // corrected to 4. A caller who wants the length has to ask with size 0 or a null buffer.
         CBuf2UCMessage m(1, kBytes, 4, 7, 8);
         unsigned char out[4] = {};
         int size = 3;
         unsigned char a = 0, b = 0;
         m.GetBuf2UCData(out, &size, &a, &b);
         EXPECT_EQ(out[0], 0);
         EXPECT_EQ(size, 3);
         EXPECT_EQ(a, 0);
     }},
    {"Buf2UCOneOfTheBytesMissingSkipsThem",
     [] {
         // The bytes are copied, but the two single bytes come as a pair: with one pointer
         // missing, the other is not written either.
         CBuf2UCMessage m(1, kBytes, 4, 7, 8);
         unsigned char out[4] = {};
         int size = 4;
         unsigned char a = 0;
         m.GetBuf2UCData(out, &size, &a, nullptr);
         EXPECT_EQ(out[3], 'd');
         EXPECT_EQ(a, 0);
     }},
    {"Buf2UCNullBytesHoldsLengthZero",
     [] {
         // The length 9 given to the constructor is ignored because there are no bytes, so the
         // answer is 0 and replaces the 5 passed in.
         CBuf2UCMessage m(1, nullptr, 9, 7, 8);
         int size = 5;
         m.GetBuf2UCData(nullptr, &size, nullptr, nullptr);
         EXPECT_EQ(size, 0);
     }},
    {"2IBufNeedsSize",
     [] {
         // The size pointer is required, and without it not even the ints are written. A missing
         // pointer for one int is fine, and the other int and the length still arrive.
         C2IBufMessage m(1, 5, 6, kBytes, 4);
         int a = 0, b = 0;
         m.Get2IBufData(&a, &b, nullptr, nullptr);
         EXPECT_EQ(a, 0);
         int size = 0;
         m.Get2IBufData(nullptr, &b, nullptr, &size);
         EXPECT_EQ(b, 6);
         EXPECT_EQ(size, 4);
     }},
    {"2i1bStringANarrowCut",
     [] {
         // Room for four characters gives three and the terminator. The ints are written as usual,
         // so a cut text is not treated as an error.
         C2i1bStringMessage m(1, 1, 2, 3, true, L"abcdef");
         int a = 0, b = 0, c = 0;
         bool flag = false;
         char text[8];
         memset(text, 'x', sizeof text);
         m.Get2i1bStringDataA(&a, &b, &c, &flag, text, 4);
         EXPECT_STREQ(text, "abc");
         EXPECT_EQ(c, 3);
     }},
    {"2i1bStringWCut",
     [] {
         // The smallest usable room: one character holds just the terminator, and the ints still
         // come through.
         C2i1bStringMessage m(1, 1, 2, 3, true, L"abcdef");
         int a = 0, b = 0, c = 0;
         bool flag = false;
         wchar_t text[8];
         m.Get2i1bStringDataW(&a, &b, &c, &flag, text, 1);
         EXPECT_EQ(text[0], 0);
         EXPECT_EQ(a, 1);
     }},
    {"2i1bStringAbsentTextIsEmpty",
     [] {
         // A message without text gives an empty string here, not an untouched buffer, so the
         // caller can read the result either way.
         C2i1bStringMessage m(1, 1, 2, 3, true, nullptr);
         int a = 0, b = 0, c = 0;
         bool flag = false;
         char text[4] = {'x', 'x', 'x', 'x'};
         m.Get2i1bStringDataA(&a, &b, &c, &flag, text, 4);
         EXPECT_EQ(text[0], 0);
     }},
    {"2i1bStringNeedsEveryPointerAndLength",
     [] {
         // One call lacks a pointer and the other has room for no character at all. Both must
         // write nothing, which the x in the buffer and the zero in a show.
         C2i1bStringMessage m(1, 1, 2, 3, true, L"abc");
         int a = 0, b = 0, c = 0;
         bool flag = false;
         wchar_t text[4] = {L'x'};
         m.Get2i1bStringDataW(&a, &b, nullptr, &flag, text, 4);
         m.Get2i1bStringDataW(&a, &b, &c, &flag, text, 0);
         EXPECT_EQ(a, 0);
         EXPECT_EQ(text[0], L'x');
     }},
    {"VariableIntTwoOfThreeLeavesOutputs",
     [] {
         // The number asked for must equal the number held: two of three leaves both outputs as
         // they were. Asking an empty message for zero values is allowed and also writes nothing.
         CVariableIntMessage m(1, {1, 2, 3});
         int a = 8, b = 9;
         m.GetVariableIntData(2, &a, &b);
         EXPECT_EQ(a, 8);
         EXPECT_EQ(b, 9);
         CVariableIntMessage none(1, {});
         none.GetVariableIntData(0, &a);
         EXPECT_EQ(a, 8);
     }},
    {"OutPointerAccessorsNeedEveryPointer",
     [] {
         // Each call lacks one pointer, and each message holds non-zero values. Outputs that are
         // still zero at the end show that no call wrote some of its values before noticing the
         // gap. Several outputs share one variable, which is enough for that.
         int a = 0, b = 0;
         C2IntMessage(1, 5, 6).Get2IntData(&a, nullptr);
         C3IntMessage(1, 5, 6, 7).Get3IntData(&a, &b, nullptr);
         bool flag = false;
         C1i1bMessage(1, 5, true).Get1i1bData(nullptr, &flag);
         unsigned char x = 0, y = 0;
         C3UCMessage(1, 5, 6, 7).Get3UCData(&x, &y, nullptr);
         double d = 0;
         C5DMessage(1, 1, 2, 3, 4, 5).Get5DData(&d, &d, &d, &d, nullptr);
         unsigned int window = 0;
         C5i1uiMessage(1, 1, 2, 3, 4, 5, 6).Get5iHwndMessageData(&a, &a, &a, &a, &a, nullptr);
         float f = 0;
         unsigned long ul = 0;
         CToolMessage(1, 1, 2, 3, 4, 5, 6, 7).GetToolData(&a, &a, &ul, &f, &ul, &f, nullptr);
         EXPECT_EQ(a, 0);
         EXPECT_EQ(b, 0);
         EXPECT_FALSE(flag);
         EXPECT_EQ(x, 0);
         EXPECT_EQ(d, 0.0);
         EXPECT_EQ(window, 0u);
         EXPECT_EQ(ul, 0ul);
     }},
    {"ArraysNeedRoomForEveryValue",
     [] {
         // Arrays are copied whole or not at all: room for two of three values leaves the output
         // at zero. A null output is passed to show that it is tolerated.
         CFloatArrayMessage floats(1, kFloats, 3);
         float out[3] = {};
         floats.GetFloatArray(out, 2);
         EXPECT_EQ(out[0], 0.0f);
         floats.GetFloatArray(nullptr, 3);
         CIntArrayResponseMessage ints(1, 0u, kInts, 3);
         int intOut[3] = {};
         ints.GetIntArray(intOut, 2);
         EXPECT_EQ(intOut[0], 0);
         ints.GetIntArray(intOut, 3);
         EXPECT_EQ(intOut[2], 3);
         // A count of 0 with a real pointer and a count of 5 with a null pointer both give an
         // empty array.
         CFloatArrayMessage none(1, kFloats, 0);
         EXPECT_EQ(none.GetSize(), 0);
         CIntArrayResponseMessage nullValues(1, 0u, nullptr, 5);
         EXPECT_EQ(nullValues.GetSize(), 0);
     }},
    {"NarrowCopyIsKept",
     [] {
         // The second call gives the same pointer, so the narrow text is made once and then kept
         // in the message. Callers can hold the pointer across further calls.
         CStringMessage m(1, L"same");
         const char* first = m.GetStringA();
         EXPECT_EQ(m.GetStringA(), first);
         EXPECT_STREQ(first, "same");
         CStringMessage none(1, nullptr);
         EXPECT_EQ(none.GetStringW(), nullptr);
         EXPECT_EQ(none.GetStringA(), nullptr);
     }},
    {"ListAccessorsReplaceTheCallersContents",
     [] {
         // The caller's lists start out longer than the message's, three contacts against two and
         // seven lists against two. Adding to them or overwriting in place would leave the wrong
         // size.
         CMulitPointContactMessage contacts(1, TwoContacts());
         CVXSDKContactList list;
         list.Add(CVXSDKContact());
         list.Add(CVXSDKContact());
         list.Add(CVXSDKContact());
         contacts.GetMulitPointContact(list);
         EXPECT_EQ(list.GetCount(), 2);
         CCameraTargetListsMessage targets(1, 2, SampleTargets());
         std::vector<CVXSDKCameraTargetList> lists(7);
         targets.GetCameraTargetLists(lists);
         EXPECT_EQ(lists.size(), 2u);
     }},
    {"EdgeDataGivesADeepCopyOfWhicheverIsAsked",
     [] {
         // Either output may be left out, so a caller can ask for the board number alone or for
         // the points alone.
         SampleEdges edges;
         CEdgeOrientPtsMessage m(1, 8, &edges.points);
         int board = 0;
         m.GetEdgeOrientData(&board, nullptr);
         EXPECT_EQ(board, 8);
         CEdgeOrientPoints copy;
         m.GetEdgeOrientData(nullptr, &copy);
         ASSERT_NE(copy.grids[1].ppPoints, nullptr);
         // The row pointers differ from the sample's, so the copy has memory of its own. Changing
         // it must show neither in the message nor in the next copy, which still starts with 1.
         EXPECT_NE(copy.grids[1].ppPoints, edges.rows);
         copy.grids[1].ppPoints[0][0] = 100;
         CEdgeOrientPoints again;
         m.GetEdgeOrientData(nullptr, &again);
         EXPECT_EQ(again.grids[1].ppPoints[0][0], 1.0f);
     }},
    {"FactoryReplacesWhatTheHandleHeld",
     [] {
         // The handle shares its first message with keep, which makes two references. Filling the
         // handle again drops one of them, and the new message starts with a single reference.
         CSmartPointer<MessageIntf> handle;
         CIntMessage::Create(&handle, 1, 1);
         CSmartPointer<MessageIntf> keep = handle;
         EXPECT_EQ(CObjectIntfTesting::ReferenceCount(*keep), 2);
         CIntMessage::Create(&handle, 1, 2);
         EXPECT_EQ(CObjectIntfTesting::ReferenceCount(*keep), 1);
         EXPECT_EQ(CObjectIntfTesting::ReferenceCount(*handle), 1);
         EXPECT_EQ(As<CIntMessage>(handle)->GetInt(), 2);
         CIntMessage::Create(nullptr, 1, 3);  // nothing to hand it to: freed
     }},
    {"BoardSettingsResponseAcceptsNoList",
     [] {
         CSmartPointer<MessageIntf> m;
         CBoardSettingsResponseMessage::Create(&m, 1, 2, nullptr);
         // Id 1, type 3, blocking id 2 and a board count of 0. A null list is thus sent as an
         // empty one.
         EXPECT_EQ(Wire(m), Bytes({0, 0, 0, 1, 3, 0, 0, 0, 2, 0, 0, 0, 0}));
     }},
};

INSTANTIATE_TEST_SUITE_P(Rules, MessageAccessors, ::testing::ValuesIn(kAccessorCases),
                         [](const ::testing::TestParamInfo<AccessorCase>& info) { return std::string(info.param.name); });

}  // namespace
