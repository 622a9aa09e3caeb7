/*
 * Turns the simulated service's messages into bytes and back, all integers big-endian. CWireWriter
 * appends fields to a byte string. CWireReader takes them off again and remembers its first
 * failure, so decoders read a group of fields and check Ok() once. On these two rest the frame and
 * message headers, the discovery datagrams, tagged variable data, the board settings list and a
 * set of smaller contents. Decoders fill their output only on success and otherwise give a reason
 * where the signature has room for one. Nothing here keeps state between calls or touches a
 * socket.
 */
#include "BoardSimWire.h"

#include <cstdio>
#include <cstring>

namespace boardsim {

// ---- writer ----

CWireWriter& CWireWriter::U8(uint8_t v) {
    m_sData.push_back(static_cast<char>(v));
    return *this;
}

CWireWriter& CWireWriter::Bool(bool v) { return U8(v ? 1 : 0); }

// High byte first: 0x1234 goes out as 12 34.
CWireWriter& CWireWriter::U16(uint16_t v) {
    U8(static_cast<uint8_t>(v >> 8));
    return U8(static_cast<uint8_t>(v));
}

CWireWriter& CWireWriter::I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }

CWireWriter& CWireWriter::U32(uint32_t v) {
    U8(static_cast<uint8_t>(v >> 24));
    U8(static_cast<uint8_t>(v >> 16));
    U8(static_cast<uint8_t>(v >> 8));
    return U8(static_cast<uint8_t>(v));
}

CWireWriter& CWireWriter::I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }

// Sends the float's bit pattern, copied with memcpy because reading it through a cast pointer is
// undefined. 1.0f has the bits 0x3F800000 and goes out as 3F 80 00 00.
CWireWriter& CWireWriter::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return U32(bits);
}

CWireWriter& CWireWriter::F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // The high half goes first, so that the eight bytes together are big-endian too.
    U32(static_cast<uint32_t>(bits >> 32));
    return U32(static_cast<uint32_t>(bits));
}

// The 16-bit prefix counts bytes, not characters, and can hold 65535 at most; longer text is cut
// there, so that prefix and data agree.
CWireWriter& CWireWriter::Str(const std::string& utf8) {
    size_t n = utf8.size() > 0xFFFF ? 0xFFFF : utf8.size();
    U16(static_cast<uint16_t>(n));
    m_sData.append(utf8, 0, n);
    return *this;
}

// Unlike Str, the prefix is a signed 32-bit count, and nothing is cut.
CWireWriter& CWireWriter::Buf(const Bytes& bytes) {
    I32(static_cast<int32_t>(bytes.size()));
    m_sData.append(bytes);
    return *this;
}

// Writes no length, so the receiver must know from the layout where these bytes end.
CWireWriter& CWireWriter::Raw(const Bytes& bytes) {
    m_sData.append(bytes);
    return *this;
}

CWireWriter& CWireWriter::Zeros(size_t n) {
    m_sData.append(n, '\0');
    return *this;
}

// ---- reader ----

CWireReader::CWireReader(const Bytes& data, size_t offset)
    : m_rData(data), m_nPos(offset), m_bOk(offset <= data.size()) {}

// Every read asks here first. One failure is final: m_bOk stays false and all later reads yield
// zero or empty without moving. The position never passes the end while m_bOk is true, so the
// subtraction cannot wrap, and written this way a huge n cannot overflow a sum.
bool CWireReader::Need(size_t n) {
    if (!m_bOk || m_rData.size() - m_nPos < n) {
        m_bOk = false;
        return false;
    }
    return true;
}

// A zero can be real data or a read past the end; only Ok() tells them apart.
uint8_t CWireReader::U8() {
    if (!Need(1)) return 0;
    return static_cast<uint8_t>(m_rData[m_nPos++]);
}

bool CWireReader::Bool() { return U8() != 0; }

uint16_t CWireReader::U16() {
    if (!Need(2)) return 0;
    // The casts to uint8_t matter: where char is signed, a byte of 0xFF would otherwise widen to
    // -1 and set all the higher bits.
    uint16_t v = static_cast<uint16_t>((static_cast<uint8_t>(m_rData[m_nPos]) << 8) |
                                       static_cast<uint8_t>(m_rData[m_nPos + 1]));
    m_nPos += 2;
    return v;
}

int16_t CWireReader::I16() { return static_cast<int16_t>(U16()); }

uint32_t CWireReader::U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(m_rData[m_nPos + i]);
    m_nPos += 4;
    return v;
}

int32_t CWireReader::I32() { return static_cast<int32_t>(U32()); }

float CWireReader::F32() {
    uint32_t bits = U32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double CWireReader::F64() {
    // Two statements, because the order of two reads within one expression is not fixed, and
    // swapped halves would give a different number.
    uint64_t hi = U32();
    uint64_t lo = U32();
    uint64_t bits = (hi << 32) | lo;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// If the length itself is missing, n is 0 and Raw fails as well, so the result is empty and Ok()
// is false.
std::string CWireReader::Str() {
    uint16_t n = U16();
    return Raw(n);
}

Bytes CWireReader::Buf() {
    int32_t n = I32();
    if (!m_bOk) return Bytes();
    // A zero or negative length counts as an empty buffer and is no error, so Ok() stays true.
    if (n <= 0) return Bytes();
    return Raw(static_cast<size_t>(n));
}

// All or nothing: when fewer than n bytes are left it returns none of them and the reader fails.
Bytes CWireReader::Raw(size_t n) {
    if (!Need(n)) return Bytes();
    Bytes out = m_rData.substr(m_nPos, n);
    m_nPos += n;
    return out;
}

void CWireReader::Skip(size_t n) {
    if (Need(n)) m_nPos += n;
}

// ---- hex ----

std::string ToHex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Two digits and a space for each byte, one more than is used: the bytes 0A FF become "0a ff".
    out.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(' ');
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts digits in either case, with spaces, tabs, newlines or colons between whole bytes. "0a
// ff", "0A:FF" and "0aff" give the same two bytes, while "0 a" and "0af" fail. Empty text is valid
// and gives no bytes. On failure *out keeps its old value.
bool FromHex(const std::string& text, Bytes* out) {
    Bytes result;
    // Holds the first digit of a byte until the second arrives; -1 means that no byte is open.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == ':') {
            if (high >= 0) return false;
            continue;
        }
        int d = HexDigit(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            result.push_back(static_cast<char>((high << 4) | d));
            high = -1;
        }
    }
    if (high >= 0) return false;
    *out = result;
    return true;
}

// ---- frames ----

Bytes Frame(const Bytes& body) {
    // The prefix counts the body alone, not its own four bytes: a 3-byte body makes a 7-byte
    // frame. IoRead cuts frames by the same rule.
    CWireWriter w;
    w.U32(static_cast<uint32_t>(body.size())).Raw(body);
    return w.Data();
}

// An asynchronous body has a 5-byte header, the id and the type, with no blocking id; ParseBody
// relies on that difference to find the content.
Bytes AsyncBody(int32_t id, const Bytes& content) {
    CWireWriter w;
    w.I32(id).U8(kTypeAsync).Raw(content);
    return w.Data();
}

// The blocking id makes this header 9 bytes long. A response has the same layout with a different
// type, and carries a blocking id in the same place.
Bytes RequestBody(int32_t id, uint32_t blockingId, const Bytes& content) {
    CWireWriter w;
    w.I32(id).U8(kTypeRequest).U32(blockingId).Raw(content);
    return w.Data();
}

Bytes ResponseBody(int32_t id, uint32_t blockingId, const Bytes& content) {
    CWireWriter w;
    w.I32(id).U8(kTypeResponse).U32(blockingId).Raw(content);
    return w.Data();
}

// Returns a complete frame with its length prefix, ready to send, whereas the functions above
// return bodies that still need Frame.
Bytes RegistrationFrame(int32_t registrationId) {
    CWireWriter c;
    c.I32(registrationId);
    return Frame(AsyncBody(kRegistrationMessageId, c.Data()));
}

// Splits a body, without its length prefix, into header and content. The content is not examined
// and may be empty. The error pointer may be null; *out is written only on success.
bool ParseBody(const Bytes& body, SMessage* out, std::string* error) {
    CWireReader r(body);
    SMessage m;
    m.iId = r.I32();
    m.ucType = r.U8();
    // Checked before the type, because a failed read yields type 0, which would be reported as a
    // wrong type when the body is really too short.
    if (!r.Ok()) {
        if (error) *error = "frame body shorter than the 5-byte header";
        return false;
    }
    if (m.ucType < kTypeAsync || m.ucType > kTypeResponse) {
        if (error) *error = "message type " + std::to_string(m.ucType) + " is not 1, 2 or 3";
        return false;
    }
    if (m.ucType != kTypeAsync) {
        m.uBlockingId = r.U32();
        if (!r.Ok()) {
            if (error) *error = "blocking message shorter than its 9-byte header";
            return false;
        }
    }
    // The offset is 5 for an asynchronous message and 9 for the other two types.
    m.content = body.substr(r.Offset());
    *out = m;
    return true;
}

// ---- discovery ----

Bytes DiscoveryQuery(const char* identifier16) {
    // identifier16 must point to at least kIdentifierSize readable bytes. They are copied by
    // count, so zero bytes inside are kept and no terminator is needed.
    CWireWriter w;
    w.I32(kDiscoveryQueryId).Raw(Bytes(identifier16, kIdentifierSize));
    return w.Data();
}

// The query's layout with a different id and the port in two more bytes, high byte first.
Bytes DiscoveryReply(const char* identifier16, uint16_t port) {
    CWireWriter w;
    w.I32(kDiscoveryReplyId).Raw(Bytes(identifier16, kIdentifierSize)).U16(port);
    return w.Data();
}

// The exact size is tested first, so the reads after it cannot run short and need no Ok() check.
// Shorter and longer datagrams are both refused. A null identifier skips the copy.
bool ParseDiscoveryQuery(const Bytes& datagram, Bytes* identifier) {
    if (datagram.size() != kDiscoveryQuerySize) return false;
    CWireReader r(datagram);
    if (r.I32() != kDiscoveryQueryId) return false;
    if (identifier) *identifier = r.Raw(kIdentifierSize);
    return true;
}

// Either output may be null, yet both fields are read regardless, since the port can be reached
// only by reading past the identifier.
bool ParseDiscoveryReply(const Bytes& datagram, Bytes* identifier, uint16_t* port) {
    if (datagram.size() != kDiscoveryReplySize) return false;
    CWireReader r(datagram);
    if (r.I32() != kDiscoveryReplyId) return false;
    Bytes ident = r.Raw(kIdentifierSize);
    uint16_t p = r.U16();
    if (identifier) *identifier = ident;
    if (port) *port = p;
    return true;
}

// ---- variable data ----

SVarItem SVarItem::Byte(uint8_t v) {
    // The factories fill the tag and the one field that belongs to it, leaving the others at their
    // defaults. operator== compares every field, so an item built by hand with a stray value
    // elsewhere would not match.
    SVarItem i;
    i.ucTag = kTagByte;
    i.iValue = v;
    return i;
}
SVarItem SVarItem::Boolean(bool v) {
    SVarItem i;
    i.ucTag = kTagBoolean;
    i.iValue = v ? 1 : 0;
    return i;
}
// Holds a single byte, though EncodeVarValue sends it as two.
SVarItem SVarItem::CharA(uint8_t v) {
    SVarItem i;
    i.ucTag = kTagCharA;
    i.iValue = v;
    return i;
}
SVarItem SVarItem::Int16(int16_t v) {
    SVarItem i;
    i.ucTag = kTagInt16;
    i.iValue = v;
    return i;
}
SVarItem SVarItem::Int32(int32_t v) {
    SVarItem i;
    i.ucTag = kTagInt32;
    i.iValue = v;
    return i;
}
// Widening a float to double is exact, so the encoder's cast back to float returns the same value.
SVarItem SVarItem::Float(float v) {
    SVarItem i;
    i.ucTag = kTagFloat;
    i.dValue = v;
    return i;
}
SVarItem SVarItem::Double(double v) {
    SVarItem i;
    i.ucTag = kTagDouble;
    i.dValue = v;
    return i;
}
SVarItem SVarItem::StringA(const std::string& utf8) {
    SVarItem i;
    i.ucTag = kTagStringA;
    i.sText = utf8;
    return i;
}
SVarItem SVarItem::Buffer(const Bytes& bytes) {
    SVarItem i;
    i.ucTag = kTagBuffer;
    i.sBytes = bytes;
    return i;
}
SVarItem SVarItem::StringW(const std::string& utf8) {
    SVarItem i;
    i.ucTag = kTagStringW;
    i.sText = utf8;
    return i;
}
SVarItem SVarItem::CharW(uint16_t v) {
    SVarItem i;
    i.ucTag = kTagCharW;
    i.iValue = v;
    return i;
}

// The floating-point value is compared exactly, so an item that holds NaN does not equal itself.
bool SVarItem::operator==(const SVarItem& o) const {
    return ucTag == o.ucTag && iValue == o.iValue && dValue == o.dValue && sText == o.sText &&
           sBytes == o.sBytes;
}

// One item as its tag byte followed by the value, without the byte count; EncodeVarData adds that
// through Buf.
static Bytes EncodeVarValue(const SVarItem& item) {
    CWireWriter w;
    w.U8(item.ucTag);
    switch (item.ucTag) {
        case kTagByte: w.U8(static_cast<uint8_t>(item.iValue)); break;
        case kTagBoolean: w.Bool(item.iValue != 0); break;
        // The narrow character goes out as 16 bits with a zero high byte: 0x41 becomes 00 41.
        case kTagCharA: w.U16(static_cast<uint8_t>(item.iValue)); break;
        case kTagInt16: w.U16(static_cast<uint16_t>(item.iValue)); break;
        case kTagInt32: w.U32(static_cast<uint32_t>(item.iValue)); break;
        case kTagFloat: w.F32(static_cast<float>(item.dValue)); break;
        case kTagDouble: w.F64(item.dValue); break;
        case kTagStringA:
        case kTagStringW: w.Str(item.sText); break;
        case kTagBuffer: w.Buf(item.sBytes); break;
        case kTagCharW: w.U16(static_cast<uint16_t>(item.iValue)); break;
        default: break;  // an unknown tag travels as the tag byte alone
    }
    return w.Data();
}

// The item count comes first, then each item behind its own byte count. A single Int16 of 5 gives
// a count of 1, a length of 3, the tag and 00 05, 11 bytes in all.
Bytes EncodeVarData(const std::vector<SVarItem>& items) {
    CWireWriter w;
    w.I32(static_cast<int32_t>(items.size()));
    for (const SVarItem& item : items) w.Buf(EncodeVarValue(item));
    return w.Data();
}

// Strict decoder: every item must fill its byte count exactly, and nothing may follow the last
// one. A zero or negative count is an empty list, provided no bytes follow it. *out is untouched
// on failure.
bool DecodeVarData(const Bytes& content, std::vector<SVarItem>* out, std::string* error) {
    CWireReader r(content);
    int32_t count = r.I32();
    if (!r.Ok()) {
        if (error) *error = "variable data shorter than its count";
        return false;
    }
    std::vector<SVarItem> items;
    if (count > 0) {
        // Each item needs at least its 4-byte length, so a count of 3 needs 12 more bytes. This
        // rejects an invented count before the loop starts, and the 64-bit product cannot
        // overflow.
        if (static_cast<uint64_t>(count) * 4 > r.Remaining()) {
            if (error) *error = "variable data count " + std::to_string(count) + " exceeds the content";
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            Bytes param = r.Buf();
            if (!r.Ok()) {
                if (error) *error = "parameter " + std::to_string(i) + " runs past the content";
                return false;
            }
            // A reader of its own for each item keeps a wrong value from reading into the next
            // item.
            CWireReader p(param);
            SVarItem item;
            item.ucTag = p.U8();
            switch (item.ucTag) {
                case kTagByte: item.iValue = p.U8(); break;
                case kTagBoolean: item.iValue = p.U8() != 0; break;
                // Drops the high byte, so the result fits the single byte that CharA holds.
                case kTagCharA: item.iValue = p.U16() & 0xFF; break;
                case kTagInt16: item.iValue = p.I16(); break;
                case kTagInt32: item.iValue = p.I32(); break;
                case kTagFloat: item.dValue = p.F32(); break;
                case kTagDouble: item.dValue = p.F64(); break;
                case kTagStringA:
                case kTagStringW: item.sText = p.Str(); break;
                case kTagBuffer: item.sBytes = p.Buf(); break;
                case kTagCharW: item.iValue = p.U16(); break;
                default:
                    if (error) *error = "parameter " + std::to_string(i) + " has unknown tag " +
                                        std::to_string(item.ucTag);
                    return false;
            }
            // Catches both directions: an Int16 item announced with 2 bytes runs short, and one
            // announced with 4 leaves a byte over.
            if (!p.Ok() || !p.AtEnd()) {
                if (error) *error = "parameter " + std::to_string(i) + " does not match its byte count";
                return false;
            }
            items.push_back(item);
        }
    }
    if (!r.AtEnd()) {
        if (error) *error = "variable data has " + std::to_string(r.Remaining()) + " trailing bytes";
        return false;
    }
    *out = items;
    return true;
}

// ---- board settings ----

int SBoardSettings::PointCount() const {
    // Multiplied in 64 bits, since 100000 columns by 100000 rows would overflow an int. The result
    // lies between 0 and kMaxOrientPoints, so it can be used directly as a bound for orientPoints.
    int64_t product = static_cast<int64_t>(iOrientColumns) * iOrientRows;
    if (product <= 0) return 0;
    return product > kMaxOrientPoints ? kMaxOrientPoints : static_cast<int>(product);
}

bool SBoardSettings::operator==(const SBoardSettings& o) const {
    // Only the points in use are compared; what lies behind them in the array does not count.
    // Grids of 2 by 3 and 3 by 2 pass this test and are told apart by the columns and rows below.
    if (PointCount() != o.PointCount()) return false;
    for (int i = 0; i < PointCount(); ++i) {
        const SOrientPoint& p = orientPoints[i];
        const SOrientPoint& q = o.orientPoints[i];
        if (p.a != q.a || p.b != q.b || p.c != q.c || p.d != q.d) return false;
    }
    return iStatus == o.iStatus && iChangeMask == o.iChangeMask && iBoardNumber == o.iBoardNumber &&
           iOrientColumns == o.iOrientColumns && iOrientRows == o.iOrientRows &&
           std::memcmp(rcDisplay, o.rcDisplay, sizeof rcDisplay) == 0 &&
           std::memcmp(penTrayStrip, o.penTrayStrip, sizeof penTrayStrip) == 0 &&
           std::memcmp(displayStrip, o.displayStrip, sizeof displayStrip) == 0 &&
           std::memcmp(customStrip, o.customStrip, sizeof customStrip) == 0 &&
           std::memcmp(fullScaleCalData, o.fullScaleCalData, sizeof fullScaleCalData) == 0 &&
           iOrientationPrecision == o.iOrientationPrecision && iDoHover == o.iDoHover &&
           iDoubleClickZoneSize == o.iDoubleClickZoneSize &&
           iMouseAssistDoubleClickEdge == o.iMouseAssistDoubleClickEdge &&
           bMouseAssistOn == o.bMouseAssistOn && sDisplayName == o.sDisplayName &&
           ucModelNumber == o.ucModelNumber && bProjected == o.bProjected &&
           bSwapHorizontal == o.bSwapHorizontal && bSwapVertical == o.bSwapVertical &&
           bSwapAxis == o.bSwapAxis && bSwapAuto == o.bSwapAuto &&
           bGestureRecognition == o.bGestureRecognition;
}

// Writes the count, then part A of every record, then part B of every record, then one run of
// zeros. The two parts are not interleaved, so a reader needs two loops over the records as well.
Bytes EncodeBoardSettingsList(const std::vector<SBoardSettings>& boards) {
    CWireWriter w;
    w.I32(static_cast<int32_t>(boards.size()));
    size_t spare = 0;
    for (const SBoardSettings& b : boards) {
        w.I32(b.iChangeMask).I32(b.iBoardNumber).U8(b.ucModelNumber).I32(b.iStatus).Bool(b.bProjected);
        w.I32(b.iOrientColumns).I32(b.iOrientRows);
        int points = b.PointCount();
        for (int i = 0; i < points; ++i) {
            const SOrientPoint& p = b.orientPoints[i];
            w.I32(p.a).I32(p.b).I32(p.c).I32(p.d);
        }
        // Each point not sent is made up for by 16 zero bytes at the end of the content. A board
        // with 4 of 80 points adds 76 times 16, or 1216 bytes, so a record's total size does not
        // depend on its point count.
        spare += 16u * static_cast<size_t>(kMaxOrientPoints - points);
        for (int32_t v : b.rcDisplay) w.I32(v);
        w.Str(b.sDisplayName);
        for (int32_t v : b.penTrayStrip) w.I32(v);
        for (int32_t v : b.displayStrip) w.I32(v);
        for (int32_t v : b.customStrip) w.I32(v);
        for (int32_t v : b.fullScaleCalData) w.I32(v);
    }
    for (const SBoardSettings& b : boards) {
        w.Bool(b.bMouseAssistOn).I32(b.iDoHover).I32(b.iDoubleClickZoneSize).I32(b.iMouseAssistDoubleClickEdge);
        w.Bool(b.bSwapHorizontal).Bool(b.bSwapVertical).Bool(b.bSwapAxis).Bool(b.bSwapAuto);
        w.I32(b.iOrientationPrecision).Bool(b.bGestureRecognition);
    }
    // The padding of all boards stands together here, after the last part B and not behind each
    // record.
    w.Zeros(spare);
    return w.Data();
}

namespace {

// Smallest number of bytes one record can take (no points, empty name).
const size_t kMinRecordSize = 22 + 16 + 2 + 72 + 22;

// Reads a bool byte; in strict mode anything but 0 and 1 is reported.
bool ReadBool(CWireReader& r, bool strict, std::string* problem) {
    uint8_t v = r.U8();
    // Notes the first bad byte and lets decoding go on; DecodeBoardList reports it at the end, so
    // running out of data takes precedence over a bad boolean.
    if (strict && r.Ok() && v > 1 && problem && problem->empty())
        *problem = "boolean byte " + std::to_string(v) + " is not 0 or 1";
    return v != 0;
}

std::string HexNumber(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", v);
    return text;
}

size_t Utf8Characters(const std::string& s) {
    size_t n = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). The two bytes C3 A9 form
    // one character: C3 counts and A9 does not.
    for (char c : s)
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The shared decoder behind both public ones. It reads up to the end of the last part B and leaves
// the zero tail alone, reporting where the tail starts and how long it ought to be, so that a
// strict caller can check it. A zero or negative count gives an empty list.
bool DecodeBoardList(const Bytes& content, bool strict, std::vector<SBoardSettings>* out,
                     std::string* error, size_t* spareOffset, size_t* spareExpected) {
    CWireReader r(content);
    std::string problem;
    int32_t count = r.I32();
    if (!r.Ok()) {
        if (error) *error = "board list shorter than its count";
        return false;
    }
    std::vector<SBoardSettings> boards;
    size_t spare = 0;
    if (count > 0) {
        // Tested before resize, so that an invented count cannot demand a huge allocation. A
        // record takes at least 134 bytes, so a count of 1000 needs 134000 still unread.
        if (static_cast<uint64_t>(count) * kMinRecordSize > r.Remaining()) {
            if (error) *error = "board count " + std::to_string(count) + " exceeds the content";
            return false;
        }
        boards.resize(static_cast<size_t>(count));
        for (SBoardSettings& b : boards) {
            b.iChangeMask = r.I32();
            b.iBoardNumber = r.I32();
            b.ucModelNumber = r.U8();
            b.iStatus = r.I32();
            b.bProjected = ReadBool(r, strict, &problem);
            b.iOrientColumns = r.I32();
            b.iOrientRows = r.I32();
            // The columns and rows just read decide how many points follow. PointCount limits them
            // to the array, so even absurd values cannot write outside it.
            int points = b.PointCount();
            for (int i = 0; i < points; ++i) {
                SOrientPoint& p = b.orientPoints[i];
                p.a = r.I32();
                p.b = r.I32();
                p.c = r.I32();
                p.d = r.I32();
            }
            spare += 16u * static_cast<size_t>(kMaxOrientPoints - points);
            for (int32_t& v : b.rcDisplay) v = r.I32();
            b.sDisplayName = r.Str();
            for (int32_t& v : b.penTrayStrip) v = r.I32();
            for (int32_t& v : b.displayStrip) v = r.I32();
            for (int32_t& v : b.customStrip) v = r.I32();
            for (int32_t& v : b.fullScaleCalData) v = r.I32();
            // One check per record is enough, because reads past the end give zeros and do no
            // harm.
            if (!r.Ok()) {
                if (error) *error = "board list ends inside part A of a record";
                return false;
            }
        }
        // Part B starts after the last part A and follows the same record order, so it fills the
        // same elements a second time.
        for (SBoardSettings& b : boards) {
            b.bMouseAssistOn = ReadBool(r, strict, &problem);
            b.iDoHover = r.I32();
            b.iDoubleClickZoneSize = r.I32();
            b.iMouseAssistDoubleClickEdge = r.I32();
            b.bSwapHorizontal = ReadBool(r, strict, &problem);
            b.bSwapVertical = ReadBool(r, strict, &problem);
            b.bSwapAxis = ReadBool(r, strict, &problem);
            b.bSwapAuto = ReadBool(r, strict, &problem);
            b.iOrientationPrecision = r.I32();
            b.bGestureRecognition = ReadBool(r, strict, &problem);
            if (!r.Ok()) {
                if (error) *error = "board list ends inside part B of a record";
                return false;
            }
        }
    }
    if (!problem.empty()) {
        if (error) *error = problem;
        return false;
    }
    if (spareOffset) *spareOffset = r.Offset();
    if (spareExpected) *spareExpected = spare;
    *out = boards;
    return true;
}

}  // namespace

// The lenient form: any non-zero boolean byte is true, and whatever follows the last record is
// ignored.
bool DecodeBoardSettingsList(const Bytes& content, std::vector<SBoardSettings>* out, std::string* error) {
    return DecodeBoardList(content, false, out, error, nullptr, nullptr);
}

// Decides whether a client's settings change is acceptable: it decodes strictly, checks the size
// and the zero tail, then requires that exactly one setting of one board is marked. Several
// records may describe that board, but each must carry the same mask. Records of other boards must
// have mask 0. Both output pointers may be null.
bool CheckClientBoardSettings(const Bytes& content, std::vector<SBoardSettings>* out, std::string* error) {
    std::vector<SBoardSettings> boards;
    size_t spareOffset = 0, spareExpected = 0;
    std::string why;
    if (!DecodeBoardList(content, true, &boards, &why, &spareOffset, &spareExpected)) {
        if (error) *error = "message 15: " + why;
        return false;
    }
    auto fail = [&](const std::string& text) {
        if (error) *error = "message 15: " + text;
        return false;
    };
    if (boards.empty()) return fail("a settings change carries no record");
    size_t expected = 4;
    // Point count plays no part in the sum, since the zero tail evens it out. Only the name's
    // bytes vary, in addition to its 2-byte length.
    for (const SBoardSettings& b : boards) expected += kBoardRecordReservedSize + 2 + b.sDisplayName.size();
    if (content.size() != expected)
        return fail("content is " + std::to_string(content.size()) + " bytes, expected " +
                    std::to_string(expected));
    if (content.size() - spareOffset != spareExpected)
        return fail("spare tail is " + std::to_string(content.size() - spareOffset) + " bytes, expected " +
                    std::to_string(spareExpected));
    for (size_t i = spareOffset; i < content.size(); ++i)
        if (content[i] != 0) return fail("spare tail byte at offset " + std::to_string(i) + " is not zero");
    int32_t mask = 0;
    int32_t board = 0;
    for (const SBoardSettings& b : boards) {
        if (Utf8Characters(b.sDisplayName) > 31)
            return fail("display name of board " + std::to_string(b.iBoardNumber) + " has more than 31 characters");
        // The raw product is tested because PointCount stops at the maximum and would hide a 9 by
        // 9 grid, which has 81 points.
        if (static_cast<int64_t>(b.iOrientColumns) * b.iOrientRows > kMaxOrientPoints)
            return fail("board " + std::to_string(b.iBoardNumber) + " has more than 80 orientation points");
        if (b.iChangeMask == 0) continue;
        uint32_t m = static_cast<uint32_t>(b.iChangeMask);
        // m & (m - 1) clears the lowest set bit, so it is zero for a single bit: 0x10 & 0x0F is 0,
        // while 0x18 & 0x17 leaves 0x10. Unsigned arithmetic keeps the subtraction defined for the
        // top bit.
        if ((m & (m - 1)) != 0 || (b.iChangeMask & ~kKnownChangeMaskBits) != 0)
            return fail("change mask " + HexNumber(m) + " of board " + std::to_string(b.iBoardNumber) +
                        " is not one known bit");
        // The first marked record sets the mask and board that all later marked ones must repeat.
        if (mask == 0) {
            mask = b.iChangeMask;
            board = b.iBoardNumber;
        } else if (mask != b.iChangeMask || board != b.iBoardNumber) {
            return fail("more than one setting or board is marked as changed");
        }
    }
    if (mask == 0) return fail("no record carries a change mask");
    // Needs a second pass, because an unmarked record of the edited board may stand before the
    // first marked one, when the board was not yet known.
    for (const SBoardSettings& b : boards)
        if (b.iBoardNumber == board && b.iChangeMask == 0)
            return fail("a record of the edited board " + std::to_string(board) + " carries no change mask");
    if (out) *out = boards;
    return true;
}

// Copies from s to t just the fields whose bits are set in mask. The bits are independent, so
// several may be given at once, and unknown ones do nothing. The target keeps its own board number
// and change mask.
void ApplyBoardChange(SBoardSettings* t, const SBoardSettings& s, int32_t mask) {
    if (mask & 0x1) t->iStatus = s.iStatus;
    if (mask & 0x2) t->bProjected = s.bProjected;
    if (mask & 0x4) {
        t->iOrientColumns = s.iOrientColumns;
        t->iOrientRows = s.iOrientRows;
        // Copies the whole array along with its dimensions, so the new point count never covers
        // points left over from the old grid.
        for (int i = 0; i < kMaxOrientPoints; ++i) t->orientPoints[i] = s.orientPoints[i];
    }
    if (mask & 0x8) std::memcpy(t->rcDisplay, s.rcDisplay, sizeof t->rcDisplay);
    if (mask & 0x10) t->sDisplayName = s.sDisplayName;
    if (mask & 0x20) std::memcpy(t->penTrayStrip, s.penTrayStrip, sizeof t->penTrayStrip);
    if (mask & 0x40) std::memcpy(t->displayStrip, s.displayStrip, sizeof t->displayStrip);
    if (mask & 0x80) std::memcpy(t->customStrip, s.customStrip, sizeof t->customStrip);
    if (mask & 0x100) std::memcpy(t->fullScaleCalData, s.fullScaleCalData, sizeof t->fullScaleCalData);
    if (mask & 0x200) t->iOrientationPrecision = s.iOrientationPrecision;
    if (mask & 0x400) t->bMouseAssistOn = s.bMouseAssistOn;
    if (mask & 0x800) t->iDoHover = s.iDoHover;
    if (mask & 0x1000) t->iDoubleClickZoneSize = s.iDoubleClickZoneSize;
    if (mask & 0x2000) t->iMouseAssistDoubleClickEdge = s.iMouseAssistDoubleClickEdge;
    if (mask & 0x4000) t->bSwapHorizontal = s.bSwapHorizontal;
    if (mask & 0x8000) t->bSwapVertical = s.bSwapVertical;
    if (mask & 0x10000) t->bSwapAxis = s.bSwapAxis;
    if (mask & 0x20000) t->bSwapAuto = s.bSwapAuto;
    if (mask & 0x40000) t->bGestureRecognition = s.bGestureRecognition;
    if (mask & 0x80000) t->ucModelNumber = s.ucModelNumber;
}

// ---- other contents ----

Bytes EncodeInts(const std::vector<int32_t>& values) {
    // No count is written, so this suits contents with a fixed number of integers; EncodeIntArray
    // is the form that announces its length.
    CWireWriter w;
    for (int32_t v : values) w.I32(v);
    return w.Data();
}

Bytes EncodeIntArray(const std::vector<int32_t>& values) {
    CWireWriter w;
    w.I32(static_cast<int32_t>(values.size()));
    for (int32_t v : values) w.I32(v);
    return w.Data();
}

Bytes EncodeFloatArray(const std::vector<float>& values) {
    CWireWriter w;
    w.I32(static_cast<int32_t>(values.size()));
    for (float v : values) w.F32(v);
    return w.Data();
}

Bytes EncodeString(const std::string& utf8) {
    CWireWriter w;
    w.Str(utf8);
    return w.Data();
}

Bytes EncodeBool(bool v) {
    CWireWriter w;
    w.Bool(v);
    return w.Data();
}

Bytes EncodeIntString(int32_t a, const std::string& utf8) {
    CWireWriter w;
    w.I32(a).Str(utf8);
    return w.Data();
}

Bytes EncodeTwoIntString(int32_t a, int32_t b, const std::string& utf8) {
    CWireWriter w;
    w.I32(a).I32(b).Str(utf8);
    return w.Data();
}

Bytes EncodeTwoIntOneBoolString(int32_t target, int32_t board, int32_t c, bool flag, const std::string& utf8) {
    CWireWriter w;
    w.I32(target).I32(board).I32(c).Bool(flag).Str(utf8);
    return w.Data();
}

Bytes EncodeIntBool(int32_t v, bool flag) {
    CWireWriter w;
    w.I32(v).Bool(flag);
    return w.Data();
}

Bytes EncodeFiveDoubles(double a, double b, double c, double d, double e) {
    CWireWriter w;
    w.F64(a).F64(b).F64(c).F64(d).F64(e);
    return w.Data();
}

Bytes EncodeTool(int32_t board, int32_t type, uint32_t color, float opacity, uint32_t fillColor, float fillOpacity,
                 int32_t width) {
    CWireWriter w;
    w.I32(board).I32(type).U32(color).F32(opacity).U32(fillColor).F32(fillOpacity).I32(width);
    return w.Data();
}

// The buffer's length appears twice, as Buf's prefix and again after the data. Three bytes of data
// give 4 + 3 + 4 + 1 + 1 = 13 bytes.
Bytes EncodeBuf2UC(const Bytes& bytes, uint8_t a, uint8_t b) {
    CWireWriter w;
    w.Buf(bytes).I32(static_cast<int32_t>(bytes.size())).U8(a).U8(b);
    return w.Data();
}

// Here too the length is repeated behind the data, as the last field.
Bytes EncodeTwoIntBuf(int32_t a, int32_t b, const Bytes& bytes) {
    CWireWriter w;
    w.I32(a).I32(b).Buf(bytes).I32(static_cast<int32_t>(bytes.size()));
    return w.Data();
}

// The header gives the number of contacts and the size of one record, so a reader can step over
// fields it does not know.
Bytes EncodeContacts(const std::vector<SContact>& contacts, int32_t recordSize) {
    CWireWriter w;
    w.I32(static_cast<int32_t>(contacts.size())).I32(recordSize);
    for (const SContact& c : contacts) {
        CWireWriter rec;
        rec.U32(c.uWindow).I32(c.iState).U32(c.uContactId).I32(c.iExtra);
        for (float v : c.values) rec.F32(v);
        Bytes bytes = rec.Data();
        size_t size = recordSize > 0 ? static_cast<size_t>(recordSize) : 0;
        // Brings each record to exactly the announced size: a larger size pads with zeros, a
        // smaller one cuts fields off the end. At 20, the four 32-bit fields and the first float
        // remain. Zero or a negative size leaves the records empty, while the header still carries
        // the number as given.
        bytes.resize(size, '\0');
        w.Raw(bytes);
    }
    return w.Data();
}

// Each inner list has its own count, so an empty one still takes 4 bytes. Two lists holding one
// target and none give 4 + 4 + 4 + 16 + 4 = 32 bytes.
Bytes EncodeCameraTargetLists(int32_t board, const std::vector<std::vector<SCameraTarget>>& lists) {
    CWireWriter w;
    w.I32(board).I32(static_cast<int32_t>(lists.size()));
    for (const auto& list : lists) {
        w.I32(static_cast<int32_t>(list.size()));
        for (const SCameraTarget& t : list) w.I32(t.a).F32(t.b).F32(t.c).I32(t.d);
    }
    return w.Data();
}

namespace malformed {

Bytes CountMinusOne() { return EncodeInts({-1}); }

// Announces count entries but supplies just the given tail, whatever its length, to exercise a
// reader's check of the count against the remaining bytes.
Bytes HugeCount(int32_t count, const Bytes& tail) { return EncodeInts({count}) + tail; }

// Announcing 10 with "abc" present gives 00 0A 61 62 63; CWireReader::Str then fails, as 3 bytes
// are left where 10 are needed.
Bytes StringPastEnd(uint16_t announced, const std::string& present) {
    CWireWriter w;
    w.U16(announced).Raw(present);
    return w.Data();
}

// The length goes out as given, whatever the size of bodyStart. The result already begins with a
// frame prefix, so it must not be wrapped in Frame again.
Bytes HugeFrameAnnouncement(uint32_t length, const Bytes& bodyStart) {
    CWireWriter w;
    w.U32(length).Raw(bodyStart);
    return w.Data();
}

}  // namespace malformed

}  // namespace boardsim
