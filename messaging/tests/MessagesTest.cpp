// Object model, message base classes and header decoding.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "CriticalSection.h"
#include "FramesTestUtil.h"
#include "MessageBase.h"
#include "MessageBuffer.h"
#include "MessageBufferProcessor.h"
#include "MessageUtils.h"
#include "ObjectIntfTestAccess.h"
#include "SocketBase.h"

using framestest::BufferBytes;
using framestest::Bytes;
using framestest::MakeBuffer;

// Passes on the byte count of kept blocks, which the large-block test compares before and after a
// buffer is freed. It stands outside the unnamed namespace; inside, the same name would be a
// different class.
class CMessageBufferTesting {
public:
    static unsigned long long CachedBlockBytes() { return CMessageBuffer::GetCachedBlockBytes(); }
};

namespace {

// A response without content.
class CEmptyResponse : public CBlockingResponseMessageBase {
public:
    // The blocking id given here is a starting value; a successful Deserialize replaces it with
    // the one in the buffer.
    CEmptyResponse(int id, uint32_t blockingId) : CBlockingResponseMessageBase(id, blockingId) {}
    unsigned int GetContentSize() const override { return 0; }
    void SerializeContent(char*&) const override {}
    bool DeserializeContent(CReadCursor&) override { return true; }
};

// A request carrying one string, to show content decoding through the cursor.
class CTextRequest : public CBlockingRequestMessageBase {
public:
    // 40 is the id of the request itself and 41 the id of the response it expects.
    CTextRequest() : CBlockingRequestMessageBase(40, 41) {}
    // The text belongs to the message and must come from new[], also when a test sets the member
    // directly.
    ~CTextRequest() override { delete[] m_pszText; }
    // Must announce exactly what SerializeContent writes. For "abc" that is 5 bytes: a 2-byte
    // count and three characters, without a terminator.
    unsigned int GetContentSize() const override { return CSerializer::GetStringSizeA(m_pszText); }
    void SerializeContent(char*& cursor) const override { CSerializer::SerializeStringA(cursor, m_pszText); }
    bool DeserializeContent(CReadCursor& cursor) override {
        delete[] m_pszText;
        // The pointer is cleared before decoding, so if that fails and sets nothing, the
        // destructor does not free the old text a second time.
        m_pszText = nullptr;
        CSerializer::DeserializeStringA(cursor, m_pszText);
        // The cursor remembers a read past the end, so one check after the last field is enough to
        // refuse cut-off content.
        return cursor.Ok();
    }
    char* m_pszText = nullptr;
};

// A message that reports its deletion.
class CTrackedMessage : public CAsyncMessageBase {
public:
    // The flag has to outlive the message, since the destructor writes to it.
    explicit CTrackedMessage(bool* deleted) : CAsyncMessageBase(99), m_pDeleted(deleted) {}
    ~CTrackedMessage() override { *m_pDeleted = true; }
    unsigned int GetContentSize() const override { return 0; }
    void SerializeContent(char*&) const override {}
    bool DeserializeContent(CReadCursor&) override { return true; }

private:
    bool* m_pDeleted;
};

Bytes Serialized(const MessageIntf& message) {
    CSmartPointer<MessageBufferIntf> buffer;
    message.Serialize(&buffer);
    EXPECT_FALSE(buffer.IsNull());
    // The announced size and the size of the buffer must agree; otherwise the frame would carry a
    // length that does not fit its content.
    EXPECT_EQ(message.GetMessageSize(), buffer->GetBufferSize());
    return BufferBytes(buffer);
}

// The bytes a writer puts on a stream socket for one buffer.
Bytes Framed(MessageBufferIntf* buffer) {
    // The other end is read after the writer has finished, so this works for frames small enough
    // to fit into the socket buffer in one go.
    framestest::SocketPair pair;
    CSocketBase socket(pair.Take(0));
    socket.SetNonBlockingMode();
    CSmartPointer<MessageBufferProcessorIntf> writer;
    CMessageBufferWriter::Create(&writer);
    writer->SetMessageBuffer(buffer);
    while (!writer->HasMessageBeenProcessed())
        EXPECT_EQ(MessageBufferProcessorIntf::PROCESS_CONTINUE, writer->Process(&socket));
    return framestest::ReadAvailable(pair.fd[1]);
}

struct GoldenCase {
    const char* name;
    // A function and not a ready message, so the static table holds no live objects and each test
    // makes its own.
    CSmartPointer<MessageIntf> (*make)();
    Bytes body;
};
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

CSmartPointer<MessageIntf> MakeRegistration() {
    CSmartPointer<MessageIntf> message;
    CRegistrationMessage::Create(&message, 7);
    return message;
}

CSmartPointer<MessageIntf> MakeResponse() {
    // In the table's bytes, 17 shows as 0x11 and 258 as 0, 0, 1, 2, with the highest byte first.
    return CSmartPointer<MessageIntf>(new CEmptyResponse(17, 258));
}

class GoldenBytes : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenBytes, MessageAndFrame) {
    const GoldenCase& c = GetParam();
    CSmartPointer<MessageIntf> message = c.make();
    EXPECT_EQ(c.body, Serialized(*message));

    CSmartPointer<MessageBufferIntf> buffer;
    // Serializes the same message a second time, so the first pass must not have changed or used
    // up its content.
    message->Serialize(&buffer);
    // The length goes into the last prefix byte alone, so this holds for bodies below 256 bytes.
    // Both rows have 9.
    Bytes frame = {0, 0, 0, static_cast<unsigned char>(c.body.size())};
    frame.insert(frame.end(), c.body.begin(), c.body.end());
    EXPECT_EQ(frame, Framed(buffer));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, GoldenBytes,
    ::testing::Values(GoldenCase{"Registration7", MakeRegistration, {0, 0, 0, 1, 1, 0, 0, 0, 7}},
                      GoldenCase{"Response17Blocking258", MakeResponse, {0, 0, 0, 0x11, 3, 0, 0, 1, 2}}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

TEST(MessageBase, RoundTripsKeepIdsAndContent) {
    CRegistrationMessage registration;
    // The id is signed: 0xFFFFFFFE on the wire must come back as -2.
    CSmartPointer<MessageBufferIntf> buffer = MakeBuffer({0, 0, 0, 1, 1, 0xFF, 0xFF, 0xFF, 0xFE});
    ASSERT_TRUE(registration.Deserialize(buffer));
    EXPECT_EQ(-2, registration.GetRegistrationID());

    // Created with blocking id 0, so the 258 checked below can have come from the buffer alone.
    CEmptyResponse response(17, 0);
    ASSERT_TRUE(response.Deserialize(MakeBuffer({0, 0, 0, 0x11, 3, 0, 0, 1, 2})));
    EXPECT_EQ(258u, response.GetBlockingID());

    CTextRequest request;
    request.m_pszText = new char[4]{'a', 'b', 'c', 0};
    CSmartPointer<MessageBufferIntf> encoded;
    request.Serialize(&encoded);
    const Bytes bytes = BufferBytes(encoded);
    // 14 bytes: 4 for the message id, 1 for the type, 4 for the blocking id, 2 for the string
    // count and 3 for the characters.
    ASSERT_EQ(14u, bytes.size());
    // Bytes 5 to 8 are left out of both comparisons because they hold a generated blocking id,
    // which depends on how many requests were made before.
    EXPECT_EQ((Bytes{0, 0, 0, 40, 2}), Bytes(bytes.begin(), bytes.begin() + 5));
    EXPECT_EQ((Bytes{0, 3, 'a', 'b', 'c'}), Bytes(bytes.begin() + 9, bytes.end()));
    CTextRequest decoded;
    ASSERT_TRUE(decoded.Deserialize(encoded));
    // The decoded request was given an id of its own when created; decoding has to replace it with
    // the sender's.
    EXPECT_EQ(request.GetBlockingID(), decoded.GetBlockingID());
    EXPECT_STREQ("abc", decoded.m_pszText);
}

struct RejectCase {
    const char* name;
    Bytes bytes;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class RegistrationRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RegistrationRejects, DeserializeFails) {
    // Starts with 5, so a failed decode that had already stored part of the content would show. In
    // ContentCutShort the header is right, but just three of the four content bytes are there.
    CRegistrationMessage message(5);
    EXPECT_FALSE(message.Deserialize(MakeBuffer(GetParam().bytes)));
    EXPECT_EQ(5, message.GetRegistrationID());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, RegistrationRejects,
    ::testing::Values(RejectCase{"RightIdWrongType", {0, 0, 0, 1, 2, 0, 0, 0, 7}},
                      RejectCase{"WrongId", {0, 0, 0, 2, 1, 0, 0, 0, 7}},
                      RejectCase{"ContentCutShort", {0, 0, 0, 1, 1, 0, 0, 7}},
                      RejectCase{"HeaderOnly", {0, 0, 0, 1, 1}},
                      RejectCase{"Empty", {}}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

TEST(MessageBase, BlockingDecodersRejectBadInput) {
    CEmptyResponse response(17, 0);
    EXPECT_FALSE(response.Deserialize(nullptr));
    EXPECT_FALSE(response.Deserialize(MakeBuffer({0, 0, 0, 0x11, 2, 0, 0, 1, 2})));  // a request
    EXPECT_FALSE(response.Deserialize(MakeBuffer({0, 0, 0, 0x11, 3, 0, 0, 1})));     // blocking id cut
    // A string count that runs past the end of the buffer.
    CTextRequest request;
    // The header and the blocking id are complete here. The count then promises 9 characters while
    // one follows, so the decoder has to compare the count with what is left before it copies.
    EXPECT_FALSE(request.Deserialize(MakeBuffer({0, 0, 0, 40, 2, 0, 0, 0, 1, 0, 9, 'a'})));
}

// When `null` is set, the decoders get no buffer at all and `bytes` is not used.
struct DecodeCase {
    const char* name;
    bool null;
    Bytes bytes;
    int id;
    unsigned char type;
    uint32_t blockingId;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class HeaderDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HeaderDecode, ReadsOnlyInsideTheBuffer) {
    const DecodeCase& c = GetParam();
    CSmartPointer<MessageBufferIntf> buffer;
    if (!c.null) buffer = MakeBuffer(c.bytes);
    // What cannot be read gets a default: 0 for the message id, 1 for the type and 0 for the
    // blocking id.
    EXPECT_EQ(c.id, CMessageUtils::DecodeMessageID(buffer));
    EXPECT_EQ(c.type, CMessageUtils::DecodeMessageType(buffer));
    EXPECT_EQ(c.blockingId, CMessageUtils::DecodeBlockingID(buffer));
    if (!c.null) {
        // The handle here must hold the sole reference again; a decoder that kept one would leak
        // the buffer.
        EXPECT_EQ(1, CObjectIntfTesting::ReferenceCount(*buffer));
    }
}

// Only type 3 has its blocking id read: Type2 carries the same four bytes and still gives 0.
// Type3EightBytes has three of the four and also gives 0, while the extra 0xAA in Type3 is
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Messages, HeaderDecode,
    ::testing::Values(DecodeCase{"Null", true, {}, 0, 1, 0},
                      DecodeCase{"ThreeBytes", false, {0, 0, 1}, 0, 1, 0},
                      DecodeCase{"FourBytes", false, {0, 0, 0, 9}, 9, 1, 0},
                      DecodeCase{"Type2", false, {0, 0, 0, 9, 2, 0, 0, 1, 2}, 9, 2, 0},
                      DecodeCase{"Type3", false, {0, 0, 0, 9, 3, 0, 0, 1, 2, 0xAA}, 9, 3, 258},
                      DecodeCase{"Type3EightBytes", false, {0, 0, 0, 9, 3, 0, 0, 1}, 9, 3, 0},
                      DecodeCase{"Async", false, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 1, 2}, -1, 1, 0}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(BlockingRequest, IdsAreUniqueAndNonZero) {
    std::set<uint32_t> ids;
    for (int i = 0; i < 50; ++i) {
        // Each request is gone before the next is made, so an id that was unique just among living
        // requests could repeat and fail the count of 50. Zero is excluded because it is what
        // decoding gives when there is no blocking id.
        CTextRequest request;
        EXPECT_NE(0u, request.GetBlockingID());
        ids.insert(request.GetBlockingID());
    }
    EXPECT_EQ(50u, ids.size());
    CTextRequest request;
    EXPECT_EQ(41, request.GetResponseID());
    EXPECT_EQ(CMessageConstants::MESSAGE_TYPE_BLOCKING_REQUEST, request.GetMessageType());
}

TEST(BlockingRequest, GetResponseWithoutResponseTimesOutNull) {
    CTextRequest request;
    // The handle starts out filled, so the check proves that a time-out clears it and does not
    // leave an old buffer to be mistaken for the response.
    CSmartPointer<MessageBufferIntf> out = MakeBuffer({1});
    request.GetResponse(&out, 0);
    EXPECT_TRUE(out.IsNull());
}

TEST(BlockingRequest, ResponseAlreadyThereIsReturnedAtOnce) {
    CTextRequest request;
    CSmartPointer<MessageBufferIntf> response = MakeBuffer({0, 0, 0, 41, 3});
    // Set before anyone waits. The event must stay signalled, so even a time-out of 0 finds the
    // response.
    request.SetResponse(response);
    CSmartPointer<MessageBufferIntf> out;
    request.GetResponse(&out, 0);
    // Compares addresses: the caller gets the same buffer object and not a copy.
    EXPECT_EQ(response.Get(), out.Get());
    // A second look still sees it: the event is never reset.
    CSmartPointer<MessageBufferIntf> again;
    request.GetResponse(&again, 0);
    EXPECT_EQ(response.Get(), again.Get());
}

TEST(BlockingRequest, ResponsesFromOtherThreadsWakeTheWaiter) {
    CTextRequest request;
    CSmartPointer<MessageBufferIntf> first = MakeBuffer({1});
    CSmartPointer<MessageBufferIntf> second = MakeBuffer({2});
    // Two replies (a duplicate) race the waiting caller.
    std::thread a([&] { request.SetResponse(first); });
    std::thread b([&] { request.SetResponse(second); });
    CSmartPointer<MessageBufferIntf> out;
    // The 10 seconds are just an upper bound; the wait ends with the first reply. If the wake-up
    // were lost, the test would take this long and then most likely still find a response.
    request.GetResponse(&out, 10000);
    // Both threads use `request` and the two buffers by reference, and a failed ASSERT would leave
    // the function, so they are joined first.
    a.join();
    b.join();
    ASSERT_FALSE(out.IsNull());
    EXPECT_TRUE(out.Get() == first.Get() || out.Get() == second.Get());
}

// Whether a wait ran out its whole time-out, as the request itself tells it:
// only a wait that nothing ended, and only against a time-out no longer than
// the one it waited.
enum class EWaitEnd { RanOut, Answered, EndedWithoutResponse, NotWaited };
struct WaitedOutCase {
    const char* name;
    EWaitEnd end;
    unsigned int waitMs;   // the time-out the wait was given
    unsigned int askedMs;  // the time-out asked about
    bool waitedOut;
};
void PrintTo(const WaitedOutCase& c, std::ostream* os) { *os << c.name; }
class WaitedOutCases : public ::testing::TestWithParam<WaitedOutCase> {};

TEST_P(WaitedOutCases, OnlyAWaitThatRanItsWholeTimeOutWaitedOut) {
    const WaitedOutCase& c = GetParam();
    CTextRequest request;
    // The response or the end is set before the wait, so GetResponse returns at once and the 30 ms
    // do not run out.
    if (c.end == EWaitEnd::Answered) request.SetResponse(MakeBuffer({0, 0, 0, 41, 3}));
    if (c.end == EWaitEnd::EndedWithoutResponse) request.EndWithoutResponse();
    CSmartPointer<MessageBufferIntf> out;
    if (c.end != EWaitEnd::NotWaited) request.GetResponse(&out, c.waitMs);
    // A wait of 30 ms that ran out answers for 30 and for 29, but not for 31, since nobody has
    // waited that long.
    EXPECT_EQ(c.waitedOut, request.WaitedOut(c.askedMs));
}

INSTANTIATE_TEST_SUITE_P(
    BlockingRequest, WaitedOutCases,
    ::testing::Values(WaitedOutCase{"RanOut", EWaitEnd::RanOut, 30, 30, true},
                      WaitedOutCase{"RanOutALongerOne", EWaitEnd::RanOut, 30, 29, true},
                      WaitedOutCase{"RanOutAShorterOne", EWaitEnd::RanOut, 30, 31, false},
                      WaitedOutCase{"Answered", EWaitEnd::Answered, 30, 30, false},
                      WaitedOutCase{"EndedWithoutResponse", EWaitEnd::EndedWithoutResponse, 30, 30, false},
                      WaitedOutCase{"NotWaited", EWaitEnd::NotWaited, 30, 30, false}),
    [](const ::testing::TestParamInfo<WaitedOutCase>& info) { return std::string(info.param.name); });

TEST(ObjectModel, LastReleaseDeletesAndCopiesCount) {
    bool deleted = false;
    {
        CSmartPointer<MessageIntf> a(new CTrackedMessage(&deleted));
        EXPECT_EQ(1, CObjectIntfTesting::ReferenceCount(*a));
        {
            CSmartPointer<MessageIntf> b = a;
            CSmartPointer<MessageIntf> c;
            // The assignment has to add a reference just as the copy before it did, so `a`, `b`
            // and `c` make 3. The end of the block gives two of them back.
            c = b;
            EXPECT_EQ(3, CObjectIntfTesting::ReferenceCount(*a));
        }
        EXPECT_EQ(1, CObjectIntfTesting::ReferenceCount(*a));
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);

    // A factory releases what its output handle held.
    bool replaced = false;
    // The handle already holds a message when Create gets its address. If Create stored the new
    // pointer without releasing the old one, that message would leak and `replaced` would stay
    // false.
    CSmartPointer<MessageIntf> handle(new CTrackedMessage(&replaced));
    CRegistrationMessage::Create(&handle, 3);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(CMessageConstants::REGISTRATION_MESSAGE_ID, handle->GetMessageID());
}

TEST(ObjectModel, CountsChangeSafelyOnManyThreads) {
    bool deleted = false;
    CSmartPointer<MessageIntf> shared(new CTrackedMessage(&deleted));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 5000; ++i) {
                // The threads share one handle but just read it; what they change together is the
                // count in the object.
                CSmartPointer<MessageIntf> copy = shared;
                CSmartPointer<MessageIntf> other(copy);
            }
        });
    for (auto& t : threads) t.join();
    // 40000 additions and as many removals must cancel out. An update lost between two threads
    // would leave another number here or delete the message early.
    EXPECT_EQ(1, CObjectIntfTesting::ReferenceCount(*shared));
    shared.Release();
    EXPECT_TRUE(deleted);
}

TEST(ObjectModel, StartupCountKeepsTheLock) {
    // Something else in the process may already have started the object model, so the counts are
    // compared with this base and not with fixed numbers.
    const int base = iObjectModelRefCnt_G;
    ObjectModelStartup();
    ObjectModelStartup();
    ASSERT_NE(nullptr, pCSObjectModel_G);
    ObjectModelShutdown();
    EXPECT_NE(nullptr, pCSObjectModel_G);
    EXPECT_EQ(base + 1, iObjectModelRefCnt_G);
    ObjectModelShutdown();
    // The lock disappears, and an extra shutdown is harmless, just when nobody else holds a count.
    // With a base above 0, the extra call would take away a count that belongs to another user.
    if (base == 0) {
        EXPECT_EQ(nullptr, pCSObjectModel_G);
        // Never below 0.
        ObjectModelShutdown();
        EXPECT_EQ(0, iObjectModelRefCnt_G);
    }
}

}  // namespace

// --- Message buffers ---------------------------------------------------------

class BufferSizes : public ::testing::TestWithParam<unsigned int> {};

// A buffer made without data is one allocation: its bytes sit behind the
// object, each of them writable, and are freed with it.
TEST_P(BufferSizes, DataLivesInTheBufferAllocation) {
    const unsigned int size = GetParam();
    CSmartPointer<MessageBufferIntf> buffer;
    CMessageBuffer::Create(&buffer, size);
    ASSERT_FALSE(buffer.IsNull());
    char* data = nullptr;
    // Starts at 99, so the size 0 case proves that the size is really written.
    unsigned int got = 99;
    buffer->GetInternalBuffer(&data, &got);
    EXPECT_EQ(size, got);
    EXPECT_EQ(size, buffer->GetBufferSize());
    // An empty buffer has no data pointer at all, so callers must check the size before they use
    // it.
    if (size == 0) {
        EXPECT_EQ(nullptr, data);
        return;
    }
    CMessageBuffer* object = dynamic_cast<CMessageBuffer*>(buffer.Get());
    ASSERT_NE(nullptr, object);
    // object + 1 is the first address behind the CMessageBuffer object. The data has to begin
    // right there, with no gap.
    EXPECT_EQ(reinterpret_cast<char*>(object + 1), data);
    // Writing everything before reading anything back makes bytes that share storage show up.
    for (unsigned int i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7);
    for (unsigned int i = 0; i < size; ++i) ASSERT_EQ(static_cast<char>(i * 7), data[i]) << i;
}

// The sizes on both sides of LARGE_BLOCK_SIZE take the two ways a block can be allocated, and each
// must give the same layout.
INSTANTIATE_TEST_SUITE_P(MessageBuffer, BufferSizes,
                         ::testing::Values(0u, 1u, 200u, CMessageBuffer::LARGE_BLOCK_SIZE - 1,
                                           CMessageBuffer::LARGE_BLOCK_SIZE, 1u << 20));

// A freed large buffer's block is kept, and a later buffer of about its
// size takes a kept block; all of its bytes are usable.
TEST(MessageBuffer, FreedLargeBlocksServeLaterBuffers) {
    const unsigned int large = 1u << 20;
    // 1048576 - 131072 = 917504 bytes, close enough to the first size for its block to be used
    // again.
    const unsigned int smaller = large - large / 8;
    // Earlier tests may have left blocks in the cache, so the checks compare with this value and
    // not with 0.
    const unsigned long long before = CMessageBufferTesting::CachedBlockBytes();
    {
        CSmartPointer<MessageBufferIntf> buffer;
        CMessageBuffer::Create(&buffer, large);
        char* data = nullptr;
        buffer->GetInternalBuffer(&data, nullptr);
        std::memset(data, 1, large);
    }
    const unsigned long long kept = CMessageBufferTesting::CachedBlockBytes();
#if !defined(__SANITIZE_ADDRESS__)
    // Unless the cache was full already.
    if (before + large <= CMessageBuffer::CACHED_BLOCK_BYTES) {
        // Strictly more than `large`, because the kept block also holds the buffer object in front
        // of the data.
        EXPECT_GT(kept, before + large);
    }
#endif
    CSmartPointer<MessageBufferIntf> again;
    CMessageBuffer::Create(&again, smaller);
    char* data = nullptr;
    again->GetInternalBuffer(&data, nullptr);
    // Checked just when the free has added to the cache. Taking a block out for the second buffer
    // must then lower the total.
    if (kept > before) {
        EXPECT_LT(CMessageBufferTesting::CachedBlockBytes(), kept);
    }
    std::memset(data, 2, smaller);
    // The last byte must be usable although the block was first made for another size.
    EXPECT_EQ(2, data[smaller - 1]);
}

// Handing a buffer other data: the new data is the buffer's from then on
// (freed with it), the old is the caller's or, inline, still the buffer's.
TEST(MessageBuffer, SetInternalBufferHandsOver) {
    CSmartPointer<MessageBufferIntf> inlined;
    CMessageBuffer::Create(&inlined, 16);
    // Comes from new[], because from the hand-over on the buffer frees it. The 16 inline bytes
    // stay part of the buffer's own allocation and must not be freed separately.
    char* replacement = new char[4]{'a', 'b', 'c', 'd'};
    inlined->SetInternalBuffer(replacement, 4);
    char* data = nullptr;
    unsigned int size = 0;
    inlined->GetInternalBuffer(&data, &size);
    EXPECT_EQ(replacement, data);
    EXPECT_EQ(4u, size);
    inlined.Release();  // frees `replacement` (a leak or double free shows under ASan)

    CSmartPointer<MessageBufferIntf> owning;
    CMessageBuffer::Create(&owning, 3, new char[3]{'x', 'y', 'z'});
    owning->GetInternalBuffer(&data, &size);
    // Takes the three bytes away from the buffer without freeing them, so `data` now belongs to
    // the test, which deletes it at the end.
    owning->SetInternalBuffer(nullptr, 0);
    EXPECT_EQ(0u, owning->GetBufferSize());
    owning.Release();
    EXPECT_EQ('z', data[2]);  // taken over: still the caller's
    delete[] data;
}

// A derived buffer class gets its object from the same allocator.
TEST(MessageBuffer, DerivedBuffersAreFreedWithTheirData) {
    // The added member makes this object larger than a plain CMessageBuffer, so the allocator has
    // to go by the size of the derived class.
    struct CNoticeBuffer : CMessageBuffer {
        CNoticeBuffer(unsigned int size, bool* freed) : CMessageBuffer(size, nullptr), pFreed(freed) {}
        ~CNoticeBuffer() override { *pFreed = true; }
        bool* pFreed;
    };
    bool freed = false;
    CSmartPointer<MessageBufferIntf> buffer(new CNoticeBuffer(CMessageBuffer::LARGE_BLOCK_SIZE, &freed));
    char* data = nullptr;
    buffer->GetInternalBuffer(&data, nullptr);
    // Fills the whole data area. If it overlapped pFreed, the destructor would write through a
    // ruined pointer and `freed` would stay false.
    std::memset(data, 3, CMessageBuffer::LARGE_BLOCK_SIZE);
    // The handle knows just the interface, so the flag also shows that the derived destructor runs
    // on the last release.
    buffer.Release();
    EXPECT_TRUE(freed);
}
