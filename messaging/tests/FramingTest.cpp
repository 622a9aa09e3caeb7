// Frames over a non-blocking stream socket, driven through CMessagingSocket
// as the I/O thread drives it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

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
    explicit CRecordingSocket(int fd, std::vector<unsigned int>* lengths) : CSocketBase(fd), m_pLengths(lengths) {}
    int Write(const char* data, unsigned int length) override {
        const int result = CSocketBase::Write(data, length);
        if (result > 0) m_pLengths->push_back(length);
        return result;
    }

private:
    std::vector<unsigned int>* m_pLengths;
};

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
        m_spSocket = new CMessagingSocket(new CSocketBase(m_Pair.Take(0)));
        m_spObject = new framestest::CDummyConnectedObject();
        m_spSocket->SetConnectedObject(m_spObject);
        m_spSocket->SetEventQueue(&m_Queue);
    }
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
    m_spSocket->ReadMoreData();
    ASSERT_EQ(2u, m_Queue.m_Frames.size());
    EXPECT_EQ((Bytes{0, 0, 0, 5, 1, 'a'}), m_Queue.m_Frames[0]);
    EXPECT_EQ((Bytes{0, 0, 0, 6, 1, 'b', 'c'}), m_Queue.m_Frames[1]);
}

TEST_F(Framing, ZeroLengthFrameYieldsAnEmptyBuffer) {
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
    const uint32_t n = CMessageBufferReader::MAX_FRAME_LENGTH + 1;
    WriteAll(m_iPeer, Bytes{static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                            static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    try {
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
    m_spSocket->SendMoreData(nullptr);
    Bytes expected = Frame({1, 2});
    const Bytes second = Frame({3});
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(expected, framestest::ReadExactly(m_iPeer, expected.size()));
    EXPECT_TRUE(framestest::ReadAvailable(m_iPeer).empty());
}

TEST_F(Framing, SendingToAClosedPeerThrowsTheErrno) {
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
    m_spSocket->OnClosed();
    ASSERT_EQ(1u, m_Queue.m_Disconnected.size());
    EXPECT_EQ(m_spObject.Get(), m_Queue.m_Disconnected[0]);
}

TEST(FramingLarge, BigMessageGoesOutInChunksOfAtMost64KiB) {
    framestest::SocketPair pair;
    std::vector<unsigned int> lengths;
    CSmartPointer<MessagingSocketIntf> socket(new CMessagingSocket(new CRecordingSocket(pair.Take(0), &lengths)));

    Bytes body(200 * 1024);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 7 + 3);
    const Bytes expected = Frame(body);

    socket->SendMoreData(MakeBuffer(body));
    Bytes received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        const Bytes chunk = framestest::ReadExactly(pair.fd[1], 1);
        received.insert(received.end(), chunk.begin(), chunk.end());
        const Bytes more = framestest::ReadAvailable(pair.fd[1]);
        received.insert(received.end(), more.begin(), more.end());
        socket->SendMoreData(nullptr);
    }
    ASSERT_EQ(expected.size(), received.size());
    EXPECT_TRUE(expected == received);

    ASSERT_GE(lengths.size(), 5u);
    EXPECT_EQ(4u, lengths[0]);  // the prefix goes first, on its own
    for (size_t i = 1; i < lengths.size(); ++i) EXPECT_LE(lengths[i], CMessageBufferWriter::MAX_WRITE_CHUNK);
}

TEST(FramingProcessors, WriterWithoutBufferIsFinishedAndReaderMakesItsOwn) {
    framestest::SocketPair pair;
    CSocketBase socket(pair.Take(0));
    socket.SetNonBlockingMode();

    CSmartPointer<MessageBufferProcessorIntf> writer;
    CMessageBufferWriter::Create(&writer);
    EXPECT_TRUE(writer->HasMessageBeenProcessed());
    EXPECT_EQ(MessageBufferProcessorIntf::PROCESS_CONTINUE, writer->Process(&socket));
    CSmartPointer<MessageBufferIntf> none;
    writer->GetMessageBuffer(&none);
    EXPECT_TRUE(none.IsNull());

    CSmartPointer<MessageBufferProcessorIntf> reader;
    CMessageBufferReader::Create(&reader);
    reader->SetMessageBuffer(MakeBuffer({1}));  // ignored
    EXPECT_FALSE(reader->HasMessageBeenProcessed());
    EXPECT_EQ(MessageBufferProcessorIntf::PROCESS_WOULD_BLOCK, reader->Process(&socket));
}

}  // namespace
