// CAtlArray: a growable array with the interface of the ATL array.
//
// Storage is raw malloc memory. Elements are constructed in place when added
// and moved bytewise when the storage grows (never copy-constructed), which is
// sound for the element types used here: each is a pointer-sized string or a
// record of such strings and numbers, none of which points into itself.
//
// Growth: the first allocation holds max(n, grow-by) elements; later ones add
// grow-by elements, or, with grow-by 0, one eighth of the size limited to 4..1024.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "CElementTraits.h"

template <typename E, class ETraits = CElementTraits<E> >
class CAtlArray {
public:
    // Result of Add when the storage could not grow.
    static const size_t kNoIndex = static_cast<size_t>(-1);

    CAtlArray() : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {}
    ~CAtlArray() { RemoveAll(); }

    CAtlArray(const CAtlArray&) = delete;
    CAtlArray& operator=(const CAtlArray&) = delete;

    size_t GetCount() const { return m_nSize; }
    bool IsEmpty() const { return m_nSize == 0; }

    // Index i must be below GetCount().
    const E& GetAt(size_t i) const { return m_pData[i]; }
    E& GetAt(size_t i) { return m_pData[i]; }
    const E& operator[](size_t i) const { return m_pData[i]; }
    E& operator[](size_t i) { return m_pData[i]; }

    // The elements as one contiguous block (null while nothing was allocated),
    // for qsort and the like.
    const E* GetData() const { return m_pData; }
    E* GetData() { return m_pData; }

    // Appends a copy of element and returns its index; kNoIndex (and nothing
    // added) when the storage cannot grow.
    size_t Add(const E& element) {
        if (m_nSize == m_nMaxSize) {
            if (PointsIntoStorage(&element)) {
                // Growing frees the storage that element lives in: copy it first.
                E copy(element);
                return Add(copy);
            }
            if (!GrowBuffer(m_nSize + 1)) return kNoIndex;
        }
        ::new (static_cast<void*>(m_pData + m_nSize)) E(element);
        return m_nSize++;
    }

    // Destroys every element and frees the storage.
    void RemoveAll() {
        if (m_pData != nullptr) {
            CallDestructors(m_pData, m_nSize);
            free(m_pData);
        }
        m_pData = nullptr;
        m_nSize = 0;
        m_nMaxSize = 0;
    }

    // True when the storage holds at least nNewSize elements afterwards; false,
    // with the array unchanged, when the allocation fails.
    bool GrowBuffer(size_t nNewSize) {
        if (nNewSize <= m_nMaxSize) return true;
        const size_t nGrowBy = m_nGrowBy > 0 ? static_cast<size_t>(m_nGrowBy) : 0;
        size_t nNewMax;
        if (m_pData == nullptr) {
            nNewMax = nNewSize > nGrowBy ? nNewSize : nGrowBy;
        } else {
            size_t nStep = nGrowBy;
            if (nStep == 0) {
                nStep = m_nSize / 8;
                if (nStep < 4) nStep = 4;
                if (nStep > 1024) nStep = 1024;
            }
            nNewMax = m_nMaxSize + nStep;
            if (nNewMax < nNewSize) nNewMax = nNewSize;
        }
        if (nNewMax > SIZE_MAX / sizeof(E)) return false;
        E* pNew = static_cast<E*>(malloc(nNewMax * sizeof(E)));
        if (pNew == nullptr) return false;
        if (m_pData != nullptr) {
            memcpy(static_cast<void*>(pNew), static_cast<const void*>(m_pData), m_nSize * sizeof(E));
            free(m_pData);
        }
        m_pData = pNew;
        m_nMaxSize = nNewMax;
        return true;
    }

    static void CallDestructors(E* pElements, size_t nElements) {
        for (size_t i = 0; i < nElements; ++i) pElements[i].~E();
    }

private:
    friend class CAtlArrayTesting;

    // Number of elements the storage holds before it must grow.
    size_t GetCapacity() const { return m_nMaxSize; }
    bool PointsIntoStorage(const E* p) const {
        if (m_pData == nullptr) return false;
        std::less<const E*> before;
        return !before(p, m_pData) && before(p, m_pData + m_nSize);
    }

    E* m_pData;
    size_t m_nSize;
    size_t m_nMaxSize;
    int m_nGrowBy;
};
