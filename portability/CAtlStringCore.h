// CAtlStringT: the one implementation behind CAtlString (wide characters) and
// CAtlStringA (bytes). Block layout, reference counting, copy-on-write,
// buffer control, search, replace, trim, extraction, comparison and the
// formatting loop live here once; a traits type supplies what really differs
// between the widths (measuring, comparing, case folding, white space, the
// format function, the conversion from the other width and from and to
// QString) and the few rules in which the narrow twin behaves otherwise.
//
// S is the string class that derives from CAtlStringT<S, Traits> (so that
// Mid, Left, ... return an S); it adds no data, so an S is one pointer to the
// first character of its block. Traits::XCHAR is the character of this
// width, Traits::YCHAR that of the other width.
//
// The members are instantiated once, in CAtlStringCore.cpp, for the two
// classes.
#pragma once

#include <strings.h>

#include <QString>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>

// Header in front of the characters of one block.
template <class Char>
struct CAtlStringDataT {
    std::atomic<int> nRefs;  // sharers; -1 for the shared empty block and a locked block
    int nDataLength;         // characters held, terminator not counted
    int nAllocLength;        // characters the block can hold, terminator not counted

    Char* data() { return reinterpret_cast<Char*>(this + 1); }
};
static_assert(sizeof(CAtlStringDataT<char>) == 12, "three 32-bit fields");
static_assert(sizeof(CAtlStringDataT<wchar_t>) == 12, "three 32-bit fields");
static_assert(std::atomic<int>::is_always_lock_free, "lock-free reference count");

// The shared empty block {-1, 0, 0} followed by one 0 character.
template <class Char>
struct CAtlStringInitDataT {
    CAtlStringDataT<Char> hdr;
    Char chNil;
};

namespace atlstring {

// The C library function of each width, chosen by overload: measuring,
// comparing (by code value; case folded by the process locale), searching,
// case folding and white space.
inline int Length(const char* psz) { return static_cast<int>(strlen(psz)); }
inline int Length(const wchar_t* psz) { return static_cast<int>(wcslen(psz)); }
inline int Compare(const char* a, const char* b) { return strcmp(a, b); }
inline int Compare(const wchar_t* a, const wchar_t* b) { return wcscmp(a, b); }
inline int CompareNoCase(const char* a, const char* b) { return strcasecmp(a, b); }
inline int CompareNoCase(const wchar_t* a, const wchar_t* b) { return wcscasecmp(a, b); }
inline const char* FindText(const char* psz, const char* pszSub) { return strstr(psz, pszSub); }
inline const wchar_t* FindText(const wchar_t* psz, const wchar_t* pszSub) { return wcsstr(psz, pszSub); }
inline const char* FindOneOf(const char* psz, const char* pszSet) { return strpbrk(psz, pszSet); }
inline const wchar_t* FindOneOf(const wchar_t* psz, const wchar_t* pszSet) { return wcspbrk(psz, pszSet); }
inline const char* FindChar(const char* pszSet, char ch) { return strchr(pszSet, ch); }
inline const wchar_t* FindChar(const wchar_t* pszSet, wchar_t ch) { return wcschr(pszSet, ch); }
inline int SpanIncluding(const char* psz, const char* pszSet) { return static_cast<int>(strspn(psz, pszSet)); }
inline int SpanIncluding(const wchar_t* psz, const wchar_t* pszSet) { return static_cast<int>(wcsspn(psz, pszSet)); }
inline int SpanExcluding(const char* psz, const char* pszSet) { return static_cast<int>(strcspn(psz, pszSet)); }
inline int SpanExcluding(const wchar_t* psz, const wchar_t* pszSet) { return static_cast<int>(wcscspn(psz, pszSet)); }
inline char ToUpper(char ch) { return static_cast<char>(toupper(static_cast<unsigned char>(ch))); }
inline wchar_t ToUpper(wchar_t ch) { return static_cast<wchar_t>(towupper(static_cast<wint_t>(ch))); }
inline char ToLower(char ch) { return static_cast<char>(tolower(static_cast<unsigned char>(ch))); }
inline wchar_t ToLower(wchar_t ch) { return static_cast<wchar_t>(towlower(static_cast<wint_t>(ch))); }
inline bool IsSpace(char ch) { return isspace(static_cast<unsigned char>(ch)) != 0; }
inline bool IsSpace(wchar_t ch) { return iswspace(static_cast<wint_t>(ch)) != 0; }

// Text of the other width converted into this width (by Traits::FromOther)
// in a temporary buffer, 0-terminated; short texts stay on the stack.
template <class Traits>
class CConvertedText {
public:
    typedef typename Traits::XCHAR XCHAR;
    typedef typename Traits::YCHAR YCHAR;

    CConvertedText(const YCHAR* pch, int nLength) {
        if (!pch || nLength <= 0) {
            m_stack[0] = 0;
            return;
        }
        if (nLength >= kStack) {
            m_heap.reset(new XCHAR[static_cast<size_t>(nLength) + 1]);
            m_p = m_heap.get();
        }
        m_n = Traits::FromOther(pch, nLength, m_p);
        m_p[m_n] = 0;
    }
    explicit CConvertedText(const YCHAR* psz) : CConvertedText(psz, psz ? atlstring::Length(psz) : 0) {}
    const XCHAR* Get() const { return m_p; }
    int Length() const { return m_n; }

private:
    static const int kStack = 128;
    XCHAR m_stack[kStack];
    std::unique_ptr<XCHAR[]> m_heap;
    XCHAR* m_p = m_stack;
    int m_n = 0;
};

}  // namespace atlstring

template <class S, class Traits>
class CAtlStringT {
public:
    typedef typename Traits::XCHAR XCHAR;
    typedef typename Traits::YCHAR YCHAR;
    typedef CAtlStringDataT<XCHAR> Data;

    // Construction and destruction. Text of the other width is converted by
    // Traits::FromOther (the wide string decodes UTF-8; the narrow one keeps
    // the low 8 bits of each character).
    CAtlStringT() { Init(); }
    CAtlStringT(const CAtlStringT& stringSrc);
    CAtlStringT(const XCHAR* psz);               // null or "" give the shared empty value
    CAtlStringT(const XCHAR* pch, int nLength);  // exactly nLength characters
    CAtlStringT(XCHAR ch, int nRepeat);
    CAtlStringT(YCHAR ch, int nRepeat);
    CAtlStringT(const YCHAR* pch, int nLength);  // nLength characters of the other width
    CAtlStringT(const QString& qs);              // an empty QString gives the shared empty value
    ~CAtlStringT() { Release(GetData()); }

    // Assignment.
    CAtlStringT& operator=(const CAtlStringT& stringSrc);
    S& operator=(const XCHAR* psz);
    S& operator=(XCHAR ch);
    S& operator=(YCHAR ch);
    S& operator=(const QString& qs);

    // Appending.
    S& operator+=(const S& string);
    S& operator+=(const XCHAR* psz);
    S& operator+=(XCHAR ch);
    S& operator+=(YCHAR ch);
    S& operator+=(const YCHAR* psz);
    S& Append(const S& string) { return *this += string; }
    S& Append(const XCHAR* psz) { return *this += psz; }
    S& Append(const XCHAR* pch, int nLength);

    // Access and buffer control.
    int GetLength() const { return GetData()->nDataLength; }
    int GetAllocLength() const { return GetData()->nAllocLength; }
    bool IsEmpty() const { return GetData()->nDataLength == 0; }
    operator const XCHAR*() const { return m_pchData; }
    const XCHAR* GetString() const { return m_pchData; }
    // The characters before the first 0 character.
    operator QString() const { return Traits::ToQString(m_pchData); }
    // 0 <= nIndex < GetLength() is the caller's duty (asserted in debug builds).
    XCHAR GetAt(int nIndex) const;
    XCHAR operator[](int nIndex) const { return GetAt(nIndex); }
    void SetAt(int nIndex, XCHAR ch);

    // For reading only: the block is NOT made private.
    XCHAR* GetBuffer() { return m_pchData; }
    // Writable, room for at least nMinBufLength characters; content and length kept.
    XCHAR* GetBuffer(int nMinBufLength);
    XCHAR* GetBufferSetLength(int nNewLength);
    // nNewLength -1 keeps the current length; the wide string replaces a
    // current length of 0 by the measured text (capped at the allocated
    // length), the narrow one never measures.
    void ReleaseBuffer(int nNewLength = -1);
    // Does nothing when nNewLength is at or above the length.
    void Truncate(int nNewLength);
    void FreeExtra();
    XCHAR* LockBuffer();
    void UnlockBuffer();
    void Empty();

    // Comparison (characters before the first 0; no locale collation).
    int Compare(const XCHAR* psz) const { return atlstring::Compare(m_pchData, NonNull(psz)); }
    int CompareNoCase(const XCHAR* psz) const { return atlstring::CompareNoCase(m_pchData, NonNull(psz)); }
    int Collate(const XCHAR* psz, bool bCaseSensitive) const {
        return bCaseSensitive ? Compare(psz) : CompareNoCase(psz);
    }
    int CollateNoCase(const XCHAR* psz) const { return CompareNoCase(psz); }

    // Search: 0-based indexes, -1 when not found.
    // -1 when nStart is not below the length; a negative nStart gives -1 (the
    // narrow string searches from 0).
    int Find(XCHAR ch, int nStart = 0) const;
    // A negative nStart searches from 0. An empty searched text gives -1 (the
    // narrow string: nStart, when it is below the length).
    int Find(const XCHAR* pszSub, int nStart = 0) const;
    int Find(const S& strSub, int nStart = 0) const { return Find(strSub.GetString(), nStart); }
    int ReverseFind(XCHAR ch) const;
    int FindOneOf(const XCHAR* pszCharSet) const;  // an empty set gives -1
    int FindOneOf(const S& strCharSet) const { return FindOneOf(strCharSet.GetString()); }

    // Extraction.
    S Mid(int nFirst, int nCount) const;
    S Mid(int nFirst) const { return Mid(nFirst, nFirst < 0 ? GetLength() : GetLength() - nFirst); }
    S Left(int nCount) const;
    S Right(int nCount) const;
    // Returns the next token and moves iStart. The LAST token comes back
    // together with iStart = -1: use that token too, then stop. A negative
    // iStart gives an empty token and iStart -1.
    S Tokenize(const XCHAR* pszTokens, int& iStart) const;

    // Modification in place.
    int Insert(int nIndex, XCHAR ch);           // returns the new length
    int Insert(int nIndex, const XCHAR* pstr);  // returns the new length
    // Returns the length BEFORE the deletion; a count past the end deletes to the end.
    int Delete(int nIndex, int nCount = 1);
    int Replace(XCHAR chOld, XCHAR chNew);
    // An empty searched text changes nothing and returns 0.
    int Replace(const XCHAR* pszOld, const XCHAR* pszNew);
    int Remove(XCHAR chRemove);
    void MakeUpper();
    void MakeLower();
    void MakeReverse();
    void TrimLeft();
    void TrimRight();
    void Trim() {
        TrimRight();
        TrimLeft();
    }
    void TrimLeft(XCHAR chTarget);
    void TrimRight(XCHAR chTarget);
    void TrimLeft(const XCHAR* pszTargets);  // a null or empty set changes nothing
    void TrimRight(const XCHAR* pszTargets);

    // Formatting. The buffer starts at 256 characters and doubles; it stops
    // at kMaxFormatLength characters or on an error that no size cures, and
    // then leaves the string unchanged.
    void FormatV(const XCHAR* pszFormat, va_list args) { FormatThen(&CAtlStringT::AssignCopy, pszFormat, args); }
    void AppendFormatV(const XCHAR* pszFormat, va_list args) {
        FormatThen(&CAtlStringT::ConcatInPlace, pszFormat, args);
    }
    // (CAtlStringA declares its own two, for the compiler's printf checks.)
    void Format(const XCHAR* pszFormat, ...) {
        va_list a;
        va_start(a, pszFormat);
        FormatV(pszFormat, a);
        va_end(a);
    }
    void AppendFormat(const XCHAR* pszFormat, ...) {
        va_list a;
        va_start(a, pszFormat);
        AppendFormatV(pszFormat, a);
        va_end(a);
    }

    // Largest formatting buffer, in characters.
    static constexpr int kMaxFormatLength = 16 * 1024 * 1024;

    // A process-wide string pointing at the shared empty block.
    static const S& EmptyString() {
        static const S empty;
        return empty;
    }

    // Concatenation: a new string of exactly the combined length; nothing is
    // allocated when both parts are empty.
    friend S operator+(const S& string1, const S& string2) {
        return Concat(string1.GetLength(), string1.GetString(), string2.GetLength(), string2.GetString());
    }
    friend S operator+(const S& string, const XCHAR* psz) {
        return Concat(string.GetLength(), string.GetString(), SafeStrlen(psz), psz);
    }
    friend S operator+(const XCHAR* psz, const S& string) {
        return Concat(SafeStrlen(psz), psz, string.GetLength(), string.GetString());
    }
    friend S operator+(const S& string, XCHAR ch) { return Concat(string.GetLength(), string.GetString(), 1, &ch); }
    friend S operator+(XCHAR ch, const S& string) { return Concat(1, &ch, string.GetLength(), string.GetString()); }
    friend S operator+(const S& string, YCHAR ch) { return string + Traits::FromOther(ch); }
    friend S operator+(YCHAR ch, const S& string) { return Traits::FromOther(ch) + string; }
    friend S operator+(const S& string, const YCHAR* psz) {
        Converted text(psz);
        return Concat(string.GetLength(), string.GetString(), text.Length(), text.Get());
    }
    friend S operator+(const YCHAR* psz, const S& string) {
        Converted text(psz);
        return Concat(text.Length(), text.Get(), string.GetLength(), string.GetString());
    }

    // Comparison operators, case-sensitive, by Compare of the string operand
    // with the other one: with a wide C text and between two strings. (The
    // narrow string compares a wide text made narrow as UTF-8.)
    friend bool operator==(const S& s1, const S& s2) { return s1.Compare(s2) == 0; }
    friend bool operator!=(const S& s1, const S& s2) { return s1.Compare(s2) != 0; }
    friend bool operator<(const S& s1, const S& s2) { return s1.Compare(s2) < 0; }
    friend bool operator>(const S& s1, const S& s2) { return s1.Compare(s2) > 0; }
    friend bool operator<=(const S& s1, const S& s2) { return s1.Compare(s2) <= 0; }
    friend bool operator>=(const S& s1, const S& s2) { return s1.Compare(s2) >= 0; }
    friend bool operator==(const S& s1, const wchar_t* s2) { return s1.Compare(s2) == 0; }
    friend bool operator!=(const S& s1, const wchar_t* s2) { return s1.Compare(s2) != 0; }
    friend bool operator<(const S& s1, const wchar_t* s2) { return s1.Compare(s2) < 0; }
    friend bool operator>(const S& s1, const wchar_t* s2) { return s1.Compare(s2) > 0; }
    friend bool operator<=(const S& s1, const wchar_t* s2) { return s1.Compare(s2) <= 0; }
    friend bool operator>=(const S& s1, const wchar_t* s2) { return s1.Compare(s2) >= 0; }
    friend bool operator==(const wchar_t* s1, const S& s2) { return s2.Compare(s1) == 0; }
    friend bool operator!=(const wchar_t* s1, const S& s2) { return s2.Compare(s1) != 0; }
    friend bool operator<(const wchar_t* s1, const S& s2) { return s2.Compare(s1) > 0; }
    friend bool operator>(const wchar_t* s1, const S& s2) { return s2.Compare(s1) < 0; }
    friend bool operator<=(const wchar_t* s1, const S& s2) { return s2.Compare(s1) >= 0; }
    friend bool operator>=(const wchar_t* s1, const S& s2) { return s2.Compare(s1) <= 0; }

protected:
    // Longest text a block can hold: header plus characters plus terminator
    // must stay within an int of bytes.
    static constexpr int kMaxLength = static_cast<int>((INT_MAX - sizeof(Data)) / sizeof(XCHAR)) - 1;

    Data* GetData() const { return reinterpret_cast<Data*>(m_pchData) - 1; }
    bool IsNil() const { return GetData() == &Traits::Nil().hdr; }
    bool PointsInto(const XCHAR* p) const;
    void Init() { m_pchData = Traits::Nil().hdr.data(); }
    void AllocBuffer(int nLen);
    static void FreeData(Data* pData);
    void Release();
    static void Release(Data* pData);
    void AllocCopy(CAtlStringT& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const;
    void ConcatCopy(int nSrc1Len, const XCHAR* pszSrc1, int nSrc2Len, const XCHAR* pszSrc2);
    // The forms with text of the other width convert it first.
    void ConcatCopy(int nSrc1Len, const XCHAR* pszSrc1, int nSrc2Len, const YCHAR* pszSrc2) {
        Converted src2(pszSrc2, nSrc2Len);
        ConcatCopy(nSrc1Len, pszSrc1, src2.Length(), src2.Get());
    }
    void ConcatCopy(int nSrc1Len, const YCHAR* pszSrc1, int nSrc2Len, const XCHAR* pszSrc2) {
        Converted src1(pszSrc1, nSrc1Len);
        ConcatCopy(src1.Length(), src1.Get(), nSrc2Len, pszSrc2);
    }
    void ConcatCopy(int nSrc1Len, const YCHAR* pszSrc1, int nSrc2Len, const YCHAR* pszSrc2) {
        Converted src1(pszSrc1, nSrc1Len), src2(pszSrc2, nSrc2Len);
        ConcatCopy(src1.Length(), src1.Get(), src2.Length(), src2.Get());
    }
    void CopyBeforeWrite();
    void AllocBeforeWrite(int nLen);
    void AssignCopy(int nSrcLen, const XCHAR* pszSrc);
    void AssignCopy(int nSrcLen, const YCHAR* pszSrc) { ConvertThen(&CAtlStringT::AssignCopy, nSrcLen, pszSrc); }
    void ConcatInPlace(int nSrcLen, const XCHAR* pszSrc);
    void ConcatInPlace(int nSrcLen, const YCHAR* pszSrc) { ConvertThen(&CAtlStringT::ConcatInPlace, nSrcLen, pszSrc); }
    void SetLength(int nLen);
    void RemoveLeading(int nCount);
    void CutAt(int nNewLen);
    void InsertChars(int nIndex, const XCHAR* pch, int nInsert);
    static int SafeStrlen(const XCHAR* psz) { return psz ? atlstring::Length(psz) : 0; }
    static const XCHAR* NonNull(const XCHAR* psz) { return psz ? psz : &Traits::Nil().chNil; }
    static S Concat(int nSrc1Len, const XCHAR* pszSrc1, int nSrc2Len, const XCHAR* pszSrc2);

    XCHAR* m_pchData;

private:
    typedef atlstring::CConvertedText<Traits> Converted;
    void ConvertThen(void (CAtlStringT::*op)(int, const XCHAR*), int nSrcLen, const YCHAR* pszSrc) {
        Converted src(pszSrc, nSrcLen);
        (this->*op)(src.Length(), src.Get());
    }

    static bool FormatToBuffer(const XCHAR* pszFormat, va_list args, XCHAR*& buffer, int& length);
    // Formats, then hands the text to AssignCopy or ConcatInPlace; a failed
    // formatting leaves the string unchanged.
    void FormatThen(void (CAtlStringT::*op)(int, const XCHAR*), const XCHAR* pszFormat, va_list args);
};

// Element helpers for the collection templates: pElements points at raw
// storage for ConstructElements.
namespace atlstring {
template <class S>
void ConstructElements(S* pElements, int nCount) {
    for (int i = 0; i < nCount; ++i) new (pElements + i) S();
}
template <class S>
void DestructElements(S* pElements, int nCount) {
    for (int i = 0; i < nCount; ++i) pElements[i].~S();
}
template <class S>
void CopyElements(S* pDest, const S* pSrc, int nCount) {
    for (int i = 0; i < nCount; ++i) pDest[i] = pSrc[i];
}
}  // namespace atlstring
