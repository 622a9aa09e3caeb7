// A server on 127.0.0.1 that accepts one client, sends it a handshake and
// then reads nothing unless the test reads from its socket: a peer or a
// service that stopped reading. Its receive buffer is small, so that the
// client's frames soon stay unsent on the client's side.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace testenv {

class CStalledPeer {
public:
    // `handshake`: the bytes sent to the client on accept (copied).
    CStalledPeer(const void* handshake, size_t length, int receiveBuffer = 8192)
        : m_Handshake(static_cast<const unsigned char*>(handshake),
                      static_cast<const unsigned char*>(handshake) + length) {
        m_iListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before listen: the accepted socket inherits it.
        setsockopt(m_iListener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        if (bind(m_iListener, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && listen(m_iListener, 1) == 0 &&
            getsockname(m_iListener, reinterpret_cast<sockaddr*>(&local), &size) == 0)
            m_uPort = ntohs(local.sin_port);
        m_Acceptor = std::thread([this] {
            pollfd p = {m_iListener, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return;
            const int fd = accept(m_iListener, nullptr, nullptr);
            if (fd < 0) return;
            if (send(fd, m_Handshake.data(), m_Handshake.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(m_Handshake.size()))
                m_iFd.store(fd);
            else
                close(fd);
        });
    }
    ~CStalledPeer() {
        if (m_Acceptor.joinable()) m_Acceptor.join();
        Close();
        if (m_iListener >= 0) close(m_iListener);
    }
    CStalledPeer(const CStalledPeer&) = delete;
    CStalledPeer& operator=(const CStalledPeer&) = delete;

    // 0 when the listening socket could not be made.
    unsigned short Port() const { return m_uPort; }
    // The accepted socket once its handshake went out (waits for the accept,
    // at most 10 s); -1 when none came.
    int Fd() {
        if (m_Acceptor.joinable()) m_Acceptor.join();
        return m_iFd.load();
    }
    void Close() {
        const int fd = m_iFd.exchange(-1);
        if (fd >= 0) close(fd);
    }

private:
    std::vector<unsigned char> m_Handshake;
    int m_iListener = -1;
    std::atomic<int> m_iFd{-1};
    unsigned short m_uPort = 0;
    std::thread m_Acceptor;
};

}  // namespace testenv
