#include "LanguagesXmlParse.h"

#include <cstdio>
#include <cstring>

namespace localisation {

namespace {

// A UTF-8 sequence is at most four bytes; TinyXML may also look two bytes
// ahead for a byte-order mark where it stops.
const size_t kTerminatorPadding = 8;

}  // namespace

bool ParseLanguagesXml(const std::string& text, TiXmlDocument* doc, TiXmlEncoding encoding) {
    if (!doc) return false;
    std::string padded(text.c_str(), std::strlen(text.c_str()));
    padded.append(kTerminatorPadding, '\0');
    doc->Parse(padded.c_str(), nullptr, encoding);
    return !doc->Error();
}

bool LoadLanguagesXml(const char* path, TiXmlDocument* doc, TiXmlEncoding encoding) {
    if (!path || !doc) return false;
    doc->Clear();
    FILE* file = std::fopen(path, "rbe");
    if (!file) return false;
    std::string bytes;
    char chunk[8192];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || bytes.empty()) return false;

    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            text += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            text += bytes[i];
        }
    }
    return ParseLanguagesXml(text, doc, encoding);
}

}  // namespace localisation
