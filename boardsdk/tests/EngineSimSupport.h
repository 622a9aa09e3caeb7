// Shared pieces of the engine tests against the simulated board service: a
// fixture that starts the service with three boards and builds an engine,
// and helpers that pick frames out of the service's log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "BoardSim.h"
#include "ConnectionManagerTesting.h"
#include "EngineTestSupport.h"
#include "ShutdownDeadlineTesting.h"
#include "VXSDKInternalTestAccess.h"

namespace enginetest {

const int kWaitMs = 10000;

inline boardsim::SBoardSettings SimBoard(int number, int status) {
    boardsim::SBoardSettings board;
    board.iBoardNumber = number;
    board.iStatus = status;
    return board;
}

inline std::vector<int32_t> Ids(const std::vector<boardsim::SLoggedFrame>& frames) {
    std::vector<int32_t> ids;
    for (const boardsim::SLoggedFrame& f : frames) ids.push_back(f.iId);
    return ids;
}

inline std::vector<boardsim::SLoggedFrame> FramesOf(const boardsim::CBoardSim& sim, int connection) {
    std::vector<boardsim::SLoggedFrame> frames;
    for (const boardsim::SLoggedFrame& f : sim.Log())
        if (f.iConnection == connection) frames.push_back(f);
    return frames;
}

inline boardsim::Bytes Ints(std::initializer_list<int32_t> values) {
    boardsim::CWireWriter w;
    for (int32_t v : values) w.I32(v);
    return w.Data();
}

inline boardsim::Bytes IntBool(int32_t value, bool flag) {
    return boardsim::EncodeVarData({boardsim::SVarItem::Int32(value), boardsim::SVarItem::Boolean(flag)});
}

class EngineSimTest : public ::testing::Test {
protected:
    void SetUp() override { RemovePortFile(); }
    void TearDown() override {
        delete m_pEngine;
        m_pEngine = nullptr;
        // A test that began a shutdown leaves the next one unbounded.
        ShutdownDeadlineTesting::Clear();
        ConnectionManagerTesting::SetConnectionTimeoutMillis(0);
        EXPECT_EQ(pConnManager_G, nullptr);
        EXPECT_EQ(iCMRefCount_G, 0);
    }

    boardsim::CBoardSim& StartSim(const boardsim::SBoardSimOptions& options = boardsim::SBoardSimOptions()) {
        m_pSim.reset(new boardsim::CBoardSim(options));
        m_pSim->SetBoards({SimBoard(1, 0), SimBoard(2, 12), SimBoard(3, 4)});
        EXPECT_TRUE(m_pSim->Start()) << m_pSim->LastError();
        return *m_pSim;
    }

    void NewEngine() { m_pEngine = new CVXSDKInternal(nullptr, 2); }

    // Starts the service and a connected engine whose first board list has
    // arrived, with blocking requests that wait `timeoutMs`; returns the
    // number of frames the engine has sent so far.
    size_t ConnectEngine(unsigned int timeoutMs = 300) {
        StartSim();
        NewEngine();
        EXPECT_TRUE(m_pEngine->IsConnected());
        EXPECT_TRUE(m_pSim->WaitForRegisteredCount(1, kWaitMs));
        EXPECT_EQ(m_pEngine->GetBoardCount(), 3);
        CVXSDKInternalTesting::SetRequestTimeout(*m_pEngine, timeoutMs);
        m_pEngine->SendFlushMessage();
        return FramesOf(*m_pSim, 1).size() - 1;
    }

    // Makes the service send a frame (the board list) and waits until the
    // engine has read it: after a request timed out, the engine's next
    // requests wait for a reply again only once the service was heard from.
    void HearFromService() {
        const uint64_t before = CVXSDKInternalTesting::FramesReceived(*m_pEngine);
        EXPECT_EQ(m_pSim->PushBoardList(), 1);
        EXPECT_TRUE(WaitUntil([&] { return CVXSDKInternalTesting::FramesReceived(*m_pEngine) > before; }, kWaitMs));
    }

    // The last board list (message 15) that the engine sent, after a flush.
    std::vector<boardsim::SBoardSettings> LastSentBoardList() {
        m_pEngine->SendFlushMessage();
        std::vector<boardsim::SBoardSettings> boards;
        const std::vector<boardsim::SLoggedFrame> log = m_pSim->Log();
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->iId != 15) continue;
            std::string error;
            EXPECT_TRUE(boardsim::DecodeBoardSettingsList(it->content, &boards, &error)) << error;
            break;
        }
        return boards;
    }

    // The frames the engine sent after the first `skip` ones, once
    // everything sent so far has arrived (flushes dropped).
    std::vector<boardsim::SLoggedFrame> SentSince(size_t skip) {
        m_pEngine->SendFlushMessage();
        std::vector<boardsim::SLoggedFrame> frames;
        const std::vector<boardsim::SLoggedFrame> all = FramesOf(*m_pSim, 1);
        for (size_t i = skip; i < all.size(); ++i)
            if (all[i].iId != 8) frames.push_back(all[i]);
        return frames;
    }

    std::unique_ptr<boardsim::CBoardSim> m_pSim;
    CVXSDKInternal* m_pEngine = nullptr;
    // Outlives the engine, which is deleted in TearDown.
    CRecordingMainHandler m_Handler{&m_pEngine};
};

}  // namespace enginetest

namespace enginetest {

// Lines recorded by event handlers on whichever thread dispatches.
class CEventLog {
public:
    void Add(const std::string& line) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Lines.push_back(line);
        }
        m_Cv.notify_all();
    }
    bool WaitFor(size_t n, int timeoutMs = kWaitMs) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Lines.size() >= n; });
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Lines;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    std::vector<std::string> m_Lines;
};

// A wide text as a narrow string (ASCII texts only), "(null)" for none.
inline std::string Text(const wchar_t* text) {
    if (!text) return "(null)";
    std::string s;
    for (; *text; ++text) s += static_cast<char>(*text);
    return s;
}

inline std::string Text(const char* text) { return text ? std::string(text) : "(null)"; }

// Joins values with commas.
template <class... T>
std::string Join(const T&... values) {
    std::ostringstream s;
    int n = 0;
    ((s << (n++ ? "," : "") << values), ...);
    return s.str();
}

}  // namespace enginetest
