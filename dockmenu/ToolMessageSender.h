// The window messages the tray program sends its tools (the menu's Show and
// Hide Glide Kit, its post-message commands, the restore of the floating
// toolbar at start), sent one at a time in the order they were asked for on a
// thread of their own. A send waits for the tool (discovery up to 4.5 s when
// its port entry is empty, the connection and its handshake up to 10 s, the
// acknowledgement up to 5 s: a stopped tool takes all of it), and the GUI
// thread never waits for a tool.
//
// Threads and locks: the sending thread and the callers (the GUI thread that
// asks; Exit's closing threads, which wait until what was asked for a tool
// before Exit is out) share one mutex and its condition, never held across a
// send. An ending program bounds the send in progress by its shutdown
// deadline (CShutdownDeadline, which Exit and the quit signals begin), so End
// returns within that deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "WindowMessage.h"

class CToolMessageSender {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the sending thread.
    CToolMessageSender();
    // End.
    ~CToolMessageSender();
    CToolMessageSender(const CToolMessageSender&) = delete;
    CToolMessageSender& operator=(const CToolMessageSender&) = delete;

    // Queues the message (no parameters) for the window's server and returns
    // at once; nothing once End was called. The send's result is not kept:
    // a tool that is not there misses it.
    void Send(HWND window, unsigned message);
    // Waits until every message asked for `window` before this call has been
    // sent or has failed, at most until `deadline`; false when one was still
    // waiting then.
    bool WaitUntilSentTo(HWND window, Clock::time_point deadline);
    // Takes nothing more, drops the messages not sent yet and waits for the
    // send in progress; the thread ends. Harmless when called again.
    void End();

private:
    struct SMessage {
        HWND window = nullptr;
        unsigned message = 0;
        uint64_t sequence = 0;  // order of asking
    };
    void Run();
    // Under m_Mutex: a message for `window` asked before `limit` is queued or
    // being sent.
    bool PendingFor(HWND window, uint64_t limit) const;

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<SMessage> m_Queue;
    bool m_bSending = false;  // m_Current is being sent
    SMessage m_Current;
    uint64_t m_uNextSequence = 0;
    bool m_bEnding = false;
    std::thread m_Thread;
};
