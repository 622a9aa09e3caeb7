/*
 * Checks a locale code with a single pass over its characters and applies that check to a row only
 * when the lookup reads or matches "Code".
 */
#include "LanguageCodeShape.h"

#include <cstring>

namespace localisation {
namespace {
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool IsLanguageCodeShaped(const char* code) {
    if (!code || !IsAsciiLetter(*code)) return false;
    const char* p = code;
    while (IsAsciiLetter(*p)) ++p;
    while (*p) {
        if (*p != '_' && *p != '-') return false;
        ++p;
        // Each separator needs at least one letter or digit after it, so "de_" and "pt__BR" fail
        // here, the first on the terminating NUL.
        if (!IsAsciiLetter(*p) && !IsAsciiDigit(*p)) return false;
        while (IsAsciiLetter(*p) || IsAsciiDigit(*p)) ++p;
    }
    return true;
}

bool RowCodeAcceptable(const char* rowCode, const char* keyAttribute, const char* wantedAttribute) {
    const bool involvesCode = (keyAttribute && std::strcmp(keyAttribute, "Code") == 0) ||
                              (wantedAttribute && std::strcmp(wantedAttribute, "Code") == 0);
    return !involvesCode || IsLanguageCodeShaped(rowCode);
}

}  // namespace localisation
