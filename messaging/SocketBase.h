// IPv4 BSD socket wrappers and the socket event that makes a socket waitable.
#pragma once

#include "EventBase.h"
#include "ThreadBase.h"

class CSocketBase;

// A socket as a waitable event. The native event's fd is the socket's
// descriptor; its poll mask follows the event bits asked for.
class CSocketEvent : public CSEventBase {
public:
    // Event bits.
    static constexpr unsigned char CLOSE_EVENT = 1;   // POLLHUP
    static constexpr unsigned char READ_EVENT = 2;    // POLLIN or POLLPRI
    static constexpr unsigned char WRITE_EVENT = 4;   // POLLOUT
    static constexpr unsigned char ACCEPT_EVENT = 8;  // POLLIN or POLLPRI
    static constexpr unsigned char ERROR_EVENT = 16;  // POLLERR (or POLLNVAL)

    // With a socket that has a descriptor, switches the descriptor to
    // non-blocking and asks for `eventBits`. Otherwise there is no native
    // event (fd -1, nothing asked).
    CSocketEvent(CSocketBase* socket, unsigned char eventBits);
    ~CSocketEvent() override;

    // Sets the poll mask for the bits and clears the stored results.
    void EnableEvents(unsigned char eventBits);
    // Reads and clears the result of the last wait, as event bits.
    unsigned char GetEventMask();
    // Asks for POLLOUT (true) or stops asking for it (false).
    void SetWriteInterest(bool enable);
    // Asks for POLLIN and POLLPRI (true) or stops asking for them (false);
    // only for an event that asked for reading.
    void SetReadInterest(bool enable);

    // Event bits for a poll result: POLLERR or POLLNVAL alone gives
    // ERROR_EVENT; otherwise CLOSE for POLLHUP, WRITE for POLLOUT, READ and
    // ACCEPT for POLLIN or POLLPRI.
    static unsigned char EventBitsFromPoll(short pollResult);
    // Poll mask for event bits.
    static short PollMaskFromEventBits(unsigned char eventBits);

private:
    int m_iSocket;
};

class CSocketBase {
public:
    static const char* const LOCALHOST_ADDRESS;  // "127.0.0.1"

    // Wraps an existing descriptor (-1: none).
    explicit CSocketBase(int descriptor);
    // Creates the socket; with `noDelay` sets TCP_NODELAY. Throws
    // CSocketException on failure.
    CSocketBase(int family, int type, int protocol, bool noDelay);
    virtual ~CSocketBase();

    CSocketBase(const CSocketBase&) = delete;
    CSocketBase& operator=(const CSocketBase&) = delete;

    // Closes the descriptor; it is -1 afterwards.
    virtual void Close();
    // Creates the socket's event on the first call (close, read and write
    // interest), which also makes the descriptor non-blocking. Returns
    // whether the event exists.
    virtual bool SetNonBlockingMode();
    // recv without flags; -1 without a descriptor.
    virtual int Read(char* buffer, unsigned int length);
    // send with MSG_NOSIGNAL; -1 without a descriptor. Asks for write
    // readiness after a send that failed with EAGAIN, and stops asking after
    // any other result.
    virtual int Write(const char* data, unsigned int length);

    int GetSocket() const { return m_iSocket; }
    // The socket's event (null before SetNonBlockingMode).
    CSocketEvent* GetSocketEvent() const { return m_pSocketEvent; }

    // The peer's port; `address` receives its IPv4 address in host byte
    // order. 0 when the peer address cannot be read.
    unsigned short GetPeerAddr(unsigned int& address);

    // IPv4 address of a host in network byte order; INADDR_NONE (-1) for a
    // null host or one that does not resolve.
    static unsigned int GetClientIPAddress(const char* host);

    // Throws CSocketException with the current errno (type socket error).
    [[noreturn]] static void ThrowSocketException();

protected:
    // Creates the event with `eventBits` unless it exists.
    bool CreateSocketEvent(unsigned char eventBits);
    // Updates the event's write interest after a send that returned `result`.
    void UpdateWriteInterest(int result, int savedErrno);

    int m_iSocket;
    CSocketEvent* m_pSocketEvent;
};

// TCP client.
class CClientSockets : public CSocketBase {
public:
    CClientSockets(int family, int type, int protocol, bool noDelay)
        : CSocketBase(family, type, protocol, noDelay) {}

    // Connects to the host's IPv4 address, waiting at most `timeoutMs`
    // (INFINITE_WAIT: no limit) and, on a framework thread, only until that
    // thread is stopped. Returns false, leaving the socket unconnected, when
    // the host does not resolve; throws CSocketException when the connect
    // fails (ETIMEDOUT when it did not finish in time, ECANCELED when the
    // thread was stopped). The socket's blocking mode is left as it was.
    bool Connect(const char* host, unsigned short port, unsigned int timeoutMs = CThreadBase::INFINITE_WAIT);
};

// TCP listener.
class CServerSocket : public CSocketBase {
public:
    static constexpr int LISTEN_BACKLOG = 10;

    CServerSocket(int family, int type, int protocol, bool noDelay)
        : CSocketBase(family, type, protocol, noDelay) {}

    // Close and accept interest.
    bool SetNonBlockingMode() override;

    // Binds and listens. A null bind address binds the loopback address.
    // Without `exactPort`, a port that cannot be bound (EINVAL or
    // EADDRINUSE) moves the search on to the next port, up to 65535. Throws
    // CSocketException on any other failure, or when no port is left.
    void ListenForIncomingConnectionsOnPort(unsigned short port, const char* bindAddress, bool exactPort);
    // The local port; 0 without a descriptor.
    unsigned short GetBoundPort();
    // A new descriptor (close-on-exec); -1 on failure or without a descriptor.
    int Accept();
};

// UDP sender.
class CDatagramSocket : public CSocketBase {
public:
    CDatagramSocket(int family, int type, int protocol, bool noDelay = false)
        : CSocketBase(family, type, protocol, noDelay) {}

    // sendto the host's IPv4 address. -1 when the host does not resolve or
    // there is no descriptor, else the sendto result. Updates the write
    // interest like Write.
    int SendTo(const char* host, unsigned short port, const char* data, unsigned int length);
};

// UDP multicast member. It also sends to the group (SendTo). Its datagrams
// never leave the host: the group is always joined on, and sent through,
// the loopback interface with TTL 0.
class CMulticastSocket : public CDatagramSocket {
public:
    // The interface and TTL every multicast socket uses.
    static const char* const MULTICAST_INTERFACE;  // LOCALHOST_ADDRESS
    static constexpr int MULTICAST_TTL = 0;

    // Creates a UDP socket with SO_REUSEADDR, binds any address at `port`
    // and joins `groupAddress`. `interfaceAddress` and `ttl` are accepted for
    // callers' sake; the loopback interface and TTL 0 are always used.
    // Throws CSocketException on any failure.
    CMulticastSocket(const char* groupAddress, unsigned short port, const char* interfaceAddress, int ttl);

    // Close and read interest only.
    bool SetNonBlockingModeNoWriteEvent();
};
