// Helpers of the discovery tests: a raw UDP member of the discovery group
// (plain POSIX calls, datagrams built by hand) and a port of the test's own,
// so tests, and the stand-ins they start, never use the host-wide discovery
// port.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace discoverytest {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

const char* const kGroup = "225.1.2.34";

// A free UDP port for this test process's group traffic; installs it with
// ServerDiscoveryDatagramsTesting::SetDiscoveryPort.
unsigned short UseOwnDiscoveryPort();
// Installs the port a test chose (0: the default), in a process the test
// started (the tool stand-in is given the test's port).
void UseDiscoveryPort(unsigned short port);
// Restores the default port.
void RestoreDiscoveryPort();

// Hand-built datagrams.
Bytes Query(const unsigned char* handshake);
Bytes Reply(const unsigned char* handshake, uint16_t port);

// Moves the calling thread into a network namespace of its own whose
// loopback interface is up and also carries `address` (an IPv4 address
// outside 127.0.0.0/8, added there only), so a datagram from outside the
// loopback network can be sent on every machine. Sockets and threads made by
// this thread meanwhile stay in that namespace; the destructor moves the
// thread back. Needs CAP_SYS_ADMIN (tests run as root). Made() says whether
// the namespace could be made, Ok() whether all of it worked, Error() why
// not.
class COwnNetwork {
public:
    explicit COwnNetwork(const char* address);
    ~COwnNetwork();
    COwnNetwork(const COwnNetwork&) = delete;
    COwnNetwork& operator=(const COwnNetwork&) = delete;

    bool Made() const { return m_iHome >= 0; }
    bool Ok() const { return m_bOk; }
    const std::string& Error() const { return m_sError; }
    uint32_t Address() const { return m_uAddress; }  // network byte order

private:
    int m_iHome = -1;  // the namespace the thread came from
    bool m_bOk = false;
    uint32_t m_uAddress = 0;
    std::string m_sError;
};

struct SDatagram {
    Bytes bytes;
    uint32_t source = 0;  // network byte order
    Clock::time_point at;
};

// A member of the group at `port`, joined on 127.0.0.1 with TTL 0, that
// records every datagram on a thread of its own. With `bindSource` it is a
// sender only, bound to that address (port 0), so its datagrams carry that
// source address.
class CRawMember {
public:
    explicit CRawMember(unsigned short port, uint32_t bindSource = 0);
    ~CRawMember();

    bool Ok() const { return m_iFd >= 0; }
    const std::string& Error() const { return m_sError; }

    bool Send(const Bytes& bytes);
    // Waits up to 10 s until `done` holds for the datagrams received so far.
    bool WaitFor(const std::function<bool(const std::vector<SDatagram>&)>& done);
    std::vector<SDatagram> Received();

    // Called on the member's thread for each datagram (may send).
    void SetResponder(std::function<void(const SDatagram&)> responder);

private:
    void Loop();

    int m_iFd = -1;
    int m_aWake[2] = {-1, -1};
    unsigned short m_uPort;
    std::string m_sError;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<SDatagram> m_Received;
    std::function<void(const SDatagram&)> m_Responder;
    std::thread m_Thread;
};

// True when a datagram sent to the group at `port` comes back to a member;
// `why` says what failed otherwise.
bool LocalMulticastWorks(unsigned short port, std::string* why);

// Datagram helpers.
bool IsReplyFor(const Bytes& bytes, const unsigned char* handshake, uint16_t* port = nullptr);
bool IsQueryFor(const Bytes& bytes, const unsigned char* handshake);

}  // namespace discoverytest
