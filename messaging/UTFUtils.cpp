#include "UTFUtils.h"

// Every conversion is one loop (Convert below) over a code-point reader for
// the source form and a code-point writer for the target form. A reader
// either yields the next code point and moves past it, or stops with
// sourceExhausted or sourceIllegal; a writer either stores the code point or
// refuses it (targetExhausted, sourceIllegal), and the loop then puts the
// source back on the start of that code point.

namespace {

const int halfShift = 10;
const UTF32 halfBase = 0x0010000UL;
const UTF32 halfMask = 0x3FFUL;

const UTF32 UNI_SUR_HIGH_START = 0xD800;
const UTF32 UNI_SUR_HIGH_END = 0xDBFF;
const UTF32 UNI_SUR_LOW_START = 0xDC00;
const UTF32 UNI_SUR_LOW_END = 0xDFFF;

bool IsSurrogate(UTF32 ch) { return ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END; }
bool IsHighSurrogate(UTF32 ch) { return ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_HIGH_END; }
bool IsLowSurrogate(UTF32 ch) { return ch >= UNI_SUR_LOW_START && ch <= UNI_SUR_LOW_END; }

// Index into the table below with the first byte of a UTF-8 sequence to get
// the number of trailing bytes that are supposed to follow it.
const char trailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Magic values subtracted from a buffer value during UTF-8 decoding; they
// remove the lead and continuation marks in one step.
const UTF32 offsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                  0x03C82080UL, 0xFA082080UL, 0x82082080UL};

// Marks the first byte of a UTF-8 sequence of the given length.
const UTF8 firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Checks one sequence of `length` bytes (1 to 4) as the reference converter
// does: lead bytes C2..F4 only, no overlong forms, no encoded surrogates,
// nothing above U+10FFFF. Every byte after the lead is a continuation byte
// (80..BF), also after ED and F4, where the reference converter let an ASCII
// byte through as part of the sequence.
Boolean isLegalUTF8(const UTF8* source, int length) {
    if (length < 1 || length > 4) return false;
    // Continuation bytes after the second one: 80..BF.
    for (int i = length - 1; i >= 2; --i)
        if (source[i] < 0x80 || source[i] > 0xBF) return false;
    if (length >= 2) {
        // The second byte, narrowed where the lead byte would allow an
        // overlong form, a surrogate or a value above U+10FFFF.
        UTF8 low = 0x80, high = 0xBF;
        switch (*source) {
            case 0xE0: low = 0xA0; break;
            case 0xED: high = 0x9F; break;
            case 0xF0: low = 0x90; break;
            case 0xF4: high = 0x8F; break;
            default: break;
        }
        if (source[1] < low || source[1] > high) return false;
    }
    if (*source >= 0x80 && *source < 0xC2) return false;
    return *source <= 0xF4;
}

// What a reader or writer did with one code point: the first four are the
// ConversionResult codes, stepSkipped a value dropped without stopping.
enum Step {
    stepOK = conversionOK,
    stepSourceExhausted = sourceExhausted,
    stepTargetExhausted = targetExhausted,
    stepIllegal = sourceIllegal,
    stepSkipped
};

// ---- readers: Read(source, sourceEnd, flags, ch) ----

// UTF-8: a sequence that the source cuts short leaves sourceExhausted, an
// ill-formed one sourceIllegal; the cursor stays on its first byte.
struct CUtf8Reader {
    typedef UTF8 Unit;
    static Step Read(const UTF8*& source, const UTF8* sourceEnd, ConversionFlags, UTF32& ch) {
        const int extraBytesToRead = trailingBytesForUTF8[*source];
        if (extraBytesToRead >= sourceEnd - source) return stepSourceExhausted;
        if (!isLegalUTF8(source, extraBytesToRead + 1)) return stepIllegal;
        ch = 0;
        for (int i = 0; i < extraBytesToRead; ++i) {
            ch += *source++;
            ch <<= 6;
        }
        ch += *source++;
        ch -= offsetsFromUTF8[extraBytesToRead];
        return stepOK;
    }
};

// UTF-16: a surrogate pair is joined. In strict mode a low surrogate without
// its high one, or a high one followed by anything but a low one, is
// sourceIllegal; in lenient mode unpaired surrogates are passed on. A high
// surrogate that is the last unit is passed on unchanged when
// kHighSurrogateAtEndPasses, else it is sourceExhausted.
template <bool kHighSurrogateAtEndPasses>
struct CUtf16Reader {
    typedef UTF16 Unit;
    static Step Read(const UTF16*& source, const UTF16* sourceEnd, ConversionFlags flags, UTF32& ch) {
        ch = *source;
        if (!IsSurrogate(ch)) {
            ++source;
            return stepOK;
        }
        if (IsHighSurrogate(ch)) {
            if (source + 1 < sourceEnd) {
                const UTF32 ch2 = source[1];
                if (IsLowSurrogate(ch2)) {
                    ch = ((ch - UNI_SUR_HIGH_START) << halfShift) + (ch2 - UNI_SUR_LOW_START) + halfBase;
                    source += 2;
                    return stepOK;
                }
                if (flags == strictConversion) return stepIllegal;
            } else if (!kHighSurrogateAtEndPasses) {
                return stepSourceExhausted;
            }
        } else if (flags == strictConversion) {
            return stepIllegal;  // a low surrogate without its high one
        }
        ++source;
        return stepOK;
    }
};

// UTF-32: one unit a code point; in strict mode a surrogate code point is
// sourceIllegal. Values above U+10FFFF are left to the writer.
struct CUtf32Reader {
    typedef UTF32 Unit;
    static Step Read(const UTF32*& source, const UTF32*, ConversionFlags flags, UTF32& ch) {
        ch = *source;
        if (flags == strictConversion && IsSurrogate(ch)) return stepIllegal;
        ++source;
        return stepOK;
    }
};

// ---- writers: Write(ch, target, targetEnd, flags) ----

// UTF-8: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, 4 below
// 0x200000; a larger value is written as the two bytes FF BD.
struct CUtf8Writer {
    typedef UTF8 Unit;
    static Step Write(UTF32 ch, UTF8*& target, UTF8* targetEnd, ConversionFlags) {
        const int bytesToWrite = UTF8BytesForUTF32(ch);
        if (ch >= 0x200000) ch = UNI_REPLACEMENT_CHAR;
        if (target + bytesToWrite > targetEnd) return stepTargetExhausted;
        // The continuation bytes from the last one back, then the lead byte.
        for (int i = bytesToWrite - 1; i > 0; --i) {
            target[i] = (UTF8)((ch | 0x80) & 0xBF);
            ch >>= 6;
        }
        target[0] = (UTF8)(ch | firstByteMark[bytesToWrite]);
        target += bytesToWrite;
        return stepOK;
    }
};

// UTF-16: values above U+FFFF as surrogate pairs. A surrogate code point is
// sourceIllegal in strict mode and U+FFFD in lenient mode; a value above
// U+10FFFF is skipped in strict mode (the result records it) and U+FFFD in
// lenient mode.
struct CUtf16Writer {
    typedef UTF16 Unit;
    static Step Write(UTF32 ch, UTF16*& target, UTF16* targetEnd, ConversionFlags flags) {
        if (target >= targetEnd) return stepTargetExhausted;
        if (ch <= UNI_MAX_BMP) {
            if (IsSurrogate(ch)) {
                if (flags == strictConversion) return stepIllegal;
                ch = UNI_REPLACEMENT_CHAR;
            }
            *target++ = (UTF16)ch;
        } else if (ch > UNI_MAX_LEGAL_UTF32) {
            if (flags == strictConversion) return stepSkipped;
            *target++ = (UTF16)UNI_REPLACEMENT_CHAR;
        } else {
            if (target + 1 >= targetEnd) return stepTargetExhausted;
            ch -= halfBase;
            *target++ = (UTF16)((ch >> halfShift) + UNI_SUR_HIGH_START);
            *target++ = (UTF16)((ch & halfMask) + UNI_SUR_LOW_START);
        }
        return stepOK;
    }
};

// UTF-32: the code point as it is.
struct CUtf32Writer {
    typedef UTF32 Unit;
    static Step Write(UTF32 ch, UTF32*& target, UTF32* targetEnd, ConversionFlags) {
        if (target >= targetEnd) return stepTargetExhausted;
        *target++ = ch;
        return stepOK;
    }
};

// The one conversion loop. kRoomFirst: a full target stops the conversion
// before the next code point is read (as UTF-32 to UTF-16 always did), so a
// full target wins over an illegal or skipped value.
template <class Reader, class Writer, bool kRoomFirst = false>
ConversionResult Convert(const typename Reader::Unit** sourceStart, const typename Reader::Unit* sourceEnd,
                         typename Writer::Unit** targetStart, typename Writer::Unit* targetEnd,
                         ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const typename Reader::Unit* source = *sourceStart;
    typename Writer::Unit* target = *targetStart;
    while (source < sourceEnd) {
        if (kRoomFirst && target >= targetEnd) {
            result = targetExhausted;
            break;
        }
        const typename Reader::Unit* oldSource = source;
        UTF32 ch = 0;
        Step step = Reader::Read(source, sourceEnd, flags, ch);
        if (step == stepOK) step = Writer::Write(ch, target, targetEnd, flags);
        if (step == stepOK) continue;
        if (step == stepSkipped) {
            result = sourceIllegal;
            continue;
        }
        source = oldSource;
        result = static_cast<ConversionResult>(step);
        break;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

}  // namespace

int UTF8BytesForUTF32(UTF32 ch) {
    if (ch < 0x80) return 1;
    if (ch < 0x800) return 2;
    if (ch < 0x10000) return 3;
    if (ch < 0x200000) return 4;
    return 2;  // written as the (malformed) two-byte form of U+FFFD: FF BD
}

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags) {
    return Convert<CUtf32Reader, CUtf16Writer, true>(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

// A high surrogate that is the last unit is copied unchanged.
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags) {
    return Convert<CUtf16Reader<true>, CUtf32Writer>(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

// A high surrogate that is the last unit is left unconverted (sourceExhausted).
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    return Convert<CUtf16Reader<false>, CUtf8Writer>(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    return Convert<CUtf32Reader, CUtf8Writer>(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags) {
    return Convert<CUtf8Reader, CUtf16Writer>(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags) {
    return Convert<CUtf8Reader, CUtf32Writer>(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

Boolean isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd) {
    if (source >= sourceEnd) return false;
    int length = trailingBytesForUTF8[*source] + 1;
    if (length > sourceEnd - source) return false;
    return isLegalUTF8(source, length);
}
