// The engine's test access: what the engine holds, read under its own locks,
// and the seams its tests need (a shorter request time-out, finder starts
// that fail or are observed). Only tests include this header; production
// code never reaches the engine this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "MessageUtils.h"
#include "MessagingSocket.h"
#include "VXSDKClientObject.h"
#include "VXSDKHandlerCallsTestAccess.h"
#include "VXSDKInternal.h"

class CVXSDKInternalTesting {
public:
    // The ids of the queued messages, oldest first, and their number.
    static std::vector<int> QueuedIds(CVXSDKInternal& engine) {
        CCriticalSectionProtectScope scope(&engine.m_csQueue);
        std::vector<int> ids;
        ids.reserve(engine.m_IncomingQueue.size());
        for (const CVXSDKInternal::SQueuedMessage& message : engine.m_IncomingQueue)
            ids.push_back(CMessageUtils::DecodeMessageID(message.spBuffer));
        return ids;
    }
    static size_t QueueSize(CVXSDKInternal& engine) {
        CCriticalSectionProtectScope scope(&engine.m_csQueue);
        return engine.m_IncomingQueue.size();
    }
    // Queues a buffer as one the engine posted to itself, for no connection
    // in particular, without dispatching it.
    static void QueueLocal(CVXSDKInternal& engine, MessageBufferIntf* buffer) {
        engine.QueueMessage(buffer, true);
    }

    // The cached board list is current: one has arrived since the last
    // (re)connection, or the empty list the engine posts itself when the
    // connection is lost has been dispatched.
    static bool FirstUpdateDone(const CVXSDKInternal& engine) { return engine.m_bFirstUpdateDone.load(); }
    // The lock of the cached board list, for a test that holds it while the
    // engine takes in a list.
    static CSCriticalSection* BoardCacheLock(CVXSDKInternal& engine) { return &engine.m_csBoardCache; }
    // Frames the client object's current connection has read so far (0
    // when not connected): grows with every frame that arrives, late
    // replies included.
    static uint64_t FramesReceived(CConnectedObjectBase& client) {
        CSmartPointer<MessagingSocketIntf> socket;
        client.GetSocket(&socket);
        CMessagingSocket* messaging = socket.IsNull() ? nullptr : socket->GetMessagingSocket();
        return messaging ? messaging->GetIncomingByteCount()->GetFramesAdded() : 0;
    }
    // Frames the engine's current connection has read from the service.
    static uint64_t FramesReceived(CVXSDKInternal& engine) {
        if (!engine.m_pClientObject) return 0;
        return FramesReceived(*static_cast<CVXSDKClientObject*>(engine.m_pClientObject.Get()));
    }
    // The current connection's socket (null without one).
    static CMessagingSocket* Socket(CVXSDKInternal& engine, CSmartPointer<MessagingSocketIntf>* hold) {
        if (engine.m_pClientObject) engine.m_pClientObject->GetSocket(hold);
        return hold->IsNull() ? nullptr : (*hold)->GetMessagingSocket();
    }
    static size_t ToolCount(CVXSDKInternal& engine) {
        CCriticalSectionProtectScope scope(&engine.m_csTools);
        return engine.m_Tools.size();
    }

    // A finder of either kind runs; the multicast one runs.
    static bool HasFinder(CVXSDKInternal& engine) {
        CCriticalSectionProtectScope scope(&engine.m_csFinders);
        return engine.m_pServerFinder || engine.m_pWinServerFinder;
    }
    static bool HasMulticastFinder(CVXSDKInternal& engine) {
        CCriticalSectionProtectScope scope(&engine.m_csFinders);
        return engine.m_pServerFinder != nullptr;
    }
    // The multicast finder's thread is still looking: started and not yet
    // left its Run.
    static bool MulticastFinderRunning(CVXSDKInternal& engine) {
        CCriticalSectionProtectScope scope(&engine.m_csFinders);
        return engine.MulticastFinderLookingLocked();
    }
    // Finders retired on their own thread and kept for deletion from another.
    static size_t DeferredFinderCount(CVXSDKInternal& engine) {
        CCriticalSectionProtectScope scope(&engine.m_csFinders);
        return engine.m_DeferredFinders.size();
    }
    static bool UsesMulticast(const CVXSDKInternal& engine) { return engine.m_bUseMulticast.load(); }

    // Handler replacements and removals now waiting for a call of the handler
    // they drop to end.
    static int WaitingHandlerDrops(CVXSDKInternal& engine) {
        return CVXSDKHandlerCallsTesting::WaitingDrops(engine.m_HandlerCalls);
    }

    // The time-out of the engine's blocking requests (its production value,
    // CVXSDKInternal::REQUEST_TIMEOUT_IN_MILLIS, unless shortened here).
    static void SetRequestTimeout(CVXSDKInternal& engine, unsigned int millis) {
        engine.m_uRequestTimeoutMillis.store(millis);
    }
    static unsigned int RequestTimeout(const CVXSDKInternal& engine) { return engine.m_uRequestTimeoutMillis.load(); }

    // The shared engine (null when none is built) and its number of users.
    static CVXSDKInternal* SingleInstance() { return CVXSDKInternal::m_pSingleInstance; }
    static int SingleInstanceCount() { return CVXSDKInternal::m_iRefCount; }

    // Process-wide: called with the engine as each finder start begins; null
    // for none.
    static void ObserveFinderStarts(void (*observer)(CVXSDKInternal*)) {
        CVXSDKInternal::m_pFinderStartObserver.store(observer);
    }
    // Process-wide: called with the engine on the connecting thread of an
    // engine that answers at once, right after its connect's board-list
    // request; null for none.
    static void ObserveListTakenIn(void (*observer)(CVXSDKInternal*)) {
        CVXSDKInternal::m_pListTakenInObserver.store(observer);
    }
    // Process-wide: the next `count` port-file finder starts fail as if the
    // thread could not be started; 0 for none.
    static void FailFinderStarts(int count) { CVXSDKInternal::m_iFailingFinderStarts.store(count); }
};
