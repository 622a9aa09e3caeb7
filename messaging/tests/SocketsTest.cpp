// Socket wrappers, socket events and the handshake I/O of messaging sockets,
// on real sockets bound to 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "ExceptionBase.h"
#include "FramesTestUtil.h"
#include "MessagingSocket.h"
#include "RowPrinter.h"
#include "SocketBase.h"
#include "ThreadBase.h"

using framestest::Bytes;

namespace {

// Drives the socket wrappers over real loopback sockets: how poll results become event bits, how
// timed reads and writes end, and how connecting, binding and multicast succeed or fail. The
// readiness tests switch a socket to non-blocking mode, bring about a state, often with raw system
// calls, and read it back through WaitBits. The handshake tests are built on a TcpPair, whose
// listener also supplies the port the client dials. Tests that check logging create their scoped
// logger before the action that logs. The multicast test skips itself where the host cannot carry
// it.
double SecondsOf(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Waits on a socket's event and returns its event bits (0 on time-out).
unsigned char WaitBits(CSocketBase& socket, unsigned timeoutMs = 5000) {
    LINUX_EVENT_HANDLE* handles[1] = {socket.GetSocketEvent()->GetNativeEvent()};
    // The result is the index of the ready handle, so with one handle 0 is success and anything
    // else, a time-out included, gives an empty mask.
    if (CThreadBase::WaitForEvents(handles, 1, timeoutMs) != 0) return 0;
    return socket.GetSocketEvent()->GetEventMask();
}

// A listener on an ephemeral loopback port.
std::unique_ptr<CServerSocket> Listener() {
    std::unique_ptr<CServerSocket> server(new CServerSocket(AF_INET, SOCK_STREAM, 0, false));
    server->ListenForIncomingConnectionsOnPort(0, CSocketBase::LOCALHOST_ADDRESS, true);
    return server;
}

// A port on which nobody listens (bound once, then released).
unsigned short ClosedPort() {
    // The temporary listener lives until the end of the full expression, so the port is read
    // before the destructor gives it up.
    return Listener()->GetBoundPort();
}

// A connected loopback TCP pair: client messaging socket and accepted server end.
struct TcpPair {
    // Declared first because the constructor body needs a listening port, and members are
    // destroyed in reverse order, so the listener outlives both ends.
    std::unique_ptr<CServerSocket> server = Listener();
    CSmartPointer<MessagingSocketIntf> client;
    CSmartPointer<MessagingSocketIntf> accepted;
    TcpPair() {
        // Connecting before Accept works on one thread: the kernel completes the handshake for a
        // listening socket and queues the connection until Accept fetches it.
        CMessagingSocket::CreateClient(&client, CSocketBase::LOCALHOST_ADDRESS, server->GetBoundPort(), AF_INET,
                                       SOCK_STREAM, 0, true);
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot
        // be used in a constructor. A failed pair therefore still reaches the test body.
        EXPECT_FALSE(client.IsNull());
        CMessagingSocket::CreateWrapper(&accepted, server->Accept());
        EXPECT_FALSE(accepted.IsNull());
    }
};

// --- Event masks ----------------------------------------------------------

struct PollMapCase {
    short poll;
    unsigned char bits;
};
void PrintTo(const PollMapCase& c, std::ostream* os) {
    rowprint::Fields(os, "poll", static_cast<int>(c.poll), "bits", static_cast<int>(c.bits));
}

class PollMapping : public ::testing::TestWithParam<PollMapCase> {};

TEST_P(PollMapping, MapsPollResultsToEventBits) {
    EXPECT_EQ(GetParam().bits, CSocketEvent::EventBitsFromPoll(GetParam().poll));
}

// Single bits add up: POLLHUP gives 1 and POLLOUT 4, while POLLIN brings the same 10 (2 + 8) as
// POLLPRI. So POLLIN | POLLOUT is 10 + 4 = 14 and POLLHUP | POLLIN is 1 + 10 = 11. An error
// replaces the rest instead of adding to it: POLLERR | POLLIN is 16, not 26.
INSTANTIATE_TEST_SUITE_P(Sockets, PollMapping,
                         ::testing::Values(PollMapCase{POLLIN | POLLOUT, 14}, PollMapCase{POLLERR | POLLIN, 16},
                                           PollMapCase{POLLNVAL, 16}, PollMapCase{POLLHUP, 1},
                                           PollMapCase{POLLPRI, 10}, PollMapCase{POLLOUT, 4},
                                           PollMapCase{POLLHUP | POLLIN, 11}, PollMapCase{0, 0}));

TEST(SocketEvents, MasksFromRealSocketStates) {
    framestest::SocketPair pair;
    CSocketBase idle(pair.Take(0));
    ASSERT_TRUE(idle.SetNonBlockingMode());
    EXPECT_EQ(CSocketEvent::WRITE_EVENT, WaitBits(idle));

    // One unread byte from the other end makes the socket readable, while its send buffer still
    // has room, so both conditions show in one mask.
    framestest::WriteAll(pair.fd[1], Bytes{1});
    EXPECT_EQ(14, WaitBits(idle));  // readable and writable: READ, ACCEPT, WRITE

    // A connect refused by the peer shows as an error.
    CSocketBase refused(AF_INET, SOCK_STREAM, 0, false);
    refused.SetNonBlockingMode();
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(ClosedPort());
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    // The return value is left unchecked because a non-blocking connect may return before its
    // outcome is known; the event is what the test looks at.
    connect(refused.GetSocket(), reinterpret_cast<sockaddr*>(&to), sizeof to);
    EXPECT_EQ(CSocketEvent::ERROR_EVENT, WaitBits(refused));

    // A descriptor closed behind the event's back (POLLNVAL) is an error too.
    framestest::SocketPair other;
    CSocketBase stale(other.Take(0));
    stale.SetNonBlockingMode();
    // No descriptor may be opened between this close and the wait: the kernel could hand out the
    // same number again and poll would see a live file.
    close(stale.GetSocket());
    EXPECT_EQ(CSocketEvent::ERROR_EVENT, WaitBits(stale));
}

TEST(SocketEvents, EachClassAsksForItsBits) {
    framestest::SocketPair pair;
    CSocketBase connection(pair.Take(0));
    connection.SetNonBlockingMode();
    // A connection asks for write readiness from the start, whereas the listener below must not
    // have POLLOUT in its mask.
    EXPECT_EQ(POLLIN | POLLPRI | POLLOUT | POLLERR | POLLHUP, connection.GetSocketEvent()->GetNativeEvent()->events);
    EXPECT_NE(0, fcntl(connection.GetSocket(), F_GETFL) & O_NONBLOCK);

    std::unique_ptr<CServerSocket> server = Listener();
    server->SetNonBlockingMode();
    EXPECT_EQ(POLLIN | POLLPRI | POLLERR | POLLHUP, server->GetSocketEvent()->GetNativeEvent()->events);

    // poll skips negative descriptors, so the event of an empty wrapper must carry -1. Read and
    // Write must fail with -1 too, even for a zero-length read, which could otherwise pass for an
    // end of stream.
    CSocketBase none(-1);
    none.SetNonBlockingMode();
    EXPECT_EQ(-1, none.GetSocketEvent()->GetNativeEvent()->fd);
    EXPECT_EQ(-1, none.Read(nullptr, 0));
    EXPECT_EQ(-1, none.Write("x", 1));
}

TEST(SocketEvents, WriteInterestFollowsTheLastSend) {
    framestest::SocketPair pair;
    CSocketBase socket(pair.Take(0));
    socket.SetNonBlockingMode();
    // A reference into the live handle, so the changes Write makes to the mask are seen without
    // fetching it again.
    short& events = socket.GetSocketEvent()->GetNativeEvent()->events;
    ASSERT_TRUE(events & POLLOUT);
    EXPECT_EQ(1, socket.Write("x", 1));
    // With POLLOUT still set, each wait on a socket with free buffer space would return at once
    // although nobody has anything to send.
    EXPECT_FALSE(events & POLLOUT);
    // Fill the socket until a send would block.
    std::vector<char> chunk(65536, 'y');
    int result;
    // Nobody reads the other end, so the buffers fill up and the non-blocking send finally fails.
    // errno is checked straight afterwards, before another call can change it.
    while ((result = socket.Write(chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {}
    EXPECT_EQ(EAGAIN, errno);
    EXPECT_TRUE(events & POLLOUT);
}

// --- Handshake I/O ----------------------------------------------------------

TEST(HandshakeIO, ReadFullyAndWriteFullyMoveExactly) {
    TcpPair tcp;
    const char text[] = "0123456789abcdef";
    // Sixteen characters go out and the terminating zero stays behind, so the comparison uses
    // memcmp with a length and not a string compare.
    EXPECT_TRUE(tcp.accepted->WriteFully(text, 16, 5000));
    char got[16];
    EXPECT_TRUE(tcp.client->ReadFully(got, 16, 5000));
    EXPECT_EQ(0, std::memcmp(text, got, 16));

    unsigned int address = 0;
    EXPECT_EQ(tcp.server->GetBoundPort(), tcp.client->GetPeerAddr(address));
    EXPECT_EQ(0x7F000001u, address);
}

TEST(HandshakeIO, ReadFullyFromSilentPeerTimesOutWithoutSpinning) {
    // An idle connection is writable, so a ReadFully that waited with this mask would wake at
    // once, find no data and loop until its time ran out.
    TcpPair tcp;
    // The new connection still asks for write readiness on its own event.
    ASSERT_TRUE(tcp.client->GetSocketEvent()->GetNativeEvent()->events & POLLOUT);
    char got[16];
    const double wall0 = SecondsOf(CLOCK_MONOTONIC);
    const double cpu0 = SecondsOf(CLOCK_PROCESS_CPUTIME_ID);
    EXPECT_FALSE(tcp.client->ReadFully(got, 16, 400));
    const double wall = SecondsOf(CLOCK_MONOTONIC) - wall0;
    const double cpu = SecondsOf(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    // The lower bound leaves 50 ms of slack under the 400 ms limit. Processor time must stay below
    // a quarter of the elapsed time, about 100 ms for a wait of 400 ms, which a busy loop would
    // exceed.
    EXPECT_GE(wall, 0.35);
    EXPECT_LT(wall, 10.0);
    EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " s over " << wall << " s";
}

TEST(HandshakeIO, ReadFullyEndsWhenThePeerClosesEarly) {
    TcpPair tcp;
    ASSERT_TRUE(tcp.accepted->WriteFully("0123456789", 10, 5000));
    tcp.accepted.Release();  // closes the server end
    char got[16];
    const auto start = std::chrono::steady_clock::now();
    // Ten of the sixteen bytes arrive before the end of the stream. The limit is 30 s and the test
    // demands an answer within 10 s, so the failure must come from the close and not from the
    // time-out.
    EXPECT_FALSE(tcp.client->ReadFully(got, 16, 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(HandshakeIO, WriteFullyToAClosedPeerLogsAndFails) {
    framestest::CScopedLogger log;
    TcpPair tcp;
    tcp.accepted.Release();
    // 64 MiB is meant to exceed what the socket buffers take in, so the write cannot finish before
    // the closed peer is noticed.
    std::vector<char> data(64 << 20, 'z');
    EXPECT_FALSE(tcp.client->WriteFully(data.data(), static_cast<unsigned>(data.size()), 5000));
    ASSERT_EQ(1u, log.Texts().size());
    EXPECT_EQ("CMessagingSocket::WriteFully: Error writting to socket", log.Texts()[0]);
}

TEST(HandshakeIO, WriteFullyToAPeerThatDoesNotReadTimesOut) {
    TcpPair tcp;
    std::vector<char> data(64 << 20, 'z');
    const auto start = std::chrono::steady_clock::now();
    // The accepted end stays open but is never read. Once the buffers are full only the 300 ms
    // limit can end the call.
    EXPECT_FALSE(tcp.client->WriteFully(data.data(), static_cast<unsigned>(data.size()), 300));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// --- Creation, connect, bind ----------------------------------------------------

TEST(SocketCreation, CreateClientToAClosedPortGivesNullAndLogs) {
    framestest::CScopedLogger log;
    CSmartPointer<MessagingSocketIntf> client;
    CMessagingSocket::CreateClient(&client, CSocketBase::LOCALHOST_ADDRESS, ClosedPort(), AF_INET, SOCK_STREAM, 0,
                                   true);
    EXPECT_TRUE(client.IsNull());
    ASSERT_EQ(1u, log.Texts().size());
    // The system error number is part of the text, and the missing message is written out as
    // <null>.
    EXPECT_EQ("Exception (Error code = " + std::to_string(ECONNREFUSED) + ") : <null>\n", log.Texts()[0]);
}

TEST(SocketCreation, NullHostsAndDescriptors) {
    CSmartPointer<MessagingSocketIntf> client;
    CMessagingSocket::CreateClient(&client, nullptr, 1, AF_INET, SOCK_STREAM, 0, true);
    EXPECT_TRUE(client.IsNull());
    CSmartPointer<MessagingSocketIntf> wrapper;
    CMessagingSocket::CreateWrapper(&wrapper, -1);
    EXPECT_TRUE(wrapper.IsNull());

    EXPECT_EQ(INADDR_NONE, CSocketBase::GetClientIPAddress(nullptr));
    EXPECT_EQ(htonl(0x7F000001u), CSocketBase::GetClientIPAddress("127.0.0.1"));
    CDatagramSocket datagram(AF_INET, SOCK_DGRAM, 0);
    EXPECT_EQ(-1, datagram.SendTo(nullptr, 9, "x", 1));
}

TEST(SocketCreation, BindingAnExactPortInUseThrows) {
    std::unique_ptr<CServerSocket> first = Listener();
    const unsigned short port = first->GetBoundPort();
    CServerSocket second(AF_INET, SOCK_STREAM, 0, false);
    try {
        // The last argument demands exactly this port. The first listener has to stay alive up to
        // here, or the port would be free and nothing would be thrown.
        second.ListenForIncomingConnectionsOnPort(port, CSocketBase::LOCALHOST_ADDRESS, true);
        FAIL() << "no exception";
    } catch (const CSocketException& e) {
        EXPECT_EQ(EADDRINUSE, e.GetErrorCode());
        EXPECT_EQ(ET_SOCKET_ERROR, e.GetExceptionType());
    }
}

TEST(SocketCreation, PortSearchMovesOnAndDefaultsToLoopback) {
    std::unique_ptr<CServerSocket> first = Listener();
    const unsigned short port = first->GetBoundPort();
    // The search goes upwards, and above 65535 there is no port left to find.
    if (port == 65535) GTEST_SKIP() << "no port above the ephemeral one";
    CServerSocket second(AF_INET, SOCK_STREAM, 0, false);
    // With false as the last argument a busy port is passed over instead of throwing, and the null
    // host must end up as the loopback address, which getsockname confirms below.
    second.ListenForIncomingConnectionsOnPort(port, nullptr, false);
    EXPECT_GT(second.GetBoundPort(), port);

    sockaddr_in local;
    socklen_t length = sizeof local;
    ASSERT_EQ(0, getsockname(second.GetSocket(), reinterpret_cast<sockaddr*>(&local), &length));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), local.sin_addr.s_addr);
}

// --- Multicast --------------------------------------------------------------------

TEST(Multicast, DatagramRoundTripStaysOnTheHost) {
    const char* group = "239.255.43.21";
    std::unique_ptr<CMulticastSocket> receiver;
    std::unique_ptr<CMulticastSocket> sender;
    try {
        // Ask for another interface and TTL: the loopback and 0 are used anyway.
        receiver.reset(new CMulticastSocket(group, 0, nullptr, 4));
        sender.reset(new CMulticastSocket(group, 0, "0.0.0.0", 32));
    } catch (const CExceptionBase& e) {
        GTEST_SKIP() << "multicast unavailable (error " << e.GetErrorCode() << ")";
    }
    for (CMulticastSocket* s : {receiver.get(), sender.get()}) {
        int ttl = -1;
        socklen_t length = sizeof ttl;
        ASSERT_EQ(0, getsockopt(s->GetSocket(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &length));
        // A TTL of 0 keeps multicast datagrams on this host, whatever the constructor was given (4
        // and 32 above).
        EXPECT_EQ(0, ttl);
        in_addr interface;
        // getsockopt overwrites the length with the size it returned, so it is set again for the
        // next option.
        length = sizeof interface;
        ASSERT_EQ(0, getsockopt(s->GetSocket(), IPPROTO_IP, IP_MULTICAST_IF, &interface, &length));
        EXPECT_EQ(htonl(INADDR_LOOPBACK), interface.s_addr);
    }
    // Without write interest the wait below can end only for incoming data or an error. A writable
    // datagram socket would otherwise report at once and add the write bit.
    ASSERT_TRUE(receiver->SetNonBlockingModeNoWriteEvent());
    EXPECT_EQ(POLLIN | POLLPRI | POLLERR | POLLHUP, receiver->GetSocketEvent()->GetNativeEvent()->events);

    sockaddr_in local;
    socklen_t length = sizeof local;
    // The receiver was bound to port 0, so the port the system chose has to be asked for before
    // anything can be sent to it.
    ASSERT_EQ(0, getsockname(receiver->GetSocket(), reinterpret_cast<sockaddr*>(&local), &length));
    const unsigned short port = ntohs(local.sin_port);

    const char payload[] = "ping-frames";
    // sizeof counts the terminating zero: 11 characters make 12 bytes.
    const int sent = sender->SendTo(group, port, payload, sizeof payload);
    if (sent < 0) GTEST_SKIP() << "multicast send failed (errno " << errno << ")";
    ASSERT_EQ(static_cast<int>(sizeof payload), sent);

    ASSERT_EQ(CSocketEvent::READ_EVENT | CSocketEvent::ACCEPT_EVENT, WaitBits(*receiver, 5000));
    char got[64];
    ASSERT_EQ(static_cast<int>(sizeof payload), receiver->Read(got, sizeof got));
    EXPECT_EQ(0, std::memcmp(payload, got, sizeof payload));
}

}  // namespace
