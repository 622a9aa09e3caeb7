// The engine's incoming queue, its dispatch table and the registry of event
// handlers.
#include "MessageUtils.h"
#include "VXSDKInternal.h"

const int CVXSDKInternal::JUMP_TABLE_SIZE = CMessageConstants::USER_MESSAGE_BASE_ID + 357;

// ---------------------------------------------------------------------------
// Queue

void CVXSDKInternal::OnMessageReceived(MessageBufferIntf* buffer) { ReceiveMessage(buffer, false); }

void CVXSDKInternal::OnLocalMessageReceived(MessageBufferIntf* buffer, uint64_t connection) {
    ReceiveMessage(buffer, true, connection);
}

void CVXSDKInternal::ReceiveMessage(MessageBufferIntf* buffer, bool local, uint64_t connection) {
    QueueMessage(buffer, local, connection);

    bool later = false;
    if (m_HandlerCalls.Call(m_pVXSDK2EventHandler,
                            [&](CVXSDK2EventHandler* handler) { later = handler->OnMessageReceived(); })) {
        // True: the program dispatches later itself.
        if (later) return;
    } else if (m_HandlerCalls.Call(m_pVXSDK3MessageReceivedEventHandler,
                                   [](CVXSDK3MessageReceivedEventHandler* handler) { handler->OnMessageReceived(); })) {
        return;
    }
    ProcessData(-1);
}

void CVXSDKInternal::QueueData(MessageBufferIntf* buffer) { QueueMessage(buffer, false); }

void CVXSDKInternal::QueueMessage(MessageBufferIntf* buffer, bool local, uint64_t connection) {
    SQueuedMessage entry{CSmartPointer<MessageBufferIntf>(buffer), local, local ? connection : 0,
                         buffer ? buffer->GetBufferSize() : 0u};
    CCriticalSectionProtectScope scope(&m_csQueue);
    if (m_IncomingQueue.size() > MAX_QUEUED_MESSAGES || m_uQueuedBytes > MAX_QUEUED_BYTES) {
        // A program that stopped dispatching, or does not keep up with a
        // service that floods it (a few thousand large board lists would
        // hold gigabytes): the backlog of the service's messages goes. The
        // newest re-registration and the newest local (empty) board list
        // stay, in their order, so that a reconnection is still replayed
        // and a lost connection is still reported.
        const SQueuedMessage* newest222 = nullptr;
        const SQueuedMessage* newest15 = nullptr;
        for (const SQueuedMessage& queued : m_IncomingQueue) {
            if (!queued.bLocal) continue;
            const int id = CMessageUtils::DecodeMessageID(queued.spBuffer);
            if (id == MSG_REREGISTER) newest222 = &queued;
            if (id == MSG_BOARD_SETTINGS) newest15 = &queued;
        }
        std::deque<SQueuedMessage> kept;
        size_t keptBytes = 0;
        for (const SQueuedMessage& queued : m_IncomingQueue)
            if (&queued == newest222 || &queued == newest15) {
                kept.push_back(queued);
                keptBytes += queued.uBytes;
            }
        m_IncomingQueue.swap(kept);
        m_uQueuedBytes = keptBytes;
    }
    m_uQueuedBytes += entry.uBytes;
    m_IncomingQueue.push_back(entry);
}

int CVXSDKInternal::ProcessData(int n) {
    if (n == 0) return 0;
    for (;;) {
        CSmartPointer<MessageBufferIntf> buffer;
        uint64_t connection;
        int remaining;
        {
            CCriticalSectionProtectScope scope(&m_csQueue);
            if (m_IncomingQueue.empty()) return 0;
            buffer = m_IncomingQueue.front().spBuffer;
            connection = m_IncomingQueue.front().uConnection;
            m_uQueuedBytes -= m_IncomingQueue.front().uBytes;
            m_IncomingQueue.pop_front();
            remaining = static_cast<int>(m_IncomingQueue.size());
            if (n > 0) --n;
        }
        // A re-registration of a connection that has ended (or was
        // replaced) is consumed without a replay: the newer connection has
        // its own. So is the empty list of a loss once a newer connection's
        // list has been taken in: that list stays, and its re-registration
        // raises it.
        if (connection == 0 || connection == m_uConnection.load())
            DispatchMessage(buffer);
        else if (CMessageUtils::DecodeMessageID(buffer) == MSG_BOARD_SETTINGS)
            TakeBoardList(buffer, true);
        buffer.Release();
        if (n == 0) return remaining;
    }
}

void CVXSDKInternal::DispatchMessage(MessageBufferIntf* buffer) {
    const int id = CMessageUtils::DecodeMessageID(buffer);
    if (id < 0 || id >= m_iJumpTableSize || !m_pJumpTable) return;
    const SVXSDKCatalogueRow* row = m_pJumpTable[id];
    if (!row) return;
    row->Handle(*this, id, buffer);
}

// ---------------------------------------------------------------------------
// Dispatch table

void CVXSDKInternal::SetJumpTableEntry(const SVXSDKCatalogueRow* row) {
    if (row->iId >= 0 && row->iId < m_iJumpTableSize) m_pJumpTable[row->iId] = row;
}

void CVXSDKInternal::CreateJumpTable() {
    m_iJumpTableSize = JUMP_TABLE_SIZE;
    m_pJumpTable = new const SVXSDKCatalogueRow*[m_iJumpTableSize];
    for (int i = 0; i < m_iJumpTableSize; ++i) m_pJumpTable[i] = nullptr;
    for (const SVXSDKCatalogueRow& row : Catalogue()) SetJumpTableEntry(&row);
}

void CVXSDKInternal::DestroyJumpTable() {
    delete[] m_pJumpTable;
    m_pJumpTable = nullptr;
    m_iJumpTableSize = 0;
}

// ---------------------------------------------------------------------------
// Handler registry (through m_HandlerCalls: a handler replaced or removed has
// no call in progress once the call returns)

void CVXSDKInternal::SetVXSDK2EventHandler(CVXSDK2EventHandler* handler) {
    m_HandlerCalls.Replace(m_pVXSDK2EventHandler, handler);
}

void CVXSDKInternal::SetVXSDK2AdvancedEventHandler(CVXSDK2AdvancedEventHandler* handler) {
    m_HandlerCalls.Replace(m_pVXSDK2AdvancedEventHandler, handler);
}

void CVXSDKInternal::SetVXSDK2BoardSettingsEventHandler(CVXSDK2BoardSettingsEventHandler* handler) {
    m_HandlerCalls.Replace(m_pVXSDK2BoardSettingsEventHandler, handler);
}

void CVXSDKInternal::SetVXSDK2DiagEventHandler(CVXSDK2DiagEventHandler* handler) {
    m_HandlerCalls.Replace(m_pVXSDK2DiagEventHandler, handler);
}

void CVXSDKInternal::SetVXSDK2TestEventHandler(CVXSDK2TestEventHandler* handler) {
    m_HandlerCalls.Replace(m_pVXSDK2TestEventHandler, handler);
}

long CVXSDKInternal::SetVXSDK3MessageReceivedEventHandler(CVXSDK3MessageReceivedEventHandler* handler) {
    m_HandlerCalls.Replace(m_pVXSDK3MessageReceivedEventHandler, handler);
    return 0;
}

long CVXSDKInternal::AddVXSDK3EventHandler(CVXSDK3EventHandler* handler) {
    m_HandlerCalls.Add(m_VXSDK3EventHandlers, handler);
    return 0;
}

long CVXSDKInternal::AddVXSDK3AdvancedEventHandler(CVXSDK3AdvancedEventHandler* handler) {
    m_HandlerCalls.Add(m_VXSDK3AdvancedEventHandlers, handler);
    return 0;
}

long CVXSDKInternal::AddVXSDK3BoardSettingsEventHandler(CVXSDK3BoardSettingsEventHandler* handler) {
    m_HandlerCalls.Add(m_VXSDK3BoardSettingsEventHandlers, handler);
    return 0;
}

long CVXSDKInternal::AddVXSDK3DiagEventHandler(CVXSDK3DiagEventHandler* handler) {
    m_HandlerCalls.Add(m_VXSDK3DiagEventHandlers, handler);
    return 0;
}

long CVXSDKInternal::AddVXSDK3TestEventHandler(CVXSDK3TestEventHandler* handler) {
    m_HandlerCalls.Add(m_VXSDK3TestEventHandlers, handler);
    return 0;
}

long CVXSDKInternal::RemoveVXSDK3EventHandler(CVXSDK3EventHandler* handler) {
    m_HandlerCalls.Remove(m_VXSDK3EventHandlers, handler);
    return 0;
}

long CVXSDKInternal::RemoveVXSDK3AdvancedEventHandler(CVXSDK3AdvancedEventHandler* handler) {
    m_HandlerCalls.Remove(m_VXSDK3AdvancedEventHandlers, handler);
    return 0;
}

long CVXSDKInternal::RemoveVXSDK3BoardSettingsEventHandler(CVXSDK3BoardSettingsEventHandler* handler) {
    m_HandlerCalls.Remove(m_VXSDK3BoardSettingsEventHandlers, handler);
    return 0;
}

long CVXSDKInternal::RemoveVXSDK3DiagEventHandler(CVXSDK3DiagEventHandler* handler) {
    m_HandlerCalls.Remove(m_VXSDK3DiagEventHandlers, handler);
    return 0;
}

long CVXSDKInternal::RemoveVXSDK3TestEventHandler(CVXSDK3TestEventHandler* handler) {
    m_HandlerCalls.Remove(m_VXSDK3TestEventHandlers, handler);
    return 0;
}
