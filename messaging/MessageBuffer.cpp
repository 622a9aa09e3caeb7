#include "MessageBuffer.h"

CMessageBuffer::CMessageBuffer(unsigned int size, char* data) : m_pData(nullptr), m_uSize(0) {
    if (size == 0) {
        // Ownership passes to the buffer even when it keeps no data.
        delete[] data;
        return;
    }
    m_pData = data ? data : new char[size];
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
}

void CMessageBuffer::GetInternalBuffer(char** data, unsigned int* size) {
    if (data) *data = m_pData;
    if (size) *size = m_uSize;
}

void CMessageBuffer::ClearBuffer() {
    delete[] m_pData;
    m_pData = nullptr;
    m_uSize = 0;
}
