/*
 * Finds a local server's port by sending queries to the discovery group and waiting for a reply
 * with the same handshake string. A finder thread does the receiving and reports through a
 * callback, while queries come from that thread or from another one that calls SendQueryPacket.
 * The blocking search and the background listener both use a finder without a query period and
 * send the queries themselves. In both, the finder's report sets an event that wakes the sending
 * thread, which then stops and joins the finder.
 */
#include "ServerFinder.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "ExceptionBase.h"
#include "ServerDiscoveryDatagrams.h"
#include "ServerPublisherSocket.h"
#include "ShutdownDeadline.h"

// 4 + 16 = 20 bytes for the query and 4 + 16 + 2 = 22 for the reply; the first must match the size
// of m_acQuery.
const int CServerFinder::SERVER_QUERY_MESSAGE_SIZE = static_cast<int>(ServerDiscovery::QuerySize());
const int CServerFinder::SERVER_QUERY_RESPONSE_MESSAGE_SIZE = static_cast<int>(ServerDiscovery::ReplySize());

// ---------------------------------------------------------------------------
// CServerFinder

CServerFinder::CServerFinder(const char* host, const unsigned char* handshakeString,
                             CServerFinderCallbackIntf* callback, unsigned int queryPeriodMs)
    : m_Socket(CServerPublisherSocket::PUBLISHER_MCAST_GROUP, ServerDiscovery::GetDiscoveryPort(),
               CSocketBase::LOCALHOST_ADDRESS, CMulticastSocket::MULTICAST_TTL),
      m_sHost(host ? host : ""),
      m_pCallback(callback),
      m_uQueryPeriodMs(queryPeriodMs) {
    m_Socket.SetNonBlockingModeNoWriteEvent();
    if (handshakeString)
        std::memcpy(m_abHandshake, handshakeString, sizeof m_abHandshake);
    else
        std::memset(m_abHandshake, 0, sizeof m_abHandshake);
    // Built once here, so senders on any thread only read it.
    ServerDiscovery::BuildQuery(m_abHandshake, m_acQuery);
}

// The thread uses the socket and handshake members, so it has to end before they are destroyed;
// the base destructor would run too late for that.
CServerFinder::~CServerFinder() {
    Stop();
    Join();
}

// Retries follow one another without a pause and cover failed or short sends only, not a missing
// reply. If all three fail, the caller is not told.
void CServerFinder::SendQueryPacket() {
    const int size = SERVER_QUERY_MESSAGE_SIZE;
    for (int attempt = 0; attempt < DEFAULT_UDP_RETRY_COUNT; ++attempt) {
        if (ServerDiscovery::SendToGroup(m_Socket.GetSocket(), m_acQuery, static_cast<unsigned int>(size)) == size)
            break;
    }
}

void CServerFinder::Report(unsigned short port) {
    if (m_pCallback) m_pCallback->OnServerPortFound(port);
}

// Waits for a stop request or a datagram, with a time-out only when a query period is set. Each
// return is preceded by one Report, so a waiting callback also learns of a stop or a socket error,
// as port 0.
void CServerFinder::Run() {
    using Clock = std::chrono::steady_clock;
    CSocketEvent* socketEvent = m_Socket.GetSocketEvent();
    // The order fixes the meaning of the wait result: 0 is the stop event, 1 the socket.
    LINUX_EVENT_HANDLE* handles[2] = {GetStopEvent(), socketEvent->GetNativeEvent()};

    Clock::time_point nextQuery = Clock::now();
    if (m_uQueryPeriodMs) {
        SendQueryPacket();
        nextQuery = Clock::now() + std::chrono::milliseconds(m_uQueryPeriodMs);
    }

    for (;;) {
        unsigned int timeoutMs = INFINITE_WAIT;
        if (m_uQueryPeriodMs) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextQuery - Clock::now()).count();
            // With a period of 2000 ms and 1500 ms gone, the wait is 500 ms. An overdue query
            // gives 0, as a negative value would turn into a huge unsigned time-out.
            timeoutMs = left > 0 ? static_cast<unsigned int>(left) : 0;
        }
        const int result = WaitForEvents(handles, 2, timeoutMs);
        if (result == 0) {
            Report(0);
            return;
        }
        if (result == 1) {
            const unsigned char bits = socketEvent->GetEventMask();
            if (bits & (CSocketEvent::ERROR_EVENT | CSocketEvent::CLOSE_EVENT)) {
                Report(0);
                return;
            }
            if (bits & CSocketEvent::READ_EVENT) {
                char buffer[ServerDiscovery::MAX_DATAGRAM_SIZE];
                bool dropped = false;
                const int count =
                    ServerDiscovery::ReceiveLocalDatagram(m_Socket.GetSocket(), buffer, sizeof buffer, &dropped);
                unsigned char handshake[ServerDiscovery::HANDSHAKE_LENGTH];
                unsigned short port = 0;
                // Replies for other servers arrive on the same group, so a well-formed reply with
                // a different handshake is ignored and the wait goes on.
                if (count > 0 && !dropped &&
                    ServerDiscovery::ParseReply(buffer, static_cast<size_t>(count), handshake, &port) &&
                    std::memcmp(handshake, m_abHandshake, sizeof m_abHandshake) == 0) {
                    Report(port);
                    return;
                }
            }
        } else if (result == WAIT_TIMED_OUT) {
            // Only a finder with a query period has a time-out.
        } else {
            // A failed wait: pause instead of spinning on it.
            CThreadBase::SleepMillis(WAIT_FAILURE_BACKOFF_IN_MILLIS);
        }
        // Tested after every wake-up and not just after a time-out, so a stream of unrelated
        // datagrams cannot hold back the next query. Counting the next period from now avoids a
        // burst after a delay.
        if (m_uQueryPeriodMs && Clock::now() >= nextQuery) {
            SendQueryPacket();
            nextQuery = Clock::now() + std::chrono::milliseconds(m_uQueryPeriodMs);
        }
    }
}

unsigned short CServerFinder::FindServerPort(const char* host, const unsigned char* handshakeString,
                                             unsigned int totalTimeoutMs) {
    try {
        // Declared before the shutdown wait and the finder, both of which hold its address, so it
        // is destroyed after them.
        CFindServerPortCallbackHandler handler;
        // An ending program's shutdown ends the look-up at once (its end
        // wakes the wait below) and bounds it by what is left of its budget.
        CShutdownDeadline::CWait shutdownWait(
            [](void* found) { static_cast<CFindServerPortCallbackHandler*>(found)->GetEvent().Set(); }, &handler);
        if (!shutdownWait.Start(totalTimeoutMs)) return 0;
        CServerFinder finder(host, handshakeString, &handler);
        finder.Start();
        // A total of 4500 ms gives three waits of 1500 ms.
        const unsigned int attemptMs = totalTimeoutMs / DEFAULT_UDP_RETRY_COUNT;
        LINUX_EVENT_HANDLE* handles[1] = {handler.GetEvent().GetNativeEvent()};
        unsigned short port = 0;
        // A shutdown sets the same event without storing a port, so Ended() is needed to tell it
        // from a wait that merely ran out.
        for (int attempt = 0; attempt < DEFAULT_UDP_RETRY_COUNT && port == 0 && !shutdownWait.Ended(); ++attempt) {
            finder.SendQueryPacket();
            WaitForEvents(handles, 1, attemptMs);
            handles[0]->revents = 0;
            port = handler.GetPort();
        }
        finder.Stop();
        finder.Join();
        return port;
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        return 0;
    }
}

// ---------------------------------------------------------------------------
// CFindServerPortCallbackHandler

void CFindServerPortCallbackHandler::OnServerPortFound(unsigned short port) {
    // The port is stored before the event is set, so a thread woken by the event reads the new
    // value.
    m_uPort.store(port);
    m_Event.Set();
}

// ---------------------------------------------------------------------------
// CServerPortListener

CServerPortListener::CServerPortListener(const char* host, const unsigned char* handshakeString,
                                         CServerFinderCallbackIntf* callback, unsigned int periodMs)
    : m_pFinder(nullptr),
      m_pCallback(callback),
      // A period of 0 would send queries without pause.
      m_uPeriodMs(periodMs ? periodMs : CServerFinder::BACKGROUND_QUERY_PERIOD_IN_MILLIS) {
    // The finder gets no query period, so it only listens; Run sends the queries.
    m_pFinder = new CServerFinder(host, handshakeString, this);
}

CServerPortListener::~CServerPortListener() {
    // Run uses the finder, and the finder's thread calls back into this object, so both must have
    // ended before the finder is deleted.
    Stop();
    Join();
    delete m_pFinder;
}

void CServerPortListener::Run() {
    // An earlier run may have left the event set, since even a stopped finder reports; a stale
    // event would end this run after one query.
    m_FoundEvent.Reset();
    try {
        m_pFinder->Start();
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        return;
    }
    LINUX_EVENT_HANDLE* handles[2] = {GetStopEvent(), m_FoundEvent.GetNativeEvent()};
    for (;;) {
        m_pFinder->SendQueryPacket();
        const int result = WaitForEvents(handles, 2, m_uPeriodMs);
        // Result 1 also covers a finder that gave up with port 0; the listener then ends without
        // calling the caller's callback.
        if (result == 0 || result == 1) break;
        if (result != WAIT_TIMED_OUT) CThreadBase::SleepMillis(CServerFinder::WAIT_FAILURE_BACKOFF_IN_MILLIS);
    }
    m_pFinder->Stop();
    m_pFinder->Join();
}

void CServerPortListener::OnServerPortFound(unsigned short port) {
    // The caller's callback runs on the finder's thread, and Run joins that thread, so a slow
    // callback delays the end of the listener.
    if (port != 0 && m_pCallback) m_pCallback->OnServerPortFound(port);
    m_FoundEvent.Set();
}
