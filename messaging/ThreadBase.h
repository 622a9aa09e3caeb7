// Base of the framework's threads: start, stop and join, and the one wait
// operation over any mix of native events.
#pragma once

#include <atomic>
#include <pthread.h>

#include "EventBase.h"

// A thread object. Run waits on its handles with the stop event as handle 0
// (GetStopEvent) and leaves its loop when that fires.
//
// Lifetime: every subclass must Stop and Join its thread in its own
// destructor, before its members are destroyed. Run is a member of the
// subclass, so by the time the base destructor runs it must no longer be
// running. The base destructor still stops and joins as a last resort.
//
// The running flag is set by Start and stays set after Run has ended, so
// Start on such an object does nothing; it is cleared only by a failed Start
// and by a Run that clears it on leaving (ClearRunningFlag).
class CThreadBase {
public:
    // Results of WaitForEvents besides the index of the handle that fired.
    static constexpr int WAIT_ERROR = -1;      // poll failed (other than EINTR)
    static constexpr int WAIT_TIMED_OUT = -2;  // nothing fired within the time-out
    static constexpr int NO_EVENT_ERROR = -3;  // poll reported activity, no handle showed any

    // Time-out meaning "no limit".
    static constexpr unsigned INFINITE_WAIT = 0xFFFFFFFFu;

    CThreadBase();
    virtual ~CThreadBase();

    virtual void Run() = 0;
    // Starts the thread unless the running flag is set. Throws
    // CSocketLibException (code 0) when the thread cannot be created; the
    // object can then be started again.
    virtual void Start();
    // Sets the stop event when the running flag is set. Any thread may call it.
    virtual void Stop();
    // Joins the thread when the running flag is set.
    virtual void Join();

    // Waits on `count` native events for up to `timeoutMs` ms (INFINITE_WAIT:
    // no limit). Returns the index of the handle that fired, with its poll
    // result ORed into its revents, or one of the negative results above.
    // When several handles fire in one poll, the others keep their results
    // in their pending field and later calls serve them, lowest index first,
    // without polling. Never throws.
    // Sleeps the calling thread for `ms` milliseconds (resumed after signals).
    static void SleepMillis(unsigned int ms);

    static int WaitForEvents(LINUX_EVENT_HANDLE** handles, unsigned count, unsigned timeoutMs);
    // The poll time-out WaitForEvents uses for `timeoutMs`: -1 for
    // INFINITE_WAIT, INT_MAX for any other value above it.
    static int PollTimeout(unsigned timeoutMs);

    // The descriptor of the stop event of the framework thread this is
    // called on, -1 on any other thread. Waits made inside a thread's Run
    // (handshake reads and writes, connects) also wait on it, so that
    // stopping the thread ends them.
    static int GetCurrentStopDescriptor();

    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;

protected:
    // The stop event's native handle, to be handle 0 of every wait in Run.
    LINUX_EVENT_HANDLE* GetStopEvent() { return m_StopEvent.GetNativeEvent(); }
    bool IsRunning() const { return m_bRunning.load(); }
    // True once Stop was called: for a Run that checks between units of work.
    bool IsStopRequested() { return m_StopEvent.IsSet(); }
    // For a Run that makes its object startable again when it leaves.
    void ClearRunningFlag() { m_bRunning.store(false); }

private:
    static void* ThreadEntry(void* threadObject);

    CWaitEvent m_StopEvent;
    pthread_t m_hThread;
    bool m_bHasThread;  // m_hThread names a thread not yet joined
    std::atomic<bool> m_bRunning;
    pthread_mutex_t m_hThreadMutex;  // guards Start and Join
};
