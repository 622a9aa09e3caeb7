#include "SocketIOThread.h"

#include <algorithm>

#include "ErrorLog.h"
#include "ExceptionBase.h"
#include "IncomingMessageQueue.h"
#include "MessagingLimits.h"
#include "SocketBase.h"

CSocketIOThread::CSocketIOThread(CConnectionManager* manager)
    : m_pConnectionManager(manager), m_SocketsChangedEvent(false), m_SendQueuedEvent(false), m_iSlotCount(0) {
    m_IdleHandle.fd = -1;
    m_IdleHandle.events = 0;
    m_IdleHandle.revents = 0;
    m_IdleHandle.pending = 0;
    for (LINUX_EVENT_HANDLE*& handle : m_WaitHandles) handle = &m_IdleHandle;
    m_WaitHandles[0] = GetStopEvent();
    m_WaitHandles[1] = m_SocketsChangedEvent.GetNativeEvent();
    m_WaitHandles[2] = m_SendQueuedEvent.GetNativeEvent();
}

CSocketIOThread::~CSocketIOThread() {
    Stop();
    Join();
    ReleaseSlots();
    {
        CCriticalSectionProtectScope listScope(&m_SocketListCS);
        for (const CSmartPointer<MessagingSocketIntf>& entry : m_SocketList)
            if (CMessagingSocket* messaging = entry->GetMessagingSocket())
                messaging->GetIncomingByteCount()->SetWakeEvent(nullptr);
        CCriticalSectionProtectScope queueScope(&m_SendQueueCS);
        m_SendQueue.clear();
        m_SendBatch.clear();
        m_ClosedSockets.clear();
        m_SocketList.clear();
    }
}

void CSocketIOThread::OnSendMessage(MessagingSocketIntf* socket, MessageIntf* message) {
    if (!socket || !message) return;
    // Serialisation happens here, on the caller's thread.
    CSmartPointer<MessageBufferIntf> buffer;
    message->Serialize(&buffer);
    if (buffer.IsNull()) return;

    if (CMessagingSocket* messaging = socket->GetMessagingSocket()) {
        // Someone waits for a blocking request or response: on an idle
        // connection this thread writes it itself, saving the hand-off to
        // the I/O thread. One-way messages stay queued, so that a burst of
        // them shares sends. The frames wait on the socket itself; the I/O
        // thread is told once until it sends on the socket again.
        const unsigned char type = message->GetMessageType();
        const bool tell = type == CMessageConstants::MESSAGE_TYPE_BLOCKING_REQUEST ||
                                  type == CMessageConstants::MESSAGE_TYPE_BLOCKING_RESPONSE
                              ? messaging->WriteThrough(buffer)
                              : messaging->QueueFrame(buffer);
        if (tell) Queue(socket, nullptr);
        return;
    }
    Queue(socket, buffer);
}

void CSocketIOThread::Queue(MessagingSocketIntf* socket, MessageBufferIntf* buffer) {
    bool wasEmpty;
    {
        CCriticalSectionProtectScope scope(&m_SendQueueCS);
        wasEmpty = m_SendQueue.empty();
        m_SendQueue.emplace_back(socket, buffer);
    }
    // The event is set whenever the queue holds items (the thread resets it
    // only when it finds the queue empty, under the lock, that is after
    // taking this item), so only the first item needs to set it. It is set
    // after the lock is released, so that the woken thread does not at once
    // wait for it.
    if (wasEmpty) m_SendQueuedEvent.Set();
}

bool CSocketIOThread::AddSocket(MessagingSocketIntf* socket) {
    if (!socket) return false;
    CCriticalSectionProtectScope scope(&m_SocketListCS);
    if (static_cast<int>(m_SocketList.size()) >= MAX_SOCKETS) return false;
    m_SocketList.emplace_back(socket);
    // A connection whose reading stopped on its unhandled bytes wakes the
    // thread when they have fallen far enough (RefreshSockets resumes it).
    if (CMessagingSocket* messaging = socket->GetMessagingSocket())
        messaging->GetIncomingByteCount()->SetWakeEvent(&m_SocketsChangedEvent);
    m_SocketsChangedEvent.Set();
    return true;
}

bool CSocketIOThread::RemoveSocket(MessagingSocketIntf* socket) {
    if (!socket) return false;
    CCriticalSectionProtectScope scope(&m_SocketListCS);
    {
        // Also for a socket that is not on the list: frames queued for a
        // connection that was given up before its socket was added.
        CCriticalSectionProtectScope queueScope(&m_SendQueueCS);
        m_SendQueue.erase(std::remove_if(m_SendQueue.begin(), m_SendQueue.end(),
                                         [socket](const CSendQueueItem& item) { return item.IsForSocket(socket); }),
                          m_SendQueue.end());
    }
    // The frames waiting on the socket itself go too, and senders waiting
    // for room on it are released.
    if (CMessagingSocket* messaging = socket->GetMessagingSocket()) messaging->DiscardQueuedFrames();
    auto found = std::find_if(m_SocketList.begin(), m_SocketList.end(),
                              [socket](const CSmartPointer<MessagingSocketIntf>& entry) { return entry.Get() == socket; });
    if (found == m_SocketList.end()) return false;
    m_ClosedSockets.erase(std::remove(m_ClosedSockets.begin(), m_ClosedSockets.end(), socket), m_ClosedSockets.end());
    if (CMessagingSocket* messaging = socket->GetMessagingSocket()) {
        // Its messages still waiting on the queue thread are dropped.
        messaging->GetIncomingByteCount()->SetWakeEvent(nullptr);
        messaging->GetIncomingByteCount()->MarkRemoved();
    }
    m_SocketList.erase(found);
    m_SocketsChangedEvent.Set();
    return true;
}

bool CSocketIOThread::IsContained(MessagingSocketIntf* socket) {
    CCriticalSectionProtectScope scope(&m_SocketListCS);
    for (const CSmartPointer<MessagingSocketIntf>& entry : m_SocketList)
        if (entry.Get() == socket) return true;
    return false;
}

int CSocketIOThread::GetNumberOfSockets() {
    CCriticalSectionProtectScope scope(&m_SocketListCS);
    return static_cast<int>(m_SocketList.size());
}

void CSocketIOThread::Run() {
    // A send made on this thread never waits for room: this thread is the
    // one that makes room.
    CMessagingSocket::SetThreadNeverWaitsForSendRoom();
    int errors = 0;
    for (;;) {
        // With reads left over from the last round the wait only looks at
        // what is ready now.
        const bool readsPending = !m_ReadPending.empty();
        const int result = CThreadBase::WaitForEvents(m_WaitHandles, static_cast<unsigned>(3 + m_iSlotCount),
                                                      readsPending ? 0 : CThreadBase::INFINITE_WAIT);
        m_uWakeUps.fetch_add(1, std::memory_order_relaxed);
        if (readsPending && result == CThreadBase::WAIT_TIMED_OUT) {
            ServePendingReads();
            continue;
        }
        if (result < 0 || result > 3 + MAX_SOCKETS - 1) {
            if (result < 0)
                LogError(ERRLOG_IOTHREAD_WAIT_FAILED, result);
            else
                LogError(ERRLOG_IOTHREAD_EVENT_OUT_OF_RANGE, result);
            if (++errors >= MAX_WAIT_ERRORS) break;
            continue;
        }
        if (result == 0) break;
        if (result == 1) {
            m_WaitHandles[1]->revents = 0;
            RefreshSockets();
        } else {
            // Messages and closing notices of this round reach the queue
            // thread with one wake-up.
            CIncomingMessageQueue::CDeferredWakeScope deferWake;
            if (result == 2) {
                m_WaitHandles[2]->revents = 0;
                SendQueuedMessages();
            } else {
                ServiceSocket(result - 3);
            }
        }
        // A round ends once every result of its poll was served: then the
        // sockets that ran out of budget get their next share.
        if (!m_ReadPending.empty() && !PollResultsLeft()) ServePendingReads();
    }
    ReleaseSlots();
}

bool CSocketIOThread::PollResultsLeft() const {
    for (int i = 0; i < 3 + m_iSlotCount; ++i)
        if (m_WaitHandles[i]->pending != 0) return true;
    return false;
}

void CSocketIOThread::SetReadPending(MessagingSocketIntf* socket, bool pending) {
    auto found = std::find(m_ReadPending.begin(), m_ReadPending.end(), socket);
    if (pending && found == m_ReadPending.end()) m_ReadPending.push_back(socket);
    if (!pending && found != m_ReadPending.end()) m_ReadPending.erase(found);
}

void CSocketIOThread::ReadSocket(MessagingSocketIntf* socket) {
    CMessagingSocket* messaging = socket->GetMessagingSocket();
    if (!messaging) {
        socket->ReadMoreData();
        return;
    }
    const CMessagingSocket::EReadResult result =
        messaging->ReadWithBudget(MessagingLimits::GetReadBudgetBytes(), MessagingLimits::READ_BUDGET_FRAMES);
    SetReadPending(socket, result == CMessagingSocket::READ_BUDGET_SPENT);
    if (result == CMessagingSocket::READ_PAUSED) {
        // Until the queue thread has handled enough of this connection's
        // messages; the peer is held back by TCP flow control meanwhile.
        if (CSocketEvent* event = socket->GetSocketEvent()) event->SetReadInterest(false);
    }
}

void CSocketIOThread::ResumeReadsAfterSend(MessagingSocketIntf* socket) {
    CMessagingSocket* messaging = socket->GetMessagingSocket();
    if (!messaging || !messaging->ResumeReadsIfSent()) return;
    // Only a socket this thread still serves is read again (the pending
    // reads hold no reference of their own).
    for (int i = 0; i < m_iSlotCount; ++i) {
        if (m_Slots[i].Get() != socket || m_WaitHandles[3 + i] == &m_IdleHandle) continue;
        if (CSocketEvent* event = socket->GetSocketEvent()) event->SetReadInterest(true);
        SetReadPending(socket, true);
        return;
    }
}

void CSocketIOThread::ServePendingReads() {
    CIncomingMessageQueue::CDeferredWakeScope deferWake;
    const std::vector<MessagingSocketIntf*> sockets = m_ReadPending;
    for (MessagingSocketIntf* socket : sockets) {
        // The slots hold a reference to every socket of the list.
        try {
            ReadSocket(socket);
        } catch (CExceptionBase& e) {
            e.PrintDebugTrace();
            socket->OnClosed();
            MarkClosed(socket);
        }
    }
}

void CSocketIOThread::RefreshSockets() {
    CCriticalSectionProtectScope scope(&m_SocketListCS);
    // Reset first: a connection's count that falls below half while the
    // slots are rebuilt sets the event again and is seen on the next wake.
    m_SocketsChangedEvent.Reset();
    // A socket taken off the list drops the frames it still holds: nothing
    // of a removed connection goes out any more, and their memory is freed
    // even while someone else keeps the socket.
    for (int i = 0; i < m_iSlotCount; ++i) {
        MessagingSocketIntf* socket = m_Slots[i].Get();
        const bool listed =
            std::any_of(m_SocketList.begin(), m_SocketList.end(),
                        [socket](const CSmartPointer<MessagingSocketIntf>& entry) { return entry.Get() == socket; });
        if (listed) continue;
        if (CMessagingSocket* messaging = socket->GetMessagingSocket()) messaging->DiscardQueuedFrames();
    }
    const int count = static_cast<int>(std::min<size_t>(m_SocketList.size(), MAX_SOCKETS));
    for (int i = 0; i < count; ++i) {
        MessagingSocketIntf* socket = m_SocketList[i].Get();
        m_Slots[i] = socket;
        CSocketEvent* event = socket->GetSocketEvent();
        const bool closed = std::find(m_ClosedSockets.begin(), m_ClosedSockets.end(), socket) != m_ClosedSockets.end();
        m_WaitHandles[3 + i] = (event && !closed) ? event->GetNativeEvent() : &m_IdleHandle;
        // A connection whose reading stopped on its unhandled bytes reads
        // again once they have fallen below half of the limit, starting with
        // what its reader had read ahead.
        CMessagingSocket* messaging = socket->GetMessagingSocket();
        if (messaging && !closed && messaging->GetIncomingByteCount()->ResumeIfBelowHalf()) {
            if (event) event->SetReadInterest(true);
            SetReadPending(socket, true);
        }
    }
    // Reads left over only for sockets still served.
    m_ReadPending.erase(std::remove_if(m_ReadPending.begin(), m_ReadPending.end(),
                                       [this, count](MessagingSocketIntf* socket) {
                                           for (int i = 0; i < count; ++i)
                                               if (m_Slots[i].Get() == socket) return false;
                                           return true;
                                       }),
                        m_ReadPending.end());
    for (int i = count; i < MAX_SOCKETS; ++i) {
        m_Slots[i].Release();
        m_WaitHandles[3 + i] = &m_IdleHandle;
    }
    m_iSlotCount = count;
}

void CSocketIOThread::SendQueuedMessages() {
    // The socket-list lock keeps RemoveSocket out while frames are written,
    // so a removed socket's frames never go out after RemoveSocket returned.
    CCriticalSectionProtectScope listScope(&m_SocketListCS);
    for (;;) {
        {
            CCriticalSectionProtectScope queueScope(&m_SendQueueCS);
            if (m_SendQueue.empty()) {
                m_SendQueuedEvent.Reset();
                return;
            }
            // Taking the whole queue at once keeps callers from waiting for
            // the writes; the order of the items stays the same. The two
            // vectors trade places and keep their storage, so queuing
            // allocates nothing once they have grown.
            m_SendBatch.swap(m_SendQueue);
        }
        // An item without a buffer tells that frames wait on the socket
        // itself (they share sends there); other items carry their frame.
        // The order per socket stays. The batch holds its references until
        // it is cleared.
        for (const CSendQueueItem& item : m_SendBatch) SendOrClose(item.GetSocket(), item.GetBuffer());
        m_SendBatch.clear();
    }
}

void CSocketIOThread::SendOrClose(MessagingSocketIntf* socket, MessageBufferIntf* buffer) {
    try {
        socket->SendMoreData(buffer);
        ResumeReadsAfterSend(socket);
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        socket->OnClosed();
        MarkClosed(socket);
    }
}

void CSocketIOThread::ServiceSocket(int slot) {
    if (slot < 0 || slot >= m_iSlotCount) return;
    CSmartPointer<MessagingSocketIntf> socket = m_Slots[slot];
    if (socket.IsNull()) return;
    CSocketEvent* event = socket->GetSocketEvent();
    if (!event) return;
    const unsigned char bits = event->GetEventMask();
    if (bits & (CSocketEvent::ERROR_EVENT | CSocketEvent::CLOSE_EVENT)) {
        socket->OnClosed();
        MarkClosed(socket);
        return;
    }
    try {
        if (bits & CSocketEvent::READ_EVENT) ReadSocket(socket);
        if (bits & CSocketEvent::WRITE_EVENT) {
            // Write readiness is asked for only while a write would block: a
            // send that meets a full socket asks for it again, one that
            // finishes leaves it off. Without this an idle socket would keep
            // the thread awake.
            event->SetWriteInterest(false);
            socket->SendMoreData(nullptr);
            ResumeReadsAfterSend(socket);
        }
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        socket->OnClosed();
        MarkClosed(socket);
    }
}

void CSocketIOThread::MarkClosed(MessagingSocketIntf* socket) {
    CCriticalSectionProtectScope scope(&m_SocketListCS);
    const bool listed =
        std::any_of(m_SocketList.begin(), m_SocketList.end(),
                    [socket](const CSmartPointer<MessagingSocketIntf>& entry) { return entry.Get() == socket; });
    if (listed && std::find(m_ClosedSockets.begin(), m_ClosedSockets.end(), socket) == m_ClosedSockets.end())
        m_ClosedSockets.push_back(socket);
    for (int i = 0; i < m_iSlotCount; ++i)
        if (m_Slots[i].Get() == socket) m_WaitHandles[3 + i] = &m_IdleHandle;
    SetReadPending(socket, false);
}

void CSocketIOThread::ReleaseSlots() {
    m_ReadPending.clear();
    for (int i = 0; i < MAX_SOCKETS; ++i) {
        m_Slots[i].Release();
        m_WaitHandles[3 + i] = &m_IdleHandle;
    }
    m_iSlotCount = 0;
}
