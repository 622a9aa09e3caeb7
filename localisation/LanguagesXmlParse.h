// Reading and parsing "languages.xml" with bounds a hostile file cannot
// pass.
//
// The file may sit in the working folder, so it is not trusted. It is opened
// without blocking and must be a regular file of at most
// kMaxLanguagesXmlBytes; a text nested deeper than kMaxLanguagesXmlDepth is
// refused before a parser sees it (both parsers recurse per level and run out
// of stack on some ten thousand levels). A refused file reads like a missing
// one.
//
// TinyXML steps over a UTF-8 sequence by the length its lead byte announces,
// so a sequence cut short by a NUL, by the end of the text or by a markup
// byte would make it step over that byte. It therefore gets the text up to
// its first NUL, with each byte of an ill-formed sequence replaced by U+FFFD,
// followed by zero bytes: every byte of markup it sees is one the depth check
// saw.
//
// The LanguagePacks reader (QDom) also refuses a document type declaration:
// the file format needs none, and entity definitions live there.
#pragma once

// Debian's TinyXML is built with TIXML_USE_STL; the headers must agree.
#ifndef TIXML_USE_STL
#define TIXML_USE_STL
#endif
#include <tinyxml.h>

#include <QString>

#include <cstddef>
#include <string>

class QDomDocument;

namespace localisation {

const size_t kMaxLanguagesXmlBytes = 1024 * 1024;
const int kMaxLanguagesXmlDepth = 64;

// Reads the regular file at `path` (at most kMaxLanguagesXmlBytes) into
// `bytes`; false (and `bytes` empty) otherwise.
bool ReadLanguagesXmlFile(const char* path, std::string& bytes);

enum class XmlShape { Acceptable, TooDeep, HasDocumentType };
// Scans the markup of `text` the way the parsers read it: comments, CDATA
// sections, processing instructions, declarations and quoted attribute
// values do not count; a start tag opens a level, an end tag or "/>" closes
// it. TooDeep when more than `maxDepth` levels are open at once;
// HasDocumentType, with `refuseDocumentType`, for any "<!" that is neither a
// comment nor a CDATA section.
XmlShape ScanXmlShape(const std::string& text, int maxDepth, bool refuseDocumentType);

// Parses `text` up to its first NUL into `doc`; true when it is well formed.
// False, without parsing, for a text above the size cap or nested too deep.
bool ParseLanguagesXml(const std::string& text, TiXmlDocument* doc, TiXmlEncoding encoding);

// Reads the file at `path` (UTF-8), turns "\r\n" and a lone "\r" into "\n"
// as TiXmlDocument::LoadFile does, and parses it; false when the file is
// missing, refused, empty, unreadable or not well formed.
bool LoadLanguagesXml(const char* path, TiXmlDocument* doc, TiXmlEncoding encoding);

enum class DomLoad { Loaded, Refused, NotWellFormed };
// Reads the file at `path` into `doc` through QDom (namespace processing
// on). The bytes are decoded once (UTF-16 and UTF-32 by their byte-order
// mark, UTF-8 otherwise) and the parser gets exactly the decoded text that
// was checked. Refused: missing, not a regular file, above the size cap,
// nested too deep or carrying a document type. NotWellFormed fills the
// parser's message, line and column.
DomLoad LoadLanguagesDom(const QString& path, QDomDocument* doc, QString* message = nullptr, int* line = nullptr,
                         int* column = nullptr);

}  // namespace localisation
