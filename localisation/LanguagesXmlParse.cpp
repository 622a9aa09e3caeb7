/*
 * Reads language lists from disk and hands them to TinyXML or QDom only after size and nesting
 * checks. Both loaders get their bytes from ReadLanguagesXmlFile and run ScanXmlShape ahead of the
 * parser. On the TinyXML path LoadLanguagesXml unifies line ends, then ParseLanguagesXml repairs
 * the UTF-8, scans and pads the copy; on the QDom path the bytes are decoded first and the decoded
 * text is scanned. The scan has to see the markup the parser will see, so a step that alters the
 * text belongs before it.
 */
#include "LanguagesXmlParse.h"

#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QTextCodec>

#include <cstring>

#include "RegularFile.h"

namespace localisation {

namespace {

// A UTF-8 sequence is at most four bytes; TinyXML may also look two bytes
// ahead for a byte-order mark where it stops.
const size_t kTerminatorPadding = 8;

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at text[i], 0 when ill-formed.
size_t SequenceLength(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;   // no overlong forms
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) return 0;
    return length;
}

// The text with each byte of an ill-formed UTF-8 sequence replaced by U+FFFD.
std::string WellFormedUtf8(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = SequenceLength(text, i);
        if (length == 0) {
            result += kReplacement;
            // Moves on by one byte only, so the bytes after a bad lead byte are judged afresh: in
            // "\xE2<a" the '<' survives as markup. Each replaced byte becomes three, so the result
            // can outgrow the input.
            ++i;
        } else {
            result.append(text, i, length);
            i += length;
        }
    }
    return result;
}

bool StartsWith(const std::string& text, size_t at, const char* prefix) {
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

}  // namespace

bool ReadLanguagesXmlFile(const char* path, std::string& bytes) {
    return path && ReadRegularFile(path, bytes, kMaxLanguagesXmlBytes);
}

XmlShape ScanXmlShape(const std::string& text, int maxDepth, bool refuseDocumentType) {
    const size_t n = text.size();
    int depth = 0;
    size_t i = 0;
    // Moves i past the first `end` at or after `from`; false when there is
    // none (the rest is all one construct, so nothing deeper follows).
    auto skipPast = [&](size_t from, const char* end) {
        const size_t at = text.find(end, from);
        if (at == std::string::npos) return false;
        i = at + std::strlen(end);
        return true;
    };
    while (i < n) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (StartsWith(text, i, "<!--")) {
            if (!skipPast(i + 4, "-->")) break;
        } else if (StartsWith(text, i, "<![CDATA[")) {
            if (!skipPast(i + 9, "]]>")) break;
        } else if (StartsWith(text, i, "<!")) {
            if (refuseDocumentType) return XmlShape::HasDocumentType;
            if (!skipPast(i + 2, ">")) break;
        } else if (StartsWith(text, i, "<?")) {
            // Ends at the first '>', not at "?>", so whatever follows that '>' is counted as
            // markup.
            if (!skipPast(i + 2, ">")) break;
        } else if (StartsWith(text, i, "</")) {
            // A stray end tag at level 0 must not push the depth below zero, or later start tags
            // would be undercounted.
            if (depth > 0) --depth;
            if (!skipPast(i + 2, ">")) break;
        } else {
            // Counted before "/>" is looked for, so with maxDepth 1 the text "<a><b/></a>" is
            // TooDeep: b brings the depth to 2 before it closes itself.
            if (++depth > maxDepth) return XmlShape::TooDeep;
            // The tag ends at the first '>' outside a quoted value.
            char quote = 0;
            size_t j = i + 1;
            for (; j < n; ++j) {
                const char c = text[j];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (j >= n) break;
            if (text[j - 1] == '/') --depth;
            i = j + 1;
        }
    }
    // Acceptable speaks of depth and document type only; tag names are not matched, so "<a></b>"
    // passes and is left to the parser.
    return XmlShape::Acceptable;
}

bool ParseLanguagesXml(const std::string& text, TiXmlDocument* doc, TiXmlEncoding encoding) {
    if (!doc) return false;
    // Measures up to the first NUL, so the size cap, the scan and the parser all work on the same
    // stretch of text.
    const size_t length = std::strlen(text.c_str());
    if (length > kMaxLanguagesXmlBytes) return false;
    std::string padded = WellFormedUtf8(std::string(text.c_str(), length));
    if (ScanXmlShape(padded, kMaxLanguagesXmlDepth, false) != XmlShape::Acceptable) return false;
    padded.append(kTerminatorPadding, '\0');
    doc->Parse(padded.c_str(), nullptr, encoding);
    return !doc->Error();
}

bool LoadLanguagesXml(const char* path, TiXmlDocument* doc, TiXmlEncoding encoding) {
    if (!path || !doc) return false;
    // Cleared before the read, so a refused or missing file does not leave earlier content in the
    // document.
    doc->Clear();
    std::string bytes;
    if (!ReadLanguagesXmlFile(path, bytes) || bytes.empty()) return false;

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

DomLoad LoadLanguagesDom(const QString& path, QDomDocument* doc, QString* message, int* line, int* column) {
    if (!doc) return DomLoad::Refused;
    std::string bytes;
    if (!ReadLanguagesXmlFile(QFile::encodeName(path).constData(), bytes)) return DomLoad::Refused;
    // fromRawData does not copy, so bytes must stay alive and unchanged while raw is in use. The
    // size cap keeps the length within an int.
    const QByteArray raw = QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size()));
    QString text = QTextCodec::codecForUtfText(raw, QTextCodec::codecForName("UTF-8"))->toUnicode(raw);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    if (ScanXmlShape(text.toStdString(), kMaxLanguagesXmlDepth, true) != XmlShape::Acceptable)
        return DomLoad::Refused;
    QString ownMessage;
    int ownLine = 0;
    int ownColumn = 0;
    if (!doc->setContent(text, true, message ? message : &ownMessage, line ? line : &ownLine,
                         column ? column : &ownColumn))
        return DomLoad::NotWellFormed;
    return DomLoad::Loaded;
}

}  // namespace localisation
