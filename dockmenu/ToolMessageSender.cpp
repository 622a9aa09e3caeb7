/*
 * Sends window messages from one worker thread, so that callers of Send need not wait for
 * delivery. Messages go out one at a time in queue order, and one mutex guards the queue, the
 * current message and the ending flag.
 */
#include "ToolMessageSender.h"

#include "libAppCommunicator.h"

CToolMessageSender::CToolMessageSender() { m_Thread = std::thread(&CToolMessageSender::Run, this); }

CToolMessageSender::~CToolMessageSender() { End(); }

void CToolMessageSender::Send(HWND window, unsigned message) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bEnding) return;
    SMessage queued;
    queued.window = window;
    queued.message = message;
    queued.sequence = m_uNextSequence++;
    m_Queue.push_back(queued);
    m_Changed.notify_all();
}

// The caller must hold m_Mutex.
bool CToolMessageSender::PendingFor(HWND window, uint64_t limit) const {
    if (m_bSending && m_Current.window == window && m_Current.sequence < limit) return true;
    for (const SMessage& queued : m_Queue)
        if (queued.window == window && queued.sequence < limit) return true;
    return false;
}

bool CToolMessageSender::WaitUntilSentTo(HWND window, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Fixes the set waited for: with the next number at 5, only messages below 5 count, and later
    // ones cannot prolong the wait.
    const uint64_t limit = m_uNextSequence;
    return m_Changed.wait_until(lock, deadline, [&] { return !PendingFor(window, limit); });
}

void CToolMessageSender::End() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bEnding = true;
        m_Queue.clear();
        m_Changed.notify_all();
    }
    // A thread cannot join itself.
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

void CToolMessageSender::Run() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_Changed.wait(lock, [this] { return m_bEnding || !m_Queue.empty(); });
        if (m_Queue.empty()) return;  // ending
        m_Current = m_Queue.front();
        m_Queue.pop_front();
        m_bSending = true;
        const SMessage sending = m_Current;
        // Unlocked while sending, so a slow receiver does not block Send.
        lock.unlock();
        CIPCClient::SendMessage(sending.window, sending.message, nullptr, 0);
        lock.lock();
        m_bSending = false;
        m_Changed.notify_all();
    }
}
