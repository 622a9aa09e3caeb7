// A serialised message: a reference-counted block of bytes with its size.
#pragma once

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
    // `data` (allocated with new[]), or allocates `size` bytes, not cleared,
    // when `data` is null. Blocks of LARGE_BLOCK_SIZE bytes or more are
    // kept for later buffers when freed (up to CACHED_BLOCK_BYTES in the
    // process): a sender or reader of large messages then reuses a few
    // blocks instead of having the allocator map and fault in fresh memory
    // for every message.
    CMessageBuffer(unsigned int size, char* data);
    ~CMessageBuffer() override;

    // Factory: the output handle receives the new buffer. An allocation
    // failure propagates and leaves the handle unchanged.
    static void Create(CSmartPointer<MessageBufferIntf>* out, unsigned int size, char* data = nullptr);

    static constexpr unsigned int LARGE_BLOCK_SIZE = 64u * 1024u;
    static constexpr unsigned long long CACHED_BLOCK_BYTES = 8ull * 1024u * 1024u;

    unsigned int GetBufferSize() override { return m_uSize; }
    void SetInternalBuffer(char* data, unsigned int size) override;
    void GetInternalBuffer(char** data, unsigned int* size) override;

    // Frees the data; the size is 0 afterwards.
    void ClearBuffer();

private:
    char* m_pData;
    unsigned int m_uSize;
    unsigned int m_uCapacity;  // bytes of m_pData's block (>= m_uSize)
};
