#include "MessageBufferProcessor.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "ErrorLog.h"
#include "ExceptionBase.h"
#include "SocketBase.h"

namespace {

uint32_t DecodePrefix(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void EncodePrefix(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

// Turns the result of a socket Read/Write into a Process result; throws for a
// closed peer or a socket error. Returns 0 when bytes were moved.
int CheckTransfer(int count, int savedErrno) {
    if (count < 0) {
        if (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK || savedErrno == EINTR)
            return MessageBufferProcessorIntf::PROCESS_WOULD_BLOCK;
        throw CSystemException(savedErrno);
    }
    if (count == 0) throw CSocketLibException(0);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

CMessageBufferProcessorBase::CMessageBufferProcessorBase() : m_uProcessed(0) {
    std::memset(m_abPrefix, 0, sizeof m_abPrefix);
}

CMessageBufferProcessorBase::~CMessageBufferProcessorBase() {}

void CMessageBufferProcessorBase::Reset() {
    m_spBuffer.Release();
    m_uProcessed = 0;
    std::memset(m_abPrefix, 0, sizeof m_abPrefix);
}

void CMessageBufferProcessorBase::GetMessageBuffer(CSmartPointer<MessageBufferIntf>* out) {
    if (out) *out = m_spBuffer;
}

void CMessageBufferProcessorBase::SetMessageBuffer(MessageBufferIntf* buffer) {
    Reset();
    m_spBuffer = buffer;
    if (buffer) EncodePrefix(m_abPrefix, buffer->GetBufferSize());
}

// ---------------------------------------------------------------------------

void CMessageBufferReader::Create(CSmartPointer<MessageBufferProcessorIntf>* out) {
    CMessageBufferReader* reader = new CMessageBufferReader();
    if (out) {
        *out = reader;
    } else {
        CSmartPointer<MessageBufferProcessorIntf> drop(reader);
    }
}

bool CMessageBufferReader::HasMessageBeenProcessed() {
    if (m_spBuffer.IsNull()) return m_uProcessed == PREFIX_SIZE;
    return uint64_t(m_uProcessed) == uint64_t(m_spBuffer->GetBufferSize()) + PREFIX_SIZE;
}

int CMessageBufferReader::Process(CSocketBase* socket) {
    if (HasMessageBeenProcessed()) return PROCESS_CONTINUE;

    int count;
    if (m_uProcessed < PREFIX_SIZE) {
        count = socket->Read(reinterpret_cast<char*>(m_abPrefix) + m_uProcessed, PREFIX_SIZE - m_uProcessed);
    } else {
        char* data = nullptr;
        unsigned int size = 0;
        m_spBuffer->GetInternalBuffer(&data, &size);
        count = socket->Read(data + (m_uProcessed - PREFIX_SIZE), size + PREFIX_SIZE - m_uProcessed);
    }
    const int result = CheckTransfer(count, errno);
    if (result != 0) return result;

    m_uProcessed += static_cast<uint32_t>(count);
    if (m_uProcessed == PREFIX_SIZE) {
        const uint32_t length = DecodePrefix(m_abPrefix);
        if (length > MAX_FRAME_LENGTH) {
            LogError("CMessageBufferReader::Process: Frame of %u bytes exceeds the limit of %u bytes.  Closing connection.\n",
                     length, MAX_FRAME_LENGTH);
            throw CSystemException(EMSGSIZE);
        }
        try {
            CMessageBuffer::Create(&m_spBuffer, length, nullptr);
        } catch (const std::bad_alloc&) {
            throw CSystemException(ENOMEM);
        }
    }
    return PROCESS_CONTINUE;
}

// ---------------------------------------------------------------------------

void CMessageBufferWriter::Create(CSmartPointer<MessageBufferProcessorIntf>* out) {
    CMessageBufferWriter* writer = new CMessageBufferWriter();
    if (out) {
        *out = writer;
    } else {
        CSmartPointer<MessageBufferProcessorIntf> drop(writer);
    }
}

bool CMessageBufferWriter::HasMessageBeenProcessed() {
    if (m_spBuffer.IsNull() || m_spBuffer->GetBufferSize() == 0) return m_uProcessed == 0;
    return uint64_t(m_uProcessed) == uint64_t(m_spBuffer->GetBufferSize()) + PREFIX_SIZE;
}

int CMessageBufferWriter::Process(CSocketBase* socket) {
    if (HasMessageBeenProcessed()) return PROCESS_CONTINUE;

    int count;
    if (m_uProcessed < PREFIX_SIZE) {
        count = socket->Write(reinterpret_cast<const char*>(m_abPrefix) + m_uProcessed, PREFIX_SIZE - m_uProcessed);
    } else {
        char* data = nullptr;
        unsigned int size = 0;
        m_spBuffer->GetInternalBuffer(&data, &size);
        unsigned int remaining = size + PREFIX_SIZE - m_uProcessed;
        if (remaining > MAX_WRITE_CHUNK) remaining = MAX_WRITE_CHUNK;
        count = socket->Write(data + (m_uProcessed - PREFIX_SIZE), remaining);
    }
    const int result = CheckTransfer(count, errno);
    if (result != 0) return result;

    m_uProcessed += static_cast<uint32_t>(count);
    return PROCESS_CONTINUE;
}
