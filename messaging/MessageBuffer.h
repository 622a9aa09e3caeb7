// A serialised message: a reference-counted block of bytes with its size.
#pragma once

#include <cstddef>

#include "ObjectModel.h"

class MessageBufferIntf : public virtual ObjectIntf {
public:
    virtual unsigned int GetBufferSize() = 0;
    // Replaces the data and size. The previous data is not freed: the caller
    // must have taken it over before.
    virtual void SetInternalBuffer(char* data, unsigned int size) = 0;
    // Either argument may be null.
    virtual void GetInternalBuffer(char** data, unsigned int* size) = 0;
    ~MessageBufferIntf() override {}
};

class CMessageBuffer : public MessageBufferIntf {
public:
    // A size of 0 gives no data. Otherwise the buffer takes ownership of
    // `data` (allocated with new[]), or allocates `size` bytes of its own,
    // not cleared, when `data` is null. (Create makes such a buffer in one
    // allocation with its object.)
    CMessageBuffer(unsigned int size, char* data);
    ~CMessageBuffer() override;

    // Factory: the output handle receives the new buffer. Without `data` the
    // bytes (not cleared) live in the same allocation as the object, behind
    // it; they stay valid while the buffer lives, also after a
    // SetInternalBuffer that hands the buffer other data. An allocation
    // failure propagates and leaves the handle unchanged.
    //
    // Allocations of LARGE_BLOCK_SIZE bytes or more are kept for later
    // buffers when freed (up to CACHED_BLOCK_BYTES in the process): a sender
    // or reader of large messages then reuses a few blocks instead of having
    // the allocator map and fault in fresh memory for every message.
    static void Create(CSmartPointer<MessageBufferIntf>* out, unsigned int size, char* data = nullptr);

    static constexpr unsigned int LARGE_BLOCK_SIZE = 64u * 1024u;
    static constexpr unsigned long long CACHED_BLOCK_BYTES = 8ull * 1024u * 1024u;

    unsigned int GetBufferSize() override { return m_uSize; }
    // From then on the buffer owns `data` (new[]; null with size 0 for none).
    void SetInternalBuffer(char* data, unsigned int size) override;
    void GetInternalBuffer(char** data, unsigned int* size) override;

    // Frees the data it owns; the size is 0 afterwards.
    void ClearBuffer();

    // Every buffer object (also of a derived class) comes from these: the
    // allocation remembers its size, so that its block can be cached.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* object);

private:
    friend class CMessageBufferTesting;

    // Bytes of the freed blocks kept now.
    static unsigned long long GetCachedBlockBytes();

    struct SInlineData {};
    // The data behind the object: `size` bytes allocated with it.
    CMessageBuffer(unsigned int size, SInlineData);
    // Room for `extra` bytes behind the object.
    static void* operator new(std::size_t bytes, unsigned int extra);
    // Frees the allocation when the constructor throws.
    static void operator delete(void* object, unsigned int extra);

    char* m_pData;
    unsigned int m_uSize;
    bool m_bOwnsData;  // m_pData came from new[] (not the inline bytes)
};
