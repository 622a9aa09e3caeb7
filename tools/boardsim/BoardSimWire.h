// Byte-level building blocks of the simulated board service: big-endian
// writer and bounded reader, frames and headers, discovery datagrams and the
// content layouts the service sends and checks. Everything here is written
// by hand on purpose: the stand-in must not share code with the client side
// it is used to test, so an encoding fault there is not mirrored here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace boardsim {

// Raw bytes. A std::string is used as a byte container throughout.
typedef std::string Bytes;

// Limits of the protocol as the stand-in enforces them on what it reads.
const uint32_t kMaxFrameLength = 16u * 1024u * 1024u;  // longer frames close the connection
const int32_t kRegistrationMessageId = 1;
const int32_t kExpectedRegistrationId = 2;
const uint8_t kTypeAsync = 1;
const uint8_t kTypeRequest = 2;
const uint8_t kTypeResponse = 3;
const int32_t kDiscoveryQueryId = 100;
const int32_t kDiscoveryReplyId = 101;
const size_t kDiscoveryQuerySize = 20;
const size_t kDiscoveryReplySize = 22;
const size_t kIdentifierSize = 16;
const int kMaxOrientPoints = 80;
const size_t kBoardRecordReservedSize = 1412;  // fixed part of one record, all 80 points
const int32_t kKnownChangeMaskBits = 0xFFFFF;   // bits 0x1 to 0x80000

// Appends big-endian values to a byte string.
class CWireWriter {
public:
    CWireWriter& U8(uint8_t v);
    CWireWriter& Bool(bool v);
    CWireWriter& I16(int16_t v);
    CWireWriter& U16(uint16_t v);
    CWireWriter& I32(int32_t v);
    CWireWriter& U32(uint32_t v);
    CWireWriter& F32(float v);
    CWireWriter& F64(double v);
    // uint16 byte count, then the UTF-8 bytes; texts over 65535 bytes are cut.
    CWireWriter& Str(const std::string& utf8);
    // int32 length, then the bytes.
    CWireWriter& Buf(const Bytes& bytes);
    CWireWriter& Raw(const Bytes& bytes);
    CWireWriter& Zeros(size_t n);

    const Bytes& Data() const { return m_sData; }
    size_t Size() const { return m_sData.size(); }

private:
    Bytes m_sData;
};

// Reads big-endian values without ever reading past the end. A read that does
// not fit sets the failure flag and yields zero; later reads keep failing.
class CWireReader {
public:
    explicit CWireReader(const Bytes& data, size_t offset = 0);

    bool Ok() const { return m_bOk; }
    size_t Offset() const { return m_nPos; }
    size_t Remaining() const { return m_bOk ? m_rData.size() - m_nPos : 0; }
    bool AtEnd() const { return Remaining() == 0; }

    uint8_t U8();
    bool Bool();
    int16_t I16();
    uint16_t U16();
    int32_t I32();
    uint32_t U32();
    float F32();
    double F64();
    std::string Str();
    Bytes Buf();
    Bytes Raw(size_t n);
    void Skip(size_t n);

private:
    bool Need(size_t n);

    const Bytes& m_rData;
    size_t m_nPos;
    bool m_bOk;
};

// Hex text of bytes ("00 01 ff"), for logs and messages.
std::string ToHex(const Bytes& bytes);
// Parses hex digits, blanks allowed between byte pairs; false on bad input.
bool FromHex(const std::string& text, Bytes* out);

// ---- frames and headers ----

// The 4-byte big-endian length prefix followed by the body.
Bytes Frame(const Bytes& body);
// Message bodies: id (int32), type (uint8), the blocking id for types 2 and 3,
// then the content.
Bytes AsyncBody(int32_t id, const Bytes& content);
Bytes RequestBody(int32_t id, uint32_t blockingId, const Bytes& content);
Bytes ResponseBody(int32_t id, uint32_t blockingId, const Bytes& content);
// The 13-byte frame a client sends first: 00 00 00 09 00 00 00 01 01 + id.
Bytes RegistrationFrame(int32_t registrationId = kExpectedRegistrationId);

struct SMessage {
    int32_t iId = 0;
    uint8_t ucType = 0;
    uint32_t uBlockingId = 0;
    Bytes content;
};

// Splits a frame body into header and content. False (with a reason) when the
// body is shorter than its header or the type is not 1, 2 or 3.
bool ParseBody(const Bytes& body, SMessage* out, std::string* error);

// ---- discovery datagrams ----

Bytes DiscoveryQuery(const char* identifier16);
Bytes DiscoveryReply(const char* identifier16, uint16_t port);
// True only for a datagram of exactly 20 bytes with id 100.
bool ParseDiscoveryQuery(const Bytes& datagram, Bytes* identifier);
// True only for a datagram of exactly 22 bytes with id 101.
bool ParseDiscoveryReply(const Bytes& datagram, Bytes* identifier, uint16_t* port);

// ---- typed parameter lists (variable data) ----

enum EVarTag : uint8_t {
    kTagByte = 1,
    kTagBoolean = 2,
    kTagCharA = 3,
    kTagInt16 = 4,
    kTagInt32 = 5,
    kTagFloat = 6,
    kTagDouble = 7,
    kTagStringA = 8,
    kTagBuffer = 9,
    kTagStringW = 10,
    kTagCharW = 11,
};

// One tagged value. Integers of every width live in iValue, floats and
// doubles in dValue, texts (UTF-8) in sText, buffers in sBytes.
struct SVarItem {
    uint8_t ucTag = kTagInt32;
    int64_t iValue = 0;
    double dValue = 0.0;
    std::string sText;
    Bytes sBytes;

    static SVarItem Byte(uint8_t v);
    static SVarItem Boolean(bool v);
    static SVarItem CharA(uint8_t v);
    static SVarItem Int16(int16_t v);
    static SVarItem Int32(int32_t v);
    static SVarItem Float(float v);
    static SVarItem Double(double v);
    static SVarItem StringA(const std::string& utf8);
    static SVarItem Buffer(const Bytes& bytes);
    static SVarItem StringW(const std::string& utf8);
    static SVarItem CharW(uint16_t v);

    bool operator==(const SVarItem& o) const;
};

// int32 count, then per item an int32 byte count, the tag and the value.
Bytes EncodeVarData(const std::vector<SVarItem>& items);
// Strict decoding: every count must fit what remains, every tag must be
// known, each item's value must fill its byte count exactly.
bool DecodeVarData(const Bytes& content, std::vector<SVarItem>* out, std::string* error);

// ---- board settings ----

struct SOrientPoint {
    int32_t a = 0, b = 0, c = 0, d = 0;
};

// One board's settings record, in the service's terms. The display name is
// UTF-8.
struct SBoardSettings {
    int32_t iStatus = 0;
    int32_t iChangeMask = 0;
    int32_t iBoardNumber = 0;
    int32_t iOrientColumns = 0;
    int32_t iOrientRows = 0;
    SOrientPoint orientPoints[kMaxOrientPoints];
    int32_t rcDisplay[4] = {0, 0, 0, 0};
    int32_t penTrayStrip[5] = {0, 0, 0, 0, 0};
    int32_t displayStrip[5] = {0, 0, 0, 0, 0};
    int32_t customStrip[4] = {0, 0, 0, 0};
    int32_t fullScaleCalData[4] = {0, 0, 0, 0};
    int32_t iOrientationPrecision = 0;
    int32_t iDoHover = 0;
    int32_t iDoubleClickZoneSize = 0;
    int32_t iMouseAssistDoubleClickEdge = 0;
    bool bMouseAssistOn = false;
    std::string sDisplayName;
    uint8_t ucModelNumber = 0;
    bool bProjected = false;
    bool bSwapHorizontal = false;
    bool bSwapVertical = false;
    bool bSwapAxis = false;
    bool bSwapAuto = false;
    bool bGestureRecognition = false;

    // Number of points that travel: min(columns x rows, 80), 0 when negative.
    int PointCount() const;
    bool operator==(const SBoardSettings& o) const;
};

// The board-settings list: count, part A of every record, part B of every
// record, then 16 zero bytes for every point slot a record did not use.
Bytes EncodeBoardSettingsList(const std::vector<SBoardSettings>& boards);
// Tolerant reading as a client does: a count of 0 or less is an empty list.
// False when the content ends before a field or the count cannot fit.
bool DecodeBoardSettingsList(const Bytes& content, std::vector<SBoardSettings>* out, std::string* error);
// Checks a list that a client's settings setter sent: it decodes, its size is
// exactly what the client's size computation gives, the spare tail is zero,
// every display name has at most 31 characters, and the change masks follow
// the setter rule (the edited records carry one and the same known bit and
// the same board number, every other record 0).
bool CheckClientBoardSettings(const Bytes& content, std::vector<SBoardSettings>* out, std::string* error);
// Copies into `target` the fields that the bits of `mask` name.
void ApplyBoardChange(SBoardSettings* target, const SBoardSettings& source, int32_t mask);

// ---- contents of other messages the service sends ----

Bytes EncodeInts(const std::vector<int32_t>& values);            // N x int32, no count
Bytes EncodeIntArray(const std::vector<int32_t>& values);        // int32 count, values
Bytes EncodeFloatArray(const std::vector<float>& values);        // int32 count, values
Bytes EncodeString(const std::string& utf8);                     // one string
Bytes EncodeBool(bool v);
Bytes EncodeIntString(int32_t a, const std::string& utf8);      // int32, string
Bytes EncodeTwoIntString(int32_t a, int32_t b, const std::string& utf8);
Bytes EncodeTwoIntOneBoolString(int32_t target, int32_t board, int32_t c, bool flag,
                                const std::string& utf8);
Bytes EncodeIntBool(int32_t v, bool flag);
Bytes EncodeFiveDoubles(double a, double b, double c, double d, double e);
Bytes EncodeTool(int32_t board, int32_t type, uint32_t color, float opacity, uint32_t fillColor,
                 float fillOpacity, int32_t width);
Bytes EncodeBuf2UC(const Bytes& bytes, uint8_t a, uint8_t b);   // buffer, length again, 2 bytes
Bytes EncodeTwoIntBuf(int32_t a, int32_t b, const Bytes& bytes);  // 2 ints, buffer, length again

struct SContact {
    uint32_t uWindow = 0;
    int32_t iState = 0;
    uint32_t uContactId = 0;
    int32_t iExtra = 0;
    float values[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};
// count, record size, then the records; a record size other than 56 pads
// (with zeros) or cuts each record, for tests of tolerant readers.
Bytes EncodeContacts(const std::vector<SContact>& contacts, int32_t recordSize = 56);

struct SCameraTarget {
    int32_t a = 0;
    float b = 0, c = 0;
    int32_t d = 0;
};
Bytes EncodeCameraTargetLists(int32_t board, const std::vector<std::vector<SCameraTarget>>& lists);

// ---- malformed input for tests of decoders ----
namespace malformed {
// A count of -1 where a list count goes (board list, arrays, variable data).
Bytes CountMinusOne();
// A count far beyond what follows (default 0x7fffffff), followed by `tail`.
Bytes HugeCount(int32_t count = 0x7fffffff, const Bytes& tail = Bytes());
// A string whose count runs past the end of the content.
Bytes StringPastEnd(uint16_t announced = 200, const std::string& present = "ab");
// A frame prefix announcing `length` bytes, followed by only `bodyStart`.
Bytes HugeFrameAnnouncement(uint32_t length = 0x7fffffff, const Bytes& bodyStart = Bytes());
}  // namespace malformed

}  // namespace boardsim
