// Frozen copy of the string classes as they were before their shared core
// (CAtlStringT), renamed CBaseString/CBaseStringA: the baseline of
// bench_strings only. Not built into any library or program; do not mend.
#include "CBaseString.h"

#include <QVector>
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>
#include <utility>

#include "UniCharUtils.h"

// Implements a copy-on-write wide string: the object holds one pointer to its characters, and a
// header in front of them keeps the reference count, length and capacity. Copies share a block and
// raise its count; a writer first makes sure of a block of its own, mostly through
// CopyBeforeWrite. A count of -1 marks a block that must not be shared by counting: a locked one,
// or this static empty block, which is never counted or freed. Narrow text is decoded from UTF-8
// into a temporary buffer and then takes the same path as wide text.
CBaseStringInitData _baseInitData = {{{-1}, 0, 0}, 0};
const wchar_t* _basePchNil = &_baseInitData.chNil;
const wchar_t baseChNil = 0;

namespace {

// Longest text a block can hold: header plus characters plus terminator must
// stay within an int of bytes.
const int kMaxLength = static_cast<int>((INT_MAX - sizeof(CBaseStringData)) / sizeof(wchar_t)) - 1;

// Adds in 64 bits, so that two large int lengths cannot wrap before the limit is tested:
// 2000000000 + 2000000000 gives 4000000000 and throws. A negative sum passes here and is rejected
// by AllocBuffer.
int CheckedSum(int a, int b) {
    long long sum = static_cast<long long>(a) + b;
    if (sum > kMaxLength) throw std::bad_alloc();
    return static_cast<int>(sum);
}

// Going through signed char gives the same result whether plain char is signed or not: the byte
// 0xE9 is carried over as -23, not 233. No UTF-8 decoding takes place for a single char.
wchar_t Widen(char ch) { return static_cast<wchar_t>(static_cast<signed char>(ch)); }

const wchar_t* NonNull(const wchar_t* psz) { return psz ? psz : L""; }

// UTF-8 text decoded into a temporary wide buffer (0-terminated).
class CDecodedUtf8 {
public:
    // Null or empty input leaves m_p on the stack array with just a terminator, so Get() is a
    // valid empty text in that case too.
    CDecodedUtf8(const char* pch, int nBytes) {
        if (!pch || nBytes <= 0) {
            m_stack[0] = 0;
            return;
        }
        // One wide character per byte is the most the decoding needs, plus the terminator: 127
        // bytes still fit the 128 places on the stack, 128 bytes go to the heap.
        if (nBytes >= kStack) {
            m_heap.reset(new wchar_t[static_cast<size_t>(nBytes) + 1]);
            m_p = m_heap.get();
        }
        m_n = CAtoWCA32(pch, m_p, nBytes);
        m_p[m_n] = 0;
    }
    explicit CDecodedUtf8(const char* psz) : CDecodedUtf8(psz, psz ? static_cast<int>(strlen(psz)) : 0) {}
    // The pointer is valid only while this object lives, so callers keep the object in a local
    // variable until the text has been used.
    const wchar_t* Get() const { return m_p; }
    int Length() const { return m_n; }

private:
    static const int kStack = 128;
    wchar_t m_stack[kStack];
    std::unique_ptr<wchar_t[]> m_heap;
    // Points either at this object's own array or at the heap block, so the object has to stay
    // where it was built.
    wchar_t* m_p = m_stack;
    int m_n = 0;
};

// Formatting passes made by FormatToBuffer, for tests.
std::atomic<unsigned long> g_wideFormatPasses{0};

// Formats into a malloc'd buffer; false (and nothing allocated) when the
// formatting fails for good.
bool FormatToBuffer(const wchar_t* pszFormat, va_list args, wchar_t*& buffer, int& length) {
    // "%s" takes a wide C text, as the MFC format does.
    CBaseString format(NonNull(pszFormat));
    // Standard wide formatting reads "%s" as multibyte text and "%ls" as wide text. The rewrite is
    // done in a private copy, so the caller's format stays untouched.
    format.Replace(L"%s", L"%ls");

    size_t size = 256;
    wchar_t* buf = static_cast<wchar_t*>(malloc(size * sizeof(wchar_t)));
    if (!buf) return false;
    for (;;) {
        va_list copy;
        // vswprintf uses up the list it is given, so each pass needs a fresh copy of the
        // arguments.
        va_copy(copy, args);
        // A buffer that is too small and an argument that cannot be converted both give a negative
        // result. Clearing errno first lets EILSEQ be attributed to this very call.
        errno = 0;
        g_wideFormatPasses.fetch_add(1, std::memory_order_relaxed);
        int result = vswprintf(buf, size, format.GetString(), copy);
        int error = errno;
        va_end(copy);
        if (result >= 0 && static_cast<size_t>(result) < size) break;
        // An unconvertible argument fails at every size.
        if (error == EILSEQ || size >= static_cast<size_t>(CBaseString::kMaxFormatLength)) {
            free(buf);
            return false;
        }
        // The buffer doubles from 256 to 512, 1024 and so on until the text fits; the test above
        // gives up once a failed pass has used a size of kMaxFormatLength or more.
        size *= 2;
        wchar_t* bigger = static_cast<wchar_t*>(realloc(buf, size * sizeof(wchar_t)));
        if (!bigger) {
            free(buf);
            return false;
        }
        buf = bigger;
    }
    // Ownership passes to the caller, who must release the buffer with free, not delete.
    buffer = buf;
    length = static_cast<int>(wcslen(buf));
    return true;
}

}  // namespace

// ---- private members ----

void CBaseString::Init() { m_pchData = _baseInitData.hdr.data(); }

// Tells whether p lies in this string's own block, so that callers can save the source before the
// block changes. The addresses are compared as integers because p may belong to an unrelated
// object. The upper bound is inclusive, since the terminator's place at nAllocLength belongs to
// the block too.
bool CBaseString::PointsInto(const wchar_t* p) const {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t b = reinterpret_cast<uintptr_t>(m_pchData);
    return a >= b && a <= b + static_cast<uintptr_t>(GetData()->nAllocLength) * sizeof(wchar_t);
}

// Gives the object a new block with one reference, or the shared empty block for length 0. The old
// pointer is overwritten without being released, so the caller must have dropped or saved it. The
// length is recorded at once, but the characters are uninitialised apart from the terminator.
void CBaseString::AllocBuffer(int nLen) {
    if (nLen == 0) {
        Init();
        return;
    }
    if (nLen < 0 || nLen > kMaxLength) throw std::bad_alloc();
    void* raw = ::operator new(sizeof(CBaseStringData) + (static_cast<size_t>(nLen) + 1) * sizeof(wchar_t));
    // The header is constructed in place because it holds an atomic count; FreeData runs the
    // matching destructor before returning the raw memory.
    CBaseStringData* pData = new (raw) CBaseStringData;
    pData->nRefs.store(1, std::memory_order_relaxed);
    pData->nDataLength = nLen;
    pData->nAllocLength = nLen;
    pData->data()[nLen] = 0;
    m_pchData = pData->data();
}

void CBaseString::FreeData(CBaseStringData* pData) {
    pData->~CBaseStringData();
    ::operator delete(pData);
}

// Drops one reference and frees the block with the last one. The old count is 1 for a sole owner
// and -1 for a locked block, which has a single owner too; both satisfy the <= 1 test. The
// acquire-release order makes writes by former owners visible before the block is freed.
void CBaseString::Release(CBaseStringData* pData) {
    if (pData == &_baseInitData.hdr) return;
    if (pData->nRefs.fetch_sub(1, std::memory_order_acq_rel) <= 1) FreeData(pData);
}

// Leaves the object on the empty block, so it is valid even if the allocation that follows throws.
void CBaseString::Release() {
    Release(GetData());
    Init();
}

// Records the length and writes the terminator. The caller must be the block's sole owner, and
// nLen must not exceed its capacity.
void CBaseString::SetLength(int nLen) {
    if (IsNil()) return;  // the shared empty block already reads as ""
    GetData()->nDataLength = nLen;
    m_pchData[nLen] = 0;
}

int CBaseString::SafeStrlen(const wchar_t* psz) { return psz ? static_cast<int>(wcslen(psz)) : 0; }

// Copies nCopyLen characters from nCopyIndex into a new block for dest. dest must hold no counted
// block, since its pointer is simply replaced. Characters asked for with nExtraLen count towards
// dest's length but are left uninitialised.
void CBaseString::AllocCopy(CBaseString& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const {
    int nNewLen = CheckedSum(nCopyLen, nExtraLen);
    if (nNewLen == 0) {
        dest.Init();
        return;
    }
    dest.AllocBuffer(nNewLen);
    memcpy(dest.m_pchData, m_pchData + nCopyIndex, static_cast<size_t>(nCopyLen) * sizeof(wchar_t));
}

// Builds the joined text in a new block. The object must still be empty, because AllocBuffer does
// not release what it held. A source of length 0 may be null, as it is not read.
void CBaseString::ConcatCopy(int nSrc1Len, const wchar_t* pszSrc1, int nSrc2Len, const wchar_t* pszSrc2) {
    int nNewLen = CheckedSum(nSrc1Len, nSrc2Len);
    if (nNewLen == 0) return;
    AllocBuffer(nNewLen);
    if (nSrc1Len > 0) memcpy(m_pchData, pszSrc1, static_cast<size_t>(nSrc1Len) * sizeof(wchar_t));
    if (nSrc2Len > 0) memcpy(m_pchData + nSrc1Len, pszSrc2, static_cast<size_t>(nSrc2Len) * sizeof(wchar_t));
}

// The narrow length counts bytes; the decoded length, which may be smaller, is what sizes the new
// block.
void CBaseString::ConcatCopy(int nSrc1Len, const wchar_t* pszSrc1, int nSrc2Len, const char* pszSrc2) {
    CDecodedUtf8 src2(pszSrc2, nSrc2Len);
    ConcatCopy(nSrc1Len, pszSrc1, src2.Length(), src2.Get());
}

void CBaseString::ConcatCopy(int nSrc1Len, const char* pszSrc1, int nSrc2Len, const wchar_t* pszSrc2) {
    CDecodedUtf8 src1(pszSrc1, nSrc1Len);
    ConcatCopy(src1.Length(), src1.Get(), nSrc2Len, pszSrc2);
}

void CBaseString::ConcatCopy(int nSrc1Len, const char* pszSrc1, int nSrc2Len, const char* pszSrc2) {
    CDecodedUtf8 src1(pszSrc1, nSrc1Len);
    CDecodedUtf8 src2(pszSrc2, nSrc2Len);
    ConcatCopy(src1.Length(), src1.Get(), src2.Length(), src2.Get());
}

// Makes the block private before its characters are changed. A count of 1 or -1 passes through, so
// a locked block is edited in place, and so is the shared empty one: callers must not write a
// character when the length is 0. The private copy has exactly the text's length as capacity,
// without the spare room of the old block.
void CBaseString::CopyBeforeWrite() {
    CBaseStringData* pData = GetData();
    if (pData->nRefs.load(std::memory_order_acquire) > 1) {
        // Copy first, then drop the reference: the old block stays valid
        // while it is read.
        int nLen = pData->nDataLength;
        AllocBuffer(nLen);
        if (nLen > 0) memcpy(m_pchData, pData->data(), (static_cast<size_t>(nLen) + 1) * sizeof(wchar_t));
        Release(pData);
    }
}

// Like CopyBeforeWrite, but for callers about to replace the whole text: the old characters are
// not carried over. When the block is unshared and large enough it is kept, with its old length
// still recorded until SetLength is called.
void CBaseString::AllocBeforeWrite(int nLen) {
    CBaseStringData* pData = GetData();
    if (pData->nRefs.load(std::memory_order_acquire) > 1 || nLen > pData->nAllocLength) {
        Release();
        AllocBuffer(nLen);
    }
}

void CBaseString::AssignCopy(int nSrcLen, const wchar_t* pszSrc) {
    if (nSrcLen < 0) nSrcLen = 0;
    // Only a shared block needs this detour: AllocBeforeWrite would drop it, and another owner
    // could free it during the copy. An unshared block that holds the source is large enough for
    // it and stays.
    if (nSrcLen > 0 && PointsInto(pszSrc) && GetData()->nRefs.load(std::memory_order_acquire) > 1) {
        // The source lives in the block this object is about to let go.
        CBaseString copy(pszSrc, nSrcLen);
        std::swap(m_pchData, copy.m_pchData);
        return;
    }
    AllocBeforeWrite(nSrcLen);
    // memmove, because the source may be a part of this very block, as when a string is assigned
    // its own tail.
    if (nSrcLen > 0) memmove(m_pchData, pszSrc, static_cast<size_t>(nSrcLen) * sizeof(wchar_t));
    SetLength(nSrcLen);
}

void CBaseString::AssignCopy(int nSrcLen, const char* pszSrc) {
    CDecodedUtf8 src(pszSrc, nSrcLen);
    AssignCopy(src.Length(), src.Get());
}

// Appends in place when the block is unshared and has room, otherwise joins both parts in a new
// block. The new block has no slack: "abc" with capacity 3 plus "de" gives capacity 5, so the next
// append allocates again.
void CBaseString::ConcatInPlace(int nSrcLen, const wchar_t* pszSrc) {
    if (nSrcLen <= 0) return;
    CBaseStringData* pData = GetData();
    int nOldLen = pData->nDataLength;
    int nNewLen = CheckedSum(nOldLen, nSrcLen);
    if (pData->nRefs.load(std::memory_order_acquire) > 1 || nNewLen > pData->nAllocLength) {
        CBaseString joined;
        // The old block is still held while it is read, so the source may point into this string.
        joined.ConcatCopy(nOldLen, m_pchData, nSrcLen, pszSrc);
        std::swap(m_pchData, joined.m_pchData);  // the old block goes with `joined`
    } else {
        memmove(m_pchData + nOldLen, pszSrc, static_cast<size_t>(nSrcLen) * sizeof(wchar_t));
        SetLength(nNewLen);
    }
}

void CBaseString::ConcatInPlace(int nSrcLen, const char* pszSrc) {
    CDecodedUtf8 src(pszSrc, nSrcLen);
    ConcatInPlace(src.Length(), src.Get());
}

// Shifts the rest of the text to the front, terminator included: for "  ab" and nCount 2, three
// characters move and the length becomes 2. nCount must not exceed the length. The capacity does
// not shrink.
void CBaseString::RemoveLeading(int nCount) {
    if (nCount <= 0) return;
    CopyBeforeWrite();
    int nLen = GetLength();
    memmove(m_pchData, m_pchData + nCount, (static_cast<size_t>(nLen - nCount) + 1) * sizeof(wchar_t));
    GetData()->nDataLength = nLen - nCount;
}

// Returns before CopyBeforeWrite when there is nothing to cut, so a shared block stays shared.
// nNewLen must not be negative.
void CBaseString::CutAt(int nNewLen) {
    if (nNewLen >= GetLength()) return;
    CopyBeforeWrite();
    SetLength(nNewLen);
}

// ---- construction, assignment, destruction ----

CBaseString::CBaseString() { Init(); }

// Shares the source's block by raising its count. Relaxed order is enough, because the source
// already holds a reference that keeps the block alive.
CBaseString::CBaseString(const CBaseString& stringSrc) {
    CBaseStringData* pData = stringSrc.GetData();
    if (pData->nRefs.load(std::memory_order_relaxed) >= 0) {
        pData->nRefs.fetch_add(1, std::memory_order_relaxed);
        m_pchData = stringSrc.m_pchData;
    } else {
        // Locked (or the shared empty block): copy the characters.
        Init();
        stringSrc.AllocCopy(*this, pData->nDataLength, 0, 0);
    }
}

CBaseString::CBaseString(const wchar_t* psz) {
    Init();
    int nLen = SafeStrlen(psz);
    if (nLen > 0) {
        AllocBuffer(nLen);
        memcpy(m_pchData, psz, static_cast<size_t>(nLen) * sizeof(wchar_t));
    }
}

// Takes exactly nLength characters without looking for a terminator, so pch must have that many
// readable and zeros among them are copied. Null or a length of 0 or less gives an empty string.
CBaseString::CBaseString(const wchar_t* pch, int nLength) {
    Init();
    if (pch && nLength > 0) {
        AllocBuffer(nLength);
        memcpy(m_pchData, pch, static_cast<size_t>(nLength) * sizeof(wchar_t));
    }
}

CBaseString::CBaseString(wchar_t ch, int nRepeat) {
    Init();
    if (nRepeat > 0) {
        AllocBuffer(nRepeat);
        wmemset(m_pchData, ch, static_cast<size_t>(nRepeat));
    }
}

CBaseString::CBaseString(char ch, int nRepeat) : CBaseString(Widen(ch), nRepeat) {}

CBaseString::CBaseString(const char* psz) {
    Init();
    if (psz && *psz) AssignCopy(static_cast<int>(strlen(psz)), psz);
}

// nLength counts UTF-8 bytes, not characters.
CBaseString::CBaseString(const char* pch, int nLength) {
    Init();
    if (pch && nLength > 0) AssignCopy(nLength, pch);
}

CBaseString::CBaseString(const CBaseStringA& stringSrc) {
    Init();
    AssignCopy(stringSrc.GetLength(), stringSrc.GetString());
}

CBaseString::CBaseString(const QString& qs) {
    Init();
    if (!qs.isEmpty()) {
        // toUcs4 gives one 32-bit value per code point, joining surrogate pairs. The cast below
        // relies on wchar_t being 32 bits wide as well.
        QVector<uint> ucs4 = qs.toUcs4();
        AssignCopy(ucs4.size(), reinterpret_cast<const wchar_t*>(ucs4.constData()));
    }
}

CBaseString::~CBaseString() { Release(GetData()); }

CBaseString& CBaseString::operator=(const CBaseString& stringSrc) {
    // Equal pointers mean self-assignment or an already shared block; either way nothing has to
    // change.
    if (m_pchData != stringSrc.m_pchData) {
        CBaseStringData* pSrc = stringSrc.GetData();
        // The empty block also has the count -1, but as a destination it is not locked, hence the
        // IsNil exception. An empty source does take the copying path: a destination with an
        // unshared block then keeps its capacity and just gets length 0.
        if ((GetData()->nRefs.load(std::memory_order_relaxed) < 0 && !IsNil()) ||
            pSrc->nRefs.load(std::memory_order_relaxed) < 0) {
            // This block is locked, or the source is: copy the characters.
            AssignCopy(pSrc->nDataLength, stringSrc.m_pchData);
        } else {
            // The new reference is taken before the old one is dropped, so the source's block
            // cannot go away in between.
            pSrc->nRefs.fetch_add(1, std::memory_order_relaxed);
            Release();
            m_pchData = stringSrc.m_pchData;
        }
    }
    return *this;
}

CBaseString& CBaseString::operator=(const wchar_t* psz) {
    // Null counts as length 0 and clears the string.
    AssignCopy(SafeStrlen(psz), psz);
    return *this;
}

CBaseString& CBaseString::operator=(wchar_t ch) {
    AssignCopy(1, &ch);
    return *this;
}

CBaseString& CBaseString::operator=(char ch) { return *this = Widen(ch); }

CBaseString& CBaseString::operator=(const char* psz) {
    if (!psz || !*psz)
        Empty();
    else
        AssignCopy(static_cast<int>(strlen(psz)), psz);
    return *this;
}

CBaseString& CBaseString::operator=(const CBaseStringA& stringSrc) {
    AssignCopy(stringSrc.GetLength(), stringSrc.GetString());
    return *this;
}

CBaseString& CBaseString::operator=(const QString& qs) {
    QVector<uint> ucs4 = qs.toUcs4();
    AssignCopy(ucs4.size(), reinterpret_cast<const wchar_t*>(ucs4.constData()));
    return *this;
}

// ---- appending ----

CBaseString& CBaseString::operator+=(const CBaseString& string) {
    // Appending a string to itself works: pointer and length are read before the call, and
    // ConcatInPlace finishes copying before the old block is released.
    ConcatInPlace(string.GetLength(), string.m_pchData);
    return *this;
}

CBaseString& CBaseString::operator+=(const wchar_t* psz) {
    ConcatInPlace(SafeStrlen(psz), psz);
    return *this;
}

CBaseString& CBaseString::operator+=(wchar_t ch) {
    ConcatInPlace(1, &ch);
    return *this;
}

CBaseString& CBaseString::operator+=(char ch) { return *this += Widen(ch); }

CBaseString& CBaseString::operator+=(const char* psz) {
    // Null leaves the string as it is.
    if (psz) ConcatInPlace(static_cast<int>(strlen(psz)), psz);
    return *this;
}

CBaseString& CBaseString::Append(const CBaseString& string) { return *this += string; }
CBaseString& CBaseString::Append(const wchar_t* psz) { return *this += psz; }

CBaseString& CBaseString::Append(const wchar_t* pch, int nLength) {
    if (pch && nLength > 0) ConcatInPlace(nLength, pch);
    return *this;
}

CBaseString& CBaseString::Append(const char* psz) { return *this += psz; }

CBaseString& CBaseString::Append(const char* pch, int nLength) {
    if (pch && nLength > 0) ConcatInPlace(nLength, pch);
    return *this;
}

// ---- access and buffer control ----

CBaseString::operator QString() const {
    // The length is measured up to the first zero character, so text after an embedded zero is not
    // converted.
    return QString::fromUcs4(reinterpret_cast<const uint*>(m_pchData), static_cast<int>(wcslen(m_pchData)));
}

// The range is checked by assert alone, so with NDEBUG defined a bad index goes unnoticed. The
// terminator's place is outside the range.
wchar_t CBaseString::GetAt(int nIndex) const {
    assert(nIndex >= 0 && nIndex < GetLength());
    return m_pchData[nIndex];
}

void CBaseString::SetAt(int nIndex, wchar_t ch) {
    assert(nIndex >= 0 && nIndex < GetLength());
    // Other strings sharing the block must not see the new character.
    CopyBeforeWrite();
    m_pchData[nIndex] = ch;
}

wchar_t* CBaseString::GetBuffer() { return m_pchData; }

// Returns a block that is unshared and holds at least nMinBufLength characters plus the
// terminator. Text and recorded length are kept, so a caller that writes through the pointer has
// to finish with ReleaseBuffer to set the new length.
wchar_t* CBaseString::GetBuffer(int nMinBufLength) {
    CBaseStringData* pData = GetData();
    if (pData->nRefs.load(std::memory_order_acquire) > 1 || nMinBufLength > pData->nAllocLength) {
        int nOldLen = pData->nDataLength;
        CBaseString bigger;
        // The capacity is never smaller than the present text: asking for 2 on a shared "abcde"
        // gives a private block of 5.
        bigger.AllocBuffer(std::max(nMinBufLength, nOldLen));
        // For length 0 and a request of 0 the result is the shared empty block, which must not be
        // written to.
        if (!bigger.IsNil()) {
            memcpy(bigger.m_pchData, m_pchData, (static_cast<size_t>(nOldLen) + 1) * sizeof(wchar_t));
            bigger.GetData()->nDataLength = nOldLen;
        }
        std::swap(m_pchData, bigger.m_pchData);
    }
    return m_pchData;
}

// Sets the length at once. When the string grows, the characters past the old text are
// uninitialised until the caller writes them.
wchar_t* CBaseString::GetBufferSetLength(int nNewLength) {
    if (nNewLength < 0) nNewLength = 0;
    GetBuffer(nNewLength);
    SetLength(nNewLength);
    return m_pchData;
}

void CBaseString::ReleaseBuffer(int nNewLength) {
    // If the block is shared and its length is 0, the copy ends up on the empty block, which is
    // why IsNil is tested afterwards.
    CopyBeforeWrite();
    if (IsNil()) return;
    CBaseStringData* pData = GetData();
    if (nNewLength == -1) {
        nNewLength = pData->nDataLength;
        // A buffer obtained from an empty string still has the length 0 recorded, so the text
        // written into it is measured, at most up to the capacity.
        if (nNewLength == 0) nNewLength = static_cast<int>(wcsnlen(m_pchData, pData->nAllocLength));
    }
    assert(nNewLength >= 0 && nNewLength <= pData->nAllocLength);
    // Keeps the terminator inside the block where assert is compiled out.
    nNewLength = std::clamp(nNewLength, 0, pData->nAllocLength);
    SetLength(nNewLength);
}

void CBaseString::Truncate(int nNewLength) {
    if (nNewLength < 0) nNewLength = 0;
    if (nNewLength >= GetLength()) return;
    // Gives this object a block of its own before the terminator is written; GetBuffer keeps the
    // whole text, and ReleaseBuffer then cuts it.
    GetBuffer(nNewLength);
    ReleaseBuffer(nNewLength);
}

// Moves the text to a block of exactly its length. Other owners of the old block keep it, since
// only this object's reference is dropped with exact.
void CBaseString::FreeExtra() {
    CBaseStringData* pData = GetData();
    if (pData->nDataLength != pData->nAllocLength) {
        CBaseString exact;
        AllocCopy(exact, pData->nDataLength, 0, 0);
        std::swap(m_pchData, exact.m_pchData);
    }
}

// Marks the block with -1, after GetBuffer(0) has made it private. From then on copies of this
// string get their own characters, and the pointer stays good as long as changes fit the block. An
// empty string on the shared block is not marked.
wchar_t* CBaseString::LockBuffer() {
    wchar_t* psz = GetBuffer(0);
    if (!IsNil()) GetData()->nRefs.store(-1, std::memory_order_relaxed);
    return psz;
}

void CBaseString::UnlockBuffer() {
    // Only a locked block goes back to one owner; a shared count is kept.
    if (!IsNil() && GetData()->nRefs.load(std::memory_order_relaxed) == -1)
        GetData()->nRefs.store(1, std::memory_order_relaxed);
}

void CBaseString::Empty() {
    // A string that is already empty returns here and keeps the block it has, with its capacity.
    if (GetData()->nDataLength == 0) return;
    if (GetData()->nRefs.load(std::memory_order_relaxed) < 0)
        SetLength(0);  // locked: keep the block
    else
        Release();
}

// ---- comparison ----

int CBaseString::Compare(const wchar_t* psz) const { return wcscmp(m_pchData, NonNull(psz)); }
int CBaseString::CompareNoCase(const wchar_t* psz) const { return wcscasecmp(m_pchData, NonNull(psz)); }
// The case-sensitive form orders by character value through Compare, not by the language's
// collation rules.
int CBaseString::Collate(const wchar_t* psz, bool bCaseSensitive) const {
    return bCaseSensitive ? Compare(psz) : CompareNoCase(psz);
}
int CBaseString::CollateNoCase(const wchar_t* psz) const { return CompareNoCase(psz); }

// ---- search ----

int CBaseString::Find(wchar_t ch, int nStart) const {
    int nLen = GetLength();
    // A start equal to the length finds nothing, and a negative start is refused, whereas the
    // search for a text treats a negative start as 0.
    if (nStart < 0 || nStart >= nLen) return -1;
    for (int i = nStart; i < nLen; ++i)
        if (m_pchData[i] == ch) return i;
    return -1;
}

int CBaseString::Find(char ch, int nStart) const { return Find(Widen(ch), nStart); }

int CBaseString::Find(const wchar_t* pszSub, int nStart) const {
    if (!pszSub || !*pszSub) return -1;
    if (nStart < 0) nStart = 0;
    // A start equal to the length is allowed, as it points at the terminator, where wcsstr finds
    // no match.
    if (nStart > GetLength()) return -1;
    const wchar_t* hit = wcsstr(m_pchData + nStart, pszSub);
    return hit ? static_cast<int>(hit - m_pchData) : -1;
}

int CBaseString::Find(const CBaseString& strSub, int nStart) const { return Find(strSub.GetString(), nStart); }

// The pattern is decoded first, so nStart and the result count wide characters, not bytes.
int CBaseString::Find(const char* pszSub, int nStart) const {
    CDecodedUtf8 sub(pszSub);
    return Find(sub.Get(), nStart);
}

// Scans backwards from the last character; an empty string starts at -1 and skips the loop.
int CBaseString::ReverseFind(wchar_t ch) const {
    for (int i = GetLength() - 1; i >= 0; --i)
        if (m_pchData[i] == ch) return i;
    return -1;
}

int CBaseString::ReverseFind(char ch) const { return ReverseFind(Widen(ch)); }

int CBaseString::FindOneOf(const wchar_t* pszCharSet) const {
    if (!pszCharSet || !*pszCharSet) return -1;
    const wchar_t* hit = wcspbrk(m_pchData, pszCharSet);
    return hit ? static_cast<int>(hit - m_pchData) : -1;
}

int CBaseString::FindOneOf(const CBaseString& strCharSet) const { return FindOneOf(strCharSet.GetString()); }

int CBaseString::FindOneOf(const char* pszCharSet) const {
    CDecodedUtf8 set(pszCharSet);
    return FindOneOf(set.Get());
}

// ---- extraction ----

CBaseString CBaseString::Mid(int nFirst, int nCount) const {
    const int nFirstIn = nFirst;
    if (nFirst < 0) nFirst = 0;
    if (nCount < 0) nCount = 0;
    const int nLen = GetLength();
    // nFirst equal to the length passes and gives an empty result through the count of 0.
    if (nFirst > nLen) return CBaseString();
    // Compared by subtraction, so a huge count cannot overflow: for "abcde", nFirst 2 and nCount
    // INT_MAX, the count becomes 3.
    if (nCount > nLen - nFirst) nCount = nLen - nFirst;
    // The whole text is asked for, so the result can share this block instead of copying it,
    // unless the block is locked.
    if (nFirstIn <= 0 && nCount == nLen) return *this;
    CBaseString dest;
    AllocCopy(dest, nCount, nFirst, 0);
    return dest;
}

// A start past the end gives a negative count, which the two-argument form turns into an empty
// result.
CBaseString CBaseString::Mid(int nFirst) const { return Mid(nFirst, nFirst < 0 ? GetLength() : GetLength() - nFirst); }

CBaseString CBaseString::Left(int nCount) const {
    if (nCount < 0) nCount = 0;
    if (nCount >= GetLength()) return *this;
    CBaseString dest;
    AllocCopy(dest, nCount, 0, 0);
    return dest;
}

CBaseString CBaseString::Right(int nCount) const {
    if (nCount < 0) nCount = 0;
    const int nLen = GetLength();
    if (nCount >= nLen) return *this;
    CBaseString dest;
    // For "abcde" and nCount 2 the copy starts at 5 - 2 = 3 and gives "de".
    AllocCopy(dest, nCount, nLen - nCount, 0);
    return dest;
}

// Returns the next run of characters not in pszTokens and moves iStart to the start of the
// following token, or to -1 when none is left. For ",a,,b" with "," and iStart 0, one separator is
// skipped, "a" is returned and iStart becomes 4; the next call returns "b" and sets -1.
CBaseString CBaseString::Tokenize(const wchar_t* pszTokens, int& iStart) const {
    pszTokens = NonNull(pszTokens);
    if (iStart < 0 || iStart >= GetLength()) {
        iStart = -1;
        return CBaseString();
    }
    const wchar_t* rest = m_pchData + iStart;
    int nSkipped = static_cast<int>(wcsspn(rest, pszTokens));
    rest += nSkipped;
    int nToken = static_cast<int>(wcscspn(rest, pszTokens));
    // The token reaches the end of the text. If nothing but separators was left, the token is
    // empty and iStart is -1 as well.
    if (rest[nToken] == 0) {
        iStart = -1;
        return CBaseString(rest);
    }
    CBaseString token(rest, nToken);
    int nPos = iStart + nSkipped + nToken;
    // Skipping the separators after the token now lets "a," report -1 together with "a", instead
    // of an empty token on the next call.
    nPos += static_cast<int>(wcsspn(m_pchData + nPos, pszTokens));
    iStart = m_pchData[nPos] == 0 ? -1 : nPos;
    return token;
}

// ---- modification ----

int CBaseString::Insert(int nIndex, wchar_t ch) {
    CopyBeforeWrite();
    const int nLen = GetLength();
    // A negative index inserts at the front, one past the end appends.
    nIndex = std::clamp(nIndex, 0, nLen);
    const int nNewLen = CheckedSum(nLen, 1);
    if (GetData()->nAllocLength < nNewLen) {
        CBaseString bigger;
        bigger.AllocBuffer(nNewLen);
        memcpy(bigger.m_pchData, m_pchData, (static_cast<size_t>(nLen) + 1) * sizeof(wchar_t));
        std::swap(m_pchData, bigger.m_pchData);
    }
    // The tail moves together with its terminator: inserting at 1 in "abc" shifts three
    // characters, 'b', 'c' and the zero, which leaves place 1 free.
    memmove(m_pchData + nIndex + 1, m_pchData + nIndex, (static_cast<size_t>(nLen - nIndex) + 1) * sizeof(wchar_t));
    m_pchData[nIndex] = ch;
    GetData()->nDataLength = nNewLen;
    return nNewLen;
}

int CBaseString::Insert(int nIndex, const wchar_t* pstr) {
    const int nInsert = SafeStrlen(pstr);
    if (nInsert == 0) return GetLength();
    // Has to come before CopyBeforeWrite and the shifting below, either of which could move or
    // overwrite the text pstr points to.
    if (PointsInto(pstr)) {
        // Inserting (part of) this string into itself: work from a copy.
        CBaseString copy(pstr, nInsert);
        return Insert(nIndex, copy.GetString());
    }
    CopyBeforeWrite();
    const int nLen = GetLength();
    nIndex = std::clamp(nIndex, 0, nLen);
    const int nNewLen = CheckedSum(nLen, nInsert);
    if (GetData()->nAllocLength < nNewLen) {
        CBaseString bigger;
        bigger.AllocBuffer(nNewLen);
        memcpy(bigger.m_pchData, m_pchData, (static_cast<size_t>(nLen) + 1) * sizeof(wchar_t));
        std::swap(m_pchData, bigger.m_pchData);
    }
    memmove(m_pchData + nIndex + nInsert, m_pchData + nIndex,
            (static_cast<size_t>(nLen - nIndex) + 1) * sizeof(wchar_t));
    // pstr lies outside the block here, so the areas cannot overlap.
    memcpy(m_pchData + nIndex, pstr, static_cast<size_t>(nInsert) * sizeof(wchar_t));
    GetData()->nDataLength = nNewLen;
    return nNewLen;
}

int CBaseString::Delete(int nIndex, int nCount) {
    if (nIndex < 0) nIndex = 0;
    const int nLen = GetLength();
    if (nCount <= 0 || nIndex >= nLen) return nLen;
    // Limiting the count by subtraction avoids an overflow of nIndex + nCount for a very large
    // count.
    if (nCount > nLen - nIndex) nCount = nLen - nIndex;
    const int nNewLen = nLen - nCount;
    CBaseString rest;
    // The extra place keeps the request above 0, so deleting the whole text still yields a block
    // of its own for SetLength to work on.
    rest.AllocBuffer(nNewLen + 1);
    memcpy(rest.m_pchData, m_pchData, static_cast<size_t>(nIndex) * sizeof(wchar_t));
    // For "abcde" with nIndex 1 and nCount 2, "a" is copied first and "de" follows at place 1,
    // giving "ade".
    memcpy(rest.m_pchData + nIndex, m_pchData + nIndex + nCount,
           static_cast<size_t>(nLen - nIndex - nCount) * sizeof(wchar_t));
    rest.SetLength(nNewLen);
    std::swap(m_pchData, rest.m_pchData);
    return nLen;
}

// The block is made private before the scan, so a shared string gets its own copy even when chOld
// does not occur.
int CBaseString::Replace(wchar_t chOld, wchar_t chNew) {
    if (chOld == chNew) return 0;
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

// Works in two passes: the first counts the matches to size the result exactly, the second builds
// it in a separate block. Returns the number of replacements; equal texts give 0 even if they
// occur.
int CBaseString::Replace(const wchar_t* pszOld, const wchar_t* pszNew) {
    if (!pszOld || !*pszOld) return 0;  // an empty text cannot be searched for
    pszNew = NonNull(pszNew);
    if (wcscmp(pszOld, pszNew) == 0) return 0;

    // Texts taken from this string must outlive the change of its block.
    CBaseString keepOld, keepNew;
    if (PointsInto(pszOld)) pszOld = (keepOld = CBaseString(pszOld)).GetString();
    if (PointsInto(pszNew)) pszNew = (keepNew = CBaseString(pszNew)).GetString();

    CopyBeforeWrite();
    const int nOldLen = SafeStrlen(pszOld);
    const int nNewLen = SafeStrlen(pszNew);
    const int nLen = SafeStrlen(m_pchData);

    int nCount = 0;
    // Matches do not overlap, since the search goes on behind each hit: "aa" is counted once in
    // "aaa". The second pass steps the same way, so the sizes agree.
    for (const wchar_t* p = m_pchData; (p = wcsstr(p, pszOld)) != nullptr; p += nOldLen) ++nCount;
    if (nCount == 0) return 0;

    // Worked out in 64 bits before the limit is tested. For "a,b,c" with "," replaced by "--": 5 +
    // 2 * (2 - 1) = 7.
    long long nResultLen = nLen + static_cast<long long>(nCount) * (nNewLen - nOldLen);
    if (nResultLen > kMaxLength) throw std::bad_alloc();
    CBaseString result;
    result.AllocBuffer(static_cast<int>(nResultLen));
    wchar_t* out = result.m_pchData;
    const wchar_t* start = m_pchData;
    // Searches the old text, not the result, so a replacement that contains pszOld is not replaced
    // again.
    for (const wchar_t* hit; (hit = wcsstr(start, pszOld)) != nullptr; start = hit + nOldLen) {
        size_t before = static_cast<size_t>(hit - start);
        wmemcpy(out, start, before);
        out += before;
        wmemcpy(out, pszNew, static_cast<size_t>(nNewLen));
        out += nNewLen;
    }
    // Copies what follows the last match; AllocBuffer has already set the terminator.
    wmemcpy(out, start, static_cast<size_t>(m_pchData + nLen - start));
    // Copying back instead of swapping lets an unshared or locked block stay in place when the
    // result fits it.
    AssignCopy(result.GetLength(), result.m_pchData);
    return nCount;
}

// Closes the gaps in one pass. nKept never passes i, so no character is overwritten before it is
// read: "a-b-" without '-' becomes "ab" and the result is 2.
int CBaseString::Remove(wchar_t chRemove) {
    CopyBeforeWrite();
    const int nLen = GetLength();
    int nKept = 0;
    for (int i = 0; i < nLen; ++i)
        if (m_pchData[i] != chRemove) m_pchData[nKept++] = m_pchData[i];
    SetLength(nKept);
    return nLen - nKept;
}

// Maps each character to exactly one other, so the length stays the same; the mapping follows the
// current C locale. An empty string skips the loop, which keeps the shared empty block unwritten.
void CBaseString::MakeUpper() {
    CopyBeforeWrite();
    const int nLen = GetLength();
    for (int i = 0; i < nLen; ++i) m_pchData[i] = static_cast<wchar_t>(towupper(static_cast<wint_t>(m_pchData[i])));
}

void CBaseString::MakeLower() {
    CopyBeforeWrite();
    const int nLen = GetLength();
    for (int i = 0; i < nLen; ++i) m_pchData[i] = static_cast<wchar_t>(towlower(static_cast<wint_t>(m_pchData[i])));
}

void CBaseString::MakeReverse() {
    CopyBeforeWrite();
    std::reverse(m_pchData, m_pchData + GetLength());
}

namespace {
// Counts the characters at the front that satisfy pred. The result is at most nLen, as
// RemoveLeading requires.
template <class Pred>
int LeadingRun(const wchar_t* p, int nLen, Pred pred) {
    int n = 0;
    while (n < nLen && pred(p[n])) ++n;
    return n;
}
// Gives the length left once the matching characters at the end are dropped, or 0 if all match;
// CutAt takes it as the new length.
template <class Pred>
int LengthWithoutTrailingRun(const wchar_t* p, int nLen, Pred pred) {
    while (nLen > 0 && pred(p[nLen - 1])) --nLen;
    return nLen;
}
bool IsSpace(wchar_t ch) { return iswspace(static_cast<wint_t>(ch)) != 0; }
// wcschr also finds the set's own terminator, so without the test for 0 an embedded zero would
// count as a member of every set.
bool InSet(const wchar_t* set, wchar_t ch) { return ch != 0 && wcschr(set, ch) != nullptr; }
// The character a single UTF-8 byte stands for; 0 when it stands for none.
wchar_t CharOfByte(char ch) { return static_cast<unsigned char>(ch) < 0x80 ? static_cast<wchar_t>(ch) : 0; }
}  // namespace

// With no leading blank the run is 0, and RemoveLeading returns without copying a shared block.
void CBaseString::TrimLeft() { RemoveLeading(LeadingRun(m_pchData, GetLength(), IsSpace)); }
void CBaseString::TrimRight() { CutAt(LengthWithoutTrailingRun(m_pchData, GetLength(), IsSpace)); }
void CBaseString::Trim() {
    // Trimming the right side first means the shift in TrimLeft moves only the text that is kept;
    // a string of blanks is already empty by then.
    TrimRight();
    TrimLeft();
}

void CBaseString::TrimLeft(wchar_t chTarget) {
    RemoveLeading(LeadingRun(m_pchData, GetLength(), [chTarget](wchar_t c) { return c == chTarget; }));
}

void CBaseString::TrimRight(wchar_t chTarget) {
    CutAt(LengthWithoutTrailingRun(m_pchData, GetLength(), [chTarget](wchar_t c) { return c == chTarget; }));
}

void CBaseString::TrimLeft(char chTarget) {
    // A byte of 0x80 or above is only a part of a UTF-8 character, so CharOfByte gives 0 and
    // nothing is trimmed.
    if (wchar_t ch = CharOfByte(chTarget)) TrimLeft(ch);
}

void CBaseString::TrimRight(char chTarget) {
    if (wchar_t ch = CharOfByte(chTarget)) TrimRight(ch);
}

void CBaseString::TrimLeft(const wchar_t* pszTargets) {
    if (!pszTargets || !*pszTargets) return;
    RemoveLeading(LeadingRun(m_pchData, GetLength(), [pszTargets](wchar_t c) { return InSet(pszTargets, c); }));
}

void CBaseString::TrimRight(const wchar_t* pszTargets) {
    if (!pszTargets || !*pszTargets) return;
    CutAt(LengthWithoutTrailingRun(m_pchData, GetLength(), [pszTargets](wchar_t c) { return InSet(pszTargets, c); }));
}

void CBaseString::TrimLeft(const char* pszTargets) {
    // set must outlive the call below, which reads its buffer. A null text decodes to an empty set
    // and trims nothing.
    CDecodedUtf8 set(pszTargets);
    TrimLeft(set.Get());
}

void CBaseString::TrimRight(const char* pszTargets) {
    CDecodedUtf8 set(pszTargets);
    TrimRight(set.Get());
}

// ---- formatting ----

void CBaseString::FormatV(const wchar_t* pszFormat, va_list args) {
    wchar_t* buffer = nullptr;
    int nLen = 0;
    // When formatting fails, the string keeps its old text.
    if (!FormatToBuffer(pszFormat, args, buffer, nLen)) return;
    // Assigned only after formatting is finished, so the arguments may point into this string.
    AssignCopy(nLen, buffer);
    free(buffer);
}

void CBaseString::Format(const wchar_t* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CBaseString::AppendFormatV(const wchar_t* pszFormat, va_list args) {
    wchar_t* buffer = nullptr;
    int nLen = 0;
    if (!FormatToBuffer(pszFormat, args, buffer, nLen)) return;
    // As in FormatV, the old text may serve as an argument, because it is untouched until the new
    // part is complete.
    ConcatInPlace(nLen, buffer);
    free(buffer);
}

void CBaseString::AppendFormat(const wchar_t* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    AppendFormatV(pszFormat, args);
    va_end(args);
}

// ---- free functions ----

CBaseString operator+(const CBaseString& string1, const CBaseString& string2) {
    CBaseString s;
    // s is newly built and empty, as ConcatCopy requires; the exact size is allocated once for
    // both parts.
    s.ConcatCopy(string1.GetLength(), string1.m_pchData, string2.GetLength(), string2.m_pchData);
    return s;
}

CBaseString operator+(const CBaseString& string, const wchar_t* psz) {
    CBaseString s;
    s.ConcatCopy(string.GetLength(), string.m_pchData, CBaseString::SafeStrlen(psz), psz);
    return s;
}

CBaseString operator+(const wchar_t* psz, const CBaseString& string) {
    CBaseString s;
    s.ConcatCopy(CBaseString::SafeStrlen(psz), psz, string.GetLength(), string.m_pchData);
    return s;
}

CBaseString operator+(const CBaseString& string, wchar_t ch) {
    CBaseString s;
    s.ConcatCopy(string.GetLength(), string.m_pchData, 1, &ch);
    return s;
}

CBaseString operator+(wchar_t ch, const CBaseString& string) {
    CBaseString s;
    s.ConcatCopy(1, &ch, string.GetLength(), string.m_pchData);
    return s;
}

// A single char is widened by value, while a char text in the overloads below is decoded from
// UTF-8.
CBaseString operator+(const CBaseString& string, char ch) { return string + Widen(ch); }
CBaseString operator+(char ch, const CBaseString& string) { return Widen(ch) + string; }

CBaseString operator+(const CBaseString& string, const char* psz) {
    CBaseString s;
    s.ConcatCopy(string.GetLength(), string.m_pchData, psz ? static_cast<int>(strlen(psz)) : 0, psz);
    return s;
}

CBaseString operator+(const char* psz, const CBaseString& string) {
    CBaseString s;
    s.ConcatCopy(psz ? static_cast<int>(strlen(psz)) : 0, psz, string.GetLength(), string.m_pchData);
    return s;
}

// Equality is decided by wcscmp, so the comparison ends at the first zero character and the
// recorded lengths play no part.
bool operator==(const CBaseString& s1, const CBaseString& s2) { return s1.Compare(s2) == 0; }
bool operator==(const CBaseString& s1, const wchar_t* s2) { return s1.Compare(s2) == 0; }
// A null text on the left is compared as an empty one, matching what Compare does for its
// argument.
bool operator==(const wchar_t* s1, const CBaseString& s2) { return wcscmp(NonNull(s1), s2) == 0; }
bool operator!=(const CBaseString& s1, const CBaseString& s2) { return s1.Compare(s2) != 0; }
bool operator!=(const CBaseString& s1, const wchar_t* s2) { return s1.Compare(s2) != 0; }
bool operator!=(const wchar_t* s1, const CBaseString& s2) { return wcscmp(NonNull(s1), s2) != 0; }
bool operator<(const CBaseString& s1, const CBaseString& s2) { return s1.Compare(s2) < 0; }
bool operator<(const CBaseString& s1, const wchar_t* s2) { return s1.Compare(s2) < 0; }
bool operator<(const wchar_t* s1, const CBaseString& s2) { return wcscmp(NonNull(s1), s2) < 0; }
bool operator>(const CBaseString& s1, const CBaseString& s2) { return s1.Compare(s2) > 0; }
bool operator>(const CBaseString& s1, const wchar_t* s2) { return s1.Compare(s2) > 0; }
bool operator>(const wchar_t* s1, const CBaseString& s2) { return wcscmp(NonNull(s1), s2) > 0; }
bool operator<=(const CBaseString& s1, const CBaseString& s2) { return s1.Compare(s2) <= 0; }
bool operator<=(const CBaseString& s1, const wchar_t* s2) { return s1.Compare(s2) <= 0; }
bool operator<=(const wchar_t* s1, const CBaseString& s2) { return wcscmp(NonNull(s1), s2) <= 0; }
bool operator>=(const CBaseString& s1, const CBaseString& s2) { return s1.Compare(s2) >= 0; }
bool operator>=(const CBaseString& s1, const wchar_t* s2) { return s1.Compare(s2) >= 0; }
bool operator>=(const wchar_t* s1, const CBaseString& s2) { return wcscmp(NonNull(s1), s2) >= 0; }

const CBaseString& BaseGetEmptyString() {
    // Built on the first call, so it can be used while other static objects are still being
    // initialised.
    static const CBaseString empty;
    return empty;
}

// The result points into a static string that the next call of this overload overwrites, so a
// caller that needs the text longer must copy it. The other overload has its own buffer.
const char* CBaseStringToAscii(const wchar_t* psz) {
    static CBaseStringA ascii;
    ascii = psz;
    return ascii.GetString();
}

const char* CBaseStringToAscii(const CBaseString& str) {
    static CBaseStringA ascii;
    ascii = str;
    return ascii.GetString();
}

// Builds strings in raw memory. The places must not hold live strings, whose references would be
// lost; DestructElements is the counterpart and leaves the memory itself to the caller.
void ConstructElements(CBaseString* pElements, int nCount) {
    for (int i = 0; i < nCount; ++i) new (pElements + i) CBaseString();
}

void DestructElements(CBaseString* pElements, int nCount) {
    for (int i = 0; i < nCount; ++i) pElements[i].~CBaseString();
}

// Assigns one by one, so the elements of pDest must already be constructed; unlocked, non-empty
// sources are shared rather than copied.
void CopyElements(CBaseString* pDest, const CBaseString* pSrc, int nCount) {
    for (int i = 0; i < nCount; ++i) pDest[i] = pSrc[i];
}

namespace basetestseam {
// Counts each attempt in FormatToBuffer, so one Format call that has to enlarge its buffer once
// adds 2.
unsigned long WideFormatPasses() { return g_wideFormatPasses.load(); }
}  // namespace basetestseam
