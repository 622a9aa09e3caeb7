// The members of CAtlStringT, instantiated for CAtlString and CAtlStringA at
// the end of this file.
#include "CAtlStringCore.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "CAtlString.h"
#include "CAtlStringA.h"

namespace {

int CheckedSum(int a, int b, int nMax) {
    long long sum = static_cast<long long>(a) + b;
    if (sum > nMax) throw std::bad_alloc();
    return static_cast<int>(sum);
}

template <class Char>
void CopyChars(Char* dst, const Char* src, size_t n) {
    memcpy(dst, src, n * sizeof(Char));
}

template <class Char>
void MoveChars(Char* dst, const Char* src, size_t n) {
    memmove(dst, src, n * sizeof(Char));
}

template <class Char, class Pred>
int LeadingRun(const Char* p, int nLen, Pred pred) {
    int n = 0;
    while (n < nLen && pred(p[n])) ++n;
    return n;
}

template <class Char, class Pred>
int LengthWithoutTrailingRun(const Char* p, int nLen, Pred pred) {
    while (nLen > 0 && pred(p[nLen - 1])) --nLen;
    return nLen;
}

}  // namespace

#define CORE_TEMPLATE template <class S, class Traits>
#define CORE CAtlStringT<S, Traits>

// ---- private members ----

CORE_TEMPLATE
bool CORE::PointsInto(const XCHAR* p) const {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t b = reinterpret_cast<uintptr_t>(m_pchData);
    return a >= b && a <= b + static_cast<uintptr_t>(GetData()->nAllocLength) * sizeof(XCHAR);
}

CORE_TEMPLATE
void CORE::AllocBuffer(int nLen) {
    if (nLen == 0) {
        Init();
        return;
    }
    if (nLen < 0 || nLen > kMaxLength) throw std::bad_alloc();
    void* raw = ::operator new(sizeof(Data) + (static_cast<size_t>(nLen) + 1) * sizeof(XCHAR));
    Data* pData = new (raw) Data;
    pData->nRefs.store(1, std::memory_order_relaxed);
    pData->nDataLength = nLen;
    pData->nAllocLength = nLen;
    pData->data()[nLen] = 0;
    m_pchData = pData->data();
}

CORE_TEMPLATE
void CORE::FreeData(Data* pData) {
    pData->~Data();
    ::operator delete(pData);
}

CORE_TEMPLATE
void CORE::Release(Data* pData) {
    if (pData == &Traits::Nil().hdr) return;
    if (pData->nRefs.fetch_sub(1, std::memory_order_acq_rel) <= 1) FreeData(pData);
}

CORE_TEMPLATE
void CORE::Release() {
    Release(GetData());
    Init();
}

CORE_TEMPLATE
void CORE::SetLength(int nLen) {
    if (IsNil()) return;  // the shared empty block already reads as ""
    GetData()->nDataLength = nLen;
    m_pchData[nLen] = 0;
}

CORE_TEMPLATE
void CORE::AllocCopy(CAtlStringT& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const {
    int nNewLen = CheckedSum(nCopyLen, nExtraLen, kMaxLength);
    if (nNewLen == 0) {
        dest.Init();
        return;
    }
    dest.AllocBuffer(nNewLen);
    CopyChars(dest.m_pchData, m_pchData + nCopyIndex, static_cast<size_t>(nCopyLen));
}

CORE_TEMPLATE
void CORE::ConcatCopy(int nSrc1Len, const XCHAR* pszSrc1, int nSrc2Len, const XCHAR* pszSrc2) {
    int nNewLen = CheckedSum(nSrc1Len, nSrc2Len, kMaxLength);
    if (nNewLen == 0) return;
    AllocBuffer(nNewLen);
    if (nSrc1Len > 0) CopyChars(m_pchData, pszSrc1, static_cast<size_t>(nSrc1Len));
    if (nSrc2Len > 0) CopyChars(m_pchData + nSrc1Len, pszSrc2, static_cast<size_t>(nSrc2Len));
}

CORE_TEMPLATE
S CORE::Concat(int nSrc1Len, const XCHAR* pszSrc1, int nSrc2Len, const XCHAR* pszSrc2) {
    S s;
    s.ConcatCopy(nSrc1Len, pszSrc1, nSrc2Len, pszSrc2);
    return s;
}

CORE_TEMPLATE
void CORE::CopyBeforeWrite() {
    Data* pData = GetData();
    if (pData->nRefs.load(std::memory_order_acquire) > 1) {
        // Copy first, then drop the reference: the old block stays valid
        // while it is read.
        int nLen = pData->nDataLength;
        AllocBuffer(nLen);
        if (nLen > 0) CopyChars(m_pchData, pData->data(), static_cast<size_t>(nLen) + 1);
        Release(pData);
    }
}

CORE_TEMPLATE
void CORE::AllocBeforeWrite(int nLen) {
    Data* pData = GetData();
    if (pData->nRefs.load(std::memory_order_acquire) > 1 || nLen > pData->nAllocLength) {
        Release();
        AllocBuffer(nLen);
    }
}

CORE_TEMPLATE
void CORE::AssignCopy(int nSrcLen, const XCHAR* pszSrc) {
    if (nSrcLen < 0) nSrcLen = 0;
    if (nSrcLen > 0 && PointsInto(pszSrc) && GetData()->nRefs.load(std::memory_order_acquire) > 1) {
        // The source lives in the block this object is about to let go.
        CAtlStringT copy(pszSrc, nSrcLen);
        std::swap(m_pchData, copy.m_pchData);
        return;
    }
    AllocBeforeWrite(nSrcLen);
    if (nSrcLen > 0) MoveChars(m_pchData, pszSrc, static_cast<size_t>(nSrcLen));
    SetLength(nSrcLen);
}

CORE_TEMPLATE
void CORE::ConcatInPlace(int nSrcLen, const XCHAR* pszSrc) {
    if (nSrcLen <= 0) return;
    Data* pData = GetData();
    int nOldLen = pData->nDataLength;
    int nNewLen = CheckedSum(nOldLen, nSrcLen, kMaxLength);
    if (pData->nRefs.load(std::memory_order_acquire) > 1 || nNewLen > pData->nAllocLength) {
        CAtlStringT joined;
        joined.ConcatCopy(nOldLen, m_pchData, nSrcLen, pszSrc);
        std::swap(m_pchData, joined.m_pchData);  // the old block goes with `joined`
    } else {
        MoveChars(m_pchData + nOldLen, pszSrc, static_cast<size_t>(nSrcLen));
        SetLength(nNewLen);
    }
}

CORE_TEMPLATE
void CORE::RemoveLeading(int nCount) {
    if (nCount <= 0) return;
    CopyBeforeWrite();
    int nLen = GetLength();
    MoveChars(m_pchData, m_pchData + nCount, static_cast<size_t>(nLen - nCount) + 1);
    GetData()->nDataLength = nLen - nCount;
}

CORE_TEMPLATE
void CORE::CutAt(int nNewLen) {
    if (nNewLen >= GetLength()) return;
    CopyBeforeWrite();
    SetLength(nNewLen);
}

// ---- construction and assignment ----

CORE_TEMPLATE
CORE::CAtlStringT(const CAtlStringT& stringSrc) {
    Data* pData = stringSrc.GetData();
    if (pData->nRefs.load(std::memory_order_relaxed) >= 0) {
        pData->nRefs.fetch_add(1, std::memory_order_relaxed);
        m_pchData = stringSrc.m_pchData;
    } else {
        // Locked (or the shared empty block): copy the characters.
        Init();
        stringSrc.AllocCopy(*this, pData->nDataLength, 0, 0);
    }
}

CORE_TEMPLATE
CORE::CAtlStringT(const XCHAR* psz) : CAtlStringT(psz, SafeStrlen(psz)) {}

CORE_TEMPLATE
CORE::CAtlStringT(const XCHAR* pch, int nLength) {
    Init();
    if (pch && nLength > 0) {
        AllocBuffer(nLength);
        CopyChars(m_pchData, pch, static_cast<size_t>(nLength));
    }
}

CORE_TEMPLATE
CORE::CAtlStringT(XCHAR ch, int nRepeat) {
    Init();
    if (nRepeat > 0) {
        AllocBuffer(nRepeat);
        std::fill_n(m_pchData, nRepeat, ch);
    }
}

CORE_TEMPLATE
CORE::CAtlStringT(YCHAR ch, int nRepeat) : CAtlStringT(Traits::FromOther(ch), nRepeat) {}

CORE_TEMPLATE
CORE::CAtlStringT(const YCHAR* pch, int nLength) {
    Init();
    if (pch && nLength > 0) AssignCopy(nLength, pch);
}

CORE_TEMPLATE
CORE::CAtlStringT(const QString& qs) {
    Init();
    if (!qs.isEmpty()) *this = qs;
}

CORE_TEMPLATE
CORE& CORE::operator=(const CAtlStringT& stringSrc) {
    if (m_pchData != stringSrc.m_pchData) {
        Data* pSrc = stringSrc.GetData();
        if ((GetData()->nRefs.load(std::memory_order_relaxed) < 0 && !IsNil()) ||
            pSrc->nRefs.load(std::memory_order_relaxed) < 0) {
            // This block is locked, or the source is: copy the characters.
            AssignCopy(pSrc->nDataLength, stringSrc.m_pchData);
        } else {
            pSrc->nRefs.fetch_add(1, std::memory_order_relaxed);
            Release();
            m_pchData = stringSrc.m_pchData;
        }
    }
    return *this;
}

CORE_TEMPLATE
S& CORE::operator=(const XCHAR* psz) {
    AssignCopy(SafeStrlen(psz), psz);
    return static_cast<S&>(*this);
}

CORE_TEMPLATE
S& CORE::operator=(XCHAR ch) {
    AssignCopy(1, &ch);
    return static_cast<S&>(*this);
}

CORE_TEMPLATE
S& CORE::operator=(YCHAR ch) {
    return *this = Traits::FromOther(ch);
}

CORE_TEMPLATE
S& CORE::operator=(const QString& qs) {
    const auto text = Traits::FromQString(qs);
    AssignCopy(text.size(), reinterpret_cast<const XCHAR*>(text.constData()));
    return static_cast<S&>(*this);
}

// ---- appending ----

CORE_TEMPLATE
S& CORE::operator+=(const S& string) {
    ConcatInPlace(string.GetLength(), string.GetString());
    return static_cast<S&>(*this);
}

CORE_TEMPLATE
S& CORE::operator+=(const XCHAR* psz) {
    ConcatInPlace(SafeStrlen(psz), psz);
    return static_cast<S&>(*this);
}

CORE_TEMPLATE
S& CORE::operator+=(XCHAR ch) {
    ConcatInPlace(1, &ch);
    return static_cast<S&>(*this);
}

CORE_TEMPLATE
S& CORE::operator+=(YCHAR ch) {
    return *this += Traits::FromOther(ch);
}

CORE_TEMPLATE
S& CORE::operator+=(const YCHAR* psz) {
    if (psz) ConcatInPlace(atlstring::Length(psz), psz);
    return static_cast<S&>(*this);
}

CORE_TEMPLATE
S& CORE::Append(const XCHAR* pch, int nLength) {
    if (pch && nLength > 0) ConcatInPlace(nLength, pch);
    return static_cast<S&>(*this);
}

// ---- access and buffer control ----

CORE_TEMPLATE
typename CORE::XCHAR CORE::GetAt(int nIndex) const {
    assert(nIndex >= 0 && nIndex < GetLength());
    return m_pchData[nIndex];
}

CORE_TEMPLATE
void CORE::SetAt(int nIndex, XCHAR ch) {
    assert(nIndex >= 0 && nIndex < GetLength());
    CopyBeforeWrite();
    m_pchData[nIndex] = ch;
}

CORE_TEMPLATE
typename CORE::XCHAR* CORE::GetBuffer(int nMinBufLength) {
    Data* pData = GetData();
    if (pData->nRefs.load(std::memory_order_acquire) > 1 || nMinBufLength > pData->nAllocLength) {
        int nOldLen = pData->nDataLength;
        CAtlStringT bigger;
        bigger.AllocBuffer(std::max(nMinBufLength, nOldLen));
        if (!bigger.IsNil()) {
            CopyChars(bigger.m_pchData, m_pchData, static_cast<size_t>(nOldLen) + 1);
            bigger.GetData()->nDataLength = nOldLen;
        }
        std::swap(m_pchData, bigger.m_pchData);
    }
    return m_pchData;
}

CORE_TEMPLATE
typename CORE::XCHAR* CORE::GetBufferSetLength(int nNewLength) {
    if (nNewLength < 0) nNewLength = 0;
    GetBuffer(nNewLength);
    SetLength(nNewLength);
    return m_pchData;
}

CORE_TEMPLATE
void CORE::ReleaseBuffer(int nNewLength) {
    CopyBeforeWrite();
    if (IsNil()) return;
    Data* pData = GetData();
    if (nNewLength == -1) {
        nNewLength = pData->nDataLength;
        if (Traits::kReleaseBufferMeasures && nNewLength == 0) {
            nNewLength = LeadingRun(m_pchData, pData->nAllocLength, [](XCHAR c) { return c != 0; });
        }
    }
    assert(nNewLength >= 0 && nNewLength <= pData->nAllocLength);
    nNewLength = std::clamp(nNewLength, 0, pData->nAllocLength);
    SetLength(nNewLength);
}

CORE_TEMPLATE
void CORE::Truncate(int nNewLength) {
    if (nNewLength < 0) nNewLength = 0;
    if (nNewLength >= GetLength()) return;
    GetBuffer(nNewLength);
    ReleaseBuffer(nNewLength);
}

CORE_TEMPLATE
void CORE::FreeExtra() {
    Data* pData = GetData();
    if (pData->nDataLength != pData->nAllocLength) {
        CAtlStringT exact;
        AllocCopy(exact, pData->nDataLength, 0, 0);
        std::swap(m_pchData, exact.m_pchData);
    }
}

CORE_TEMPLATE
typename CORE::XCHAR* CORE::LockBuffer() {
    XCHAR* psz = GetBuffer(0);
    if (!IsNil()) GetData()->nRefs.store(-1, std::memory_order_relaxed);
    return psz;
}

CORE_TEMPLATE
void CORE::UnlockBuffer() {
    // Only a locked block goes back to one owner; a shared count is kept.
    if (!IsNil() && GetData()->nRefs.load(std::memory_order_relaxed) == -1)
        GetData()->nRefs.store(1, std::memory_order_relaxed);
}

CORE_TEMPLATE
void CORE::Empty() {
    if (GetData()->nDataLength == 0) return;
    if (GetData()->nRefs.load(std::memory_order_relaxed) < 0)
        SetLength(0);  // locked: keep the block
    else
        Release();
}

// ---- search ----

CORE_TEMPLATE
int CORE::Find(XCHAR ch, int nStart) const {
    const int nLen = GetLength();
    if (nStart < 0) {
        if (!Traits::kFindCharFromNegativeStart) return -1;
        nStart = 0;
    }
    if (nStart >= nLen) return -1;
    for (int i = nStart; i < nLen; ++i)
        if (m_pchData[i] == ch) return i;
    return -1;
}

CORE_TEMPLATE
int CORE::Find(const XCHAR* pszSub, int nStart) const {
    if (nStart < 0) nStart = 0;
    if (!pszSub || !*pszSub) return Traits::kFindEmptyTextAtStart && nStart < GetLength() ? nStart : -1;
    if (nStart >= GetLength()) return -1;
    const XCHAR* hit = atlstring::FindText(m_pchData + nStart, pszSub);
    return hit ? static_cast<int>(hit - m_pchData) : -1;
}

CORE_TEMPLATE
int CORE::ReverseFind(XCHAR ch) const {
    for (int i = GetLength() - 1; i >= 0; --i)
        if (m_pchData[i] == ch) return i;
    return -1;
}

CORE_TEMPLATE
int CORE::FindOneOf(const XCHAR* pszCharSet) const {
    if (!pszCharSet || !*pszCharSet) return -1;
    const XCHAR* hit = atlstring::FindOneOf(m_pchData, pszCharSet);
    return hit ? static_cast<int>(hit - m_pchData) : -1;
}

// ---- extraction ----

CORE_TEMPLATE
S CORE::Mid(int nFirst, int nCount) const {
    const int nFirstIn = nFirst;
    if (nFirst < 0) nFirst = 0;
    if (nCount < 0) nCount = 0;
    const int nLen = GetLength();
    if (nFirst > nLen) return S();
    if (nCount > nLen - nFirst) nCount = nLen - nFirst;
    if (nFirstIn <= 0 && nCount == nLen) return static_cast<const S&>(*this);
    S dest;
    AllocCopy(dest, nCount, nFirst, 0);
    return dest;
}

CORE_TEMPLATE
S CORE::Left(int nCount) const {
    if (nCount < 0) nCount = 0;
    if (nCount >= GetLength()) return static_cast<const S&>(*this);
    S dest;
    AllocCopy(dest, nCount, 0, 0);
    return dest;
}

CORE_TEMPLATE
S CORE::Right(int nCount) const {
    if (nCount < 0) nCount = 0;
    const int nLen = GetLength();
    if (nCount >= nLen) return static_cast<const S&>(*this);
    S dest;
    AllocCopy(dest, nCount, nLen - nCount, 0);
    return dest;
}

CORE_TEMPLATE
S CORE::Tokenize(const XCHAR* pszTokens, int& iStart) const {
    pszTokens = NonNull(pszTokens);
    if (iStart < 0 || iStart >= GetLength()) {
        iStart = -1;
        return S();
    }
    const XCHAR* rest = m_pchData + iStart;
    int nSkipped = atlstring::SpanIncluding(rest, pszTokens);
    rest += nSkipped;
    int nToken = atlstring::SpanExcluding(rest, pszTokens);
    if (rest[nToken] == 0) {
        iStart = -1;
        return S(rest);
    }
    S token(rest, nToken);
    int nPos = iStart + nSkipped + nToken;
    nPos += atlstring::SpanIncluding(m_pchData + nPos, pszTokens);
    iStart = m_pchData[nPos] == 0 ? -1 : nPos;
    return token;
}

// ---- modification ----

CORE_TEMPLATE
void CORE::InsertChars(int nIndex, const XCHAR* pch, int nInsert) {
    CopyBeforeWrite();
    const int nLen = GetLength();
    nIndex = std::clamp(nIndex, 0, nLen);
    const int nNewLen = CheckedSum(nLen, nInsert, kMaxLength);
    if (GetData()->nAllocLength < nNewLen) {
        CAtlStringT bigger;
        bigger.AllocBuffer(nNewLen);
        CopyChars(bigger.m_pchData, m_pchData, static_cast<size_t>(nLen) + 1);
        std::swap(m_pchData, bigger.m_pchData);
    }
    MoveChars(m_pchData + nIndex + nInsert, m_pchData + nIndex, static_cast<size_t>(nLen - nIndex) + 1);
    CopyChars(m_pchData + nIndex, pch, static_cast<size_t>(nInsert));
    GetData()->nDataLength = nNewLen;
}

CORE_TEMPLATE
int CORE::Insert(int nIndex, XCHAR ch) {
    InsertChars(nIndex, &ch, 1);  // a 0 character is inserted too
    return GetLength();
}

CORE_TEMPLATE
int CORE::Insert(int nIndex, const XCHAR* pstr) {
    const int nInsert = SafeStrlen(pstr);
    if (nInsert == 0) return GetLength();
    if (PointsInto(pstr)) {
        // Inserting (part of) this string into itself: work from a copy.
        CAtlStringT copy(pstr, nInsert);
        InsertChars(nIndex, copy.GetString(), nInsert);
    } else {
        InsertChars(nIndex, pstr, nInsert);
    }
    return GetLength();
}

CORE_TEMPLATE
int CORE::Delete(int nIndex, int nCount) {
    if (nIndex < 0) nIndex = 0;
    const int nLen = GetLength();
    if (nCount <= 0 || nIndex >= nLen) return nLen;
    if (nCount > nLen - nIndex) nCount = nLen - nIndex;
    const int nNewLen = nLen - nCount;
    const size_t nTail = static_cast<size_t>(nLen - nIndex - nCount);
    if (Traits::kDeleteIntoNewBlock) {
        CAtlStringT rest;
        rest.AllocBuffer(nNewLen + 1);
        CopyChars(rest.m_pchData, m_pchData, static_cast<size_t>(nIndex));
        CopyChars(rest.m_pchData + nIndex, m_pchData + nIndex + nCount, nTail);
        rest.SetLength(nNewLen);
        std::swap(m_pchData, rest.m_pchData);
    } else {
        CopyBeforeWrite();
        MoveChars(m_pchData + nIndex, m_pchData + nIndex + nCount, nTail + 1);
        GetData()->nDataLength = nNewLen;
    }
    return nLen;
}

CORE_TEMPLATE
int CORE::Replace(XCHAR chOld, XCHAR chNew) {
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

CORE_TEMPLATE
int CORE::Replace(const XCHAR* pszOld, const XCHAR* pszNew) {
    if (!pszOld || !*pszOld) return 0;  // an empty text cannot be searched for
    pszNew = NonNull(pszNew);
    if (atlstring::Compare(pszOld, pszNew) == 0) return 0;

    // Texts taken from this string must outlive the change of its block.
    CAtlStringT keepOld, keepNew;
    if (PointsInto(pszOld)) pszOld = (keepOld = CAtlStringT(pszOld)).GetString();
    if (PointsInto(pszNew)) pszNew = (keepNew = CAtlStringT(pszNew)).GetString();

    CopyBeforeWrite();
    const int nOldLen = SafeStrlen(pszOld);
    const int nNewLen = SafeStrlen(pszNew);
    const int nLen = SafeStrlen(m_pchData);

    int nCount = 0;
    for (const XCHAR* p = m_pchData; (p = atlstring::FindText(p, pszOld)) != nullptr; p += nOldLen) ++nCount;
    if (nCount == 0) return 0;

    long long nResultLen = nLen + static_cast<long long>(nCount) * (nNewLen - nOldLen);
    if (nResultLen > kMaxLength) throw std::bad_alloc();
    CAtlStringT result;
    result.AllocBuffer(static_cast<int>(nResultLen));
    XCHAR* out = result.m_pchData;
    const XCHAR* start = m_pchData;
    for (const XCHAR* hit; (hit = atlstring::FindText(start, pszOld)) != nullptr; start = hit + nOldLen) {
        size_t before = static_cast<size_t>(hit - start);
        CopyChars(out, start, before);
        out += before;
        CopyChars(out, pszNew, static_cast<size_t>(nNewLen));
        out += nNewLen;
    }
    CopyChars(out, start, static_cast<size_t>(m_pchData + nLen - start));
    AssignCopy(result.GetLength(), result.m_pchData);
    return nCount;
}

CORE_TEMPLATE
int CORE::Remove(XCHAR chRemove) {
    CopyBeforeWrite();
    const int nLen = GetLength();
    int nKept = 0;
    for (int i = 0; i < nLen; ++i)
        if (m_pchData[i] != chRemove) m_pchData[nKept++] = m_pchData[i];
    SetLength(nKept);
    return nLen - nKept;
}

CORE_TEMPLATE
void CORE::MakeUpper() {
    CopyBeforeWrite();
    const int nLen = GetLength();
    for (int i = 0; i < nLen; ++i) m_pchData[i] = atlstring::ToUpper(m_pchData[i]);
}

CORE_TEMPLATE
void CORE::MakeLower() {
    CopyBeforeWrite();
    const int nLen = GetLength();
    for (int i = 0; i < nLen; ++i) m_pchData[i] = atlstring::ToLower(m_pchData[i]);
}

CORE_TEMPLATE
void CORE::MakeReverse() {
    CopyBeforeWrite();
    // The narrow string reverses the bytes before its first 0 byte.
    const int nLen = Traits::kReverseStopsAtNul ? atlstring::Length(m_pchData) : GetLength();
    std::reverse(m_pchData, m_pchData + nLen);
}

CORE_TEMPLATE
void CORE::TrimLeft() { RemoveLeading(LeadingRun(m_pchData, GetLength(), [](XCHAR c) { return atlstring::IsSpace(c); })); }

CORE_TEMPLATE
void CORE::TrimRight() { CutAt(LengthWithoutTrailingRun(m_pchData, GetLength(), [](XCHAR c) { return atlstring::IsSpace(c); })); }

CORE_TEMPLATE
void CORE::TrimLeft(XCHAR chTarget) {
    RemoveLeading(LeadingRun(m_pchData, GetLength(), [chTarget](XCHAR c) { return c == chTarget; }));
}

CORE_TEMPLATE
void CORE::TrimRight(XCHAR chTarget) {
    CutAt(LengthWithoutTrailingRun(m_pchData, GetLength(), [chTarget](XCHAR c) { return c == chTarget; }));
}

CORE_TEMPLATE
void CORE::TrimLeft(const XCHAR* pszTargets) {
    if (!pszTargets || !*pszTargets) return;
    auto inSet = [pszTargets](XCHAR c) { return c != 0 && atlstring::FindChar(pszTargets, c) != nullptr; };
    RemoveLeading(LeadingRun(m_pchData, GetLength(), inSet));
}

CORE_TEMPLATE
void CORE::TrimRight(const XCHAR* pszTargets) {
    if (!pszTargets || !*pszTargets) return;
    auto inSet = [pszTargets](XCHAR c) { return c != 0 && atlstring::FindChar(pszTargets, c) != nullptr; };
    CutAt(LengthWithoutTrailingRun(m_pchData, GetLength(), inSet));
}

// ---- formatting ----

// Formats into a malloc'd buffer; false (and nothing allocated) when the
// formatting fails for good.
CORE_TEMPLATE
bool CORE::FormatToBuffer(const XCHAR* pszFormat, va_list args, XCHAR*& buffer, int& length) {
    S rewritten;
    const XCHAR* format = Traits::PrepareFormat(NonNull(pszFormat), rewritten);
    size_t size = 256;
    XCHAR* buf = static_cast<XCHAR*>(malloc(size * sizeof(XCHAR)));
    if (!buf) return false;
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        bool bHopeless = false;
        int result = Traits::FormatOnce(buf, size, format, copy, bHopeless);
        va_end(copy);
        if (result >= 0 && static_cast<size_t>(result) < size) break;
        if (bHopeless || size >= static_cast<size_t>(kMaxFormatLength)) {
            free(buf);
            return false;
        }
        size *= 2;
        XCHAR* bigger = static_cast<XCHAR*>(realloc(buf, size * sizeof(XCHAR)));
        if (!bigger) {
            free(buf);
            return false;
        }
        buf = bigger;
    }
    buffer = buf;
    length = atlstring::Length(buf);
    return true;
}

CORE_TEMPLATE
void CORE::FormatThen(void (CAtlStringT::*op)(int, const XCHAR*), const XCHAR* pszFormat, va_list args) {
    XCHAR* buffer = nullptr;
    int nLen = 0;
    if (!FormatToBuffer(pszFormat, args, buffer, nLen)) return;
    (this->*op)(nLen, buffer);
    free(buffer);
}

#undef CORE
#undef CORE_TEMPLATE

template class CAtlStringT<CAtlString, CAtlStringTraitsW>;
template class CAtlStringT<CAtlStringA, CAtlStringTraitsA>;
