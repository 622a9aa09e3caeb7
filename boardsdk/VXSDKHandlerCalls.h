// The engine's event-handler registry guard: it knows which handler calls are
// in progress on which thread, so that replacing or dropping a handler can
// wait until no call of it runs and its owner may delete it right after.
//
// Every handler slot (the SDK2 handler of a family, the SDK3 message-received
// handler) and every SDK3 handler list of an engine is read and changed only
// through this guard. A call reads its handler from the slot, or finds it
// still in its list, and enters itself as a call in progress of its thread,
// both under the guard's mutex; the handler then runs without the mutex, and
// the entry goes when it returns. Replace and Remove change the slot or list
// under the same mutex, so no call of the old handler begins after them, and
// then wait until no call of it is in progress any more, on whichever thread
// it runs (the delivering thread, a thread that dispatches later, or one
// whose board-list request raised the status event).
//
// From inside a call of the handler being dropped (the thread that drops it
// is itself running one of its calls) they do not wait: that call cannot
// end before they return. The caller then must not delete the handler while
// it is still running; calls of it on other threads are not waited for
// either, so that two threads dropping the handler from inside it cannot
// wait for each other. Anywhere else the drop waits like a join: a handler
// call that waits for the dropping thread (a lock it holds, a reply only it
// would deliver) would never end, so drop a handler with none of those held.
//
// Lock: one std::mutex, a leaf. It is held only to read or change the slots,
// the lists and the record of calls, never while a handler runs, and no other
// lock is taken under it; a handler may run with the engine's own locks held
// (see VXSDKInternal.h).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class CVXSDKHandlerCalls {
public:
    // Calls call(handler) with the slot's handler unless the slot is empty;
    // true when it called.
    template <class H, class F>
    bool Call(H* const& slot, const F& call) {
        H* handler;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            handler = slot;
            if (!handler) return false;
            EnterLocked(&slot, handler);
        }
        CCallScope scope(*this, &slot, handler);
        call(handler);
        return true;
    }

    // Calls call(handler) for each handler the list held when this began, in
    // its order, skipping those removed meanwhile (a handler may remove
    // itself or another while it is called).
    template <class H, class F>
    void CallEach(const std::vector<H*>& list, const F& call) {
        std::vector<H*> handlers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            handlers = list;
        }
        for (H* handler : handlers) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (std::find(list.begin(), list.end(), handler) == list.end()) continue;
                EnterLocked(&list, handler);
            }
            CCallScope scope(*this, &list, handler);
            call(handler);
        }
    }

    // Puts `handler` in the slot; returns once no call of the handler it
    // replaces is in progress (see above for a call from inside it).
    template <class H>
    void Replace(H*& slot, H* handler) {
        std::unique_lock<std::mutex> lock(m_mutex);
        H* const old = slot;
        slot = handler;
        if (old && old != handler) WaitLocked(lock, &slot, old);
    }

    // Appends the handler to the list (a handler added twice is called twice).
    template <class H>
    void Add(std::vector<H*>& list, H* handler) {
        std::lock_guard<std::mutex> lock(m_mutex);
        list.push_back(handler);
    }

    // Takes every entry of the handler out of the list; returns once no call
    // of it from that list is in progress (see above for a call from inside
    // it).
    template <class H>
    void Remove(std::vector<H*>& list, H* handler) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto end = std::remove(list.begin(), list.end(), handler);
        if (end == list.end()) return;
        list.erase(end, list.end());
        WaitLocked(lock, &list, handler);
    }

    // Empties a slot or a list without waiting (the engine's teardown).
    template <class H>
    void Clear(H*& slot) {
        std::lock_guard<std::mutex> lock(m_mutex);
        slot = nullptr;
    }
    template <class H>
    void Clear(std::vector<H*>& list) {
        std::lock_guard<std::mutex> lock(m_mutex);
        list.clear();
    }

private:
    // Tests read how many drops are waiting (tests/VXSDKHandlerCallsTestAccess.h).
    friend class CVXSDKHandlerCallsTesting;

    // One call in progress: the slot or list it came from, the handler and
    // the thread running it.
    struct SCall {
        const void* pRegistry;
        const void* pHandler;
        std::thread::id thread;
    };

    // Leaves the call's record entry when the call returns (or throws).
    class CCallScope {
    public:
        CCallScope(CVXSDKHandlerCalls& calls, const void* registry, const void* handler)
            : m_calls(calls), m_pRegistry(registry), m_pHandler(handler) {}
        ~CCallScope() { m_calls.Leave(m_pRegistry, m_pHandler); }
        CCallScope(const CCallScope&) = delete;
        CCallScope& operator=(const CCallScope&) = delete;

    private:
        CVXSDKHandlerCalls& m_calls;
        const void* m_pRegistry;
        const void* m_pHandler;
    };

    void EnterLocked(const void* registry, const void* handler) {
        m_Calls.push_back(SCall{registry, handler, std::this_thread::get_id()});
    }

    void Leave(const void* registry, const void* handler) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::thread::id self = std::this_thread::get_id();
        // The latest entry of this call: nested calls of one handler on one
        // thread leave in the reverse order of their entries.
        for (auto entry = m_Calls.rbegin(); entry != m_Calls.rend(); ++entry) {
            if (entry->pRegistry != registry || entry->pHandler != handler || entry->thread != self) continue;
            m_Calls.erase(std::next(entry).base());
            break;
        }
        if (m_iWaiting > 0) m_changed.notify_all();
    }

    bool InProgressLocked(const void* registry, const void* handler, bool onThisThread) const {
        const std::thread::id self = std::this_thread::get_id();
        return std::any_of(m_Calls.begin(), m_Calls.end(), [&](const SCall& call) {
            return call.pRegistry == registry && call.pHandler == handler && (!onThisThread || call.thread == self);
        });
    }

    void WaitLocked(std::unique_lock<std::mutex>& lock, const void* registry, const void* handler) {
        // From inside a call of it: that call cannot end while this waits.
        if (InProgressLocked(registry, handler, true)) return;
        ++m_iWaiting;
        m_changed.wait(lock, [&] { return !InProgressLocked(registry, handler, false); });
        --m_iWaiting;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SCall> m_Calls;  // the calls in progress
    int m_iWaiting = 0;          // drops waiting for a call to end
};
