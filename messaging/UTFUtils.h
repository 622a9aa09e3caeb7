// Unicode converters between UTF-8, UTF-16 and UTF-32, with the interface and
// legality rules of the Unicode consortium's reference converter.
//
// Each conversion takes the source cursor and end, the target cursor and end,
// and a flag (strictConversion or lenientConversion). It advances both
// cursors to where it stopped and returns a ConversionResult.
#pragma once

#include <cstdint>

typedef uint32_t UTF32;
typedef uint16_t UTF16;
typedef uint8_t UTF8;
typedef unsigned char Boolean;

typedef enum {
    conversionOK = 0,     // whole source converted
    sourceExhausted = 1,  // the source ends inside a multi-unit sequence
    targetExhausted = 2,  // no room in the target; source rests on what did not fit
    sourceIllegal = 3     // an illegal source value; cursors rest on it
} ConversionResult;

typedef enum { strictConversion = 0, lenientConversion = 1 } ConversionFlags;

#define UNI_REPLACEMENT_CHAR (UTF32)0x0000FFFD
#define UNI_MAX_BMP (UTF32)0x0000FFFF
#define UNI_MAX_UTF16 (UTF32)0x0010FFFF
#define UNI_MAX_UTF32 (UTF32)0x7FFFFFFF
#define UNI_MAX_LEGAL_UTF32 (UTF32)0x0010FFFF

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags);

// True when the bytes from source to sourceEnd start with one legal UTF-8
// sequence of exactly the length its lead byte announces.
Boolean isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);

// Number of UTF-8 bytes ConvertUTF32toUTF8 writes for one UTF-32 value
// (1 below 0x80, 2 below 0x800, 3 below 0x10000, 4 below 0x200000, else 2).
int UTF8BytesForUTF32(UTF32 ch);
