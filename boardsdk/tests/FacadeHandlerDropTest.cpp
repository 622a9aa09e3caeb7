// Dropping an event handler while the delivering thread is inside one of its
// calls: the drop returns only once that call has ended, so the handler can
// be deleted right after, and a handler that drops itself from inside its
// own call is not kept waiting for itself. One row per way of dropping a
// handler (the SDK2 handler cleared or replaced, an SDK3 handler removed).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "EngineSimSupport.h"
#include "VXSDK2.h"
#include "VXSDK3.h"

using namespace enginetest;

namespace {

// Where a handler's board-status call stops until the test lets it go.
struct SCallGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool bEntered = false;
    bool bReleased = false;
    // Set by the thread that dropped the handler once the drop returned.
    std::atomic<bool> bDropReturned{false};
    // What the handler saw as its call ended.
    std::atomic<bool> bCallEnded{false};
    std::atomic<bool> bDropReturnedBeforeCallEnded{false};

    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return bEntered; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        bReleased = true;
        changed.notify_all();
    }
};

// A board-status handler of both SDKs whose first call waits at the gate,
// then writes to the handler itself: after a drop that returned too early
// that is a write to freed memory.
class CGatedHandler : public CVXSDK2EventHandler, public CVXSDK3EventHandler {
public:
    explicit CGatedHandler(SCallGate& gate) : m_Gate(gate) {}
    void OnVXSDKBoardStatusChange() override {
        if (m_bCalled.exchange(true)) return;
        {
            std::unique_lock<std::mutex> lock(m_Gate.mutex);
            m_Gate.bEntered = true;
            m_Gate.changed.notify_all();
            m_Gate.changed.wait(lock, [&] { return m_Gate.bReleased; });
        }
        m_iCallsEnded.fetch_add(1);
        m_Gate.bDropReturnedBeforeCallEnded.store(m_Gate.bDropReturned.load());
        m_Gate.bCallEnded.store(true);
    }

private:
    SCallGate& m_Gate;
    std::atomic<bool> m_bCalled{false};
    std::atomic<int> m_iCallsEnded{0};
};

// A handler that drops itself (through `drop`) from inside its first call.
class CSelfDroppingHandler : public CVXSDK2EventHandler, public CVXSDK3EventHandler {
public:
    explicit CSelfDroppingHandler(CEventLog& log) : m_Log(log) {}
    void OnVXSDKBoardStatusChange() override {
        if (m_bCalled.exchange(true)) {
            m_Log.Add("called again");
            return;
        }
        m_Drop(this);
        m_Log.Add("dropped");
    }
    std::function<void(CSelfDroppingHandler*)> m_Drop;

private:
    CEventLog& m_Log;
    std::atomic<bool> m_bCalled{false};
};

// Records each board-status call.
class CLoggingHandler : public CVXSDK2EventHandler, public CVXSDK3EventHandler {
public:
    explicit CLoggingHandler(CEventLog& log) : m_Log(log) {}
    void OnVXSDKBoardStatusChange() override { m_Log.Add("other"); }

private:
    CEventLog& m_Log;
};

// One way of holding and dropping a handler: a facade whose engine delivers
// events at once on the delivering thread, the handler registered, and the
// drop. `other` is registered by the drop (SDK2 replacement) or beside the
// dropped handler (SDK3), and is called by later events.
class CDropper {
public:
    virtual ~CDropper() = default;
    virtual CVXSDKInternal* Engine() = 0;
    // Fetches the first board list (its status event runs on this thread,
    // before any handler is registered).
    virtual void FetchBoards() = 0;
    virtual void Register(CGatedHandler* handler) = 0;
    virtual void Register(CSelfDroppingHandler* handler) = 0;
    virtual void Drop(CVXSDK2EventHandler* sdk2, CVXSDK3EventHandler* sdk3) = 0;
};

class CSdk2Dropper : public CDropper {
public:
    explicit CSdk2Dropper(CLoggingHandler* replacement) : m_pReplacement(replacement) {}
    CVXSDKInternal* Engine() override { return m_Sdk.GetVXSDKInternal(); }
    void FetchBoards() override { EXPECT_EQ(m_Sdk.VXSDKGetBoardCount(), 3); }
    void Register(CGatedHandler* handler) override { m_Sdk.SetEventHandler(handler); }
    void Register(CSelfDroppingHandler* handler) override { m_Sdk.SetEventHandler(handler); }
    void Drop(CVXSDK2EventHandler*, CVXSDK3EventHandler*) override { m_Sdk.SetEventHandler(m_pReplacement); }

private:
    CVXSDK2 m_Sdk{true};
    CLoggingHandler* m_pReplacement;
};

class CSdk3Dropper : public CDropper {
public:
    explicit CSdk3Dropper(CLoggingHandler* beside) : m_pBeside(beside) {}
    CVXSDKInternal* Engine() override { return m_Sdk.GetVXSDKInternal(); }
    void FetchBoards() override {
        int count = 0;
        EXPECT_EQ(m_Sdk.VXSDKGetBoardCount(count), 0);
        EXPECT_EQ(count, 3);
    }
    void Register(CGatedHandler* handler) override { Add(handler); }
    void Register(CSelfDroppingHandler* handler) override { Add(handler); }
    void Drop(CVXSDK2EventHandler*, CVXSDK3EventHandler* handler) override {
        EXPECT_EQ(m_Sdk.RemoveEventHandler(handler), 0);
    }

private:
    void Add(CVXSDK3EventHandler* handler) {
        EXPECT_EQ(m_Sdk.AddEventHandler(handler), 0);
        if (m_pBeside) {
            EXPECT_EQ(m_Sdk.AddEventHandler(m_pBeside), 0);
        }
    }
    CVXSDK3 m_Sdk;
    CLoggingHandler* m_pBeside;
};

struct SDropCase {
    const char* pszName;
    // Builds the dropper; `other` is the replacement or the handler beside,
    // null for none.
    std::function<std::unique_ptr<CDropper>(CLoggingHandler* other)> make;
    bool bWithOther;
};

void PrintTo(const SDropCase& dropCase, std::ostream* out) { *out << dropCase.pszName; }

const SDropCase kDropCases[] = {
    {"Sdk2Cleared", [](CLoggingHandler*) { return std::unique_ptr<CDropper>(new CSdk2Dropper(nullptr)); }, false},
    {"Sdk2Replaced", [](CLoggingHandler* other) { return std::unique_ptr<CDropper>(new CSdk2Dropper(other)); }, true},
    {"Sdk3Removed", [](CLoggingHandler*) { return std::unique_ptr<CDropper>(new CSdk3Dropper(nullptr)); }, false},
    {"Sdk3RemovedBesideAnother",
     [](CLoggingHandler* other) { return std::unique_ptr<CDropper>(new CSdk3Dropper(other)); }, true},
};

class FacadeHandlerDropTest : public EngineSimTest, public ::testing::WithParamInterface<SDropCase> {
protected:
    std::unique_ptr<CDropper> Connect(CLoggingHandler* other) {
        StartSim();
        std::unique_ptr<CDropper> dropper = GetParam().make(GetParam().bWithOther ? other : nullptr);
        EXPECT_TRUE(m_pSim->WaitForRegisteredCount(1, kWaitMs));
        dropper->FetchBoards();
        return dropper;
    }
};

TEST_P(FacadeHandlerDropTest, DropWaitsForTheCallInProgressSoTheHandlerMayBeDeletedRightAfter) {
    CEventLog otherLog;
    CLoggingHandler other(otherLog);
    std::unique_ptr<CDropper> dropper = Connect(&other);
    SCallGate gate;
    CGatedHandler* handler = new CGatedHandler(gate);
    dropper->Register(handler);

    // Board 3 becomes connected: the delivering thread enters the handler.
    ASSERT_TRUE(m_pSim->SetBoardStatus(3, 0));
    ASSERT_TRUE(gate.WaitEntered());
    std::thread dropping([&] {
        dropper->Drop(handler, handler);
        gate.bDropReturned.store(true);
        delete handler;
    });
    EXPECT_TRUE(WaitUntil([&] { return CVXSDKInternalTesting::WaitingHandlerDrops(*dropper->Engine()) == 1; }, kWaitMs))
        << "the drop waits for the call in progress";
    EXPECT_FALSE(gate.bDropReturned.load());
    gate.Release();
    dropping.join();
    EXPECT_TRUE(gate.bCallEnded.load());
    EXPECT_FALSE(gate.bDropReturnedBeforeCallEnded.load()) << "the drop returned while its handler still ran";
    EXPECT_EQ(CVXSDKInternalTesting::WaitingHandlerDrops(*dropper->Engine()), 0);

    // Later events reach the handler that stays (or replaced it) and no other.
    if (GetParam().bWithOther) {
        const size_t before = otherLog.Lines().size();
        ASSERT_TRUE(m_pSim->SetBoardStatus(3, 4));
        EXPECT_TRUE(otherLog.WaitFor(before + 1));
    }
}

TEST_P(FacadeHandlerDropTest, HandlerDroppingItselfFromInsideItsCallIsNotKeptWaiting) {
    CEventLog otherLog;
    CLoggingHandler other(otherLog);
    std::unique_ptr<CDropper> dropper = Connect(&other);
    CEventLog log;
    CSelfDroppingHandler handler(log);
    handler.m_Drop = [&](CSelfDroppingHandler* self) { dropper->Drop(self, self); };
    dropper->Register(&handler);

    ASSERT_TRUE(m_pSim->SetBoardStatus(3, 0));
    ASSERT_TRUE(log.WaitFor(1)) << "the drop from inside the handler's own call returns";
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"dropped"});
    EXPECT_EQ(CVXSDKInternalTesting::WaitingHandlerDrops(*dropper->Engine()), 0);

    // A second event a moment later (dispatched once the flush after it has
    // been answered): the dropped handler is not called again.
    dropper->Engine()->SendFlushMessage();
    const size_t otherBefore = otherLog.Lines().size();
    ASSERT_TRUE(m_pSim->SetBoardStatus(3, 4));
    dropper->Engine()->SendFlushMessage();
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"dropped"});
    if (GetParam().bWithOther) {
        EXPECT_EQ(otherLog.Lines().size(), otherBefore + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Drops, FacadeHandlerDropTest, ::testing::ValuesIn(kDropCases),
                         [](const ::testing::TestParamInfo<SDropCase>& info) { return info.param.pszName; });

}  // namespace
