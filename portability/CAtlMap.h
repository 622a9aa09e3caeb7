// CAtlMap: a hashed map with the interface of the ATL map: chained bins,
// prime-sized rehashing and nodes pooled in blocks.
//
// Nodes come from blocks of block-size nodes (one malloc each) and return to a
// free list when an entry goes; the blocks are freed when the map becomes
// empty. The map grows its bin array when the entries exceed bins x high
// threshold, to the prime bin count for entries / optimal load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "CAtlString.h"
#include "CElementTraits.h"

// Hash of a string key: hash = hash * 33 + character for each character before
// the terminator, in wrapping 32-bit arithmetic.
inline uint32_t CAtlMapHashKey(const CAtlString& key) {
    uint32_t nHash = 0;
    for (const wchar_t* p = key.GetString(); *p != 0; ++p) {
        nHash = nHash * 33u + static_cast<uint32_t>(*p);
    }
    return nHash;
}

// Bin counts the map picks from: entry i is the smallest prime above
// 2^(4 + i/3); the last entry closes the table.
extern const uint32_t s_anPrimes[61];

// The bin count for about n entries: 17 below 18, else the first prime of the
// table not below n, or n itself past the table.
uint32_t CAtlMapPickSize(size_t nElements);

template <typename K, typename V, class KTraits = CElementTraits<K>, class VTraits = CElementTraits<V> >
class CAtlMap {
public:
    class CNode {
    public:
        CNode(const K& key, uint32_t nHash) : m_pNext(nullptr), m_key(key), m_value(), m_nHash(nHash) {}

        CNode* m_pNext;
        const K m_key;
        V m_value;
        uint32_t m_nHash;
    };

    explicit CAtlMap(unsigned nBins = 17, float fOptimalLoad = 0.75f, float fLoThreshold = 0.25f,
                     float fHiThreshold = 2.25f, unsigned nBlockSize = 10)
        : m_ppBins(nullptr),
          m_nElements(0),
          m_nBins(nBins > 0 ? nBins : 17),
          m_fOptimalLoad(fOptimalLoad),
          m_fLoThreshold(fLoThreshold),
          m_fHiThreshold(fHiThreshold),
          m_nHiRehashThreshold(0),
          m_nLoRehashThreshold(0),
          m_nLockCount(0),
          m_nBlockSize(nBlockSize > 0 ? nBlockSize : 10),
          m_pBlocks(nullptr),
          m_pFree(nullptr) {
        UpdateRehashThresholds();
    }

    ~CAtlMap() {
        RemoveAll();
        delete[] m_ppBins;
    }

    CAtlMap(const CAtlMap&) = delete;
    CAtlMap& operator=(const CAtlMap&) = delete;

    size_t GetCount() const { return m_nElements; }
    bool IsEmpty() const { return m_nElements == 0; }

    // Frees the bin array (the map must be empty), allocates a zeroed one of
    // nBins when bAllocNow, and recomputes the rehash counts.
    bool InitHashTable(unsigned nBins, bool bAllocNow = true) {
        if (nBins == 0) nBins = 17;
        delete[] m_ppBins;
        m_ppBins = nullptr;
        if (bAllocNow) m_ppBins = new CNode*[nBins]();
        m_nBins = nBins;
        UpdateRehashThresholds();
        return true;
    }

    // Moves every node into a new bin array of nBins (0: the count picked for
    // the entries / optimal load). Without bins only the count is recorded.
    void Rehash(unsigned nBins = 0) {
        if (nBins == 0) nBins = CAtlMapPickSize(static_cast<size_t>(m_nElements / m_fOptimalLoad));
        if (nBins == m_nBins) return;
        if (m_ppBins == nullptr) {
            InitHashTable(nBins, false);
            return;
        }
        CNode** ppBins = new CNode*[nBins]();
        for (unsigned i = 0; i < m_nBins; ++i) {
            CNode* pNode = m_ppBins[i];
            while (pNode != nullptr) {
                CNode* pNext = pNode->m_pNext;
                const unsigned iDest = pNode->m_nHash % nBins;
                pNode->m_pNext = ppBins[iDest];
                ppBins[iDest] = pNode;
                pNode = pNext;
            }
        }
        delete[] m_ppBins;
        m_ppBins = ppBins;
        m_nBins = nBins;
        UpdateRehashThresholds();
    }

    // Replaces the value of an existing key or adds the pair; returns the node
    // (null, and nothing added, when no node block can be allocated).
    CNode* SetAt(const K& key, const V& value) {
        unsigned iBin;
        uint32_t nHash;
        CNode* pPrev;
        CNode* pNode = GetNode(key, iBin, nHash, pPrev);
        if (pNode == nullptr) {
            pNode = CreateNode(key, iBin, nHash);
            if (pNode == nullptr) return nullptr;
        }
        pNode->m_value = value;
        return pNode;
    }

    // Copies the value of key into value and returns true; false when absent.
    bool Lookup(const K& key, V& value) const {
        unsigned iBin;
        uint32_t nHash;
        CNode* pPrev;
        CNode* pNode = GetNode(key, iBin, nHash, pPrev);
        if (pNode == nullptr) return false;
        value = pNode->m_value;
        return true;
    }

    // The hash and bin of key and its node with the node before it in the bin
    // (null when absent or when no bins exist).
    CNode* GetNode(const K& key, unsigned& iBin, uint32_t& nHash, CNode*& pPrev) const {
        nHash = CAtlMapHashKey(key);
        iBin = nHash % m_nBins;
        pPrev = nullptr;
        if (m_ppBins == nullptr) return nullptr;
        for (CNode* pNode = m_ppBins[iBin]; pNode != nullptr; pNode = pNode->m_pNext) {
            if (pNode->m_nHash == nHash && pNode->m_key == key) return pNode;
            pPrev = pNode;
        }
        return nullptr;
    }

    // Destroys every entry, frees the bin array and the node blocks. The bin
    // count is kept; the next SetAt allocates a new bin array.
    void RemoveAll() {
        ++m_nLockCount;
        if (m_ppBins != nullptr) {
            for (unsigned i = 0; i < m_nBins; ++i) {
                CNode* pNode = m_ppBins[i];
                while (pNode != nullptr) {
                    CNode* pNext = pNode->m_pNext;
                    FreeNode(pNode);
                    pNode = pNext;
                }
            }
        }
        delete[] m_ppBins;
        m_ppBins = nullptr;
        m_nElements = 0;
        FreeBlocks();
        --m_nLockCount;
    }

private:
    friend class CAtlMapTesting;

    // The number of bins of the hash table.
    unsigned GetHashTableSize() const { return m_nBins; }
    // A node on the free list: its storage reused for the link.
    struct CFreeNode {
        CFreeNode* pNext;
    };
    // Header of a node block; the nodes follow it.
    struct CBlock {
        CBlock* pNext;
        void* Nodes() { return this + 1; }
    };
    static_assert(sizeof(CBlock) % alignof(CNode) == 0, "nodes after the block header stay aligned");
    static_assert(sizeof(CNode) >= sizeof(CFreeNode), "a free node holds the link");

    void UpdateRehashThresholds() {
        m_nHiRehashThreshold = static_cast<size_t>(m_fHiThreshold * m_nBins);
        m_nLoRehashThreshold = static_cast<size_t>(m_fLoThreshold * m_nBins);
        if (m_nLoRehashThreshold < 17) m_nLoRehashThreshold = 0;
    }

    CNode* CreateNode(const K& key, unsigned iBin, uint32_t nHash) {
        if (m_ppBins == nullptr) InitHashTable(m_nBins, true);
        if (m_pFree == nullptr && !AllocateBlock()) return nullptr;
        CFreeNode* pRaw = m_pFree;
        m_pFree = pRaw->pNext;
        CNode* pNode;
        try {
            pNode = ::new (static_cast<void*>(pRaw)) CNode(key, nHash);
        } catch (...) {
            pRaw->pNext = m_pFree;
            m_pFree = pRaw;
            throw;
        }
        pNode->m_pNext = m_ppBins[iBin];
        m_ppBins[iBin] = pNode;
        ++m_nElements;
        if (m_nElements > m_nHiRehashThreshold && m_nLockCount == 0) {
            Rehash(CAtlMapPickSize(static_cast<size_t>(m_nElements / m_fOptimalLoad)));
        }
        return pNode;
    }

    bool AllocateBlock() {
        CBlock* pBlock = static_cast<CBlock*>(malloc(sizeof(CBlock) + m_nBlockSize * sizeof(CNode)));
        if (pBlock == nullptr) return false;
        pBlock->pNext = m_pBlocks;
        m_pBlocks = pBlock;
        char* pNodes = static_cast<char*>(pBlock->Nodes());
        for (unsigned i = m_nBlockSize; i > 0; --i) {
            CFreeNode* pFree = reinterpret_cast<CFreeNode*>(pNodes + (i - 1) * sizeof(CNode));
            pFree->pNext = m_pFree;
            m_pFree = pFree;
        }
        return true;
    }

    void FreeNode(CNode* pNode) {
        pNode->~CNode();
        CFreeNode* pFree = reinterpret_cast<CFreeNode*>(pNode);
        pFree->pNext = m_pFree;
        m_pFree = pFree;
        --m_nElements;
        if (m_nElements == 0) FreeBlocks();
    }

    // Frees every node block; the free list pointed into them, so it goes too.
    void FreeBlocks() {
        m_pFree = nullptr;
        while (m_pBlocks != nullptr) {
            CBlock* pNext = m_pBlocks->pNext;
            free(m_pBlocks);
            m_pBlocks = pNext;
        }
    }

    CNode** m_ppBins;
    size_t m_nElements;
    unsigned m_nBins;
    float m_fOptimalLoad;
    float m_fLoThreshold;
    float m_fHiThreshold;
    size_t m_nHiRehashThreshold;
    size_t m_nLoRehashThreshold;
    size_t m_nLockCount;
    unsigned m_nBlockSize;
    CBlock* m_pBlocks;
    CFreeNode* m_pFree;
};
