#include "MessagingLimits.h"

#include "EventBase.h"
#include "MessagingLimitsTesting.h"

namespace {

std::atomic<uint64_t> unhandledLimitOverride_G(0);
std::atomic<unsigned int> readBudgetOverride_G(0);
std::atomic<uint64_t> assemblingLimitOverride_G(0);

}  // namespace

void MessagingLimitsTesting::SetUnhandledIncomingByteLimit(uint64_t bytes) { unhandledLimitOverride_G.store(bytes); }
void MessagingLimitsTesting::SetReadBudgetBytes(unsigned int bytes) { readBudgetOverride_G.store(bytes); }
void MessagingLimitsTesting::SetAssemblingFrameByteLimit(uint64_t bytes) { assemblingLimitOverride_G.store(bytes); }

uint64_t MessagingLimits::GetUnhandledIncomingByteLimit() {
    const uint64_t bytes = unhandledLimitOverride_G.load();
    return bytes ? bytes : MAX_UNHANDLED_INCOMING_BYTES;
}

unsigned int MessagingLimits::GetReadBudgetBytes() {
    const unsigned int bytes = readBudgetOverride_G.load();
    return bytes ? bytes : READ_BUDGET_BYTES;
}

uint64_t MessagingLimits::GetAssemblingFrameByteLimit() {
    const uint64_t bytes = assemblingLimitOverride_G.load();
    return bytes ? bytes : MAX_ASSEMBLING_FRAME_BYTES;
}

// ---------------------------------------------------------------------------

bool CIncomingByteCount::PauseIfOverLimit() {
    const uint64_t limit = MessagingLimits::GetUnhandledIncomingByteLimit();
    if (m_uBytes.load() < limit) return false;
    // Marked first, then checked again: a Release that ran in between either
    // sees the mark (and wakes the thread) or has already lowered the count
    // seen here. Both sides use sequentially consistent operations.
    m_bPaused.store(true);
    if (m_uBytes.load() < limit / 2) {
        m_bPaused.store(false);
        return false;
    }
    return true;
}

bool CIncomingByteCount::ResumeIfBelowHalf() {
    if (!m_bPaused.load() || m_uBytes.load() >= MessagingLimits::GetUnhandledIncomingByteLimit() / 2) return false;
    m_bPaused.store(false);
    return true;
}

void CIncomingByteCount::SetWakeEvent(CWaitEvent* event) {
    std::lock_guard<std::mutex> guard(m_WakeMutex);
    m_pWakeEvent = event;
}

void CIncomingByteCount::Release(uint64_t bytes) {
    const uint64_t left = m_uBytes.fetch_sub(bytes) - bytes;
    if (!m_bPaused.load() || left >= MessagingLimits::GetUnhandledIncomingByteLimit() / 2) return;
    std::lock_guard<std::mutex> guard(m_WakeMutex);
    if (m_pWakeEvent) m_pWakeEvent->Set();
}
