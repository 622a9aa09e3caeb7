/*
 * Supplies the limits in force and the accounting that pauses and resumes the reading of a
 * connection. A non-zero override in a process-wide atomic wins over the constant and is loaded at
 * each call, so a change counts from the next check. Reading pauses at a full limit and resumes
 * below half of it, which keeps it from flipping with every message. The reading thread sets and
 * clears the paused mark; Release lowers the counts and wakes that thread.
 */
#include "MessagingLimits.h"

#include "EventBase.h"
#include "MessagingLimitsTesting.h"

namespace {

std::atomic<uint64_t> unhandledLimitOverride_G(0);
std::atomic<uint64_t> unhandledMessagesOverride_G(0);
std::atomic<unsigned int> readBudgetOverride_G(0);
std::atomic<uint64_t> assemblingLimitOverride_G(0);

}  // namespace

void MessagingLimitsTesting::SetUnhandledIncomingByteLimit(uint64_t bytes) { unhandledLimitOverride_G.store(bytes); }
void MessagingLimitsTesting::SetUnhandledIncomingMessageLimit(uint64_t messages) {
    unhandledMessagesOverride_G.store(messages);
}
void MessagingLimitsTesting::SetReadBudgetBytes(unsigned int bytes) { readBudgetOverride_G.store(bytes); }
void MessagingLimitsTesting::SetAssemblingFrameByteLimit(uint64_t bytes) { assemblingLimitOverride_G.store(bytes); }

uint64_t MessagingLimits::GetUnhandledIncomingByteLimit() {
    const uint64_t bytes = unhandledLimitOverride_G.load();
    return bytes ? bytes : MAX_UNHANDLED_INCOMING_BYTES;
}

uint64_t MessagingLimits::GetUnhandledIncomingMessageLimit() {
    const uint64_t messages = unhandledMessagesOverride_G.load();
    return messages ? messages : MAX_UNHANDLED_INCOMING_MESSAGES;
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

bool CIncomingByteCount::OverLimit() const {
    // Either limit is enough: 1024 tiny messages pause a connection that holds few bytes.
    return m_uBytes.load() >= MessagingLimits::GetUnhandledIncomingByteLimit() ||
           m_uMessages.load() >= MessagingLimits::GetUnhandledIncomingMessageLimit();
}

bool CIncomingByteCount::BelowHalf() const {
    // Both must be low: with the default limits 511 messages pass and 512 do not.
    return m_uBytes.load() < MessagingLimits::GetUnhandledIncomingByteLimit() / 2 &&
           m_uMessages.load() < MessagingLimits::GetUnhandledIncomingMessageLimit() / 2;
}

bool CIncomingByteCount::PauseIfOverLimit() {
    if (!OverLimit()) return false;
    // Marked first, then checked again: a Release that ran in between either
    // sees the mark (and wakes the thread) or has already lowered the count
    // seen here. Both sides use sequentially consistent operations.
    m_bPaused.store(true);
    // Without this second look, a count drained before the mark was set could stay paused with no
    // later Release to wake the thread.
    if (BelowHalf()) {
        m_bPaused.store(false);
        return false;
    }
    return true;
}

bool CIncomingByteCount::ResumeIfBelowHalf() {
    if (!m_bPaused.load() || !BelowHalf()) return false;
    m_bPaused.store(false);
    return true;
}

void CIncomingByteCount::SetWakeEvent(CWaitEvent* event) {
    // Once this returns, no Release is still using the previous event.
    std::lock_guard<std::mutex> guard(m_WakeMutex);
    m_pWakeEvent = event;
}

void CIncomingByteCount::Release(uint64_t bytes) {
    // Both counts go down before the mark is read, as PauseIfOverLimit relies on. The bytes must
    // equal those added, or the unsigned count drifts or wraps.
    m_uBytes.fetch_sub(bytes);
    m_uMessages.fetch_sub(1);
    if (!m_bPaused.load() || !BelowHalf()) return;
    std::lock_guard<std::mutex> guard(m_WakeMutex);
    if (m_pWakeEvent) m_pWakeEvent->Set();
}
