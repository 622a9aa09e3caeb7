// The wide string's own members: conversions from narrow text, the wide
// formatting pass and the free functions. The shared members are in
// CAtlStringCore.cpp.
#include "CAtlString.h"
#include "CAtlStringTesting.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "UniCharUtils.h"

CAtlStringInitData _afxInitData = {{{-1}, 0, 0}, 0};
// Set from a constant address, so it is valid before constructors of static objects run.
const wchar_t* _afxPchNil = &_afxInitData.chNil;
// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this unit.
const wchar_t afxChNil = 0;

namespace {
// Formatting passes made by FormatOnce, for tests.
std::atomic<unsigned long> g_wideFormatPasses{0};

// The character a single UTF-8 byte stands for; 0 when it stands for none.
wchar_t CharOfByte(char ch) { return static_cast<unsigned char>(ch) < 0x80 ? static_cast<wchar_t>(ch) : 0; }
}  // namespace

// ---- traits ----

int CAtlStringTraitsW::FromOther(const char* pch, int nBytes, wchar_t* dst) { return CAtoWCA32(pch, dst, nBytes); }

// The cast relies on wchar_t having 32 bits. Code points above 0xFFFF become two UTF-16 units, so
// the QString can be longer than the source.
QString CAtlStringTraitsW::ToQString(const wchar_t* psz) {
    return QString::fromUcs4(reinterpret_cast<const uint*>(psz), atlstring::Length(psz));
}

// A pass may use up args, so each retry needs a fresh copy of the argument list.
int CAtlStringTraitsW::FormatOnce(wchar_t* buf, size_t size, const wchar_t* pszFormat, va_list args,
                                  bool& bHopeless) {
    // vswprintf returns a negative value both for a buffer that is too small and for an
    // unconvertible argument; only errno tells them apart. An EILSEQ left by an earlier call would
    // make a curable failure look hopeless.
    errno = 0;
    // Relaxed order is enough, since the counter guards no other data.
    g_wideFormatPasses.fetch_add(1, std::memory_order_relaxed);
    int result = vswprintf(buf, size, pszFormat, args);
    bHopeless = errno == EILSEQ;  // an unconvertible argument fails at every size
    return result;
}

// ---- conversions from narrow text ----

CAtlString::CAtlString(const char* psz) {
    if (psz && *psz) AssignCopy(atlstring::Length(psz), psz);
}

// The length comes from the source object and counts bytes, not characters.
CAtlString::CAtlString(const CAtlStringA& stringSrc) { AssignCopy(stringSrc.GetLength(), stringSrc.GetString()); }

CAtlString& CAtlString::operator=(const char* psz) {
    if (!psz || !*psz)
        Empty();
    else
        AssignCopy(atlstring::Length(psz), psz);
    return *this;
}

CAtlString& CAtlString::operator=(const CAtlStringA& stringSrc) {
    AssignCopy(stringSrc.GetLength(), stringSrc.GetString());
    return *this;
}

// A null pointer or a length of 0 or less leaves the string unchanged. nLength counts bytes of
// UTF-8.
CAtlString& CAtlString::Append(const char* pch, int nLength) {
    if (pch && nLength > 0) ConcatInPlace(nLength, pch);
    return *this;
}

// Searches with the decoded text, so nStart and the result count characters, not bytes of UTF-8.
int CAtlString::Find(const char* pszSub, int nStart) const {
    atlstring::CConvertedText<CAtlStringTraitsW> sub(pszSub);
    return Find(sub.Get(), nStart);
}

int CAtlString::FindOneOf(const char* pszCharSet) const {
    atlstring::CConvertedText<CAtlStringTraitsW> set(pszCharSet);
    return FindOneOf(set.Get());
}

// CharOfByte gives 0 for a zero byte as well as for 0x80 and above, so neither trims anything;
// Find(char) widens such bytes as signed instead.
void CAtlString::TrimLeft(char chTarget) {
    if (wchar_t ch = CharOfByte(chTarget)) TrimLeft(ch);
}

void CAtlString::TrimRight(char chTarget) {
    if (wchar_t ch = CharOfByte(chTarget)) TrimRight(ch);
}

// Decoding first makes a multi-byte character one target rather than several separate bytes.
void CAtlString::TrimLeft(const char* pszTargets) {
    atlstring::CConvertedText<CAtlStringTraitsW> set(pszTargets);
    TrimLeft(set.Get());
}

void CAtlString::TrimRight(const char* pszTargets) {
    atlstring::CConvertedText<CAtlStringTraitsW> set(pszTargets);
    TrimRight(set.Get());
}

// ---- free functions ----

const CAtlString& AfxGetEmptyString() { return CAtlString::EmptyString(); }

// Assignment from wide text keeps the low 8 bits, whereas constructing a CAtlStringA from psz
// would give UTF-8: U+20AC becomes the single byte 0xAC here.
const char* CAtlStringToAscii(const wchar_t* psz) {
    static CAtlStringA ascii;
    ascii = psz;
    return ascii.GetString();
}

// Has its own static, so a pointer from the other overload survives this call.
const char* CAtlStringToAscii(const CAtlString& str) {
    static CAtlStringA ascii;
    ascii = str;
    return ascii.GetString();
}

// The atlstring:: qualifier selects the shared template; an unqualified call would choose this
// function again and recurse.
void ConstructElements(CAtlString* pElements, int nCount) { atlstring::ConstructElements(pElements, nCount); }
void DestructElements(CAtlString* pElements, int nCount) { atlstring::DestructElements(pElements, nCount); }
void CopyElements(CAtlString* pDest, const CAtlString* pSrc, int nCount) {
    atlstring::CopyElements(pDest, pSrc, nCount);
}

namespace CAtlStringTesting {
// The count covers all threads and is never reset, so the passes of one operation are the
// difference between two readings.
unsigned long WideFormatPasses() { return g_wideFormatPasses.load(); }
}  // namespace CAtlStringTesting
