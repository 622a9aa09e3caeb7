// The socket I/O thread: serves up to MAX_SOCKETS connections of one
// connection manager. It writes the frames that callers queued, reads
// incoming frames (the messaging socket hands complete ones to the incoming
// queue) and notices closed connections.
//
// Callers serialise their messages on their own thread (OnSendMessage) and
// queue them on the socket (under its send lock), telling the thread through
// its send queue; the thread itself only copies bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "CriticalSection.h"
#include "EventBase.h"
#include "MessageBuffer.h"
#include "MessageDefs.h"
#include "MessageQueueIntf.h"
#include "MessagingSocket.h"
#include "ObjectModel.h"
#include "ThreadBase.h"

class CConnectionManager;

// One queued item: the socket and the serialised message it goes to send, or
// no message when the frames wait on the (framework's own) socket itself.
class CSendQueueItem {
public:
    CSendQueueItem(MessagingSocketIntf* socket, MessageBufferIntf* buffer) : m_spSocket(socket), m_spBuffer(buffer) {}
    // Copying and assigning copy both references.
    CSendQueueItem(const CSendQueueItem&) = default;
    CSendQueueItem& operator=(const CSendQueueItem&) = default;

    // Hands out both with new references; either output may be null.
    void GetItemData(CSmartPointer<MessagingSocketIntf>* socket, CSmartPointer<MessageBufferIntf>* buffer) const {
        if (socket) *socket = m_spSocket;
        if (buffer) *buffer = m_spBuffer;
    }
    bool IsForSocket(const MessagingSocketIntf* socket) const { return m_spSocket.Get() == socket; }
    // Both without a new reference: valid while the item lives.
    MessagingSocketIntf* GetSocket() const { return m_spSocket.Get(); }
    MessageBufferIntf* GetBuffer() const { return m_spBuffer.Get(); }

private:
    CSmartPointer<MessagingSocketIntf> m_spSocket;
    CSmartPointer<MessageBufferIntf> m_spBuffer;
};

class CSocketIOThread : public CThreadBase, public COutgoingMessageQueueIntf {
public:
    // One wait covers the sockets and the stop, sockets-changed and
    // send-queued events: at most 64 handles.
    static constexpr int MAX_SOCKETS = 61;
    // Wait errors after which the thread gives up (counted since it started).
    static constexpr int MAX_WAIT_ERRORS = 5;

    // Throws CSystemException when one of its events cannot be created.
    explicit CSocketIOThread(CConnectionManager* manager);
    // Stops and joins the thread, then releases the sockets and queued items.
    ~CSocketIOThread() override;

    void Run() override;

    // Caller's thread: serialises the message and queues it for the socket;
    // a blocking request or response on an idle connection is written by
    // the caller itself (CMessagingSocket::WriteThrough). Does nothing
    // unless both are non-null.
    void OnSendMessage(MessagingSocketIntf* socket, MessageIntf* message) override;

    // False when the thread already serves MAX_SOCKETS sockets.
    bool AddSocket(MessagingSocketIntf* socket);
    // Drops the frames queued for the socket. False when the socket is not
    // served here; otherwise takes it off the list, and the thread drops the
    // frames the socket itself still holds.
    bool RemoveSocket(MessagingSocketIntf* socket);
    bool IsContained(MessagingSocketIntf* socket);
    int GetNumberOfSockets();

    CConnectionManager* GetConnectionManager() const { return m_pConnectionManager; }

private:
    friend class CSocketIOThreadTesting;
    // How often the thread's wait has returned since it started: an idle
    // thread does not wake, so tests read this (CSocketIOThreadTesting) to
    // catch one that spins.
    uint64_t GetWakeUpCount() const { return m_uWakeUps.load(std::memory_order_relaxed); }

    // Appends an item (a null buffer: frames wait on the socket) and wakes
    // the thread.
    void Queue(MessagingSocketIntf* socket, MessageBufferIntf* buffer);
    // Work of the thread; each takes the locks it needs.
    void RefreshSockets();
    void SendQueuedMessages();
    void ServiceSocket(int slot);
    // Reads what the socket's budget allows; marks it for another read on
    // the next round when the budget ran out, and stops reading it while its
    // unhandled bytes are over their limit or its unsent bytes above the
    // high-water mark. Exceptions propagate.
    void ReadSocket(MessagingSocketIntf* socket);
    // One more read of every socket whose last read ran out of budget.
    void ServePendingReads();
    // After a send on `socket`: reads it again when its reading was held
    // for unsent bytes and they have fallen below half of the mark.
    void ResumeReadsAfterSend(MessagingSocketIntf* socket);
    void SetReadPending(MessagingSocketIntf* socket, bool pending);
    // True while results of the last poll wait to be served.
    bool PollResultsLeft() const;
    // SendMoreData (buffer) on the socket; a failure closes the connection.
    void SendOrClose(MessagingSocketIntf* socket, MessageBufferIntf* buffer);
    // Marks the socket as closed: its slot no longer takes part in the wait
    // until the connection is removed (its close would fire on every wait).
    void MarkClosed(MessagingSocketIntf* socket);
    void ReleaseSlots();

    CConnectionManager* m_pConnectionManager;

    CSCriticalSection m_SocketListCS;  // guards m_SocketList and m_ClosedSockets
    std::vector<CSmartPointer<MessagingSocketIntf>> m_SocketList;
    // Sockets of the list that were closed on this thread; raw pointers,
    // only compared, always also in m_SocketList.
    std::vector<MessagingSocketIntf*> m_ClosedSockets;
    CWaitEvent m_SocketsChangedEvent;

    CSCriticalSection m_SendQueueCS;  // guards m_SendQueue
    std::vector<CSendQueueItem> m_SendQueue;
    CWaitEvent m_SendQueuedEvent;
    // The items being sent, taken from m_SendQueue; used only by
    // SendQueuedMessages (under the socket-list lock), empty otherwise.
    std::vector<CSendQueueItem> m_SendBatch;

    // The thread's own copy of the socket list and its wait list; used only
    // on the thread.
    CSmartPointer<MessagingSocketIntf> m_Slots[MAX_SOCKETS];
    LINUX_EVENT_HANDLE* m_WaitHandles[3 + MAX_SOCKETS];
    int m_iSlotCount;
    // Sockets of the slots whose last read stopped on its budget: read again
    // on the next round, even if the socket itself shows nothing new (what
    // the reader read ahead is not seen by a poll). Used only on the thread.
    std::vector<MessagingSocketIntf*> m_ReadPending;
    // Stands in for a socket without an event or a closed one: never fires.
    LINUX_EVENT_HANDLE m_IdleHandle;
    std::atomic<uint64_t> m_uWakeUps{0};
};
