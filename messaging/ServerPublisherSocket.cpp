/*
 * Answers discovery queries on a multicast socket with the port of the matching server. The
 * listening thread calls ProcessQuery when the socket is readable; the port comes from the owner
 * through the callback, and BroadcastServerPort sends the reply to the whole group, also unasked
 * when the owner announces its servers.
 */
#include "ServerPublisherSocket.h"

#include <cerrno>
#include <vector>

#include "ExceptionBase.h"
#include "ServerDiscoveryDatagrams.h"

const char* const CServerPublisherSocket::PUBLISHER_MCAST_GROUP = "225.1.2.34";

CServerPublisherSocket::CServerPublisherSocket(CServerPublisherCallbackIntf* callback, const char* interfaceAddress)
    : CMulticastSocket(PUBLISHER_MCAST_GROUP, ServerDiscovery::GetDiscoveryPort(), interfaceAddress, MULTICAST_TTL),
      m_pCallback(callback) {
    SetNonBlockingModeNoWriteEvent();
}

CServerPublisherSocket::~CServerPublisherSocket() {}

void CServerPublisherSocket::ProcessQuery() {
    if (m_iSocket < 0 || !m_pCallback) return;
    char buffer[ServerDiscovery::MAX_DATAGRAM_SIZE];
    bool dropped = false;
    const int count = ServerDiscovery::ReceiveLocalDatagram(m_iSocket, buffer, sizeof buffer, &dropped);
    if (count < 0) {
        // A wake-up without a datagram is normal; other errors are thrown, and the listening
        // thread then makes a new publisher.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        ThrowSocketException();
    }
    if (dropped) return;
    unsigned char handshake[ServerDiscovery::HANDSHAKE_LENGTH];
    if (!ServerDiscovery::ParseQuery(buffer, static_cast<size_t>(count), handshake)) return;
    const unsigned short port = m_pCallback->GetServicePort(handshake);
    if (port != 0) BroadcastServerPort(handshake, port);
}

void CServerPublisherSocket::BroadcastServerPort(const unsigned char* handshakeString, unsigned short port) {
    // The owner may call this with its own lock held, so ProcessQuery asks the callback before
    // this lock is taken; the opposite order could deadlock.
    CCriticalSectionProtectScope scope(&m_CS);
    if (m_iSocket < 0) return;
    const unsigned int size = ServerDiscovery::ReplySize();
    std::vector<char> reply(size);
    ServerDiscovery::BuildReply(handshakeString, port, reply.data());
    // Datagrams can get lost, hence the identical copies.
    for (int i = 0; i < REPLY_SEND_COUNT; ++i) {
        if (ServerDiscovery::SendToGroup(m_iSocket, reply.data(), size) != static_cast<int>(size)) break;
    }
}
