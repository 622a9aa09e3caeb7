#include "MessagingSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

#include "MessagingSocketTesting.h"
#include "ErrorLog.h"
#include "ExceptionBase.h"
#include "MessageQueueIntf.h"
#include "SocketBase.h"
#include "ThreadBase.h"

namespace {

std::atomic<uint64_t> sendHighWaterMarkOverride_G(0);
thread_local bool neverWaitsForSendRoom_G = false;
std::atomic<void (*)()> beforeSendRoomSleep_G(nullptr);

// The longest sleep of a sender waiting for room before it looks again at
// whether a shutdown ended its wait: the shutdown's wake-up can come just
// before the sleep, and is lost then.
constexpr std::chrono::milliseconds kSendRoomSlice(20);

// Bytes a frame puts on the wire: an empty buffer sends nothing.
uint64_t FrameBytes(MessageBufferIntf* buffer) {
    const unsigned int size = buffer->GetBufferSize();
    return size ? uint64_t(size) + CMessageBufferProcessorBase::PREFIX_SIZE : 0;
}

}  // namespace

void MessagingSocketTesting::SetSendHighWaterMark(uint64_t bytes) {
    sendHighWaterMarkOverride_G.store(bytes);
}

void MessagingSocketTesting::SetBeforeSendRoomSleep(void (*hook)()) { beforeSendRoomSleep_G.store(hook); }

uint64_t CMessagingSocket::GetSendHighWaterMark() {
    const uint64_t mark = sendHighWaterMarkOverride_G.load();
    return mark ? mark : SEND_HIGH_WATER_MARK;
}

void CMessagingSocket::SetThreadNeverWaitsForSendRoom() {
    neverWaitsForSendRoom_G = true;
}

CMessagingSocket::CMessagingSocket(CSocketBase* socket)
    : m_pSocket(socket),
      m_pEventQueue(nullptr),
      m_pReader(nullptr),
      m_spIncoming(std::make_shared<CIncomingByteCount>()),
      m_pWriter(nullptr),
      m_uUnsentBytes(0),
      m_uPeakUnsentBytes(0),
      m_bFlushPosted(false),
      m_bSendEnded(false),
      m_iSendRoomWaiters(0),
      m_iAllSentWaiters(0) {
    if (m_pSocket) {
        m_pSocket->SetNonBlockingMode();
        m_pReader = new CMessageBufferReader();
        m_spReader = m_pReader;
        m_pWriter = new CMessageBufferWriter();
        m_spWriter = m_pWriter;
    }
}

CMessagingSocket::~CMessagingSocket() {
    {
        std::lock_guard<std::mutex> guard(m_AttachMutex);
        m_pEventQueue = nullptr;
    }
    delete m_pSocket;
    m_pSocket = nullptr;
    m_SendQueue.clear();
    m_pReader = nullptr;
    m_spReader.Release();
    m_pWriter = nullptr;
    m_spWriter.Release();
    m_spConnectedObject.Release();
}

void CMessagingSocket::CreateClient(CSmartPointer<MessagingSocketIntf>* out, const char* host, unsigned short port,
                                    int family, int type, int protocol, bool noDelay, unsigned int timeoutMs,
                                    CShutdownDeadline::CWait* shutdownWait, int* error) {
    if (error) *error = 0;
    CClientSockets* socket = nullptr;
    // A socket that goes is no longer watched first: its descriptor may be
    // reused at once.
    auto drop = [&socket, shutdownWait] {
        if (shutdownWait) shutdownWait->WatchSocket(-1);
        delete socket;
        socket = nullptr;
    };
    try {
        socket = new CClientSockets(family, type, protocol, noDelay);
        // Non-blocking from the start, as the messaging socket wants it: the
        // connect then changes no flags.
        socket->SetNonBlockingMode();
        if (shutdownWait) shutdownWait->WatchSocket(socket->GetSocket());
        // Not even started once the shutdown ended the wait.
        if (shutdownWait && shutdownWait->Ended()) {
            if (error) *error = ECANCELED;
            drop();
        } else if (!socket->Connect(host, port, timeoutMs)) {
            // The host did not resolve: there is nobody to talk to.
            if (error) *error = EINVAL;
            drop();
        }
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        if (error) *error = e.GetErrorCode() != 0 ? e.GetErrorCode() : EIO;
        drop();
    }
    // A connect that the shutdown cut short reports what it waited for.
    if (error && *error != 0 && shutdownWait && shutdownWait->Ended()) *error = ECANCELED;
    if (!out || !socket || socket->GetSocket() < 0) {
        drop();
        if (out) out->Release();
        return;
    }
    *out = new CMessagingSocket(socket);
}

void CMessagingSocket::CreateWrapper(CSmartPointer<MessagingSocketIntf>* out, int descriptor) {
    if (!out) return;
    if (descriptor < 0) {
        out->Release();
        return;
    }
    *out = new CMessagingSocket(new CSocketBase(descriptor));
}

void CMessagingSocket::SetConnectedObject(ConnectedObjectIntf* connectedObject) {
    CSmartPointer<ConnectedObjectIntf> previous;
    {
        std::lock_guard<std::mutex> guard(m_AttachMutex);
        previous = m_spConnectedObject;
        m_spConnectedObject = connectedObject;
    }
    // `previous` drops its reference here, outside the lock.
}

void CMessagingSocket::SetEventQueue(CIncomingMessageQueueIntf* queue) {
    std::lock_guard<std::mutex> guard(m_AttachMutex);
    m_pEventQueue = queue;
}

CSocketEvent* CMessagingSocket::GetSocketEvent() {
    return m_pSocket ? m_pSocket->GetSocketEvent() : nullptr;
}

int CMessagingSocket::GetNativeSocket() {
    return m_pSocket ? m_pSocket->GetSocket() : -1;
}

unsigned short CMessagingSocket::GetPeerAddr(unsigned int& address) {
    return m_pSocket ? m_pSocket->GetPeerAddr(address) : 0;
}

void CMessagingSocket::ReadMoreData() {
    while (ReadWithBudget(UINT64_MAX, UINT_MAX) == READ_BUDGET_SPENT) {
    }
}

CMessagingSocket::EReadResult CMessagingSocket::ReadWithBudget(uint64_t maxBytes, unsigned int maxFrames) {
    if (!m_pSocket || m_spReader.IsNull()) return READ_DRAINED;
    if (m_spIncoming->PauseIfOverLimit() || HoldReadsForUnsent()) return READ_PAUSED;
    const uint64_t readBefore = m_pReader ? m_pReader->GetBytesRead() : 0;
    unsigned int frames = 0;
    for (;;) {
        const int result = m_spReader->Process(m_pSocket);
        if (m_spReader->HasMessageBeenProcessed()) {
            CSmartPointer<MessageBufferIntf> buffer;
            m_spReader->GetMessageBuffer(&buffer);
            m_spReader->Reset();
            CSmartPointer<ConnectedObjectIntf> connectedObject;
            CIncomingMessageQueueIntf* queue;
            {
                std::lock_guard<std::mutex> guard(m_AttachMutex);
                connectedObject = m_spConnectedObject;
                queue = m_pEventQueue;
            }
            if (!connectedObject.IsNull() && queue && !buffer.IsNull()) {
                // Counted until the queue thread has handled (or dropped) it.
                const unsigned int bytes = buffer->GetBufferSize() + CMessageBufferProcessorBase::PREFIX_SIZE;
                m_spIncoming->Add(bytes);
                queue->OnReceivedCountedMessage(connectedObject, buffer, m_spIncoming, bytes);
                if (m_spIncoming->PauseIfOverLimit() || HoldReadsForUnsent()) return READ_PAUSED;
            }
            ++frames;
        }
        if (result == MessageBufferProcessorIntf::PROCESS_WOULD_BLOCK) return READ_DRAINED;
        if (frames >= maxFrames) return READ_BUDGET_SPENT;
        if (m_pReader && m_pReader->GetBytesRead() - readBefore >= maxBytes) return READ_BUDGET_SPENT;
    }
}

bool CMessagingSocket::HoldReadsForUnsent() {
    if (m_uUnsentBytes.load() <= GetSendHighWaterMark()) return false;
    m_bReadsHeldForUnsent = true;
    return true;
}

bool CMessagingSocket::ResumeReadsIfSent() {
    if (!m_bReadsHeldForUnsent || m_uUnsentBytes.load() >= GetSendHighWaterMark() / 2) return false;
    m_bReadsHeldForUnsent = false;
    return true;
}

void CMessagingSocket::CountAccepted(uint64_t bytes) {
    const uint64_t unsent = m_uUnsentBytes.load(std::memory_order_relaxed) + bytes;
    m_uUnsentBytes.store(unsent);
    if (unsent > m_uPeakUnsentBytes.load(std::memory_order_relaxed)) m_uPeakUnsentBytes.store(unsent);
}

void CMessagingSocket::CountWritten(uint64_t bytes) {
    const uint64_t before = m_uUnsentBytes.load(std::memory_order_relaxed);
    const uint64_t unsent = bytes < before ? before - bytes : 0;
    m_uUnsentBytes.store(unsent);
    if ((m_iSendRoomWaiters > 0 && unsent < GetSendHighWaterMark() / 2) || (m_iAllSentWaiters > 0 && unsent == 0))
        m_SendRoom.notify_all();
}

bool CMessagingSocket::QueueFrame(MessageBufferIntf* buffer) {
    if (!buffer) return false;
    std::lock_guard<std::mutex> guard(m_SendMutex);
    m_SendQueue.push_back(CSmartPointer<MessageBufferIntf>(buffer));
    CountAccepted(FrameBytes(buffer));
    if (m_bFlushPosted) return false;
    m_bFlushPosted = true;
    return true;
}

bool CMessagingSocket::WriteThrough(MessageBufferIntf* buffer) {
    if (!buffer) return false;
    {
        std::lock_guard<std::mutex> guard(m_SendMutex);
        char* data = nullptr;
        unsigned int size = 0;
        buffer->GetInternalBuffer(&data, &size);
        if (m_pSocket && m_pWriter && size > 0 && m_SendQueue.empty() && m_pWriter->HasMessageBeenProcessed()) {
            unsigned char prefix[CMessageBufferProcessorBase::PREFIX_SIZE] = {
                static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
                static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)};
            iovec parts[2] = {{prefix, sizeof prefix}, {data, size}};
            msghdr message;
            std::memset(&message, 0, sizeof message);
            message.msg_iov = parts;
            message.msg_iovlen = 2;
            ssize_t sent;
            do {
                sent = sendmsg(m_pSocket->GetSocket(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            } while (sent < 0 && errno == EINTR);
            const uint64_t total = FrameBytes(buffer);
            if (sent > 0 && uint64_t(sent) == total) return false;
            if (sent > 0) {
                // The writer sends the rest, on the I/O thread, before
                // anything queued later.
                m_pWriter->ResumeMessageBuffer(buffer, static_cast<uint32_t>(sent));
                CountAccepted(total - uint64_t(sent));
                if (m_bFlushPosted) return false;
                m_bFlushPosted = true;
                return true;
            }
            // A full socket or an error: queued as usual; the I/O thread
            // waits for room or meets the error and closes the connection.
        }
    }
    return QueueFrame(buffer);
}

void CMessagingSocket::SendMoreData(MessageBufferIntf* buffer) {
    if (!m_pSocket || !m_pWriter) return;
    std::lock_guard<std::mutex> guard(m_SendMutex);
    // Frames queued from now on need a new notice.
    m_bFlushPosted = false;
    if (buffer) {
        m_SendQueue.push_back(CSmartPointer<MessageBufferIntf>(buffer));
        CountAccepted(FrameBytes(buffer));
    }
    const uint64_t before = m_pWriter->GetBytesSent();
    try {
        for (;;) {
            if (m_pWriter->HasMessageBeenProcessed()) {
                m_pWriter->Reset();
                if (m_SendQueue.empty()) break;
                CSmartPointer<MessageBufferIntf> next = m_SendQueue.front();
                m_SendQueue.pop_front();
                m_pWriter->SetMessageBuffer(next);
            }
            // The writer takes the queued frames behind the current one into
            // the same send while they fit.
            if (m_pWriter->ProcessQueued(m_pSocket, m_SendQueue) == MessageBufferProcessorIntf::PROCESS_WOULD_BLOCK)
                break;
        }
    } catch (...) {
        CountWritten(m_pWriter->GetBytesSent() - before);
        throw;
    }
    CountWritten(m_pWriter->GetBytesSent() - before);
}

bool CMessagingSocket::WaitForSendRoom(unsigned int timeoutMs) {
    const uint64_t mark = GetSendHighWaterMark();
    if (neverWaitsForSendRoom_G || m_uUnsentBytes.load() <= mark) return true;
    // An ending program's shutdown ends the wait at once, bounds a later one
    // by what is left of its budget, and past it the sender does not wait.
    // Registered outside the send lock; its end action, under the deadline's
    // lock, takes no other lock and only wakes the waiters, so a shutdown
    // begun between a waiter's look and its sleep wakes nobody: the waiter
    // sleeps at most kSendRoomSlice at a time and looks again.
    CShutdownDeadline::CWait shutdownWait(
        [](void* socket) { static_cast<CMessagingSocket*>(socket)->m_SendRoom.notify_all(); }, this);
    if (!shutdownWait.Start(timeoutMs)) timeoutMs = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_SendMutex);
    if (m_bSendEnded || m_uUnsentBytes.load() <= mark) return true;
    ++m_iSendRoomWaiters;
    bool room = false;
    for (;;) {
        room = m_bSendEnded || m_uUnsentBytes.load() < mark / 2;
        if (room || shutdownWait.Ended()) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) break;
        if (void (*hook)() = beforeSendRoomSleep_G.load()) hook();
        m_SendRoom.wait_for(lock, std::min<std::chrono::steady_clock::duration>(end - now, kSendRoomSlice));
    }
    --m_iSendRoomWaiters;
    return room;
}

bool CMessagingSocket::WaitUntilSent(unsigned int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_SendMutex);
    ++m_iAllSentWaiters;
    m_SendRoom.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [this] { return m_bSendEnded || m_uUnsentBytes.load() == 0; });
    --m_iAllSentWaiters;
    return m_uUnsentBytes.load() == 0 && !m_bSendEnded;
}

int CMessagingSocket::GetSendRoomWaiters() {
    std::lock_guard<std::mutex> guard(m_SendMutex);
    return m_iSendRoomWaiters;
}

void CMessagingSocket::EndSendRoomWaits() {
    std::lock_guard<std::mutex> guard(m_SendMutex);
    m_bSendEnded = true;
    m_SendRoom.notify_all();
}

void CMessagingSocket::DiscardQueuedFrames() {
    std::deque<CSmartPointer<MessageBufferIntf>> dropped;
    {
        std::lock_guard<std::mutex> guard(m_SendMutex);
        dropped.swap(m_SendQueue);
        if (m_pWriter) m_pWriter->Reset();
        m_uUnsentBytes.store(0);
        m_bFlushPosted = false;
        m_bSendEnded = true;
        m_SendRoom.notify_all();
    }
    // The frames are freed here, outside the lock.
}

void CMessagingSocket::OnClosed() {
    // Senders waiting for room wait no more: nothing will be written.
    EndSendRoomWaits();
    CSmartPointer<ConnectedObjectIntf> connectedObject;
    CIncomingMessageQueueIntf* queue;
    {
        // Detaching under the lock makes the notice at most once per attachment.
        std::lock_guard<std::mutex> guard(m_AttachMutex);
        connectedObject = m_spConnectedObject;
        m_spConnectedObject.Release();
        queue = m_pEventQueue;
    }
    if (!connectedObject.IsNull() && queue) queue->OnDisconnected(connectedObject);
}

unsigned char CMessagingSocket::WaitForSocket(short mask, unsigned int timeoutMs) {
    // On a framework thread the wait also ends when the thread is stopped,
    // which counts as a failed wait.
    LINUX_EVENT_HANDLE stop = {CThreadBase::GetCurrentStopDescriptor(), CWaitEvent::WAIT_EVENT_MASK, 0, 0};
    LINUX_EVENT_HANDLE native = {m_pSocket->GetSocket(), mask, 0, 0};
    LINUX_EVENT_HANDLE* handles[2] = {&stop, &native};
    const bool stoppable = stop.fd >= 0;
    const int result = CThreadBase::WaitForEvents(stoppable ? handles : handles + 1, stoppable ? 2 : 1, timeoutMs);
    if (result != (stoppable ? 1 : 0)) return 0;
    return CSocketEvent::EventBitsFromPoll(native.revents);
}

bool CMessagingSocket::ReadFully(char* buffer, unsigned int length, unsigned int timeoutMs) {
    if (!m_pSocket || m_pSocket->GetSocket() < 0) return false;
    // One deadline for the whole read: a peer that sends a byte now and then
    // must not stretch the wait past the time-out.
    const std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    unsigned int done = 0;
    while (done < length) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        // Only readability, a close or an error ends the wait: the socket's
        // own event may still ask for write readiness.
        const unsigned char bits =
            WaitForSocket(POLLIN | POLLPRI | POLLERR | POLLHUP, static_cast<unsigned int>(left));
        if (bits == 0) break;
        if (bits & (CSocketEvent::ERROR_EVENT | CSocketEvent::CLOSE_EVENT)) break;
        if (!(bits & CSocketEvent::READ_EVENT)) continue;
        const int count = m_pSocket->Read(buffer + done, length - done);
        if (count == 0) break;  // the peer closed
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            LogError("%s", ERRLOG_READFULLY_ERROR);
            break;
        }
        done += static_cast<unsigned int>(count);
    }
    return done == length;
}

bool CMessagingSocket::WriteFully(const char* data, unsigned int length, unsigned int timeoutMs) {
    if (!m_pSocket || m_pSocket->GetSocket() < 0) return false;
    unsigned int done = 0;
    while (done < length) {
        const int count = m_pSocket->Write(data + done, length - done);
        if (count > 0) {
            done += static_cast<unsigned int>(count);
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            const unsigned char bits = WaitForSocket(POLLOUT | POLLERR | POLLHUP, timeoutMs);
            if (bits == 0 || (bits & (CSocketEvent::ERROR_EVENT | CSocketEvent::CLOSE_EVENT))) break;
            continue;
        }
        LogError("%s", ERRLOG_WRITEFULLY_ERROR);
        break;
    }
    return done == length;
}
