// Test access to the menu controller's private state.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>

#include "MenuController.h"

// The controller's view (null after shutdownClean), its legacy questions
// (the clock of their time-out cache, and how many models wait for an
// answer) and its board-list requests (their back-off and idle check, and
// whether a failed one waits out its back-off).
class CMenuControllerTesting {
public:
    static IMenuView* View(const CMenuController& c) { return c.m_pView; }
    static void SetBoardListTimes(CMenuController& c, std::chrono::milliseconds firstBackoff,
                                  std::chrono::milliseconds longestBackoff, std::chrono::milliseconds checkPeriod) {
        std::lock_guard<std::mutex> lock(c.m_pBoardList->mutex);
        c.m_pBoardList->firstBackoff = firstBackoff;
        c.m_pBoardList->longestBackoff = longestBackoff;
        c.m_pBoardList->checkPeriod = checkPeriod;
    }
    // A failed request's list is wanted again and waits for its back-off.
    static bool BoardListBackingOff(CMenuController& c) {
        std::lock_guard<std::mutex> lock(c.m_pBoardList->mutex);
        return c.m_pBoardList->bWanted && !c.m_pBoardList->bAsking &&
               std::chrono::steady_clock::now() < c.m_pBoardList->notBefore;
    }
    static void SetClock(CMenuController& c, std::function<std::chrono::steady_clock::time_point()> now) {
        std::lock_guard<std::mutex> lock(c.m_pLegacy->mutex);
        c.m_pLegacy->fnNow = std::move(now);
    }
    // The models waiting for their answer, the one being asked included.
    static size_t LegacyQuestionsWaiting(CMenuController& c) {
        std::lock_guard<std::mutex> lock(c.m_pLegacy->mutex);
        return c.m_pLegacy->waiting.size();
    }
};
