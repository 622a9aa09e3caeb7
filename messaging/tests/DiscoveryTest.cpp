// Local server discovery: the finder, FindServerPort, the periodic listener
// and the publisher, against raw UDP members of the group. Every test uses a
// group port of its own process and identifiers of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "DiscoveryTestUtil.h"
#include "ExceptionBase.h"
#include "ServerDiscoveryDatagrams.h"
#include "ServerFinder.h"
#include "ServerPublisherSocket.h"
#include "ShutdownDeadline.h"
#include "ShutdownDeadlineTesting.h"

using namespace discoverytest;

// The tests put hand-built datagrams on a multicast group and watch what the finder and the
// publisher do with them. In most fixture tests a raw member joins the group first, so that it can
// send datagrams and record the traffic, and only then does the side under test start. Results
// come back from other threads through a locked callback or a future. That a datagram was ignored
// is shown by a later datagram that must be handled, not by waiting for silence. The shutdown
// deadline and the discovery port outlive a single test, so the fixture resets both afterwards.
class CServerFinderTesting {
public:
    static const CMulticastSocket& Socket(const CServerFinder& finder) { return finder.GetMulticastSocket(); }
};

namespace {

struct SHandshake {
    unsigned char b[16];
};

// 16 bytes unique to this process and tag.
SHandshake MakeHandshake(const char* tag) {
    // The tag is padded or cut to 6 characters and the process id is zero-padded to 10 digits,
    // which makes 16 characters plus the terminator. Tag "late" in process 1234 gives "late
    // 0000001234". Only the first six characters of a tag count, so tags used together must differ
    // within them.
    char text[32];
    std::snprintf(text, sizeof text, "%-6.6s%010d", tag, static_cast<int>(getpid()));
    SHandshake h;
    // Exactly 16 bytes are copied, which leaves the terminator behind: a handshake is a plain byte
    // block, not a C string.
    std::memcpy(h.b, text, 16);
    return h;
}

// Collects the reported ports in order. Reports may come from the finder's thread while the test
// thread waits, so the list is touched only under the mutex. A port of 0 is stored like any other
// and counts as a report.
class CRecordingCallback : public CServerFinderCallbackIntf {
public:
    void OnServerPortFound(unsigned short port) override {
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Ports.push_back(port);
        }
        // The lock is released before the notification, so a woken waiter does not at once block
        // on the mutex again.
        m_Changed.notify_all();
    }
    // Returns at once if a report came in before the call, since the predicate looks at the list
    // and not at the notification. The report is read but not removed, so a second call yields the
    // same first port. After 10 seconds without a report it returns false and leaves the port as
    // it was.
    bool WaitReport(unsigned short* port) {
        std::unique_lock<std::mutex> guard(m_Mutex);
        if (!m_Changed.wait_for(guard, std::chrono::seconds(10), [&] { return !m_Ports.empty(); })) return false;
        *port = m_Ports.front();
        return true;
    }
    // Hands out a copy made under the lock, so the caller can compare it while further reports
    // arrive.
    std::vector<unsigned short> Ports() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Ports;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<unsigned short> m_Ports;
};

// Knows a fixed set of handshake strings.
class CTableCallback : public CServerPublisherCallbackIntf {
public:
    // The key is built with an explicit length of 16, so a zero byte inside a handshake would not
    // shorten it. There is no lock here: the table must be filled before a driver thread starts to
    // read it. Adding the same handshake again replaces its port.
    void Add(const SHandshake& h, unsigned short port) { m_Table[std::string(reinterpret_cast<const char*>(h.b), 16)] = port; }
    unsigned short GetServicePort(const unsigned char* handshakeString) override {
        auto it = m_Table.find(std::string(reinterpret_cast<const char*>(handshakeString), 16));
        // 0 stands for an unknown handshake. The lookup uses find, so a query never adds an entry
        // to the table.
        return it == m_Table.end() ? 0 : it->second;
    }

private:
    std::map<std::string, unsigned short> m_Table;
};

// Drives a publisher as the listening thread would: ProcessQuery whenever
// its socket is readable.
class CPublisherDriver {
public:
    // The publisher and the wake pipe are both in place before the thread starts, because the
    // thread uses them from its first pass.
    explicit CPublisherDriver(CServerPublisherCallbackIntf* callback)
        : m_Publisher(callback, CSocketBase::LOCALHOST_ADDRESS) {
        if (pipe(m_aWake) != 0) m_aWake[0] = m_aWake[1] = -1;
        m_Thread = std::thread([this] {
            for (;;) {
                pollfd fds[2] = {{m_Publisher.GetSocket(), POLLIN, 0}, {m_aWake[0], POLLIN, 0}};
                // An interrupted poll is simply tried again; the revents fields mean nothing after
                // a failure.
                if (poll(fds, 2, -1) < 0) continue;
                // The wake pipe is looked at before the publisher's socket, so a request to stop
                // wins over queries still queued.
                if (fds[1].revents) return;
                try {
                    // The poll has no timeout and the pipe was quiet, so the event is on the
                    // publisher's socket. An exception ends the loop here, because one that left
                    // the thread function would terminate the whole test program.
                    m_Publisher.ProcessQuery();
                } catch (CExceptionBase&) {
                    return;
                }
            }
        });
    }
    // Wakes the thread through the pipe and joins it before anything is closed. The members are
    // destroyed only after this body, so the thread cannot touch a destroyed publisher or a
    // descriptor number that has been given out again.
    ~CPublisherDriver() {
        const char byte = 'q';
        ssize_t ignored = write(m_aWake[1], &byte, 1);
        (void)ignored;
        m_Thread.join();
        close(m_aWake[0]);
        close(m_aWake[1]);
    }
    CServerPublisherSocket& Publisher() { return m_Publisher; }

private:
    CServerPublisherSocket m_Publisher;
    int m_aWake[2];
    std::thread m_Thread;
};

// Counts repeats separately, so one query answered three times gives 3. Handshake and port must
// both match, which keeps a reply that the test itself sent with another port out of the count.
size_t CountReplies(const std::vector<SDatagram>& got, const SHandshake& h, unsigned short port) {
    size_t n = 0;
    for (const SDatagram& d : got) {
        uint16_t p = 0;
        if (IsReplyFor(d.bytes, h.b, &p) && p == port) ++n;
    }
    return n;
}

// The addresses are compared as raw 32-bit values, so both must be in the same byte order.
bool ReceivedFrom(const std::vector<SDatagram>& got, uint32_t source) {
    for (const SDatagram& d : got)
        if (d.source == source) return true;
    return false;
}

// Gives each test its own port and skips it where multicast does not work locally. Googletest runs
// TearDown even when SetUp failed or skipped, so the port and the deadline are reset in those
// cases too.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_uPort = UseOwnDiscoveryPort();
        ASSERT_NE(m_uPort, 0);
        std::string why;
        if (!LocalMulticastWorks(m_uPort, &why)) GTEST_SKIP() << "local multicast unavailable: " << why;
    }
    void TearDown() override {
        RestoreDiscoveryPort();
        // A deadline begun by one test would otherwise cut short the look-ups of the tests that
        // follow.
        ShutdownDeadlineTesting::Clear();
    }

    // A sender outside 127.0.0.0/8 needs an address of its own: the thread
    // moves into a private network namespace that has one (the machine's
    // own addresses are never touched). Skips only where no namespace can be
    // made; `network` stays empty then.
    void EnterOwnNetwork(std::unique_ptr<COwnNetwork>* network) {
        // The network is held locally and handed over only after every check has passed. An early
        // return therefore destroys it and leaves the caller's pointer empty.
        std::unique_ptr<COwnNetwork> own(new COwnNetwork("198.51.100.7"));
        // Failing to make a namespace is a matter of the machine and skips the test. Once it is
        // made, any further trouble is a test failure.
        if (!own->Made())
            GTEST_SKIP() << "no private network namespace (needs root, or a run in scripts/sandbox, which makes "
                            "one in a user namespace where the machine allows): "
                         << own->Error();
        ASSERT_TRUE(own->Ok()) << "in the private network namespace: " << own->Error();
        std::string why;
        // SetUp tested multicast in the namespace the thread has just left, so the result does not
        // carry over and the check is repeated.
        ASSERT_TRUE(LocalMulticastWorks(m_uPort, &why)) << "in the private network namespace: " << why;
        *network = std::move(own);
    }

    unsigned short m_uPort = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Datagram layout and the socket options of both sides

TEST(DiscoveryDatagramTest, SizesAndLayout) {
    // The 16 handshake bytes follow a 4-byte head, which makes 20 for a query; a reply adds 2
    // bytes of port, which makes 22.
    EXPECT_EQ(CServerFinder::SERVER_QUERY_MESSAGE_SIZE, 20);
    EXPECT_EQ(CServerFinder::SERVER_QUERY_RESPONSE_MESSAGE_SIZE, 22);
    const SHandshake h = MakeHandshake("layout");
    char query[20];
    ServerDiscovery::BuildQuery(h.b, query);
    // The built bytes must equal those of the Query helper, which the other tests use to send and
    // recognize datagrams.
    EXPECT_EQ(Bytes(query, query + 20), Query(h.b));
    char reply[22];
    // Port 50123 is 195 * 256 + 203. Its two bytes differ, so a swapped order would show up as
    // 52163, and it is too large for a signed 16-bit value.
    ServerDiscovery::BuildReply(h.b, 50123, reply);
    EXPECT_EQ(Bytes(reply, reply + 22), Reply(h.b, 50123));

    unsigned char parsed[16];
    unsigned short port = 0;
    EXPECT_TRUE(ServerDiscovery::ParseReply(reply, 22, parsed, &port));
    EXPECT_EQ(port, 50123);
    EXPECT_EQ(std::memcmp(parsed, h.b, 16), 0);
    // One byte short of a reply, and then a whole query: neither has the 22 bytes a reply needs.
    EXPECT_FALSE(ServerDiscovery::ParseReply(reply, 21, parsed, &port));
    EXPECT_FALSE(ServerDiscovery::ParseReply(query, 20, parsed, &port));
    EXPECT_TRUE(ServerDiscovery::ParseQuery(query, 20, parsed));
    // Cut to 20 bytes, the reply has the length of a query, so only its message id can give it
    // away.
    EXPECT_FALSE(ServerDiscovery::ParseQuery(reply, 20, parsed));  // id 101
}

TEST_F(DiscoveryTest, EverySocketUsesLoopbackInterfaceAndTtlZero) {
    const SHandshake h = MakeHandshake("opts");
    // The finder is never started, so it needs no callback: its socket options can be read
    // straight after construction.
    CServerFinder finder("127.0.0.1", h.b, nullptr);
    CTableCallback table;
    CServerPublisherSocket publisher(&table, "0.0.0.0");  // asks for another interface: loopback all the same
    for (int fd : {CServerFinderTesting::Socket(finder).GetSocket(), publisher.GetSocket()}) {
        in_addr iface;
        // getsockopt reads this length as the buffer size and writes back the size it used, so it
        // is set again before the second call.
        socklen_t length = sizeof iface;
        ASSERT_EQ(getsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &iface, &length), 0);
        // The address comes back in network byte order, hence the htonl.
        EXPECT_EQ(iface.s_addr, htonl(INADDR_LOOPBACK));
        // Starts at -1 so that a value which was never filled in cannot pass for the expected 0. A
        // TTL of 0 keeps multicast datagrams on this host.
        int ttl = -1;
        length = sizeof ttl;
        ASSERT_EQ(getsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &length), 0);
        EXPECT_EQ(ttl, 0);
    }
}

// ---------------------------------------------------------------------------
// Filter tables. Each case sends one datagram, then a marker that is
// answered for certain; the side handles datagrams in order, so once the
// marker is through, the case's datagram has been dealt with.

enum class EDatagram { GoodQuery, TooLong, OtherIdentifier, WrongMessageId, FromOutside, ReplySized };

// A true value in answered means that the known handshake gets its three replies; false means that
// it gets none.
struct SPublisherCase {
    const char* name;
    EDatagram kind;
    bool answered;
};

// Googletest finds this overload by itself and shows the case's name in messages instead of a dump
// of the struct's bytes.
void PrintTo(const SPublisherCase& c, std::ostream* os) { *os << c.name; }

class PublisherFilterTest : public DiscoveryTest, public ::testing::WithParamInterface<SPublisherCase> {};

// Sends the case's datagram, then two marker queries in turn, and counts replies only after the
// second marker has been answered three times.
TEST_P(PublisherFilterTest, AnswersOnlyGoodQueriesThreeTimes) {
    const SPublisherCase& c = GetParam();
    const SHandshake known = MakeHandshake("known");
    const SHandshake other = MakeHandshake("other");
    const SHandshake marker = MakeHandshake("marker");
    // The publisher's replies go to the group, where it may hear them itself. If it answered its
    // own replies to the first marker, the extra ones would come before those to this second
    // marker and push the first count above 3.
    const SHandshake marker2 = MakeHandshake("mark2");
    CTableCallback table;
    table.Add(known, 1111);
    table.Add(marker, 2222);
    table.Add(marker2, 3333);

    std::unique_ptr<COwnNetwork> network;
    uint32_t outside = 0;
    if (c.kind == EDatagram::FromOutside) {
        // Must come before any socket is opened, since a socket belongs to the namespace its
        // thread was in at the time. The driver's thread is started later and inherits the new
        // namespace.
        ASSERT_NO_FATAL_FAILURE(EnterOwnNetwork(&network));
        // A skip is not a fatal failure and returns only from the helper, so the empty pointer is
        // what tells this test to stop.
        if (!network) return;
        outside = network->Address();
    }
    // Joins the group before the publisher starts, so that no reply can be sent unheard.
    CRawMember member(m_uPort);
    ASSERT_TRUE(member.Ok()) << member.Error();
    CPublisherDriver driver(&table);

    Bytes datagram;
    switch (c.kind) {
    case EDatagram::GoodQuery:
    case EDatagram::FromOutside:
        datagram = Query(known.b);
        break;
    case EDatagram::TooLong:
        datagram = Query(known.b);
        // The handshake is right and known, but the extra byte makes 21 instead of 20.
        datagram.push_back(0);
        break;
    case EDatagram::OtherIdentifier:
        datagram = Query(other.b);
        break;
    case EDatagram::WrongMessageId:
        datagram = Query(known.b);
        // Changes the last byte of the 4-byte message id to the id of a reply, while the length
        // and the handshake stay those of a good query.
        datagram[3] = 101;
        break;
    case EDatagram::ReplySized:
        // A proper 22-byte reply for a known handshake. Port 9999 keeps this datagram itself from
        // being counted below, where known is looked for with port 1111.
        datagram = Reply(known.b, 9999);
        break;
    }
    if (c.kind == EDatagram::FromOutside) {
        CRawMember sender(m_uPort, outside);
        ASSERT_TRUE(sender.Ok()) << sender.Error();
        ASSERT_TRUE(sender.Send(datagram));
    } else {
        ASSERT_TRUE(member.Send(datagram));
    }
    ASSERT_TRUE(member.Send(Query(marker.b)));
    // Waits for at least three replies; the exact number is checked at the end, when extra ones
    // would have arrived.
    ASSERT_TRUE(member.WaitFor([&](const std::vector<SDatagram>& got) { return CountReplies(got, marker, 2222) >= 3; }));
    ASSERT_TRUE(member.Send(Query(marker2.b)));
    ASSERT_TRUE(member.WaitFor([&](const std::vector<SDatagram>& got) { return CountReplies(got, marker2, 3333) >= 3; }));

    const std::vector<SDatagram> got = member.Received();
    if (outside) {
        // Without this check, a datagram that was lost on the way would look just like one that
        // the publisher ignored.
        EXPECT_TRUE(ReceivedFrom(got, outside)) << "the outside datagram did not reach the group";
    }
    EXPECT_EQ(CountReplies(got, known, 1111), c.answered ? 3u : 0u);
    EXPECT_EQ(CountReplies(got, marker, 2222), 3u);  // its own replies did not make it answer again
    // The table returns 0 for this handshake, and that 0 must not go out as a reply with port 0.
    EXPECT_EQ(CountReplies(got, other, 0), 0u);
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Datagrams, PublisherFilterTest,
                         ::testing::Values(SPublisherCase{"GoodQuery", EDatagram::GoodQuery, true},
                                           SPublisherCase{"TwentyOneBytes", EDatagram::TooLong, false},
                                           SPublisherCase{"OtherIdentifier", EDatagram::OtherIdentifier, false},
                                           SPublisherCase{"WrongMessageId", EDatagram::WrongMessageId, false},
                                           SPublisherCase{"SenderOutsideLoopback", EDatagram::FromOutside, false},
                                           SPublisherCase{"ReplySized", EDatagram::ReplySized, false}),
                         [](const ::testing::TestParamInfo<SPublisherCase>& info) { return std::string(info.param.name); });

enum class EReply { Good, OtherIdentifier, TwentyThreeBytes, QuerySized, FromOutside, FindersOwnQuery };

// A true value in taken means that the case's own port, 1111, is reported; false means that the
// finder passes over it and reports 2222 from the reply that follows.
struct SFinderCase {
    const char* name;
    EReply kind;
    bool taken;
};

void PrintTo(const SFinderCase& c, std::ostream* os) { *os << c.name; }

class FinderFilterTest : public DiscoveryTest, public ::testing::WithParamInterface<SFinderCase> {};

// The finder reports the first reply it accepts, so the reported port tells whether the case's
// datagram was taken or skipped.
TEST_P(FinderFilterTest, TakesOnlyMatchingReplies) {
    const SFinderCase& c = GetParam();
    const SHandshake wanted = MakeHandshake("wanted");
    const SHandshake other = MakeHandshake("other");
    std::unique_ptr<COwnNetwork> network;
    uint32_t outside = 0;
    if (c.kind == EReply::FromOutside) {
        ASSERT_NO_FATAL_FAILURE(EnterOwnNetwork(&network));
        if (!network) return;
        outside = network->Address();
    }
    CRawMember member(m_uPort);
    ASSERT_TRUE(member.Ok()) << member.Error();
    // Declared before the finder and so destroyed after it, because the finder reports to it until
    // its run ends.
    CRecordingCallback callback;
    CServerFinder finder("127.0.0.1", wanted.b, &callback);
    finder.Start();

    switch (c.kind) {
    case EReply::Good:
        ASSERT_TRUE(member.Send(Reply(wanted.b, 1111)));
        break;
    case EReply::OtherIdentifier:
        ASSERT_TRUE(member.Send(Reply(other.b, 1111)));
        break;
    case EReply::TwentyThreeBytes: {
        Bytes datagram = Reply(wanted.b, 1111);
        // The handshake and the port are right, but the datagram has 23 bytes instead of 22.
        datagram.push_back(0);
        ASSERT_TRUE(member.Send(datagram));
        break;
    }
    case EReply::QuerySized:
        ASSERT_TRUE(member.Send(Query(wanted.b)));
        break;
    case EReply::FromOutside: {
        CRawMember sender(m_uPort, outside);
        ASSERT_TRUE(sender.Ok()) << sender.Error();
        ASSERT_TRUE(sender.Send(Reply(wanted.b, 1111)));
        break;
    }
    case EReply::FindersOwnQuery:
        finder.SendQueryPacket();
        // Waits until the query has been seen in the group, so that it is ahead of the good reply
        // sent below and the finder meets it first.
        ASSERT_TRUE(member.WaitFor([&](const std::vector<SDatagram>& got) {
            for (const SDatagram& d : got)
                if (IsQueryFor(d.bytes, wanted.b)) return true;
            return false;
        }));
        break;
    }
    // Sent in every case. Where the first reply was good, this one comes second and must not lead
    // to another report.
    ASSERT_TRUE(member.Send(Reply(wanted.b, 2222)));

    unsigned short port = 0;
    ASSERT_TRUE(callback.WaitReport(&port));
    EXPECT_EQ(port, c.taken ? 1111 : 2222);
    if (outside) {
        // The finder's report says nothing about what this member has received so far, so the
        // outside datagram is waited for instead of looked up once.
        EXPECT_TRUE(member.WaitFor([&](const std::vector<SDatagram>& got) { return ReceivedFrom(got, outside); }))
            << "the outside datagram did not reach the group";
    }
    // The run must be over before the reports are counted, or a late second one could be missed.
    finder.Join();
    EXPECT_EQ(callback.Ports().size(), 1u);  // exactly one report per run
}

INSTANTIATE_TEST_SUITE_P(Datagrams, FinderFilterTest,
                         ::testing::Values(SFinderCase{"GoodReply", EReply::Good, true},
                                           SFinderCase{"OtherIdentifier", EReply::OtherIdentifier, false},
                                           SFinderCase{"TwentyThreeBytes", EReply::TwentyThreeBytes, false},
                                           SFinderCase{"QuerySized", EReply::QuerySized, false},
                                           SFinderCase{"SenderOutsideLoopback", EReply::FromOutside, false},
                                           SFinderCase{"FindersOwnQuery", EReply::FindersOwnQuery, false}),
                         [](const ::testing::TestParamInfo<SFinderCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Searches

TEST_F(DiscoveryTest, SilenceGivesThreeQueriesAThirdApartAndZero) {
    const SHandshake h = MakeHandshake("silent");
    CRawMember member(m_uPort);
    ASSERT_TRUE(member.Ok()) << member.Error();
    const auto started = Clock::now();
    // With 600 ms the queries are due at about 0, 200 and 400 ms, and the call gives up with 0 at
    // about 600 ms.
    EXPECT_EQ(CServerFinder::FindServerPort("127.0.0.1", h.b, 600), 0);
    // Far above the 600 ms asked for, so a busy machine does not fail the test while an endless
    // wait still does.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));

    // Everything sent before the marker has arrived once the marker has.
    const Bytes marker = {'e', 'n', 'd'};
    ASSERT_TRUE(member.Send(marker));
    ASSERT_TRUE(member.WaitFor([&](const std::vector<SDatagram>& got) {
        for (const SDatagram& d : got)
            if (d.bytes == marker) return true;
        return false;
    }));
    std::vector<Clock::time_point> queries;
    for (const SDatagram& d : member.Received())
        if (IsQueryFor(d.bytes, h.b)) queries.push_back(d.at);
    ASSERT_EQ(queries.size(), 3u);
    // A third of 600 ms apart (a lower bound: the waits cannot be shorter).
    EXPECT_GE(queries[1] - queries[0], std::chrono::milliseconds(150));
    // The times are those of arrival at the member, so 50 ms of the expected 200 are left for
    // uneven delivery.
    EXPECT_GE(queries[2] - queries[1], std::chrono::milliseconds(150));
}

// An ending program's shutdown ends a look-up in progress at once (here one
// of 6 s that nobody answers), and a look-up begun after its budget is spent
// returns at once.
TEST_F(DiscoveryTest, AShutdownEndsALookUpInProgressAndBoundsLaterOnes) {
    const SHandshake h = MakeHandshake("shutdown");
    // The future of std::async waits for its task when destroyed, and h is declared before it, so
    // the captured reference stays valid even if an assertion leaves the test early.
    std::future<unsigned short> found =
        std::async(std::launch::async, [&h] { return CServerFinder::FindServerPort("127.0.0.1", h.b, 6000); });
    // Shows that the look-up is still waiting when the shutdown begins; otherwise the quick end
    // below would prove nothing.
    ASSERT_EQ(found.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    CShutdownDeadline::Begin(300);
    // About 5.7 s of the look-up remain at this point, so finishing within 2 s can only come from
    // the shutdown.
    ASSERT_EQ(found.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "the look-up went on";
    EXPECT_EQ(found.get(), 0);
    // 400 ms is longer than the budget of 300 ms, so the budget is spent before the second look-up
    // starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto started = Clock::now();
    EXPECT_EQ(CServerFinder::FindServerPort("127.0.0.1", h.b, 6000), 0);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2)) << "a look-up after the budget waited";
}

// A look-up begun after the shutdown but while its budget lasts waits only
// for what is left of it: here 1 s of a 6 s look-up that nobody answers.
TEST_F(DiscoveryTest, ALookUpBegunWithinTheBudgetWaitsOnlyForWhatIsLeft) {
    const SHandshake h = MakeHandshake("within");
    CShutdownDeadline::Begin(1000);
    std::future<unsigned short> found =
        std::async(std::launch::async, [&h] { return CServerFinder::FindServerPort("127.0.0.1", h.b, 6000); });
    // 3 s lies between the budget of 1 s and the full 6 s, which tells the two apart with room for
    // delays.
    ASSERT_EQ(found.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "the look-up outlasted the budget";
    EXPECT_EQ(found.get(), 0);
}

TEST_F(DiscoveryTest, FindServerPortReturnsAnsweredPortAbove32767) {
    const SHandshake h = MakeHandshake("high");
    CRawMember member(m_uPort);
    ASSERT_TRUE(member.Ok()) << member.Error();
    member.SetResponder([&](const SDatagram& d) {
        if (IsQueryFor(d.bytes, h.b)) member.Send(Reply(h.b, 50123));
    });
    // Passed through a signed 16-bit value, 50123 would come back as -15413.
    EXPECT_EQ(CServerFinder::FindServerPort("127.0.0.1", h.b, 4500), 50123);
    member.SetResponder(nullptr);
}

// A reply is matched by its handshake, so the finder takes it although it has sent no query.
TEST_F(DiscoveryTest, RunningFinderTakesUnsolicitedAnnouncement) {
    const SHandshake h = MakeHandshake("unasked");
    CRawMember member(m_uPort);
    ASSERT_TRUE(member.Ok()) << member.Error();
    CRecordingCallback callback;
    CServerFinder finder("127.0.0.1", h.b, &callback);
    finder.Start();
    ASSERT_TRUE(member.Send(Reply(h.b, 4321)));
    unsigned short port = 0;
    ASSERT_TRUE(callback.WaitReport(&port));
    EXPECT_EQ(port, 4321);
    // A listening-only finder never asked.
    for (const SDatagram& d : member.Received()) EXPECT_FALSE(IsQueryFor(d.bytes, h.b));
}

TEST_F(DiscoveryTest, StoppedFinderReportsZeroOnce) {
    const SHandshake h = MakeHandshake("stop");
    CRecordingCallback callback;
    {
        CServerFinder finder("127.0.0.1", h.b, &callback);
        finder.Start();
        finder.Stop();
        finder.Join();
    }
    // The braces make a vector with one element of value 0, not an empty one. The finder has also
    // been destroyed by now, so a second report from its destructor would show.
    EXPECT_EQ(callback.Ports(), std::vector<unsigned short>{0});
}

TEST_F(DiscoveryTest, BackgroundFinderAsksAgainUntilALateServerAnswers) {
    const SHandshake h = MakeHandshake("late");
    CRawMember member(m_uPort);
    ASSERT_TRUE(member.Ok()) << member.Error();
    // The server "starts" after the finder's first query: only later
    // queries are answered, and it never announces itself.
    std::atomic<int> queriesSeen(0);
    member.SetResponder([&](const SDatagram& d) {
        // The counter goes up only for matching queries: the first makes it 1 and gets no answer,
        // the second makes it 2 and is answered.
        if (IsQueryFor(d.bytes, h.b) && ++queriesSeen >= 2) member.Send(Reply(h.b, 3456));
    });
    CRecordingCallback callback;
    CServerFinder finder("127.0.0.1", h.b, &callback, CServerFinder::BACKGROUND_QUERY_PERIOD_IN_MILLIS);
    finder.Start();
    unsigned short port = 0;
    ASSERT_TRUE(callback.WaitReport(&port));
    EXPECT_EQ(port, 3456);
    EXPECT_GE(queriesSeen.load(), 2);
    // Nothing calls Stop here, so the test relies on the run ending once a port has been reported.
    finder.Join();
    // The responder refers to queriesSeen, which is declared after the member and destroyed before
    // it, so it is removed while the counter still exists.
    member.SetResponder(nullptr);
}

// A period of 0 is taken as the default period: one query, then a pause,
// not a stream of queries.
TEST_F(DiscoveryTest, PortListenerWithPeriodZeroDoesNotSpin) {
    const SHandshake h = MakeHandshake("period0");
    CRawMember member(m_uPort);
    ASSERT_TRUE(member.Ok()) << member.Error();
    // Atomic because the responder may count on another thread while the test reads the value.
    std::atomic<int> queriesSeen(0);
    member.SetResponder([&](const SDatagram& d) {
        if (IsQueryFor(d.bytes, h.b)) ++queriesSeen;
    });
    CRecordingCallback callback;
    {
        // The inner scope destroys the listener before the counter is checked, so the count covers
        // just the second it was left running.
        CServerPortListener listener("127.0.0.1", h.b, &callback, 0);
        listener.Start();
        // Over one second (half the default period) at most the first query
        // and one more in flight.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Without a lower limit, a listener that never asked at all would pass as one that does not
    // spin.
    EXPECT_GE(queriesSeen.load(), 1);
    EXPECT_LE(queriesSeen.load(), 2);
    member.SetResponder(nullptr);
}

TEST_F(DiscoveryTest, PortListenerPassesFoundPortOn) {
    const SHandshake h = MakeHandshake("listen");
    CRawMember member(m_uPort);
    ASSERT_TRUE(member.Ok()) << member.Error();
    std::atomic<int> queriesSeen(0);
    member.SetResponder([&](const SDatagram& d) {
        // Staying silent on the first query makes the listener go through at least one round
        // without a result before it finds the port.
        if (IsQueryFor(d.bytes, h.b) && ++queriesSeen >= 2) member.Send(Reply(h.b, 7777));
    });
    CRecordingCallback callback;
    // The short period of 100 ms brings the second query, and with it the answer, soon after the
    // first.
    CServerPortListener listener("127.0.0.1", h.b, &callback, 100);
    listener.Start();
    unsigned short port = 0;
    ASSERT_TRUE(callback.WaitReport(&port));
    EXPECT_EQ(port, 7777);
    // After the join no further report can come, so the full list can be compared and not just its
    // first entry.
    listener.Join();
    EXPECT_EQ(callback.Ports(), std::vector<unsigned short>{7777});  // the finder's final 0 is not passed on
    member.SetResponder(nullptr);
}
