// Who owns the other end of a loopback TCP connection.
//
// The owner of a TCP socket of this host is asked of the kernel's socket
// diagnostics (a NETLINK_SOCK_DIAG query, some microseconds); when that
// query is refused it is read from /proc/net/tcp (the uid column of the
// socket's row), which costs far more on a host with many sockets. A client
// accepts a server whose listening socket belongs to root or to the current
// user; a server accepts clients of its own user. Nothing on the wire
// changes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace PeerCredentials {

// TCP state of a listening socket in /proc/net/tcp.
constexpr int TCP_STATE_LISTEN = 0x0A;

// One row of /proc/net/tcp. Addresses in network byte order (as in
// sin_addr.s_addr), ports in host byte order.
struct STcpSocketEntry {
    uint32_t localAddress = 0;
    uint16_t localPort = 0;
    uint32_t remoteAddress = 0;
    uint16_t remotePort = 0;
    int state = 0;
    uid_t uid = 0;
};

// Parses the text of /proc/net/tcp (header line first); rows that do not
// parse are skipped.
std::vector<STcpSocketEntry> ParseTcpTable(const std::string& text);
// Reads and parses /proc/net/tcp of this process's network namespace.
// False when it cannot be read. With `listenersOnly` the reading stops at
// the first row that is not a listener: the kernel lists its listening
// sockets first.
bool ReadTcpTable(std::vector<STcpSocketEntry>* entries, bool listenersOnly = false);

// The owner of the socket listening on address:port (address in network
// byte order). A listener bound to exactly that address is preferred to one
// bound to any address. False when there is none, or when several match
// and their owners differ.
bool FindListenerOwner(const std::vector<STcpSocketEntry>& table, uint32_t address, uint16_t port, uid_t* owner);
// The owner of the socket whose local end is local:localPort and whose
// remote end is remote:remotePort. False when there is none.
bool FindSocketOwner(const std::vector<STcpSocketEntry>& table, uint32_t local, uint16_t localPort, uint32_t remote,
                     uint16_t remotePort, uid_t* owner);

// Result of an owner lookup through one source.
enum class ELookup {
    FOUND,
    NOT_FOUND,  // the source answered: no such socket (or no single owner)
    REFUSED,    // the source could not be asked or did not answer
};

// The same lookups as FindListenerOwner and FindSocketOwner, through socket
// diagnostics (...ByDiagnostics) or by reading /proc/net/tcp (...ByProcFile).
// Addresses in network byte order, ports in host byte order.
ELookup FindListenerOwnerByDiagnostics(uint32_t address, uint16_t port, uid_t* owner);
ELookup FindListenerOwnerByProcFile(uint32_t address, uint16_t port, uid_t* owner);
ELookup FindSocketOwnerByDiagnostics(uint32_t local, uint16_t localPort, uint32_t remote, uint16_t remotePort,
                                     uid_t* owner);
ELookup FindSocketOwnerByProcFile(uint32_t local, uint16_t localPort, uint32_t remote, uint16_t remotePort,
                                  uid_t* owner);

// Client side, for a connected TCP socket: true when the socket listening
// at the peer's address and port belongs to root or to the current user.
bool IsServerTrusted(int connectedSocket);
// Server side, for an accepted TCP socket: true when the peer's socket
// belongs to the current user.
bool IsClientTrusted(int acceptedSocket);

}  // namespace PeerCredentials
