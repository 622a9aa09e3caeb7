#include "PeerCredentials.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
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

// Parses one row of /proc/net/tcp; false for a line that is not a row.
bool ParseTcpRow(const char* line, STcpSocketEntry* entry) {
    unsigned int local = 0, localPort = 0, remote = 0, remotePort = 0, state = 0;
    unsigned long uid = 0;
    // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ..."
    if (std::sscanf(line, " %*u: %8x:%4x %8x:%4x %2x %*x:%*x %*x:%*x %*x %lu", &local, &localPort, &remote,
                    &remotePort, &state, &uid) != 6)
        return false;
    entry->localAddress = local;
    entry->localPort = static_cast<uint16_t>(localPort);
    entry->remoteAddress = remote;
    entry->remotePort = static_cast<uint16_t>(remotePort);
    entry->state = static_cast<int>(state);
    entry->uid = static_cast<uid_t>(uid);
    return true;
}

// --- Socket diagnostics ---------------------------------------------------------

std::atomic<unsigned int> diagSequence_G(0);

// Each thread keeps its socket diagnostics socket: making and closing one
// costs several times the query itself. Plain thread-local storage, so that
// the handler run in a forked child may touch it.
thread_local int diagSocket_G = -1;

void CloseDiagSocket() {
    if (diagSocket_G < 0) return;
    close(diagSocket_G);
    diagSocket_G = -1;
}

// Closes the thread's socket when the thread ends.
struct CDiagSocketCloser {
    ~CDiagSocketCloser() { CloseDiagSocket(); }
};

// A forked child shares its parent's sockets: the answers to one of them
// could reach the other. The child makes its own.
std::once_flag diagForkHandler_G;

int DiagSocket() {
    if (diagSocket_G >= 0) return diagSocket_G;
    std::call_once(diagForkHandler_G, [] { pthread_atfork(nullptr, nullptr, &CloseDiagSocket); });
    static thread_local CDiagSocketCloser closer;
    (void)closer;
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return -1;
    // The kernel answers before the request's send returns; the limit only
    // guards against a wait without end should it not.
    timeval limit = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    diagSocket_G = fd;
    return fd;
}

// Whether a whole netlink message starts at `header` with `left` bytes of the
// answer remaining: NLMSG_OK with its length compared as unsigned (the
// macro compares the header's unsigned length with the signed count).
bool WholeMessage(const nlmsghdr* header, int left) {
    return left >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
           header->nlmsg_len <= static_cast<unsigned int>(left);
}

// Sends one inet_diag request for the IPv4 TCP socket of `id` (the kernel
// looks it up exactly) and hands the socket message of the answer to
// `take`. NOT_FOUND when the kernel answered that there is no such socket.
// Answers to earlier requests that came too late are skipped by their
// sequence number; a socket that failed is closed and made again next time.
template <typename Take>
ELookup AskSocketDiagnostics(const inet_diag_sockid& id, Take take) {
    const int fd = DiagSocket();
    if (fd < 0) return ELookup::REFUSED;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message;
    std::memset(&message, 0, sizeof message);
    const unsigned int sequence = diagSequence_G.fetch_add(1) + 1;
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = sequence;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id = id;
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &message, sizeof message, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof message)) {
        CloseDiagSocket();
        return ELookup::REFUSED;
    }

    ELookup result = ELookup::REFUSED;
    alignas(nlmsghdr) char buffer[16384];
    for (bool done = false; !done;) {
        const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        int left = static_cast<int>(count);
        for (const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(buffer); WholeMessage(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq != sequence) continue;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const nlmsgerr* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                if (header->nlmsg_len >= NLMSG_LENGTH(sizeof *error) && error->error == -ENOENT)
                    result = ELookup::NOT_FOUND;
                done = true;
                break;
            }
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            take(*static_cast<const inet_diag_msg*>(NLMSG_DATA(header)));
            result = ELookup::NOT_FOUND;  // the caller judges what it took
            done = true;                  // the answer is this one message
            break;
        }
    }
    if (result == ELookup::REFUSED) CloseDiagSocket();
    return result;
}

STcpSocketEntry EntryOf(const inet_diag_msg& socketMessage) {
    STcpSocketEntry entry;
    entry.localAddress = socketMessage.id.idiag_src[0];
    entry.localPort = ntohs(socketMessage.id.idiag_sport);
    entry.remoteAddress = socketMessage.id.idiag_dst[0];
    entry.remotePort = ntohs(socketMessage.id.idiag_dport);
    entry.state = socketMessage.idiag_state;
    entry.uid = static_cast<uid_t>(socketMessage.idiag_uid);
    return entry;
}

ELookup Found(bool found) { return found ? ELookup::FOUND : ELookup::NOT_FOUND; }

}  // namespace

ELookup FindListenerOwnerByDiagnostics(uint32_t address, uint16_t port, uid_t* owner) {
    // The kernel looks up the listener that a connection to address:port
    // reaches, as it does for an arriving connection (exact address before
    // any address), instead of listing every listener: a dump walks the
    // whole listening hash table. Sockets sharing a port (SO_REUSEPORT)
    // belong to one user, which the kernel enforces. An IPv6 listener that
    // takes IPv4 connections is not in /proc/net/tcp either: it is not
    // trusted.
    inet_diag_sockid id;
    std::memset(&id, 0, sizeof id);
    id.idiag_src[0] = address;
    id.idiag_sport = htons(port);
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    std::vector<STcpSocketEntry> listeners;
    const ELookup asked = AskSocketDiagnostics(id, [&](const inet_diag_msg& socketMessage) {
        if (socketMessage.idiag_family == AF_INET) listeners.push_back(EntryOf(socketMessage));
    });
    if (asked == ELookup::REFUSED) return asked;
    // Judged by the same rules as the rows of /proc/net/tcp.
    return Found(FindListenerOwner(listeners, address, port, owner));
}

ELookup FindListenerOwnerByProcFile(uint32_t address, uint16_t port, uid_t* owner) {
    std::vector<STcpSocketEntry> table;
    if (!ReadTcpTable(&table, true)) return ELookup::REFUSED;
    return Found(FindListenerOwner(table, address, port, owner));
}

ELookup FindSocketOwnerByDiagnostics(uint32_t local, uint16_t localPort, uint32_t remote, uint16_t remotePort,
                                     uid_t* owner) {
    inet_diag_sockid id;
    std::memset(&id, 0, sizeof id);
    id.idiag_src[0] = local;
    id.idiag_sport = htons(localPort);
    id.idiag_dst[0] = remote;
    id.idiag_dport = htons(remotePort);
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    std::vector<STcpSocketEntry> found;
    const ELookup asked = AskSocketDiagnostics(id, [&](const inet_diag_msg& socketMessage) {
        found.push_back(EntryOf(socketMessage));
    });
    if (asked == ELookup::REFUSED) return asked;
    return Found(FindSocketOwner(found, local, localPort, remote, remotePort, owner));
}

ELookup FindSocketOwnerByProcFile(uint32_t local, uint16_t localPort, uint32_t remote, uint16_t remotePort,
                                  uid_t* owner) {
    std::vector<STcpSocketEntry> table;
    if (!ReadTcpTable(&table)) return ELookup::REFUSED;
    return Found(FindSocketOwner(table, local, localPort, remote, remotePort, owner));
}

std::vector<STcpSocketEntry> ParseTcpTable(const std::string& text) {
    std::vector<STcpSocketEntry> entries;
    std::istringstream lines(text);
    std::string line;
    STcpSocketEntry entry;
    while (std::getline(lines, line))
        if (ParseTcpRow(line.c_str(), &entry)) entries.push_back(entry);
    return entries;
}

bool ReadTcpTable(std::vector<STcpSocketEntry>* entries, bool listenersOnly) {
    FILE* file = std::fopen(kProcNetTcp, "re");
    if (!file) return false;
    entries->clear();
    // Rows are far shorter than the line buffer; a longer line would be
    // read in pieces that do not parse as rows.
    char line[512];
    STcpSocketEntry entry;
    while (std::fgets(line, sizeof line, file)) {
        if (!ParseTcpRow(line, &entry)) continue;
        if (listenersOnly && entry.state != TCP_STATE_LISTEN) break;
        entries->push_back(entry);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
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
    uid_t owner = 0;
    ELookup found = FindListenerOwnerByDiagnostics(peer.sin_addr.s_addr, ntohs(peer.sin_port), &owner);
    if (found == ELookup::REFUSED) found = FindListenerOwnerByProcFile(peer.sin_addr.s_addr, ntohs(peer.sin_port), &owner);
    return found == ELookup::FOUND && (owner == 0 || owner == geteuid());
}

bool IsClientTrusted(int acceptedSocket) {
    sockaddr_in local, peer;
    if (acceptedSocket < 0 || !LocalAndPeer(acceptedSocket, &local, &peer)) return false;
    // The peer's socket: its local end is our remote end and the reverse.
    uid_t owner = 0;
    ELookup found = FindSocketOwnerByDiagnostics(peer.sin_addr.s_addr, ntohs(peer.sin_port), local.sin_addr.s_addr,
                                                 ntohs(local.sin_port), &owner);
    if (found == ELookup::REFUSED)
        found = FindSocketOwnerByProcFile(peer.sin_addr.s_addr, ntohs(peer.sin_port), local.sin_addr.s_addr,
                                          ntohs(local.sin_port), &owner);
    return found == ELookup::FOUND && owner == geteuid();
}

}  // namespace PeerCredentials
