// Inter-program messaging between processes: the stand-in tool serves (or
// sends) in a process of its own, this test process is the other side.
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "PrivateNamespaces.h"
#include "ServerFinder.h"
#include "StandInSupport.h"
#include "TestEnv.h"
#include "libAppCommunicator.h"

namespace {

using standin::CStandIn;

// Only the number matters: the handshake is formed from the handle's value, so no window has to
// exist for it.
HWND Handle(uintptr_t value) { return reinterpret_cast<HWND>(value); }

// Tells the child which handle to serve and hands it the discovery port that
// standin::DiscoveryPort() gives this process. The entries of more come after these two.
std::vector<std::string> ServerEnv(uintptr_t handle, const std::vector<std::string>& more = {}) {
    std::vector<std::string> env = {"TOOL_STANDIN_HANDLE=" + std::to_string(handle),
                                    "TOOL_STANDIN_DISCOVERY_PORT=" + std::to_string(standin::DiscoveryPort())};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// A loopback TCP port at which nothing listens (bound once, then closed).
unsigned short DeadPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0 from the initialiser, so the kernel picks a free port; getsockname below
    // reads back which one.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // listen was never called and the port is given up here, so a connect to it is refused as long
    // as no other program binds it in the meantime.
    close(fd);
    return ntohs(address.sin_port);
}

// Counts the links in /proc/<pid>/fd whose target starts with "socket:", so it needs Linux. An
// unreadable folder, as after the end of the process, gives -1 and not 0.
int CountSocketsOf(pid_t pid) {
    int count = 0;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return -1;
    while (dirent* entry = readdir(dir)) {
        char target[256] = {0};
        const std::string link = folder + "/" + entry->d_name;
        // readlink writes no NUL; the zero-filled buffer and the byte held back end the text. It
        // fails on "." and "..", which are therefore not counted.
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0) ++count;
    }
    closedir(dir);
    return count;
}

// Waits (bounded) until count() is at most limit; the last count.
template <class F>
int SettlesAtMost(F count, int limit) {
    int now = count();
    // At most 2000 rounds of 10 ms, about 20 s. Connections are also closed on other threads and
    // in the other process, so a count may still be falling when the call that used them has
    // returned.
    for (int i = 0; i < 2000 && now > limit; ++i) {
        usleep(10000);
        now = count();
    }
    return now;
}

// Puts the server into a child process and keeps this process as the client. Each test takes a
// handle of its own, so that the port entry left by one test is not the one another test reads.
class ServerInOtherProcess : public ::testing::Test {
protected:
    void StartServer(uintptr_t handle, const std::vector<std::string>& more = {}) {
        m_uHandle = handle;
        ConvertHWNDToHandshake(Handle(handle), m_abHandshake);
        m_pServer.reset(new CStandIn(standin::Program(), {}, ServerEnv(handle, more)));
        // The port is read only after the child's "server" file is there. A failed ASSERT leaves
        // StartServer, not the test that called it.
        ASSERT_TRUE(m_pServer->WaitForFile("server"));
        ASSERT_NE(m_pServer->ServerPort(), 0);
    }
    uintptr_t m_uHandle = 0;
    unsigned char m_abHandshake[IPC_HANDSHAKE_LENGTH];
    std::unique_ptr<CStandIn> m_pServer;
};

TEST_F(ServerInOtherProcess, PostReachesTheServerThroughItsStoredPort) {
    StartServer(15);
    // The server stored its own port in the shared per-user entry.
    EXPECT_EQ(GetServerPortToPreference(m_abHandshake), m_pServer->ServerPort());
    int parameters[2] = {7, -8};
    // A post returns once its frame is written, so Messages has to wait for the line. The line
    // holds the handler's arity, the message (0xC24E is 49742), the count and the parameters.
    ASSERT_TRUE(CIPCClient::PostMessage(Handle(15), 0xC24E, parameters, 2));
    EXPECT_THAT(m_pServer->Messages(1), ::testing::ElementsAre("3 49742 2 7 -8"));
}

TEST_F(ServerInOtherProcess, SendReturnsAfterTheHandlerRan) {
    StartServer(3);
    int parameters[1] = {42};
    ASSERT_TRUE(CIPCClient::SendMessage(Handle(3), 273, parameters, 1));
    // No waiting: the acknowledgement came after the handler wrote its line.
    EXPECT_THAT(standin::ReadLines(m_pServer->File("messages")), ::testing::ElementsAre("3 273 1 42"));
    // A request with count 0 goes to the handler without parameters, hence the line "1 16" with
    // neither count nor values.
    ASSERT_TRUE(CIPCClient::SendMessage(m_abHandshake, 16, nullptr, 0, 5000));
    EXPECT_THAT(standin::ReadLines(m_pServer->File("messages")), ::testing::ElementsAre("3 273 1 42", "1 16"));
}

TEST_F(ServerInOtherProcess, SendWithoutAnswerInTimeFails) {
    // The delay of 3 s is far beyond the 200 ms that both sends below allow, so each gives up
    // before its acknowledgement can come.
    StartServer(4, {"TOOL_STANDIN_DELAY_MS=3000"});
    EXPECT_FALSE(CIPCClient::SendMessage(m_abHandshake, 5, nullptr, 0, 200));
    EXPECT_FALSE(CIPCClient::SendMessageTimeout(Handle(4), 5, 200, nullptr, 0, 0));
    // The handler still runs; the stored port stays (the connection worked).
    EXPECT_EQ(m_pServer->Messages(2).size(), 2u);
    EXPECT_EQ(GetServerPortToPreference(m_abHandshake), m_pServer->ServerPort());
}

TEST_F(ServerInOtherProcess, StaleStoredPortFailsOnceThenDiscoveryFindsTheServer) {
    StartServer(5);
    // Asks discovery directly first: where multicast does not work, the second post below could
    // not find the server and its failure would say nothing about the client.
    if (CServerFinder::FindServerPort("127.0.0.1", m_abHandshake, 4500) == 0)
        GTEST_SKIP() << "local multicast discovery unavailable here";
    WriteServerPortToPreference(m_abHandshake, DeadPort());
    // The refused connect clears the entry but does not fall back to discovery within the same
    // call, so message 1 is lost and only "1 2" is expected at the end.
    EXPECT_FALSE(CIPCClient::PostMessage(m_abHandshake, 1, nullptr, 0));
    EXPECT_EQ(GetServerPortToPreference(m_abHandshake), 0);  // cleared
    // The next call asks discovery and stores what it found.
    EXPECT_TRUE(CIPCClient::PostMessage(m_abHandshake, 2, nullptr, 0));
    EXPECT_EQ(GetServerPortToPreference(m_abHandshake), m_pServer->ServerPort());
    EXPECT_THAT(m_pServer->Messages(1), ::testing::ElementsAre("1 2"));
}

TEST_F(ServerInOtherProcess, StoredPortOfAnotherServerIsRefusedByHandshake) {
    StartServer(6);
    unsigned char other[IPC_HANDSHAKE_LENGTH];
    ConvertHWNDToHandshake(Handle(7), other);
    // The entry of handle 7 now names the server of handle 6. That listener belongs to the same
    // user and passes the owner check, so the handshake has to tell the two apart.
    WriteServerPortToPreference(other, m_pServer->ServerPort());
    EXPECT_FALSE(CIPCClient::SendMessage(other, 1, nullptr, 0, 2000));
    EXPECT_EQ(GetServerPortToPreference(other), 0);
}

TEST_F(ServerInOtherProcess, NoSocketIsLeftAfterManyPostsAndSends) {
    StartServer(8);
    int parameters[2] = {1, 2};
    // The first exchange creates the layer's manager and its threads.
    ASSERT_TRUE(CIPCClient::SendMessage(m_abHandshake, 1, parameters, 2, 5000));
    // Limit 0 cannot be reached while the manager keeps sockets of its own; the full wait then
    // passes and the settled number becomes the baseline.
    const int ownBefore = SettlesAtMost(standin::CountOwnSockets, 0);
    const int serverBefore = CountSocketsOf(m_pServer->Pid());
    // Rules out the -1 of an unreadable process, which would make the baseline useless.
    ASSERT_GE(serverBefore, 1);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(CIPCClient::PostMessage(m_abHandshake, 2, parameters, 2));
        ASSERT_TRUE(CIPCClient::SendMessage(m_abHandshake, 3, parameters, 2, 5000));
    }
    // 201 is the first send plus 100 posts and 100 sends. Waiting for all of them also keeps posts
    // that are still under way out of the socket counts below.
    EXPECT_EQ(m_pServer->Messages(201).size(), 201u);
    EXPECT_LE(SettlesAtMost(standin::CountOwnSockets, ownBefore), ownBefore);
    EXPECT_LE(SettlesAtMost([this] { return CountSocketsOf(m_pServer->Pid()); }, serverBefore), serverBefore);
}

TEST(NoServer, NoStoredPortAndNoAnswerFails) {
    unsigned char handshake[IPC_HANDSHAKE_LENGTH];
    ConvertHWNDToHandshake(Handle(999000111), handshake);
    // With no stored port the client asks discovery, so this call can take the whole discovery
    // wait before it fails.
    EXPECT_FALSE(CIPCClient::PostMessage(handshake, 1, nullptr, 0));
    EXPECT_EQ(GetServerPortToPreference(handshake), 0);
}

// ---------------------------------------------------------------- foreign user

// A folder outside the test's private root that the user nobody can use.
class ForeignUser : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip comes before anything is created. TearDown still runs after it and finds
        // m_sShared empty.
        if (!testenv::MayActAsOtherUsers()) GTEST_SKIP() << "needs root to run a peer as another user";
        char folder[] = "/tmp/launcher-foreign-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_sShared = folder;
        // mkdtemp creates the folder with mode 0700, which would shut the other user out.
        chmod(m_sShared.c_str(), 0777);
        m_sSettings = m_sShared + "/settings";
        mkdir(m_sSettings.c_str(), 0777);
        // The mode given to mkdir is reduced by the umask, so it is set again in full.
        chmod(m_sSettings.c_str(), 0777);
    }
    void TearDown() override {
        if (m_sShared.empty()) return;
        // FTW_DEPTH visits the contents before their folder, as remove needs an empty folder.
        // FTW_PHYS does not follow symbolic links, so nothing outside the folder is deleted.
        nftw(
            m_sShared.c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    // The child gets a settings folder of its own, so its port entries are not the ones this
    // process reads; the tests pass ports across by hand.
    std::vector<std::string> AsNobody(const std::vector<std::string>& more) {
        std::vector<std::string> env = {"TOOL_STANDIN_USER=nobody", "TOOL_STANDIN_SETTINGS=" + m_sSettings,
                                        "TOOL_STANDIN_DISCOVERY_PORT=" + std::to_string(standin::DiscoveryPort())};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }
    std::string m_sShared;
    std::string m_sSettings;
};

TEST_F(ForeignUser, ClientRefusesAServerOfAnotherUser) {
    CStandIn server(standin::Program(), {}, AsNobody({"TOOL_STANDIN_HANDLE=21"}), m_sShared);
    ASSERT_TRUE(server.WaitForFile("server")) << "the stand-in could not run as nobody";
    unsigned char handshake[IPC_HANDSHAKE_LENGTH];
    ConvertHWNDToHandshake(Handle(21), handshake);
    WriteServerPortToPreference(handshake, server.ServerPort());
    EXPECT_FALSE(CIPCClient::SendMessage(handshake, 1, nullptr, 0, 2000));
    EXPECT_EQ(GetServerPortToPreference(handshake), 0);
    // The failed send cleared the entry. Without writing it again the post would ask discovery
    // instead of meeting the foreign listener.
    WriteServerPortToPreference(handshake, server.ServerPort());
    EXPECT_FALSE(CIPCClient::PostMessage(handshake, 2, nullptr, 0));
    // Once the server is stopped it can write no further line, so an empty file is the final
    // result.
    server.Stop();
    EXPECT_TRUE(standin::ReadLines(server.File("messages")).empty());
}

TEST_F(ForeignUser, ServerRefusesAClientOfAnotherUser) {
    standin::CCountingReceiver counter;
    CIPCServer server(Handle(22), &counter);
    ASSERT_TRUE(server.IsServing());
    const std::string send = "TOOL_STANDIN_SEND=send 22 9 1";
    const std::string port = "TOOL_STANDIN_PORT=" + std::to_string(server.GetPort());

    CStandIn foreign(standin::Program(), {}, AsNobody({send, port}), m_sShared);
    int status = -1;
    ASSERT_TRUE(foreign.WaitForExit(&status));
    EXPECT_THAT(standin::ReadLines(foreign.File("result")), ::testing::ElementsAre("result 0"));
    EXPECT_EQ(counter.m_iCount.load(), 0);

    // The same client as this user is served.
    CStandIn own(standin::Program(), {}, {send, port});
    // The counterpart run uses the same send command and port, which shows that the refusal above
    // was due to the user and not to a wrong port or command.
    ASSERT_TRUE(own.WaitForExit(&status));
    EXPECT_THAT(standin::ReadLines(own.File("result")), ::testing::ElementsAre("result 1"));
    EXPECT_EQ(counter.m_iCount.load(), 1);
}

}  // namespace
