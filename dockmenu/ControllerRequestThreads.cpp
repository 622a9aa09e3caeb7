// The tray controller's two request threads, which make the blocking
// requests to the board service that neither the SDK's delivering thread nor
// the GUI thread may wait for (MenuController.h says what each asks and
// when): the board-list thread (RequestBoardLists, fed by WantBoardList and
// hurried by BoardListServiceAlive) and the legacy-question thread
// (AskLegacyQuestions, fed by IsLegacyProduct), with their common ending
// (EndRequestThread, WaitForRequest, endRequests).
//
// Threads and locks: each thread shares one SRequestThread (its mutex and
// condition) with the controller, held by shared_ptr so that a thread left
// to end by itself outlives the controller. A thread holds its mutex except
// while it waits or its request runs (bAsking), never across a call to the
// service. The controller takes each mutex briefly to hand work over
// (WantBoardList, IsLegacyProduct, on the GUI thread or the SDK's delivering
// thread) or to end the thread. The two mutexes are held together only where
// the legacy-question thread, holding its own, hurries a board list still
// wanted (BoardListServiceAlive): the legacy questions' mutex before the
// board list's. Once bStopping is set under a thread's mutex, that thread
// touches the controller no more; it posts the rule's reruns to the GUI
// thread (queued) only before then, while the controller surely lives.
#include "MenuController.h"
#include "QueuedCall.h"

#include <algorithm>
#include <chrono>
#include <vector>

void CMenuController::WantBoardList() {
    SBoardListRequests& requests = *m_pBoardList;
    std::lock_guard<std::mutex> lock(requests.mutex);
    if (requests.bStopping || requests.bWanted) return;
    requests.bWanted = true;
    requests.changed.notify_all();
}

void CMenuController::BoardListServiceAlive() {
    SBoardListRequests& requests = *m_pBoardList;
    std::lock_guard<std::mutex> lock(requests.mutex);
    if (!requests.bWanted) return;
    requests.notBefore = std::chrono::steady_clock::now();
    requests.changed.notify_all();
}

void CMenuController::RequestBoardLists(std::shared_ptr<SBoardListRequests> shared, IBoardStateSource* boards,
                                        CMenuController* controller) {
    using Clock = std::chrono::steady_clock;
    SBoardListRequests& requests = *shared;
    std::unique_lock<std::mutex> lock(requests.mutex);
    for (;;) {
        if (requests.bStopping) return;
        if (!requests.bWanted) {
            // Idle: a reconnection's own request for the list may have
            // failed, which no event tells.
            if (requests.changed.wait_for(lock, requests.checkPeriod,
                                          [&] { return requests.bStopping || requests.bWanted; }))
                continue;
            requests.bAsking = true;
            lock.unlock();
            std::vector<SBoardStatus> cached;
            const bool current = boards->ReadBoards(cached);
            lock.lock();
            requests.bAsking = false;
            requests.changed.notify_all();
            if (!current) requests.bWanted = true;
            continue;
        }
        if (Clock::now() < requests.notBefore) {
            requests.changed.wait_until(lock, requests.notBefore, [&] {
                return requests.bStopping || Clock::now() >= requests.notBefore;
            });
            continue;
        }
        requests.bWanted = false;
        requests.bAsking = true;
        const Clock::time_point started = Clock::now();
        lock.unlock();
        const int result = boards->RequestBoardList();
        lock.lock();
        requests.bAsking = false;
        requests.changed.notify_all();
        // Once stopping, the controller may be going: nothing touches it.
        if (requests.bStopping) return;
        if (result == 0) {
            requests.iFailures = 0;
            // The rule runs again on the GUI thread with the list (posted
            // while the controller surely lives, as the legacy answer is).
            PostQueuedCall(controller, [controller]() { controller->RunBoardStateRule(); });
            continue;
        }
        // Asked again after the back-off from this request's start, sooner
        // when the connection answers another request. Requests that fail at
        // once (not connected, a connection found silent, an answer that
        // does not decode) wait longer and longer, so they never follow each
        // other in a tight loop; one that waited out its time-out has spent
        // the longest back-off already and starts the count again.
        if (Clock::now() - started >= requests.longestBackoff) requests.iFailures = 0;
        std::chrono::milliseconds backoff = requests.firstBackoff;
        for (int i = 0; i < requests.iFailures && backoff < requests.longestBackoff; ++i) backoff *= 2;
        if (backoff > requests.longestBackoff) backoff = requests.longestBackoff;
        ++requests.iFailures;
        requests.notBefore = started + backoff;
        requests.bWanted = true;
    }
}

bool CMenuController::IsLegacyProduct(unsigned char model) {
    SLegacyQuestions& questions = *m_pLegacy;
    std::lock_guard<std::mutex> lock(questions.mutex);
    const auto known = questions.answers.find(model);
    if (known != questions.answers.end()) {
        if (known->second.bAnswered) return known->second.bLegacy;
        if (known->second.bTimedOut && questions.fnNow() - known->second.timedOutAt <
                                           std::chrono::seconds(SLegacyQuestions::kTimeoutCacheSeconds))
            return false;
    }
    if (questions.bStopping) return false;
    if (std::find(questions.waiting.begin(), questions.waiting.end(), model) == questions.waiting.end()) {
        questions.waiting.push_back(model);
        questions.changed.notify_all();
    }
    return false;
}

void CMenuController::AskLegacyQuestions(std::shared_ptr<SLegacyQuestions> shared, IBoardStateSource* boards,
                                         CMenuController* controller) {
    SLegacyQuestions& questions = *shared;
    std::unique_lock<std::mutex> lock(questions.mutex);
    for (;;) {
        questions.changed.wait(lock, [&] { return questions.bStopping || !questions.waiting.empty(); });
        if (questions.bStopping) return;
        const unsigned char model = questions.waiting.front();
        questions.bAsking = true;
        lock.unlock();
        bool legacy = false;
        const int result = boards->QueryLegacyProduct(model, legacy);
        lock.lock();
        questions.bAsking = false;
        questions.waiting.pop_front();
        questions.changed.notify_all();
        // Once stopping, the controller may be going: nothing touches it.
        if (questions.bStopping) return;
        if (result == 0) {
            SLegacyQuestions::SAnswer& entry = questions.answers[model];
            entry.bAnswered = true;
            entry.bLegacy = legacy;
            // The service answers again: a board list still wanted need
            // not wait for its back-off.
            controller->BoardListServiceAlive();
            // The rule runs again on the GUI thread with the answer. Posted
            // while the controller surely lives (it stops this thread under
            // this lock before it goes); an event still queued when it goes
            // goes with it.
            PostQueuedCall(controller, [controller]() { controller->RunBoardStateRule(); });
        } else if (result == -2) {
            // Not asked again for a while: the next status events would
            // otherwise each start a wait for the same missing answer.
            SLegacyQuestions::SAnswer& entry = questions.answers[model];
            entry.bTimedOut = true;
            entry.timedOutAt = questions.fnNow();
        }
        // Not connected (-3) returns at once and is asked again next time.
    }
}

void CMenuController::EndRequestThread(SRequestThread& shared, std::thread& thread) {
    bool asking = false;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.bStopping = true;
        shared.changed.notify_all();
        asking = shared.bAsking;
    }
    if (!thread.joinable()) return;
    // An idle thread ends at once; one waiting for an answer ends by itself
    // when its request returns, touching only what it shares.
    if (asking)
        thread.detach();
    else
        thread.join();
}

void CMenuController::WaitForRequest(SRequestThread& shared) {
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.changed.wait(lock, [&] { return !shared.bAsking; });
}

void CMenuController::endRequests() {
    EndRequestThread(*m_pLegacy, m_LegacyWorker);
    EndRequestThread(*m_pBoardList, m_BoardListWorker);
}
