// Parsing "languages.xml" with TinyXML without letting it read past the text.
//
// TinyXML steps over a UTF-8 sequence by the length its lead byte announces,
// so a sequence cut short by a NUL or by the end of the text makes it step
// over the terminator and parse whatever memory follows. These helpers give
// it the text up to its first NUL followed by zero bytes, enough for any
// such step (at most three bytes past the end) to land on a terminator.
#pragma once

// Debian's TinyXML is built with TIXML_USE_STL; the headers must agree.
#ifndef TIXML_USE_STL
#define TIXML_USE_STL
#endif
#include <tinyxml.h>

#include <string>

namespace localisation {

// Parses `text` up to its first NUL into `doc`; true when it is well formed.
bool ParseLanguagesXml(const std::string& text, TiXmlDocument* doc, TiXmlEncoding encoding);

// Reads the file at `path` (UTF-8), turns "\r\n" and a lone "\r" into "\n"
// as TiXmlDocument::LoadFile does, and parses it; false when the file is
// missing, empty, unreadable or not well formed.
bool LoadLanguagesXml(const char* path, TiXmlDocument* doc, TiXmlEncoding encoding);

}  // namespace localisation
