#include "ThreadBase.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <poll.h>
#include <time.h>
#include <vector>

#include "ExceptionBase.h"

CThreadBase::CThreadBase()
    : m_StopEvent(false)
    , m_hThread()
    , m_bHasThread(false)
    , m_bRunning(false)
{
    pthread_mutex_init(&m_hThreadMutex, nullptr);
}

CThreadBase::~CThreadBase()
{
    if (m_bRunning.load()) {
        Stop();
        Join();
    }
    pthread_mutex_lock(&m_hThreadMutex);
    if (m_bHasThread) {
        pthread_join(m_hThread, nullptr);
        m_bHasThread = false;
    }
    pthread_mutex_unlock(&m_hThreadMutex);
    pthread_mutex_destroy(&m_hThreadMutex);
}

namespace {

thread_local CThreadBase* currentThread_G = nullptr;

}  // namespace

void* CThreadBase::ThreadEntry(void* threadObject)
{
    CThreadBase* thread = static_cast<CThreadBase*>(threadObject);
    currentThread_G = thread;
    thread->Run();
    currentThread_G = nullptr;
    return nullptr;
}

int CThreadBase::GetCurrentStopDescriptor()
{
    return currentThread_G ? currentThread_G->m_StopEvent.GetNativeEvent()->fd : -1;
}

void CThreadBase::Start()
{
    if (m_bRunning.load())
        return;

    pthread_mutex_lock(&m_hThreadMutex);
    // Another caller may have started the thread while this one waited.
    if (m_bRunning.load()) {
        pthread_mutex_unlock(&m_hThreadMutex);
        return;
    }
    if (m_bHasThread) {
        pthread_join(m_hThread, nullptr);
        m_bHasThread = false;
    }
    m_StopEvent.Reset();
    m_bRunning.store(true);
    if (pthread_create(&m_hThread, nullptr, &CThreadBase::ThreadEntry, this) != 0) {
        m_bRunning.store(false);
        pthread_mutex_unlock(&m_hThreadMutex);
        throw CSocketLibException(0);
    }
    m_bHasThread = true;
    pthread_mutex_unlock(&m_hThreadMutex);
}

void CThreadBase::Stop()
{
    if (m_bRunning.load())
        m_StopEvent.Set();
}

void CThreadBase::Join()
{
    if (!m_bRunning.load())
        return;
    pthread_mutex_lock(&m_hThreadMutex);
    if (m_bHasThread) {
        pthread_join(m_hThread, nullptr);
        m_bHasThread = false;
    }
    pthread_mutex_unlock(&m_hThreadMutex);
}

int CThreadBase::PollTimeout(unsigned timeoutMs)
{
    if (timeoutMs == INFINITE_WAIT)
        return -1;
    // Above INT_MAX the value would turn negative, which poll takes as no limit.
    if (timeoutMs > static_cast<unsigned>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(timeoutMs);
}

int CThreadBase::WaitForEvents(LINUX_EVENT_HANDLE** handles, unsigned count, unsigned timeoutMs)
{
    // Results left over from an earlier poll are served first.
    for (unsigned i = 0; i < count; ++i) {
        if (handles[i]->pending != 0) {
            handles[i]->revents |= handles[i]->pending;
            handles[i]->pending = 0;
            return static_cast<int>(i);
        }
    }

    int timeout = PollTimeout(timeoutMs);

    // A long list goes into an array the thread keeps for its later waits
    // (an I/O thread waits on up to 64 handles, over and over).
    pollfd local[8];
    thread_local std::vector<pollfd> heap;
    pollfd* fds = local;
    if (count > sizeof(local) / sizeof(local[0])) {
        try {
            if (heap.size() < count) heap.resize(count);
        } catch (...) {
            return WAIT_ERROR;
        }
        fds = heap.data();
    }
    for (unsigned i = 0; i < count; ++i) {
        fds[i].fd = handles[i]->fd;
        fds[i].events = handles[i]->events;
        fds[i].revents = 0;
    }

    // A signal restarts the wait with the time that remains, so that signals
    // arriving more often than the time-out cannot make it wait for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    int rc;
    for (;;) {
        rc = poll(fds, count, timeout);
        if (rc >= 0 || errno != EINTR) break;
        if (timeout < 0) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    if (rc < 0)
        return WAIT_ERROR;
    if (rc == 0)
        return WAIT_TIMED_OUT;

    int result = NO_EVENT_ERROR;
    for (unsigned i = 0; i < count; ++i) {
        if (fds[i].revents == 0)
            continue;
        handles[i]->pending = fds[i].revents;
        if (result == NO_EVENT_ERROR) {
            handles[i]->revents |= handles[i]->pending;
            handles[i]->pending = 0;
            result = static_cast<int>(i);
        }
    }
    return result;
}

void CThreadBase::SleepMillis(unsigned int ms)
{
    timespec pause;
    pause.tv_sec = ms / 1000;
    pause.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}
