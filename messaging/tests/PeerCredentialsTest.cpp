// Owner checks of loopback peers: the socket-diagnostics and /proc/net/tcp
// lookups, and both sides of the connection manager refusing a peer of
// another user (a forked child that drops to uid 65534; these need root and
// skip otherwise).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ConnectionManager.h"
#include "ErrorLog.h"
#include "PeerCredentials.h"
#include "PrivateNamespaces.h"
#include "ServerTestUtil.h"

using namespace PeerCredentials;
using namespace servertest;

namespace {

// Both directions use these 16 bytes, written without a terminating zero. The forked listener
// sends them and ConnectClientObject expects them, while the server test registers under them and
// finds its port by them.
const unsigned char kHandshake[16] = {'P', 'e', 'e', 'r', 'C', 'h', 'e', 'c', 'k', '-', 'h', 's', '-', '0', '0', '1'};
// Doubles as the group id in DropToOtherUser and is the uid that the lookups must report for
// FOREIGN sockets.
const uid_t kOtherUid = 65534;

const char* const kSampleTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0 100 0 0 10 0\n"
    "   1: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2 1 0 100 0 0 10 0\n"
    "   2: 00000000:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000    33        0 3 1 0 100 0 0 10 0\n"
    "   3: 0100007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001        0 4 1 0 20 4 30 10 -1\n"
    "   4: 0100007F:2710 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 5 1 0 100 0 0 10 0\n"
    "   5: 0100007F:2710 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1002        0 6 1 0 100 0 0 10 0\n"
    "garbage line\n";

// Network byte order, the form of s_addr. On a little-endian host this is 0x0100007F, the same
// number as in the table text.
uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

// The order matters: groups and gid can be changed only while the process is still root, so setuid
// comes last. The change can't be undone and covers the whole process, so it is called just in
// forked children.
bool DropToOtherUser() {
    return setgroups(0, nullptr) == 0 && setgid(kOtherUid) == 0 && setuid(kOtherUid) == 0;
}

}  // namespace

// Eight lines go in and six entries come out. Entries keep the order of the rows, so the index
// equals the number in the "sl" column.
TEST(PeerCredentialsTableTest, ParsesRowsAndSkipsOthers) {
    const std::vector<STcpSocketEntry> table = ParseTcpTable(kSampleTable);
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table[0].localAddress, Loopback());
    EXPECT_EQ(table[0].localPort, 8080);
    EXPECT_EQ(table[0].state, TCP_STATE_LISTEN);
    EXPECT_EQ(table[0].uid, 1000u);
    EXPECT_EQ(table[3].remotePort, 8080);
    // Ports are compared in host order: 0xD431 is 54321, read from the text with no byte swap.
    EXPECT_EQ(table[3].localPort, 0xD431);
    EXPECT_EQ(table[3].state, 1);
}

TEST(PeerCredentialsTableTest, ListenerLookup) {
    const std::vector<STcpSocketEntry> table = ParseTcpTable(kSampleTable);
    // No row has this uid, so the first check below can pass only if the lookup stored an owner.
    uid_t owner = 12345;
    // The exact address wins over the wildcard listener on the same port.
    ASSERT_TRUE(FindListenerOwner(table, Loopback(), 8080, &owner));
    EXPECT_EQ(owner, 1000u);
    // Only the wildcard listener: it serves loopback connections too.
    ASSERT_TRUE(FindListenerOwner(table, Loopback(), 80, &owner));
    EXPECT_EQ(owner, 33u);
    // Two listeners of different owners on one port: not decidable.
    EXPECT_FALSE(FindListenerOwner(table, Loopback(), 10000, &owner));
    // Nothing listens there; an established socket is not a listener.
    EXPECT_FALSE(FindListenerOwner(table, Loopback(), 0xD431, &owner));
}

// The match needs both ends of the connection. Row 3 is found as local port 0xD431 with remote
// port 8080, and changing just the remote port to 8081 must find nothing.
TEST(PeerCredentialsTableTest, PeerSocketLookup) {
    const std::vector<STcpSocketEntry> table = ParseTcpTable(kSampleTable);
    uid_t owner = 0;
    ASSERT_TRUE(FindSocketOwner(table, Loopback(), 0xD431, Loopback(), 8080, &owner));
    EXPECT_EQ(owner, 1001u);
    EXPECT_FALSE(FindSocketOwner(table, Loopback(), 0xD431, Loopback(), 8081, &owner));
}

// All three sockets belong to this process, so the owner check must pass seen from either end of
// the connection.
TEST(PeerCredentialsLiveTest, OwnListenerAndOwnClientAreTrusted) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = Loopback();
    socklen_t length = sizeof local;
    // The port is still zero from memset, so the kernel picks a free one. getsockname below then
    // writes it into local, which connect uses as its target.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length), 0);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the connection through the listen backlog, so connect returns before
    // accept is called and one thread can play both ends.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    const int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(IsServerTrusted(client));
    EXPECT_TRUE(IsClientTrusted(accepted));
    // A descriptor whose peer can't be determined counts as refused, not as accepted.
    EXPECT_FALSE(IsServerTrusted(-1));
    EXPECT_FALSE(IsClientTrusted(listener));  // not connected
    close(accepted);
    close(client);
    close(listener);
}

class ForeignPeerTest : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so nothing is forked without the needed
    // rights.
    void SetUp() override {
        if (!testenv::MayActAsOtherUsers()) GTEST_SKIP() << "needs root to run a peer as another user";
    }
};

// The child listens as uid 65534 while the parent acts as client. portPipe carries the chosen port
// to the parent. donePipe carries no data: the parent closing its write end is the signal to stop.
TEST_F(ForeignPeerTest, ClientRefusesAListenerOfAnotherUser) {
    int portPipe[2], donePipe[2];
    ASSERT_EQ(pipe(portPipe), 0);
    ASSERT_EQ(pipe(donePipe), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Async-signal-safe calls only, then _exit.
        close(portPipe[0]);
        // The child has to give up its own copy of the write end. Otherwise its read end would not
        // report a hang-up when the parent closes the other copy.
        close(donePipe[1]);
        // Each failing step has its own exit code, 3 to 6, which shows up in the status printed at
        // the end of the test.
        if (!DropToOtherUser()) _exit(3);
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local;
        std::memset(&local, 0, sizeof local);
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            _exit(4);
        const unsigned short port = ntohs(local.sin_port);
        if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(5);
        // Serve the handshake correctly, so only the owner check can refuse.
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {donePipe[0], POLLIN, 0}};
            // poll reports a hang-up in revents even though only POLLIN was asked for. The 20
            // second limit ends the child should the parent's signal not come.
            if (poll(fds, 2, 20000) <= 0 || fds[1].revents) _exit(0);
            const int connection = accept(listener, nullptr, nullptr);
            if (connection >= 0) {
                if (write(connection, kHandshake, 16) != 16) _exit(6);
            }
        }
    }
    // With the parent's copy closed, a child that exits early makes the read below return 0 and
    // fail the assertion instead of blocking.
    close(portPipe[1]);
    close(donePipe[0]);
    unsigned short port = 0;
    ASSERT_EQ(read(portPipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));

    // Created ahead of the connection attempt, so it is in place when the refusal is logged.
    CLogRecorder log;
    {
        CConnectionManager manager;
        CSmartPointer<CClientObject> client(new CClientObject(2));
        EXPECT_FALSE(manager.ConnectClientObject(client, "127.0.0.1", port, kHandshake, true));
        EXPECT_FALSE(client->IsConnected());
    }
    // The child sent the right 16 bytes, yet a refusal because of the owner is logged under the
    // same code as a wrong handshake.
    EXPECT_TRUE(log.Contains(ERRLOG_CONNECT_HANDSHAKE_MISMATCH));

    // This wakes the child's poll and has to come before waitpid, which would otherwise wait until
    // the child's 20 second limit ran out.
    close(donePipe[1]);
    close(portPipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

namespace {

// Connects from a child, as another user or not, and reports what the server
// did: exit 0 when it closed without sending anything, 1 when the handshake
// came, 2 on a time-out, above 2 on a failure of the child itself.
int ConnectFromChild(unsigned short port, bool otherUser) {
    // Returns -1 when fork or waitpid fails or a signal ended the child, so that can't be confused
    // with an exit code.
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (otherUser && !DropToOtherUser()) _exit(3);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer;
        std::memset(&peer, 0, sizeof peer);
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) _exit(4);
        pollfd pfd = {fd, POLLIN, 0};
        // Both arriving data and a close by the server make the socket readable, and recv then
        // tells them apart.
        if (poll(&pfd, 1, 10000) <= 0) _exit(2);
        char buffer[16];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // An orderly close gives 0 and a reset gives -1. Both count as closed without a handshake,
        // while a single received byte is enough for 1.
        _exit(n > 0 ? 1 : 0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST_F(ForeignPeerTest, ServerRefusesAClientOfAnotherUser) {
    CConnectionManager manager;
    CTestServer server(kHandshake);
    manager.RegisterServer(&server, false, 0, "127.0.0.1", true, true);
    const unsigned short port = manager.GetServerPort(kHandshake);
    ASSERT_NE(port, 0);

    // The same-user run after this one is the control: it shows that the port does serve the
    // handshake, so the 0 here comes from the refusal and not from a dead listener.
    EXPECT_EQ(ConnectFromChild(port, true), 0);   // closed before the handshake
    EXPECT_EQ(ConnectFromChild(port, false), 1);  // same user: the handshake comes
    // Neither child sends anything, so even the accepted connection must not leave a registration
    // behind.
    EXPECT_TRUE(server.RegistrationIds().empty());
    // The manager was given the server's address, and server, declared later, is destroyed first.
    // It therefore has to be unregistered while it still exists.
    manager.UnregisterServer(&server);
}

// --- Socket diagnostics against /proc/net/tcp ----------------------------------

namespace {

enum class EOwner { OWN, FOREIGN, NONE };

// Where the listener is bound: 127.0.0.1, any IPv4 address, or any IPv6
// address (which also takes IPv4 connections).
enum class EBound { LOOPBACK, ANY, ANY_IPV6 };

// The name also becomes the suffix of the test's name, so it must be unique and made of characters
// googletest allows there.
struct SOwnerCase {
    const char* name;
    EOwner owner;
    EBound bound;
};
// googletest finds this through the argument's namespace and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const SOwnerCase& c, std::ostream* os) { *os << c.name; }

// A listener and a client connected to it on 127.0.0.1, made in this process
// (OWN) or in a child running as another user (FOREIGN); NONE gives ports that
// nobody uses (a bound socket that neither listens nor connects).
class CLoopbackSockets {
public:
    // Failures leave m_Valid false, so a user must check it before using the ports. For FOREIGN
    // the sockets exist only in the child, which reports the two ports through a pipe and keeps
    // the sockets open until the destructor closes m_Done.
    CLoopbackSockets(EOwner owner, EBound bound) : m_Bound(bound) {
        if (pipe(m_Done) != 0) return;
        if (owner == EOwner::OWN) {
            m_Valid = Make(true);
            return;
        }
        if (owner == EOwner::NONE) {
            // The bound socket stays open, which keeps the port reserved, so no other process can
            // start listening there during the test.
            m_Valid = Make(false);
            m_uClientPort = m_uListenerPort;  // no connection has this port either
            return;
        }
        int ports[2];
        if (pipe(ports) != 0) return;
        m_Child = fork();
        if (m_Child < 0) {
            close(ports[0]);
            close(ports[1]);
            return;
        }
        if (m_Child == 0) {
            // Async-signal-safe calls only, then _exit.
            close(m_Done[1]);
            close(ports[0]);
            if (!DropToOtherUser() || !Make(true)) _exit(3);
            const unsigned short both[2] = {m_uListenerPort, m_uClientPort};
            if (write(ports[1], both, sizeof both) != sizeof both) _exit(4);
            char c;
            // Nothing is ever written to this pipe. The read blocks until the parent closes its
            // end, then returns 0, and a signal merely restarts it.
            while (read(m_Done[0], &c, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(ports[1]);
        unsigned short both[2] = {0, 0};
        // A child that failed exits without writing, which gives a read of 0 bytes and leaves
        // m_Valid false.
        m_Valid = read(ports[0], both, sizeof both) == static_cast<ssize_t>(sizeof both);
        m_uListenerPort = both[0];
        m_uClientPort = both[1];
        close(ports[0]);
    }
    // The write end is closed before waitpid because the child exits only on that signal, so the
    // reverse order would wait forever. In the parent of a FOREIGN child the three descriptors are
    // still -1 and are skipped.
    ~CLoopbackSockets() {
        close(m_Done[1]);
        close(m_Done[0]);
        if (m_Child > 0) waitpid(m_Child, nullptr, 0);
        for (int fd : {m_iListener, m_iClient, m_iAccepted})
            if (fd >= 0) close(fd);
    }

    bool m_Valid = false;
    unsigned short m_uListenerPort = 0;
    unsigned short m_uClientPort = 0;

private:
    // Runs in the process that is to own the sockets. It binds to a port picked by the kernel, and
    // with listenAndConnect also connects a client and accepts it.
    bool Make(bool listenAndConnect) {
        sockaddr_in local;
        std::memset(&local, 0, sizeof local);
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(m_Bound == EBound::LOOPBACK ? INADDR_LOOPBACK : INADDR_ANY);
        if (m_Bound == EBound::ANY_IPV6) {
            m_iListener = socket(AF_INET6, SOCK_STREAM, 0);
            // IPV6_V6ONLY has to be off before bind for the IPv6 listener to take the client's
            // IPv4 connection.
            const int no = 0;
            sockaddr_in6 any;
            std::memset(&any, 0, sizeof any);
            any.sin6_family = AF_INET6;
            socklen_t length = sizeof any;
            if (m_iListener < 0 || setsockopt(m_iListener, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no) != 0 ||
                bind(m_iListener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
                getsockname(m_iListener, reinterpret_cast<sockaddr*>(&any), &length) != 0)
                return false;
            // Only the port moves over, both fields being in network order. The client below still
            // connects with an IPv4 address.
            local.sin_port = any.sin6_port;
        } else {
            m_iListener = socket(AF_INET, SOCK_STREAM, 0);
            socklen_t length = sizeof local;
            if (m_iListener < 0 || bind(m_iListener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                getsockname(m_iListener, reinterpret_cast<sockaddr*>(&local), &length) != 0)
                return false;
        }
        m_uListenerPort = ntohs(local.sin_port);
        if (!listenAndConnect) return true;
        if (listen(m_iListener, 4) != 0) return false;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_iClient = socket(AF_INET, SOCK_STREAM, 0);
        if (m_iClient < 0 || connect(m_iClient, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
        socklen_t length = sizeof local;
        m_iAccepted = accept(m_iListener, nullptr, nullptr);
        // From here local holds the client's own address instead of the listener's, so
        // m_uListenerPort must have been taken before.
        if (getsockname(m_iClient, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
        m_uClientPort = ntohs(local.sin_port);
        return m_iAccepted >= 0;
    }

    EBound m_Bound;
    int m_Done[2] = {-1, -1};
    pid_t m_Child = -1;
    int m_iListener = -1, m_iClient = -1, m_iAccepted = -1;
};

class OwnerLookupTest : public ::testing::TestWithParam<SOwnerCase> {};

}  // namespace

// Puts the same two questions to both sources, who listens on the port and who owns the client end
// of the connection, and checks each answer against the known owner.
TEST_P(OwnerLookupTest, DiagnosticsAndProcFileAgree) {
    const SOwnerCase& c = GetParam();
    if (c.owner == EOwner::FOREIGN && !testenv::MayActAsOtherUsers())
        GTEST_SKIP() << "needs root to run a peer as another user";
    // Without this probe a host lacking IPv6 would fail the m_Valid assertion instead of skipping
    // the case.
    if (c.bound == EBound::ANY_IPV6) {
        const int probe = socket(AF_INET6, SOCK_STREAM, 0);
        if (probe < 0) GTEST_SKIP() << "no IPv6 on this host";
        close(probe);
    }
    CLoopbackSockets sockets(c.owner, c.bound);
    ASSERT_TRUE(sockets.m_Valid);
    const ELookup expected = c.owner == EOwner::NONE ? ELookup::NOT_FOUND : ELookup::FOUND;
    const uid_t expectedUid = c.owner == EOwner::FOREIGN ? kOtherUid : geteuid();

    // An IPv6 listener is not among the IPv4 sockets whatever its owner: the
    // client's connection to it is.
    const ELookup listenerExpected = c.bound == EBound::ANY_IPV6 ? ELookup::NOT_FOUND : expected;
    // The two start values differ from each other, so results that were not stored can't pass as
    // agreement.
    uid_t byDiagnostics = 12345, byProcFile = 54321;
    ASSERT_EQ(FindListenerOwnerByDiagnostics(Loopback(), sockets.m_uListenerPort, &byDiagnostics), listenerExpected);
    ASSERT_EQ(FindListenerOwnerByProcFile(Loopback(), sockets.m_uListenerPort, &byProcFile), listenerExpected);
    if (listenerExpected == ELookup::FOUND) {
        EXPECT_EQ(byDiagnostics, expectedUid);
        EXPECT_EQ(byProcFile, expectedUid);
    }

    // Reset, so an owner left from the listener lookup can't pass for the result of the socket
    // lookup.
    byDiagnostics = 12345, byProcFile = 54321;
    // Asked from the client's side: its port is the local one and the listener's the remote one.
    // This socket is IPv4 even when the listener is IPv6, hence expected and not listenerExpected.
    ASSERT_EQ(FindSocketOwnerByDiagnostics(Loopback(), sockets.m_uClientPort, Loopback(), sockets.m_uListenerPort,
                                           &byDiagnostics),
              expected);
    ASSERT_EQ(FindSocketOwnerByProcFile(Loopback(), sockets.m_uClientPort, Loopback(), sockets.m_uListenerPort,
                                        &byProcFile),
              expected);
    if (expected == ELookup::FOUND) {
        EXPECT_EQ(byDiagnostics, expectedUid);
        EXPECT_EQ(byProcFile, expectedUid);
    }
}

INSTANTIATE_TEST_SUITE_P(Owners, OwnerLookupTest,
                         ::testing::Values(SOwnerCase{"OwnListener", EOwner::OWN, EBound::LOOPBACK},
                                           SOwnerCase{"ForeignListener", EOwner::FOREIGN, EBound::LOOPBACK},
                                           SOwnerCase{"NoListener", EOwner::NONE, EBound::LOOPBACK},
                                           SOwnerCase{"OwnListenerOnAnyAddress", EOwner::OWN, EBound::ANY},
                                           SOwnerCase{"ForeignListenerOnAnyAddress", EOwner::FOREIGN, EBound::ANY},
                                           SOwnerCase{"OwnIpv6ListenerTakingIpv4", EOwner::OWN, EBound::ANY_IPV6}),
                         [](const ::testing::TestParamInfo<SOwnerCase>& info) { return std::string(info.param.name); });
