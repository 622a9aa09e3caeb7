/*
 * Encodes and decodes the discovery query and reply, and does the socket calls that carry them.
 * Builders and parsers walk the same field order with the serializer, so a change to one layout
 * has to be made in its size function, builder and parser together. Receiving filters by sender
 * address only; callers pass the bytes on to a parser, which checks length and id. The one piece
 * of shared state is the port override, read afresh whenever the port is asked for.
 */
#include "ServerDiscoveryDatagrams.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

#include "Serializer.h"
#include "ServerDiscoveryDatagramsTesting.h"
#include "ServerFinder.h"
#include "ServerPublisherSocket.h"

namespace {

// Zero means no override, so port 0 itself cannot be chosen.
std::atomic<unsigned short> discoveryPortOverride_G(0);

}  // namespace

void ServerDiscoveryDatagramsTesting::SetDiscoveryPort(unsigned short port) {
    discoveryPortOverride_G.store(port);
}

namespace ServerDiscovery {

unsigned short GetDiscoveryPort() {
    const unsigned short port = discoveryPortOverride_G.load();
    return port ? port : CServerPublisherSocket::PUBLISHER_PORT;
}

unsigned int QuerySize() {
    return static_cast<unsigned int>(CSerializer::GetIntSize()) + HANDSHAKE_LENGTH;
}

unsigned int ReplySize() {
    return static_cast<unsigned int>(CSerializer::GetIntSize() + CSerializer::GetUnsignedShortSize()) +
           HANDSHAKE_LENGTH;
}

// Writes the full 16 bytes even for a null handshake, because the reply's port follows at a fixed
// offset: 4 + 16 = 20.
static void PutHandshake(char*& cursor, const unsigned char* handshake) {
    if (handshake)
        std::memcpy(cursor, handshake, HANDSHAKE_LENGTH);
    else
        std::memset(cursor, 0, HANDSHAKE_LENGTH);
    cursor += HANDSHAKE_LENGTH;
}

void BuildQuery(const unsigned char* handshake, char* out) {
    char* cursor = out;
    CSerializer::SerializeInt(cursor, CServerFinder::SERVER_QUERY_MESSAGE_ID);
    PutHandshake(cursor, handshake);
}

void BuildReply(const unsigned char* handshake, unsigned short port, char* out) {
    char* cursor = out;
    CSerializer::SerializeInt(cursor, CServerFinder::SERVER_QUERY_RESPONSE_MESSAGE_ID);
    PutHandshake(cursor, handshake);
    CSerializer::SerializeUnsignedShort(cursor, port);
}

bool ParseQuery(const char* data, size_t length, unsigned char* handshake) {
    // The exact length check comes first, so a 20-byte query can never pass as a 22-byte reply, or
    // the reverse.
    if (!data || length != QuerySize()) return false;
    CReadCursor cursor(data, length);
    if (CSerializer::DeserializeInt(cursor) != CServerFinder::SERVER_QUERY_MESSAGE_ID) return false;
    const char* string = cursor.Take(HANDSHAKE_LENGTH);
    if (!string || !cursor.Ok()) return false;
    if (handshake) std::memcpy(handshake, string, HANDSHAKE_LENGTH);
    return true;
}

bool ParseReply(const char* data, size_t length, unsigned char* handshake, unsigned short* port) {
    if (!data || length != ReplySize()) return false;
    CReadCursor cursor(data, length);
    if (CSerializer::DeserializeInt(cursor) != CServerFinder::SERVER_QUERY_RESPONSE_MESSAGE_ID) return false;
    const char* string = cursor.Take(HANDSHAKE_LENGTH);
    const unsigned short value = CSerializer::DeserializeUnsignedShort(cursor);
    // One check after both reads is enough, since a failed cursor stays failed. The outputs are
    // written only past this point, so a rejected datagram leaves them untouched.
    if (!string || !cursor.Ok()) return false;
    if (handshake) std::memcpy(handshake, string, HANDSHAKE_LENGTH);
    if (port) *port = value;
    return true;
}

int ReceiveLocalDatagram(int fd, char* buffer, unsigned int size, bool* dropped) {
    if (dropped) *dropped = false;
    sockaddr_in from;
    socklen_t fromLength = sizeof from;
    std::memset(&from, 0, sizeof from);
    ssize_t count;
    do {
        // A datagram longer than `size` is cut to `size` by the socket, so the buffer must be
        // larger than the longest valid message for the parsers' length check to reject it.
        count = recvfrom(fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return -1;
    if (fromLength < sizeof from || from.sin_family != AF_INET || (ntohl(from.sin_addr.s_addr) >> 24) != 127) {
        if (dropped) *dropped = true;
        return 0;
    }
    return static_cast<int>(count);
}

int SendToGroup(int fd, const char* data, unsigned int length) {
    sockaddr_in group;
    std::memset(&group, 0, sizeof group);
    group.sin_family = AF_INET;
    group.sin_port = htons(GetDiscoveryPort());
    if (inet_pton(AF_INET, CServerPublisherSocket::PUBLISHER_MCAST_GROUP, &group.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    ssize_t sent;
    do {
        sent = sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&group), sizeof group);
    } while (sent < 0 && errno == EINTR);
    return static_cast<int>(sent);
}

}  // namespace ServerDiscovery
