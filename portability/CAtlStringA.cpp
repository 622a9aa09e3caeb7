// The narrow string's own members: conversions from wide text, the members
// only it has and the free functions. The shared members are in
// CAtlStringCore.cpp.
#include "CAtlStringA.h"

#include <cstdlib>

#include "UniCharUtils.h"

CAtlStringInitDataA _afxInitDataA = {{{-1}, 0, 0}, 0};
const char* _afxPchANil = &_afxInitDataA.chNil;
const char afxChANil = 0;

// ---- conversions from wide text ----

CAtlStringA::CAtlStringA(const wchar_t* psz) {
    // Measured first because a character takes one to four bytes in UTF-8. A result of 0 or less
    // skips the allocation and leaves the string empty.
    int nLen = MultiByteLength(psz);
    if (nLen > 0) {
        AllocBuffer(nLen);
        SetLength(WCA32toCA(psz, m_pchData, nLen));
    }
}

// Goes through assignment, so unlike the constructor above it cuts characters: U+20AC becomes the
// byte 0xAC, not E2 82 AC.
CAtlStringA::CAtlStringA(const CAtlString& stringSrc) { *this = stringSrc; }

// Passes only the pointer, so the length is measured again and the text ends at the first zero
// character.
CAtlStringA& CAtlStringA::operator=(const CAtlString& stringSrc) { return *this = stringSrc.GetString(); }

CAtlStringA& CAtlStringA::operator=(const wchar_t* psz) {
    AssignCopy(psz ? atlstring::Length(psz) : 0, psz);
    return *this;
}

// The const cast rules out this non-const operator and leaves the decoding constructor.
CAtlStringA::operator CAtlString() { return CAtlString(static_cast<const CAtlStringA&>(*this)); }

// ---- narrow-only members ----

CAtlStringA CAtlStringA::SpanIncluding(const char* pszCharSet) const {
    // With the set "0123456789", "123abc" gives "123".
    return Left(atlstring::SpanIncluding(m_pchData, NonNull(pszCharSet)));
}

// With the set "=", "key=value" gives "key".
CAtlStringA CAtlStringA::SpanExcluding(const char* pszCharSet) const {
    return Left(atlstring::SpanExcluding(m_pchData, NonNull(pszCharSet)));
}

CAtlStringA CAtlStringA::Tokenize(const wchar_t* pszTokens, int& iStart) const {
    // This call owns the converted delimiters and must free them only after the narrow Tokenize
    // has returned. iStart is passed on by reference, so the caller's position advances.
    char* utf8 = makeCAfromWCA32(pszTokens);
    CAtlStringA token = Tokenize(utf8, iStart);
    free(utf8);
    return token;
}

void CAtlStringA::Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CAtlStringA::AppendFormat(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    AppendFormatV(pszFormat, args);
    va_end(args);
}

// ---- free functions ----

const CAtlStringA& AfxGetEmptyStringA() { return CAtlStringA::EmptyString(); }

// Qualified for the same reason as the wide versions: to reach the template instead of recursing.
void ConstructElements(CAtlStringA* pElements, int nCount) { atlstring::ConstructElements(pElements, nCount); }
void DestructElements(CAtlStringA* pElements, int nCount) { atlstring::DestructElements(pElements, nCount); }
void CopyElements(CAtlStringA* pDest, const CAtlStringA* pSrc, int nCount) {
    atlstring::CopyElements(pDest, pSrc, nCount);
}
