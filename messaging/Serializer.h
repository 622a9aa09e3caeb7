// Big-endian wire encoding of every primitive the framework sends.
//
// Encoding: each Serialize* writes its value where `cursor` points and
// advances it. The caller sizes the buffer exactly beforehand with the Get*Size
// functions (two passes over the same fields: sizes, then values).
//
// Decoding: each Deserialize* reads through a CReadCursor, which knows where
// its buffer ends. A read that would pass the end fails the cursor (it stays
// failed, further reads return zero values and consume nothing), so a message
// whose counts or lengths run past its buffer is reported as undecodable and
// no byte beyond the buffer is ever touched. Decoders check a count against
// the bytes that remain (CountFits) before they allocate for it.
#pragma once

#include <cstddef>
#include <cstdint>

class CReadCursor {
public:
    CReadCursor(const char* begin, size_t length) : m_pPos(begin), m_pEnd(begin + length), m_bOk(true) {}
    CReadCursor(const char* begin, const char* end) : m_pPos(begin), m_pEnd(end), m_bOk(true) {}

    // Bytes left between the cursor and the end of the buffer.
    size_t Remaining() const { return static_cast<size_t>(m_pEnd - m_pPos); }
    bool Ok() const { return m_bOk; }
    bool AtEnd() const { return m_pPos == m_pEnd; }
    const char* Position() const { return m_pPos; }
    // Marks the decode as failed (used by content decoders for semantic errors).
    void Fail() { m_bOk = false; }
    // Whether `count` items of at least `bytesEach` bytes each fit in the
    // bytes that remain: decoders ask it of a count read from the wire before
    // they allocate for it. When they do not fit (or the cursor has failed
    // already) the cursor fails and false is returned.
    bool CountFits(uint64_t count, size_t bytesEach) {
        if (!m_bOk || (bytesEach > 0 && count > Remaining() / bytesEach)) {
            m_bOk = false;
            return false;
        }
        return true;
    }

    // Returns a pointer to the next n bytes and advances past them, or null
    // (and fails) when fewer than n remain or the cursor has failed already.
    const char* Take(size_t n) {
        if (!m_bOk || n > Remaining()) {
            m_bOk = false;
            return nullptr;
        }
        const char* p = m_pPos;
        m_pPos += n;
        return p;
    }

private:
    const char* m_pPos;
    const char* m_pEnd;
    bool m_bOk;
};

class CSerializer {
public:
    // Largest UTF-8 byte count a string can carry behind its 16-bit count.
    static const size_t MAX_STRING_BYTES = 65535;

    static void SerializePrimitive_Int8(char*& cursor, unsigned char value);
    static unsigned char DeserializePrimitive_Int8(CReadCursor& cursor);
    static int GetPrimitiveSize_Int8() { return 1; }

    static void SerializePrimitive_Int16(char*& cursor, unsigned short value);
    static unsigned short DeserializePrimitive_Int16(CReadCursor& cursor);
    static int GetPrimitiveSize_Int16() { return 2; }

    static void SerializePrimitive_Int32(char*& cursor, unsigned int value);
    static unsigned int DeserializePrimitive_Int32(CReadCursor& cursor);
    static int GetPrimitiveSize_Int32() { return 4; }

    static void SerializeByte(char*& cursor, char value);
    static char DeserializeByte(CReadCursor& cursor);
    static int GetByteSize() { return GetPrimitiveSize_Int8(); }

    static void SerializeUnsignedByte(char*& cursor, unsigned char value);
    static unsigned char DeserializeUnsignedByte(CReadCursor& cursor);
    static int GetUnsignedByteSize() { return GetPrimitiveSize_Int8(); }

    static void SerializeBoolean(char*& cursor, bool value);
    // Any non-zero byte reads as true.
    static bool DeserializeBoolean(CReadCursor& cursor);
    static int GetBooleanSize() { return GetPrimitiveSize_Int8(); }

    // A narrow character travels zero-extended to 16 bits; reading keeps the low byte.
    static void SerializeCharA(char*& cursor, char value);
    static char DeserializeCharA(CReadCursor& cursor);
    // A wide character travels as its low 16 bits; reading zero-extends.
    static void SerializeCharW(char*& cursor, wchar_t value);
    static wchar_t DeserializeCharW(CReadCursor& cursor);
    static int GetCharSize() { return GetPrimitiveSize_Int16(); }

    static void SerializeShort(char*& cursor, short value);
    static short DeserializeShort(CReadCursor& cursor);
    static int GetShortSize() { return GetPrimitiveSize_Int16(); }

    static void SerializeUnsignedShort(char*& cursor, unsigned short value);
    static unsigned short DeserializeUnsignedShort(CReadCursor& cursor);
    static int GetUnsignedShortSize() { return GetPrimitiveSize_Int16(); }

    static void SerializeInt(char*& cursor, int value);
    static int DeserializeInt(CReadCursor& cursor);
    static int GetIntSize() { return GetPrimitiveSize_Int32(); }

    static void SerializeUnsignedInt(char*& cursor, unsigned int value);
    static unsigned int DeserializeUnsignedInt(CReadCursor& cursor);
    static int GetUnsignedIntSize() { return GetPrimitiveSize_Int32(); }

    static void SerializeFloat(char*& cursor, float value);
    static float DeserializeFloat(CReadCursor& cursor);
    static int GetFloatSize() { return GetPrimitiveSize_Int32(); }

    static void SerializeDouble(char*& cursor, double value);
    static double DeserializeDouble(CReadCursor& cursor);
    static int GetDoubleSize() { return 2 * GetPrimitiveSize_Int32(); }

    // int32 length n, then n raw bytes. A null buffer writes length 0; a
    // negative length counts as 0 in both the size and the write pass.
    static void SerializeMemoryBuffer(char*& cursor, const char* buffer, int length);
    // Returns the length read. For n above 0 the bytes are copied into a new[]
    // array stored in `buffer`; for n of 0 or below `buffer` is null. On a
    // failed decode `buffer` is null and 0 is returned.
    static int DeserializeMemoryBuffer(CReadCursor& cursor, char*& buffer);
    static int GetMemoryBufferSize(const char* buffer, int length);

    // 16-bit UTF-8 byte count, then the bytes, no terminator. A null or empty
    // text writes count 0; text is cut at the first character that cannot be
    // converted, and a UTF-8 form longer than 65535 bytes is cut at the last
    // whole character that fits.
    static void SerializeStringW(char*& cursor, const wchar_t* text);
    // Null for an empty string, a null string or a failed decode.
    static void DeserializeStringW(CReadCursor& cursor, wchar_t*& text);
    static int GetStringSizeW(const wchar_t* text);

    // Multibyte text of the process locale, sent as SerializeStringW would.
    static void SerializeStringA(char*& cursor, const char* text);
    static void DeserializeStringA(CReadCursor& cursor, char*& text);
    static int GetStringSizeA(const char* text);

    // Number of leading bytes of a UTF-8 text of `length` bytes that travel on
    // the wire: the length itself, or the longest prefix of whole characters
    // that fits in 65535 bytes. Both encoding passes use it.
    static size_t WireStringLength(const char* utf8, size_t length);
};
