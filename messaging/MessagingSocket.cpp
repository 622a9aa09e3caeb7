#include "MessagingSocket.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>

#include "ErrorLog.h"
#include "ExceptionBase.h"
#include "MessageQueueIntf.h"
#include "SocketBase.h"
#include "ThreadBase.h"

CMessagingSocket::CMessagingSocket(CSocketBase* socket)
    : m_pSocket(socket),
      m_pEventQueue(nullptr),
      m_pReader(nullptr),
      m_pWriter(nullptr),
      m_spIncoming(std::make_shared<CIncomingByteCount>()) {
    if (m_pSocket) {
        m_pSocket->SetNonBlockingMode();
        CMessageBufferReader::Create(&m_spReader);
        m_pReader = dynamic_cast<CMessageBufferReader*>(m_spReader.Get());
        CMessageBufferWriter::Create(&m_spWriter);
        m_pWriter = dynamic_cast<CMessageBufferWriter*>(m_spWriter.Get());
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
                                    int family, int type, int protocol, bool noDelay, unsigned int timeoutMs) {
    CClientSockets* socket = nullptr;
    try {
        socket = new CClientSockets(family, type, protocol, noDelay);
        if (!socket->Connect(host, port, timeoutMs)) {
            // The host did not resolve: there is nobody to talk to.
            delete socket;
            socket = nullptr;
        }
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        delete socket;
        socket = nullptr;
    }
    if (!out) {
        delete socket;
        return;
    }
    if (!socket || socket->GetSocket() < 0) {
        delete socket;
        out->Release();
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
    if (m_spIncoming->PauseIfOverLimit()) return READ_PAUSED;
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
                if (m_spIncoming->PauseIfOverLimit()) return READ_PAUSED;
            }
            ++frames;
        }
        if (result == MessageBufferProcessorIntf::PROCESS_WOULD_BLOCK) return READ_DRAINED;
        if (frames >= maxFrames) return READ_BUDGET_SPENT;
        if (m_pReader && m_pReader->GetBytesRead() - readBefore >= maxBytes) return READ_BUDGET_SPENT;
    }
}

void CMessagingSocket::QueueSendData(MessageBufferIntf* buffer) {
    if (buffer) m_SendQueue.push_back(CSmartPointer<MessageBufferIntf>(buffer));
}

void CMessagingSocket::DiscardPendingSends() {
    m_SendQueue.clear();
    if (!m_spWriter.IsNull()) m_spWriter->Reset();
}

void CMessagingSocket::SendMoreData(MessageBufferIntf* buffer) {
    if (buffer) m_SendQueue.push_back(CSmartPointer<MessageBufferIntf>(buffer));
    if (!m_pSocket || m_spWriter.IsNull()) return;
    for (;;) {
        if (m_spWriter->HasMessageBeenProcessed()) {
            m_spWriter->Reset();
            if (m_SendQueue.empty()) return;
            CSmartPointer<MessageBufferIntf> next = m_SendQueue.front();
            m_SendQueue.pop_front();
            m_spWriter->SetMessageBuffer(next);
        }
        // The writer takes the queued frames behind the current one into the
        // same send while they fit.
        const int result =
            m_pWriter ? m_pWriter->ProcessQueued(m_pSocket, m_SendQueue) : m_spWriter->Process(m_pSocket);
        if (result == MessageBufferProcessorIntf::PROCESS_WOULD_BLOCK) return;
    }
}

void CMessagingSocket::OnClosed() {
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
    unsigned int done = 0;
    while (done < length) {
        // Only readability, a close or an error ends the wait: the socket's
        // own event may still ask for write readiness.
        const unsigned char bits = WaitForSocket(POLLIN | POLLPRI | POLLERR | POLLHUP, timeoutMs);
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
