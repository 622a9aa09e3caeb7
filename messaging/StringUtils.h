// Small text utilities: wide/multibyte/UTF-8 conversions used by the wire
// encoders and by the string classes. Arrays handed out are allocated with
// new[] and belong to the caller (delete[]).
#pragma once

#include <cstddef>

size_t StringLenW(const wchar_t* text);
wchar_t* StringCopyW(wchar_t* destination, const wchar_t* source);
// Copies at most n characters and pads the rest of the n with NULs; no
// terminator is added when the source has n characters or more.
wchar_t* StringNCopyW(wchar_t* destination, const wchar_t* source, unsigned long n);

// Wide to multibyte in the process's C locale. Null for a null source or a
// failed conversion.
void UnicodeToMultiByte(const wchar_t* source, char*& result);
// Multibyte of the process's C locale to wide. Null for a null source or a
// failed conversion.
void MultiByteToUnicode(const char* source, wchar_t*& result);
// Wide to UTF-8 (strict). Stops at the first character that cannot be
// converted; null only for a null source.
void UnicodeToUTF8(const wchar_t* source, char*& result);
// UTF-8 to wide (strict). Stops at the first illegal or truncated sequence;
// null only for a null source.
void UTF8ToUnicode(const char* source, wchar_t*& result);

// Length-aware forms of the two UTF conversions, used where the byte count is
// known (the wire decoder). `outLength` receives the number of units written.
void UnicodeToUTF8(const wchar_t* source, size_t sourceLength, char*& result, size_t& outLength);
void UTF8ToUnicode(const char* source, size_t sourceLength, wchar_t*& result, size_t& outLength);
