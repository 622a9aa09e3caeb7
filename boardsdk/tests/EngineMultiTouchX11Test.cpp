// The multi-touch event (message 285) from the simulated board service: its
// contacts arrive in the coordinates of their window, a real nested window
// on the X server (Xvfb in CI); without a display, or for window 0, the
// positions are only truncated toward zero.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EngineSimSupport.h"
#include "XTestDisplay.h"

using namespace enginetest;

namespace {

// Flattens the contacts into one line, separated by spaces, so that a test can compare a whole
// event as a string. Of the ten floats only v[0], v[1], v[2] and v[9] are written; a change in
// v[3] to v[8] would go unnoticed here.
std::string Describe(CVXSDKContactList& contacts) {
    std::string text;
    for (int i = 0; i < contacts.GetCount(); ++i) {
        CVXSDKContact contact;
        contacts.GetAt(i, contact);
        CVXSDKWnd window;
        VXSDK_CONTACT_STATE state;
        unsigned long id;
        int data;
        float v[10];
        contact.GetContactData(window, state, id, data, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
        text += (i ? " " : "") + Join(window.GetWindow(), state, id, data, v[0], v[1], v[2], v[9]);
    }
    return text;
}

// Its log lines start with "2 " and those of CContactHandler3 with "3 ", which shows which of the
// two handlers received the event.
class CContactHandler2 : public CVXSDK2AdvancedEventHandler {
public:
    explicit CContactHandler2(CEventLog& log) : m_Log(log) {}
    void OnMultiPointContact(CVXSDKContactList& contacts) override { m_Log.Add("2 " + Describe(contacts)); }

private:
    CEventLog& m_Log;
};

class CContactHandler3 : public CVXSDK3AdvancedEventHandler {
public:
    explicit CContactHandler3(CEventLog& log) : m_Log(log) {}
    void OnMultiPointContact(CVXSDKContactList& contacts) override { m_Log.Add("3 " + Describe(contacts)); }

private:
    CEventLog& m_Log;
};

// Each field gets a different value, so swapped fields show up in the text. 4.5 and 9.5 are exact
// in binary and need no rounding when compared.
boardsim::SContact Contact(uint32_t window, float x, float y) {
    boardsim::SContact contact;
    contact.uWindow = window;
    contact.iState = 2;
    contact.uContactId = 7;
    contact.iExtra = 3;
    contact.values[0] = x;
    contact.values[1] = y;
    contact.values[2] = 4.5f;
    contact.values[9] = 9.5f;
    return contact;
}

// Pushes one message 285 and returns what the two handlers received.
std::vector<std::string> Deliver(CVXSDKInternal& engine, boardsim::CBoardSim& sim,
                                 const std::vector<boardsim::SContact>& contacts) {
    // Declared before the handlers, which keep a reference to it, and so destroyed after them.
    CEventLog log;
    CContactHandler2 sdk2(log);
    CContactHandler3 sdk3(log);
    engine.SetVXSDK2AdvancedEventHandler(&sdk2);
    engine.AddVXSDK3AdvancedEventHandler(&sdk3);
    sim.PushEvent(285, boardsim::EncodeContacts(contacts));
    // One line is expected from each handler. A failure here does not return early, so the
    // handlers below are still unregistered before they go out of scope.
    EXPECT_TRUE(log.WaitFor(2));
    engine.SetVXSDK2AdvancedEventHandler(nullptr);
    engine.RemoveVXSDK3AdvancedEventHandler(&sdk3);
    return log.Lines();
}

class EngineMultiTouchTest : public XTestDisplay {
protected:
    void SetUp() override {
        XTestDisplay::SetUp();
        RemovePortFile();
    }
    void TearDown() override {
        // The engine goes first, while the simulator, a member of the fixture, still exists.
        // Deleting null is harmless when a test never called Connect.
        delete m_pEngine;
        m_pEngine = nullptr;
        XTestDisplay::TearDown();
    }

    // The simulator has to be listening before the engine is constructed, because the connection
    // is checked right after the constructor.
    boardsim::CBoardSim& Connect() {
        m_pSim.reset(new boardsim::CBoardSim());
        EXPECT_TRUE(m_pSim->Start()) << m_pSim->LastError();
        m_pEngine = new CVXSDKInternal(nullptr, 2);
        EXPECT_TRUE(m_pEngine->IsConnected());
        EXPECT_TRUE(m_pSim->WaitForRegisteredCount(1, kWaitMs));
        return *m_pSim;
    }

    std::unique_ptr<boardsim::CBoardSim> m_pSim;
    CVXSDKInternal* m_pEngine = nullptr;
};

}  // namespace

TEST_F(EngineMultiTouchTest, ContactsArriveInTheirWindowsCoordinates) {
    const xcb_window_t top = Create(Root(), 40, 20, 400, 300, 0);
    const xcb_window_t nested = Create(top, 10, 5, 200, 100, 0);
    xcb_map_window(m_pConnection, top);
    xcb_map_window(m_pConnection, nested);
    // xcb buffers requests, so the windows have to reach the server before a contact refers to
    // them.
    Sync();
    boardsim::CBoardSim& sim = Connect();

    // The nested window starts at (50, 25) on the screen; window 0 is not
    // shifted, only truncated toward zero.
    const std::vector<std::string> lines =
        Deliver(*m_pEngine, sim, {Contact(nested, 100.7f, 50.2f), Contact(0, 100.7f, 50.2f), Contact(0, -3.7f, 2.9f)});
    // For the nested window 100.7 - 50 = 50.7 gives 50 and 50.2 - 25 = 25.2 gives 25. For window
    // 0, -3.7 gives -3, where rounding down would give -4, and 2.9 gives 2, not 3.
    const std::string expected = Join(nested, 2, 7, 3, 50, 25, 4.5, 9.5) + " " + Join(0, 2, 7, 3, 100, 50, 4.5, 9.5) +
                                 " " + Join(0, 2, 7, 3, -3, 2, 4.5, 9.5);
    // The order counts too: the SDK2 handler is expected before the SDK3 one.
    EXPECT_EQ(lines, (std::vector<std::string>{"2 " + expected, "3 " + expected}));
}

TEST(EngineMultiTouchNoDisplayTest, ContactsAreOnlyTruncatedWithoutADisplay) {
    // Set before any thread of the engine exists and restored after it is gone.
    const char* display = getenv("DISPLAY");
    // Copied because changing the environment may invalidate the pointer from getenv; afterwards
    // the pointer only tells whether the variable was set.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    RemovePortFile();
    {
        boardsim::CBoardSim sim;
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        // Declared after the simulator, so it is destroyed before it.
        CVXSDKInternal engine(nullptr, 2);
        ASSERT_TRUE(sim.WaitForRegisteredCount(1, kWaitMs));
        EXPECT_EQ(Deliver(engine, sim, {Contact(0x400001, 100.7f, 50.2f)}),
                  (std::vector<std::string>{"2 " + Join(0x400001, 2, 7, 3, 100, 50, 4.5, 9.5),
                                            "3 " + Join(0x400001, 2, 7, 3, 100, 50, 4.5, 9.5)}));
    }
    // A variable that was unset at the start stays unset, rather than becoming an empty string.
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}
