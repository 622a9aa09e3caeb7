#include "ReportText.h"

CAtlString EscapeReportText(const CAtlString& text) {
    CAtlString out;
    const wchar_t* p = text.GetString();
    for (int i = 0; i < text.GetLength(); ++i) {
        switch (p[i]) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\'': out += L"&#39;"; break;
        default: out += p[i]; break;
        }
    }
    return out;
}
