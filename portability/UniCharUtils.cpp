/*
 * Converts texts between wchar_t, UTF-8 and UTF-16 on top of the strict converters of UTFUtils.
 * The make* functions size a buffer first, let a converter fill it, and put the terminator where
 * the converter stopped. The casts between wchar_t and UTF32 need a 4-byte wchar_t, as on Linux.
 * Utf8Path wraps the allocated copy in a std::string and frees it, so its callers have nothing to
 * release.
 */
#include "UniCharUtils.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "UTFUtils.h"

namespace {
bool IsSurrogate(UTF32 ch) { return ch >= 0xD800 && ch <= 0xDFFF; }
}  // namespace

int MultiByteLength(const wchar_t* src) {
    if (!src) return 0;
    int total = 0;
    for (; *src; ++src) {
        UTF32 ch = static_cast<UTF32>(*src);
        if (IsSurrogate(ch)) return -1;
        // U+0041 adds 1 and U+20AC adds 3, so a text of these two needs 4 bytes.
        total += UTF8BytesForUTF32(ch);
    }
    return total;
}

int CAtoWCA32(const char* src, wchar_t* dst, int n) {
    if (!src || !dst || n <= 0) return 0;
    const UTF8* s = reinterpret_cast<const UTF8*>(src);
    UTF32* d = reinterpret_cast<UTF32*>(dst);
    UTF32* const start = d;
    // Room for n characters is enough because each one uses up at least one byte; the converter
    // moves d, so the distance from start is the count.
    ConvertUTF8toUTF32(&s, s + n, &d, d + n, strictConversion);
    return static_cast<int>(d - start);
}

int WCA32toCA(const wchar_t* src, char* dst, int n) {
    if (!src || !dst || n <= 0) return 0;
    const UTF32* s = reinterpret_cast<const UTF32*>(src);
    UTF8* d = reinterpret_cast<UTF8*>(dst);
    UTF8* const start = d;
    ConvertUTF32toUTF8(&s, s + wcslen(src), &d, d + n, strictConversion);
    return static_cast<int>(d - start);
}

char* makeCAfromWCA32(const wchar_t* src) {
    int len = MultiByteLength(src);
    // A length of 0 makes WCA32toCA return 0 without touching src, which gives the empty text for
    // null and for surrogates.
    if (len < 0) len = 0;
    char* out = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
    int written = WCA32toCA(src, out, len);
    out[written] = '\0';
    return out;
}

std::string Utf8Path(const wchar_t* src) {
    char* converted = makeCAfromWCA32(src);
    std::string result(converted);
    free(converted);
    return result;
}

wchar_t* makeWCA32fromCA(const char* src) {
    size_t len = src ? strlen(src) : 0;
    wchar_t* out = static_cast<wchar_t*>(malloc((len + 1) * sizeof(wchar_t)));
    int produced = CAtoWCA32(src, out, static_cast<int>(len));
    out[produced] = L'\0';
    return out;
}

unsigned short* makeUTF16fromUTF32(const wchar_t* src) {
    size_t units = 0;
    size_t len = 0;
    if (src) {
        for (; src[len]; ++len) {
            UTF32 ch = static_cast<UTF32>(src[len]);
            // Rejected before allocating, so no partly converted text is returned and the count
            // below matches what the converter writes; U+1F600 takes 2 units.
            if (IsSurrogate(ch) || ch > UNI_MAX_LEGAL_UTF32) return nullptr;
            units += ch > UNI_MAX_BMP ? 2 : 1;
        }
    }
    unsigned short* out = static_cast<unsigned short*>(malloc((units + 1) * sizeof(unsigned short)));
    UTF16* d = reinterpret_cast<UTF16*>(out);
    if (len > 0) {
        const UTF32* s = reinterpret_cast<const UTF32*>(src);
        ConvertUTF32toUTF16(&s, s + len, &d, d + units, strictConversion);
    }
    *d = 0;
    return out;
}

wchar_t* makeWCA32fromUTF16(const unsigned short* src) {
    if (!src) return nullptr;
    size_t units = 0;
    while (src[units]) ++units;
    if (units == 0) return nullptr;
    // A UTF-16 unit yields at most one character, so units + 1 slots hold the result and its
    // terminator.
    wchar_t* out = static_cast<wchar_t*>(malloc((units + 1) * sizeof(wchar_t)));
    const UTF16* s = reinterpret_cast<const UTF16*>(src);
    UTF32* d = reinterpret_cast<UTF32*>(out);
    UTF32* const start = d;
    ConvertUTF16toUTF32(&s, s + units, &d, d + units, strictConversion);
    out[d - start] = L'\0';
    return out;
}

int _wtoi(const wchar_t* str) {
    if (!str) return 0;
    return static_cast<int>(wcstol(str, nullptr, 0));
}

float _wcstof(const wchar_t* str) {
    if (!str) return 0.0f;
    return wcstof(str, nullptr);
}

wchar_t* _itow(int value, wchar_t* dest, int radix) {
    // The longest results, "-2147483648" and "37777777777", have 11 characters, which leaves one
    // for the terminator.
    const size_t room = 12;
    switch (radix) {
        case 10:
            swprintf(dest, room, L"%d", value);
            return dest;
        case 16:
            swprintf(dest, room, L"%x", static_cast<unsigned int>(value));
            return dest;
        case 8:
            swprintf(dest, room, L"%o", static_cast<unsigned int>(value));
            return dest;
        default:
            return nullptr;
    }
}

int _waccess(CAtlString path, int mode) {
    return access(Utf8Path(path.GetString()).c_str(), mode);
}
