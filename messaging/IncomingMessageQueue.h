// The incoming-message queue of a connection manager: one thread that
// receives every complete incoming message and every closing notice from all
// I/O threads and handles them one at a time, in arrival order. It delivers
// messages to their connected objects, hands responses to the blocking
// requests waiting for them, and removes closed connections.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "ConnectedObjectIntf.h"
#include "CriticalSection.h"
#include "EventBase.h"
#include "MessageBuffer.h"
#include "MessageDefs.h"
#include "MessageQueueIntf.h"
#include "MessagingLimits.h"
#include "ObjectModel.h"
#include "ThreadBase.h"

class CBlockingRequestMessageBase;
class CConnectionManager;

// The requests waiting for a response. Callers add their requests, the
// queue thread and (for a response handed over directly) the I/O threads
// match responses, under the list's own lock.
class CMonitoredRequestList {
public:
    // Only requests of CBlockingRequestMessageBase; others are ignored.
    void Add(MessageIntf* request);
    // Removes the first entry that is this request.
    void Remove(MessageIntf* request);
    // Hands the response to every request with this blocking id whose
    // expected response id is the message id, and takes them off the list.
    void Complete(uint32_t blockingId, int messageId, MessageBufferIntf* response);
    void Clear();
    int Size() const { return m_iCount.load(); }

private:
    std::mutex m_Mutex;
    struct SEntry {
        CSmartPointer<MessageIntf> spHold;
        CBlockingRequestMessageBase* pRequest;  // spHold's object
    };
    std::list<SEntry> m_Requests;
    std::atomic<int> m_iCount{0};
};

// One unit of work of the queue thread.
class CMsgQueueEventIntf {
public:
    virtual ~CMsgQueueEventIntf() {}
    virtual void Process() = 0;
};

// A complete incoming message of a connection.
class CIncomingDataEvent : public CMsgQueueEventIntf {
public:
    CIncomingDataEvent(ConnectedObjectIntf* connectedObject, MessageBufferIntf* buffer, CMonitoredRequestList* requests,
                       std::shared_ptr<CIncomingByteCount> count = nullptr, unsigned int bytes = 0)
        : m_spConnectedObject(connectedObject),
          m_spBuffer(buffer),
          m_pRequests(requests),
          m_spCount(std::move(count)),
          m_uBytes(bytes) {}
    // Handled or dropped: the connection's count gives the bytes back.
    ~CIncomingDataEvent() override {
        if (m_spCount) m_spCount->Release(m_uBytes);
    }
    // A message with blocking id 0 goes to the connected object's
    // OnMessageReceived. A response goes to every monitored request with its
    // blocking id whose expected response id is the message id, and each of
    // them leaves the list; one that matches none is dropped. A message of a
    // connection that was removed meanwhile is dropped.
    void Process() override;

private:
    CSmartPointer<ConnectedObjectIntf> m_spConnectedObject;
    CSmartPointer<MessageBufferIntf> m_spBuffer;
    CMonitoredRequestList* m_pRequests;
    std::shared_ptr<CIncomingByteCount> m_spCount;
    unsigned int m_uBytes;
};

// The closing notice of a connection.
class CConnectionClosedEvent : public CMsgQueueEventIntf {
public:
    CConnectionClosedEvent(CConnectionManager* manager, ConnectedObjectIntf* connectedObject)
        : m_pConnectionManager(manager), m_spConnectedObject(connectedObject) {}
    // Tells the connected object (OnConnectionClosing), then removes the
    // connection from the manager.
    void Process() override;

private:
    CConnectionManager* m_pConnectionManager;
    CSmartPointer<ConnectedObjectIntf> m_spConnectedObject;
};

class CClearBlockingMessageEvent : public CMsgQueueEventIntf {
public:
    CClearBlockingMessageEvent(MessageIntf* request, CMonitoredRequestList* requests)
        : m_spRequest(request), m_pRequests(requests) {}
    // Removes the first list entry that is this request.
    void Process() override;

private:
    CSmartPointer<MessageIntf> m_spRequest;
    CMonitoredRequestList* m_pRequests;
};

class CIncomingMessageQueue : public CThreadBase, public CIncomingMessageQueueIntf {
public:
    // Throws CSystemException when its event cannot be created.
    explicit CIncomingMessageQueue(CConnectionManager* manager);
    // Stops and joins the thread, deletes the events still queued without
    // processing them and releases the monitored requests.
    ~CIncomingMessageQueue() override;

    void Run() override;

    // Each appends one event (nothing for null arguments); any thread.
    void OnReceivedMessage(ConnectedObjectIntf* connectedObject, MessageBufferIntf* buffer) override;
    void OnReceivedCountedMessage(ConnectedObjectIntf* connectedObject, MessageBufferIntf* buffer,
                                  const std::shared_ptr<CIncomingByteCount>& count, unsigned int bytes) override;
    void OnDisconnected(ConnectedObjectIntf* connectedObject) override;
    // A response of a connection with no earlier message queued or in its
    // handler (its count holds only this message) is handed to its waiting
    // request at once, on the calling I/O thread, without a trip through the
    // queue thread: either way a caller resumes only after every message
    // that arrived before its response has been handled.
    //
    // Only for blocking requests (message type 2); other messages are
    // ignored. Monitoring puts the request on the list at once (before it is
    // sent, so that its response always finds it); clearing (of a request
    // that got no response) goes through the queue.
    void MonitorBlockingRequest(MessageIntf* message) override;
    void ClearBlockingRequest(MessageIntf* message) override;

    // While one lives on a thread, events that thread appends do not wake
    // the queue thread one by one: the queues it appended to are woken once
    // when the last scope of the thread ends. An I/O thread holds one while
    // it reads a burst of frames, so the queue thread wakes once per burst
    // instead of once per frame; a burst that queues DEFERRED_WAKE_EVENTS
    // events or DEFERRED_WAKE_BYTES bytes of messages wakes it at once.
    static constexpr size_t DEFERRED_WAKE_EVENTS = 256;
    static constexpr uint64_t DEFERRED_WAKE_BYTES = 256 * 1024;
    class CDeferredWakeScope {
    public:
        CDeferredWakeScope();
        ~CDeferredWakeScope();
        CDeferredWakeScope(const CDeferredWakeScope&) = delete;
        CDeferredWakeScope& operator=(const CDeferredWakeScope&) = delete;
    };

private:
    friend class CIncomingMessageQueueTesting;

    // Requests on the monitored list now.
    int GetNumberOfMonitoredRequests() const { return m_MonitoredRequests.Size(); }
    // `bytes`: the size of the message the event carries, if any. Without
    // `wake` the event waits for the next event that wakes the thread.
    void Append(CMsgQueueEventIntf* event, unsigned int bytes = 0, bool wake = true);
    // Sets the queued event when events are waiting.
    void Wake();

    CConnectionManager* m_pConnectionManager;
    CSCriticalSection m_QueueCS;  // guards m_Queue
    std::vector<CMsgQueueEventIntf*> m_Queue;
    uint64_t m_uQueuedBytes;  // message bytes in m_Queue; guarded by m_QueueCS
    CWaitEvent m_QueuedEvent;
    CMonitoredRequestList m_MonitoredRequests;
};
