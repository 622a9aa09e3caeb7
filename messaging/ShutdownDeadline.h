// The process's shutdown deadline: the one end of the budget an ending
// program gives every wait of the framework on a peer (a TCP connect, a
// handshake read, a discovery look-up, a blocking request, a sender's wait
// for send room).
//
// Before Begin nothing is bounded: every wait keeps its own time-out. Begin
// (from any thread, a signal's thread included) ends every such wait in
// progress at once; one started later waits at most until the deadline, and
// one started after it does not wait at all. A later Begin may bring the
// deadline nearer (ending the waits in progress again), never move it away.
//
// Each wait registers itself for its duration with a CShutdownDeadline::CWait;
// its end action runs under the deadline's lock and must only wake the wait
// (set an event, shut a socket down, notify a condition), never block; the
// only locks it may take are leaves, under which nothing else is taken (a
// request's response mutex, an event's own lock).
#pragma once

#include <atomic>
#include <chrono>

class CShutdownDeadline {
public:
    // Brings the deadline to now + budgetMillis unless it is nearer already,
    // and ends every wait in progress.
    static void Begin(unsigned int budgetMillis);
    // Begin has been called.
    static bool IsSet();
    // Whole milliseconds left until the deadline (0 once it passed); only
    // meaningful once IsSet.
    static long long MillisLeft();

    // One wait on a peer. Start registers it and bounds its time-out; the
    // destructor (or Stop) removes it again, before what it waits on goes.
    class CWait {
    public:
        // `end` runs with `context` when Begin ends the wait; null for a wait
        // that only polls Ended (the socket wait below sets none).
        CWait(void (*end)(void*) = nullptr, void* context = nullptr);
        ~CWait();
        CWait(const CWait&) = delete;
        CWait& operator=(const CWait&) = delete;

        // Registers the wait and shortens `timeoutMs` to what is left of the
        // budget. False, and nothing registered, once the deadline passed:
        // the wait is not to be started.
        bool Start(unsigned int& timeoutMs);
        // Removes the wait; true when Begin ended it meanwhile.
        bool Stop();
        // Begin ended this wait (its end action has run).
        bool Ended() const { return m_bEnded.load(); }

        // For a wait on a socket: Begin shuts `fd` down (both directions),
        // which ends any poll, connect or read on it at once. Set once the
        // socket exists, and back to -1 before it is closed; a socket given
        // after Begin ended the wait is shut down at once.
        void WatchSocket(int fd);

    private:
        friend class CShutdownDeadline;
        void EndLocked();

        void (*m_pfnEnd)(void*);
        void* m_pContext;
        int m_iSocket = -1;
        bool m_bRegistered = false;
        std::atomic<bool> m_bEnded{false};
        CWait* m_pPrev = nullptr;
        CWait* m_pNext = nullptr;
    };
};
