/*
 * Turns C++ values into big-endian wire bytes and back. Writers advance a raw pointer without
 * checking for room, so the caller first adds up the sizes, using the Get...Size methods for
 * strings and buffers, and allocates that much. Readers take bytes through CReadCursor and give
 * zero or null when it hands out none, so a result counts only once the cursor's Ok() has been
 * tested. Numbers pass through the 8, 16 and 32-bit primitives. Narrow text is widened and then
 * follows the wide text path, which sends UTF-8 behind a 16-bit byte count.
 */
#include "Serializer.h"

#include <cstring>
#include <cwchar>

#include "StringUtils.h"

static_assert(sizeof(wchar_t) == 4, "wide characters are UTF-32");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE 754 floating point");

namespace {

// Emits the highest byte first and leaves the cursor behind the last one: 0x1234 in 2 bytes shifts
// by 8 for 0x12, then by 0 for 0x34. The caller guarantees the room.
inline void PutBE(char*& cursor, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        *cursor++ = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// A failed read gives 0, which looks like a real zero until the cursor is asked.
inline uint64_t GetBE(CReadCursor& cursor, int bytes) {
    const char* p = cursor.Take(static_cast<size_t>(bytes));
    if (!p) return 0;
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // The cast keeps bytes from 0x80 up from being sign-extended, which would set all the
        // higher bits of the value.
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    }
    return value;
}

// UTF-8 form of a wide text, cut to what travels on the wire. The caller
// frees `utf8` with delete[]; `length` is the byte count that travels.
void WireUTF8(const wchar_t* text, char*& utf8, size_t& length) {
    utf8 = nullptr;
    length = 0;
    if (!text) return;
    size_t converted = 0;
    UnicodeToUTF8(text, wcslen(text), utf8, converted);
    // Only the length is cut; the buffer keeps the whole text, and its tail is not sent.
    length = CSerializer::WireStringLength(utf8, converted);
}

}  // namespace

// The limit must fit the 16-bit count written before the text. Reading utf8[cut] is within the
// text because length exceeds the limit here. If a three-byte character starts one byte before the
// limit, the loop steps back once and the whole character is dropped.
size_t CSerializer::WireStringLength(const char* utf8, size_t length) {
    if (length <= MAX_STRING_BYTES) return length;
    size_t cut = MAX_STRING_BYTES;
    // Step back over continuation bytes so the cut lands before a lead byte.
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

void CSerializer::SerializePrimitive_Int8(char*& cursor, unsigned char value) { PutBE(cursor, value, 1); }
unsigned char CSerializer::DeserializePrimitive_Int8(CReadCursor& cursor) {
    return static_cast<unsigned char>(GetBE(cursor, 1));
}
void CSerializer::SerializePrimitive_Int16(char*& cursor, unsigned short value) { PutBE(cursor, value, 2); }
unsigned short CSerializer::DeserializePrimitive_Int16(CReadCursor& cursor) {
    return static_cast<unsigned short>(GetBE(cursor, 2));
}
void CSerializer::SerializePrimitive_Int32(char*& cursor, unsigned int value) { PutBE(cursor, value, 4); }
unsigned int CSerializer::DeserializePrimitive_Int32(CReadCursor& cursor) {
    return static_cast<unsigned int>(GetBE(cursor, 4));
}

void CSerializer::SerializeByte(char*& cursor, char value) {
    SerializePrimitive_Int8(cursor, static_cast<unsigned char>(value));
}
char CSerializer::DeserializeByte(CReadCursor& cursor) { return static_cast<char>(DeserializePrimitive_Int8(cursor)); }

void CSerializer::SerializeUnsignedByte(char*& cursor, unsigned char value) { SerializePrimitive_Int8(cursor, value); }
unsigned char CSerializer::DeserializeUnsignedByte(CReadCursor& cursor) { return DeserializePrimitive_Int8(cursor); }

void CSerializer::SerializeBoolean(char*& cursor, bool value) { SerializePrimitive_Int8(cursor, value ? 1 : 0); }
bool CSerializer::DeserializeBoolean(CReadCursor& cursor) { return DeserializePrimitive_Int8(cursor) != 0; }

// Takes two bytes on the wire. Going through unsigned char makes 0xE9 travel as 00 E9, not FF E9
// where char is signed.
void CSerializer::SerializeCharA(char*& cursor, char value) {
    SerializePrimitive_Int16(cursor, static_cast<unsigned short>(static_cast<unsigned char>(value)));
}
char CSerializer::DeserializeCharA(CReadCursor& cursor) {
    return static_cast<char>(DeserializePrimitive_Int16(cursor) & 0xFF);
}

// Carries the low 16 bits, so values up to 0xFFFF come back unchanged.
void CSerializer::SerializeCharW(char*& cursor, wchar_t value) {
    SerializePrimitive_Int16(cursor, static_cast<unsigned short>(static_cast<uint32_t>(value) & 0xFFFF));
}
wchar_t CSerializer::DeserializeCharW(CReadCursor& cursor) {
    return static_cast<wchar_t>(DeserializePrimitive_Int16(cursor));
}

void CSerializer::SerializeShort(char*& cursor, short value) {
    SerializePrimitive_Int16(cursor, static_cast<unsigned short>(value));
}
short CSerializer::DeserializeShort(CReadCursor& cursor) { return static_cast<short>(DeserializePrimitive_Int16(cursor)); }

void CSerializer::SerializeUnsignedShort(char*& cursor, unsigned short value) { SerializePrimitive_Int16(cursor, value); }
unsigned short CSerializer::DeserializeUnsignedShort(CReadCursor& cursor) { return DeserializePrimitive_Int16(cursor); }

void CSerializer::SerializeInt(char*& cursor, int value) {
    SerializePrimitive_Int32(cursor, static_cast<unsigned int>(value));
}
int CSerializer::DeserializeInt(CReadCursor& cursor) { return static_cast<int>(DeserializePrimitive_Int32(cursor)); }

void CSerializer::SerializeUnsignedInt(char*& cursor, unsigned int value) { SerializePrimitive_Int32(cursor, value); }
unsigned int CSerializer::DeserializeUnsignedInt(CReadCursor& cursor) { return DeserializePrimitive_Int32(cursor); }

// Copies the bit pattern rather than converting the number: 1.0f travels as 3F 80 00 00.
void CSerializer::SerializeFloat(char*& cursor, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    SerializePrimitive_Int32(cursor, bits);
}
float CSerializer::DeserializeFloat(CReadCursor& cursor) {
    uint32_t bits = DeserializePrimitive_Int32(cursor);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

void CSerializer::SerializeDouble(char*& cursor, double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    // High half first, so the two 32-bit writes form one big-endian 64-bit value.
    SerializePrimitive_Int32(cursor, static_cast<unsigned int>(bits >> 32));
    SerializePrimitive_Int32(cursor, static_cast<unsigned int>(bits & 0xFFFFFFFFu));
}
double CSerializer::DeserializeDouble(CReadCursor& cursor) {
    // Separate statements fix the order of the two reads; inside one expression it would be
    // unspecified. The 64-bit type lets the high half be shifted by 32.
    uint64_t high = DeserializePrimitive_Int32(cursor);
    uint64_t low = DeserializePrimitive_Int32(cursor);
    uint64_t bits = (high << 32) | low;
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Must agree with SerializeMemoryBuffer: a null or empty buffer takes the length prefix alone.
int CSerializer::GetMemoryBufferSize(const char* buffer, int length) {
    if (!buffer || length <= 0) return GetIntSize();
    return GetIntSize() + length;
}

void CSerializer::SerializeMemoryBuffer(char*& cursor, const char* buffer, int length) {
    if (!buffer || length < 0) {
        SerializeInt(cursor, 0);
        return;
    }
    SerializeInt(cursor, length);
    if (length > 0) {
        memcpy(cursor, buffer, static_cast<size_t>(length));
        cursor += length;
    }
}

// The caller frees the buffer with delete[]. It stays null for every result of 0 or less: a
// negative length from the wire is returned as it came, while 0 means either an empty buffer or a
// failed read, which the cursor's Ok() tells apart.
int CSerializer::DeserializeMemoryBuffer(CReadCursor& cursor, char*& buffer) {
    buffer = nullptr;
    int length = DeserializeInt(cursor);
    if (!cursor.Ok()) return 0;
    if (length <= 0) return length;
    // Taken before allocating, so a length without bytes behind it reserves no memory.
    const char* bytes = cursor.Take(static_cast<size_t>(length));
    if (!bytes) return 0;
    buffer = new char[length];
    memcpy(buffer, bytes, static_cast<size_t>(length));
    return length;
}

// Runs the full conversion just to measure. Sharing WireUTF8 with SerializeStringW keeps the size
// equal to what is written, including the cut.
int CSerializer::GetStringSizeW(const wchar_t* text) {
    char* utf8 = nullptr;
    size_t length = 0;
    WireUTF8(text, utf8, length);
    delete[] utf8;
    return GetUnsignedShortSize() + static_cast<int>(length);
}

// Null and empty text both become a bare count of 0.
void CSerializer::SerializeStringW(char*& cursor, const wchar_t* text) {
    char* utf8 = nullptr;
    size_t length = 0;
    WireUTF8(text, utf8, length);
    SerializeUnsignedShort(cursor, static_cast<unsigned short>(length));
    if (length > 0) {
        memcpy(cursor, utf8, length);
        cursor += length;
    }
    delete[] utf8;
}

void CSerializer::DeserializeStringW(CReadCursor& cursor, wchar_t*& text) {
    text = nullptr;
    // Counts UTF-8 bytes, not characters: a single U+00E9 arrives as 2. A count of 0 leaves the
    // text null, so an empty string does not come back as one.
    unsigned short count = DeserializeUnsignedShort(cursor);
    if (!cursor.Ok() || count == 0) return;
    const char* bytes = cursor.Take(count);
    if (!bytes) return;
    size_t converted = 0;
    UTF8ToUnicode(bytes, count, text, converted);
}

// Takes the same two conversions as SerializeStringA, since the wire size depends on the UTF-8
// form and not on the narrow length.
int CSerializer::GetStringSizeA(const char* text) {
    wchar_t* wide = nullptr;
    MultiByteToUnicode(text, wide);
    int size = GetStringSizeW(wide);
    delete[] wide;
    return size;
}

void CSerializer::SerializeStringA(char*& cursor, const char* text) {
    wchar_t* wide = nullptr;
    MultiByteToUnicode(text, wide);
    SerializeStringW(cursor, wide);
    delete[] wide;
}

void CSerializer::DeserializeStringA(CReadCursor& cursor, char*& text) {
    text = nullptr;
    wchar_t* wide = nullptr;
    DeserializeStringW(cursor, wide);
    // Null here means empty text or a failed read, and the result then stays null too.
    if (wide) {
        UnicodeToMultiByte(wide, text);
        delete[] wide;
    }
}
