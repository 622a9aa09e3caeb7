#include "makevalidhyperlink.h"

namespace {

struct ProtocolEntry {
    tagURLPROTOCOLS protocol;
    const wchar_t* recognised;  // what a lower-cased link starts with
};

// In the order of the test.
const ProtocolEntry kRecognised[] = {
    {URLPROTOCOL_HTTP, L"http://"},       {URLPROTOCOL_HTTPS, L"https://"},   {URLPROTOCOL_FTP, L"ftp://"},
    {URLPROTOCOL_FILE, L"file://"},       {URLPROTOCOL_MAILTO, L"mailto:"},   {URLPROTOCOL_GOPHER, L"gopher://"},
    {URLPROTOCOL_NNTP, L"nntp://"},       {URLPROTOCOL_TELNET, L"telnet://"}, {URLPROTOCOL_NEWS, L"news:"},
    {URLPROTOCOL_WAIS, L"wais://"},       {URLPROTOCOL_PROSPERO, L"prospero://"},
};

}  // namespace

CAtlString GetAppropriateProtocol(int protocol) {
    switch (protocol) {
        case URLPROTOCOL_FILE:
            return CAtlString(L"file://");
        case URLPROTOCOL_MAILTO:
            return CAtlString(L"mailto://");
        case URLPROTOCOL_FTP:
            return CAtlString(L"ftp://");
        case URLPROTOCOL_GOPHER:
            return CAtlString(L"gopher://");
        case URLPROTOCOL_NNTP:
            return CAtlString(L"nntp://");
        case URLPROTOCOL_TELNET:
            return CAtlString(L"telnet://");
        case URLPROTOCOL_NEWS:
            return CAtlString(L"news:");
        case URLPROTOCOL_WAIS:
            return CAtlString(L"wais://");
        case URLPROTOCOL_HTTPS:
            return CAtlString(L"https://");
        case URLPROTOCOL_PROSPERO:
            return CAtlString(L"prospero://");
        default:
            return CAtlString(L"http://");
    }
}

tagURLPROTOCOLS GetUrlProtocol(const CAtlString& url) {
    CAtlString lower(url);
    lower.MakeLower();
    for (const ProtocolEntry& entry : kRecognised) {
        if (lower.Find(entry.recognised) == 0) return entry.protocol;
    }
    return URLPROTOCOL_UNKNOWN;
}

bool IsValidURL(const CAtlString& url) {
    if (url.IsEmpty()) return false;
    tagURLPROTOCOLS protocol = GetUrlProtocol(url);
    if (protocol == URLPROTOCOL_UNKNOWN) return false;
    return url.CompareNoCase(GetAppropriateProtocol(protocol)) != 0;
}

bool MakeValidHyperlink(CAtlString& url) {
    if (url.IsEmpty()) return false;
    url.Trim();
    url.Replace(L'\\', L'/');
    tagURLPROTOCOLS protocol = GetUrlProtocol(url);
    if (url.CompareNoCase(GetAppropriateProtocol(protocol)) == 0) return false;
    if (protocol == URLPROTOCOL_UNKNOWN) {
        if (url.Find(L"://") >= 0) return false;
        if (url.Find(L'/') < 0 && url.Find(L"www.") < 0 && url.Find(L"WWW.") < 0) return false;
        url = L"http://" + url;
    }
    return true;
}
