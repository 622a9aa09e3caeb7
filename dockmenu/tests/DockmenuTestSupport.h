// What the tray program's tests share: machine-wide and per-user settings of
// the test, the launcher's starts, a board table for the controller, the
// controller's and the start's testing access, and the shipped layouts' keys.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BoardStateRule.h"
#include "LauncherSupport.h"
#include "MenuController.h"
#include "MenuControllerTestAccess.h"
#include "TrayApplication.h"
#include "TrayApplicationTestAccess.h"

namespace dockmenutest {

// The launcher tests' helpers: machine-wide values and the launcher's starts.
using launchertest::kInstallKey;
using launchertest::kJotpadKey;
using launchertest::ObserveStarts;
using launchertest::SetMachineValue;
using launchertest::SStart;
using launchertest::Starts;
using launchertest::StopObserving;

extern const wchar_t kToolsKey[];
extern const wchar_t kBoardToolsKey[];
// The shipped layouts' install-path keys (doubled backslashes).
extern const QString kDriversPathKey;
extern const QString kToolsPathKey;

void ClearSettings();  // both roots
int GetUserInt(const wchar_t* key, const wchar_t* name, int fallback);

// A copy of the tool stand-in at path (folders made), mode 0755.
std::string CopyStandIn(const std::string& path);

// The record file of the first run of `name` in dir ("<name>.<pid>.rec"),
// after waiting (bounded) for it; empty when none came.
std::string WaitForRecord(const std::string& dir, const std::string& name);
// Its argument vector.
std::vector<std::string> RecordArguments(const std::string& recordPath);

// Runs the Qt event loop until the condition holds (bounded by 20 s).
bool ProcessEventsUntil(const std::function<bool()>& condition);

// Settings cleared, and install directories of the three shipped keys
// (drivers, lesson application, tools) below a fresh folder; the built-in
// resources registered.
class CInstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    std::string root, drivers, jotpad, tools;
};

// A board table; counts legacy queries and the threads they ran on. Its
// queries can be held, as a service that is slow to answer holds them. The
// list counts as current unless a test says otherwise; its requests return
// a result the test sets (0, the list then current, unless set) and are
// timed.
class CBoardTable : public IBoardStateSource {
public:
    void Set(const std::vector<SBoardStatus>& boards) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Boards = boards;
    }
    // A model's answer; a model without one fails its query.
    void SetLegacy(unsigned char model, bool legacy) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Legacy[model] = legacy;
    }
    // Queries from now on wait until Release (at most 20 s).
    void Hold() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bHeld = true;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bHeld = false;
        m_Changed.notify_all();
    }
    // Queries that have returned.
    size_t QueriesReturned() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_iReturned;
    }
    void SetListCurrent(bool current) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bListCurrent = current;
    }
    void SetListResult(int result) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_iListResult = result;
    }
    // When each board-list request was made.
    std::vector<std::chrono::steady_clock::time_point> ListRequestTimes() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ListRequests;
    }
    bool ReadBoards(std::vector<SBoardStatus>& boards) override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        boards = m_Boards;
        return m_bListCurrent;
    }
    int RequestBoardList() override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_ListRequests.push_back(std::chrono::steady_clock::now());
        if (m_iListResult == 0) m_bListCurrent = true;
        return m_iListResult;
    }
    // A model without an answer: not connected (-3).
    int QueryLegacyProduct(unsigned char model, bool& legacy) override {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_QueryThreads.push_back(std::this_thread::get_id());
        m_Changed.wait_for(lock, std::chrono::seconds(20), [this] { return !m_bHeld; });
        ++m_iReturned;
        const auto known = m_Legacy.find(model);
        if (known == m_Legacy.end()) return -3;
        legacy = known->second;
        return 0;
    }
    std::vector<std::thread::id> QueryThreads() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_QueryThreads;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bHeld = false;
    bool m_bListCurrent = true;
    int m_iListResult = 0;
    std::vector<std::chrono::steady_clock::time_point> m_ListRequests;
    size_t m_iReturned = 0;
    std::vector<SBoardStatus> m_Boards;
    std::map<unsigned char, bool> m_Legacy;
    std::vector<std::thread::id> m_QueryThreads;
};

}  // namespace dockmenutest
