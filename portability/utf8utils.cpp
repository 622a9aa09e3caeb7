/*
 * Converts to UTF-8 in two passes, measuring and then filling, while both widening functions share
 * one single-pass helper and differ only in code page.
 */
#include "utf8utils.h"

#include "WinBase.h"

CAtlStringA MakeUTF8StringFromUnicodeString(const CAtlString& text) {
    CAtlStringA result;
    // The -1 converts up to and including the terminator, so "é" measures 3 bytes.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.GetString(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return result;
    char* buffer = result.GetBuffer(size);
    int produced = WideCharToMultiByte(CP_UTF8, 0, text.GetString(), -1, buffer, size, nullptr, nullptr);
    result.ReleaseBuffer(produced > 0 ? produced : 0);
    return result;
}

namespace {
CAtlString Widen(const CAtlStringA& text, UINT codePage) {
    CAtlString result;
    // UTF-8 decoding gives at most one wide character per byte, so no measuring call is needed;
    // the extra covers the terminator.
    const int room = text.GetLength() + 10;
    wchar_t* buffer = result.GetBuffer(room);
    int produced = MultiByteToWideChar(codePage, 0, text.GetString(), -1, buffer, room);
    result.ReleaseBuffer(produced > 0 ? produced : 0);
    return result;
}
}  // namespace

CAtlString MakeWideStringFromUTF8String(const CAtlStringA& text) { return Widen(text, CP_UTF8); }

// Nothing here restricts the input to ASCII.
CAtlString MakeWideStringFromASCIIString(const CAtlStringA& text) { return Widen(text, CP_ACP); }
