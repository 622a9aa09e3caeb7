// Frames over a non-blocking stream socket, driven through CMessagingSocket
// as the I/O thread drives it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "ExceptionBase.h"
#include "FramesTestUtil.h"
#include "MessageBufferProcessor.h"
#include "MessagingSocket.h"
#include "SocketBase.h"

using framestest::Bytes;
using framestest::MakeBuffer;
using framestest::WriteAll;

namespace {

// A socket that records the length of every send it is asked for.
class CRecordingSocket : public CSocketBase {
public:
    // The vector belongs to the test and must outlive the socket, which keeps a plain pointer to
    // it.
    explicit CRecordingSocket(int fd, std::vector<unsigned int>* lengths) : CSocketBase(fd), m_pLengths(lengths) {}
    // Records the length asked for and not the number of bytes accepted, so a partial send still
    // shows how large a piece the writer offered. Calls that return 0 or less, such as one that
    // would block, are left out.
    int Write(const char* data, unsigned int length) override {
        const int result = CSocketBase::Write(data, length);
        if (result > 0) m_pLengths->push_back(length);
        return result;
    }

private:
    std::vector<unsigned int>* m_pLengths;
};

// Builds the expected wire form: the body length as four bytes, highest first and not counting the
// prefix itself, then the body. A body of 258 bytes gets the prefix 0, 0, 1, 2.
Bytes Frame(const Bytes& body) {
    const uint32_t n = static_cast<uint32_t>(body.size());
    Bytes frame = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                   static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

class Framing : public ::testing::Test {
protected:
    void SetUp() override {
        m_iPeer = m_Pair.fd[1];
        // Take(0) makes the pair forget this end, so its destructor does not close a descriptor
        // that the messaging socket now holds. End 1 stays with the pair, and m_iPeer is just a
        // copy of its number.
        m_spSocket = new CMessagingSocket(new CSocketBase(m_Pair.Take(0)));
        m_spObject = new framestest::CDummyConnectedObject();
        m_spSocket->SetConnectedObject(m_spObject);
        m_spSocket->SetEventQueue(&m_Queue);
    }
    // Lets the socket go while m_Queue, to which it was given a plain pointer, still exists.
    void TearDown() override { m_spSocket.Release(); }

    framestest::SocketPair m_Pair;
    int m_iPeer = -1;
    framestest::CRecordingQueue m_Queue;
    CSmartPointer<ConnectedObjectIntf> m_spObject;
    CSmartPointer<MessagingSocketIntf> m_spSocket;
};

TEST_F(Framing, PrefixArrivingOneByteAtATime) {
    const Bytes body = {0, 0, 0, 1, 1, 0, 0, 0, 7};
    const Bytes frame = Frame(body);
    for (size_t i = 0; i < frame.size(); ++i) {
        // Checked before each write, so the frame may appear after the 13th and last byte (4 of
        // prefix, 9 of body) but not earlier. The first three rounds also cut the prefix itself.
        EXPECT_TRUE(m_Queue.m_Frames.empty()) << "byte " << i;
        WriteAll(m_iPeer, Bytes{frame[i]});
        m_spSocket->ReadMoreData();
    }
    ASSERT_EQ(1u, m_Queue.m_Frames.size());
    EXPECT_EQ(body, m_Queue.m_Frames[0]);
    EXPECT_EQ(m_spObject.Get(), m_Queue.m_Objects[0]);
}

TEST_F(Framing, TwoFramesInOneWriteAreBothDeliveredInOrder) {
    Bytes both = Frame({0, 0, 0, 5, 1, 'a'});
    const Bytes second = Frame({0, 0, 0, 6, 1, 'b', 'c'});
    both.insert(both.end(), second.begin(), second.end());
    WriteAll(m_iPeer, both);
    // One call has to deliver both frames. Bytes already taken into the read-ahead no longer make
    // the descriptor readable, so a second frame left there could wait until the peer sends
    // something else.
    m_spSocket->ReadMoreData();
    ASSERT_EQ(2u, m_Queue.m_Frames.size());
    EXPECT_EQ((Bytes{0, 0, 0, 5, 1, 'a'}), m_Queue.m_Frames[0]);
    EXPECT_EQ((Bytes{0, 0, 0, 6, 1, 'b', 'c'}), m_Queue.m_Frames[1]);
}

TEST_F(Framing, ZeroLengthFrameYieldsAnEmptyBuffer) {
    // Four zero bytes are a whole frame, with no body to wait for. The frame behind it shows that
    // the reader then goes on at the right position.
    Bytes frames = Frame({});
    const Bytes next = Frame({9});
    frames.insert(frames.end(), next.begin(), next.end());
    WriteAll(m_iPeer, frames);
    m_spSocket->ReadMoreData();
    ASSERT_EQ(2u, m_Queue.m_Sizes.size());
    EXPECT_EQ(0u, m_Queue.m_Sizes[0]);
    EXPECT_EQ((Bytes{9}), m_Queue.m_Frames[1]);
}

TEST_F(Framing, CloseInTheMiddleOfAFrameThrowsAndDeliversNothing) {
    // The prefix promises 10 bytes, but 3 arrive before the peer closes. The end of the stream is
    // not a failed system call, so the exception is a library error with code 0 and not an errno.
    WriteAll(m_iPeer, Bytes{0, 0, 0, 10, 1, 2, 3});
    m_Pair.CloseEnd(1);
    try {
        m_spSocket->ReadMoreData();
        FAIL() << "no exception";
    } catch (const CSocketLibException& e) {
        EXPECT_EQ(0, e.GetErrorCode());
        EXPECT_EQ(ET_LIBRARY_ERROR, e.GetExceptionType());
    }
    EXPECT_TRUE(m_Queue.m_Frames.empty());
}

TEST_F(Framing, FramesWithoutAttachmentAreDropped) {
    // With no connected object the frame is still read to its end and then dropped. If its bytes
    // were left in place, the next read would take them for a prefix.
    m_spSocket->SetConnectedObject(nullptr);
    WriteAll(m_iPeer, Frame({1, 2, 3, 4, 5}));
    m_spSocket->ReadMoreData();
    EXPECT_TRUE(m_Queue.m_Frames.empty());
    // The reader is ready for the next frame.
    m_spSocket->SetConnectedObject(m_spObject);
    WriteAll(m_iPeer, Frame({6}));
    m_spSocket->ReadMoreData();
    ASSERT_EQ(1u, m_Queue.m_Frames.size());
    EXPECT_EQ((Bytes{6}), m_Queue.m_Frames[0]);
}

TEST_F(Framing, OversizedPrefixClosesTheConnection) {
    framestest::CScopedLogger log;
    // One above the cap is 16777217, sent as 1, 0, 0, 1. The log check at the end searches for
    // this number as text, so a change of MAX_FRAME_LENGTH has to be made there too.
    const uint32_t n = CMessageBufferReader::MAX_FRAME_LENGTH + 1;
    WriteAll(m_iPeer, Bytes{static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                            static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    try {
        // Just the prefix has been sent, so the refusal has to come from the length alone, before
        // any body arrives.
        m_spSocket->ReadMoreData();
        FAIL() << "no exception";
    } catch (const CSystemException& e) {
        EXPECT_EQ(EMSGSIZE, e.GetErrorCode());
    }
    EXPECT_TRUE(m_Queue.m_Frames.empty());
    ASSERT_EQ(1u, log.Texts().size());
    EXPECT_NE(std::string::npos, log.Texts()[0].find("16777217"));
}

TEST_F(Framing, PrefixAtTheCapIsAccepted) {
    // The cap itself, 16777216, is still a legal length. The reader accepts the prefix and waits
    // for a body that never comes, so there is neither an exception nor a frame.
    const uint32_t n = CMessageBufferReader::MAX_FRAME_LENGTH;
    WriteAll(m_iPeer, Bytes{static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                            static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    EXPECT_NO_THROW(m_spSocket->ReadMoreData());
    EXPECT_TRUE(m_Queue.m_Frames.empty());
}

TEST_F(Framing, SendingQueuesFramesInOrder) {
    m_spSocket->SendMoreData(MakeBuffer({1, 2}));
    m_spSocket->SendMoreData(MakeBuffer({}));  // an empty buffer sends nothing at all
    m_spSocket->SendMoreData(MakeBuffer({3}));
    // Null adds no frame; it just continues with whatever is still queued.
    m_spSocket->SendMoreData(nullptr);
    Bytes expected = Frame({1, 2});
    const Bytes second = Frame({3});
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(expected, framestest::ReadExactly(m_iPeer, expected.size()));
    // After the 11 expected bytes (6 for the first frame, 5 for the second) nothing may follow. A
    // prefix of zeros for the empty buffer would show up in one of these two checks.
    EXPECT_TRUE(framestest::ReadAvailable(m_iPeer).empty());
}

TEST_F(Framing, SendingToAClosedPeerThrowsTheErrno) {
    // The failed send has to arrive as an exception with EPIPE. A send that let the default
    // SIGPIPE through would end the whole test process.
    m_Pair.CloseEnd(1);
    try {
        m_spSocket->SendMoreData(MakeBuffer({1, 2, 3}));
        FAIL() << "no exception";
    } catch (const CSystemException& e) {
        EXPECT_EQ(EPIPE, e.GetErrorCode());
    }
}

TEST_F(Framing, OnClosedGivesOneNotice) {
    m_spSocket->OnClosed();
    // The second call must add nothing, so whoever listens to the queue handles a lost connection
    // once.
    m_spSocket->OnClosed();
    ASSERT_EQ(1u, m_Queue.m_Disconnected.size());
    EXPECT_EQ(m_spObject.Get(), m_Queue.m_Disconnected[0]);
}

TEST(FramingLarge, BigMessageGoesOutInChunksOfAtMost64KiB) {
    framestest::SocketPair pair;
    std::vector<unsigned int> lengths;
    // Declared after `lengths`, so it is destroyed first and the recording socket never writes to
    // a dead vector.
    CSmartPointer<MessagingSocketIntf> socket(new CMessagingSocket(new CRecordingSocket(pair.Take(0), &lengths)));

    Bytes body(200 * 1024);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 7 + 3);
    const Bytes expected = Frame(body);

    // May stop early when the socket buffer is full; the loop below then makes room and continues.
    socket->SendMoreData(MakeBuffer(body));
    Bytes received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        // Waits for one byte first, so the loop does not spin, and then takes the rest without
        // waiting. The null send afterwards pushes more data into the space this has freed.
        const Bytes chunk = framestest::ReadExactly(pair.fd[1], 1);
        received.insert(received.end(), chunk.begin(), chunk.end());
        const Bytes more = framestest::ReadAvailable(pair.fd[1]);
        received.insert(received.end(), more.begin(), more.end());
        socket->SendMoreData(nullptr);
    }
    ASSERT_EQ(expected.size(), received.size());
    EXPECT_TRUE(expected == received);

    // The frame has 204804 bytes. Three sends of 65536 carry 196608 of them, so a fourth is needed
    // at least.
    ASSERT_GE(lengths.size(), 4u);
    // The prefix goes out together with the start of the body.
    EXPECT_GT(lengths[0], 4u);
    for (size_t i = 0; i < lengths.size(); ++i) EXPECT_LE(lengths[i], CMessageBufferWriter::MAX_WRITE_CHUNK);
}

// Body of frame `index` with `size` bytes: every byte depends on the frame
// and its position, so a byte in the wrong place or frame shows.
Bytes PatternBody(size_t index, size_t size) {
    Bytes body(size);
    // The term i >> 8 changes the pattern from one block of 256 bytes to the next, so a shift by
    // exactly 256 shows too. In frame 2, byte 0 is 14 and byte 256 is 15.
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<unsigned char>(i * 31 + index * 7 + (i >> 8));
    return body;
}

struct StreamCase {
    const char* name;
    size_t piece;  // bytes per write of the peer; 0: everything in one write
    std::vector<size_t> sizes;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class FramingStream : public ::testing::TestWithParam<StreamCase> {};

// Frames of any size arrive cut at any point, also across the reader's
// read-ahead; each is delivered whole, in order, with its own bytes.
TEST_P(FramingStream, FramesCutAnywhereAreDeliveredWholeAndInOrder) {
    const StreamCase& c = GetParam();
    framestest::SocketPair pair;
    CSmartPointer<MessagingSocketIntf> socket(new CMessagingSocket(new CSocketBase(pair.Take(0))));
    framestest::CRecordingQueue queue;
    CSmartPointer<ConnectedObjectIntf> object(new framestest::CDummyConnectedObject());
    socket->SetConnectedObject(object);
    socket->SetEventQueue(&queue);

    Bytes stream;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
        const Bytes frame = Frame(PatternBody(i, c.sizes[i]));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const int peer = pair.fd[1];
    // The peer writes from its own thread because its writes block when the socket buffer is full.
    // On one thread, a stream of some hundred thousand bytes could stall with nobody reading.
    std::thread writer([&] {
        // A piece of 0 stands for the whole stream, which makes the loop run once.
        const size_t piece = c.piece ? c.piece : stream.size();
        for (size_t at = 0; at < stream.size(); at += piece)
            WriteAll(peer, Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + piece)));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (queue.m_Frames.size() < c.sizes.size() && std::chrono::steady_clock::now() < deadline) {
        // ReadMoreData is called just when the descriptor is readable, as a polling thread would
        // do. A frame that stayed behind in the read-ahead after its last byte arrived would
        // therefore never be delivered, and the deadline would end the loop.
        pollfd p = {socket->GetNativeSocket(), POLLIN, 0};
        if (poll(&p, 1, 100) > 0) socket->ReadMoreData();
    }
    // Joined before the assertions, since a failed ASSERT leaves the function and destroying a
    // joinable thread ends the process.
    writer.join();

    ASSERT_EQ(c.sizes.size(), queue.m_Frames.size());
    for (size_t i = 0; i < c.sizes.size(); ++i) {
        EXPECT_EQ(c.sizes[i], queue.m_Sizes[i]) << "frame " << i;
        EXPECT_TRUE(PatternBody(i, c.sizes[i]) == queue.m_Frames[i]) << "frame " << i;
    }
}

const size_t kAhead = CMessageBufferReader::READ_AHEAD_SIZE;

// The sizes are chosen against the 4-byte prefix and the read-ahead. In ReadAheadBoundaries the
// first frame takes kAhead - 5 + 4 = kAhead - 1 bytes, so the first piece ends after one byte of
// the next prefix and the other three come with the second piece.
INSTANTIATE_TEST_SUITE_P(
    Cuts, FramingStream,
    ::testing::Values(StreamCase{"ByteByByte", 1, {0, 1, 9, 3, 0}},
                      StreamCase{"SmallPieces", 7, {5, 0, 300, kAhead - 1, 2}},
                      StreamCase{"ReadAheadBoundaries", kAhead,
                                 {kAhead - 5, kAhead - 4, 1, kAhead, 3, kAhead + 4464, 0, 16}},
                      StreamCase{"LargeAndSmall", 100000, {200000, 5, 2 * kAhead, 9, kAhead + 4}},
                      StreamCase{"AllInOneWrite", 0, {3, kAhead - 7, 0, 150000, 1, 1, 2}}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Frames queued together share sends: small ones go out in one, and no send
// is larger than the writer's limit.
TEST(FramingWriter, QueuedFramesShareSends) {
    framestest::SocketPair pair;
    std::vector<unsigned int> lengths;
    // The plain pointer is kept for QueueFrame, which is called on the concrete class. The smart
    // pointer on the next line holds the object, so this one is good as long as `socket` is.
    CMessagingSocket* messaging = new CMessagingSocket(new CRecordingSocket(pair.Take(0), &lengths));
    CSmartPointer<MessagingSocketIntf> socket(messaging);

    Bytes expected;
    for (size_t i = 0; i < 20; ++i) {
        // Every fourth body, at 3, 7, 11, 15 and 19, is empty and must add nothing to the stream.
        // The other 15 hold 285 bytes, which makes 345 with their prefixes.
        const Bytes body = PatternBody(i, i % 4 == 3 ? 0 : 10 + i);
        messaging->QueueFrame(MakeBuffer(body));
        if (!body.empty()) {
            const Bytes frame = Frame(body);
            expected.insert(expected.end(), frame.begin(), frame.end());
        }
    }
    EXPECT_TRUE(lengths.empty());  // queuing alone sends nothing
    socket->SendMoreData(nullptr);
    // All 345 bytes fit below the limit, so the writer has to gather them into a single send and
    // not make one for each frame.
    ASSERT_EQ(1u, lengths.size());
    EXPECT_EQ(expected.size(), lengths[0]);
    EXPECT_TRUE(expected == framestest::ReadExactly(pair.fd[1], expected.size()));
    EXPECT_TRUE(framestest::ReadAvailable(pair.fd[1]).empty());
}

// With a small socket buffer every send is partial; the frames still arrive
// whole and in order, and no send is larger than the limit.
TEST(FramingWriter, PartialSendsAcrossQueuedFramesKeepTheStream) {
    framestest::SocketPair pair;
    const int small = 4096;
    // Set before Take(0), after which the pair no longer knows this descriptor.
    ASSERT_EQ(0, setsockopt(pair.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small));
    std::vector<unsigned int> lengths;
    CMessagingSocket* messaging = new CMessagingSocket(new CRecordingSocket(pair.Take(0), &lengths));
    CSmartPointer<MessagingSocketIntf> socket(messaging);

    // The sizes lie around the 65536-byte limit: a body of 65532 fills one chunk exactly with its
    // prefix, and one of 65536 goes over by 4. Empty and tiny bodies between them make sends end
    // in the middle of prefixes and across frames.
    const std::vector<size_t> sizes = {1, 5000, 0, 3, 70000, 2, 65536, 0, 9, 40000, 65532, 7};
    Bytes expected;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const Bytes body = PatternBody(i, sizes[i]);
        messaging->QueueFrame(MakeBuffer(body));
        if (!body.empty()) {
            const Bytes frame = Frame(body);
            expected.insert(expected.end(), frame.begin(), frame.end());
        }
    }
    socket->SendMoreData(nullptr);
    Bytes received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        const Bytes chunk = framestest::ReadExactly(pair.fd[1], 1);
        received.insert(received.end(), chunk.begin(), chunk.end());
        const Bytes more = framestest::ReadAvailable(pair.fd[1]);
        received.insert(received.end(), more.begin(), more.end());
        // Each call must resume at the exact byte where the last partial send stopped. A byte
        // repeated or skipped would break the comparison below.
        socket->SendMoreData(nullptr);
    }
    ASSERT_EQ(expected.size(), received.size());
    EXPECT_TRUE(expected == received);
    for (unsigned int length : lengths) EXPECT_LE(length, CMessageBufferWriter::MAX_WRITE_CHUNK);
}

TEST(FramingProcessors, WriterWithoutBufferIsFinishedAndReaderMakesItsOwn) {
    framestest::SocketPair pair;
    CSocketBase socket(pair.Take(0));
    // Needed for the last check: on a blocking socket the reader would wait for a peer that sends
    // nothing.
    socket.SetNonBlockingMode();

    CSmartPointer<MessageBufferProcessorIntf> writer;
    CMessageBufferWriter::Create(&writer);
    // With nothing to send, the writer counts as finished, and processing it is neither an error
    // nor a wait.
    EXPECT_TRUE(writer->HasMessageBeenProcessed());
    EXPECT_EQ(MessageBufferProcessorIntf::PROCESS_CONTINUE, writer->Process(&socket));
    CSmartPointer<MessageBufferIntf> none;
    writer->GetMessageBuffer(&none);
    EXPECT_TRUE(none.IsNull());

    CSmartPointer<MessageBufferProcessorIntf> reader;
    CMessageBufferReader::Create(&reader);
    // The buffer offered here must not count as a received message: the reader still has work to
    // do and goes to the socket, which has no data.
    reader->SetMessageBuffer(MakeBuffer({1}));  // ignored
    EXPECT_FALSE(reader->HasMessageBeenProcessed());
    EXPECT_EQ(MessageBufferProcessorIntf::PROCESS_WOULD_BLOCK, reader->Process(&socket));
}

}  // namespace
