// Frozen copy of the Unicode converters as they were before their shared
// conversion loop, renamed Base*: the baseline of bench_strings only. Not
// built into any library or program; do not mend.
#include "BaseUTFUtils.h"

namespace {

// Converts text between UTF-8, UTF-16 and UTF-32 in buffers the caller supplies. Each BaseConvert
// function works on local copies of the caller's source and target cursors and stores both back
// before it returns, on errors too. A loop that stops early leaves the source cursor at the
// character it did not convert and writes no part of it, so the caller can call again with more
// room or more input. The UTF-8 readers check the remaining length, then isLegalUTF8, then call
// ReadUTF8; the last two do no bounds checks, so that order must stay.
const int halfShift = 10;
// A surrogate pair carries the value less 0x10000 as 20 bits, ten in each unit. U+1F600 gives
// 0xF600: the top ten bits are 0x3D and the low ten 0x200, so the pair is D83D DE00.
const UTF32 halfBase = 0x0010000UL;
const UTF32 halfMask = 0x3FFUL;

// The bounds are inclusive and the two ranges touch (DBFF, DC00), so a single test from
// UNI_SUR_HIGH_START to UNI_SUR_LOW_END catches either kind of surrogate.
const UTF32 UNI_SUR_HIGH_START = 0xD800;
const UTF32 UNI_SUR_HIGH_END = 0xDBFF;
const UTF32 UNI_SUR_LOW_START = 0xDC00;
const UTF32 UNI_SUR_LOW_END = 0xDFFF;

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

// Checks one sequence of `length` bytes (1 to 4). Lead bytes C2..F4 only, no
// overlong forms, no encoded surrogates, nothing above U+10FFFF.
Boolean isLegalUTF8(const UTF8* source, int length) {
    UTF8 a;
    // Starts one past the sequence and walks backwards as the cases fall through, so `a` holds the
    // second byte when the inner switch looks at the lead byte.
    const UTF8* srcptr = source + length;
    switch (length) {
        default:
            // The table gives lengths 5 and 6 for lead bytes F8 and above; they are refused here.
            return false;
        case 4:
            if ((a = (*--srcptr)) < 0x80 || a > 0xBF) return false;
            [[fallthrough]];
        case 3:
            if ((a = (*--srcptr)) < 0x80 || a > 0xBF) return false;
            [[fallthrough]];
        case 2:
            if ((a = (*--srcptr)) > 0xBF) return false;
            // Some lead bytes narrow the range of the second byte. E0 9F BF would be U+07FF, which
            // fits two bytes; ED A0 80 would be the surrogate D800; F0 8F BF BF would be U+FFFF,
            // which fits three bytes; F4 90 80 80 would be 0x110000.
            switch (*source) {
                case 0xE0:
                    if (a < 0xA0) return false;
                    break;
                case 0xED:
                    if (a > 0x9F) return false;
                    break;
                case 0xF0:
                    if (a < 0x90) return false;
                    break;
                case 0xF4:
                    if (a > 0x8F) return false;
                    break;
                default:
                    if (a < 0x80) return false;
            }
            [[fallthrough]];
        case 1:
            // Refuses a stray continuation byte (80..BF, which the table gives length 1) and the
            // leads C0 and C1, which could only start overlong forms.
            if (*source >= 0x80 && *source < 0xC2) return false;
    }
    // F5..F7 have length 4 in the table and pass the checks above, so they need this one.
    if (*source > 0xF4) return false;
    return true;
}

// Writes the UTF-8 form of ch (already sized as bytesToWrite) backwards from
// target + bytesToWrite, as the reference converter does.
void WriteUTF8(UTF8* target, UTF32 ch, int bytesToWrite) {
    // OR with 0x80 then AND with 0xBF sets bit 7, clears bit 6 and keeps the low six bits, which
    // makes a continuation byte. U+20AC in three bytes gives AC, then 82, and the remaining 2
    // joined with the mark E0 gives the lead E2.
    const UTF32 byteMask = 0xBF;
    const UTF32 byteMark = 0x80;
    // `target` is a copy, so the caller has to advance its own pointer by bytesToWrite afterwards.
    target += bytesToWrite;
    switch (bytesToWrite) {
        case 4:
            *--target = (UTF8)((ch | byteMark) & byteMask);
            ch >>= 6;
            [[fallthrough]];
        case 3:
            *--target = (UTF8)((ch | byteMark) & byteMask);
            ch >>= 6;
            [[fallthrough]];
        case 2:
            *--target = (UTF8)((ch | byteMark) & byteMask);
            ch >>= 6;
            [[fallthrough]];
        case 1:
            *--target = (UTF8)(ch | firstByteMark[bytesToWrite]);
    }
}

// Reads one sequence whose length the caller has checked; returns the value.
UTF32 ReadUTF8(const UTF8*& source, int extraBytesToRead) {
    UTF32 ch = 0;
    switch (extraBytesToRead) {
        case 5:
            ch += *source++;
            ch <<= 6;
            [[fallthrough]];
        case 4:
            ch += *source++;
            ch <<= 6;
            [[fallthrough]];
        case 3:
            ch += *source++;
            ch <<= 6;
            [[fallthrough]];
        case 2:
            ch += *source++;
            ch <<= 6;
            [[fallthrough]];
        case 1:
            ch += *source++;
            ch <<= 6;
            [[fallthrough]];
        case 0:
            ch += *source++;
    }
    // The bytes were summed with their marks still in, and one subtraction removes them all. E2 82
    // AC adds up to 0xE412C; less 0xE2080 that is 0x20AC.
    return ch - offsetsFromUTF8[extraBytesToRead];
}

}  // namespace

// The limits follow from the payload bits of each form: 7, 11, 16 and 21. Surrogate values are not
// singled out and count as three bytes; a converter that refuses them must do so before it asks
// for the size.
int BaseUTF8BytesForUTF32(UTF32 ch) {
    if (ch < 0x80) return 1;
    if (ch < 0x800) return 2;
    if (ch < 0x10000) return 3;
    if (ch < 0x200000) return 4;
    return 2;  // written as the (malformed) two-byte form of U+FFFD: FF BD
}

// Values up to UNI_MAX_BMP take one unit, higher legal ones a surrogate pair. A surrogate value in
// the input stops the conversion in strict mode and becomes the replacement character otherwise.
ConversionResult BaseConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        // Tested before the value is read, so there is no source step to undo. A full target is
        // therefore reported even when the next value is illegal.
        if (target >= targetEnd) {
            result = targetExhausted;
            break;
        }
        UTF32 ch = *source++;
        if (ch <= UNI_MAX_BMP) {
            if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END) {
                if (flags == strictConversion) {
                    --source;
                    result = sourceIllegal;
                    break;
                }
                *target++ = (UTF16)UNI_REPLACEMENT_CHAR;
            } else {
                *target++ = (UTF16)ch;
            }
        } else if (ch > UNI_MAX_LEGAL_UTF32) {
            // Skipped in strict mode (the result records it), replaced otherwise.
            if (flags == strictConversion) {
                // The loop goes on after this, unlike the surrogate case above, so the source
                // cursor ends up past the bad value and later values are still converted.
                result = sourceIllegal;
            } else {
                *target++ = (UTF16)UNI_REPLACEMENT_CHAR;
            }
        } else {
            // The test at the top of the loop proved room for one unit only, and a pair needs two.
            // Without this check the low half could land beyond targetEnd.
            if (target + 1 >= targetEnd) {
                --source;
                result = targetExhausted;
                break;
            }
            ch -= halfBase;
            *target++ = (UTF16)((ch >> halfShift) + UNI_SUR_HIGH_START);
            *target++ = (UTF16)((ch & halfMask) + UNI_SUR_LOW_START);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Joins surrogate pairs into one value and copies other units as they are. Strict mode stops at a
// high surrogate followed by anything but a low one, and at a low one without a high before it;
// otherwise both are copied through.
ConversionResult BaseConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd) {
        // One or two units may be consumed below, so a full target needs the starting point and
        // not just a step back by one.
        const UTF16* oldSource = source;
        UTF32 ch = *source++;
        if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_HIGH_END) {
            // A high surrogate as the last unit is copied unchanged.
            if (source < sourceEnd) {
                // Only peeked at: it is consumed if it completes the pair. Otherwise it stays for
                // the next round, where it is judged on its own.
                UTF32 ch2 = *source;
                if (ch2 >= UNI_SUR_LOW_START && ch2 <= UNI_SUR_LOW_END) {
                    ch = ((ch - UNI_SUR_HIGH_START) << halfShift) + (ch2 - UNI_SUR_LOW_START) + halfBase;
                    ++source;
                } else if (flags == strictConversion) {
                    --source;
                    result = sourceIllegal;
                    break;
                }
            }
        } else if (flags == strictConversion) {
            // A low surrogate that belongs to a pair was consumed together with its high half, so
            // one seen here stands alone.
            if (ch >= UNI_SUR_LOW_START && ch <= UNI_SUR_LOW_END) {
                --source;
                result = sourceIllegal;
                break;
            }
        }
        // Comes after the surrogate checks, so an illegal unit is reported as sourceIllegal even
        // when the target is full.
        if (target >= targetEnd) {
            source = oldSource;
            result = targetExhausted;
            break;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Pairs surrogates as BaseConvertUTF16toUTF32 does, but treats a high surrogate at the end of the
// input differently. Outside strict mode an unpaired surrogate is written as a three-byte
// sequence, for example D800 as ED A0 80.
ConversionResult BaseConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        const UTF16* oldSource = source;
        UTF32 ch = *source++;
        if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_HIGH_END) {
            if (source < sourceEnd) {
                UTF32 ch2 = *source;
                if (ch2 >= UNI_SUR_LOW_START && ch2 <= UNI_SUR_LOW_END) {
                    ch = ((ch - UNI_SUR_HIGH_START) << halfShift) + (ch2 - UNI_SUR_LOW_START) + halfBase;
                    ++source;
                } else if (flags == strictConversion) {
                    --source;
                    result = sourceIllegal;
                    break;
                }
            } else {
                // The low half may come with the next block, so the high surrogate is handed back
                // in both modes. The caller has to put it in front of the following units.
                --source;
                result = sourceExhausted;
                break;
            }
        } else if (flags == strictConversion) {
            if (ch >= UNI_SUR_LOW_START && ch <= UNI_SUR_LOW_END) {
                --source;
                result = sourceIllegal;
                break;
            }
        }
        int bytesToWrite = BaseUTF8BytesForUTF32(ch);
        if (ch >= 0x200000) ch = UNI_REPLACEMENT_CHAR;
        // The whole sequence must fit. With three bytes left, a surrogate pair, which needs four,
        // writes nothing and both its units are given back.
        if (target + bytesToWrite > targetEnd) {
            source = oldSource;
            result = targetExhausted;
            break;
        }
        WriteUTF8(target, ch, bytesToWrite);
        target += bytesToWrite;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// One value is one source unit here, so a single step back undoes a read. Surrogate values stop
// strict mode and otherwise go out as three bytes.
ConversionResult BaseConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 ch = *source++;
        if (flags == strictConversion) {
            if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END) {
                --source;
                result = sourceIllegal;
                break;
            }
        }
        int bytesToWrite = BaseUTF8BytesForUTF32(ch);
        // Has to follow the size calculation: sizing U+FFFD itself would give three bytes and
        // change the output of this baseline.
        if (ch >= 0x200000) ch = UNI_REPLACEMENT_CHAR;
        if (target + bytesToWrite > targetEnd) {
            --source;
            result = targetExhausted;
            break;
        }
        WriteUTF8(target, ch, bytesToWrite);
        target += bytesToWrite;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Malformed UTF-8 stops the conversion whatever the flags say; nothing is substituted for it.
ConversionResult BaseConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        int extraBytesToRead = trailingBytesForUTF8[*source];
        // A sequence needs extraBytesToRead + 1 bytes. E2 82 at the end of the input has 2 extra
        // and 2 left, so it counts as exhausted and E2 stays unread for the next call. This also
        // keeps the two calls below inside the buffer.
        if (extraBytesToRead >= sourceEnd - source) {
            result = sourceExhausted;
            break;
        }
        if (!isLegalUTF8(source, extraBytesToRead + 1)) {
            result = sourceIllegal;
            break;
        }
        UTF32 ch = ReadUTF8(source, extraBytesToRead);
        if (target >= targetEnd) {
            // ReadUTF8 moved `source` past the whole sequence through its reference parameter;
            // this puts it back on the lead byte.
            source -= (extraBytesToRead + 1);
            result = targetExhausted;
            break;
        }
        if (ch <= UNI_MAX_BMP) {
            if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END) {
                if (flags == strictConversion) {
                    source -= (extraBytesToRead + 1);
                    result = sourceIllegal;
                    break;
                }
                *target++ = (UTF16)UNI_REPLACEMENT_CHAR;
            } else {
                *target++ = (UTF16)ch;
            }
        } else if (ch > UNI_MAX_UTF16) {
            if (flags == strictConversion) {
                result = sourceIllegal;
                source -= (extraBytesToRead + 1);
                break;
            }
            *target++ = (UTF16)UNI_REPLACEMENT_CHAR;
        } else {
            // A four-byte sequence becomes two units, so with one unit left the whole sequence is
            // given back instead of writing half a pair.
            if (target + 1 >= targetEnd) {
                source -= (extraBytesToRead + 1);
                result = targetExhausted;
                break;
            }
            ch -= halfBase;
            *target++ = (UTF16)((ch >> halfShift) + UNI_SUR_HIGH_START);
            *target++ = (UTF16)((ch & halfMask) + UNI_SUR_LOW_START);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Reads and checks the input as BaseConvertUTF8toUTF16 does, but a value always fills exactly one
// target unit, so one room check is enough.
ConversionResult BaseConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd) {
        int extraBytesToRead = trailingBytesForUTF8[*source];
        if (extraBytesToRead >= sourceEnd - source) {
            result = sourceExhausted;
            break;
        }
        if (!isLegalUTF8(source, extraBytesToRead + 1)) {
            result = sourceIllegal;
            break;
        }
        UTF32 ch = ReadUTF8(source, extraBytesToRead);
        if (target >= targetEnd) {
            source -= (extraBytesToRead + 1);
            result = targetExhausted;
            break;
        }
        if (ch <= UNI_MAX_LEGAL_UTF32) {
            if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END) {
                if (flags == strictConversion) {
                    source -= (extraBytesToRead + 1);
                    result = sourceIllegal;
                    break;
                }
                *target++ = UNI_REPLACEMENT_CHAR;
            } else {
                *target++ = ch;
            }
        } else {
            // Not reachable through legal input (the legality check refuses it).
            result = sourceIllegal;
            *target++ = UNI_REPLACEMENT_CHAR;
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Judges the first sequence only and ignores the bytes after it: E2 82 AC 41 is accepted on its
// first three bytes. An empty range gives false.
Boolean BaseisLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd) {
    if (source >= sourceEnd) return false;
    int length = trailingBytesForUTF8[*source] + 1;
    // A sequence cut off by sourceEnd is simply not legal here, and isLegalUTF8 must not be called
    // for it since it would read past the end.
    if (length > sourceEnd - source) return false;
    return isLegalUTF8(source, length);
}
