// The send path: blocking frames written by the caller, the rest of a partial
// write finished by the I/O thread, back-pressure on unsent bytes, and the
// order in which a caller resumes against the messages that arrived before
// its response.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConnectedObjectBase.h"
#include "ConnectionManager.h"
#include "ConnectionManagerTesting.h"
#include "ErrorLog.h"
#include "FramesTestUtil.h"
#include "IncomingMessageQueue.h"
#include "MessageBase.h"
#include "MessagingSocket.h"
#include "MessagingSocketTestAccess.h"
#include "MessagingSocketTesting.h"
#include "RawContentMessage.h"
#include "RawPeer.h"
#include "ShutdownDeadline.h"
#include "ShutdownDeadlineTesting.h"
#include "SocketBase.h"
#include "SocketIOThread.h"
#include "StalledPeer.h"

using rawpeer::Bytes;

namespace {

const unsigned char kHandshake[16] = {'S', 'e', 'n', 'd', 'P', 'a', 't', 'h', '-', 't', 'e', 's', 't', '-', '0', '1'};
const int kRequestId = 60;
const int kReplyId = 61;
const int kFloodId = 62;
const int kGoId = 63;
// Well above what the small socket buffers of these tests hold, so that
// only this side's queue can keep a sender waiting.
const uint64_t kTestMark = 256 * 1024;
const size_t kFloodContent = 4096;
const int kFloodCount = 200;  // 800 KiB: far above the mark and the socket buffers

Bytes Pattern(size_t size, int seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + seed) % 251);
    return bytes;
}

uint32_t BlockingIdOf(MessageIntf* request) {
    return dynamic_cast<CBlockingRequestMessageBase*>(request)->GetBlockingID();
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Polls `done` until it holds or 10 s pass.
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

CMessagingSocket* MessagingSocketOf(ConnectedObjectIntf* object, CSmartPointer<MessagingSocketIntf>* hold) {
    object->GetSocket(hold);
    return hold->IsNull() ? nullptr : (*hold)->GetMessagingSocket();
}

// --- A partial direct write --------------------------------------------------

TEST(SendPath, PartialDirectWriteIsFinishedByTheIOThreadInOrder) {
    framestest::SocketPair pair;
    const int small = 4096;
    ASSERT_EQ(0, setsockopt(pair.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small));
    CSmartPointer<MessagingSocketIntf> socket;
    CMessagingSocket::CreateWrapper(&socket, pair.Take(0));
    CMessagingSocket* messaging = socket->GetMessagingSocket();
    ASSERT_NE(nullptr, messaging);

    // Not started yet: only this thread can have written.
    CSocketIOThread thread(nullptr);
    ASSERT_TRUE(thread.AddSocket(socket));
    const Bytes big = Pattern(300000, 1);
    CSmartPointer<MessageIntf> first(new CRawRequestMessage(kRequestId, kReplyId, big));
    thread.OnSendMessage(socket, first);
    const uint64_t firstFrame = 4 + 9 + big.size();
    const uint64_t unsent = messaging->GetUnsentBytes();
    EXPECT_GT(unsent, 0u) << "the frame went out whole: the socket buffer is too large for this test";
    EXPECT_LT(unsent, firstFrame) << "nothing was written through";

    // Behind the rest: a one-way message and a second request, which must
    // not be written through ahead of it.
    CSmartPointer<MessageIntf> oneWay(new CRawAsyncMessage(kFloodId, Bytes{1, 2, 3}));
    thread.OnSendMessage(socket, oneWay);
    CSmartPointer<MessageIntf> second(new CRawRequestMessage(kRequestId, kReplyId, Bytes{4, 5}));
    thread.OnSendMessage(socket, second);
    EXPECT_EQ(unsent + (4 + 5 + 3) + (4 + 9 + 2), messaging->GetUnsentBytes());

    Bytes expected = rawpeer::Frame(rawpeer::RequestBody(kRequestId, BlockingIdOf(first), big));
    Append(expected, rawpeer::Frame(rawpeer::AsyncBody(kFloodId, Bytes{1, 2, 3})));
    Append(expected, rawpeer::Frame(rawpeer::RequestBody(kRequestId, BlockingIdOf(second), Bytes{4, 5})));
    thread.Start();
    EXPECT_TRUE(expected == framestest::ReadExactly(pair.fd[1], expected.size()));
    EXPECT_TRUE(WaitUntil([&] { return messaging->GetUnsentBytes() == 0; }));
}

// --- Back-pressure -------------------------------------------------------------

// The shared stalled peer with this file's handshake: reads only when told
// to, so that a client's frames pile up unsent.
class CStalledPeer : public testenv::CStalledPeer {
public:
    CStalledPeer() : testenv::CStalledPeer(kHandshake, sizeof kHandshake) {}
    // Reads `count` bytes; the client's frames in arrival order.
    Bytes Read(size_t count) { return framestest::ReadExactly(Fd(), count); }
    void Send(const Bytes& bytes) {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), send(Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL));
    }
};

// Floods from OnMessageReceived (the queue thread) when the peer says go.
class CSendingClient : public CConnectedObjectBase {
public:
    void OnMessageReceived(MessageBufferIntf*) override {
        for (int i = 0; i < kFloodCount; ++i) {
            CSmartPointer<MessageIntf> message(new CRawAsyncMessage(kFloodId, Pattern(kFloodContent, i)));
            TransmitMessage(message);
        }
        CSmartPointer<MessagingSocketIntf> hold;
        m_uUnsentAfterFlood.store(MessagingSocketOf(this, &hold)->GetUnsentBytes());
        m_bFlooded.store(true);
    }
    std::atomic<bool> m_bFlooded{false};
    std::atomic<uint64_t> m_uUnsentAfterFlood{0};
};

class BackPressureTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessagingSocketTesting::SetSendHighWaterMark(kTestMark);
        // A wait that nothing released would outlast every WaitUntil here.
        ConnectionManagerTesting::SetConnectionTimeoutMillis(120000);
        ASSERT_TRUE(m_Manager.ConnectClientObject(m_spClient, CSocketBase::LOCALHOST_ADDRESS, m_Peer.Port(),
                                                  kHandshake, true));
        m_pSocket = MessagingSocketOf(m_spClient, &m_spHold);
        ASSERT_NE(nullptr, m_pSocket);
        const int small = 8192;
        setsockopt(m_pSocket->GetNativeSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    void TearDown() override {
        m_Manager.RemoveConnection(m_spClient);
        // A test that began a shutdown leaves the next one unbounded.
        ShutdownDeadlineTesting::Clear();
        MessagingSocketTesting::SetBeforeSendRoomSleep(nullptr);
        MessagingSocketTesting::SetSendHighWaterMark(0);
        ConnectionManagerTesting::SetConnectionTimeoutMillis(0);
    }

    static Bytes FloodFrames() {
        Bytes frames;
        for (int i = 0; i < kFloodCount; ++i)
            Append(frames, rawpeer::Frame(rawpeer::AsyncBody(kFloodId, Pattern(kFloodContent, i))));
        return frames;
    }

    framestest::CScopedLogger m_Log;
    CStalledPeer m_Peer;
    CConnectionManager m_Manager;
    CSmartPointer<CSendingClient> m_spClient{new CSendingClient()};
    CSmartPointer<MessagingSocketIntf> m_spHold;
    CMessagingSocket* m_pSocket = nullptr;
};

enum class ERelease { PEER_READS, PEER_CLOSES, REMOVED };

struct SReleaseCase {
    const char* name;
    ERelease release;
};
void PrintTo(const SReleaseCase& c, std::ostream* os) { *os << c.name; }

class SenderReleaseTest : public BackPressureTest, public ::testing::WithParamInterface<SReleaseCase> {};

TEST_P(SenderReleaseTest, SenderAboveTheMarkWaitsUntilReleased) {
    std::atomic<bool> done(false);
    std::thread sender([&] {
        for (int i = 0; i < kFloodCount; ++i) {
            CSmartPointer<MessageIntf> message(new CRawAsyncMessage(kFloodId, Pattern(kFloodContent, i)));
            m_spClient->TransmitMessage(message);
        }
        done.store(true);
    });
    // The sender stops above the mark, waiting for room.
    ASSERT_TRUE(WaitUntil([&] { return CMessagingSocketTesting::SendRoomWaiters(*m_pSocket) == 1; }));
    EXPECT_GT(m_pSocket->GetUnsentBytes(), kTestMark / 2);
    EXPECT_FALSE(done.load());

    switch (GetParam().release) {
        case ERelease::PEER_READS: {
            // Everything accepted arrives, whole and in order.
            const Bytes expected = FloodFrames();
            EXPECT_TRUE(expected == m_Peer.Read(expected.size()));
            break;
        }
        case ERelease::PEER_CLOSES:
            m_Peer.Close();
            break;
        case ERelease::REMOVED:
            m_Manager.RemoveConnection(m_spClient);
            EXPECT_EQ(0u, m_pSocket->GetUnsentBytes());
            break;
    }
    sender.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(0, CMessagingSocketTesting::SendRoomWaiters(*m_pSocket));
    // No send gave up: every release came before the time-out.
    for (const std::string& text : m_Log.Texts()) EXPECT_EQ(std::string::npos, text.find("Message not sent")) << text;
}

INSTANTIATE_TEST_SUITE_P(Releases, SenderReleaseTest,
                         ::testing::Values(SReleaseCase{"PeerReads", ERelease::PEER_READS},
                                           SReleaseCase{"PeerCloses", ERelease::PEER_CLOSES},
                                           SReleaseCase{"Removed", ERelease::REMOVED}),
                         [](const ::testing::TestParamInfo<SReleaseCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(BackPressureTest, QueueThreadNeverWaitsForRoom) {
    m_Peer.Send(rawpeer::Frame(rawpeer::AsyncBody(kGoId, Bytes{})));
    // The handler sends far past the mark without waiting.
    ASSERT_TRUE(WaitUntil([&] { return m_spClient->m_bFlooded.load(); }));
    EXPECT_GT(m_spClient->m_uUnsentAfterFlood.load(), kTestMark);
    EXPECT_EQ(0, CMessagingSocketTesting::SendRoomWaiters(*m_pSocket));
    // Nothing was dropped: it all arrives once the peer reads.
    const Bytes expected = FloodFrames();
    EXPECT_TRUE(expected == m_Peer.Read(expected.size()));
}

TEST_F(BackPressureTest, SendFailsAndIsLoggedWhenTheTimeOutEndsTheWait) {
    ConnectionManagerTesting::SetConnectionTimeoutMillis(200);
    // Sends until the connection is above the mark, then one more, which
    // waits in vain and is refused.
    int sent = 0;
    while (m_pSocket->GetUnsentBytes() <= kTestMark && sent < 10 * kFloodCount) {
        CSmartPointer<MessageIntf> message(new CRawAsyncMessage(kFloodId, Pattern(kFloodContent, sent++)));
        m_spClient->TransmitMessage(message);
    }
    ASSERT_GT(m_pSocket->GetUnsentBytes(), kTestMark);
    CSmartPointer<MessageIntf> refused(new CRawAsyncMessage(kGoId, Bytes{9}));
    m_spClient->TransmitMessage(refused);
    size_t logged = 0;
    for (const std::string& text : m_Log.Texts())
        if (text.find("Message not sent") != std::string::npos) ++logged;
    EXPECT_EQ(1u, logged);
    // Everything accepted arrives once the peer reads, and the refused
    // message does not: a marker sent after it follows the accepted frames
    // directly.
    ConnectionManagerTesting::SetConnectionTimeoutMillis(120000);
    Bytes expected;
    for (int i = 0; i < sent; ++i) Append(expected, rawpeer::Frame(rawpeer::AsyncBody(kFloodId, Pattern(kFloodContent, i))));
    std::thread marker([&] {
        CSmartPointer<MessageIntf> message(new CRawAsyncMessage(kGoId, Bytes{10}));
        m_spClient->TransmitMessage(message);
    });
    Append(expected, rawpeer::Frame(rawpeer::AsyncBody(kGoId, Bytes{10})));
    EXPECT_TRUE(expected == m_Peer.Read(expected.size()));
    marker.join();
}

// An ending program's shutdown ends a sender's wait for room at once (that
// message is not sent, as at the time-out), and the sender's later messages
// above the mark wait at most what is left of the budget: the sender ends
// long before the connection's (here 120 s) time-out.
TEST_F(BackPressureTest, AShutdownEndsTheWaitForRoomAndBoundsLaterOnes) {
    std::future<void> sender = std::async(std::launch::async, [this] {
        for (int i = 0; i < kFloodCount; ++i) {
            CSmartPointer<MessageIntf> message(new CRawAsyncMessage(kFloodId, Pattern(kFloodContent, i)));
            m_spClient->TransmitMessage(message);
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return CMessagingSocketTesting::SendRoomWaiters(*m_pSocket) == 1; }));
    CShutdownDeadline::Begin(300);
    const bool ended = sender.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Otherwise the removal releases the sender.
    if (!ended) m_Manager.RemoveConnection(m_spClient);
    sender.get();
    EXPECT_TRUE(ended) << "the sender still waited for room 5 s after the shutdown";
    size_t refused = 0;
    for (const std::string& text : m_Log.Texts())
        if (text.find("Message not sent") != std::string::npos) ++refused;
    EXPECT_GE(refused, 1u);
}

// Begins the shutdown (a 300 ms budget) the first time a sender waiting for
// room has looked and not yet slept; counts the looks.
std::atomic<int> looksBeforeSleep_G{0};
void BeginTheShutdownBeforeTheSleep() {
    if (looksBeforeSleep_G.fetch_add(1) == 0) CShutdownDeadline::Begin(300);
}

// A shutdown begun in the instant between a waiting sender's look at whether
// it may go on and its sleep wakes no sleeper; the sender's wait still ends
// within the budget, long before the connection's (here 120 s) time-out.
TEST_F(BackPressureTest, AShutdownBegunBetweenTheLookAndTheSleepStillEndsTheWaitForRoom) {
    looksBeforeSleep_G.store(0);
    MessagingSocketTesting::SetBeforeSendRoomSleep(&BeginTheShutdownBeforeTheSleep);
    std::future<void> sender = std::async(std::launch::async, [this] {
        for (int i = 0; i < kFloodCount; ++i) {
            CSmartPointer<MessageIntf> message(new CRawAsyncMessage(kFloodId, Pattern(kFloodContent, i)));
            m_spClient->TransmitMessage(message);
        }
    });
    const bool ended = sender.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Otherwise the removal releases the sender.
    if (!ended) m_Manager.RemoveConnection(m_spClient);
    sender.get();
    ASSERT_GE(looksBeforeSleep_G.load(), 1) << "no sender waited for room";
    EXPECT_TRUE(CShutdownDeadline::IsSet());
    EXPECT_TRUE(ended) << "the sender still waited for room 5 s after a shutdown begun before its sleep";
}

// --- Waiting until everything is out; a limit on blocking waits -------------

// Floods from the queue thread (which never waits for room) and waits until
// the flood is queued: the unsent count is far above 0.
#define FLOOD_UNSENT()                                                       \
    m_Peer.Send(rawpeer::Frame(rawpeer::AsyncBody(kGoId, Bytes{})));         \
    ASSERT_TRUE(WaitUntil([&] { return m_spClient->m_bFlooded.load(); }));   \
    ASSERT_GT(m_pSocket->GetUnsentBytes(), 0u)

// WaitUntilSent follows the socket's own count: false at its bound while the
// peer reads nothing, true once the peer has taken everything, and woken by
// the write that brings the count to 0, not by its (here 60 s) time-out. The
// wait is seen still waiting before the peer reads, so one that started only
// after everything was out cannot pass for one that was woken.
TEST_F(BackPressureTest, WaitUntilSentEndsOnceEverythingIsOut) {
    FLOOD_UNSENT();
    EXPECT_FALSE(m_spClient->WaitUntilSent(100));
    const Bytes expected = FloodFrames();
    std::future<bool> sent = std::async(std::launch::async, [this] { return m_spClient->WaitUntilSent(60000); });
    ASSERT_TRUE(WaitUntil([&] { return CMessagingSocketTesting::AllSentWaiters(*m_pSocket) == 1; }));
    ASSERT_EQ(std::future_status::timeout, sent.wait_for(std::chrono::milliseconds(200)))
        << "ended before the peer read anything";
    const Bytes read = m_Peer.Read(expected.size());
    ASSERT_EQ(std::future_status::ready, sent.wait_for(std::chrono::seconds(10)))
        << "still waiting 10 s after everything was out";
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(0u, m_pSocket->GetUnsentBytes());
    EXPECT_TRUE(expected == read);
}

// A connection that ends with bytes unsent, closed by the peer or removed on
// this side (which drops what was queued), ends the wait at once, and the
// wait says not everything went out.
class WaitUntilSentEndTest : public BackPressureTest, public ::testing::WithParamInterface<SReleaseCase> {};

TEST_P(WaitUntilSentEndTest, EndsAtOnceAndFalseWhenTheConnectionEndsWithBytesUnsent) {
    FLOOD_UNSENT();
    std::future<bool> sent = std::async(std::launch::async, [this] { return m_spClient->WaitUntilSent(60000); });
    ASSERT_TRUE(WaitUntil([&] { return CMessagingSocketTesting::AllSentWaiters(*m_pSocket) == 1; }));
    if (GetParam().release == ERelease::PEER_CLOSES)
        m_Peer.Close();
    else
        m_Manager.RemoveConnection(m_spClient);
    ASSERT_EQ(std::future_status::ready, sent.wait_for(std::chrono::seconds(10)))
        << "still waiting 10 s after the connection ended";
    EXPECT_FALSE(sent.get());
}

INSTANTIATE_TEST_SUITE_P(Ends, WaitUntilSentEndTest,
                         ::testing::Values(SReleaseCase{"PeerCloses", ERelease::PEER_CLOSES},
                                           SReleaseCase{"Removed", ERelease::REMOVED}),
                         [](const ::testing::TestParamInfo<SReleaseCase>& info) {
                             return std::string(info.param.name);
                         });

// An ending program's shutdown, begun from another thread: the blocking
// request waiting now ends at once without a response, the next one waits
// only until the deadline, and one made after it is not sent.
TEST_F(BackPressureTest, AShutdownEndsTheWaitingRequestBoundsTheNextAndStopsLaterOnes) {
    const size_t kFrame = 4 + 9 + 1;
    auto request = [this](unsigned char tag) {
        return std::async(std::launch::async, [this, tag] {
            CSmartPointer<MessageIntf> message(new CRawRequestMessage(kRequestId, kReplyId, Bytes{tag}));
            CSmartPointer<MessageBufferIntf> response;
            m_spClient->TransmitBlockingMessage(message, &response, 60000);
            return response.IsNull();
        });
    };
    std::future<bool> first = request(1);
    ASSERT_EQ(kFrame, m_Peer.Read(kFrame).size());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    CShutdownDeadline::Begin(500);
    ASSERT_EQ(std::future_status::ready, first.wait_for(std::chrono::seconds(5))) << "the waiting request went on";
    EXPECT_TRUE(first.get());

    std::future<bool> second = request(2);
    ASSERT_EQ(kFrame, m_Peer.Read(kFrame).size());
    ASSERT_EQ(std::future_status::ready, second.wait_for(std::chrono::seconds(10))) << "waited past the limit";
    EXPECT_TRUE(second.get());

    std::this_thread::sleep_until(limit + std::chrono::milliseconds(10));
    std::future<bool> third = request(3);
    ASSERT_EQ(std::future_status::ready, third.wait_for(std::chrono::seconds(5)));
    EXPECT_TRUE(third.get());
    pollfd p = {m_Peer.Fd(), POLLIN, 0};
    EXPECT_EQ(0, poll(&p, 1, 300)) << "a request made after the limit was sent";
}

// --- Order of a response against earlier messages ----------------------------

// Records when its handler starts and ends; the first message's handler
// waits until the test releases it.
class CSlowHandlerClient : public CConnectedObjectBase {
public:
    void OnMessageReceived(MessageBufferIntf*) override {
        m_bInHandler.store(true);
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Released.wait(lock, [this] { return m_bRelease; });
        m_bHandlerReturned.store(true);
    }
    void Unblock() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_bRelease = true;
        m_Released.notify_all();
    }
    std::atomic<bool> m_bInHandler{false};
    std::atomic<bool> m_bHandlerReturned{false};

private:
    std::mutex m_Mutex;
    std::condition_variable m_Released;
    bool m_bRelease = false;
};

TEST(ResponseOrder, CallerDoesNotResumeBeforeAnEarlierHandlerReturns) {
    CStalledPeer peer;
    CConnectionManager manager;
    CSmartPointer<CSlowHandlerClient> client(new CSlowHandlerClient());
    ASSERT_TRUE(manager.ConnectClientObject(client, CSocketBase::LOCALHOST_ADDRESS, peer.Port(), kHandshake, true));
    // A one-way message whose handler is held, then the response to the
    // request: the response is read while the handler still runs.
    peer.Send(rawpeer::Frame(rawpeer::AsyncBody(kGoId, Bytes{1})));
    ASSERT_TRUE(WaitUntil([&] { return client->m_bInHandler.load(); }));

    // Taken now: the blocking call holds the object's lock while it waits.
    CSmartPointer<MessagingSocketIntf> hold;
    const int fd = MessagingSocketOf(client, &hold)->GetNativeSocket();
    std::atomic<bool> resumed(false);
    std::atomic<bool> handlerReturnedAtResume(false);
    std::thread caller([&] {
        CSmartPointer<MessageIntf> request(new CRawRequestMessage(kRequestId, kReplyId, Bytes{7}));
        CSmartPointer<MessageBufferIntf> response;
        client->TransmitBlockingMessage(request, &response, 60000);
        handlerReturnedAtResume.store(client->m_bHandlerReturned.load());
        resumed.store(!response.IsNull());
    });
    // The request arrives; answer it at once.
    const Bytes requestFrame = peer.Read(4 + 9 + 1);
    ASSERT_EQ(size_t(4 + 9 + 1), requestFrame.size());
    const uint32_t blockingId = rawpeer::GetBE32(requestFrame.data() + 9);
    peer.Send(rawpeer::Frame(rawpeer::ResponseBody(kReplyId, blockingId, Bytes{8})));
    // Once the client has read the response (nothing left in its socket's
    // receive buffer) the handler is released; a caller that resumed before
    // it returned shows in the state it saw at its resumption.
    ASSERT_TRUE(WaitUntil([&] {
        int unread = -1;
        return ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
    }));
    EXPECT_FALSE(resumed.load());
    client->Unblock();
    caller.join();
    EXPECT_TRUE(resumed.load());
    EXPECT_TRUE(handlerReturnedAtResume.load());
    manager.RemoveConnection(client);
}

}  // namespace
