/*
 * Converts NUL-terminated or counted text between wide, locale multibyte and UTF-8 forms. The
 * locale pair measures first and then converts; the UTF-8 pair allocates for the worst case and
 * converts once through UTFUtils. The forms without a length measure the source and forward to the
 * counted ones.
 */
#include "StringUtils.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "UTFUtils.h"

size_t StringLenW(const wchar_t* text) { return wcslen(text); }

wchar_t* StringCopyW(wchar_t* destination, const wchar_t* source) { return wcscpy(destination, source); }

wchar_t* StringNCopyW(wchar_t* destination, const wchar_t* source, unsigned long n) {
    return wcsncpy(destination, source, n);
}

// Whatever `result` held before is overwritten, not freed.
void UnicodeToMultiByte(const wchar_t* source, char*& result) {
    result = nullptr;
    if (!source) return;
    // With a null target wcstombs only counts the bytes, without the terminator, hence the + 1
    // below.
    size_t needed = wcstombs(nullptr, source, 0);
    if (needed == static_cast<size_t>(-1)) return;
    char* out = new char[needed + 1];
    if (wcstombs(out, source, needed + 1) == static_cast<size_t>(-1)) {
        delete[] out;
        return;
    }
    out[needed] = '\0';
    result = out;
}

void MultiByteToUnicode(const char* source, wchar_t*& result) {
    result = nullptr;
    if (!source) return;
    size_t needed = mbstowcs(nullptr, source, 0);
    if (needed == static_cast<size_t>(-1)) return;
    wchar_t* out = new wchar_t[needed + 1];
    if (mbstowcs(out, source, needed + 1) == static_cast<size_t>(-1)) {
        delete[] out;
        return;
    }
    out[needed] = L'\0';
    result = out;
}

void UnicodeToUTF8(const wchar_t* source, size_t sourceLength, char*& result, size_t& outLength) {
    outLength = 0;
    result = nullptr;
    if (!source) return;
    // UTF-8 takes at most 4 bytes a character, so 3 characters need 12 of the 20 bytes allocated;
    // the last byte is kept for the NUL.
    const size_t capacity = sourceLength * 5 + 5;
    char* out = new char[capacity];
    // Relies on wchar_t being as wide as UTF32.
    const UTF32* src = reinterpret_cast<const UTF32*>(source);
    UTF8* dst = reinterpret_cast<UTF8*>(out);
    ConvertUTF32toUTF8(&src, src + sourceLength, &dst, dst + capacity - 1, strictConversion);
    // The length comes from how far `dst` moved, so a conversion that stops early still yields its
    // terminated prefix.
    outLength = static_cast<size_t>(dst - reinterpret_cast<UTF8*>(out));
    out[outLength] = '\0';
    result = out;
}

void UTF8ToUnicode(const char* source, size_t sourceLength, wchar_t*& result, size_t& outLength) {
    outLength = 0;
    result = nullptr;
    if (!source) return;
    // Each code point uses at least one source byte, so sourceLength units suffice: the two bytes
    // C3 A9 become one unit.
    wchar_t* out = new wchar_t[sourceLength + 1];
    const UTF8* src = reinterpret_cast<const UTF8*>(source);
    UTF32* dst = reinterpret_cast<UTF32*>(out);
    ConvertUTF8toUTF32(&src, src + sourceLength, &dst, dst + sourceLength, strictConversion);
    outLength = static_cast<size_t>(dst - reinterpret_cast<UTF32*>(out));
    out[outLength] = L'\0';
    result = out;
}

void UnicodeToUTF8(const wchar_t* source, char*& result) {
    size_t n = 0;
    // A null source skips wcslen, and the counted form then sets `result` to null.
    UnicodeToUTF8(source, source ? wcslen(source) : 0, result, n);
}

void UTF8ToUnicode(const char* source, wchar_t*& result) {
    size_t n = 0;
    UTF8ToUnicode(source, source ? strlen(source) : 0, result, n);
}
