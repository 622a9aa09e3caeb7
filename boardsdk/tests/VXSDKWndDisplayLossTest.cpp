// Window handles against an X server that closes the connection under them:
// XCB writes without MSG_NOSIGNAL, so the write that follows such a close
// raises SIGPIPE. The handle's operations fail instead of ending the program,
// and leave the thread's signal state as it was.
//
// The stand-in server listens on an abstract socket of a display number of
// its own. It answers the connection setup and shuts its reading side
// before the reply: every request the client sends afterwards meets a
// closed connection (EPIPE), with no timing involved.
#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "ThreadDisplayTesting.h"
#include "VXSDKTypes.h"
#include "VXSDKWnd.h"

namespace {

bool ReadAll(int fd, unsigned char* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = read(fd, data + done, length - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

size_t Pad4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Listens on the abstract socket of the first free display number from
// `first` (socket `flags` added); -1 when none is free. `display` receives
// the display's name.
int ListenOnFreeDisplay(int first, int flags, int backlog, std::string& display) {
    for (int number = first; number < first + 1000; ++number) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
        if (fd < 0) return -1;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path + 1, path.data(), path.size());
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, backlog) == 0) {
            display = ":" + std::to_string(number);
            return fd;
        }
        close(fd);
    }
    return -1;
}

class CClosingXServer {
public:
    ~CClosingXServer() {
        if (m_Thread.joinable()) m_Thread.join();
        for (int fd : m_Connections) close(fd);
        if (m_iListen >= 0) close(m_iListen);
    }

    // Listens on a free display number from 4000 and serves `connections`
    // connections, one after the other.
    bool Start(int connections) {
        m_iListen = ListenOnFreeDisplay(4000, 0, 1, m_sDisplay);
        if (m_iListen < 0) return false;
        m_Thread = std::thread([this, connections] {
            for (int i = 0; i < connections && Serve(); ++i) {
            }
        });
        return true;
    }

    const std::string& Display() const { return m_sDisplay; }
    // Connections whose setup was answered.
    int Answered() const { return m_iAnswered.load(); }

private:
    bool Serve() {
        pollfd listening = {m_iListen, POLLIN, 0};
        if (poll(&listening, 1, 30000) != 1) return false;
        const int fd = accept4(m_iListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return false;
        m_Connections.push_back(fd);
        // Setup request: byte order, pad, major, minor, name length, data
        // length, pad; then the padded authorisation name and data.
        unsigned char request[12];
        if (!ReadAll(fd, request, sizeof request) || request[0] != 'l') return false;
        const size_t nameLength = request[6] | (request[7] << 8);
        const size_t dataLength = request[8] | (request[9] << 8);
        std::string authorisation(Pad4(nameLength) + Pad4(dataLength), '\0');
        if (!authorisation.empty() &&
            !ReadAll(fd, reinterpret_cast<unsigned char*>(&authorisation[0]), authorisation.size()))
            return false;
        shutdown(fd, SHUT_RD);
        // Success, protocol 11.0, 8 words: ids from 0x00200000 under mask
        // 0x001FFFFF, maximum request length 65535, no vendor, screens or
        // pixmap formats, least significant byte first, keycodes 8 to 255.
        const unsigned char reply[40] = {1, 0, 11, 0, 0, 0, 8, 0,           //
                                         0, 0, 0, 0, 0, 0, 0x20, 0,          //
                                         0xFF, 0xFF, 0x1F, 0, 0, 0, 0, 0,    //
                                         0, 0, 0xFF, 0xFF, 0, 0, 0, 0,       //
                                         32, 32, 8, 255, 0, 0, 0, 0};
        // Counted before it goes out: the client may be done with the reply,
        // and the test reading the count, before this thread runs again.
        ++m_iAnswered;
        if (write(fd, reply, sizeof reply) == static_cast<ssize_t>(sizeof reply)) return true;
        --m_iAnswered;
        return false;
    }

    int m_iListen = -1;
    std::vector<int> m_Connections;  // the server thread's until the join
    std::string m_sDisplay;
    std::atomic<int> m_iAnswered{0};
    std::thread m_Thread;
};

// A server that takes connections (they wait in its queue) and never answers
// their setup, as one busy resetting can.
class CSilentXServer {
public:
    ~CSilentXServer() { Stop(); }

    bool Start() {
        m_iListen = ListenOnFreeDisplay(5000, SOCK_NONBLOCK, 8, m_sDisplay);
        return m_iListen >= 0;
    }
    const std::string& Display() const { return m_sDisplay; }

    // Takes every connection made so far off the queue; returns how many
    // there have been in all.
    int Connections() {
        for (;;) {
            const int fd = accept4(m_iListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            m_Connections.push_back(fd);
        }
        return static_cast<int>(m_Connections.size());
    }

    // Closes everything: a connect still waiting for its setup fails.
    void Stop() {
        Connections();
        for (int fd : m_Connections) close(fd);
        m_Connections.clear();
        if (m_iListen >= 0) close(m_iListen);
        m_iListen = -1;
    }

private:
    int m_iListen = -1;
    std::vector<int> m_Connections;
    std::string m_sDisplay;
};

// Points DISPLAY at the stand-in and XAUTHORITY at a file that does not exist.
class CDisplayScope {
public:
    explicit CDisplayScope(const std::string& display) {
        Save("DISPLAY", m_bHadDisplay, m_sDisplay);
        Save("XAUTHORITY", m_bHadAuthority, m_sAuthority);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XAUTHORITY", (testenv::Root() + "/no-xauthority").c_str(), 1);
    }
    ~CDisplayScope() {
        Restore("DISPLAY", m_bHadDisplay, m_sDisplay);
        Restore("XAUTHORITY", m_bHadAuthority, m_sAuthority);
    }

private:
    static void Save(const char* name, bool& had, std::string& value) {
        const char* current = getenv(name);
        had = current != nullptr;
        if (had) value = current;
    }
    static void Restore(const char* name, bool had, const std::string& value) {
        if (had) {
            setenv(name, value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    bool m_bHadDisplay = false, m_bHadAuthority = false;
    std::string m_sDisplay, m_sAuthority;
};

bool SigPipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

bool SigPipeBlocked() {
    sigset_t mask;
    sigemptyset(&mask);
    return pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 && sigismember(&mask, SIGPIPE) == 1;
}

struct SOperationCase {
    const char* name;
    int connections;  // X connections the operation opens
    // Runs the operation on window 0x00200001; true when it failed as it
    // does without a display.
    std::function<bool()> failed;
};
void PrintTo(const SOperationCase& c, std::ostream* os) { *os << c.name; }

class DisplayLossTest : public ::testing::TestWithParam<SOperationCase> {};

TEST_P(DisplayLossTest, OperationFailsWithoutSigPipeAndLeavesTheSignalMaskAlone) {
    ASSERT_FALSE(SigPipeBlocked());
    CClosingXServer server;
    ASSERT_TRUE(server.Start(GetParam().connections));
    CDisplayScope scope(server.Display());
    EXPECT_TRUE(GetParam().failed());  // the process is still here
    EXPECT_EQ(server.Answered(), GetParam().connections);
    EXPECT_FALSE(SigPipeBlocked());
    EXPECT_FALSE(SigPipePending());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, DisplayLossTest,
    ::testing::Values(SOperationCase{"Ancestors", 1, [] { return CVXSDKWnd(0x00200001).GetParents().empty(); }},
                      SOperationCase{"Rectangle", 2,
                                     [] {
                                         tagRECT rect = {};
                                         return !CVXSDKWnd(0x00200001).GetWindowRect(rect) && rect.left == 0;
                                     }},
                      SOperationCase{"ScreenToClient", 2,
                                     [] {
                                         int x = 5, y = 7;
                                         CVXSDKWnd window;
                                         window.SetWindow(0x00200001);
                                         return window.ScreenToClient(x, y) && x == 5 && y == 7;
                                     }}),
    [](const ::testing::TestParamInfo<SOperationCase>& info) { return std::string(info.param.name); });

// A SIGPIPE that was pending on the thread before the operation is not the
// operation's to take: it is still pending afterwards.
TEST(DisplayLossPendingTest, SigPipePendingBeforeTheOperationStaysPending) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t previous;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe, &previous), 0);
    ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
    ASSERT_TRUE(SigPipePending());
    {
        CClosingXServer server;
        ASSERT_TRUE(server.Start(1));
        CDisplayScope scope(server.Display());
        EXPECT_TRUE(CVXSDKWnd(0x00200001).GetParents().empty());
        EXPECT_EQ(server.Answered(), 1);
    }
    EXPECT_TRUE(SigPipePending());
    EXPECT_TRUE(SigPipeBlocked());
    const timespec none = {0, 0};
    EXPECT_EQ(sigtimedwait(&pipe, nullptr, &none), SIGPIPE);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// A display whose server does not answer the setup fails the operation once
// the connect has waited its bound, and while that connect is still pending
// the thread's next operation fails at once, without a second connect.
TEST(DisplayConnectBoundTest, AServerThatDoesNotAnswerFailsTheOperationsAfterTheBound) {
    CSilentXServer server;
    ASSERT_TRUE(server.Start());
    ThreadDisplayTesting::SetConnectTimeout(100);
    std::promise<std::vector<bool>> results;
    std::future<std::vector<bool>> done = results.get_future();
    std::thread worker;
    {
        CDisplayScope scope(server.Display());
        worker = std::thread([&results] {
            std::vector<bool> failed;
            tagRECT rect = {};
            failed.push_back(!CVXSDKWnd(0x00200001).GetWindowRect(rect));
            failed.push_back(!CVXSDKWnd(0x00200001).GetWindowRect(rect));
            int x = 5, y = 7;
            CVXSDKWnd().ScreenToClient(x, y);
            failed.push_back(x == 5 && y == 7);
            results.set_value(failed);
        });
        // Without a bound the operation waits as long as the server does:
        // the test gives it far longer than the bound, then ends the wait by
        // closing the server.
        const bool finished = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(finished) << "the operation still waits for the server";
        EXPECT_EQ(server.Connections(), 1);
        server.Stop();
        worker.join();
        if (finished) {
            EXPECT_EQ(done.get(), (std::vector<bool>{true, true, true}));
        }
    }
    ThreadDisplayTesting::SetConnectTimeout(0);
    EXPECT_FALSE(SigPipeBlocked());
}

}  // namespace
