// Shared helpers of the engine tests: message buffers and recording handlers.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MessageUtils.h"
#include "VXSDKInternal.h"
#include "VXSDKMessages.h"
#include "WinServerFinder.h"

namespace enginetest {

// Each builder below ends here: the smart pointer starts empty, Serialize fills it through its
// address, and the caller gets the buffer without the message.
inline CSmartPointer<MessageBufferIntf> Serialized(MessageIntf* message) {
    CSmartPointer<MessageBufferIntf> buffer;
    message->Serialize(&buffer);
    return buffer;
}

// The message takes the address of the caller's list and is serialized before this returns, while
// that list still exists.
inline CSmartPointer<MessageBufferIntf> BoardList(const std::list<tagVXSDK_BOARD_SETTINGS>& boards) {
    CSmartPointer<MessageIntf> message;
    CBoardSettingsMessage::Create(&message, 15, &boards);
    return Serialized(message);
}

inline CSmartPointer<MessageBufferIntf> EmptyMessage(int id) {
    CSmartPointer<MessageIntf> message;
    CEmptyMessage::Create(&message, id);
    return Serialized(message);
}

// Makes a buffer of exactly bytes.size() bytes and fills it through its internal pointer, so a
// test can pass content that no message class would produce. No terminator is added.
inline CSmartPointer<MessageBufferIntf> RawBuffer(const std::string& bytes) {
    CSmartPointer<MessageBufferIntf> buffer;
    CMessageBuffer::Create(&buffer, static_cast<unsigned int>(bytes.size()));
    char* data = nullptr;
    buffer->GetInternalBuffer(&data, nullptr);
    if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
    return buffer;
}

// Sets four fields; the others keep what the struct's own initialisation gives them. Board(3, 1)
// is board 3 with status 1, model 0 and bProjected true.
inline tagVXSDK_BOARD_SETTINGS Board(int number, int status, unsigned char model = 0) {
    tagVXSDK_BOARD_SETTINGS board;
    board.iBoardNumber = number;
    board.iStatus = status;
    board.ucModelNumber = model;
    board.bProjected = true;
    return board;
}

inline std::string PortFilePath() { return CWinServerFinder::GetPortFilePath(); }
// The result of remove is ignored, so a port file that does not exist is no error.
inline void RemovePortFile() { std::remove(PortFilePath().c_str()); }

// Waits until `condition` holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // One last check after the deadline, so a condition that came true during the final sleep
        // still counts. With a timeout of 0 the condition is still tested.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// An SDK2 main handler that records the board-status changes it sees: the
// connected-board count queried inside the handler, and the thread.
class CRecordingMainHandler : public CVXSDK2EventHandler {
public:
    explicit CRecordingMainHandler(CVXSDKInternal** engine = nullptr) : m_ppEngine(engine) {}

    void OnVXSDKBoardStatusChange() override {
        // -1 with 0 ms is what gets recorded when there is no engine to ask, which keeps such
        // calls apart from a real count of 0.
        int count = -1;
        long long elapsedMs = 0;
        if (m_ppEngine && *m_ppEngine) {
            const auto start = std::chrono::steady_clock::now();
            // Asked before m_Mutex is taken, so a slow engine call does not block a test that is
            // reading the records.
            count = (*m_ppEngine)->GetConnectedBoardCount();
            elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count();
        }
        std::function<void()> hook;
        {
            // The three records grow under one lock, so index i means the same call in Counts,
            // Threads and ElapsedMs.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Counts.push_back(count);
            m_Threads.push_back(std::this_thread::get_id());
            m_ElapsedMs.push_back(elapsedMs);
            hook = m_Hook;
        }
        // Runs on a copy and outside the lock: the hook may call Counts or SetHook, which would
        // deadlock on the non-recursive m_Mutex otherwise.
        if (hook) hook();
        m_Cv.notify_all();
    }
    bool OnMessageReceived() override {
        ++m_iMessagesReceived;
        m_Cv.notify_all();
        return m_bDeferDispatch.load();
    }

    size_t Calls() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Counts.size();
    }
    std::vector<int> Counts() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Counts;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Threads;
    }
    std::vector<long long> ElapsedMs() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ElapsedMs;
    }
    // Counts calls since construction, not since the wait began: after two calls, n = 3 waits for
    // one more. A call is recorded before its hook runs, so true does not mean that the hook has
    // finished.
    bool WaitForCalls(size_t n, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Counts.size() >= n; });
    }
    bool WaitForMessagesReceived(int n, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_iMessagesReceived >= n; });
    }
    // Runs inside each board-status change, after it is recorded.
    void SetHook(std::function<void()> hook) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Hook = std::move(hook);
    }

    // The value OnMessageReceived returns; atomic, so a test can switch it while another thread
    // delivers messages.
    std::atomic<bool> m_bDeferDispatch{false};
    std::atomic<int> m_iMessagesReceived{0};

private:
    // Not owned, and read again at each status change, so the handler can be built before the
    // engine pointer is set. The pointer it refers to must outlive the handler's use.
    CVXSDKInternal** m_ppEngine;
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    std::vector<int> m_Counts;
    std::vector<std::thread::id> m_Threads;
    std::vector<long long> m_ElapsedMs;
    std::function<void()> m_Hook;
};

}  // namespace enginetest
