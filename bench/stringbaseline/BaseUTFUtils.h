// The former Unicode converters (BaseUTFUtils.cpp), for bench_strings only.
#pragma once

#include "UTFUtils.h"

// Declares converters for each direction between UTF-8, UTF-16 and UTF-32, together with a UTF-8
// byte count for one UTF-32 character and a legality test for a UTF-8 sequence.
int BaseUTF8BytesForUTF32(UTF32 ch);
// Both start pointers are passed by address, so the converter can move them in the caller's
// variables, while the two ends are passed by value and stay fixed. A caller that needs the
// beginning of its buffer again must keep its own copy of that pointer.
ConversionResult BaseConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                        UTF16* targetEnd, ConversionFlags flags);
ConversionResult BaseConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                        UTF8* targetEnd, ConversionFlags flags);
ConversionResult BaseConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                        UTF32* targetEnd, ConversionFlags flags);
ConversionResult BaseConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                        UTF8* targetEnd, ConversionFlags flags);
ConversionResult BaseConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                         UTF32* targetEnd, ConversionFlags flags);
ConversionResult BaseConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                         UTF16* targetEnd, ConversionFlags flags);
Boolean BaseisLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);
