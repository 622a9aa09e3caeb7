// The client side of local discovery: find the TCP port of a server on this
// host from its 16-byte handshake string, by asking on the discovery group.
#pragma once

#include <atomic>
#include <string>

#include "EventBase.h"
#include "SocketBase.h"
#include "ThreadBase.h"

class CServerFinderCallbackIntf {
public:
    // Called once per run of a finder, on the finder's thread: the port
    // found, or 0 when the finder stopped without one.
    virtual void OnServerPortFound(unsigned short port) = 0;
    virtual ~CServerFinderCallbackIntf() {}
};

// A thread that listens on the discovery group for a reply carrying its
// handshake string and reports the port once. With a query period it also
// asks by itself: a query when it starts and another one every period until
// it reports or is stopped.
class CServerFinder : public CThreadBase {
public:
    static constexpr int SERVER_QUERY_MESSAGE_ID = 100;
    static constexpr int SERVER_QUERY_RESPONSE_MESSAGE_ID = 101;
    static const int SERVER_QUERY_MESSAGE_SIZE;           // 20
    static const int SERVER_QUERY_RESPONSE_MESSAGE_SIZE;  // 22
    static constexpr int DEFAULT_UDP_RETRY_COUNT = 3;
    static constexpr unsigned int DEFAULT_SERVER_QUERY_TIMEOUT_IN_MILLIS = 4500;
    // Query period of a finder that runs in the background.
    static constexpr unsigned int BACKGROUND_QUERY_PERIOD_IN_MILLIS = 2000;
    // Pause after a failed wait before waiting again.
    static constexpr unsigned int WAIT_FAILURE_BACKOFF_IN_MILLIS = 100;

    // Joins the group on 127.0.0.1 with TTL 0 and copies the host text and
    // the 16-byte handshake string. The thread is not started. Throws
    // CSocketException when the socket cannot be made. A query period of 0
    // makes a finder that only listens (the caller sends the queries).
    CServerFinder(const char* host, const unsigned char* handshakeString, CServerFinderCallbackIntf* callback,
                  unsigned int queryPeriodMs = 0);
    ~CServerFinder() override;

    // Sends the 20-byte query to the group, up to 3 times until one send
    // sends all of it. Any thread may call it.
    void SendQueryPacket();

    void Run() override;

    // Blocking search: up to 3 queries, (total ÷ 3) ms apart, and returns
    // the port of the first matching reply, or 0. Never throws. An ending
    // program's shutdown (CShutdownDeadline) ends it at once and bounds it
    // by what is left of its budget.
    static unsigned short FindServerPort(const char* host, const unsigned char* handshakeString,
                                         unsigned int totalTimeoutMs);

private:
    friend class CServerFinderTesting;
    // The finder's socket (tests read it through CServerFinderTesting).
    const CMulticastSocket& GetMulticastSocket() const { return m_Socket; }

    void Report(unsigned short port);

    CMulticastSocket m_Socket;
    std::string m_sHost;  // kept for callers; queries always go to the group
    unsigned char m_abHandshake[16];
    char m_acQuery[20];
    CServerFinderCallbackIntf* m_pCallback;
    unsigned int m_uQueryPeriodMs;
};

// The callback of FindServerPort: keeps the port and sets its event.
class CFindServerPortCallbackHandler : public CServerFinderCallbackIntf {
public:
    CFindServerPortCallbackHandler() : m_uPort(0) {}
    void OnServerPortFound(unsigned short port) override;

    CWaitEvent& GetEvent() { return m_Event; }
    unsigned short GetPort() const { return m_uPort.load(); }

private:
    CWaitEvent m_Event;
    std::atomic<unsigned short> m_uPort;
};

// A thread that runs its own finder and sends a query every period until a
// port is found or it is stopped; a found port goes to the caller's callback.
class CServerPortListener : public CThreadBase, public CServerFinderCallbackIntf {
public:
    // Creates the finder (not started). Throws CSocketException like it.
    CServerPortListener(const char* host, const unsigned char* handshakeString, CServerFinderCallbackIntf* callback,
                        unsigned int periodMs);
    ~CServerPortListener() override;

    void Run() override;
    // Passes a non-zero port on, then sets the found event.
    void OnServerPortFound(unsigned short port) override;

private:
    CServerFinder* m_pFinder;
    CServerFinderCallbackIntf* m_pCallback;
    unsigned int m_uPeriodMs;
    CWaitEvent m_FoundEvent;
};
