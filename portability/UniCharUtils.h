// Conversions of C texts between UTF-32 (wchar_t), UTF-8 and UTF-16, and the
// small _wtoi/_itow family. Results of the make* functions are allocated with
// malloc; the caller releases them with free.
#pragma once

#include <string>

#include "CAtlString.h"

// UTF-8 size in bytes of the text before its 0 character, as the encoder
// writes it: 1 below 0x80, 2 below 0x800, 3 below 0x10000, 4 below 0x200000,
// 2 for any larger value (characters are compared as unsigned 32-bit values,
// so a signed-widened byte counts 2). -1 when a surrogate code point
// (0xD800..0xDFFF) occurs; 0 for null.
int MultiByteLength(const wchar_t* src);

// Decodes the n bytes at src (strict UTF-8) into dst, which has room for n
// characters. Stops at the first ill-formed or truncated sequence. Returns
// the number of characters produced (0 for n of 0 or below). No terminator.
int CAtoWCA32(const char* src, wchar_t* dst, int n);

// Encodes the 0-terminated src as strict UTF-8 into dst, which has room for
// n bytes; stops at a surrogate code point or when n bytes are written.
// Returns the number of bytes written (0 for n of 0 or below). No terminator.
int WCA32toCA(const wchar_t* src, char* dst, int n);

// Allocated UTF-8 copy followed by a 0 byte; a text holding a surrogate code
// point (or null) gives an allocated empty text.
char* makeCAfromWCA32(const wchar_t* src);
// The same UTF-8 copy as a std::string, for paths given to system calls.
std::string Utf8Path(const wchar_t* src);
// Allocated wide copy (room for strlen + 1 characters) of the decoded
// characters followed by a 0 character.
wchar_t* makeWCA32fromCA(const char* src);
// Allocated UTF-16 copy followed by a 0 unit; null when the text holds a
// surrogate code point or a value above 0x10FFFF. An empty text gives an
// allocated text holding only the 0 unit.
unsigned short* makeUTF16fromUTF32(const wchar_t* src);
// Allocated wide copy of a 0-terminated UTF-16 text followed by a 0
// character; null for an empty (or null) text.
wchar_t* makeWCA32fromUTF16(const unsigned short* src);

// wcstol with base 0: decimal, hexadecimal after "0x", octal after a leading 0.
int _wtoi(const wchar_t* str);
float _wcstof(const wchar_t* str);
// Radix 10 ("%d"), 16 ("%x") or 8 ("%o", both of the 32 bits unsigned) into
// dest, which must hold 12 characters; returns dest. Any other radix writes
// nothing and returns null.
wchar_t* _itow(int value, wchar_t* dest, int radix);
// access() on the path's UTF-8 form, like every other path given to the system.
int _waccess(CAtlString path, int mode);
