#include "IncomingMessageQueue.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "ConnectionManager.h"
#include "ErrorLog.h"
#include "ExceptionBase.h"
#include "MessageBase.h"
#include "MessageUtils.h"
#include "MessagingSocket.h"

void CIncomingDataEvent::Process() {
    if (m_spConnectedObject.IsNull() || m_spBuffer.IsNull()) return;
    if (m_spCount && m_spCount->IsRemoved()) return;
    const int messageId = CMessageUtils::DecodeMessageID(m_spBuffer);
    const uint32_t blockingId = CMessageUtils::DecodeBlockingID(m_spBuffer);
    if (blockingId == 0) {
        // One-way messages and incoming requests.
        m_spConnectedObject->OnMessageReceived(m_spBuffer);
        return;
    }
    if (m_pRequests) m_pRequests->Complete(blockingId, messageId, m_spBuffer);
}

void CConnectionClosedEvent::Process() {
    if (m_spConnectedObject.IsNull()) return;
    // First, without any lock: a blocking request that waits on the
    // connection (holding the object's lock, which the removal needs) ends.
    m_spConnectedObject->OnConnectionClosing();
    if (m_pConnectionManager) m_pConnectionManager->RemoveConnection(m_spConnectedObject);
}

void CClearBlockingMessageEvent::Process() {
    if (m_pRequests && !m_spRequest.IsNull()) m_pRequests->Remove(m_spRequest);
}

// ---------------------------------------------------------------------------

void CMonitoredRequestList::Add(MessageIntf* request) {
    CBlockingRequestMessageBase* blocking = dynamic_cast<CBlockingRequestMessageBase*>(request);
    if (!blocking) return;
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Requests.push_back(SEntry{CSmartPointer<MessageIntf>(request), blocking});
    m_iCount.store(static_cast<int>(m_Requests.size()));
}

void CMonitoredRequestList::Remove(MessageIntf* request) {
    CSmartPointer<MessageIntf> removed;  // released after the lock
    std::lock_guard<std::mutex> guard(m_Mutex);
    for (auto it = m_Requests.begin(); it != m_Requests.end(); ++it) {
        if (it->spHold.Get() == request) {
            removed = it->spHold;
            m_Requests.erase(it);
            break;
        }
    }
    m_iCount.store(static_cast<int>(m_Requests.size()));
}

void CMonitoredRequestList::Complete(uint32_t blockingId, int messageId, MessageBufferIntf* response) {
    std::vector<SEntry> answered;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        for (auto it = m_Requests.begin(); it != m_Requests.end();) {
            if (it->pRequest->GetBlockingID() == blockingId && it->pRequest->GetResponseID() == messageId) {
                answered.push_back(*it);
                it = m_Requests.erase(it);
            } else {
                ++it;
            }
        }
        m_iCount.store(static_cast<int>(m_Requests.size()));
    }
    // An answered request leaves the list here; its sender clears only a
    // request that got no response. The senders are woken outside the lock.
    for (const SEntry& entry : answered) entry.pRequest->SetResponse(response);
}

void CMonitoredRequestList::Clear() {
    std::list<SEntry> cleared;  // released after the lock
    std::lock_guard<std::mutex> guard(m_Mutex);
    cleared.swap(m_Requests);
    m_iCount.store(0);
}

// ---------------------------------------------------------------------------

namespace {

thread_local int deferDepth_G = 0;
thread_local std::vector<CIncomingMessageQueue*>* deferredQueues_G = nullptr;

}  // namespace

CIncomingMessageQueue::CDeferredWakeScope::CDeferredWakeScope() {
    ++deferDepth_G;
}

CIncomingMessageQueue::CDeferredWakeScope::~CDeferredWakeScope() {
    if (--deferDepth_G > 0 || !deferredQueues_G) return;
    std::vector<CIncomingMessageQueue*> queues;
    queues.swap(*deferredQueues_G);
    delete deferredQueues_G;
    deferredQueues_G = nullptr;
    for (CIncomingMessageQueue* queue : queues) queue->Wake();
}

// ---------------------------------------------------------------------------

CIncomingMessageQueue::CIncomingMessageQueue(CConnectionManager* manager)
    : m_pConnectionManager(manager), m_uQueuedBytes(0), m_QueuedEvent(false) {}

CIncomingMessageQueue::~CIncomingMessageQueue() {
    Stop();
    Join();
    std::vector<CMsgQueueEventIntf*> left;
    {
        CCriticalSectionProtectScope scope(&m_QueueCS);
        left.swap(m_Queue);
        m_uQueuedBytes = 0;
    }
    for (CMsgQueueEventIntf* event : left) delete event;
    m_MonitoredRequests.Clear();
}

void CIncomingMessageQueue::Append(CMsgQueueEventIntf* event, unsigned int bytes, bool wake) {
    bool set = false;
    {
        CCriticalSectionProtectScope scope(&m_QueueCS);
        m_Queue.push_back(event);
        m_uQueuedBytes += bytes;
        if (!wake) return;
        // The event is set whenever the queue holds events that need the
        // thread (it resets it only when it finds the queue empty, under this
        // lock), except during a deferring scope of the appending thread,
        // which sets it when it ends. A long burst still wakes the thread
        // once enough has piled up, so that the messages are handled (and
        // their memory given back) while the burst goes on.
        if (deferDepth_G == 0 || m_Queue.size() >= DEFERRED_WAKE_EVENTS || m_uQueuedBytes >= DEFERRED_WAKE_BYTES) {
            set = true;
        } else {
            // Woken when the thread's deferring scope ends.
            if (!deferredQueues_G) deferredQueues_G = new std::vector<CIncomingMessageQueue*>();
            if (std::find(deferredQueues_G->begin(), deferredQueues_G->end(), this) == deferredQueues_G->end())
                deferredQueues_G->push_back(this);
        }
    }
    // Set after the lock is released, so that the woken thread does not at
    // once wait for it. No wake-up is lost: the thread resets the event only
    // after finding the queue empty, that is after taking this event. Setting
    // an event that is set costs no system call.
    if (set) m_QueuedEvent.Set();
}

void CIncomingMessageQueue::Wake() {
    bool set;
    {
        CCriticalSectionProtectScope scope(&m_QueueCS);
        set = !m_Queue.empty();
    }
    if (set) m_QueuedEvent.Set();
}

void CIncomingMessageQueue::OnReceivedMessage(ConnectedObjectIntf* connectedObject, MessageBufferIntf* buffer) {
    if (!connectedObject || !buffer) return;
    Append(new CIncomingDataEvent(connectedObject, buffer, &m_MonitoredRequests), buffer->GetBufferSize());
}

void CIncomingMessageQueue::OnReceivedCountedMessage(ConnectedObjectIntf* connectedObject, MessageBufferIntf* buffer,
                                                     const std::shared_ptr<CIncomingByteCount>& count,
                                                     unsigned int bytes) {
    if (!connectedObject || !buffer) {
        if (count) count->Release(bytes);
        return;
    }
    // Only this connection's I/O thread adds to its count, so a count that
    // holds no more than this message has nothing earlier queued or in a
    // handler: the response goes to its request at once.
    if (count && count->GetBytes() == bytes && CMessageUtils::DecodeBlockingID(buffer) != 0) {
        if (!count->IsRemoved())
            m_MonitoredRequests.Complete(CMessageUtils::DecodeBlockingID(buffer), CMessageUtils::DecodeMessageID(buffer),
                                         buffer);
        count->Release(bytes);
        return;
    }
    Append(new CIncomingDataEvent(connectedObject, buffer, &m_MonitoredRequests, count, bytes),
           buffer->GetBufferSize());
}

void CIncomingMessageQueue::OnDisconnected(ConnectedObjectIntf* connectedObject) {
    if (!connectedObject) return;
    Append(new CConnectionClosedEvent(m_pConnectionManager, connectedObject));
}

void CIncomingMessageQueue::MonitorBlockingRequest(MessageIntf* message) {
    if (!message || message->GetMessageType() != CMessageConstants::MESSAGE_TYPE_BLOCKING_REQUEST) return;
    m_MonitoredRequests.Add(message);
}

void CIncomingMessageQueue::ClearBlockingRequest(MessageIntf* message) {
    if (!message || message->GetMessageType() != CMessageConstants::MESSAGE_TYPE_BLOCKING_REQUEST) return;
    Append(new CClearBlockingMessageEvent(message, &m_MonitoredRequests));
}

void CIncomingMessageQueue::Run() {
    // Handlers that send from this thread never wait for room: every
    // connection of the manager waits for this thread.
    CMessagingSocket::SetThreadNeverWaitsForSendRoom();
    LINUX_EVENT_HANDLE* handles[2] = {GetStopEvent(), m_QueuedEvent.GetNativeEvent()};
    std::vector<CMsgQueueEventIntf*> batch;
    for (;;) {
        const int result = CThreadBase::WaitForEvents(handles, 2, CThreadBase::INFINITE_WAIT);
        if (result != 1) return;
        handles[1]->revents = 0;
        for (;;) {
            {
                CCriticalSectionProtectScope scope(&m_QueueCS);
                if (m_Queue.empty()) {
                    m_QueuedEvent.Reset();
                    break;
                }
                // All events queued so far, in order; fewer trips through
                // the lock that the I/O threads append under. The two
                // vectors trade places and keep their storage.
                batch.swap(m_Queue);
                m_uQueuedBytes = 0;
            }
            for (size_t i = 0; i < batch.size(); ++i) {
                // A stop ends the thread between two events, whatever is
                // still queued (the destructor deletes the rest unhandled).
                if (IsStopRequested()) {
                    for (size_t j = i; j < batch.size(); ++j) delete batch[j];
                    batch.clear();
                    return;
                }
                CMsgQueueEventIntf* event = batch[i];
                try {
                    event->Process();
                } catch (CExceptionBase& e) {
                    // A handler's failure ends that handler, not the thread
                    // (nor the process).
                    e.PrintDebugTrace();
                } catch (std::exception& e) {
                    LogError(ERRLOG_QUEUE_HANDLER_EXCEPTION, e.what());
                } catch (...) {
                    LogError(ERRLOG_QUEUE_HANDLER_EXCEPTION, "unknown exception");
                }
                delete event;
            }
            batch.clear();
        }
    }
}
