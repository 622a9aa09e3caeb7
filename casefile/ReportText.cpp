#include "ReportText.h"

#include <cwchar>

namespace {
// The character reference of a character that needs one, or null.
const wchar_t* Reference(wchar_t c) {
    switch (c) {
    case L'&': return L"&amp;";
    case L'<': return L"&lt;";
    case L'>': return L"&gt;";
    case L'"': return L"&quot;";
    case L'\'': return L"&#39;";
    default: return nullptr;
    }
}
}  // namespace

CAtlString EscapeReportText(const CAtlString& text) {
    // The exact length first, then one pass into a buffer of that size: the
    // cost stays linear in the text, however long a name the service sends.
    const wchar_t* p = text.GetString();
    const int length = text.GetLength();
    long long needed = 0;
    for (int i = 0; i < length; ++i) {
        const wchar_t* reference = Reference(p[i]);
        needed += reference ? static_cast<long long>(wcslen(reference)) : 1;
    }
    if (needed == length) return text;
    if (needed > 0x7FFFFFFF) return CAtlString();
    CAtlString out;
    wchar_t* q = out.GetBufferSetLength(static_cast<int>(needed));
    for (int i = 0; i < length; ++i) {
        if (const wchar_t* reference = Reference(p[i])) {
            while (*reference) *q++ = *reference++;
        } else {
            *q++ = p[i];
        }
    }
    out.ReleaseBuffer(static_cast<int>(needed));
    return out;
}
