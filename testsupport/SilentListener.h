// A listening socket on 127.0.0.1 that never accepts and never writes: what a
// stopped or hung board service or tool looks like to a client (the kernel
// still accepts connections into the listen backlog, and no handshake ever
// comes). On request it accepts one connection and closes it at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace testenv {

class CSilentListener {
public:
    CSilentListener() {
        m_iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_iFd < 0 || bind(m_iFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_iFd, 64) != 0 || getsockname(m_iFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_uPort = ntohs(address.sin_port);
    }
    ~CSilentListener() { Close(); }
    CSilentListener(const CSilentListener&) = delete;
    CSilentListener& operator=(const CSilentListener&) = delete;

    // 0 when the socket could not be made.
    unsigned short Port() const { return m_uPort; }
    // The port file's line that sends SDK clients here.
    std::string PortFileText() const { return "ServiceVXSDKPort=" + std::to_string(m_uPort) + "\n"; }
    // Accepts one connection (waiting at most timeoutMs) and closes it at
    // once: a peer that is not the server. False when none came.
    bool AcceptAndClose(int timeoutMs) {
        pollfd ready = {m_iFd, POLLIN, 0};
        if (m_iFd < 0 || poll(&ready, 1, timeoutMs) <= 0) return false;
        const int fd = accept(m_iFd, nullptr, nullptr);
        if (fd < 0) return false;
        close(fd);
        return true;
    }
    void Close() {
        if (m_iFd >= 0) close(m_iFd);
        m_iFd = -1;
    }

private:
    int m_iFd = -1;
    unsigned short m_uPort = 0;
};

}  // namespace testenv
