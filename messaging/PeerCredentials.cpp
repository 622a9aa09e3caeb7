#include "PeerCredentials.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace PeerCredentials {

namespace {

const char* const kProcNetTcp = "/proc/net/tcp";

bool LocalAndPeer(int fd, sockaddr_in* local, sockaddr_in* peer) {
    socklen_t length = sizeof *local;
    std::memset(local, 0, sizeof *local);
    std::memset(peer, 0, sizeof *peer);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(local), &length) != 0 || local->sin_family != AF_INET)
        return false;
    length = sizeof *peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(peer), &length) != 0 || peer->sin_family != AF_INET)
        return false;
    return true;
}

}  // namespace

std::vector<STcpSocketEntry> ParseTcpTable(const std::string& text) {
    std::vector<STcpSocketEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned int local = 0, localPort = 0, remote = 0, remotePort = 0, state = 0;
        unsigned long uid = 0;
        // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ..."
        if (std::sscanf(line.c_str(), " %*u: %8x:%4x %8x:%4x %2x %*x:%*x %*x:%*x %*x %lu", &local, &localPort, &remote,
                        &remotePort, &state, &uid) != 6)
            continue;
        STcpSocketEntry entry;
        entry.localAddress = local;
        entry.localPort = static_cast<uint16_t>(localPort);
        entry.remoteAddress = remote;
        entry.remotePort = static_cast<uint16_t>(remotePort);
        entry.state = static_cast<int>(state);
        entry.uid = static_cast<uid_t>(uid);
        entries.push_back(entry);
    }
    return entries;
}

bool ReadTcpTable(std::vector<STcpSocketEntry>* entries) {
    FILE* file = std::fopen(kProcNetTcp, "re");
    if (!file) return false;
    std::string text;
    char buffer[8192];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    *entries = ParseTcpTable(text);
    return true;
}

bool FindListenerOwner(const std::vector<STcpSocketEntry>& table, uint32_t address, uint16_t port, uid_t* owner) {
    // The kernel hands a connection to the listener bound to the exact
    // address before one bound to any address.
    for (const uint32_t bound : {address, static_cast<uint32_t>(htonl(INADDR_ANY))}) {
        bool found = false;
        uid_t uid = 0;
        for (const STcpSocketEntry& entry : table) {
            if (entry.state != TCP_STATE_LISTEN || entry.localPort != port || entry.localAddress != bound) continue;
            // Listeners sharing a port (SO_REUSEPORT) must all be trusted alike.
            if (found && entry.uid != uid) return false;
            found = true;
            uid = entry.uid;
        }
        if (found) {
            if (owner) *owner = uid;
            return true;
        }
    }
    return false;
}

bool FindSocketOwner(const std::vector<STcpSocketEntry>& table, uint32_t local, uint16_t localPort, uint32_t remote,
                     uint16_t remotePort, uid_t* owner) {
    for (const STcpSocketEntry& entry : table) {
        if (entry.localAddress == local && entry.localPort == localPort && entry.remoteAddress == remote &&
            entry.remotePort == remotePort && entry.state != TCP_STATE_LISTEN) {
            if (owner) *owner = entry.uid;
            return true;
        }
    }
    return false;
}

bool IsServerTrusted(int connectedSocket) {
    sockaddr_in local, peer;
    if (connectedSocket < 0 || !LocalAndPeer(connectedSocket, &local, &peer)) return false;
    std::vector<STcpSocketEntry> table;
    if (!ReadTcpTable(&table)) return false;
    uid_t owner = 0;
    if (!FindListenerOwner(table, peer.sin_addr.s_addr, ntohs(peer.sin_port), &owner)) return false;
    return owner == 0 || owner == geteuid();
}

bool IsClientTrusted(int acceptedSocket) {
    sockaddr_in local, peer;
    if (acceptedSocket < 0 || !LocalAndPeer(acceptedSocket, &local, &peer)) return false;
    std::vector<STcpSocketEntry> table;
    if (!ReadTcpTable(&table)) return false;
    // The peer's socket: its local end is our remote end and the reverse.
    uid_t owner = 0;
    if (!FindSocketOwner(table, peer.sin_addr.s_addr, ntohs(peer.sin_port), local.sin_addr.s_addr,
                         ntohs(local.sin_port), &owner))
        return false;
    return owner == geteuid();
}

}  // namespace PeerCredentials
