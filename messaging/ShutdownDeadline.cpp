/*
 * Keeps one process-wide shutdown deadline and a linked list of the waits in progress. Begin sets
 * the deadline and ends the registered waits; a wait started later is merely shortened to the time
 * left, or refused when none is left. One mutex guards the list and the state of the waits, while
 * the deadline is atomic so that it can be read without the lock.
 */
#include "ShutdownDeadline.h"

#include <sys/socket.h>

#include <mutex>

#include "ShutdownDeadlineTesting.h"

namespace {

// The deadline (steady clock, nanoseconds; 0 before Begin) and the waits in
// progress. Never destroyed: waits may still run during the static teardown.
struct SDeadline {
    std::mutex mutex;
    std::atomic<long long> llDeadlineNs{0};
    CShutdownDeadline::CWait* pFirst = nullptr;
};

SDeadline& Deadline() {
    static SDeadline* deadline = new SDeadline();
    return *deadline;
}

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void ShutdownDeadlineTesting::Clear() {
    SDeadline& deadline = Deadline();
    std::lock_guard<std::mutex> guard(deadline.mutex);
    deadline.llDeadlineNs.store(0);
}

// A later call can only bring the deadline forward: after 5000 ms, a call one second later with
// 2000 ms moves it to 3000, while one with 10000 ms changes nothing.
void CShutdownDeadline::Begin(unsigned int budgetMillis) {
    SDeadline& deadline = Deadline();
    std::lock_guard<std::mutex> guard(deadline.mutex);
    long long end = NowNs() + static_cast<long long>(budgetMillis) * 1000000;
    // 0 is reserved for "not set".
    if (end <= 0) end = 1;
    const long long current = deadline.llDeadlineNs.load();
    if (current == 0 || end < current) deadline.llDeadlineNs.store(end);
    for (CWait* wait = deadline.pFirst; wait; wait = wait->m_pNext) wait->EndLocked();
}

bool CShutdownDeadline::IsSet() { return Deadline().llDeadlineNs.load() != 0; }

long long CShutdownDeadline::MillisLeft() {
    const long long end = Deadline().llDeadlineNs.load();
    if (end == 0) return 0;
    const long long left = (end - NowNs()) / 1000000;
    return left > 0 ? left : 0;
}

CShutdownDeadline::CWait::CWait(void (*end)(void*), void* context) : m_pfnEnd(end), m_pContext(context) {}

CShutdownDeadline::CWait::~CWait() { Stop(); }

bool CShutdownDeadline::CWait::Start(unsigned int& timeoutMs) {
    SDeadline& deadline = Deadline();
    std::lock_guard<std::mutex> guard(deadline.mutex);
    const long long end = deadline.llDeadlineNs.load();
    if (end != 0) {
        // Whole milliseconds, rounded up, so a wait of a fraction still runs.
        const long long left = (end - NowNs() + 999999) / 1000000;
        if (left <= 0) return false;
        if (left < static_cast<long long>(timeoutMs)) timeoutMs = static_cast<unsigned int>(left);
    }
    // A repeated Start shortens the time-out again but does not link the wait twice.
    if (!m_bRegistered) {
        m_pPrev = nullptr;
        m_pNext = deadline.pFirst;
        if (m_pNext) m_pNext->m_pPrev = this;
        deadline.pFirst = this;
        m_bRegistered = true;
    }
    return true;
}

// Because of the lock, a running end callback has finished when this returns and no later one
// follows, so the context may be released. Call it before closing the watched socket.
bool CShutdownDeadline::CWait::Stop() {
    SDeadline& deadline = Deadline();
    std::lock_guard<std::mutex> guard(deadline.mutex);
    if (m_bRegistered) {
        if (m_pPrev) m_pPrev->m_pNext = m_pNext;
        else deadline.pFirst = m_pNext;
        if (m_pNext) m_pNext->m_pPrev = m_pPrev;
        m_pPrev = m_pNext = nullptr;
        m_bRegistered = false;
    }
    m_iSocket = -1;
    return m_bEnded.load();
}

void CShutdownDeadline::CWait::WatchSocket(int fd) {
    std::lock_guard<std::mutex> guard(Deadline().mutex);
    m_iSocket = fd;
    // Begin may have run before the descriptor was known; the shutdown is made up for here.
    if (fd >= 0 && m_bEnded.load()) shutdown(fd, SHUT_RDWR);
}

void CShutdownDeadline::CWait::EndLocked() {
    m_bEnded.store(true);
    // Under the lock that WatchSocket and Stop take: the descriptor is still
    // the socket's, not closed and reused.
    if (m_iSocket >= 0) shutdown(m_iSocket, SHUT_RDWR);
    // Runs on the thread that called Begin, with the mutex held: a callback that calls Start, Stop
    // or WatchSocket would deadlock.
    if (m_pfnEnd) m_pfnEnd(m_pContext);
}
