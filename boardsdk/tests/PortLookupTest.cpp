// The per-user port file and its polling thread, and the SDK's connected
// object (registration on connecting, forwarding to its engine, detaching).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionManager.h"
#include "MessageBuffer.h"
#include "ObjectIntfTestAccess.h"
#include "TestEnv.h"
#include "VXSDKClientObject.h"
#include "VXSDKGUID.h"
#include "WinServerFinder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The same names go into the lookups and the polling finders below. For a direct lookup just the
// value name matters (see OnlyTheValueNameCounts), while a finder's thread needs the service name
// and at least one key path before it looks at all.
const wchar_t* const kServiceName = L"PANEL30";
const wchar_t* const kValueName = L"ServiceVXSDKPort";
const wchar_t* const kKeyPaths[2] = {L"Software\\Ornexsoft\\Service", L"Software\\Ornexsoft\\Service\\Wow"};

// Points HOME at a fresh folder for the test and restores it afterwards.
class HomeScope {
public:
    // The old HOME is copied into a string in the initializer, before setenv runs, because the
    // pointer from getenv may no longer be valid once the variable changes.
    explicit HomeScope(const std::string& tag) : m_sOld(std::getenv("HOME") ? std::getenv("HOME") : "") {
        m_sHome = testenv::MakeTempDir(tag);
        setenv("HOME", m_sHome.c_str(), 1);
    }
    ~HomeScope() { setenv("HOME", m_sOld.c_str(), 1); }
    std::string PortFile() const { return m_sHome + "/.com.ornexsoft.VXSDK"; }
    bool Write(const std::string& text) const { return testenv::WriteFile(PortFile(), text); }

private:
    std::string m_sOld;
    std::string m_sHome;
};

// Looks up once on the calling thread, with no finder thread involved, and gives 0 when the file
// yields no port.
unsigned short LookUp() {
    return CWinServerFinder::FindServerPort(kServiceName, kKeyPaths[0], kValueName, false);
}

struct SPortFileCase {
    const char* name;
    const char* text;  // null: no file
    // Zero adds no padding, since the text is then already long enough.
    size_t padTo;      // pad the file with comment lines to this size
    unsigned short port;
    // Expected answer of UseWinServerFinder: false when the file sets multicasting to a non-zero
    // value, true in the other cases, including an absent or oversized file.
    bool useFile;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of a dump of
// the struct's bytes.
void PrintTo(const SPortFileCase& c, std::ostream* os) { *os << c.name; }

class PortFileTest : public ::testing::TestWithParam<SPortFileCase> {};

TEST_P(PortFileTest, ReadsPortAndMulticastSwitch) {
    const SPortFileCase& c = GetParam();
    HomeScope home(c.name);
    if (c.text) {
        // A padding line is 58 bytes, so the loop ends less than 58 bytes past the requested size.
        // The case asking for 64 KiB minus 64 therefore stays under the limit (65505 bytes in
        // all), and the one asking for 64 KiB plus 1 ends above it (65563 bytes).
        std::string text = c.text;
        while (text.size() < c.padTo) text += "# padding padding padding padding padding padding padding\n";
        ASSERT_TRUE(home.Write(text));
    }
    EXPECT_EQ(LookUp(), c.port);
    EXPECT_EQ(CWinServerFinder::UseWinServerFinder(), c.useFile);
}

// The port is the low 16 bits of the parsed number: 70000 is 65536 + 4464 and gives 4464, and a
// number too large for an int is clamped first, so its low bits are all set and give 65535. A
// blank before the equals sign spoils the name, a blank after it does no harm. A leading line that
// begins with # and holds the port name gives 0, even with a good line after it.
INSTANTIATE_TEST_SUITE_P(
    Files, PortFileTest,
    ::testing::Values(
        SPortFileCase{"GoodPort", "ServiceVXSDKPort=50123\nServiceVXSDKUseMulticasting=0\n", 0, 50123, true},
        SPortFileCase{"CommentLineFirst", "#ServiceVXSDKPort=1\nServiceVXSDKPort=50123\n", 0, 0, true},
        SPortFileCase{"LowSixteenBits", "ServiceVXSDKPort=70000\n", 0, 4464, true},
        SPortFileCase{"BeyondIntIsClamped", "ServiceVXSDKPort=99999999999999\n", 0, 65535, true},
        SPortFileCase{"MulticastSet", "ServiceVXSDKPort=50123\nServiceVXSDKUseMulticasting=1\n", 0, 50123, false},
        SPortFileCase{"MulticastOnly", "ServiceVXSDKUseMulticasting=7\n", 0, 0, false},
        SPortFileCase{"CrLfEndings", "ServiceVXSDKUseMulticasting=1\r\nServiceVXSDKPort=50123\r\n", 0, 50123, false},
        SPortFileCase{"EmptyFile", "", 0, 0, true},
        SPortFileCase{"EmptyLinesSkipped", "\n\nServiceVXSDKPort=123\n", 0, 123, true},
        SPortFileCase{"BlankBeforeEquals", "ServiceVXSDKPort =50123\nServiceVXSDKUseMulticasting =1\n", 0, 0, true},
        SPortFileCase{"BlankAfterEquals", "ServiceVXSDKPort= 50123\nServiceVXSDKUseMulticasting= 1\n", 0, 50123, false},
        SPortFileCase{"NoNumber", "ServiceVXSDKPort=port\n", 0, 0, true},
        SPortFileCase{"FileOver64KiB", "ServiceVXSDKPort=50123\n", 64 * 1024 + 1, 0, true},
        SPortFileCase{"FileOf64KiB", "ServiceVXSDKPort=50123\n", 64 * 1024 - 64, 50123, true},
        SPortFileCase{"NoFile", nullptr, 0, 0, true}),
    [](const ::testing::TestParamInfo<SPortFileCase>& info) { return std::string(info.param.name); });

// A FIFO in place of the port file would hold an open() for reading until a
// writer comes: it reads as no file, at once. The lookups run on a thread of
// their own; should they block, the test ends the wait itself by opening and
// closing the FIFO's writing end, so it fails instead of hanging.
TEST(PortFileEnvTest, AFifoReadsAsNoFile) {
    HomeScope home("fifo");
    ASSERT_EQ(mkfifo(home.PortFile().c_str(), 0600), 0);
    std::promise<std::pair<unsigned short, bool>> result;
    std::future<std::pair<unsigned short, bool>> done = result.get_future();
    std::thread lookups([&result] { result.set_value({LookUp(), CWinServerFinder::UseWinServerFinder()}); });
    const bool finished = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Runs past the first check only when the lookups are stuck. It repeats because the thread
    // makes two lookups, and each of them could block on the FIFO in turn.
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // With O_NONBLOCK, opening the writing end fails at once when no reader has the FIFO open,
        // so the descriptor is checked before it is closed. When a reader is waiting, the open
        // lets it go on, and the close gives it end of file.
        const int writer = open(home.PortFile().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) close(writer);
    }
    lookups.join();
    // This value was taken before the rescue loop, so a lookup that had to be freed still fails
    // the test even though its result arrived later.
    EXPECT_TRUE(finished) << "the lookup waited on the FIFO";
    EXPECT_EQ(done.get(), std::make_pair(static_cast<unsigned short>(0), true));
    struct stat st;
    // lstat looks at the path itself without following a link, which shows that the lookups left
    // the FIFO in place.
    ASSERT_EQ(lstat(home.PortFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(PortFileEnvTest, NoHomeGivesNoPortAndNoMulticast) {
    HomeScope home("nohome");
    ASSERT_TRUE(home.Write("ServiceVXSDKPort=50123\nServiceVXSDKUseMulticasting=1\n"));
    // The file stays in the folder with a port and the multicast switch set, so a lookup that
    // still reached it would give 50123 and false. An unset HOME and an empty one must both behave
    // like a missing file.
    unsetenv("HOME");
    EXPECT_EQ(LookUp(), 0);
    EXPECT_TRUE(CWinServerFinder::UseWinServerFinder());
    EXPECT_EQ(CWinServerFinder::GetPortFilePath(), "");
    setenv("HOME", "", 1);
    EXPECT_EQ(LookUp(), 0);
    EXPECT_TRUE(CWinServerFinder::UseWinServerFinder());
}

TEST(PortFileEnvTest, OnlyTheValueNameCounts) {
    HomeScope home("valuename");
    ASSERT_TRUE(home.Write("ServiceVXSDKPort=50123\n"));
    EXPECT_EQ(CWinServerFinder::FindServerPort(nullptr, nullptr, kValueName, true), 50123);
    EXPECT_EQ(CWinServerFinder::FindServerPort(kServiceName, kKeyPaths[0], nullptr, false), 0);
    EXPECT_EQ(home.PortFile(), CWinServerFinder::GetPortFilePath());
    EXPECT_STREQ(CWinServerFinder::GetClientIPAddressAsString(), "127.0.0.1");
}

// --- the polling thread -----------------------------------------------------

class CPortCallback : public CWinServerFinderCallbackIntf {
public:
    // The callback returns false until call number acceptFrom and true from then on. True ends the
    // finder's thread, so a value of 3 makes the finder report the port three times.
    explicit CPortCallback(int acceptFrom = 1) : m_iAcceptFrom(acceptFrom) {}
    bool OnWinServerPortFound(unsigned short port) override {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Ports.push_back(port);
        m_Changed.notify_all();
        return static_cast<int>(m_Ports.size()) >= m_iAcceptFrom;
    }
    // The predicate is tested before waiting, so calls that came earlier count as well. False
    // means that ten seconds passed without enough calls.
    bool WaitCalls(size_t count) {
        std::unique_lock<std::mutex> guard(m_Mutex);
        return m_Changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_Ports.size() >= count; });
    }
    std::vector<unsigned short> Ports() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Ports;
    }

private:
    int m_iAcceptFrom;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<unsigned short> m_Ports;
};

// A finder that records the time-out of each of its waits between lookups.
class CRecordingFinder : public CWinServerFinder {
public:
    CRecordingFinder(CWinServerFinderCallbackIntf* callback, int keyPathCount)
        : CWinServerFinder(callback, kServiceName, kKeyPaths, keyPathCount, kValueName, false) {}
    // The thread calls the override below, which uses this class's mutex and vector. It must have
    // ended before those members are destroyed, and the base destructor would run too late for
    // that.
    ~CRecordingFinder() override {
        Stop();
        Join();
    }
    bool WaitStarted() {
        std::unique_lock<std::mutex> guard(m_Mutex);
        return m_Changed.wait_for(guard, std::chrono::seconds(10), [&] { return !m_Waits.empty(); });
    }
    std::vector<unsigned int> Waits() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Waits;
    }

protected:
    int WaitForNextLookup(LINUX_EVENT_HANDLE** handles, unsigned int timeoutMs) override {
        {
            // The lock covers just the push. Held across the base call, which blocks for up to the
            // time-out, it would also block WaitStarted and Waits.
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Waits.push_back(timeoutMs);
        }
        m_Changed.notify_all();
        return CWinServerFinder::WaitForNextLookup(handles, timeoutMs);
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<unsigned int> m_Waits;
};

// The file is written while the finder waits; it looks again every 200 ms,
// so a service that appears is connected within a fraction of a second.
TEST(PortFileFinderTest, PicksUpAPortWrittenAfterItStarted) {
    HomeScope home("later");
    CPortCallback callback;
    CRecordingFinder finder(&callback, 2);
    finder.Start();
    // Once the finder has begun a wait, it is known to be running without a port file, so the file
    // written next really is a late one.
    ASSERT_TRUE(finder.WaitStarted());
    ASSERT_TRUE(home.Write("ServiceVXSDKPort=50123\n"));
    ASSERT_TRUE(callback.WaitCalls(1));
    finder.Join();  // ended by the callback's true
    EXPECT_EQ(callback.Ports(), std::vector<unsigned short>{50123});
    EXPECT_EQ(CWinServerFinder::POLL_PERIOD_IN_MILLIS, 200u);
    const std::vector<unsigned int> waits = finder.Waits();
    ASSERT_FALSE(waits.empty());
    for (unsigned int wait : waits) EXPECT_EQ(wait, 200u);
}

TEST(PortFileFinderTest, KeepsPollingWhileTheCallbackFails) {
    HomeScope home("retry");
    ASSERT_TRUE(home.Write("ServiceVXSDKPort=4000\n"));
    // The first two calls return false and the third returns true, which gives exactly three
    // reports of the same port before the thread ends by itself.
    CPortCallback callback(3);
    CWinServerFinder finder(&callback, kServiceName, kKeyPaths, 1, kValueName, false);
    finder.Start();
    ASSERT_TRUE(callback.WaitCalls(3));
    finder.Join();
    EXPECT_EQ(callback.Ports(), (std::vector<unsigned short>{4000, 4000, 4000}));
}

TEST(PortFileFinderTest, WithoutHomeItPollsUntilStopped) {
    HomeScope home("stop");
    ASSERT_TRUE(home.Write("ServiceVXSDKPort=4000\n"));
    unsetenv("HOME");
    CPortCallback callback;
    const auto started = std::chrono::steady_clock::now();
    {
        // The inner scope puts the finder's destruction, and the join in it, inside the measured
        // time. The test thus also shows that a stop takes effect promptly.
        CWinServerFinder finder(&callback, kServiceName, kKeyPaths, 2, kValueName, false);
        finder.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a few polls
        finder.Stop();
        // Deleting joins.
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(callback.Ports().empty());
}

TEST(PortFileFinderTest, NoLookupWithoutServiceNameOrKeyPaths) {
    HomeScope home("nolookup");
    ASSERT_TRUE(home.Write("ServiceVXSDKPort=4000\n"));
    CPortCallback callback;
    {
        CWinServerFinder noName(&callback, nullptr, kKeyPaths, 2, kValueName, false);
        CWinServerFinder noPaths(&callback, kServiceName, nullptr, 0, kValueName, false);
        noName.Start();
        noPaths.Start();
        // Half a second covers more than two polling periods of 200 ms, enough for a lookup to
        // show up if either finder made one. Neither is stopped explicitly: leaving the scope ends
        // them.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(callback.Ports().empty());
}

// --- the connected object ----------------------------------------------------

// Test double of the engine's two entry points.
class CEngineDouble : public CVXSDKInternalIntf {
public:
    // Copies the bytes out while the buffer is at hand, so the double keeps no pointer into memory
    // it does not own.
    void OnMessageReceived(MessageBufferIntf* buffer) override {
        char* data = nullptr;
        unsigned int size = 0;
        buffer->GetInternalBuffer(&data, &size);
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Messages.emplace_back(data, data + size);
        m_Changed.notify_all();
    }
    void OnDisconnected() override {
        std::lock_guard<std::mutex> guard(m_Mutex);
        ++m_iDisconnects;
        m_Changed.notify_all();
    }
    bool WaitDisconnects(int count) {
        std::unique_lock<std::mutex> guard(m_Mutex);
        return m_Changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_iDisconnects >= count; });
    }
    size_t MessageCount() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Messages.size();
    }
    int Disconnects() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_iDisconnects;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Bytes> m_Messages;
    int m_iDisconnects = 0;
};

// Accepts one connection, sends the service's identifier and reads what
// comes, all with plain POSIX calls.
class CRawService {
public:
    // Binding to port 0 lets the system pick a free port, and getsockname reads back which one it
    // was. If a step fails, the port stays 0, which the test checks before it connects.
    CRawService() {
        m_iListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local;
        std::memset(&local, 0, sizeof local);
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (bind(m_iListen, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && listen(m_iListen, 1) == 0 &&
            getsockname(m_iListen, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            m_uPort = ntohs(local.sin_port);
    }
    ~CRawService() {
        if (m_iConnection >= 0) close(m_iConnection);
        close(m_iListen);
    }
    unsigned short Port() const { return m_uPort; }
    // The poll limits the wait for a client to ten seconds, as accept alone could block for good.
    // The whole 16-byte identifier must go out in one write for this to succeed.
    bool AcceptAndGreet() {
        pollfd pfd = {m_iListen, POLLIN, 0};
        if (poll(&pfd, 1, 10000) <= 0) return false;
        m_iConnection = accept(m_iListen, nullptr, nullptr);
        return m_iConnection >= 0 && write(m_iConnection, VXSDKGUID, VXSDKGUID_LENGTH) == 16;
    }
    // TCP may deliver the bytes in pieces, so this loops until exactly n have come and asks for no
    // more than are still missing. False means a time-out, an error or a closed connection, and
    // out then holds what came before it.
    bool Read(size_t n, Bytes* out) {
        out->clear();
        while (out->size() < n) {
            pollfd pfd = {m_iConnection, POLLIN, 0};
            if (poll(&pfd, 1, 10000) <= 0) return false;
            unsigned char buffer[64];
            const ssize_t got = recv(m_iConnection, buffer, std::min(sizeof buffer, n - out->size()), 0);
            if (got <= 0) return false;
            out->insert(out->end(), buffer, buffer + got);
        }
        return true;
    }

private:
    int m_iListen = -1;
    int m_iConnection = -1;
    unsigned short m_uPort = 0;
};

const unsigned char* Guid() { return reinterpret_cast<const unsigned char*>(VXSDKGUID); }

TEST(VXSDKClientObjectTest, SendsTheRegistrationOnConnecting) {
    CEngineDouble engine;
    CRawService service;
    ASSERT_NE(service.Port(), 0);
    CConnectionManager manager;
    CSmartPointer<ConnectedObjectIntf> client;
    CVXSDKClientObject::Create(&client, &engine, CVXSDKClientObject::VXSDK_REGISTRATION_ID);

    std::atomic<bool> connected(false);
    // Connecting runs on its own thread so that this one can play the service at the same time:
    // accept, send the identifier and read the registration.
    std::thread connecting([&] {
        connected = manager.ConnectClientObject(client, "127.0.0.1", service.Port(), Guid(), true);
    });
    ASSERT_TRUE(service.AcceptAndGreet());
    Bytes registration;
    ASSERT_TRUE(service.Read(13, &registration));
    connecting.join();
    EXPECT_TRUE(connected.load());
    // The first four bytes hold 9, the length of what follows: message id 1 in four bytes, the
    // type byte 1, and the int 2 in four bytes. That makes the 13 bytes read above.
    EXPECT_EQ(registration, (Bytes{0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}));

    manager.RemoveConnection(client);
    EXPECT_TRUE(engine.WaitDisconnects(1));
    // Cuts the object's link to the engine double while the double still exists, so no later call
    // can reach it.
    static_cast<CVXSDKClientObject*>(client.Get())->DisconnectFromVXSDKInternal();
}

TEST(VXSDKClientObjectTest, ForwardsToTheEngineUntilDetached) {
    CEngineDouble engine;
    CSmartPointer<ConnectedObjectIntf> client;
    CVXSDKClientObject::Create(&client, &engine, 2);
    CVXSDKClientObject* object = static_cast<CVXSDKClientObject*>(client.Get());
    EXPECT_EQ(object->GetRegistrationID(), 2);

    CSmartPointer<MessageBufferIntf> buffer;
    CMessageBuffer::Create(&buffer, 5);
    char* data = nullptr;
    buffer->GetInternalBuffer(&data, nullptr);
    std::memset(data, 0, 5);

    object->OnMessageReceived(buffer);
    object->OnDisconnected();
    EXPECT_EQ(engine.MessageCount(), 1u);
    EXPECT_EQ(engine.Disconnects(), 1);

    // After detaching, the same two calls must have no effect, so both counters stay at 1.
    object->DisconnectFromVXSDKInternal();
    object->OnMessageReceived(buffer);
    object->OnDisconnected();
    EXPECT_EQ(engine.MessageCount(), 1u);
    EXPECT_EQ(engine.Disconnects(), 1);
}

TEST(VXSDKClientObjectTest, CreateReplacesWhatTheTargetHeld) {
    CEngineDouble engine;
    CSmartPointer<ConnectedObjectIntf> first;
    CVXSDKClientObject::Create(&first, &engine, 2);
    CSmartPointer<ConnectedObjectIntf> target = first;
    EXPECT_EQ(CObjectIntfTesting::ReferenceCount(*first), 2);
    // Create puts a new object into a handle that already shares one. The old object loses the
    // target's reference and falls from 2 to 1, and the new one starts with exactly the reference
    // the handle holds.
    CVXSDKClientObject::Create(&target, &engine, 2);
    EXPECT_EQ(CObjectIntfTesting::ReferenceCount(*first), 1);
    ASSERT_FALSE(target.IsNull());
    EXPECT_NE(target.Get(), first.Get());
    EXPECT_EQ(CObjectIntfTesting::ReferenceCount(*target), 1);
}

}  // namespace
