// Pieces of the server-side tests: a test server, its echoing client stub,
// a registering client object, an error-log recorder and a raw TCP client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectedObjectBase.h"
#include "ErrorLog.h"
#include "MessageBase.h"
#include "RawContentMessage.h"
#include "RawPeer.h"
#include "ServerBase.h"

namespace servertest {

using rawpeer::Bytes;

// Answers each blocking request with id + 1, its blocking id and its content.
class CEchoStub : public CConnectedObjectBase {
public:
    void OnMessageReceived(MessageBufferIntf* buffer) override;
};

// Registers with its id on every connection.
class CClientObject : public CConnectedObjectBase {
public:
    explicit CClientObject(int registrationId) : m_iRegistrationId(registrationId) {}
    void OnMessageReceived(MessageBufferIntf*) override {}
    void OnConnected(unsigned int, unsigned short) override;
    void OnDisconnected() override { m_bDisconnected = true; }
    std::atomic<bool> m_bDisconnected{false};

private:
    int m_iRegistrationId;
};

class CTestServer : public CServerBase {
public:
    explicit CTestServer(const unsigned char* handshake) : CServerBase(handshake) {}
    void OnCreateClientStub(int registrationId, CSmartPointer<ConnectedObjectIntf>* out) override;

    // Waits up to 10 s for `count` stub requests.
    bool WaitStubRequests(size_t count);
    std::vector<int> RegistrationIds();

    std::atomic<bool> m_bRefuse{false};
    // Runs inside OnCreateClientStub, before the stub is made.
    std::function<void()> m_Hook;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<int> m_Ids;
};

class CLogRecorder : public CErrorLoggerIntf {
public:
    CLogRecorder() { SetErrorLogger(this); }
    ~CLogRecorder() override { SetErrorLogger(nullptr); }
    void WriteErrorText(const char* text) override;
    std::vector<std::string> Lines();
    bool Contains(const std::string& text);

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

// Plain blocking POSIX client on 127.0.0.1.
class CRawClient {
public:
    ~CRawClient();
    bool Connect(unsigned short port);
    int Fd() const { return m_iFd; }
    bool Send(const Bytes& bytes);
    bool ReadExactly(size_t n, Bytes* out, int timeoutMs = 10000);
    // True when the peer closes within the time-out; bytes before the close
    // are counted in `received`.
    bool WaitClosed(int timeoutMs = 10000, size_t* received = nullptr);

private:
    int m_iFd = -1;
};

// Errno of a connect to 127.0.0.1:port (0 when it succeeded).
int ConnectErrno(unsigned short port);

}  // namespace servertest
