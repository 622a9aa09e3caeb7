#include "CAtlStringA.h"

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

CAtlStringInitDataA _afxInitDataA = {{{-1}, 0, 0}, 0};
const char* _afxPchANil = &_afxInitDataA.chNil;
const char afxChANil = 0;

namespace {

const int kMaxLength = static_cast<int>(INT_MAX - sizeof(CAtlStringDataA)) - 1;

int CheckedSum(int a, int b) {
    long long sum = static_cast<long long>(a) + b;
    if (sum > kMaxLength) throw std::bad_alloc();
    return static_cast<int>(sum);
}

const char* NonNull(const char* psz) { return psz ? psz : ""; }
char Cut(wchar_t ch) { return static_cast<char>(ch); }

// Wide text with each character cut to its low 8 bits, in a temporary buffer.
class CCutBytes {
public:
    CCutBytes(const wchar_t* pch, int nLength) {
        if (!pch || nLength <= 0) {
            m_stack[0] = 0;
            return;
        }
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
    char* m_p = m_stack;
    int m_n = 0;
};

bool FormatToBuffer(const char* pszFormat, va_list args, char*& buffer, int& length) {
    pszFormat = NonNull(pszFormat);
    size_t size = 256;
    char* buf = static_cast<char*>(malloc(size));
    if (!buf) return false;
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        int result = vsnprintf(buf, size, pszFormat, copy);
        va_end(copy);
        if (result >= 0 && static_cast<size_t>(result) < size) break;
        // A negative result is an encoding error, which no size cures.
        if (result < 0 || size >= static_cast<size_t>(CAtlStringA::kMaxFormatLength)) {
            free(buf);
            return false;
        }
        size *= 2;
        char* bigger = static_cast<char*>(realloc(buf, size));
        if (!bigger) {
            free(buf);
            return false;
        }
        buf = bigger;
    }
    buffer = buf;
    length = static_cast<int>(strlen(buf));
    return true;
}

}  // namespace

// ---- private members ----

void CAtlStringA::Init() { m_pchData = _afxInitDataA.hdr.data(); }

bool CAtlStringA::PointsInto(const char* p) const {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t b = reinterpret_cast<uintptr_t>(m_pchData);
    return a >= b && a <= b + static_cast<uintptr_t>(GetData()->nAllocLength);
}

void CAtlStringA::AllocBuffer(int nLen) {
    if (nLen == 0) {
        Init();
        return;
    }
    if (nLen < 0 || nLen > kMaxLength) throw std::bad_alloc();
    void* raw = ::operator new(sizeof(CAtlStringDataA) + static_cast<size_t>(nLen) + 1);
    CAtlStringDataA* pData = new (raw) CAtlStringDataA;
    pData->nRefs.store(1, std::memory_order_relaxed);
    pData->nDataLength = nLen;
    pData->nAllocLength = nLen;
    pData->data()[nLen] = 0;
    m_pchData = pData->data();
}

void CAtlStringA::FreeData(CAtlStringDataA* pData) {
    pData->~CAtlStringDataA();
    ::operator delete(pData);
}

void CAtlStringA::Release(CAtlStringDataA* pData) {
    if (pData == &_afxInitDataA.hdr) return;
    if (pData->nRefs.fetch_sub(1, std::memory_order_acq_rel) <= 1) FreeData(pData);
}

void CAtlStringA::Release() {
    Release(GetData());
    Init();
}

void CAtlStringA::SetLength(int nLen) {
    if (IsNil()) return;
    GetData()->nDataLength = nLen;
    m_pchData[nLen] = 0;
}

int CAtlStringA::SafeStrlen(const char* psz) { return psz ? static_cast<int>(strlen(psz)) : 0; }

void CAtlStringA::AllocCopy(CAtlStringA& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const {
    int nNewLen = CheckedSum(nCopyLen, nExtraLen);
    if (nNewLen == 0) {
        dest.Init();
        return;
    }
    dest.AllocBuffer(nNewLen);
    memcpy(dest.m_pchData, m_pchData + nCopyIndex, static_cast<size_t>(nCopyLen));
}

void CAtlStringA::ConcatCopy(int nSrc1Len, const char* pszSrc1, int nSrc2Len, const char* pszSrc2) {
    int nNewLen = CheckedSum(nSrc1Len, nSrc2Len);
    if (nNewLen == 0) return;
    AllocBuffer(nNewLen);
    if (nSrc1Len > 0) memcpy(m_pchData, pszSrc1, static_cast<size_t>(nSrc1Len));
    if (nSrc2Len > 0) memcpy(m_pchData + nSrc1Len, pszSrc2, static_cast<size_t>(nSrc2Len));
}

void CAtlStringA::CopyBeforeWrite() {
    CAtlStringDataA* pData = GetData();
    if (pData->nRefs.load(std::memory_order_acquire) > 1) {
        int nLen = pData->nDataLength;
        AllocBuffer(nLen);
        if (nLen > 0) memcpy(m_pchData, pData->data(), static_cast<size_t>(nLen) + 1);
        Release(pData);
    }
}

void CAtlStringA::AllocBeforeWrite(int nLen) {
    CAtlStringDataA* pData = GetData();
    if (pData->nRefs.load(std::memory_order_acquire) > 1 || nLen > pData->nAllocLength) {
        Release();
        AllocBuffer(nLen);
    }
}

void CAtlStringA::AssignCopy(int nSrcLen, const char* pszSrc) {
    if (nSrcLen < 0) nSrcLen = 0;
    if (nSrcLen > 0 && PointsInto(pszSrc) && GetData()->nRefs.load(std::memory_order_acquire) > 1) {
        CAtlStringA copy(pszSrc, nSrcLen);
        std::swap(m_pchData, copy.m_pchData);
        return;
    }
    AllocBeforeWrite(nSrcLen);
    if (nSrcLen > 0) memmove(m_pchData, pszSrc, static_cast<size_t>(nSrcLen));
    SetLength(nSrcLen);
}

void CAtlStringA::ConcatInPlace(int nSrcLen, const char* pszSrc) {
    if (nSrcLen <= 0) return;
    CAtlStringDataA* pData = GetData();
    int nOldLen = pData->nDataLength;
    int nNewLen = CheckedSum(nOldLen, nSrcLen);
    if (pData->nRefs.load(std::memory_order_acquire) > 1 || nNewLen > pData->nAllocLength) {
        CAtlStringA joined;
        joined.ConcatCopy(nOldLen, m_pchData, nSrcLen, pszSrc);
        std::swap(m_pchData, joined.m_pchData);
    } else {
        memmove(m_pchData + nOldLen, pszSrc, static_cast<size_t>(nSrcLen));
        SetLength(nNewLen);
    }
}

void CAtlStringA::RemoveLeading(int nCount) {
    if (nCount <= 0) return;
    CopyBeforeWrite();
    int nLen = GetLength();
    memmove(m_pchData, m_pchData + nCount, static_cast<size_t>(nLen - nCount) + 1);
    GetData()->nDataLength = nLen - nCount;
}

void CAtlStringA::CutAt(int nNewLen) {
    if (nNewLen >= GetLength()) return;
    CopyBeforeWrite();
    SetLength(nNewLen);
}

// ---- construction, assignment, destruction ----

CAtlStringA::CAtlStringA() { Init(); }

CAtlStringA::CAtlStringA(const CAtlStringA& stringSrc) {
    CAtlStringDataA* pData = stringSrc.GetData();
    if (pData->nRefs.load(std::memory_order_relaxed) >= 0) {
        pData->nRefs.fetch_add(1, std::memory_order_relaxed);
        m_pchData = stringSrc.m_pchData;
    } else {
        Init();
        stringSrc.AllocCopy(*this, pData->nDataLength, 0, 0);
    }
}

CAtlStringA::CAtlStringA(const char* psz) {
    Init();
    int nLen = SafeStrlen(psz);
    if (nLen > 0) {
        AllocBuffer(nLen);
        memcpy(m_pchData, psz, static_cast<size_t>(nLen));
    }
}

CAtlStringA::CAtlStringA(const char* pch, int nLength) {
    Init();
    if (pch && nLength > 0) {
        AllocBuffer(nLength);
        memcpy(m_pchData, pch, static_cast<size_t>(nLength));
    }
}

CAtlStringA::CAtlStringA(char ch, int nRepeat) {
    Init();
    if (nRepeat > 0) {
        AllocBuffer(nRepeat);
        memset(m_pchData, ch, static_cast<size_t>(nRepeat));
    }
}

CAtlStringA::CAtlStringA(const wchar_t* psz) {
    Init();
    int nLen = MultiByteLength(psz);
    if (nLen > 0) {
        AllocBuffer(nLen);
        int nWritten = WCA32toCA(psz, m_pchData, nLen);
        SetLength(nWritten);
    }
}

CAtlStringA::CAtlStringA(const wchar_t* pch, int nLength) {
    Init();
    CCutBytes bytes(pch, nLength);
    AssignCopy(bytes.Length(), bytes.Get());
}

CAtlStringA::CAtlStringA(wchar_t ch, int nRepeat) : CAtlStringA(Cut(ch), nRepeat) {}

CAtlStringA::CAtlStringA(const CAtlString& stringSrc) {
    Init();
    CCutBytes bytes(stringSrc.GetString());
    AssignCopy(bytes.Length(), bytes.Get());
}

CAtlStringA::CAtlStringA(const QString& qs) {
    Init();
    if (!qs.isEmpty()) {
        QByteArray utf8 = qs.toUtf8();
        AssignCopy(utf8.size(), utf8.constData());
    }
}

CAtlStringA::~CAtlStringA() { Release(GetData()); }

CAtlStringA& CAtlStringA::operator=(const CAtlStringA& stringSrc) {
    if (m_pchData != stringSrc.m_pchData) {
        CAtlStringDataA* pSrc = stringSrc.GetData();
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

CAtlStringA& CAtlStringA::operator=(const char* psz) {
    AssignCopy(SafeStrlen(psz), psz);
    return *this;
}

CAtlStringA& CAtlStringA::operator=(char ch) {
    AssignCopy(1, &ch);
    return *this;
}

CAtlStringA& CAtlStringA::operator=(const CAtlString& stringSrc) {
    CCutBytes bytes(stringSrc.GetString());
    AssignCopy(bytes.Length(), bytes.Get());
    return *this;
}

CAtlStringA& CAtlStringA::operator=(const wchar_t* psz) {
    CCutBytes bytes(psz);
    AssignCopy(bytes.Length(), bytes.Get());
    return *this;
}

CAtlStringA& CAtlStringA::operator=(wchar_t ch) { return *this = Cut(ch); }

CAtlStringA& CAtlStringA::operator=(const QString& qs) {
    QByteArray utf8 = qs.toUtf8();
    AssignCopy(utf8.size(), utf8.constData());
    return *this;
}

CAtlStringA& CAtlStringA::operator+=(char ch) {
    ConcatInPlace(1, &ch);
    return *this;
}

CAtlStringA& CAtlStringA::operator+=(const CAtlStringA& string) {
    ConcatInPlace(string.GetLength(), string.m_pchData);
    return *this;
}

CAtlStringA& CAtlStringA::operator+=(const char* psz) {
    ConcatInPlace(SafeStrlen(psz), psz);
    return *this;
}

CAtlStringA& CAtlStringA::operator+=(const wchar_t* psz) {
    CCutBytes bytes(psz);
    ConcatInPlace(bytes.Length(), bytes.Get());
    return *this;
}

CAtlStringA& CAtlStringA::operator+=(wchar_t ch) { return *this += Cut(ch); }

CAtlStringA& CAtlStringA::Append(const char* psz) { return *this += psz; }

CAtlStringA& CAtlStringA::Append(const char* pch, int nLength) {
    if (pch && nLength > 0) ConcatInPlace(nLength, pch);
    return *this;
}

CAtlStringA& CAtlStringA::Append(const CAtlStringA& string) { return *this += string; }

// ---- access and buffer control ----

CAtlStringA::operator CAtlString() { return CAtlString(static_cast<const CAtlStringA&>(*this)); }

CAtlStringA::operator QString() const { return QString::fromUtf8(m_pchData); }

char CAtlStringA::GetAt(int nIndex) const {
    assert(nIndex >= 0 && nIndex < GetLength());
    return m_pchData[nIndex];
}

void CAtlStringA::SetAt(int nIndex, char ch) {
    assert(nIndex >= 0 && nIndex < GetLength());
    CopyBeforeWrite();
    m_pchData[nIndex] = ch;
}

char* CAtlStringA::GetBuffer() { return m_pchData; }

char* CAtlStringA::GetBuffer(int nMinBufLength) {
    CAtlStringDataA* pData = GetData();
    if (pData->nRefs.load(std::memory_order_acquire) > 1 || nMinBufLength > pData->nAllocLength) {
        int nOldLen = pData->nDataLength;
        CAtlStringA bigger;
        bigger.AllocBuffer(std::max(nMinBufLength, nOldLen));
        if (!bigger.IsNil()) {
            memcpy(bigger.m_pchData, m_pchData, static_cast<size_t>(nOldLen) + 1);
            bigger.GetData()->nDataLength = nOldLen;
        }
        std::swap(m_pchData, bigger.m_pchData);
    }
    return m_pchData;
}

char* CAtlStringA::GetBufferSetLength(int nNewLength) {
    if (nNewLength < 0) nNewLength = 0;
    GetBuffer(nNewLength);
    SetLength(nNewLength);
    return m_pchData;
}

void CAtlStringA::ReleaseBuffer(int nNewLength) {
    CopyBeforeWrite();
    if (IsNil()) return;
    CAtlStringDataA* pData = GetData();
    if (nNewLength == -1) nNewLength = pData->nDataLength;
    assert(nNewLength >= 0 && nNewLength <= pData->nAllocLength);
    nNewLength = std::clamp(nNewLength, 0, pData->nAllocLength);
    SetLength(nNewLength);
}

void CAtlStringA::Truncate(int nNewLength) {
    if (nNewLength < 0) nNewLength = 0;
    if (nNewLength >= GetLength()) return;
    GetBuffer(nNewLength);
    ReleaseBuffer(nNewLength);
}

void CAtlStringA::FreeExtra() {
    CAtlStringDataA* pData = GetData();
    if (pData->nDataLength != pData->nAllocLength) {
        CAtlStringA exact;
        AllocCopy(exact, pData->nDataLength, 0, 0);
        std::swap(m_pchData, exact.m_pchData);
    }
}

char* CAtlStringA::LockBuffer() {
    char* psz = GetBuffer(0);
    if (!IsNil()) GetData()->nRefs.store(-1, std::memory_order_relaxed);
    return psz;
}

void CAtlStringA::UnlockBuffer() {
    if (!IsNil() && GetData()->nRefs.load(std::memory_order_relaxed) == -1)
        GetData()->nRefs.store(1, std::memory_order_relaxed);
}

void CAtlStringA::Empty() {
    if (GetData()->nDataLength == 0) return;
    if (GetData()->nRefs.load(std::memory_order_relaxed) < 0)
        SetLength(0);
    else
        Release();
}

// ---- comparison ----

int CAtlStringA::Compare(const char* psz) const { return strcmp(m_pchData, NonNull(psz)); }
int CAtlStringA::Compare(const CAtlStringA& str) const { return strcmp(m_pchData, str.m_pchData); }
int CAtlStringA::Compare(const wchar_t* psz) const { return Compare(CAtlStringA(psz)); }
int CAtlStringA::CompareNoCase(const char* psz) const { return strcasecmp(m_pchData, NonNull(psz)); }
int CAtlStringA::CompareNoCase(const CAtlStringA& str) const { return strcasecmp(m_pchData, str.m_pchData); }
int CAtlStringA::CompareNoCase(const wchar_t* psz) const { return CompareNoCase(CAtlStringA(psz)); }
int CAtlStringA::Collate(const char* psz, bool bCaseSensitive) const {
    return bCaseSensitive ? Compare(psz) : CompareNoCase(psz);
}
int CAtlStringA::Collate(const CAtlStringA& str, bool bCaseSensitive) const {
    return bCaseSensitive ? Compare(str) : CompareNoCase(str);
}
int CAtlStringA::Collate(const wchar_t* psz, bool bCaseSensitive) const {
    return bCaseSensitive ? Compare(psz) : CompareNoCase(psz);
}
int CAtlStringA::CollateNoCase(const char* psz) const { return CompareNoCase(psz); }
int CAtlStringA::CollateNoCase(const CAtlStringA& str) const { return CompareNoCase(str); }
int CAtlStringA::CollateNoCase(const wchar_t* psz) const { return CompareNoCase(psz); }

// ---- search ----

int CAtlStringA::Find(char ch, int nStart) const {
    const int nLen = GetLength();
    if (nStart < 0) nStart = 0;
    if (nStart >= nLen) return -1;
    for (int i = nStart; i < nLen; ++i)
        if (m_pchData[i] == ch) return i;
    return -1;
}

int CAtlStringA::Find(const char* pszSub, int nStart) const {
    if (nStart < 0) nStart = 0;
    if (nStart >= GetLength()) return -1;
    const char* hit = strstr(m_pchData + nStart, NonNull(pszSub));
    return hit ? static_cast<int>(hit - m_pchData) : -1;
}

int CAtlStringA::Find(const CAtlStringA& strSub, int nStart) const { return Find(strSub.GetString(), nStart); }

int CAtlStringA::FindOneOf(const char* pszCharSet) const {
    if (IsEmpty()) return -1;
    const char* hit = strpbrk(m_pchData, NonNull(pszCharSet));
    return hit ? static_cast<int>(hit - m_pchData) : -1;
}

int CAtlStringA::FindOneOf(const CAtlStringA& strCharSet) const { return FindOneOf(strCharSet.GetString()); }

int CAtlStringA::ReverseFind(char ch) const {
    for (int i = GetLength() - 1; i >= 0; --i)
        if (m_pchData[i] == ch) return i;
    return -1;
}

// ---- extraction ----

CAtlStringA CAtlStringA::Mid(int nFirst, int nCount) const {
    const int nFirstIn = nFirst;
    if (nFirst < 0) nFirst = 0;
    if (nCount < 0) nCount = 0;
    const int nLen = GetLength();
    if (nFirst > nLen) return CAtlStringA();
    if (nCount > nLen - nFirst) nCount = nLen - nFirst;
    if (nFirstIn <= 0 && nCount == nLen) return *this;
    CAtlStringA dest;
    AllocCopy(dest, nCount, nFirst, 0);
    return dest;
}

CAtlStringA CAtlStringA::Mid(int nFirst) const { return Mid(nFirst, nFirst < 0 ? GetLength() : GetLength() - nFirst); }

CAtlStringA CAtlStringA::Left(int nCount) const {
    if (nCount < 0) nCount = 0;
    if (nCount >= GetLength()) return *this;
    CAtlStringA dest;
    AllocCopy(dest, nCount, 0, 0);
    return dest;
}

CAtlStringA CAtlStringA::Right(int nCount) const {
    if (nCount < 0) nCount = 0;
    const int nLen = GetLength();
    if (nCount >= nLen) return *this;
    CAtlStringA dest;
    AllocCopy(dest, nCount, nLen - nCount, 0);
    return dest;
}

CAtlStringA CAtlStringA::SpanIncluding(const char* pszCharSet) const {
    return Left(static_cast<int>(strspn(m_pchData, NonNull(pszCharSet))));
}

CAtlStringA CAtlStringA::SpanExcluding(const char* pszCharSet) const {
    return Left(static_cast<int>(strcspn(m_pchData, NonNull(pszCharSet))));
}

CAtlStringA CAtlStringA::Tokenize(const char* pszTokens, int& iStart) const {
    pszTokens = NonNull(pszTokens);
    if (iStart < 0 || iStart >= GetLength()) {
        iStart = -1;
        return CAtlStringA();
    }
    const char* rest = m_pchData + iStart;
    int nSkipped = static_cast<int>(strspn(rest, pszTokens));
    rest += nSkipped;
    int nToken = static_cast<int>(strcspn(rest, pszTokens));
    if (rest[nToken] == 0) {
        iStart = -1;
        return CAtlStringA(rest);
    }
    CAtlStringA token(rest, nToken);
    int nPos = iStart + nSkipped + nToken;
    nPos += static_cast<int>(strspn(m_pchData + nPos, pszTokens));
    iStart = m_pchData[nPos] == 0 ? -1 : nPos;
    return token;
}

CAtlStringA CAtlStringA::Tokenize(const wchar_t* pszTokens, int& iStart) const {
    char* utf8 = makeCAfromWCA32(pszTokens);
    CAtlStringA token = Tokenize(utf8, iStart);
    free(utf8);
    return token;
}

// ---- modification ----

int CAtlStringA::Insert(int nIndex, char ch) { return Insert(nIndex, CAtlStringA(ch, 1).GetString()); }

int CAtlStringA::Insert(int nIndex, const char* pstr) {
    const int nInsert = SafeStrlen(pstr);
    if (nInsert == 0) return GetLength();
    if (PointsInto(pstr)) {
        CAtlStringA copy(pstr, nInsert);
        return Insert(nIndex, copy.GetString());
    }
    CopyBeforeWrite();
    const int nLen = GetLength();
    nIndex = std::clamp(nIndex, 0, nLen);
    const int nNewLen = CheckedSum(nLen, nInsert);
    if (GetData()->nAllocLength < nNewLen) {
        CAtlStringA bigger;
        bigger.AllocBuffer(nNewLen);
        memcpy(bigger.m_pchData, m_pchData, static_cast<size_t>(nLen) + 1);
        std::swap(m_pchData, bigger.m_pchData);
    }
    memmove(m_pchData + nIndex + nInsert, m_pchData + nIndex, static_cast<size_t>(nLen - nIndex) + 1);
    memcpy(m_pchData + nIndex, pstr, static_cast<size_t>(nInsert));
    GetData()->nDataLength = nNewLen;
    return nNewLen;
}

int CAtlStringA::Delete(int nIndex, int nCount) {
    if (nIndex < 0) nIndex = 0;
    const int nLen = GetLength();
    if (nCount <= 0 || nIndex >= nLen) return nLen;
    if (nCount > nLen - nIndex) nCount = nLen - nIndex;
    CopyBeforeWrite();
    memmove(m_pchData + nIndex, m_pchData + nIndex + nCount, static_cast<size_t>(nLen - nIndex - nCount) + 1);
    GetData()->nDataLength = nLen - nCount;
    return nLen;
}

int CAtlStringA::Replace(char chOld, char chNew) {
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

int CAtlStringA::Replace(const char* pszOld, const char* pszNew) {
    if (!pszOld || !*pszOld) return 0;  // an empty text cannot be searched for
    pszNew = NonNull(pszNew);
    if (strcmp(pszOld, pszNew) == 0) return 0;

    CAtlStringA keepOld, keepNew;
    if (PointsInto(pszOld)) pszOld = (keepOld = CAtlStringA(pszOld)).GetString();
    if (PointsInto(pszNew)) pszNew = (keepNew = CAtlStringA(pszNew)).GetString();

    CopyBeforeWrite();
    const int nOldLen = SafeStrlen(pszOld);
    const int nNewLen = SafeStrlen(pszNew);
    const int nLen = SafeStrlen(m_pchData);

    int nCount = 0;
    for (const char* p = m_pchData; (p = strstr(p, pszOld)) != nullptr; p += nOldLen) ++nCount;
    if (nCount == 0) return 0;

    long long nResultLen = nLen + static_cast<long long>(nCount) * (nNewLen - nOldLen);
    if (nResultLen > kMaxLength) throw std::bad_alloc();
    CAtlStringA result;
    result.AllocBuffer(static_cast<int>(nResultLen));
    char* out = result.m_pchData;
    const char* start = m_pchData;
    for (const char* hit; (hit = strstr(start, pszOld)) != nullptr; start = hit + nOldLen) {
        size_t before = static_cast<size_t>(hit - start);
        memcpy(out, start, before);
        out += before;
        memcpy(out, pszNew, static_cast<size_t>(nNewLen));
        out += nNewLen;
    }
    memcpy(out, start, static_cast<size_t>(m_pchData + nLen - start));
    AssignCopy(result.GetLength(), result.m_pchData);
    return nCount;
}

int CAtlStringA::Remove(char chRemove) {
    CopyBeforeWrite();
    const int nLen = GetLength();
    int nKept = 0;
    for (int i = 0; i < nLen; ++i)
        if (m_pchData[i] != chRemove) m_pchData[nKept++] = m_pchData[i];
    SetLength(nKept);
    return nLen - nKept;
}

void CAtlStringA::MakeUpper() {
    CopyBeforeWrite();
    const int nLen = GetLength();
    for (int i = 0; i < nLen; ++i) m_pchData[i] = static_cast<char>(toupper(static_cast<unsigned char>(m_pchData[i])));
}

void CAtlStringA::MakeLower() {
    CopyBeforeWrite();
    const int nLen = GetLength();
    for (int i = 0; i < nLen; ++i) m_pchData[i] = static_cast<char>(tolower(static_cast<unsigned char>(m_pchData[i])));
}

void CAtlStringA::MakeReverse() {
    CopyBeforeWrite();
    std::reverse(m_pchData, m_pchData + strlen(m_pchData));
}

namespace {
template <class Pred>
int LeadingRun(const char* p, int nLen, Pred pred) {
    int n = 0;
    while (n < nLen && pred(p[n])) ++n;
    return n;
}
template <class Pred>
int LengthWithoutTrailingRun(const char* p, int nLen, Pred pred) {
    while (nLen > 0 && pred(p[nLen - 1])) --nLen;
    return nLen;
}
bool IsSpace(char ch) { return isspace(static_cast<unsigned char>(ch)) != 0; }
bool InSet(const char* set, char ch) { return ch != 0 && strchr(set, ch) != nullptr; }
}  // namespace

void CAtlStringA::TrimLeft() { RemoveLeading(LeadingRun(m_pchData, GetLength(), IsSpace)); }
void CAtlStringA::TrimRight() { CutAt(LengthWithoutTrailingRun(m_pchData, GetLength(), IsSpace)); }
void CAtlStringA::Trim() {
    TrimRight();
    TrimLeft();
}

void CAtlStringA::TrimLeft(char chTarget) {
    RemoveLeading(LeadingRun(m_pchData, GetLength(), [chTarget](char c) { return c == chTarget; }));
}

void CAtlStringA::TrimRight(char chTarget) {
    CutAt(LengthWithoutTrailingRun(m_pchData, GetLength(), [chTarget](char c) { return c == chTarget; }));
}

void CAtlStringA::TrimLeft(const char* pszTargets) {
    if (!pszTargets || !*pszTargets) return;
    RemoveLeading(LeadingRun(m_pchData, GetLength(), [pszTargets](char c) { return InSet(pszTargets, c); }));
}

void CAtlStringA::TrimRight(const char* pszTargets) {
    if (!pszTargets || !*pszTargets) return;
    CutAt(LengthWithoutTrailingRun(m_pchData, GetLength(), [pszTargets](char c) { return InSet(pszTargets, c); }));
}

// ---- formatting ----

void CAtlStringA::FormatV(const char* pszFormat, va_list args) {
    char* buffer = nullptr;
    int nLen = 0;
    if (!FormatToBuffer(pszFormat, args, buffer, nLen)) return;
    AssignCopy(nLen, buffer);
    free(buffer);
}

void CAtlStringA::Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CAtlStringA::AppendFormatV(const char* pszFormat, va_list args) {
    char* buffer = nullptr;
    int nLen = 0;
    if (!FormatToBuffer(pszFormat, args, buffer, nLen)) return;
    ConcatInPlace(nLen, buffer);
    free(buffer);
}

void CAtlStringA::AppendFormat(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    AppendFormatV(pszFormat, args);
    va_end(args);
}

// ---- free functions ----

CAtlStringA operator+(const CAtlStringA& string1, const CAtlStringA& string2) {
    CAtlStringA s;
    s.ConcatCopy(string1.GetLength(), string1.m_pchData, string2.GetLength(), string2.m_pchData);
    return s;
}

CAtlStringA operator+(const CAtlStringA& string, const char* psz) {
    CAtlStringA s;
    s.ConcatCopy(string.GetLength(), string.m_pchData, CAtlStringA::SafeStrlen(psz), psz);
    return s;
}

CAtlStringA operator+(const char* psz, const CAtlStringA& string) {
    CAtlStringA s;
    s.ConcatCopy(CAtlStringA::SafeStrlen(psz), psz, string.GetLength(), string.m_pchData);
    return s;
}

CAtlStringA operator+(const CAtlStringA& string, char ch) {
    CAtlStringA s;
    s.ConcatCopy(string.GetLength(), string.m_pchData, 1, &ch);
    return s;
}

CAtlStringA operator+(char ch, const CAtlStringA& string) {
    CAtlStringA s;
    s.ConcatCopy(1, &ch, string.GetLength(), string.m_pchData);
    return s;
}

CAtlStringA operator+(const CAtlStringA& string, wchar_t ch) { return string + Cut(ch); }
CAtlStringA operator+(wchar_t ch, const CAtlStringA& string) { return Cut(ch) + string; }

CAtlStringA operator+(const CAtlStringA& string, const wchar_t* psz) {
    CCutBytes bytes(psz);
    CAtlStringA s;
    s.ConcatCopy(string.GetLength(), string.m_pchData, bytes.Length(), bytes.Get());
    return s;
}

CAtlStringA operator+(const wchar_t* psz, const CAtlStringA& string) {
    CCutBytes bytes(psz);
    CAtlStringA s;
    s.ConcatCopy(bytes.Length(), bytes.Get(), string.GetLength(), string.m_pchData);
    return s;
}

CAtlStringA operator+(const CAtlStringA& string1, const CAtlString& string2) { return string1 + string2.GetString(); }
CAtlStringA operator+(const CAtlString& string1, const CAtlStringA& string2) { return string1.GetString() + string2; }

bool operator==(const CAtlStringA& s1, const CAtlStringA& s2) { return s1.Compare(s2) == 0; }
bool operator==(const CAtlStringA& s1, const char* s2) { return s1.Compare(s2) == 0; }
bool operator==(const char* s1, const CAtlStringA& s2) { return strcmp(NonNull(s1), s2) == 0; }
bool operator==(const CAtlStringA& s1, const wchar_t* s2) { return s1.Compare(s2) == 0; }
bool operator==(const wchar_t* s1, const CAtlStringA& s2) { return CAtlStringA(s1).Compare(s2) == 0; }
bool operator!=(const CAtlStringA& s1, const CAtlStringA& s2) { return s1.Compare(s2) != 0; }
bool operator!=(const CAtlStringA& s1, const char* s2) { return s1.Compare(s2) != 0; }
bool operator!=(const char* s1, const CAtlStringA& s2) { return strcmp(NonNull(s1), s2) != 0; }
bool operator!=(const CAtlStringA& s1, const wchar_t* s2) { return s1.Compare(s2) != 0; }
bool operator!=(const wchar_t* s1, const CAtlStringA& s2) { return CAtlStringA(s1).Compare(s2) != 0; }
bool operator<(const CAtlStringA& s1, const CAtlStringA& s2) { return s1.Compare(s2) < 0; }
bool operator<(const CAtlStringA& s1, const char* s2) { return s1.Compare(s2) < 0; }
bool operator<(const char* s1, const CAtlStringA& s2) { return strcmp(NonNull(s1), s2) < 0; }
bool operator<(const CAtlStringA& s1, const wchar_t* s2) { return s1.Compare(s2) < 0; }
bool operator<(const wchar_t* s1, const CAtlStringA& s2) { return CAtlStringA(s1).Compare(s2) < 0; }
bool operator<=(const CAtlStringA& s1, const CAtlStringA& s2) { return s1.Compare(s2) <= 0; }
bool operator<=(const CAtlStringA& s1, const char* s2) { return s1.Compare(s2) <= 0; }
bool operator<=(const char* s1, const CAtlStringA& s2) { return strcmp(NonNull(s1), s2) <= 0; }
bool operator<=(const CAtlStringA& s1, const wchar_t* s2) { return s1.Compare(s2) <= 0; }
bool operator<=(const wchar_t* s1, const CAtlStringA& s2) { return CAtlStringA(s1).Compare(s2) <= 0; }
bool operator>=(const CAtlStringA& s1, const CAtlStringA& s2) { return s1.Compare(s2) >= 0; }
bool operator>=(const CAtlStringA& s1, const char* s2) { return s1.Compare(s2) >= 0; }
bool operator>=(const char* s1, const CAtlStringA& s2) { return strcmp(NonNull(s1), s2) >= 0; }
bool operator>=(const CAtlStringA& s1, const wchar_t* s2) { return s1.Compare(s2) >= 0; }
bool operator>=(const wchar_t* s1, const CAtlStringA& s2) { return CAtlStringA(s1).Compare(s2) >= 0; }
bool operator>(const CAtlStringA& s1, const CAtlStringA& s2) { return s1.Compare(s2) > 0; }
bool operator>(const CAtlStringA& s1, const wchar_t* s2) { return s1.Compare(s2) > 0; }
bool operator>(const wchar_t* s1, const CAtlStringA& s2) { return CAtlStringA(s1).Compare(s2) > 0; }

const CAtlStringA& AfxGetEmptyStringA() {
    static const CAtlStringA empty;
    return empty;
}

void ConstructElements(CAtlStringA* pElements, int nCount) {
    for (int i = 0; i < nCount; ++i) new (pElements + i) CAtlStringA();
}

void DestructElements(CAtlStringA* pElements, int nCount) {
    for (int i = 0; i < nCount; ++i) pElements[i].~CAtlStringA();
}

void CopyElements(CAtlStringA* pDest, const CAtlStringA* pSrc, int nCount) {
    for (int i = 0; i < nCount; ++i) pDest[i] = pSrc[i];
}
