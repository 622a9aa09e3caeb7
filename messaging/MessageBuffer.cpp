#include "MessageBuffer.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace {

// Under AddressSanitizer every buffer gets a block of its exact size, so
// that a read past the end of a message is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCacheBlocks = false;
#else
constexpr bool kCacheBlocks = true;
#endif

struct SBlock {
    char* data;
    unsigned int capacity;
};

// Freed large blocks, for later buffers. Never destroyed, so that buffers
// freed during static destruction can still give theirs back.
std::mutex blockCacheMutex_G;
std::vector<SBlock>* blockCache_G = new std::vector<SBlock>();
unsigned long long cachedBytes_G = 0;  // guarded by blockCacheMutex_G

// A block of at least `size` bytes; `capacity` receives its real size. A
// cached block is taken only when it is not much larger than asked for.
char* TakeBlock(unsigned int size, unsigned int* capacity) {
    if (kCacheBlocks && size >= CMessageBuffer::LARGE_BLOCK_SIZE) {
        std::lock_guard<std::mutex> guard(blockCacheMutex_G);
        for (size_t i = 0; i < blockCache_G->size(); ++i) {
            const SBlock block = (*blockCache_G)[i];
            if (block.capacity < size || block.capacity - size > block.capacity / 4) continue;
            (*blockCache_G)[i] = blockCache_G->back();
            blockCache_G->pop_back();
            cachedBytes_G -= block.capacity;
            *capacity = block.capacity;
            return block.data;
        }
    }
    *capacity = size;
    return new char[size];
}

void GiveBackBlock(char* data, unsigned int capacity) {
    if (!data) return;
    if (kCacheBlocks && capacity >= CMessageBuffer::LARGE_BLOCK_SIZE) {
        std::lock_guard<std::mutex> guard(blockCacheMutex_G);
        if (cachedBytes_G + capacity <= CMessageBuffer::CACHED_BLOCK_BYTES) {
            blockCache_G->push_back(SBlock{data, capacity});
            cachedBytes_G += capacity;
            return;
        }
    }
    delete[] data;
}

}  // namespace

CMessageBuffer::CMessageBuffer(unsigned int size, char* data) : m_pData(nullptr), m_uSize(0), m_uCapacity(0) {
    if (size == 0) {
        // Ownership passes to the buffer even when it keeps no data.
        delete[] data;
        return;
    }
    if (data) {
        m_pData = data;
        m_uCapacity = size;
    } else {
        m_pData = TakeBlock(size, &m_uCapacity);
    }
    m_uSize = size;
}

CMessageBuffer::~CMessageBuffer() {
    ClearBuffer();
}

void CMessageBuffer::Create(CSmartPointer<MessageBufferIntf>* out, unsigned int size, char* data) {
    CMessageBuffer* buffer = new CMessageBuffer(size, data);
    if (out) {
        *out = buffer;
    } else {
        // Nobody to hand it to: take and drop a reference so it is freed.
        CSmartPointer<MessageBufferIntf> drop(buffer);
    }
}

void CMessageBuffer::SetInternalBuffer(char* data, unsigned int size) {
    m_pData = data;
    m_uSize = size;
    m_uCapacity = size;
}

void CMessageBuffer::GetInternalBuffer(char** data, unsigned int* size) {
    if (data) *data = m_pData;
    if (size) *size = m_uSize;
}

void CMessageBuffer::ClearBuffer() {
    GiveBackBlock(m_pData, m_uCapacity);
    m_pData = nullptr;
    m_uSize = 0;
    m_uCapacity = 0;
}
