// The two datagrams of local server discovery and the socket calls both
// sides share.
//
// Query (20 bytes):  int32 100, then the 16-byte handshake string sought.
// Reply (22 bytes):  int32 101, the 16-byte handshake string, int16 port.
// Every integer is big-endian. Datagrams of any other length or id are not
// discovery datagrams and are ignored by both sides.
#pragma once

#include <cstddef>

namespace ServerDiscovery {

constexpr unsigned int HANDSHAKE_LENGTH = 16;
// Largest datagram read at once.
constexpr unsigned int MAX_DATAGRAM_SIZE = 1024;

// The group port in force: CServerPublisherSocket::PUBLISHER_PORT unless a
// test moved it (ServerDiscoveryDatagramsTesting.h).
unsigned short GetDiscoveryPort();

// Sizes, from the serializer's widths.
unsigned int QuerySize();
unsigned int ReplySize();

// Encoders; `out` must hold QuerySize() / ReplySize() bytes. A null
// handshake string is sent as 16 zero bytes.
void BuildQuery(const unsigned char* handshake, char* out);
void BuildReply(const unsigned char* handshake, unsigned short port, char* out);

// Decoders: true only for a datagram of exactly the right size and id; the
// handshake string (16 bytes) and the port are copied out then.
bool ParseQuery(const char* data, size_t length, unsigned char* handshake);
bool ParseReply(const char* data, size_t length, unsigned char* handshake, unsigned short* port);

// Reads one datagram without blocking. Returns its length, or -1 with errno
// set on a failure (EAGAIN when there is none). A datagram whose sender is
// not on 127.0.0.0/8 is consumed and reported as `*dropped` with length 0:
// discovery answers only this host.
int ReceiveLocalDatagram(int fd, char* buffer, unsigned int size, bool* dropped);

// Sends the bytes to the discovery group at the port in force (sendto on
// the descriptor, so a thread may send while another one waits on the
// socket). Returns the sendto result.
int SendToGroup(int fd, const char* data, unsigned int length);

}  // namespace ServerDiscovery
