// Frozen copy of the string classes as they were before their shared core
// (CAtlStringT), renamed CBaseString/CBaseStringA: the baseline of
// bench_strings only. Not built into any library or program; do not mend.
// CBaseStringA: the byte-string twin of CBaseString, for text that goes to or
// comes from POSIX calls, files, command lines and narrow protocol fields.
// Same block layout, sharing, copy-on-write, locking and exact-size growth as
// CBaseString (see CBaseString.h); only the differences are noted here.
//
// The bytes held are whatever was put in; no operation records the encoding.
// Conversions FROM WIDE TEXT differ by operation - a frequent trap:
//  - UTF-8: the constructor from const wchar_t* (a surrogate code point gives
//    an empty string), Tokenize with wide delimiters, Compare/CompareNoCase/
//    Collate/CollateNoCase and the comparison operators with a wide operand.
//  - Low 8 bits of each character (anything above 0xFF is garbled): the
//    constructors from const CBaseString&, (const wchar_t*, int) and
//    (wchar_t, int), operator= from const CBaseString&, const wchar_t* and
//    wchar_t, operator+= from const wchar_t* and wchar_t, and operator+ with
//    a wide operand.
//
// Differences from CBaseString besides those conversions:
//  - ReleaseBuffer(-1) never measures: it keeps the current length.
//  - Find with an empty searched text returns the start (not -1), unless the
//    start is not below the length; a negative start searches from 0.
//  - Format uses vsnprintf with no rewriting: "%s" takes a char*.
//  - Delete also returns the length BEFORE the deletion.
#pragma once

#include <QString>
#include <atomic>
#include <cstdarg>

#include "CBaseString.h"

struct CBaseStringDataA {
    std::atomic<int> nRefs;  // sharers; -1 for the shared empty block and a locked block
    int nDataLength;         // bytes held, terminator not counted
    int nAllocLength;        // bytes the block can hold, terminator not counted

    char* data() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(CBaseStringDataA) == 12, "three 32-bit fields");

// The shared empty block {-1, 0, 0} followed by one 0 byte.
struct CBaseStringInitDataA {
    CBaseStringDataA hdr;
    char chNil;
};
extern CBaseStringInitDataA _baseInitDataA;
extern const char* _basePchANil;
extern const char baseChANil;

class CBaseStringA {
public:
    CBaseStringA();
    CBaseStringA(const CBaseStringA& stringSrc);
    CBaseStringA(const char* psz);               // null or "" give empty
    CBaseStringA(const char* pch, int nLength);  // exactly nLength bytes
    CBaseStringA(char ch, int nRepeat);
    CBaseStringA(const wchar_t* psz);               // UTF-8; null, "" or a surrogate give empty
    CBaseStringA(const wchar_t* pch, int nLength);  // low 8 bits of each character
    CBaseStringA(wchar_t ch, int nRepeat);          // low 8 bits
    CBaseStringA(const CBaseString& stringSrc);      // low 8 bits of each character
    CBaseStringA(const QString& qs);                // UTF-8
    ~CBaseStringA();

    CBaseStringA& operator=(const CBaseStringA& stringSrc);
    CBaseStringA& operator=(const char* psz);
    CBaseStringA& operator=(char ch);
    CBaseStringA& operator=(const CBaseString& stringSrc);  // low 8 bits
    CBaseStringA& operator=(const wchar_t* psz);           // low 8 bits (not UTF-8!)
    CBaseStringA& operator=(wchar_t ch);                   // low 8 bits
    CBaseStringA& operator=(const QString& qs);            // UTF-8

    CBaseStringA& operator+=(char ch);
    CBaseStringA& operator+=(const CBaseStringA& string);
    CBaseStringA& operator+=(const char* psz);
    CBaseStringA& operator+=(const wchar_t* psz);  // low 8 bits
    CBaseStringA& operator+=(wchar_t ch);          // low 8 bits
    CBaseStringA& Append(const char* psz);
    CBaseStringA& Append(const char* pch, int nLength);
    CBaseStringA& Append(const CBaseStringA& string);

    int GetLength() const { return GetData()->nDataLength; }
    int GetAllocLength() const { return GetData()->nAllocLength; }
    bool IsEmpty() const { return GetData()->nDataLength == 0; }
    operator const char*() const { return m_pchData; }
    const char* GetString() const { return m_pchData; }
    // UTF-8 decoding, as CBaseString(const CBaseStringA&). Not const on purpose:
    // that way a copy-initialisation of a CBaseString from a CBaseStringA is
    // not ambiguous with that constructor.
    operator CBaseString();
    // The bytes before the first 0 byte, decoded as UTF-8.
    operator QString() const;
    char GetAt(int nIndex) const;
    char operator[](int nIndex) const { return GetAt(nIndex); }
    void SetAt(int nIndex, char ch);

    char* GetBuffer();  // for reading only: the block is NOT made private
    char* GetBuffer(int nMinBufLength);
    char* GetBufferSetLength(int nNewLength);
    // nNewLength -1 keeps the current length (nothing is measured).
    void ReleaseBuffer(int nNewLength = -1);
    void Truncate(int nNewLength);  // nothing when nNewLength is at or above the length
    void FreeExtra();
    char* LockBuffer();
    void UnlockBuffer();
    void Empty();

    // strcmp / strcasecmp; a wide text is made narrow as UTF-8 first.
    int Compare(const char* psz) const;
    int Compare(const CBaseStringA& str) const;
    int Compare(const wchar_t* psz) const;
    int CompareNoCase(const char* psz) const;
    int CompareNoCase(const CBaseStringA& str) const;
    int CompareNoCase(const wchar_t* psz) const;
    int Collate(const char* psz, bool bCaseSensitive) const;
    int Collate(const CBaseStringA& str, bool bCaseSensitive) const;
    int Collate(const wchar_t* psz, bool bCaseSensitive) const;
    int CollateNoCase(const char* psz) const;
    int CollateNoCase(const CBaseStringA& str) const;
    int CollateNoCase(const wchar_t* psz) const;

    // -1 when nStart is not below the length; a negative start searches from 0.
    int Find(char ch, int nStart = 0) const;
    // An empty searched text gives nStart.
    int Find(const char* pszSub, int nStart = 0) const;
    int Find(const CBaseStringA& strSub, int nStart = 0) const;
    int FindOneOf(const char* pszCharSet) const;
    int FindOneOf(const CBaseStringA& strCharSet) const;
    int ReverseFind(char ch) const;

    CBaseStringA Mid(int nFirst, int nCount) const;
    CBaseStringA Mid(int nFirst) const;
    CBaseStringA Left(int nCount) const;
    CBaseStringA Right(int nCount) const;
    CBaseStringA SpanIncluding(const char* pszCharSet) const;
    CBaseStringA SpanExcluding(const char* pszCharSet) const;
    // As CBaseString::Tokenize: the last token comes with iStart = -1.
    CBaseStringA Tokenize(const char* pszTokens, int& iStart) const;
    CBaseStringA Tokenize(const wchar_t* pszTokens, int& iStart) const;  // delimiters as UTF-8

    int Insert(int nIndex, char ch);
    int Insert(int nIndex, const char* pstr);
    int Delete(int nIndex, int nCount = 1);  // returns the length before the deletion
    int Replace(char chOld, char chNew);
    int Replace(const char* pszOld, const char* pszNew);  // an empty searched text: 0, no change
    int Remove(char chRemove);
    void MakeUpper();
    void MakeLower();
    void MakeReverse();
    void TrimLeft();
    void TrimRight();
    void Trim();
    void TrimLeft(char chTarget);
    void TrimRight(char chTarget);
    void TrimLeft(const char* pszTargets);
    void TrimRight(const char* pszTargets);

    // vsnprintf; the buffer starts at 256 bytes and doubles; it stops at
    // 16 MiB or on an encoding error, and then leaves the string unchanged.
    void FormatV(const char* pszFormat, va_list args);
    void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormatV(const char* pszFormat, va_list args);
    void AppendFormat(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

    static const int kMaxFormatLength = 16 * 1024 * 1024;

private:
    friend CBaseStringA operator+(const CBaseStringA&, const CBaseStringA&);
    friend CBaseStringA operator+(const CBaseStringA&, const char*);
    friend CBaseStringA operator+(const char*, const CBaseStringA&);
    friend CBaseStringA operator+(const CBaseStringA&, char);
    friend CBaseStringA operator+(char, const CBaseStringA&);
    friend CBaseStringA operator+(const CBaseStringA&, wchar_t);
    friend CBaseStringA operator+(wchar_t, const CBaseStringA&);
    friend CBaseStringA operator+(const CBaseStringA&, const wchar_t*);
    friend CBaseStringA operator+(const wchar_t*, const CBaseStringA&);
    friend CBaseStringA operator+(const CBaseStringA&, const CBaseString&);
    friend CBaseStringA operator+(const CBaseString&, const CBaseStringA&);

    CBaseStringDataA* GetData() const { return reinterpret_cast<CBaseStringDataA*>(m_pchData) - 1; }
    bool IsNil() const { return GetData() == &_baseInitDataA.hdr; }
    bool PointsInto(const char* p) const;
    void Init();
    void AllocBuffer(int nLen);
    static void FreeData(CBaseStringDataA* pData);
    void Release();
    static void Release(CBaseStringDataA* pData);
    void AllocCopy(CBaseStringA& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const;
    void ConcatCopy(int nSrc1Len, const char* pszSrc1, int nSrc2Len, const char* pszSrc2);
    void CopyBeforeWrite();
    void AllocBeforeWrite(int nLen);
    void AssignCopy(int nSrcLen, const char* pszSrc);
    void ConcatInPlace(int nSrcLen, const char* pszSrc);
    void SetLength(int nLen);
    void RemoveLeading(int nCount);
    void CutAt(int nNewLen);
    static int SafeStrlen(const char* psz);

    char* m_pchData;
};

CBaseStringA operator+(const CBaseStringA& string1, const CBaseStringA& string2);
CBaseStringA operator+(const CBaseStringA& string, const char* psz);
CBaseStringA operator+(const char* psz, const CBaseStringA& string);
CBaseStringA operator+(const CBaseStringA& string, char ch);
CBaseStringA operator+(char ch, const CBaseStringA& string);
CBaseStringA operator+(const CBaseStringA& string, wchar_t ch);                  // low 8 bits
CBaseStringA operator+(wchar_t ch, const CBaseStringA& string);                  // low 8 bits
CBaseStringA operator+(const CBaseStringA& string, const wchar_t* psz);          // low 8 bits
CBaseStringA operator+(const wchar_t* psz, const CBaseStringA& string);          // low 8 bits
CBaseStringA operator+(const CBaseStringA& string1, const CBaseString& string2);  // low 8 bits
CBaseStringA operator+(const CBaseString& string1, const CBaseStringA& string2);  // low 8 bits

bool operator==(const CBaseStringA& s1, const CBaseStringA& s2);
bool operator==(const CBaseStringA& s1, const char* s2);
bool operator==(const char* s1, const CBaseStringA& s2);
bool operator==(const CBaseStringA& s1, const wchar_t* s2);
bool operator==(const wchar_t* s1, const CBaseStringA& s2);
bool operator!=(const CBaseStringA& s1, const CBaseStringA& s2);
bool operator!=(const CBaseStringA& s1, const char* s2);
bool operator!=(const char* s1, const CBaseStringA& s2);
bool operator!=(const CBaseStringA& s1, const wchar_t* s2);
bool operator!=(const wchar_t* s1, const CBaseStringA& s2);
bool operator<(const CBaseStringA& s1, const CBaseStringA& s2);
bool operator<(const CBaseStringA& s1, const char* s2);
bool operator<(const char* s1, const CBaseStringA& s2);
bool operator<(const CBaseStringA& s1, const wchar_t* s2);
bool operator<(const wchar_t* s1, const CBaseStringA& s2);
bool operator<=(const CBaseStringA& s1, const CBaseStringA& s2);
bool operator<=(const CBaseStringA& s1, const char* s2);
bool operator<=(const char* s1, const CBaseStringA& s2);
bool operator<=(const CBaseStringA& s1, const wchar_t* s2);
bool operator<=(const wchar_t* s1, const CBaseStringA& s2);
bool operator>=(const CBaseStringA& s1, const CBaseStringA& s2);
bool operator>=(const CBaseStringA& s1, const char* s2);
bool operator>=(const char* s1, const CBaseStringA& s2);
bool operator>=(const CBaseStringA& s1, const wchar_t* s2);
bool operator>=(const wchar_t* s1, const CBaseStringA& s2);
bool operator>(const CBaseStringA& s1, const CBaseStringA& s2);
bool operator>(const CBaseStringA& s1, const wchar_t* s2);
bool operator>(const wchar_t* s1, const CBaseStringA& s2);

const CBaseStringA& BaseGetEmptyStringA();

void ConstructElements(CBaseStringA* pElements, int nCount);
void DestructElements(CBaseStringA* pElements, int nCount);
void CopyElements(CBaseStringA* pDest, const CBaseStringA* pSrc, int nCount);
