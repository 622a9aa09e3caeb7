// Frozen copy of the string classes as they were before their shared core
// (CAtlStringT), renamed CBaseString/CBaseStringA: the baseline of
// bench_strings only. Not built into any library or program; do not mend.
// CBaseString: value-semantics string of 32-bit wide characters (one code
// point per character) with the member set of the MFC/ATL string class.
//
// An object holds one pointer: the first character of a reference-counted
// block (CBaseStringData header followed by the characters). Copies share the
// block and cost one atomic increment; the characters are copied on the first
// change (copy-on-write). Objects that share a block may be copied, changed
// and destroyed on different threads; one object must not be used by two
// threads while one of them changes it.
//
// Blocks are sized exactly (no spare room): a loop of single-character
// appends reallocates on every append; use GetBuffer(n) to build in place.
//
// Narrow text (const char*, CBaseStringA) is decoded as strict UTF-8; decoding
// stops at the first ill-formed sequence. A single char is widened as a
// signed byte (0x80..0xFF become -128..-1).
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
#include <atomic>
#include <cstdarg>
#include <cstddef>

class CBaseStringA;

// Header in front of the characters of one block.
struct CBaseStringData {
    std::atomic<int> nRefs;  // sharers; -1 for the shared empty block and a locked block
    int nDataLength;         // characters held, terminator not counted
    int nAllocLength;        // characters the block can hold, terminator not counted

    wchar_t* data() { return reinterpret_cast<wchar_t*>(this + 1); }
};
static_assert(sizeof(CBaseStringData) == 12, "three 32-bit fields");
static_assert(std::atomic<int>::is_always_lock_free, "lock-free reference count");

// The shared empty block {-1, 0, 0} followed by one 0 character.
struct CBaseStringInitData {
    CBaseStringData hdr;
    wchar_t chNil;
};
extern CBaseStringInitData _baseInitData;
// Points at the character of the shared empty block.
extern const wchar_t* _basePchNil;
// A 0 character used as an empty source text.
extern const wchar_t baseChNil;

class CBaseString {
public:
    // Construction and destruction.
    CBaseString();
    CBaseString(const CBaseString& stringSrc);
    CBaseString(const wchar_t* psz);               // null or "" give the shared empty value
    CBaseString(const wchar_t* pch, int nLength);  // exactly nLength characters
    CBaseString(wchar_t ch, int nRepeat);
    CBaseString(char ch, int nRepeat);          // ch widened as a signed byte
    CBaseString(const char* psz);               // UTF-8; null or "" give empty
    CBaseString(const char* pch, int nLength);  // exactly nLength bytes of UTF-8
    CBaseString(const CBaseStringA& stringSrc);  // UTF-8
    CBaseString(const QString& qs);             // one character per code point
    ~CBaseString();

    // Assignment.
    CBaseString& operator=(const CBaseString& stringSrc);
    CBaseString& operator=(const wchar_t* psz);
    CBaseString& operator=(wchar_t ch);
    CBaseString& operator=(char ch);
    CBaseString& operator=(const char* psz);
    CBaseString& operator=(const CBaseStringA& stringSrc);
    CBaseString& operator=(const QString& qs);

    // Appending.
    CBaseString& operator+=(const CBaseString& string);
    CBaseString& operator+=(const wchar_t* psz);
    CBaseString& operator+=(wchar_t ch);
    CBaseString& operator+=(char ch);
    CBaseString& operator+=(const char* psz);
    CBaseString& Append(const CBaseString& string);
    CBaseString& Append(const wchar_t* psz);
    CBaseString& Append(const wchar_t* pch, int nLength);
    CBaseString& Append(const char* psz);
    CBaseString& Append(const char* pch, int nLength);

    // Access and buffer control.
    int GetLength() const { return GetData()->nDataLength; }
    int GetAllocLength() const { return GetData()->nAllocLength; }
    bool IsEmpty() const { return GetData()->nDataLength == 0; }
    operator const wchar_t*() const { return m_pchData; }
    const wchar_t* GetString() const { return m_pchData; }
    operator QString() const;
    // 0 <= nIndex < GetLength() is the caller's duty (asserted in debug builds).
    wchar_t GetAt(int nIndex) const;
    wchar_t operator[](int nIndex) const { return GetAt(nIndex); }
    void SetAt(int nIndex, wchar_t ch);

    // For reading only: the block is NOT made private.
    wchar_t* GetBuffer();
    // Writable, room for at least nMinBufLength characters; content and length kept.
    wchar_t* GetBuffer(int nMinBufLength);
    wchar_t* GetBufferSetLength(int nNewLength);
    // nNewLength -1 keeps the current length, except that a current length of
    // 0 is replaced by the measured text (capped at the allocated length).
    void ReleaseBuffer(int nNewLength = -1);
    // Does nothing when nNewLength is at or above the length.
    void Truncate(int nNewLength);
    void FreeExtra();
    wchar_t* LockBuffer();
    void UnlockBuffer();
    void Empty();

    // Comparison (characters before the first 0; no locale collation).
    int Compare(const wchar_t* psz) const;
    int CompareNoCase(const wchar_t* psz) const;
    int Collate(const wchar_t* psz, bool bCaseSensitive) const;
    int CollateNoCase(const wchar_t* psz) const;

    // Search: 0-based indexes, -1 when not found.
    int Find(wchar_t ch, int nStart = 0) const;  // -1 when nStart is outside the string
    int Find(char ch, int nStart = 0) const;
    // An empty searched text gives -1; a negative start searches from 0.
    int Find(const wchar_t* pszSub, int nStart = 0) const;
    int Find(const CBaseString& strSub, int nStart = 0) const;
    int Find(const char* pszSub, int nStart = 0) const;
    int ReverseFind(wchar_t ch) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const wchar_t* pszCharSet) const;
    int FindOneOf(const CBaseString& strCharSet) const;
    int FindOneOf(const char* pszCharSet) const;

    // Extraction.
    CBaseString Mid(int nFirst, int nCount) const;
    CBaseString Mid(int nFirst) const;
    CBaseString Left(int nCount) const;
    CBaseString Right(int nCount) const;
    // Returns the next token and moves iStart. The LAST token comes back
    // together with iStart = -1: use that token too, then stop. A negative
    // iStart gives an empty token and iStart -1.
    CBaseString Tokenize(const wchar_t* pszTokens, int& iStart) const;

    // Modification in place.
    int Insert(int nIndex, wchar_t ch);           // returns the new length
    int Insert(int nIndex, const wchar_t* pstr);  // returns the new length
    // Returns the length BEFORE the deletion; a count past the end deletes to the end.
    int Delete(int nIndex, int nCount = 1);
    int Replace(wchar_t chOld, wchar_t chNew);
    // An empty searched text changes nothing and returns 0.
    int Replace(const wchar_t* pszOld, const wchar_t* pszNew);
    int Remove(wchar_t chRemove);
    void MakeUpper();
    void MakeLower();
    void MakeReverse();
    void TrimLeft();
    void TrimRight();
    void Trim();
    void TrimLeft(wchar_t chTarget);
    void TrimRight(wchar_t chTarget);
    // A byte at or above 0x80 (no UTF-8 text on its own) trims nothing.
    void TrimLeft(char chTarget);
    void TrimRight(char chTarget);
    void TrimLeft(const wchar_t* pszTargets);
    void TrimRight(const wchar_t* pszTargets);
    void TrimLeft(const char* pszTargets);
    void TrimRight(const char* pszTargets);

    // Formatting with vswprintf. The buffer starts at 256 characters and
    // doubles; it stops at 16 Mi characters or on an encoding error, and then
    // leaves the string unchanged.
    void FormatV(const wchar_t* pszFormat, va_list args);
    void Format(const wchar_t* pszFormat, ...);
    void AppendFormatV(const wchar_t* pszFormat, va_list args);
    void AppendFormat(const wchar_t* pszFormat, ...);

    // Largest formatting buffer, in characters.
    static const int kMaxFormatLength = 16 * 1024 * 1024;

private:
    friend class CBaseStringA;
    friend CBaseString operator+(const CBaseString&, const CBaseString&);
    friend CBaseString operator+(const CBaseString&, const wchar_t*);
    friend CBaseString operator+(const wchar_t*, const CBaseString&);
    friend CBaseString operator+(const CBaseString&, wchar_t);
    friend CBaseString operator+(wchar_t, const CBaseString&);
    friend CBaseString operator+(const CBaseString&, char);
    friend CBaseString operator+(char, const CBaseString&);
    friend CBaseString operator+(const CBaseString&, const char*);
    friend CBaseString operator+(const char*, const CBaseString&);

    CBaseStringData* GetData() const { return reinterpret_cast<CBaseStringData*>(m_pchData) - 1; }
    bool IsNil() const { return GetData() == &_baseInitData.hdr; }
    bool PointsInto(const wchar_t* p) const;
    void Init();
    void AllocBuffer(int nLen);
    static void FreeData(CBaseStringData* pData);
    void Release();
    static void Release(CBaseStringData* pData);
    void AllocCopy(CBaseString& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const;
    void ConcatCopy(int nSrc1Len, const wchar_t* pszSrc1, int nSrc2Len, const wchar_t* pszSrc2);
    void ConcatCopy(int nSrc1Len, const wchar_t* pszSrc1, int nSrc2Len, const char* pszSrc2);
    void ConcatCopy(int nSrc1Len, const char* pszSrc1, int nSrc2Len, const wchar_t* pszSrc2);
    void ConcatCopy(int nSrc1Len, const char* pszSrc1, int nSrc2Len, const char* pszSrc2);
    void CopyBeforeWrite();
    void AllocBeforeWrite(int nLen);
    void AssignCopy(int nSrcLen, const wchar_t* pszSrc);
    void AssignCopy(int nSrcLen, const char* pszSrc);
    void ConcatInPlace(int nSrcLen, const wchar_t* pszSrc);
    void ConcatInPlace(int nSrcLen, const char* pszSrc);
    void SetLength(int nLen);
    void RemoveLeading(int nCount);
    void CutAt(int nNewLen);
    static int SafeStrlen(const wchar_t* psz);

    wchar_t* m_pchData;
};

CBaseString operator+(const CBaseString& string1, const CBaseString& string2);
CBaseString operator+(const CBaseString& string, const wchar_t* psz);
CBaseString operator+(const wchar_t* psz, const CBaseString& string);
CBaseString operator+(const CBaseString& string, wchar_t ch);
CBaseString operator+(wchar_t ch, const CBaseString& string);
CBaseString operator+(const CBaseString& string, char ch);
CBaseString operator+(char ch, const CBaseString& string);
CBaseString operator+(const CBaseString& string, const char* psz);
CBaseString operator+(const char* psz, const CBaseString& string);

bool operator==(const CBaseString& s1, const CBaseString& s2);
bool operator==(const CBaseString& s1, const wchar_t* s2);
bool operator==(const wchar_t* s1, const CBaseString& s2);
bool operator!=(const CBaseString& s1, const CBaseString& s2);
bool operator!=(const CBaseString& s1, const wchar_t* s2);
bool operator!=(const wchar_t* s1, const CBaseString& s2);
bool operator<(const CBaseString& s1, const CBaseString& s2);
bool operator<(const CBaseString& s1, const wchar_t* s2);
bool operator<(const wchar_t* s1, const CBaseString& s2);
bool operator>(const CBaseString& s1, const CBaseString& s2);
bool operator>(const CBaseString& s1, const wchar_t* s2);
bool operator>(const wchar_t* s1, const CBaseString& s2);
bool operator<=(const CBaseString& s1, const CBaseString& s2);
bool operator<=(const CBaseString& s1, const wchar_t* s2);
bool operator<=(const wchar_t* s1, const CBaseString& s2);
bool operator>=(const CBaseString& s1, const CBaseString& s2);
bool operator>=(const CBaseString& s1, const wchar_t* s2);
bool operator>=(const wchar_t* s1, const CBaseString& s2);

// A process-wide string pointing at the shared empty block.
const CBaseString& BaseGetEmptyString();

// The text with each character cut to its low 8 bits, in a function-local
// static string: valid until the next call of the same overload; not
// reentrant.
const char* CBaseStringToAscii(const wchar_t* psz);
const char* CBaseStringToAscii(const CBaseString& str);

// Element helpers for the collection templates: p points at raw storage for
// ConstructElements.
void ConstructElements(CBaseString* pElements, int nCount);
void DestructElements(CBaseString* pElements, int nCount);
void CopyElements(CBaseString* pDest, const CBaseString* pSrc, int nCount);

namespace basetestseam {
// How many times the wide Format family has run the formatter so far (one
// pass per buffer size tried).
unsigned long WideFormatPasses();
}  // namespace basetestseam

#include "CBaseStringA.h"
