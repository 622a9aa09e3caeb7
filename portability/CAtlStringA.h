// CAtlStringA: the byte-string twin of CAtlString, for text that goes to or
// comes from POSIX calls, files, command lines and narrow protocol fields.
// Same block layout, sharing, copy-on-write, locking and exact-size growth as
// CAtlString: both are CAtlStringT (CAtlStringCore.h), which holds the shared
// members; only the differences are noted here and in CAtlStringTraitsA.
//
// The bytes held are whatever was put in; no operation records the encoding.
// Conversions FROM WIDE TEXT differ by operation - a frequent trap:
//  - UTF-8: the constructor from const wchar_t* (a surrogate code point gives
//    an empty string), Tokenize with wide delimiters, Compare/CompareNoCase/
//    Collate/CollateNoCase and the comparison operators with a wide operand.
//  - Low 8 bits of each character (anything above 0xFF is garbled): the
//    constructors from const CAtlString&, (const wchar_t*, int) and
//    (wchar_t, int), operator= from const CAtlString&, const wchar_t* and
//    wchar_t, operator+= from const wchar_t* and wchar_t, and operator+ with
//    a wide operand.
//
// Differences from CAtlString besides those conversions:
//  - ReleaseBuffer(-1) never measures: it keeps the current length.
//  - Find with an empty searched text returns the start (not -1), unless the
//    start is not below the length; a negative start searches from 0.
//  - Format uses vsnprintf with no rewriting: "%s" takes a char*.
//  - Delete also returns the length BEFORE the deletion.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdarg>
#include <cstdio>

#include "CAtlString.h"

typedef CAtlStringDataT<char> CAtlStringDataA;
typedef CAtlStringInitDataT<char> CAtlStringInitDataA;
// The shared empty block {-1, 0, 0} followed by one 0 byte.
extern CAtlStringInitDataA _afxInitDataA;
extern const char* _afxPchANil;
extern const char afxChANil;

// What the narrow string does in its own way: wide text cut to the low 8
// bits of each character, QString as UTF-8, vsnprintf with no rewriting of
// the format, and the rules in which it differs from the wide twin.
struct CAtlStringTraitsA {
    typedef char XCHAR;
    typedef wchar_t YCHAR;

    static CAtlStringInitDataA& Nil() { return _afxInitDataA; }

    // The low 8 bits of a wide character.
    static char FromOther(wchar_t ch) { return static_cast<char>(ch); }
    static int FromOther(const wchar_t* pch, int nLength, char* dst) {
        for (int i = 0; i < nLength; ++i) dst[i] = FromOther(pch[i]);
        return nLength;
    }
    static QString ToQString(const char* psz) { return QString::fromUtf8(psz); }
    static QByteArray FromQString(const QString& qs) { return qs.toUtf8(); }

    // No rewriting: "%s" takes a char*.
    template <class S>
    static const char* PrepareFormat(const char* pszFormat, S&) {
        return pszFormat;
    }
    // One vsnprintf pass; a negative result is an encoding error, which no
    // size cures.
    static int FormatOnce(char* buf, size_t size, const char* pszFormat, va_list args, bool& bHopeless) {
        int result = vsnprintf(buf, size, pszFormat, args);
        bHopeless = result < 0;
        return result;
    }

    static constexpr bool kReleaseBufferMeasures = false;    // ReleaseBuffer(-1) keeps the length
    static constexpr bool kFindCharFromNegativeStart = true;  // Find(ch, -n) searches from 0
    static constexpr bool kFindEmptyTextAtStart = true;       // Find("", start) gives start
    static constexpr bool kReverseStopsAtNul = true;          // MakeReverse: bytes before the first 0
    static constexpr bool kDeleteIntoNewBlock = false;        // Delete moves within the block
};

class CAtlStringA : public CAtlStringT<CAtlStringA, CAtlStringTraitsA> {
    typedef CAtlStringT<CAtlStringA, CAtlStringTraitsA> Base;

public:
    // Construction. Inherited: (const char*) (null or "" give empty),
    // (const char*, int n) (exactly n bytes), (char, int), (wchar_t, int) and
    // (const wchar_t*, int) (low 8 bits of each character), (const QString&)
    // (UTF-8).
    using Base::Base;
    CAtlStringA() {}
    CAtlStringA(const CAtlStringA& stringSrc) = default;
    CAtlStringA(const wchar_t* psz);           // UTF-8; null, "" or a surrogate give empty
    CAtlStringA(const CAtlString& stringSrc);  // low 8 bits of each character

    // Assignment; also inherited: from const char*, char, wchar_t (low 8
    // bits) and const QString& (UTF-8).
    CAtlStringA& operator=(const CAtlStringA& stringSrc) = default;
    using Base::operator=;
    CAtlStringA& operator=(const CAtlString& stringSrc);  // low 8 bits
    CAtlStringA& operator=(const wchar_t* psz);           // low 8 bits (not UTF-8!)

    // UTF-8 decoding, as CAtlString(const CAtlStringA&). Not const on purpose:
    // that way a copy-initialisation of a CAtlString from a CAtlStringA is
    // not ambiguous with that constructor.
    operator CAtlString();

    // strcmp / strcasecmp; a wide text is made narrow as UTF-8 first.
    using Base::Collate;
    using Base::CollateNoCase;
    using Base::Compare;
    using Base::CompareNoCase;
    int Compare(const CAtlStringA& str) const { return Compare(str.GetString()); }
    int Compare(const wchar_t* psz) const { return Compare(CAtlStringA(psz)); }
    int CompareNoCase(const CAtlStringA& str) const { return CompareNoCase(str.GetString()); }
    int CompareNoCase(const wchar_t* psz) const { return CompareNoCase(CAtlStringA(psz)); }
    int Collate(const CAtlStringA& str, bool bCaseSensitive) const {
        return bCaseSensitive ? Compare(str) : CompareNoCase(str);
    }
    int Collate(const wchar_t* psz, bool bCaseSensitive) const {
        return bCaseSensitive ? Compare(psz) : CompareNoCase(psz);
    }
    int CollateNoCase(const CAtlStringA& str) const { return CompareNoCase(str); }
    int CollateNoCase(const wchar_t* psz) const { return CompareNoCase(psz); }

    // Left of the leading run of bytes in (or not in) the set.
    CAtlStringA SpanIncluding(const char* pszCharSet) const;
    CAtlStringA SpanExcluding(const char* pszCharSet) const;
    using Base::Tokenize;
    CAtlStringA Tokenize(const wchar_t* pszTokens, int& iStart) const;  // delimiters as UTF-8

    // vsnprintf with no rewriting of the format (the wide twin's loop
    // otherwise); declared here for the compiler's printf checks.
    void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

    // Comparison with a narrow C text; '>' has no such form.
    friend bool operator==(const CAtlStringA& s1, const char* s2) { return s1.Compare(s2) == 0; }
    friend bool operator!=(const CAtlStringA& s1, const char* s2) { return s1.Compare(s2) != 0; }
    friend bool operator<(const CAtlStringA& s1, const char* s2) { return s1.Compare(s2) < 0; }
    friend bool operator<=(const CAtlStringA& s1, const char* s2) { return s1.Compare(s2) <= 0; }
    friend bool operator>=(const CAtlStringA& s1, const char* s2) { return s1.Compare(s2) >= 0; }
    friend bool operator==(const char* s1, const CAtlStringA& s2) { return s2.Compare(s1) == 0; }
    friend bool operator!=(const char* s1, const CAtlStringA& s2) { return s2.Compare(s1) != 0; }
    friend bool operator<(const char* s1, const CAtlStringA& s2) { return s2.Compare(s1) > 0; }
    friend bool operator<=(const char* s1, const CAtlStringA& s2) { return s2.Compare(s1) >= 0; }
    friend bool operator>=(const char* s1, const CAtlStringA& s2) { return s2.Compare(s1) <= 0; }

    // A wide string's characters cut to 8 bits.
    friend CAtlStringA operator+(const CAtlStringA& string1, const CAtlString& string2) {
        return string1 + string2.GetString();
    }
    friend CAtlStringA operator+(const CAtlString& string1, const CAtlStringA& string2) {
        return string1.GetString() + string2;
    }
};
static_assert(sizeof(CAtlStringA) == sizeof(char*), "one pointer to the characters");
extern template class CAtlStringT<CAtlStringA, CAtlStringTraitsA>;

const CAtlStringA& AfxGetEmptyStringA();

void ConstructElements(CAtlStringA* pElements, int nCount);
void DestructElements(CAtlStringA* pElements, int nCount);
void CopyElements(CAtlStringA* pDest, const CAtlStringA* pSrc, int nCount);
