// Shape test for locale codes read from language list files.
//
// A code names a folder under the languages folder and goes into web
// addresses, and a languages.xml in the working directory takes part in every
// lookup. So a code is accepted only when it looks like one: ASCII letters,
// optionally followed by parts that start with '_' or '-' and hold ASCII
// letters and digits ("de", "pt_BR", "zh-Hant", "es-419").
#pragma once

namespace localisation {

bool IsLanguageCodeShaped(const char* code);

// True when a row of languages.xml may be used for a lookup from key
// attribute to wanted attribute: whenever either of them is "Code", the row's
// "Code" must have the shape of a code.
bool RowCodeAcceptable(const char* rowCode, const char* keyAttribute, const char* wantedAttribute);

}  // namespace localisation
