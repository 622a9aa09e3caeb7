// CAtlString: value-semantics string of 32-bit wide characters (one code
// point per character) with the member set of the MFC/ATL string class.
//
// An object holds one pointer: the first character of a reference-counted
// block (CAtlStringData header followed by the characters). Copies share the
// block and cost one atomic increment; the characters are copied on the first
// change (copy-on-write). Objects that share a block may be copied, changed
// and destroyed on different threads; one object must not be used by two
// threads while one of them changes it.
//
// Blocks are sized exactly (no spare room): a loop of single-character
// appends reallocates on every append; use GetBuffer(n) to build in place.
//
// Narrow text (const char*, CAtlStringA) is decoded as strict UTF-8; decoding
// stops at the first ill-formed sequence. A single char is widened as a
// signed byte (0x80..0xFF become -128..-1).
//
// The members shared with CAtlStringA (buffer control, search, extraction,
// modification, comparison, formatting, the operators + == != < > <= >=
// between strings and with wide C texts) are those of CAtlStringT in
// CAtlStringCore.h; this class adds the conversions from narrow text.
//
// Where this class differs from MFC, callers should look out for:
//  - GetBuffer() without an argument does NOT make the block private: the
//    pointer is for reading only. Use GetBuffer(n) to write.
//  - ReleaseBuffer(-1) measures the text only when the current length is 0;
//    otherwise it keeps the current length.
//  - Delete returns the length BEFORE the deletion.
//  - Find with an empty searched text returns -1.
//  - Format: "%s" takes a wide C text (it is rewritten to "%ls"); "%5s",
//    "%-10s", "%S" and "%hs" are left as they are ("%5s" takes a char*).
#pragma once

#include <QString>
#include <QVector>
#include <cstdarg>
#include <cstddef>

#include "CAtlStringCore.h"

class CAtlString;
class CAtlStringA;

typedef CAtlStringDataT<wchar_t> CAtlStringData;
typedef CAtlStringInitDataT<wchar_t> CAtlStringInitData;
// The shared empty block {-1, 0, 0} followed by one 0 character.
extern CAtlStringInitData _afxInitData;
// Points at the character of the shared empty block.
extern const wchar_t* _afxPchNil;
// A 0 character used as an empty source text.
extern const wchar_t afxChNil;

// What the wide string does in its own way (the C library function of each
// width is chosen by overload in CAtlStringCore.h): UTF-8 decoding of narrow
// text, a single char widened as a signed byte, QString by code points, the
// "%s" rewriting and vswprintf of its formatting.
struct CAtlStringTraitsW {
    typedef wchar_t XCHAR;
    typedef char YCHAR;

    static CAtlStringInitData& Nil() { return _afxInitData; }

    // A char is widened as a signed byte: 0x80..0xFF become -128..-1.
    static wchar_t FromOther(char ch) { return static_cast<wchar_t>(static_cast<signed char>(ch)); }
    // Strict UTF-8 decoding of n bytes into dst (room for n characters);
    // stops at the first ill-formed or truncated sequence. Returns the
    // number of characters.
    static int FromOther(const char* pch, int nBytes, wchar_t* dst);
    static QString ToQString(const wchar_t* psz);
    static QVector<uint> FromQString(const QString& qs) { return qs.toUcs4(); }

    // "%s" takes a wide C text, as the MFC format does: it is rewritten to
    // "%ls" (and nothing else is).
    template <class S>
    static const wchar_t* PrepareFormat(const wchar_t* pszFormat, S& rewritten) {
        rewritten = pszFormat;
        rewritten.Replace(L"%s", L"%ls");
        return rewritten.GetString();
    }
    // One vswprintf pass; bHopeless when an argument cannot be converted
    // (that fails at every size).
    static int FormatOnce(wchar_t* buf, size_t size, const wchar_t* pszFormat, va_list args, bool& bHopeless);

    static constexpr bool kReleaseBufferMeasures = true;
    static constexpr bool kFindCharFromNegativeStart = false;
    static constexpr bool kFindEmptyTextAtStart = false;
    static constexpr bool kReverseStopsAtNul = false;
    static constexpr bool kDeleteIntoNewBlock = true;
};

class CAtlString : public CAtlStringT<CAtlString, CAtlStringTraitsW> {
    typedef CAtlStringT<CAtlString, CAtlStringTraitsW> Base;

public:
    // Construction. Inherited: (const wchar_t*) (null or "" give the shared
    // empty value), (const wchar_t*, int n) (exactly n characters),
    // (wchar_t, int), (char ch, int) (ch widened as a signed byte),
    // (const char*, int n) (exactly n bytes of UTF-8), (const QString&) (one
    // character per code point).
    using Base::Base;
    CAtlString() {}
    CAtlString(const CAtlString& stringSrc) = default;
    CAtlString(const char* psz);               // UTF-8; null or "" give empty
    CAtlString(const CAtlStringA& stringSrc);  // UTF-8

    // Assignment; also inherited: from const wchar_t*, wchar_t, char and
    // const QString&.
    CAtlString& operator=(const CAtlString& stringSrc) = default;
    using Base::operator=;
    CAtlString& operator=(const char* psz);  // UTF-8; null or "" empty the string (Empty)
    CAtlString& operator=(const CAtlStringA& stringSrc);

    // Appending; operator+= from strings, wide and narrow texts and
    // characters, and Append for wide text, are inherited.
    using Base::Append;
    CAtlString& Append(const char* psz) { return *this += psz; }
    CAtlString& Append(const char* pch, int nLength);

    // Search with narrow arguments: a char widened as a signed byte, a text
    // or set decoded from UTF-8.
    using Base::Find;
    using Base::FindOneOf;
    using Base::ReverseFind;
    int Find(char ch, int nStart = 0) const { return Find(CAtlStringTraitsW::FromOther(ch), nStart); }
    int Find(const char* pszSub, int nStart = 0) const;
    int ReverseFind(char ch) const { return ReverseFind(CAtlStringTraitsW::FromOther(ch)); }
    int FindOneOf(const char* pszCharSet) const;

    // Trimming with narrow arguments. A byte at or above 0x80 (no UTF-8 text
    // on its own) trims nothing.
    using Base::TrimLeft;
    using Base::TrimRight;
    void TrimLeft(char chTarget);
    void TrimRight(char chTarget);
    void TrimLeft(const char* pszTargets);
    void TrimRight(const char* pszTargets);
};
static_assert(sizeof(CAtlString) == sizeof(wchar_t*), "one pointer to the characters");
extern template class CAtlStringT<CAtlString, CAtlStringTraitsW>;

// A process-wide string pointing at the shared empty block.
const CAtlString& AfxGetEmptyString();

// The text with each character cut to its low 8 bits, in a function-local
// static string: valid until the next call of the same overload; not
// reentrant.
const char* CAtlStringToAscii(const wchar_t* psz);
const char* CAtlStringToAscii(const CAtlString& str);

// Element helpers for the collection templates: p points at raw storage for
// ConstructElements.
void ConstructElements(CAtlString* pElements, int nCount);
void DestructElements(CAtlString* pElements, int nCount);
void CopyElements(CAtlString* pDest, const CAtlString* pSrc, int nCount);

#include "CAtlStringA.h"
