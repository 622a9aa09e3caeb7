// Frozen copy of the string classes as they were before their shared core
// (CAtlStringT), renamed CBaseString/CBaseStringA: the baseline of
// bench_strings only. Not built into any library or program; do not mend.
#include "CBaseStringA.h"

#include <strings.h>

#include <QByteArray>
#include <algorithm>
#include <cassert>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <utility>

#include "UniCharUtils.h"

// Implements a copy-on-write byte string: each object holds one pointer to the characters of a
// reference-counted block, and empty strings without a block of their own point at the static
// block defined here. Changes in place first make the block private through CopyBeforeWrite,
// AllocBeforeWrite or GetBuffer(n), then write the characters, then record the length and
// terminator. A count of -1 marks a block that must not be shared, which covers both this empty
// block and a locked buffer. Wide text enters either cut to low bytes through CCutBytes or
// converted by the helpers of UniCharUtils.h, depending on the method.
CBaseStringInitDataA _baseInitDataA = {{{-1}, 0, 0}, 0};
const char* _basePchANil = &_baseInitDataA.chNil;
const char baseChANil = 0;

namespace {

// Chosen so that header, characters and terminator together never exceed INT_MAX bytes.
const int kMaxLength = static_cast<int>(INT_MAX - sizeof(CBaseStringDataA)) - 1;

int CheckedSum(int a, int b) {
    // Added in 64 bits so that two large int lengths give a value that can be tested instead of
    // overflowing.
    long long sum = static_cast<long long>(a) + b;
    if (sum > kMaxLength) throw std::bad_alloc();
    return static_cast<int>(sum);
}

// Lets null pass as empty text to the C string functions, which may not be given null.
const char* NonNull(const char* psz) { return psz ? psz : ""; }
// Keeps the low 8 bits and drops the rest: U+00E9 gives byte 0xE9, U+20AC gives 0xAC.
char Cut(wchar_t ch) { return static_cast<char>(ch); }

// Wide text with each character cut to its low 8 bits, in a temporary buffer.
class CCutBytes {
public:
    // Reads exactly nLength characters, zeros included. Null or a length of 0 or less leaves an
    // empty text in the stack buffer.
    CCutBytes(const wchar_t* pch, int nLength) {
        if (!pch || nLength <= 0) {
            m_stack[0] = 0;
            return;
        }
        // The terminator needs a place too, so 127 characters still fit the 128-byte stack buffer
        // and 128 go to the heap.
        if (nLength >= kStack) {
            m_heap.reset(new char[static_cast<size_t>(nLength) + 1]);
            m_p = m_heap.get();
        }
        for (int i = 0; i < nLength; ++i) m_p[i] = Cut(pch[i]);
        m_p[nLength] = 0;
        m_n = nLength;
    }
    explicit CCutBytes(const wchar_t* psz) : CCutBytes(psz, psz ? static_cast<int>(wcslen(psz)) : 0) {}
    const char* Get() const { return m_p; }
    int Length() const { return m_n; }

private:
    static const int kStack = 128;
    char m_stack[kStack];
    std::unique_ptr<char[]> m_heap;
    // Points either into this object's own m_stack or at m_heap, so the object has to stay where
    // it was built while the pointer is in use.
    char* m_p = m_stack;
    int m_n = 0;
};

// Formats into a malloc'ed buffer that doubles until the text fits. On true the caller owns buffer
// and must free it; on false nothing is handed over and the outputs are untouched.
bool FormatToBuffer(const char* pszFormat, va_list args, char*& buffer, int& length) {
    pszFormat = NonNull(pszFormat);
    size_t size = 256;
    char* buf = static_cast<char*>(malloc(size));
    if (!buf) return false;
    for (;;) {
        // vsnprintf uses up the list it is given, so every pass needs a fresh copy of args.
        va_list copy;
        va_copy(copy, args);
        int result = vsnprintf(buf, size, pszFormat, copy);
        va_end(copy);
        // The result does not count the terminator, so it must be strictly below size: 255
        // characters fit 256 bytes, while 256 characters lead to a second pass with 512.
        if (result >= 0 && static_cast<size_t>(result) < size) break;
        // A negative result is an encoding error, which no size cures.
        if (result < 0 || size >= static_cast<size_t>(CBaseStringA::kMaxFormatLength)) {
            free(buf);
            return false;
        }
        size *= 2;
        char* bigger = static_cast<char*>(realloc(buf, size));
        // A failed realloc leaves the old block allocated, so it still has to be freed here.
        if (!bigger) {
            free(buf);
            return false;
        }
        buf = bigger;
    }
    buffer = buf;
    // Measured up to the first 0, so a zero byte produced by "%c" ends the text early.
    length = static_cast<int>(strlen(buf));
    return true;
}

}  // namespace

// ---- private members ----

void CBaseStringA::Init() { m_pchData = _baseInitDataA.hdr.data(); }

// Tells whether p lies in this string's own block, spare room and terminator included. Callers use
// it to spot source text that would move or vanish while the string is being changed. The
// comparison is done on integers because ordering pointers of unrelated blocks is not defined.
bool CBaseStringA::PointsInto(const char* p) const {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t b = reinterpret_cast<uintptr_t>(m_pchData);
    return a >= b && a <= b + static_cast<uintptr_t>(GetData()->nAllocLength);
}

// Points the string at a new block with one owner, without releasing the block it held before; the
// caller must have released or saved that one. The length is set to nLen at once, but the
// characters are uninitialised and only the terminator is written. Length 0 gives the shared empty
// block. When it throws, m_pchData is unchanged.
void CBaseStringA::AllocBuffer(int nLen) {
    if (nLen == 0) {
        Init();
        return;
    }
    if (nLen < 0 || nLen > kMaxLength) throw std::bad_alloc();
    void* raw = ::operator new(sizeof(CBaseStringDataA) + static_cast<size_t>(nLen) + 1);
    CBaseStringDataA* pData = new (raw) CBaseStringDataA;
    pData->nRefs.store(1, std::memory_order_relaxed);
    pData->nDataLength = nLen;
    pData->nAllocLength = nLen;
    pData->data()[nLen] = 0;
    m_pchData = pData->data();
}

// The header was built with placement new in raw storage, so it is destroyed by hand before the
// storage is returned.
void CBaseStringA::FreeData(CBaseStringDataA* pData) {
    pData->~CBaseStringDataA();
    ::operator delete(pData);
}

void CBaseStringA::Release(CBaseStringDataA* pData) {
    // The shared empty block is static and is never counted or freed.
    if (pData == &_baseInitDataA.hdr) return;
    // fetch_sub returns the count before the subtraction: 1 means this was the last owner and -1
    // means a locked block, which has a single owner, so both are freed. The acquire-release order
    // makes the other owners' earlier accesses finish before the block goes.
    if (pData->nRefs.fetch_sub(1, std::memory_order_acq_rel) <= 1) FreeData(pData);
}

// Leaves the string on the empty block, so it remains valid if a following allocation throws.
void CBaseStringA::Release() {
    Release(GetData());
    Init();
}

void CBaseStringA::SetLength(int nLen) {
    // The empty block is shared by all empty strings and must not be written. For any other block
    // the caller guarantees that it is private and that nLen is within nAllocLength.
    if (IsNil()) return;
    GetData()->nDataLength = nLen;
    m_pchData[nLen] = 0;
}

int CBaseStringA::SafeStrlen(const char* psz) { return psz ? static_cast<int>(strlen(psz)) : 0; }

// Copies nCopyLen bytes from nCopyIndex into a new block for dest. Dest must not own a block, as
// it is not released here, and the range must lie inside this string. The nExtraLen bytes count
// towards the new length but are left unfilled.
void CBaseStringA::AllocCopy(CBaseStringA& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const {
    int nNewLen = CheckedSum(nCopyLen, nExtraLen);
    if (nNewLen == 0) {
        dest.Init();
        return;
    }
    dest.AllocBuffer(nNewLen);
    memcpy(dest.m_pchData, m_pchData + nCopyIndex, static_cast<size_t>(nCopyLen));
}

// Meant for a freshly constructed string: an old block would not be released, and two empty
// sources leave the string as it is. The zero-length tests also keep a null source away from
// memcpy.
void CBaseStringA::ConcatCopy(int nSrc1Len, const char* pszSrc1, int nSrc2Len, const char* pszSrc2) {
    int nNewLen = CheckedSum(nSrc1Len, nSrc2Len);
    if (nNewLen == 0) return;
    AllocBuffer(nNewLen);
    if (nSrc1Len > 0) memcpy(m_pchData, pszSrc1, static_cast<size_t>(nSrc1Len));
    if (nSrc2Len > 0) memcpy(m_pchData + nSrc1Len, pszSrc2, static_cast<size_t>(nSrc2Len));
}

// Has to run before any write to the characters. Counts of 1 and -1 need no copy, so a locked
// buffer stays where it is. After a copy m_pchData has changed, and pointers taken earlier refer
// to the old block, which the other owners keep.
void CBaseStringA::CopyBeforeWrite() {
    CBaseStringDataA* pData = GetData();
    // The acquire load pairs with the release in fetch_sub: once the count reads 1, the former
    // sharers are done with the characters.
    if (pData->nRefs.load(std::memory_order_acquire) > 1) {
        int nLen = pData->nDataLength;
        AllocBuffer(nLen);
        // The extra byte is the terminator. The old block is released after the copy because it is
        // the source.
        if (nLen > 0) memcpy(m_pchData, pData->data(), static_cast<size_t>(nLen) + 1);
        Release(pData);
    }
}

// Gives a private block with room for nLen bytes but, unlike CopyBeforeWrite, does not keep the
// old text when it has to replace the block. Use it when everything is about to be overwritten.
void CBaseStringA::AllocBeforeWrite(int nLen) {
    CBaseStringDataA* pData = GetData();
    if (pData->nRefs.load(std::memory_order_acquire) > 1 || nLen > pData->nAllocLength) {
        Release();
        AllocBuffer(nLen);
    }
}

void CBaseStringA::AssignCopy(int nSrcLen, const char* pszSrc) {
    if (nSrcLen < 0) nSrcLen = 0;
    // The source may be part of this very string, as in s = s.GetString() + 2. With a shared
    // block, AllocBeforeWrite would drop our hold on the source before it is read, so the new text
    // is built first and swapped in; the temporary then releases the old block.
    if (nSrcLen > 0 && PointsInto(pszSrc) && GetData()->nRefs.load(std::memory_order_acquire) > 1) {
        CBaseStringA copy(pszSrc, nSrcLen);
        std::swap(m_pchData, copy.m_pchData);
        return;
    }
    AllocBeforeWrite(nSrcLen);
    // An overlapping source in a private block always fits that block, so it is still in place
    // here, and memmove copes with the overlap.
    if (nSrcLen > 0) memmove(m_pchData, pszSrc, static_cast<size_t>(nSrcLen));
    SetLength(nSrcLen);
}

void CBaseStringA::ConcatInPlace(int nSrcLen, const char* pszSrc) {
    if (nSrcLen <= 0) return;
    CBaseStringDataA* pData = GetData();
    int nOldLen = pData->nDataLength;
    int nNewLen = CheckedSum(nOldLen, nSrcLen);
    if (pData->nRefs.load(std::memory_order_acquire) > 1 || nNewLen > pData->nAllocLength) {
        // The joined text is complete before the old block is released, because pszSrc may point
        // into it, as in s += s. After the swap the destructor of joined drops the old block.
        CBaseStringA joined;
        joined.ConcatCopy(nOldLen, m_pchData, nSrcLen, pszSrc);
        std::swap(m_pchData, joined.m_pchData);
    } else {
        memmove(m_pchData + nOldLen, pszSrc, static_cast<size_t>(nSrcLen));
        SetLength(nNewLen);
    }
}

// nCount must not exceed the length. Nothing to remove returns before the copy, so a trim without
// effect keeps the block shared.
void CBaseStringA::RemoveLeading(int nCount) {
    if (nCount <= 0) return;
    CopyBeforeWrite();
    int nLen = GetLength();
    // The +1 moves the terminator along: removing 2 from "  ab" moves 3 bytes to the front.
    memmove(m_pchData, m_pchData + nCount, static_cast<size_t>(nLen - nCount) + 1);
    GetData()->nDataLength = nLen - nCount;
}

// Shortens the text but keeps the allocated room; a length that is not shorter returns early and
// leaves the block shared. nNewLen must not be negative.
void CBaseStringA::CutAt(int nNewLen) {
    if (nNewLen >= GetLength()) return;
    CopyBeforeWrite();
    SetLength(nNewLen);
}

// ---- construction, assignment, destruction ----

CBaseStringA::CBaseStringA() { Init(); }

CBaseStringA::CBaseStringA(const CBaseStringA& stringSrc) {
    CBaseStringDataA* pData = stringSrc.GetData();
    // A negative count forbids sharing. The empty block needs no counting, and the text of a
    // locked block is copied so that its owner can go on writing without affecting the new string.
    if (pData->nRefs.load(std::memory_order_relaxed) >= 0) {
        pData->nRefs.fetch_add(1, std::memory_order_relaxed);
        m_pchData = stringSrc.m_pchData;
    } else {
        Init();
        stringSrc.AllocCopy(*this, pData->nDataLength, 0, 0);
    }
}

CBaseStringA::CBaseStringA(const char* psz) {
    Init();
    int nLen = SafeStrlen(psz);
    if (nLen > 0) {
        AllocBuffer(nLen);
        // The terminator was already written by AllocBuffer, so the characters alone are copied.
        memcpy(m_pchData, psz, static_cast<size_t>(nLen));
    }
}

// Copies exactly nLength bytes, zeros included. Null or a length of 0 or less gives the empty
// string.
CBaseStringA::CBaseStringA(const char* pch, int nLength) {
    Init();
    if (pch && nLength > 0) {
        AllocBuffer(nLength);
        memcpy(m_pchData, pch, static_cast<size_t>(nLength));
    }
}

CBaseStringA::CBaseStringA(char ch, int nRepeat) {
    Init();
    if (nRepeat > 0) {
        AllocBuffer(nRepeat);
        memset(m_pchData, ch, static_cast<size_t>(nRepeat));
    }
}

CBaseStringA::CBaseStringA(const wchar_t* psz) {
    Init();
    // One pass measures and a second fills the block. The length is then taken from what the
    // second pass reports as written, so any difference stays as spare room.
    int nLen = MultiByteLength(psz);
    if (nLen > 0) {
        AllocBuffer(nLen);
        int nWritten = WCA32toCA(psz, m_pchData, nLen);
        SetLength(nWritten);
    }
}

// Takes nLength characters and cuts each to one byte, whereas the constructor without a length
// goes through the converting helpers.
CBaseStringA::CBaseStringA(const wchar_t* pch, int nLength) {
    Init();
    CCutBytes bytes(pch, nLength);
    AssignCopy(bytes.Length(), bytes.Get());
}

CBaseStringA::CBaseStringA(wchar_t ch, int nRepeat) : CBaseStringA(Cut(ch), nRepeat) {}

// Cuts each character to one byte and stops at the first 0, since only the C text of the source is
// passed on.
CBaseStringA::CBaseStringA(const CBaseString& stringSrc) {
    Init();
    CCutBytes bytes(stringSrc.GetString());
    AssignCopy(bytes.Length(), bytes.Get());
}

CBaseStringA::CBaseStringA(const QString& qs) {
    Init();
    if (!qs.isEmpty()) {
        QByteArray utf8 = qs.toUtf8();
        AssignCopy(utf8.size(), utf8.constData());
    }
}

CBaseStringA::~CBaseStringA() { Release(GetData()); }

CBaseStringA& CBaseStringA::operator=(const CBaseStringA& stringSrc) {
    // Equal pointers mean self-assignment or strings that already share a block, and nothing has
    // to change.
    if (m_pchData != stringSrc.m_pchData) {
        CBaseStringDataA* pSrc = stringSrc.GetData();
        // Sharing is ruled out in two cases. A locked target should keep the buffer it handed out,
        // so the text is copied into it as long as it fits. A source with a negative count is
        // empty or locked and may not be counted.
        if ((GetData()->nRefs.load(std::memory_order_relaxed) < 0 && !IsNil()) ||
            pSrc->nRefs.load(std::memory_order_relaxed) < 0) {
            AssignCopy(pSrc->nDataLength, stringSrc.m_pchData);
        } else {
            pSrc->nRefs.fetch_add(1, std::memory_order_relaxed);
            Release();
            m_pchData = stringSrc.m_pchData;
        }
    }
    return *this;
}

CBaseStringA& CBaseStringA::operator=(const char* psz) {
    // Null has length 0 and empties the string. Text from inside this string is allowed;
    // AssignCopy deals with the overlap.
    AssignCopy(SafeStrlen(psz), psz);
    return *this;
}

CBaseStringA& CBaseStringA::operator=(char ch) {
    AssignCopy(1, &ch);
    return *this;
}

CBaseStringA& CBaseStringA::operator=(const CBaseString& stringSrc) {
    CCutBytes bytes(stringSrc.GetString());
    AssignCopy(bytes.Length(), bytes.Get());
    return *this;
}

CBaseStringA& CBaseStringA::operator=(const wchar_t* psz) {
    CCutBytes bytes(psz);
    AssignCopy(bytes.Length(), bytes.Get());
    return *this;
}

CBaseStringA& CBaseStringA::operator=(wchar_t ch) { return *this = Cut(ch); }

CBaseStringA& CBaseStringA::operator=(const QString& qs) {
    QByteArray utf8 = qs.toUtf8();
    AssignCopy(utf8.size(), utf8.constData());
    return *this;
}

CBaseStringA& CBaseStringA::operator+=(char ch) {
    ConcatInPlace(1, &ch);
    return *this;
}

CBaseStringA& CBaseStringA::operator+=(const CBaseStringA& string) {
    // Length and pointer are read before the append starts, so s += s doubles the text.
    ConcatInPlace(string.GetLength(), string.m_pchData);
    return *this;
}

CBaseStringA& CBaseStringA::operator+=(const char* psz) {
    ConcatInPlace(SafeStrlen(psz), psz);
    return *this;
}

CBaseStringA& CBaseStringA::operator+=(const wchar_t* psz) {
    CCutBytes bytes(psz);
    ConcatInPlace(bytes.Length(), bytes.Get());
    return *this;
}

CBaseStringA& CBaseStringA::operator+=(wchar_t ch) { return *this += Cut(ch); }

CBaseStringA& CBaseStringA::Append(const char* psz) { return *this += psz; }

CBaseStringA& CBaseStringA::Append(const char* pch, int nLength) {
    if (pch && nLength > 0) ConcatInPlace(nLength, pch);
    return *this;
}

CBaseStringA& CBaseStringA::Append(const CBaseStringA& string) { return *this += string; }

// ---- access and buffer control ----

CBaseStringA::operator CBaseString() { return CBaseString(static_cast<const CBaseStringA&>(*this)); }

// Decodes up to the first 0 byte; anything behind an embedded zero is left out.
CBaseStringA::operator QString() const { return QString::fromUtf8(m_pchData); }

char CBaseStringA::GetAt(int nIndex) const {
    assert(nIndex >= 0 && nIndex < GetLength());
    return m_pchData[nIndex];
}

void CBaseStringA::SetAt(int nIndex, char ch) {
    assert(nIndex >= 0 && nIndex < GetLength());
    // May move the string to a new block, so m_pchData must be read after this call.
    CopyBeforeWrite();
    m_pchData[nIndex] = ch;
}

// Does not make the block private: writing through this pointer would change every string that
// shares the block. Call GetBuffer(n) before writing.
char* CBaseStringA::GetBuffer() { return m_pchData; }

// Returns a private block with room for nMinBufLength bytes and keeps text and length. Asking for
// 100 on a 5-byte string gives nAllocLength 100 and nDataLength 5. An empty string asked for 0
// bytes still returns the shared empty block, which must not be written.
char* CBaseStringA::GetBuffer(int nMinBufLength) {
    CBaseStringDataA* pData = GetData();
    if (pData->nRefs.load(std::memory_order_acquire) > 1 || nMinBufLength > pData->nAllocLength) {
        int nOldLen = pData->nDataLength;
        CBaseStringA bigger;
        // Never smaller than the present text, so a small request on a shared block does not cut
        // it.
        bigger.AllocBuffer(std::max(nMinBufLength, nOldLen));
        if (!bigger.IsNil()) {
            memcpy(bigger.m_pchData, m_pchData, static_cast<size_t>(nOldLen) + 1);
            bigger.GetData()->nDataLength = nOldLen;
        }
        std::swap(m_pchData, bigger.m_pchData);
    }
    return m_pchData;
}

char* CBaseStringA::GetBufferSetLength(int nNewLength) {
    if (nNewLength < 0) nNewLength = 0;
    GetBuffer(nNewLength);
    // Bytes beyond the old length are not initialised: growing from 3 to 10 leaves bytes 3 to 9
    // for the caller to fill.
    SetLength(nNewLength);
    return m_pchData;
}

// Records the length after direct writes to the buffer. -1 keeps the recorded length and never
// measures the text, even when that length is 0, so a caller who changed the length has to pass
// the new one.
void CBaseStringA::ReleaseBuffer(int nNewLength) {
    CopyBeforeWrite();
    if (IsNil()) return;
    CBaseStringDataA* pData = GetData();
    if (nNewLength == -1) nNewLength = pData->nDataLength;
    assert(nNewLength >= 0 && nNewLength <= pData->nAllocLength);
    // With asserts compiled out, a length outside the block is brought back into range so that the
    // terminator stays inside it.
    nNewLength = std::clamp(nNewLength, 0, pData->nAllocLength);
    SetLength(nNewLength);
}

void CBaseStringA::Truncate(int nNewLength) {
    if (nNewLength < 0) nNewLength = 0;
    if (nNewLength >= GetLength()) return;
    // Makes the block private before ReleaseBuffer writes the terminator at the new end. The room
    // is not given back; FreeExtra does that.
    GetBuffer(nNewLength);
    ReleaseBuffer(nNewLength);
}

void CBaseStringA::FreeExtra() {
    CBaseStringDataA* pData = GetData();
    // Length 5 in a block of 100 moves to a block of exactly 5. Other strings sharing the old
    // block keep it. The empty block has 0 for both and is left alone.
    if (pData->nDataLength != pData->nAllocLength) {
        CBaseStringA exact;
        AllocCopy(exact, pData->nDataLength, 0, 0);
        std::swap(m_pchData, exact.m_pchData);
    }
}

char* CBaseStringA::LockBuffer() {
    // Must come first: it makes the string the only owner, which the mark of -1 relies on. From
    // then on copies of this string duplicate the characters instead of sharing the block.
    char* psz = GetBuffer(0);
    if (!IsNil()) GetData()->nRefs.store(-1, std::memory_order_relaxed);
    return psz;
}

void CBaseStringA::UnlockBuffer() {
    // A locked block has exactly one owner, so the count goes back to 1. Strings that are not
    // locked are unaffected.
    if (!IsNil() && GetData()->nRefs.load(std::memory_order_relaxed) == -1)
        GetData()->nRefs.store(1, std::memory_order_relaxed);
}

void CBaseStringA::Empty() {
    if (GetData()->nDataLength == 0) return;
    // A locked string keeps its block, so the pointer given out by LockBuffer stays valid;
    // otherwise the block is given up together with its room.
    if (GetData()->nRefs.load(std::memory_order_relaxed) < 0)
        SetLength(0);
    else
        Release();
}

// ---- comparison ----

int CBaseStringA::Compare(const char* psz) const { return strcmp(m_pchData, NonNull(psz)); }
// Compares as C text, as do the other comparisons here: bytes after an embedded 0 are ignored, so
// strings of different GetLength can compare equal.
int CBaseStringA::Compare(const CBaseStringA& str) const { return strcmp(m_pchData, str.m_pchData); }
// The wide text goes through the converting constructor and is not cut to low bytes.
int CBaseStringA::Compare(const wchar_t* psz) const { return Compare(CBaseStringA(psz)); }
int CBaseStringA::CompareNoCase(const char* psz) const { return strcasecmp(m_pchData, NonNull(psz)); }
int CBaseStringA::CompareNoCase(const CBaseStringA& str) const { return strcasecmp(m_pchData, str.m_pchData); }
int CBaseStringA::CompareNoCase(const wchar_t* psz) const { return CompareNoCase(CBaseStringA(psz)); }
// Applies no collation order of the locale; it is the plain byte comparison with or without case.
int CBaseStringA::Collate(const char* psz, bool bCaseSensitive) const {
    return bCaseSensitive ? Compare(psz) : CompareNoCase(psz);
}
int CBaseStringA::Collate(const CBaseStringA& str, bool bCaseSensitive) const {
    return bCaseSensitive ? Compare(str) : CompareNoCase(str);
}
int CBaseStringA::Collate(const wchar_t* psz, bool bCaseSensitive) const {
    return bCaseSensitive ? Compare(psz) : CompareNoCase(psz);
}
int CBaseStringA::CollateNoCase(const char* psz) const { return CompareNoCase(psz); }
int CBaseStringA::CollateNoCase(const CBaseStringA& str) const { return CompareNoCase(str); }
int CBaseStringA::CollateNoCase(const wchar_t* psz) const { return CompareNoCase(psz); }

// ---- search ----

int CBaseStringA::Find(char ch, int nStart) const {
    // Searches the counted length, not the C text, so a 0 byte and anything behind it can be
    // found.
    const int nLen = GetLength();
    if (nStart < 0) nStart = 0;
    if (nStart >= nLen) return -1;
    for (int i = nStart; i < nLen; ++i)
        if (m_pchData[i] == ch) return i;
    return -1;
}

int CBaseStringA::Find(const char* pszSub, int nStart) const {
    if (nStart < 0) nStart = 0;
    if (nStart >= GetLength()) return -1;
    // Null or empty searched text matches at nStart itself, unlike in CBaseString: on "abc",
    // Find("", 2) gives 2, while a start of 3 was already turned away above.
    const char* hit = strstr(m_pchData + nStart, NonNull(pszSub));
    return hit ? static_cast<int>(hit - m_pchData) : -1;
}

int CBaseStringA::Find(const CBaseStringA& strSub, int nStart) const { return Find(strSub.GetString(), nStart); }

int CBaseStringA::FindOneOf(const char* pszCharSet) const {
    if (IsEmpty()) return -1;
    const char* hit = strpbrk(m_pchData, NonNull(pszCharSet));
    return hit ? static_cast<int>(hit - m_pchData) : -1;
}

int CBaseStringA::FindOneOf(const CBaseStringA& strCharSet) const { return FindOneOf(strCharSet.GetString()); }

int CBaseStringA::ReverseFind(char ch) const {
    // Scans the counted length from the end, so bytes after an embedded 0 are examined as well.
    for (int i = GetLength() - 1; i >= 0; --i)
        if (m_pchData[i] == ch) return i;
    return -1;
}

// ---- extraction ----

CBaseStringA CBaseStringA::Mid(int nFirst, int nCount) const {
    const int nFirstIn = nFirst;
    // A negative start moves to 0 without shortening the count: Mid(-2, 3) of "abcdef" gives
    // "abc".
    if (nFirst < 0) nFirst = 0;
    if (nCount < 0) nCount = 0;
    const int nLen = GetLength();
    if (nFirst > nLen) return CBaseStringA();
    // Written as a subtraction because nFirst + nCount could overflow for a count near INT_MAX.
    // Mid(2, 100) of "abcdef" takes 4 bytes.
    if (nCount > nLen - nFirst) nCount = nLen - nFirst;
    // The whole text is returned as a copy of this string, which can share the block.
    if (nFirstIn <= 0 && nCount == nLen) return *this;
    CBaseStringA dest;
    AllocCopy(dest, nCount, nFirst, 0);
    return dest;
}

// A negative start is handled apart, since subtracting it could overflow. A start past the end
// gives a negative count here and an empty result from the other overload.
CBaseStringA CBaseStringA::Mid(int nFirst) const { return Mid(nFirst, nFirst < 0 ? GetLength() : GetLength() - nFirst); }

CBaseStringA CBaseStringA::Left(int nCount) const {
    if (nCount < 0) nCount = 0;
    if (nCount >= GetLength()) return *this;
    CBaseStringA dest;
    AllocCopy(dest, nCount, 0, 0);
    return dest;
}

CBaseStringA CBaseStringA::Right(int nCount) const {
    if (nCount < 0) nCount = 0;
    const int nLen = GetLength();
    if (nCount >= nLen) return *this;
    CBaseStringA dest;
    // The last nCount bytes start at nLen - nCount: Right(2) of "abcde" copies from index 3.
    AllocCopy(dest, nCount, nLen - nCount, 0);
    return dest;
}

// A null set matches nothing and gives an empty string, whereas in SpanExcluding it excludes
// nothing and gives the text up to its first 0.
CBaseStringA CBaseStringA::SpanIncluding(const char* pszCharSet) const {
    return Left(static_cast<int>(strspn(m_pchData, NonNull(pszCharSet))));
}

CBaseStringA CBaseStringA::SpanExcluding(const char* pszCharSet) const {
    return Left(static_cast<int>(strcspn(m_pchData, NonNull(pszCharSet))));
}

// Works without hidden state; iStart alone carries the position. On "a,,b" with "," the first call
// returns "a" and sets iStart to 3, the second returns "b" and sets it to -1. The last token thus
// arrives together with -1.
CBaseStringA CBaseStringA::Tokenize(const char* pszTokens, int& iStart) const {
    pszTokens = NonNull(pszTokens);
    if (iStart < 0 || iStart >= GetLength()) {
        iStart = -1;
        return CBaseStringA();
    }
    const char* rest = m_pchData + iStart;
    int nSkipped = static_cast<int>(strspn(rest, pszTokens));
    rest += nSkipped;
    int nToken = static_cast<int>(strcspn(rest, pszTokens));
    // The token runs to the end of the text. Text made of separators alone also ends here, with an
    // empty token.
    if (rest[nToken] == 0) {
        iStart = -1;
        return CBaseStringA(rest);
    }
    CBaseStringA token(rest, nToken);
    int nPos = iStart + nSkipped + nToken;
    // Skips the separators behind the token now, so that -1 is reported with the last token even
    // when separators follow: the second call on "a,b," returns "b" with -1.
    nPos += static_cast<int>(strspn(m_pchData + nPos, pszTokens));
    iStart = m_pchData[nPos] == 0 ? -1 : nPos;
    return token;
}

CBaseStringA CBaseStringA::Tokenize(const wchar_t* pszTokens, int& iStart) const {
    char* utf8 = makeCAfromWCA32(pszTokens);
    CBaseStringA token = Tokenize(utf8, iStart);
    // The converted separators are a separate C allocation, released once the token has been
    // built.
    free(utf8);
    return token;
}

// ---- modification ----

int CBaseStringA::Insert(int nIndex, char ch) { return Insert(nIndex, CBaseStringA(ch, 1).GetString()); }

int CBaseStringA::Insert(int nIndex, const char* pstr) {
    const int nInsert = SafeStrlen(pstr);
    if (nInsert == 0) return GetLength();
    // Text from this string itself would be shifted or released during the insertion, so a
    // separate copy is inserted instead. That copy lies outside this block, so the call recurses
    // once.
    if (PointsInto(pstr)) {
        CBaseStringA copy(pstr, nInsert);
        return Insert(nIndex, copy.GetString());
    }
    CopyBeforeWrite();
    const int nLen = GetLength();
    // An index below 0 inserts at the front, and one past the end appends.
    nIndex = std::clamp(nIndex, 0, nLen);
    const int nNewLen = CheckedSum(nLen, nInsert);
    if (GetData()->nAllocLength < nNewLen) {
        CBaseStringA bigger;
        bigger.AllocBuffer(nNewLen);
        memcpy(bigger.m_pchData, m_pchData, static_cast<size_t>(nLen) + 1);
        std::swap(m_pchData, bigger.m_pchData);
    }
    // Opens the gap by moving the tail with its terminator. Inserting "cd" at 2 into "abef" moves
    // 3 bytes from index 2 to 4, then fills 2 and 3.
    memmove(m_pchData + nIndex + nInsert, m_pchData + nIndex, static_cast<size_t>(nLen - nIndex) + 1);
    memcpy(m_pchData + nIndex, pstr, static_cast<size_t>(nInsert));
    GetData()->nDataLength = nNewLen;
    return nNewLen;
}

int CBaseStringA::Delete(int nIndex, int nCount) {
    if (nIndex < 0) nIndex = 0;
    const int nLen = GetLength();
    if (nCount <= 0 || nIndex >= nLen) return nLen;
    if (nCount > nLen - nIndex) nCount = nLen - nIndex;
    CopyBeforeWrite();
    // Delete(1, 2) on "abcdef" moves 4 bytes, "def" and the terminator, from index 3 to 1, leaving
    // "adef" and returning the old length 6.
    memmove(m_pchData + nIndex, m_pchData + nIndex + nCount, static_cast<size_t>(nLen - nIndex - nCount) + 1);
    GetData()->nDataLength = nLen - nCount;
    return nLen;
}

int CBaseStringA::Replace(char chOld, char chNew) {
    if (chOld == chNew) return 0;
    // Done before the search, so a shared block is copied even if chOld does not occur.
    CopyBeforeWrite();
    int nCount = 0;
    const int nLen = GetLength();
    for (int i = 0; i < nLen; ++i) {
        if (m_pchData[i] == chOld) {
            m_pchData[i] = chNew;
            ++nCount;
        }
    }
    return nCount;
}

int CBaseStringA::Replace(const char* pszOld, const char* pszNew) {
    if (!pszOld || !*pszOld) return 0;  // an empty text cannot be searched for
    pszNew = NonNull(pszNew);
    if (strcmp(pszOld, pszNew) == 0) return 0;

    // These hold copies of arguments that point into this string and live to the end of the
    // function, because CopyBeforeWrite may let go of the block the arguments point into.
    CBaseStringA keepOld, keepNew;
    if (PointsInto(pszOld)) pszOld = (keepOld = CBaseStringA(pszOld)).GetString();
    if (PointsInto(pszNew)) pszNew = (keepNew = CBaseStringA(pszNew)).GetString();

    CopyBeforeWrite();
    const int nOldLen = SafeStrlen(pszOld);
    const int nNewLen = SafeStrlen(pszNew);
    const int nLen = SafeStrlen(m_pchData);

    int nCount = 0;
    // Counts matches without overlap, as the copy loop below does; the two must agree because the
    // count sizes the result. "aa" is found once in "aaa".
    for (const char* p = m_pchData; (p = strstr(p, pszOld)) != nullptr; p += nOldLen) ++nCount;
    if (nCount == 0) return 0;

    // Computed in 64 bits, since many matches with a longer text can exceed int. Five bytes with
    // two matches of length 1 replaced by 3 bytes give 5 + 2 * 2 = 9.
    long long nResultLen = nLen + static_cast<long long>(nCount) * (nNewLen - nOldLen);
    if (nResultLen > kMaxLength) throw std::bad_alloc();
    CBaseStringA result;
    result.AllocBuffer(static_cast<int>(nResultLen));
    char* out = result.m_pchData;
    const char* start = m_pchData;
    // Each round copies the untouched stretch before a match and then the new text; the rest after
    // the last match is copied behind the loop.
    for (const char* hit; (hit = strstr(start, pszOld)) != nullptr; start = hit + nOldLen) {
        size_t before = static_cast<size_t>(hit - start);
        memcpy(out, start, before);
        out += before;
        memcpy(out, pszNew, static_cast<size_t>(nNewLen));
        out += nNewLen;
    }
    memcpy(out, start, static_cast<size_t>(m_pchData + nLen - start));
    // Copies the result into the present block if it fits, so spare room survives, and otherwise
    // allocates a new one.
    AssignCopy(result.GetLength(), result.m_pchData);
    return nCount;
}

int CBaseStringA::Remove(char chRemove) {
    CopyBeforeWrite();
    const int nLen = GetLength();
    int nKept = 0;
    // Closes the gaps in one pass; nKept never runs ahead of i, so no unread byte is overwritten.
    // Removing 'a' from "banana" leaves "bnn" and returns 3.
    for (int i = 0; i < nLen; ++i)
        if (m_pchData[i] != chRemove) m_pchData[nKept++] = m_pchData[i];
    SetLength(nKept);
    return nLen - nKept;
}

void CBaseStringA::MakeUpper() {
    CopyBeforeWrite();
    const int nLen = GetLength();
    // The cast to unsigned char is required because toupper accepts no negative values except EOF.
    // Bytes are mapped one at a time under the current C locale.
    for (int i = 0; i < nLen; ++i) m_pchData[i] = static_cast<char>(toupper(static_cast<unsigned char>(m_pchData[i])));
}

void CBaseStringA::MakeLower() {
    CopyBeforeWrite();
    const int nLen = GetLength();
    for (int i = 0; i < nLen; ++i) m_pchData[i] = static_cast<char>(tolower(static_cast<unsigned char>(m_pchData[i])));
}

void CBaseStringA::MakeReverse() {
    CopyBeforeWrite();
    // Reverses bytes, up to the first 0.
    std::reverse(m_pchData, m_pchData + strlen(m_pchData));
}

namespace {
template <class Pred>
int LeadingRun(const char* p, int nLen, Pred pred) {
    // The result lies between 0 and nLen, which is the range RemoveLeading relies on.
    int n = 0;
    while (n < nLen && pred(p[n])) ++n;
    return n;
}
template <class Pred>
int LengthWithoutTrailingRun(const char* p, int nLen, Pred pred) {
    while (nLen > 0 && pred(p[nLen - 1])) --nLen;
    return nLen;
}
// The cast keeps bytes from 0x80 up from reaching isspace as negative values.
bool IsSpace(char ch) { return isspace(static_cast<unsigned char>(ch)) != 0; }
// strchr also finds the terminator of the set, so without the test for 0 a zero byte in the text
// would count as a member.
bool InSet(const char* set, char ch) { return ch != 0 && strchr(set, ch) != nullptr; }
}  // namespace

void CBaseStringA::TrimLeft() { RemoveLeading(LeadingRun(m_pchData, GetLength(), IsSpace)); }
void CBaseStringA::TrimRight() { CutAt(LengthWithoutTrailingRun(m_pchData, GetLength(), IsSpace)); }
void CBaseStringA::Trim() {
    // The right end goes first, so TrimLeft has fewer bytes to move; a text of blanks is already
    // empty by then.
    TrimRight();
    TrimLeft();
}

void CBaseStringA::TrimLeft(char chTarget) {
    RemoveLeading(LeadingRun(m_pchData, GetLength(), [chTarget](char c) { return c == chTarget; }));
}

void CBaseStringA::TrimRight(char chTarget) {
    CutAt(LengthWithoutTrailingRun(m_pchData, GetLength(), [chTarget](char c) { return c == chTarget; }));
}

void CBaseStringA::TrimLeft(const char* pszTargets) {
    if (!pszTargets || !*pszTargets) return;
    // The run is measured completely before the string changes, so pszTargets may point into this
    // string.
    RemoveLeading(LeadingRun(m_pchData, GetLength(), [pszTargets](char c) { return InSet(pszTargets, c); }));
}

void CBaseStringA::TrimRight(const char* pszTargets) {
    if (!pszTargets || !*pszTargets) return;
    CutAt(LengthWithoutTrailingRun(m_pchData, GetLength(), [pszTargets](char c) { return InSet(pszTargets, c); }));
}

// ---- formatting ----

void CBaseStringA::FormatV(const char* pszFormat, va_list args) {
    char* buffer = nullptr;
    int nLen = 0;
    // The text is built in a separate buffer, so an argument may be this string's own text, as in
    // s.Format("%s!", s.GetString()). On failure the string keeps its old value.
    if (!FormatToBuffer(pszFormat, args, buffer, nLen)) return;
    AssignCopy(nLen, buffer);
    free(buffer);
}

void CBaseStringA::Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CBaseStringA::AppendFormatV(const char* pszFormat, va_list args) {
    char* buffer = nullptr;
    int nLen = 0;
    if (!FormatToBuffer(pszFormat, args, buffer, nLen)) return;
    // The old text is read here, after formatting, so arguments pointing into this string are
    // still valid while they are being formatted.
    ConcatInPlace(nLen, buffer);
    free(buffer);
}

void CBaseStringA::AppendFormat(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    AppendFormatV(pszFormat, args);
    va_end(args);
}

// ---- free functions ----

CBaseStringA operator+(const CBaseStringA& string1, const CBaseStringA& string2) {
    CBaseStringA s;
    // s is new and owns no block, as ConcatCopy expects; the result gets one block of the exact
    // size.
    s.ConcatCopy(string1.GetLength(), string1.m_pchData, string2.GetLength(), string2.m_pchData);
    return s;
}

CBaseStringA operator+(const CBaseStringA& string, const char* psz) {
    CBaseStringA s;
    s.ConcatCopy(string.GetLength(), string.m_pchData, CBaseStringA::SafeStrlen(psz), psz);
    return s;
}

CBaseStringA operator+(const char* psz, const CBaseStringA& string) {
    CBaseStringA s;
    s.ConcatCopy(CBaseStringA::SafeStrlen(psz), psz, string.GetLength(), string.m_pchData);
    return s;
}

CBaseStringA operator+(const CBaseStringA& string, char ch) {
    CBaseStringA s;
    s.ConcatCopy(string.GetLength(), string.m_pchData, 1, &ch);
    return s;
}

CBaseStringA operator+(char ch, const CBaseStringA& string) {
    CBaseStringA s;
    s.ConcatCopy(1, &ch, string.GetLength(), string.m_pchData);
    return s;
}

CBaseStringA operator+(const CBaseStringA& string, wchar_t ch) { return string + Cut(ch); }
CBaseStringA operator+(wchar_t ch, const CBaseStringA& string) { return Cut(ch) + string; }

CBaseStringA operator+(const CBaseStringA& string, const wchar_t* psz) {
    // Wide text is cut to low bytes when joined, not converted.
    CCutBytes bytes(psz);
    CBaseStringA s;
    s.ConcatCopy(string.GetLength(), string.m_pchData, bytes.Length(), bytes.Get());
    return s;
}

CBaseStringA operator+(const wchar_t* psz, const CBaseStringA& string) {
    CCutBytes bytes(psz);
    CBaseStringA s;
    s.ConcatCopy(bytes.Length(), bytes.Get(), string.GetLength(), string.m_pchData);
    return s;
}

CBaseStringA operator+(const CBaseStringA& string1, const CBaseString& string2) { return string1 + string2.GetString(); }
CBaseStringA operator+(const CBaseString& string1, const CBaseStringA& string2) { return string1.GetString() + string2; }

bool operator==(const CBaseStringA& s1, const CBaseStringA& s2) { return s1.Compare(s2) == 0; }
bool operator==(const CBaseStringA& s1, const char* s2) { return s1.Compare(s2) == 0; }
// A null pointer on the left compares as empty text, matching what Compare does for one on the
// right.
bool operator==(const char* s1, const CBaseStringA& s2) { return strcmp(NonNull(s1), s2) == 0; }
bool operator==(const CBaseStringA& s1, const wchar_t* s2) { return s1.Compare(s2) == 0; }
// Wide text on the left takes the same converting constructor as Compare uses for the right side,
// so both orders agree.
bool operator==(const wchar_t* s1, const CBaseStringA& s2) { return CBaseStringA(s1).Compare(s2) == 0; }
bool operator!=(const CBaseStringA& s1, const CBaseStringA& s2) { return s1.Compare(s2) != 0; }
bool operator!=(const CBaseStringA& s1, const char* s2) { return s1.Compare(s2) != 0; }
bool operator!=(const char* s1, const CBaseStringA& s2) { return strcmp(NonNull(s1), s2) != 0; }
bool operator!=(const CBaseStringA& s1, const wchar_t* s2) { return s1.Compare(s2) != 0; }
bool operator!=(const wchar_t* s1, const CBaseStringA& s2) { return CBaseStringA(s1).Compare(s2) != 0; }
bool operator<(const CBaseStringA& s1, const CBaseStringA& s2) { return s1.Compare(s2) < 0; }
bool operator<(const CBaseStringA& s1, const char* s2) { return s1.Compare(s2) < 0; }
bool operator<(const char* s1, const CBaseStringA& s2) { return strcmp(NonNull(s1), s2) < 0; }
bool operator<(const CBaseStringA& s1, const wchar_t* s2) { return s1.Compare(s2) < 0; }
bool operator<(const wchar_t* s1, const CBaseStringA& s2) { return CBaseStringA(s1).Compare(s2) < 0; }
bool operator<=(const CBaseStringA& s1, const CBaseStringA& s2) { return s1.Compare(s2) <= 0; }
bool operator<=(const CBaseStringA& s1, const char* s2) { return s1.Compare(s2) <= 0; }
bool operator<=(const char* s1, const CBaseStringA& s2) { return strcmp(NonNull(s1), s2) <= 0; }
bool operator<=(const CBaseStringA& s1, const wchar_t* s2) { return s1.Compare(s2) <= 0; }
bool operator<=(const wchar_t* s1, const CBaseStringA& s2) { return CBaseStringA(s1).Compare(s2) <= 0; }
bool operator>=(const CBaseStringA& s1, const CBaseStringA& s2) { return s1.Compare(s2) >= 0; }
bool operator>=(const CBaseStringA& s1, const char* s2) { return s1.Compare(s2) >= 0; }
bool operator>=(const char* s1, const CBaseStringA& s2) { return strcmp(NonNull(s1), s2) >= 0; }
bool operator>=(const CBaseStringA& s1, const wchar_t* s2) { return s1.Compare(s2) >= 0; }
bool operator>=(const wchar_t* s1, const CBaseStringA& s2) { return CBaseStringA(s1).Compare(s2) >= 0; }
bool operator>(const CBaseStringA& s1, const CBaseStringA& s2) { return s1.Compare(s2) > 0; }
bool operator>(const CBaseStringA& s1, const wchar_t* s2) { return s1.Compare(s2) > 0; }
bool operator>(const wchar_t* s1, const CBaseStringA& s2) { return CBaseStringA(s1).Compare(s2) > 0; }

const CBaseStringA& BaseGetEmptyStringA() {
    // Built on the first call; C++ guarantees that simultaneous first calls construct it once.
    static const CBaseStringA empty;
    return empty;
}

void ConstructElements(CBaseStringA* pElements, int nCount) {
    // Constructs in place because the storage is raw: an assignment would first read an
    // uninitialised m_pchData.
    for (int i = 0; i < nCount; ++i) new (pElements + i) CBaseStringA();
}

void DestructElements(CBaseStringA* pElements, int nCount) {
    // Ends the strings' lifetimes but does not free the array, which remains with the caller.
    for (int i = 0; i < nCount; ++i) pElements[i].~CBaseStringA();
}

void CopyElements(CBaseStringA* pDest, const CBaseStringA* pSrc, int nCount) {
    // Uses assignment, so the target elements must already be constructed; blocks are shared where
    // their counts allow it.
    for (int i = 0; i < nCount; ++i) pDest[i] = pSrc[i];
}
