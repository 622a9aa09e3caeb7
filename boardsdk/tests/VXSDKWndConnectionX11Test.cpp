// The X connection behind the window handles' operations: one per thread,
// kept from the thread's first operation to its end, and replaced when the
// server it reached is gone (a restarted server answers the next operation).
// The connections are seen from outside the handles, as the sockets open in
// this process.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "VXSDKWnd.h"
#include "XTestDisplay.h"

extern char** environ;

namespace {

// The inode numbers of the sockets open in this process.
std::set<std::string> OpenSockets() {
    std::set<std::string> sockets;
    for (const auto& open : OpenSocketDescriptors()) sockets.insert(open.second);
    return sockets;
}

std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> rest;
    for (const std::string& s : a)
        if (!b.count(s)) rest.insert(s);
    return rest;
}

std::string RectText(const tagRECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

class WindowConnectionTest : public XTestDisplay {};

TEST_F(WindowConnectionTest, OperationsOfAThreadShareOneConnectionThatEndsWithTheThread) {
    const xcb_window_t top = Create(Root(), 40, 20, 400, 300, 0);
    const xcb_window_t nested = Create(top, 10, 5, 200, 100, 0);
    std::set<std::string> before, afterFirst, afterAll;
    std::vector<std::string> rects;
    std::thread worker([&] {
        before = OpenSockets();
        CVXSDKWnd window(nested);
        tagRECT rect = {};
        EXPECT_TRUE(window.GetWindowRect(rect));
        rects.push_back(RectText(rect));
        afterFirst = OpenSockets();
        for (int i = 0; i < 5; ++i) {
            window.SetWindow(nested);
            EXPECT_EQ(window.GetParents(), (std::set<unsigned long>{top}));
            int x = 100, y = 50;
            EXPECT_TRUE(window.ScreenToClient(x, y));
            rects.push_back(std::to_string(x) + "," + std::to_string(y));
        }
        afterAll = OpenSockets();
    });
    worker.join();
    const std::set<std::string> afterThread = OpenSockets();

    EXPECT_EQ(rects, (std::vector<std::string>{"50,25,250,125", "50,25", "50,25", "50,25", "50,25", "50,25"}));
    const std::set<std::string> opened = Minus(afterFirst, before);
    ASSERT_EQ(opened.size(), 1u) << "the first operation leaves exactly one connection open";
    EXPECT_EQ(afterAll, afterFirst) << "later operations use it and open no other";
    EXPECT_EQ(afterThread.count(*opened.begin()), 0u) << "it is closed when the thread ends";
}

// A private X server on a display number of its own, started and stopped by
// the test.
class CPrivateXServer {
public:
    ~CPrivateXServer() { Stop(); }

    // Starts Xvfb on `number`, or on a free number when it is negative, and
    // waits until it accepts clients.
    bool Start(int number) {
        int ready[2];
        if (pipe(ready) != 0) return false;
        std::vector<std::string> args = {"Xvfb"};
        if (number >= 0) args.push_back(":" + std::to_string(number));
        for (const char* a : {"-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24"}) args.push_back(a);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_Pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        if (spawned != 0) {
            m_Pid = -1;
            close(ready[0]);
            return false;
        }
        // The server writes its display number when it is ready.
        std::string text;
        char c;
        pollfd wait = {ready[0], POLLIN, 0};
        while (poll(&wait, 1, 20000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') text += c;
        close(ready[0]);
        if (text.empty()) {
            Stop();  // the number was taken, or the server failed
            return false;
        }
        m_iNumber = std::atoi(text.c_str());
        return true;
    }

    void Stop() {
        if (m_Pid <= 0) return;
        kill(m_Pid, SIGTERM);
        int status;
        waitpid(m_Pid, &status, 0);
        m_Pid = -1;
    }

    // Starts Xvfb on the first free number from `first`: away from the low
    // numbers that servers started on any free number take, so that a test
    // that restarts its server on its number does not find it taken.
    bool StartFrom(int first) {
        for (int number = first; number < first + 100; ++number)
            if (Start(number)) return true;
        return false;
    }

    int Number() const { return m_iNumber; }
    std::string Display() const { return ":" + std::to_string(m_iNumber); }

private:
    pid_t m_Pid = -1;
    int m_iNumber = -1;
};

// A top-level window at (x, y) with a child at (5, 6) in it, made through a
// connection of its own, which stays open (the windows with it) until Close.
class CTopLevel {
public:
    CTopLevel(const std::string& display, int x, int y) {
        m_pConnection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_pConnection)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_pConnection)).data;
        m_uWindow = xcb_generate_id(m_pConnection);
        xcb_create_window(m_pConnection, XCB_COPY_FROM_PARENT, m_uWindow, screen->root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), 100, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0,
                          nullptr);
        m_uChild = xcb_generate_id(m_pConnection);
        xcb_create_window(m_pConnection, XCB_COPY_FROM_PARENT, m_uChild, m_uWindow, 5, 6, 20, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        free(xcb_get_input_focus_reply(m_pConnection, xcb_get_input_focus(m_pConnection), nullptr));
    }
    ~CTopLevel() { Close(); }
    void Close() {
        if (m_pConnection) xcb_disconnect(m_pConnection);
        m_pConnection = nullptr;
    }
    xcb_window_t Window() const { return m_uWindow; }
    xcb_window_t Child() const { return m_uChild; }

private:
    xcb_connection_t* m_pConnection = nullptr;
    xcb_window_t m_uWindow = 0;
    xcb_window_t m_uChild = 0;
};

class CEnvironmentScope {
public:
    CEnvironmentScope(const char* name, const std::string& value) : m_sName(name) {
        const char* current = getenv(name);
        m_bHad = current != nullptr;
        if (m_bHad) m_sValue = current;
        setenv(name, value.c_str(), 1);
    }
    ~CEnvironmentScope() {
        if (m_bHad) {
            setenv(m_sName.c_str(), m_sValue.c_str(), 1);
        } else {
            unsetenv(m_sName.c_str());
        }
    }

private:
    std::string m_sName, m_sValue;
    bool m_bHad = false;
};

TEST(WindowConnectionRestartTest, AServerRestartedSinceTheLastOperationAnswersTheNextOne) {
    CPrivateXServer server;
    // Away from the numbers that servers started on any free number take:
    // the restart below needs this number again.
    if (!server.StartFrom(600)) {
        const char* ci = getenv("CI");
        if (ci && *ci) FAIL() << "Xvfb could not be started";
        GTEST_SKIP() << "no Xvfb";
    }
    CEnvironmentScope display("DISPLAY", server.Display());
    CEnvironmentScope authority("XAUTHORITY", testenv::Root() + "/no-xauthority");
    std::vector<std::string> rects;
    std::set<unsigned long> parents;
    xcb_window_t secondTop = 0;
    std::thread worker([&] {
        {
            CTopLevel first(server.Display(), 30, 40);
            tagRECT rect = {};
            EXPECT_TRUE(CVXSDKWnd(first.Window()).GetWindowRect(rect));
            rects.push_back(RectText(rect));
        }
        // The server goes and a new one takes the same display number; the
        // thread's connection reached the old one.
        server.Stop();
        ASSERT_TRUE(server.Start(server.Number()));
        CTopLevel second(server.Display(), 70, 60);
        secondTop = second.Window();
        // The first operation after the restart: the child's ancestors.
        CVXSDKWnd window;
        window.SetWindow(second.Child());
        parents = window.GetParents();
        tagRECT rect = {};
        EXPECT_TRUE(window.GetWindowRect(rect));
        rects.push_back(RectText(rect));
    });
    worker.join();
    EXPECT_EQ(parents, (std::set<unsigned long>{secondTop}));
    EXPECT_EQ(rects, (std::vector<std::string>{"30,40,130,120", "75,66,95,76"}));
}

// A connection that is replaced takes what it was told with it: the first
// client of each server is handed the same window ids, so the window of the
// display the thread used before has the id of the new display's window.
TEST(WindowConnectionReplacedTest, AWindowOfTheFormerDisplayIsNotTakenForTheNewDisplaysWindowOfTheSameId) {
    CPrivateXServer former, next;
    if (!former.StartFrom(700) || !next.StartFrom(former.Number() + 1)) {
        const char* ci = getenv("CI");
        if (ci && *ci) FAIL() << "Xvfb could not be started";
        GTEST_SKIP() << "no Xvfb";
    }
    CEnvironmentScope authority("XAUTHORITY", testenv::Root() + "/no-xauthority");
    std::vector<std::string> rects;
    xcb_window_t formerTop = 0, nextTop = 0;
    std::thread worker([&] {
        tagRECT rect = {};
        CTopLevel first(former.Display(), 30, 40);
        CTopLevel second(next.Display(), 70, 60);
        formerTop = first.Window();
        nextTop = second.Window();
        {
            CEnvironmentScope display("DISPLAY", former.Display());
            EXPECT_TRUE(CVXSDKWnd(first.Window()).GetWindowRect(rect));
            rects.push_back(RectText(rect));
        }
        CEnvironmentScope display("DISPLAY", next.Display());
        EXPECT_TRUE(CVXSDKWnd(second.Window()).GetWindowRect(rect));
        rects.push_back(RectText(rect));
    });
    worker.join();
    EXPECT_EQ(formerTop, nextTop) << "the ids differ: the test shows less than it means to";
    EXPECT_EQ(rects, (std::vector<std::string>{"30,40,130,120", "70,60,170,140"}));
}

}  // namespace
