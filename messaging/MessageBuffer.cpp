#include "MessageBuffer.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Under AddressSanitizer every buffer gets a block of its exact size, so
// that a read past the end of a message is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCacheBlocks = false;
#else
constexpr bool kCacheBlocks = true;
#endif

// Every allocation of a buffer object starts with its size, so that the
// block can go back to the cache when the object is deleted.
struct alignas(std::max_align_t) SBlockHeader {
    std::size_t bytes;  // of the whole block, this header included
};

// Freed large blocks, for later buffers. Never destroyed, so that buffers
// freed during static destruction can still give theirs back.
std::mutex blockCacheMutex_G;
std::vector<SBlockHeader*>* blockCache_G = new std::vector<SBlockHeader*>();
unsigned long long cachedBytes_G = 0;  // guarded by blockCacheMutex_G

// A block of at least `bytes` bytes, its header filled in. A cached block is
// taken only when it is not much larger than asked for.
void* TakeBlock(std::size_t bytes) {
    bytes += sizeof(SBlockHeader);
    SBlockHeader* block = nullptr;
    if (kCacheBlocks && bytes >= CMessageBuffer::LARGE_BLOCK_SIZE) {
        std::lock_guard<std::mutex> guard(blockCacheMutex_G);
        for (size_t i = 0; i < blockCache_G->size(); ++i) {
            SBlockHeader* cached = (*blockCache_G)[i];
            if (cached->bytes < bytes || cached->bytes - bytes > cached->bytes / 4) continue;
            (*blockCache_G)[i] = blockCache_G->back();
            blockCache_G->pop_back();
            cachedBytes_G -= cached->bytes;
            block = cached;
            break;
        }
    }
    if (!block) {
        block = static_cast<SBlockHeader*>(::operator new(bytes));
        block->bytes = bytes;
    }
    return block + 1;
}

void GiveBackBlock(void* object) {
    if (!object) return;
    SBlockHeader* block = static_cast<SBlockHeader*>(object) - 1;
    if (kCacheBlocks && block->bytes >= CMessageBuffer::LARGE_BLOCK_SIZE) {
        std::lock_guard<std::mutex> guard(blockCacheMutex_G);
        if (cachedBytes_G + block->bytes <= CMessageBuffer::CACHED_BLOCK_BYTES) {
            blockCache_G->push_back(block);
            cachedBytes_G += block->bytes;
            return;
        }
    }
    ::operator delete(block);
}

}  // namespace

unsigned long long CMessageBuffer::GetCachedBlockBytes() {
    std::lock_guard<std::mutex> guard(blockCacheMutex_G);
    return cachedBytes_G;
}

void* CMessageBuffer::operator new(std::size_t bytes) {
    return TakeBlock(bytes);
}

void* CMessageBuffer::operator new(std::size_t bytes, unsigned int extra) {
    return TakeBlock(bytes + extra);
}

void CMessageBuffer::operator delete(void* object) {
    GiveBackBlock(object);
}

void CMessageBuffer::operator delete(void* object, unsigned int) {
    GiveBackBlock(object);
}

CMessageBuffer::CMessageBuffer(unsigned int size, char* data) : m_pData(nullptr), m_uSize(0), m_bOwnsData(false) {
    if (size == 0) {
        // Ownership passes to the buffer even when it keeps no data.
        delete[] data;
        return;
    }
    m_pData = data ? data : new char[size];
    m_uSize = size;
    m_bOwnsData = true;
}

CMessageBuffer::CMessageBuffer(unsigned int size, SInlineData)
    : m_pData(size ? reinterpret_cast<char*>(this + 1) : nullptr), m_uSize(size), m_bOwnsData(false) {}

CMessageBuffer::~CMessageBuffer() {
    ClearBuffer();
}

void CMessageBuffer::Create(CSmartPointer<MessageBufferIntf>* out, unsigned int size, char* data) {
    CMessageBuffer* buffer = data ? new CMessageBuffer(size, data) : new (size) CMessageBuffer(size, SInlineData());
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
    m_bOwnsData = data != nullptr;
}

void CMessageBuffer::GetInternalBuffer(char** data, unsigned int* size) {
    if (data) *data = m_pData;
    if (size) *size = m_uSize;
}

void CMessageBuffer::ClearBuffer() {
    if (m_bOwnsData) delete[] m_pData;
    m_pData = nullptr;
    m_uSize = 0;
    m_bOwnsData = false;
}
