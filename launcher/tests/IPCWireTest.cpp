// Inter-program messages in one process: wire bytes, handshakes, port
// entries, decoding rules and the receiver's rules over real loopback
// connections.
#include <gmock/gmock.h>

#include <QSettings>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BoundedChild.h"
#include "ConnectionManager.h"
#include "ConnectionManagerTesting.h"
#include "MessageUtils.h"
#include "RowPrinter.h"
#include "ServerDiscoveryDatagramsTesting.h"
#include "ShutdownDeadline.h"
#include "SilentListener.h"
#include "libAppCommunicator.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Gives the complete frame, header included. The bytes are copied because data points into the
// buffer, which goes away when this function returns.
Bytes Serialised(const CSmartPointer<MessageIntf>& message) {
    CSmartPointer<MessageBufferIntf> buffer;
    message->Serialize(&buffer);
    char* data = nullptr;
    unsigned int size = 0;
    buffer->GetInternalBuffer(&data, &size);
    return Bytes(data, data + size);
}

// Makes a frame as the decoder would receive it. The array comes from new[] and is handed to the
// message buffer; this function does not free it.
CSmartPointer<MessageBufferIntf> BufferOf(const Bytes& bytes) {
    CSmartPointer<MessageBufferIntf> buffer;
    char* data = new char[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), data);
    CMessageBuffer::Create(&buffer, static_cast<unsigned int>(bytes.size()), data);
    return buffer;
}

HWND Handle(uintptr_t value) { return reinterpret_cast<HWND>(value); }

// ---------------------------------------------------------------- golden bytes

struct SGoldenCase {
    const char* name;
    // A function rather than a finished message, so that each message is built while its own test
    // runs.
    CSmartPointer<MessageIntf> (*make)();
    Bytes bytes;
};
// Found by googletest through argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const SGoldenCase& c, std::ostream* os) { *os << c.name; }

// The -1 shows that parameters travel in two's complement, as FF FF FF FF. The local array may go
// out of scope because the message keeps its own copy.
CSmartPointer<MessageIntf> PostWithTwo() {
    int parameters[2] = {1, -1};
    CSmartPointer<MessageIntf> m;
    CIPCMessage::Create(&m, 1024, 0xC24E, parameters, 2);
    return m;
}
CSmartPointer<MessageIntf> PostWithNone() {
    CSmartPointer<MessageIntf> m;
    CIPCMessage::Create(&m, 1024, 16, nullptr, 0);
    return m;
}
// Count -1 with null parameters: the count itself must travel unchanged although no parameter
// follows it.
CSmartPointer<MessageIntf> PostWithMinusOne() {
    CSmartPointer<MessageIntf> m;
    CIPCMessage::Create(&m, 1024, 16, nullptr, -1);
    return m;
}
CSmartPointer<MessageIntf> RequestWithOne() {
    // Four different bytes, so that a wrong byte order would show in the frame.
    int parameters[1] = {0x01020304};
    CSmartPointer<MessageIntf> m;
    CIPCACKRequestMessage::Create(&m, 1025, 1026, 273, parameters, 1);
    // Create hands out the general message interface, so the cast is needed to reach the blocking
    // id. A fixed id makes the frame's bytes predictable.
    dynamic_cast<CIPCACKRequestMessage*>(m.Get())->SetBlockingID(0xA0B0C0D0);
    return m;
}
// Carries the same blocking id as RequestWithOne, as a real answer echoes the id of its request.
CSmartPointer<MessageIntf> Acknowledgement() {
    CSmartPointer<MessageIntf> m;
    CIPCACKResponseMessage::Create(&m, 1026, 0xA0B0C0D0, 3537);
    return m;
}

class GoldenBytes : public ::testing::TestWithParam<SGoldenCase> {};

TEST_P(GoldenBytes, SerialisesExactly) {
    const SGoldenCase& c = GetParam();
    CSmartPointer<MessageIntf> message = c.make();
    EXPECT_EQ(Serialised(message), c.bytes);
    // The size a message announces must agree with the number of bytes that Serialize produced.
    EXPECT_EQ(message->GetMessageSize(), c.bytes.size());
}

// A frame is the uint32 message id, a byte that is 1 for the post, 2 for the request and 3 for the
// response, the uint32 blocking id for the latter two, then the content. With two parameters a
// post takes 4 + 1 + 8 + 2 x 4 = 21 bytes. In the request 0, 0, 1, 17 is 256 + 17 = 273; in the
// response 0x0D, 0xD1 is 3328 + 209 = 3537.
INSTANTIATE_TEST_SUITE_P(
    Messages, GoldenBytes,
    ::testing::Values(
        SGoldenCase{"Post1024TwoParameters", PostWithTwo,
                    {0, 0, 4, 0, 1, 0, 0, 0xC2, 0x4E, 0, 0, 0, 2, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
        SGoldenCase{"Post1024NoParameters", PostWithNone, {0, 0, 4, 0, 1, 0, 0, 0, 16, 0, 0, 0, 0}},
        // A negative count carries no parameters: 8 content bytes, no overflow.
        SGoldenCase{"Post1024CountMinusOne", PostWithMinusOne, {0, 0, 4, 0, 1, 0, 0, 0, 16, 0xFF, 0xFF, 0xFF, 0xFF}},
        SGoldenCase{"Request1025OneParameter", RequestWithOne,
                    {0, 0, 4, 1, 2, 0xA0, 0xB0, 0xC0, 0xD0, 0, 0, 1, 17, 0, 0, 0, 1, 1, 2, 3, 4}},
        SGoldenCase{"Response1026Acknowledgement", Acknowledgement,
                    {0, 0, 4, 2, 3, 0xA0, 0xB0, 0xC0, 0xD0, 0, 0, 0x0D, 0xD1}}),
    [](const ::testing::TestParamInfo<SGoldenCase>& info) { return std::string(info.param.name); });

struct SHandshakeCase {
    uintptr_t handle;
    const char* digits;
};
void PrintTo(const SHandshakeCase& c, std::ostream* os) {
    rowprint::Fields(os, "handle", c.handle, "digits", c.digits);
}

class Handshakes : public ::testing::TestWithParam<SHandshakeCase> {};

TEST_P(Handshakes, FifteenDigitsAndNul) {
    unsigned char handshake[IPC_HANDSHAKE_LENGTH];
    // Filled with a value that is neither a digit nor NUL, so that a byte the conversion leaves
    // unwritten is noticed.
    std::memset(handshake, 0xEE, sizeof handshake);
    ConvertHWNDToHandshake(Handle(GetParam().handle), handshake);
    // The length is given explicitly, so the digits are compared without relying on the NUL, which
    // has its own check below.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(handshake), 15), GetParam().digits);
    EXPECT_EQ(handshake[15], 0);
}

// The last handle has 16 digits: 1000000000000042 modulo 10^15 is 42. Two handles that lie 10^15
// apart therefore share one handshake. Handle 0 also has a valid one, all zeros.
INSTANTIATE_TEST_SUITE_P(Handles, Handshakes,
                         ::testing::Values(SHandshakeCase{1, "000000000000001"}, SHandshakeCase{0, "000000000000000"},
                                           SHandshakeCase{31, "000000000000031"},
                                           SHandshakeCase{123456789012345u, "123456789012345"},
                                           SHandshakeCase{1000000000000042u, "000000000000042"}));

// ---------------------------------------------------------------- decoding

struct SDecodeCase {
    const char* name;
    Bytes bytes;
    bool decodes;
};
void PrintTo(const SDecodeCase& c, std::ostream* os) { *os << c.name; }

class Decoding : public ::testing::TestWithParam<SDecodeCase> {};

TEST_P(Decoding, RefusesCountsThatDoNotFit) {
    CIPCMessage message;
    EXPECT_EQ(message.Deserialize(BufferOf(GetParam().bytes)), GetParam().decodes);
}

// CountTwoWithOne announces 8 bytes of parameters and holds 4. CountMissing ends after two of the
// four count bytes. OtherId is well formed except that its id is 1025, which a CIPCMessage must
// not take for its own 1024.
INSTANTIATE_TEST_SUITE_P(
    Posts, Decoding,
    ::testing::Values(SDecodeCase{"CountTwoWithTwo", {0, 0, 4, 0, 1, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}, true},
                      SDecodeCase{"CountTwoWithOne", {0, 0, 4, 0, 1, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 1}, false},
                      // Refused before anything is allocated for it.
                      SDecodeCase{"CountHuge", {0, 0, 4, 0, 1, 0, 0, 0, 9, 0x7F, 0xFF, 0xFF, 0xFF}, false},
                      SDecodeCase{"CountMissing", {0, 0, 4, 0, 1, 0, 0, 0, 9, 0, 0}, false},
                      SDecodeCase{"OtherId", {0, 0, 4, 1, 1, 0, 0, 0, 9, 0, 0, 0, 0}, false}),
    [](const ::testing::TestParamInfo<SDecodeCase>& info) { return std::string(info.param.name); });

// A count beyond what the content holds is refused before anything is
// allocated for it: decoded in a child whose address space has only a small
// margin left, where an allocation for the count cannot succeed.
TEST(Decoding, AHugeCountIsRefusedBeforeAnythingIsAllocatedForIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory leaves no room for an address-space limit";
#endif
    // 2^31 - 1 parameters announced, none there: 8 GiB if allocated.
    CSmartPointer<MessageBufferIntf> buffer = BufferOf({0, 0, 4, 0, 1, 0, 0, 0, 9, 0x7F, 0xFF, 0xFF, 0xFF});
    // The buffer was built beforehand, outside the bounded call, so what the lambda itself needs
    // is the message object and whatever Deserialize allocates.
    const testenv::EBoundedResult result = testenv::RunInBoundedAddressSpace([&] {
        CIPCMessage message;
        return message.Deserialize(buffer);
    });
    // The lambda passes on what Deserialize returned, so False stands for a refusal by the decoder
    // itself.
    EXPECT_EQ(result, testenv::EBoundedResult::False) << "the decoder " << testenv::BoundedResultText(result);
}

TEST(Decoding, RoundTripKeepsNegativeCount) {
    CIPCACKRequestMessage decoded;
    ASSERT_TRUE(decoded.Deserialize(BufferOf(Serialised(RequestWithOne()))));
    // The blocking id has to survive decoding, since the receiver echoes it in its answer.
    EXPECT_EQ(decoded.GetBlockingID(), 0xA0B0C0D0u);
    EXPECT_EQ(decoded.GetContent().GetMessage(), 273u);
    ASSERT_EQ(decoded.GetContent().GetCount(), 1);
    EXPECT_EQ(decoded.GetContent().GetParameters()[0], 0x01020304);

    CIPCMessage minusOne;
    ASSERT_TRUE(minusOne.Deserialize(BufferOf(Serialised(PostWithMinusOne()))));
    // The count must come back as -1 and not as 0: for a request the receiver chooses a different
    // handler for the two. The parameters are null all the same.
    EXPECT_EQ(minusOne.GetContent().GetCount(), -1);
    EXPECT_EQ(minusOne.GetContent().GetParameters(), nullptr);
}

// ---------------------------------------------------------------- port entries

TEST(PortEntries, ExplicitApplicationSettings) {
    unsigned char handshake[IPC_HANDSHAKE_LENGTH];
    ConvertHWNDToHandshake(Handle(7), handshake);
    EXPECT_EQ(GetServerPortToPreference(handshake), 0);
    WriteServerPortToPreference(handshake, 40123);
    EXPECT_EQ(GetServerPortToPreference(handshake), 40123);
    // The entry lives in that application's per-user settings.
    QSettings file(QSettings::UserScope, "ORNEX Technologies", "IPCServerPort");
    // Read through a separate QSettings object, which pins the key's spelling as well: group,
    // slash and the 15 digits. Programs that share the entries depend on exactly these names.
    EXPECT_EQ(file.value("libAppCommunicator/000000000000007").toInt(), 40123);
    WriteServerPortToPreference(handshake, 0);
    EXPECT_EQ(GetServerPortToPreference(handshake), 0);

    EXPECT_EQ(GetServerPortToPreference(nullptr), 0);
    WriteServerPortToPreference(nullptr, 5);  // nothing happens
}

// ---------------------------------------------------------------- receiver rules

struct SReceived {
    int arity;  // 1 or 3
    unsigned message;
    // Stays 0 for the one-argument handler, which is not told a count.
    int count;
    std::vector<int> parameters;
};

// Records which of the two handlers was called and with what. Handlers run on the connection
// manager's thread while the tests read on theirs, so m_Received is touched only under m_Mutex and
// both readers return a copy.
class CRecorder : public IIPCEventInterface {
public:
    void OnIPCMessageReceived(unsigned message) override { Add({1, message, 0, {}}); }
    void OnIPCMessageReceived(unsigned message, int* parameters, int count) override {
        SReceived r{3, message, count, {}};
        // parameters is null for a count below 1. The values are copied because the array belongs
        // to the decoded message and not to the recorder.
        for (int i = 0; parameters && i < count; ++i) r.parameters.push_back(parameters[i]);
        Add(r);
    }
    // Waits (bounded) for n messages.
    std::vector<SReceived> WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // After 20 s it gives up and returns what is there, which may be fewer than n entries, so
        // callers check the size before they index.
        m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_Received.size() >= n; });
        return m_Received;
    }
    // Does not wait. That is enough after a successful SendMessage, because its acknowledgement is
    // sent only after the handler returned.
    std::vector<SReceived> Now() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Received;
    }

private:
    void Add(const SReceived& r) {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Received.push_back(r);
        m_Changed.notify_all();
    }
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<SReceived> m_Received;
};

class LocalServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test gets the next handle (4000, 4001 and so on), so a port entry left by an
        // earlier test cannot reach a later one. The fixed handles used by other tests in this
        // file lie outside the few numbers taken here.
        m_uHandle = 4000 + (m_uNext++);
        ConvertHWNDToHandshake(Handle(m_uHandle), m_abHandshake);
        m_pServer.reset(new CIPCServer(Handle(m_uHandle), &m_Recorder));
        ASSERT_TRUE(m_pServer->IsServing());
        ASSERT_NE(m_pServer->GetPort(), 0);
    }
    // Static because googletest builds a new fixture object for each test, while the numbering has
    // to go on across them.
    static unsigned m_uNext;
    uintptr_t m_uHandle = 0;
    unsigned char m_abHandshake[IPC_HANDSHAKE_LENGTH];
    // Must stay declared before m_pServer. Members are destroyed in reverse order, so the server
    // goes first and detaches its stubs, and no handler can run on a destroyed recorder.
    CRecorder m_Recorder;
    std::unique_ptr<CIPCServer> m_pServer;
};
unsigned LocalServer::m_uNext = 0;

TEST_F(LocalServer, StoresItsOwnPort) {
    EXPECT_EQ(GetServerPortToPreference(m_abHandshake), m_pServer->GetPort());
}

// One row of the receiver's rule: how the message is sent, its count, and which handler must get
// it with which parameters.
struct SRuleCase {
    const char* name;
    bool send;
    int count;
    int expectedArity;
    std::vector<int> expectedParameters;
};
void PrintTo(const SRuleCase& c, std::ostream* os) { *os << c.name; }

class ReceiverRules : public LocalServer, public ::testing::WithParamInterface<SRuleCase> {};

TEST_P(ReceiverRules, DeliversByCount) {
    const SRuleCase& c = GetParam();
    int parameters[2] = {11, -22};
    // Counts 0 and -1 go with a null array, so these rows also cover null parameters on the
    // sending side.
    int* given = c.count > 0 ? parameters : nullptr;
    if (c.send)
        ASSERT_TRUE(CIPCClient::SendMessage(m_abHandshake, 0xC111, given, c.count, 5000));
    else
        ASSERT_TRUE(CIPCClient::PostMessage(m_abHandshake, 0xC111, given, c.count));
    // A post returns before its handler has run, so the test waits here; after a send the entry is
    // already there.
    const std::vector<SReceived> received = m_Recorder.WaitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, 0xC111u);
    EXPECT_EQ(received[0].arity, c.expectedArity);
    // The one-argument handler gets no count and the recorder notes 0, so for the post with -1 a
    // comparison would fail although the delivery was right.
    if (c.expectedArity == 3) {
        EXPECT_EQ(received[0].count, c.count);
    }
    EXPECT_EQ(received[0].parameters, c.expectedParameters);
}

// A post goes to the one-argument handler for any count below 1, a request only for count 0. So -1
// gives arity 1 when posted, but arity 3 with null parameters when sent.
INSTANTIATE_TEST_SUITE_P(Counts, ReceiverRules,
                         ::testing::Values(SRuleCase{"PostCount0", false, 0, 1, {}},
                                           SRuleCase{"PostCount2", false, 2, 3, {11, -22}},
                                           SRuleCase{"PostCountMinus1", false, -1, 1, {}},
                                           SRuleCase{"SendCount0", true, 0, 1, {}},
                                           SRuleCase{"SendCount2", true, 2, 3, {11, -22}},
                                           SRuleCase{"SendCountMinus1", true, -1, 3, {}}),
                         [](const ::testing::TestParamInfo<SRuleCase>& info) { return std::string(info.param.name); });

TEST_F(LocalServer, HandleZeroIsRefusedAtOnce) {
    // A server for handle 0's handshake runs, yet the handle forms refuse 0.
    CRecorder zeroRecorder;
    CIPCServer zero(Handle(0), &zeroRecorder);
    ASSERT_TRUE(zero.IsServing());
    int parameters[2] = {1, 2};
    EXPECT_FALSE(CIPCClient::PostMessage(Handle(0), 5, parameters, 2));
    EXPECT_FALSE(CIPCClient::SendMessage(Handle(0), 5, parameters, 2));
    EXPECT_FALSE(CIPCClient::SendMessageTimeout(Handle(0), 5, 100, parameters, 2, 0));
    // The free PostMessage takes two values instead of an array and a count, and must refuse
    // handle 0 like the others.
    EXPECT_FALSE(PostMessage(Handle(0), 5, 1, 2));
    // The handshake form reaches it (the server was there all along).
    unsigned char handshake[IPC_HANDSHAKE_LENGTH];
    ConvertHWNDToHandshake(Handle(0), handshake);
    EXPECT_TRUE(CIPCClient::SendMessage(handshake, 6, parameters, 2, 5000));
    // The acknowledged send has already been handled, so no wait is needed. A single entry with
    // message 6 shows that none of the refused calls with message 5 had been delivered.
    const std::vector<SReceived> received = zeroRecorder.Now();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, 6u);
}

TEST_F(LocalServer, WindowsStylePostCarriesBothParameters) {
    // The two values travel as a message with count 2, so they arrive at the three-argument
    // handler in this order, the negative one unchanged.
    ASSERT_TRUE(PostMessage(Handle(m_uHandle), 273, 57665, -7));
    const std::vector<SReceived> received = m_Recorder.WaitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arity, 3);
    EXPECT_EQ(received[0].parameters, (std::vector<int>{57665, -7}));
}

// With no descriptor left for a connection, a post and a send fail (false)
// and throw nothing; once descriptors are free they reach the server again.
TEST_F(LocalServer, WithNoDescriptorLeftPostAndSendFailAndThrowNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own checks need free descriptors";
#endif
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> taken;
    // Both start as true, so a call that throws before it assigns its result also fails the
    // EXPECT_FALSE checks below.
    bool posted = true, sent = true;
    {
        int highest = 0;
        // RLIMIT_NOFILE bounds the descriptor number, not how many are open, so the highest one in
        // use is looked up first. With highest + 8 as the limit, the last number that can still be
        // given out is highest + 7.
        for (int fd = 0; fd < 65536 && fd < static_cast<int>(saved.rlim_cur); ++fd)
            if (fcntl(fd, F_GETFD) != -1) highest = fd;
        rlimit lowered = saved;
        lowered.rlim_cur = static_cast<rlim_t>(highest + 8);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        // Opens until open fails. This also fills the gaps below the highest descriptor, so a new
        // socket finds no number left.
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
        EXPECT_NO_THROW(posted = CIPCClient::PostMessage(m_abHandshake, 7, nullptr, 0));
        EXPECT_NO_THROW(sent = CIPCClient::SendMessage(m_abHandshake, 8, nullptr, 0, 2000));
        // Descriptors and limit are restored before anything is checked, because the rest of the
        // test and the manager's threads need them again.
        for (int fd : taken) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved);
    }
    EXPECT_FALSE(posted);
    EXPECT_FALSE(sent);
    // The failed calls may have cleared the entry. Writing it back sends the next call straight to
    // the server instead of through discovery.
    WriteServerPortToPreference(m_abHandshake, m_pServer->GetPort());
    EXPECT_TRUE(CIPCClient::SendMessage(m_abHandshake, 9, nullptr, 0, 5000));
    const std::vector<SReceived> received = m_Recorder.WaitFor(1);
    ASSERT_EQ(received.size(), 1u);
    // The only entry is message 9, so neither 7 nor 8 reached the handler.
    EXPECT_EQ(received[0].message, 9u);
}

TEST_F(LocalServer, DestroyedServerDetachesAndIsNotReached) {
    ASSERT_TRUE(CIPCClient::SendMessage(m_abHandshake, 1, nullptr, 0, 5000));
    // Unregisters the server and detaches its stubs before it returns; m_Recorder lives on and can
    // be read below.
    m_pServer.reset();
    // Its entry still names the old port; the send fails and clears it.
    EXPECT_FALSE(CIPCClient::SendMessage(m_abHandshake, 2, nullptr, 0, 5000));
    EXPECT_EQ(GetServerPortToPreference(m_abHandshake), 0);
    // Still only message 1, from before the server was destroyed.
    EXPECT_EQ(m_Recorder.Now().size(), 1u);
}

// A receiving window derived from IIPCServerInterface, registered once whole.
class CWindowReceiver : public IIPCServerInterface {
public:
    explicit CWindowReceiver(HWND window) : IIPCServerInterface(window) {}
    // Has to happen here and not only in the base's destructor: by then m_Recorder is already
    // destroyed and virtual calls no longer reach this class.
    ~CWindowReceiver() override { DestroyIPCServer(); }
    // Only this overload is overridden. A message without parameters would end in the base's empty
    // body and not be recorded, so the test sends two.
    void OnIPCMessageReceived(unsigned message, int* parameters, int count) override {
        m_Recorder.OnIPCMessageReceived(message, parameters, count);
    }
    CRecorder m_Recorder;
};

TEST(ServerInterface, RegistersAfterConstructionAndServesItself) {
    CWindowReceiver window(Handle(4999));
    unsigned char handshake[IPC_HANDSHAKE_LENGTH];
    ConvertHWNDToHandshake(Handle(4999), handshake);
    EXPECT_EQ(std::memcmp(window.GetHandshakeString(), handshake, IPC_HANDSHAKE_LENGTH), 0);
    EXPECT_EQ(GetIPCConnectionManager().GetServerPort(handshake), 0);  // not before CreateIPCServer
    ASSERT_TRUE(window.CreateIPCServer());
    EXPECT_NE(GetServerPortToPreference(handshake), 0);
    int parameters[2] = {3, 4};
    EXPECT_TRUE(CIPCClient::SendMessage(Handle(4999), 77, parameters, 2));
    const std::vector<SReceived> received = window.m_Recorder.Now();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].parameters, (std::vector<int>{3, 4}));
    // Called explicitly to check its effect. The destructor calls it again, which does nothing
    // once the object is not serving.
    window.DestroyIPCServer();
    EXPECT_EQ(GetIPCConnectionManager().GetServerPort(handshake), 0);
}

// A server whose stub answers every request with another value than 3537.
class CWrongAnswerStub : public CConnectedObjectBase {
public:
    explicit CWrongAnswerStub(unsigned value) : m_uValue(value) {}
    void OnMessageReceived(MessageBufferIntf* buffer) override {
        CIPCACKRequestMessage request;
        // Whatever is not a 1025 frame is dropped without an answer.
        if (!request.Deserialize(buffer)) return;
        CSmartPointer<MessageIntf> reply;
        // Echoes the blocking id so that the sender matches the reply to its waiting request; the
        // value is then all that decides the result.
        CIPCACKResponseMessage::Create(&reply, 1026, request.GetBlockingID(), m_uValue);
        TransmitMessage(reply);
    }
    unsigned m_uValue;
};

// Built on CServerBase directly, so nothing registers it or stores its port on its own; the test
// does both and unregisters it as well.
class CWrongAnswerServer : public CServerBase {
public:
    CWrongAnswerServer(const unsigned char* handshake, unsigned value) : CServerBase(handshake), m_uValue(value) {}
    void OnCreateClientStub(int, CSmartPointer<ConnectedObjectIntf>* out) override {
        *out = new CWrongAnswerStub(m_uValue);
    }
    unsigned m_uValue;
};

// The pair holds the value the server answers with and the result SendMessage must give for it.
class AcknowledgementValue : public ::testing::TestWithParam<std::pair<unsigned, bool>> {};

TEST_P(AcknowledgementValue, OnlyThe3537AnswerCounts) {
    unsigned char handshake[IPC_HANDSHAKE_LENGTH];
    // Gives each row a handle of its own: 3537 % 50 = 37 makes 4937, 3536 makes 4936, 0 makes 4900
    // and 0xFFFFFFFF makes 4945.
    ConvertHWNDToHandshake(Handle(4900 + GetParam().first % 50), handshake);
    CWrongAnswerServer server(handshake, GetParam().first);
    GetIPCConnectionManager().RegisterServer(&server, false, 0, "127.0.0.1", true, true);
    // Port 0 let the system choose, so the real port is known only after registration and has to
    // be asked for.
    WriteServerPortToPreference(handshake, GetIPCConnectionManager().GetServerPort(handshake));
    EXPECT_EQ(CIPCClient::SendMessage(handshake, 1, nullptr, 0, 5000), GetParam().second);
    // The manager was given the address of a local object, so it must let go of it before the
    // object leaves scope.
    GetIPCConnectionManager().UnregisterServer(&server);
}

// 3536 lies just beside the right value, and 0 is what a response holds by default; neither may
// pass as an acknowledgement.
INSTANTIATE_TEST_SUITE_P(Values, AcknowledgementValue,
                         ::testing::Values(std::make_pair(3537u, true), std::make_pair(3536u, false),
                                           std::make_pair(0u, false), std::make_pair(0xFFFFFFFFu, false)));

// What a failed connect leaves in the port entry: nothing listens there, or
// what answers is not the server (another handshake, a peer that closes
// before its handshake) clears it; a listener that accepts and never answers
// within the connection time-out (here shortened), or until an ending
// program's shutdown deadline, may be the server, stopped or slow, and keeps
// it.
enum class EStoredPeer { NothingListens, AnotherServer, ClosesAtOnce, AcceptsAndNeverAnswers };

struct SEntryCase {
    const char* name;
    EStoredPeer peer;
    // True expects the entry to be 0 afterwards, false expects it to name the same port as before.
    bool cleared;
    // The wait ends by the shutdown deadline, the time-out left as it is.
    bool endedByTheShutdown = false;
};

class EntryAfterAFailedConnect : public ::testing::TestWithParam<SEntryCase> {
protected:
    // The time-out is set outside the fixture and would otherwise stay shortened for tests that
    // run later in this process.
    void TearDown() override { ConnectionManagerTesting::SetConnectionTimeoutMillis(0); }
};

TEST_P(EntryAfterAFailedConnect, IsClearedOnlyWhereNoServerCanBe) {
    const SEntryCase& c = GetParam();
    // Either way the wait for a handshake ends after about 300 ms instead of the regular 10 s.
    if (c.endedByTheShutdown)
        CShutdownDeadline::Begin(300);
    else
        ConnectionManagerTesting::SetConnectionTimeoutMillis(300);
    unsigned char handshake[IPC_HANDSHAKE_LENGTH];
    // Handles 4700 to 4703, by the kind of peer. The two rows with a silent listener share 4703,
    // which does no harm as the entry is written anew below.
    ConvertHWNDToHandshake(Handle(4700 + static_cast<int>(c.peer)), handshake);
    testenv::CSilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    // Declared before the server that uses it, so that it is destroyed after it.
    CRecorder recorder;
    std::unique_ptr<CIPCServer> other;
    std::thread closer;
    int port = listener.Port();
    switch (c.peer) {
    case EStoredPeer::NothingListens:
        // The listener was opened only to obtain a port number; once it is closed, a connect to
        // that port is refused.
        listener.Close();
        break;
    case EStoredPeer::AnotherServer: {
        // A working server of the same user, but for handle 4799, so the connect succeeds and the
        // handshake does not match.
        other.reset(new CIPCServer(Handle(4799), &recorder));
        ASSERT_TRUE(other->IsServing());
        port = other->GetPort();
        break;
    }
    case EStoredPeer::ClosesAtOnce: {
        testenv::CSilentListener* closing = &listener;
        // Runs on its own thread because SendMessage below blocks this one while it connects.
        closer = std::thread([closing] { closing->AcceptAndClose(10000); });
        break;
    }
    case EStoredPeer::AcceptsAndNeverAnswers:
        // Nothing to start: the listener stays open, so the connection is made and no handshake
        // follows.
        break;
    }
    WriteServerPortToPreference(handshake, static_cast<unsigned short>(port));
    // The 2000 ms bound only the wait for a reply. That wait is not reached, since each case
    // already fails while connecting.
    EXPECT_FALSE(CIPCClient::SendMessage(handshake, 1, nullptr, 0, 2000));
    // A std::thread that is still joinable when destroyed ends the program. Joining here also
    // keeps the listener alive as long as the thread uses it.
    if (closer.joinable()) closer.join();
    EXPECT_EQ(GetServerPortToPreference(handshake), c.cleared ? 0 : port);
}

INSTANTIATE_TEST_SUITE_P(Peers, EntryAfterAFailedConnect,
                         ::testing::Values(SEntryCase{"NothingListens", EStoredPeer::NothingListens, true},
                                           SEntryCase{"AnotherServer", EStoredPeer::AnotherServer, true},
                                           SEntryCase{"ClosesAtOnce", EStoredPeer::ClosesAtOnce, true},
                                           SEntryCase{"AcceptsAndNeverAnswers", EStoredPeer::AcceptsAndNeverAnswers,
                                                      false},
                                           SEntryCase{"AcceptsAndNeverAnswersUntilTheShutdown",
                                                      EStoredPeer::AcceptsAndNeverAnswers, false, true}),
                         [](const ::testing::TestParamInfo<SEntryCase>& info) { return std::string(info.param.name); });

}  // namespace
