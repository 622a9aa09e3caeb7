// The server side of local discovery: a member of the discovery group that
// answers queries for the handshake strings of this process's servers.
#pragma once

#include "CriticalSection.h"
#include "SocketBase.h"

// What the publisher asks of its owner (the listening thread).
class CServerPublisherCallbackIntf {
public:
    virtual ~CServerPublisherCallbackIntf() {}
    // The port of the server with that 16-byte handshake string, or 0.
    virtual unsigned short GetServicePort(const unsigned char* handshakeString) = 0;
};

class CServerPublisherSocket : public CMulticastSocket {
public:
    static const char* const PUBLISHER_MCAST_GROUP;  // "225.1.2.34"
    static constexpr unsigned short PUBLISHER_PORT = 35000;
    // Sends of each reply.
    static constexpr int REPLY_SEND_COUNT = 3;

    // Joins the group on the interface (always the loopback one, TTL 0) and
    // asks for close and read events only. Throws CSocketException when the
    // socket cannot be made.
    CServerPublisherSocket(CServerPublisherCallbackIntf* callback, const char* interfaceAddress);
    ~CServerPublisherSocket() override;

    // Called when the socket is readable: reads one datagram and answers a
    // 20-byte query (id 100) for a known handshake string. Everything else,
    // datagrams from outside 127.0.0.0/8 included, is ignored. Throws
    // CSocketException (errno) when the read fails other than with EAGAIN.
    void ProcessQuery();
    // Sends the 22-byte reply for the string and port to the group, up to 3
    // times, stopping at the first send that does not send all of it.
    void BroadcastServerPort(const unsigned char* handshakeString, unsigned short port);

private:
    CServerPublisherCallbackIntf* m_pCallback;
    CSCriticalSection m_CS;
};
