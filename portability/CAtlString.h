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

class CAtlStringA;

// Header in front of the characters of one block.
struct CAtlStringData {
    std::atomic<int> nRefs;  // sharers; -1 for the shared empty block and a locked block
    int nDataLength;         // characters held, terminator not counted
    int nAllocLength;        // characters the block can hold, terminator not counted

    wchar_t* data() { return reinterpret_cast<wchar_t*>(this + 1); }
};
static_assert(sizeof(CAtlStringData) == 12, "three 32-bit fields");
static_assert(std::atomic<int>::is_always_lock_free, "lock-free reference count");

// The shared empty block {-1, 0, 0} followed by one 0 character.
struct CAtlStringInitData {
    CAtlStringData hdr;
    wchar_t chNil;
};
extern CAtlStringInitData _afxInitData;
// Points at the character of the shared empty block.
extern const wchar_t* _afxPchNil;
// A 0 character used as an empty source text.
extern const wchar_t afxChNil;

class CAtlString {
public:
    // Construction and destruction.
    CAtlString();
    CAtlString(const CAtlString& stringSrc);
    CAtlString(const wchar_t* psz);               // null or "" give the shared empty value
    CAtlString(const wchar_t* pch, int nLength);  // exactly nLength characters
    CAtlString(wchar_t ch, int nRepeat);
    CAtlString(char ch, int nRepeat);          // ch widened as a signed byte
    CAtlString(const char* psz);               // UTF-8; null or "" give empty
    CAtlString(const char* pch, int nLength);  // exactly nLength bytes of UTF-8
    CAtlString(const CAtlStringA& stringSrc);  // UTF-8
    CAtlString(const QString& qs);             // one character per code point
    ~CAtlString();

    // Assignment.
    CAtlString& operator=(const CAtlString& stringSrc);
    CAtlString& operator=(const wchar_t* psz);
    CAtlString& operator=(wchar_t ch);
    CAtlString& operator=(char ch);
    CAtlString& operator=(const char* psz);
    CAtlString& operator=(const CAtlStringA& stringSrc);
    CAtlString& operator=(const QString& qs);

    // Appending.
    CAtlString& operator+=(const CAtlString& string);
    CAtlString& operator+=(const wchar_t* psz);
    CAtlString& operator+=(wchar_t ch);
    CAtlString& operator+=(char ch);
    CAtlString& operator+=(const char* psz);
    CAtlString& Append(const CAtlString& string);
    CAtlString& Append(const wchar_t* psz);
    CAtlString& Append(const wchar_t* pch, int nLength);
    CAtlString& Append(const char* psz);
    CAtlString& Append(const char* pch, int nLength);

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
    int Find(const CAtlString& strSub, int nStart = 0) const;
    int Find(const char* pszSub, int nStart = 0) const;
    int ReverseFind(wchar_t ch) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const wchar_t* pszCharSet) const;
    int FindOneOf(const CAtlString& strCharSet) const;
    int FindOneOf(const char* pszCharSet) const;

    // Extraction.
    CAtlString Mid(int nFirst, int nCount) const;
    CAtlString Mid(int nFirst) const;
    CAtlString Left(int nCount) const;
    CAtlString Right(int nCount) const;
    // Returns the next token and moves iStart. The LAST token comes back
    // together with iStart = -1: use that token too, then stop. A negative
    // iStart gives an empty token and iStart -1.
    CAtlString Tokenize(const wchar_t* pszTokens, int& iStart) const;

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
    friend class CAtlStringA;
    friend CAtlString operator+(const CAtlString&, const CAtlString&);
    friend CAtlString operator+(const CAtlString&, const wchar_t*);
    friend CAtlString operator+(const wchar_t*, const CAtlString&);
    friend CAtlString operator+(const CAtlString&, wchar_t);
    friend CAtlString operator+(wchar_t, const CAtlString&);
    friend CAtlString operator+(const CAtlString&, char);
    friend CAtlString operator+(char, const CAtlString&);
    friend CAtlString operator+(const CAtlString&, const char*);
    friend CAtlString operator+(const char*, const CAtlString&);

    CAtlStringData* GetData() const { return reinterpret_cast<CAtlStringData*>(m_pchData) - 1; }
    bool IsNil() const { return GetData() == &_afxInitData.hdr; }
    bool PointsInto(const wchar_t* p) const;
    void Init();
    void AllocBuffer(int nLen);
    static void FreeData(CAtlStringData* pData);
    void Release();
    static void Release(CAtlStringData* pData);
    void AllocCopy(CAtlString& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const;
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

CAtlString operator+(const CAtlString& string1, const CAtlString& string2);
CAtlString operator+(const CAtlString& string, const wchar_t* psz);
CAtlString operator+(const wchar_t* psz, const CAtlString& string);
CAtlString operator+(const CAtlString& string, wchar_t ch);
CAtlString operator+(wchar_t ch, const CAtlString& string);
CAtlString operator+(const CAtlString& string, char ch);
CAtlString operator+(char ch, const CAtlString& string);
CAtlString operator+(const CAtlString& string, const char* psz);
CAtlString operator+(const char* psz, const CAtlString& string);

bool operator==(const CAtlString& s1, const CAtlString& s2);
bool operator==(const CAtlString& s1, const wchar_t* s2);
bool operator==(const wchar_t* s1, const CAtlString& s2);
bool operator!=(const CAtlString& s1, const CAtlString& s2);
bool operator!=(const CAtlString& s1, const wchar_t* s2);
bool operator!=(const wchar_t* s1, const CAtlString& s2);
bool operator<(const CAtlString& s1, const CAtlString& s2);
bool operator<(const CAtlString& s1, const wchar_t* s2);
bool operator<(const wchar_t* s1, const CAtlString& s2);
bool operator>(const CAtlString& s1, const CAtlString& s2);
bool operator>(const CAtlString& s1, const wchar_t* s2);
bool operator>(const wchar_t* s1, const CAtlString& s2);
bool operator<=(const CAtlString& s1, const CAtlString& s2);
bool operator<=(const CAtlString& s1, const wchar_t* s2);
bool operator<=(const wchar_t* s1, const CAtlString& s2);
bool operator>=(const CAtlString& s1, const CAtlString& s2);
bool operator>=(const CAtlString& s1, const wchar_t* s2);
bool operator>=(const wchar_t* s1, const CAtlString& s2);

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

namespace testseam {
// How many times the wide Format family has run the formatter so far (one
// pass per buffer size tried).
unsigned long WideFormatPasses();
}  // namespace testseam

#include "CAtlStringA.h"
