/*
 * Turns a non-blocking socket's byte stream into length-prefixed frames and back, with at most one
 * socket read or write per Process call. On the reading side bytes pass through a read-ahead block
 * into the prefix and then the body, except that a long rest of a body is read straight into its
 * buffer. On the writing side prefix, body and queued frames are gathered into one send, or a long
 * rest of a body is sent from its own buffer. One counter of frame bytes moved, prefix included,
 * tells both sides where to resume after a partial transfer. The reader must be Reset after each
 * frame, which also returns that frame's share of a process-wide atomic budget for large bodies.
 */
#include "MessageBufferProcessor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "ErrorLog.h"
#include "ExceptionBase.h"
#include "MessagingLimits.h"
#include "SocketBase.h"

namespace {

// Most significant byte first: 00 01 00 02 gives 65538. Each byte is widened before the shift,
// because a value of 0x80 or more shifted by 24 would not fit a signed int.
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
    // An interrupted call counts as would-block too, so the caller simply tries again later and no
    // frame state has changed.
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

// The buffer is handed out even while its body is still incomplete, so ask HasMessageBeenProcessed
// first.
void CMessageBufferProcessorBase::GetMessageBuffer(CSmartPointer<MessageBufferIntf>* out) {
    if (out) *out = m_spBuffer;
}

void CMessageBufferProcessorBase::SetMessageBuffer(MessageBufferIntf* buffer) {
    // Drops the old reference before the new one is taken, so the caller must hold a reference of
    // its own to the buffer it passes in.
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

namespace {

// Bodies of large frames being assembled, over all readers of the process.
std::atomic<uint64_t> assemblingFrameBytes_G(0);

}  // namespace

// Covers a reader that goes away in the middle of a large frame, or before the Reset that follows
// one. With nothing reserved this subtracts 0.
CMessageBufferReader::~CMessageBufferReader() {
    assemblingFrameBytes_G.fetch_sub(m_uReserved);
}

void CMessageBufferReader::Reset() {
    // The share is held until here, not just until the body is complete. Zeroing it keeps the
    // destructor or a second Reset from subtracting it twice.
    assemblingFrameBytes_G.fetch_sub(m_uReserved);
    m_uReserved = 0;
    CMessageBufferProcessorBase::Reset();
}

uint64_t CMessageBufferReader::GetAssemblingFrameBytes() {
    return assemblingFrameBytes_G.load();
}

// An empty frame still has a buffer, of size 0, and is complete at 4 bytes. A full prefix without
// a buffer is left only when StartBody threw; reporting true then keeps Process from using the
// null buffer.
bool CMessageBufferReader::HasMessageBeenProcessed() {
    if (m_spBuffer.IsNull()) return m_uProcessed == PREFIX_SIZE;
    return uint64_t(m_uProcessed) == uint64_t(m_spBuffer->GetBufferSize()) + PREFIX_SIZE;
}

int CMessageBufferReader::Process(CSocketBase* socket) {
    if (HasMessageBeenProcessed()) return PROCESS_CONTINUE;

    // The socket is read only when the read-ahead is used up; reading a body directly before that
    // would put later bytes ahead of earlier ones.
    if (m_uAheadBegin == m_uAheadEnd) {
        if (m_uProcessed >= PREFIX_SIZE) {
            char* data = nullptr;
            unsigned int size = 0;
            m_spBuffer->GetInternalBuffer(&data, &size);
            // With a body of 100000 bytes and only the prefix taken, 100000 remain and the direct
            // read is used. Once 50000 body bytes are in, the other 50000 come through the
            // read-ahead, which may pick up following frames as well.
            const unsigned int remaining = size + PREFIX_SIZE - m_uProcessed;
            if (remaining >= READ_AHEAD_SIZE) {
                // A large body goes straight into its buffer, asking for all
                // of it; nothing past the frame is read.
                const int count = socket->Read(data + (m_uProcessed - PREFIX_SIZE), remaining);
                const int result = CheckTransfer(count, errno);
                if (result != 0) return result;
                m_uProcessed += static_cast<uint32_t>(count);
                m_uBytesRead += static_cast<uint64_t>(count);
                return PROCESS_CONTINUE;
            }
        }
        if (m_bDrained && m_uProcessed == 0) {
            // The last read found less than it asked for, so the socket held
            // no more, and its frames are all taken: no frame is in progress.
            // Anything that arrived since makes the socket ready again.
            m_bDrained = false;
            return PROCESS_WOULD_BLOCK;
        }
        if (!m_pAhead) m_pAhead.reset(new char[READ_AHEAD_SIZE]);
        const int count = socket->Read(m_pAhead.get(), READ_AHEAD_SIZE);
        const int result = CheckTransfer(count, errno);
        if (result != 0) return result;
        // Set only after the check, so a would-block or an exception leaves the read-ahead empty
        // rather than pointing at stale bytes.
        m_uAheadBegin = 0;
        m_uAheadEnd = static_cast<unsigned int>(count);
        m_uBytesRead += static_cast<uint64_t>(count);
        m_bDrained = m_uAheadEnd < READ_AHEAD_SIZE;
    }
    TakeReadAhead();
    return PROCESS_CONTINUE;
}

void CMessageBufferReader::TakeReadAhead() {
    unsigned int available = m_uAheadEnd - m_uAheadBegin;
    if (m_uProcessed < PREFIX_SIZE) {
        // A prefix may arrive in pieces: with 2 bytes now and 2 later, m_uProcessed goes from 0 to
        // 2 to 4, and only then is the length decoded.
        const unsigned int count = std::min(PREFIX_SIZE - m_uProcessed, available);
        std::memcpy(m_abPrefix + m_uProcessed, m_pAhead.get() + m_uAheadBegin, count);
        m_uAheadBegin += count;
        available -= count;
        m_uProcessed += count;
        if (m_uProcessed == PREFIX_SIZE) StartBody();
    }
    // Not an else branch, since body bytes often follow the prefix in the same read. With 12 bytes
    // available and a 5-byte body, 4 go to the prefix, 5 to the body and 3 stay for the next
    // frame.
    if (m_uProcessed >= PREFIX_SIZE && !m_spBuffer.IsNull() && available > 0) {
        char* data = nullptr;
        unsigned int size = 0;
        m_spBuffer->GetInternalBuffer(&data, &size);
        const unsigned int count = std::min(size + PREFIX_SIZE - m_uProcessed, available);
        if (count > 0) {
            std::memcpy(data + (m_uProcessed - PREFIX_SIZE), m_pAhead.get() + m_uAheadBegin, count);
            m_uAheadBegin += count;
            m_uProcessed += count;
        }
    }
    if (m_uAheadBegin == m_uAheadEnd) m_uAheadBegin = m_uAheadEnd = 0;
}

void CMessageBufferReader::StartBody() {
    const uint32_t length = DecodePrefix(m_abPrefix);
    // A length equal to the limit is accepted. The bound also keeps the reader's 32-bit sums of
    // size and PREFIX_SIZE from wrapping.
    if (length > MAX_FRAME_LENGTH) {
        LogError("CMessageBufferReader::Process: Frame of %u bytes exceeds the limit of %u bytes.  Closing connection.\n",
                 length, MAX_FRAME_LENGTH);
        throw CSystemException(EMSGSIZE);
    }
    if (length > MessagingLimits::SMALL_FRAME_LENGTH) {
        // Counted before the body is made: a peer cannot make the process
        // hold more half-sent large frames than the budget, however many
        // connections it opens.
        const uint64_t limit = MessagingLimits::GetAssemblingFrameByteLimit();
        // Adds first and checks afterwards, so two threads cannot both pass on the same old total.
        // If the limit were 100 with 80 in use, a frame of 30 would see 110, take its 30 back and
        // be refused.
        const uint64_t total = assemblingFrameBytes_G.fetch_add(length) + length;
        if (total > limit) {
            assemblingFrameBytes_G.fetch_sub(length);
            LogError("CMessageBufferReader::Process: Frame of %u bytes would take the frames being assembled beyond "
                     "the limit of %llu bytes.  Closing connection.\n",
                     length, static_cast<unsigned long long>(limit));
            throw CSystemException(ENOBUFS);
        }
        // Recorded only once accepted; a refused frame has already returned its share, and Reset
        // must not subtract it again. If the allocation below fails, the share stays recorded for
        // Reset or the destructor to return.
        m_uReserved = length;
    }
    try {
        CMessageBuffer::Create(&m_spBuffer, length, nullptr);
    } catch (const std::bad_alloc&) {
        throw CSystemException(ENOMEM);
    }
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

// A 10-byte body makes a frame of 14, so after 6 bytes 8 remain. A missing or empty buffer counts
// as 0, without its prefix.
uint64_t CMessageBufferWriter::Remaining() {
    if (m_spBuffer.IsNull() || m_spBuffer->GetBufferSize() == 0) return 0;
    const uint64_t total = uint64_t(m_spBuffer->GetBufferSize()) + PREFIX_SIZE;
    return m_uProcessed < total ? total - m_uProcessed : 0;
}

// Changes no writer state, so it serves the current frame and queued ones (with `processed` 0)
// alike, and can be repeated after a failed send. With a body of 10, `processed` 2 and room for 5,
// it copies the last 2 prefix bytes and the first 3 of the body.
unsigned int CMessageBufferWriter::CopyUnsent(MessageBufferIntf* buffer, uint32_t processed, char* to,
                                              unsigned int room) {
    if (!buffer) return 0;
    char* data = nullptr;
    unsigned int size = 0;
    buffer->GetInternalBuffer(&data, &size);
    if (size == 0 || uint64_t(processed) >= uint64_t(size) + PREFIX_SIZE) return 0;
    unsigned int copied = 0;
    if (processed < PREFIX_SIZE) {
        unsigned char prefix[PREFIX_SIZE];
        EncodePrefix(prefix, size);
        const unsigned int count = std::min(PREFIX_SIZE - processed, room);
        std::memcpy(to, prefix + processed, count);
        copied += count;
        processed += count;
        room -= count;
    }
    // When the room ran out inside the prefix, `room` is 0 here and the body is left for a later
    // send.
    if (room > 0 && processed >= PREFIX_SIZE) {
        const unsigned int offset = processed - PREFIX_SIZE;
        const unsigned int count = std::min(size - offset, room);
        std::memcpy(to + copied, data + offset, count);
        copied += count;
    }
    return copied;
}

// `sent` is written only when 0 is returned, and may be less than `length`; callers advance by
// `sent`, not by what they offered.
int CMessageBufferWriter::Send(CSocketBase* socket, const char* data, unsigned int length, unsigned int* sent) {
    const int count = socket->Write(data, length);
    const int result = CheckTransfer(count, errno);
    if (result != 0) return result;
    *sent = static_cast<unsigned int>(count);
    m_uBytesSent += static_cast<unsigned int>(count);
    return 0;
}

void CMessageBufferWriter::ResumeMessageBuffer(MessageBufferIntf* buffer, uint32_t sent) {
    SetMessageBuffer(buffer);
    // Must follow SetMessageBuffer, which sets the count to 0. `sent` may be at most the body size
    // plus PREFIX_SIZE; beyond that the frame would never compare as finished.
    m_uProcessed = sent;
}

int CMessageBufferWriter::Process(CSocketBase* socket) {
    if (HasMessageBeenProcessed()) return PROCESS_CONTINUE;

    unsigned int sent = 0;
    int result;
    if (m_uProcessed < PREFIX_SIZE) {
        // The prefix and the start of the body in one send.
        if (!m_pGather) m_pGather.reset(new char[MAX_WRITE_CHUNK]);
        const unsigned int length = CopyUnsent(m_spBuffer, m_uProcessed, m_pGather.get(), MAX_WRITE_CHUNK);
        result = Send(socket, m_pGather.get(), length, &sent);
    } else {
        char* data = nullptr;
        unsigned int size = 0;
        m_spBuffer->GetInternalBuffer(&data, &size);
        unsigned int remaining = size + PREFIX_SIZE - m_uProcessed;
        if (remaining > MAX_WRITE_CHUNK) remaining = MAX_WRITE_CHUNK;
        result = Send(socket, data + (m_uProcessed - PREFIX_SIZE), remaining, &sent);
    }
    // Nothing has advanced on would-block, so the next call builds the same bytes again from
    // m_uProcessed.
    if (result != 0) return result;
    m_uProcessed += static_cast<uint32_t>(sent);
    return PROCESS_CONTINUE;
}

int CMessageBufferWriter::ProcessQueued(CSocketBase* socket, std::deque<CSmartPointer<MessageBufferIntf>>& queue) {
    // Kept from before the send, because it later divides the sent bytes between the current frame
    // and the queue.
    const uint64_t remaining = Remaining();
    if (remaining == 0 && queue.empty()) return PROCESS_CONTINUE;
    // The bulk of a large body goes out from its own buffer, without a copy.
    if (m_uProcessed >= PREFIX_SIZE && remaining >= MAX_WRITE_CHUNK / 2) return Process(socket);

    if (!m_pGather) m_pGather.reset(new char[MAX_WRITE_CHUNK]);
    char* gather = m_pGather.get();
    unsigned int length = CopyUnsent(m_spBuffer, m_uProcessed, gather, MAX_WRITE_CHUNK);
    // The last frame copied may be cut off by the end of the chunk. Nothing is taken off the queue
    // yet, as the socket may accept less than was gathered.
    for (size_t i = 0; length < MAX_WRITE_CHUNK && i < queue.size(); ++i)
        length += CopyUnsent(queue[i], 0, gather + length, MAX_WRITE_CHUNK - length);
    if (length == 0) {
        // Only empty frames, which send nothing: they are done.
        while (!queue.empty() && Remaining() == 0) {
            SetMessageBuffer(queue.front());
            queue.pop_front();
        }
        return PROCESS_CONTINUE;
    }

    unsigned int sent = 0;
    const int result = Send(socket, gather, length, &sent);
    if (result != 0) return result;
    // Move through the frames that the send reached.
    uint64_t take = std::min<uint64_t>(sent, remaining);
    // Suppose 20 bytes remained, frames of 14 and 104 bytes are queued, and 50 bytes went out: 20
    // finish the current frame, 14 the first queued one, and 16 go into the second, which becomes
    // the current frame with m_uProcessed at 16.
    m_uProcessed += static_cast<uint32_t>(take);
    sent -= static_cast<unsigned int>(take);
    while (sent > 0 && !queue.empty()) {
        // Comes before pop_front, so the queue's reference keeps the frame alive until the writer
        // has its own. An empty frame takes 0 bytes here and is passed over.
        SetMessageBuffer(queue.front());
        queue.pop_front();
        take = std::min<uint64_t>(sent, Remaining());
        m_uProcessed += static_cast<uint32_t>(take);
        sent -= static_cast<unsigned int>(take);
    }
    return PROCESS_CONTINUE;
}
