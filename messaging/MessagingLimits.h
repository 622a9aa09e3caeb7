// Limits that keep a framework process's memory and its I/O threads in
// bounds whatever one peer does, and the count of the bytes a connection has
// read and not yet handed to its handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class CWaitEvent;

namespace MessagingLimits {

// Bytes of complete messages a connection may have read and not yet handed
// to its handler. Above it the I/O thread stops reading that connection
// (TCP flow control then holds the peer back); below half of it the thread
// reads it again.
constexpr uint64_t MAX_UNHANDLED_INCOMING_BYTES = 4u * 1024u * 1024u;
// The same for the number of those messages: a flood of small messages
// held within the byte limit could still queue a long wait (at 100 us per
// message, minutes) ahead of every other connection's messages.
constexpr uint64_t MAX_UNHANDLED_INCOMING_MESSAGES = 1024;

// What one service of a readable socket may read before its I/O thread turns
// to its other sockets and to the queued sends; the rest is read on the
// thread's next round.
constexpr unsigned int READ_BUDGET_BYTES = 256u * 1024u;
constexpr unsigned int READ_BUDGET_FRAMES = 256;

// Bodies of large frames being assembled, counted over the whole process. A
// connection whose next frame would go beyond it is closed. Frames up to
// SMALL_FRAME_LENGTH are not counted: they arrive within one read.
constexpr uint64_t MAX_ASSEMBLING_FRAME_BYTES = 64u * 1024u * 1024u;
constexpr uint32_t SMALL_FRAME_LENGTH = 64u * 1024u;

// The limits in force: the constants above unless a test shortened them
// (MessagingLimitsTesting.h).
uint64_t GetUnhandledIncomingByteLimit();
uint64_t GetUnhandledIncomingMessageLimit();
unsigned int GetReadBudgetBytes();
uint64_t GetAssemblingFrameByteLimit();

}  // namespace MessagingLimits

// The bytes and messages of one connection that were read and not yet
// handled. The connection's socket adds each message it hands on; the event
// that carries the message releases it when it is handled or dropped. Shared by the
// socket and those events (std::shared_ptr), so either may go first.
class CIncomingByteCount {
public:
    CIncomingByteCount() = default;
    CIncomingByteCount(const CIncomingByteCount&) = delete;
    CIncomingByteCount& operator=(const CIncomingByteCount&) = delete;

    // The socket's I/O thread.
    void Add(uint64_t bytes) {
        m_uMessages.fetch_add(1);
        m_uBytes.fetch_add(bytes);
        m_uFramesAdded.fetch_add(1);
    }
    // True when the bytes or the messages are at or above their limit: the
    // thread stops reading and the count is marked paused.
    bool PauseIfOverLimit();
    // For a paused count whose bytes and messages fell below half of their
    // limits: clears the mark and returns true (the thread reads the
    // connection again).
    bool ResumeIfBelowHalf();
    bool IsPaused() const { return m_bPaused.load(); }
    // The event set when a paused count falls below half (the I/O thread's
    // wake-up); null detaches it. Set and cleared by the I/O thread.
    void SetWakeEvent(CWaitEvent* event);

    // Any thread: one message of `bytes` was handled or dropped.
    void Release(uint64_t bytes);

    // The connection was removed: its messages still queued are dropped
    // instead of handled.
    void MarkRemoved() { m_bRemoved.store(true); }
    bool IsRemoved() const { return m_bRemoved.load(); }

    uint64_t GetBytes() const { return m_uBytes.load(); }
    uint64_t GetMessages() const { return m_uMessages.load(); }
    // Every message ever added, handled or not (never goes down).
    uint64_t GetFramesAdded() const { return m_uFramesAdded.load(); }

private:
    bool OverLimit() const;
    bool BelowHalf() const;

    std::atomic<uint64_t> m_uBytes{0};
    std::atomic<uint64_t> m_uMessages{0};
    std::atomic<uint64_t> m_uFramesAdded{0};
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bRemoved{false};
    std::mutex m_WakeMutex;  // guards m_pWakeEvent; innermost
    CWaitEvent* m_pWakeEvent = nullptr;
};
