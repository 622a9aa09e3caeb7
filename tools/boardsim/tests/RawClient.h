// A raw TCP client for tests of the simulated board service: plain POSIX
// sockets and hand-built bytes, no framework code. What it has received and
// not yet handed out is consumed by offset, so reading a long run of frames
// costs its length, not its square.
#pragma once

#include <cstdint>
#include <string>

#include "BoardSimWire.h"

namespace boardsim {
namespace test {

class CRawClient {
public:
    CRawClient() = default;
    ~CRawClient();
    CRawClient(const CRawClient&) = delete;
    CRawClient& operator=(const CRawClient&) = delete;

    bool Connect(uint16_t port);
    void Close();
    bool IsOpen() const { return m_iFd >= 0; }

    bool Send(const Bytes& bytes);
    // Exactly n bytes within the time-out; false on time-out or close.
    bool ReadExactly(size_t n, Bytes* out, int timeoutMs);
    // Whatever arrives until the time-out or the peer closes.
    Bytes ReadFor(int timeoutMs);
    // One frame body; false on time-out or close.
    bool ReadBody(Bytes* body, int timeoutMs);
    bool ReadMessage(SMessage* out, int timeoutMs);
    // Reads messages until one with the id arrives (others are skipped).
    bool WaitForMessage(int32_t id, SMessage* out, int timeoutMs);
    // True when the peer closes within the time-out (pending bytes are dropped).
    bool WaitClosed(int timeoutMs);

    // Connect, read and compare the 16-byte identifier, send the registration.
    bool ConnectAndRegister(uint16_t port, int timeoutMs = 10000);

private:
    // Fills the unread bytes up to n; false on time-out or close.
    bool Fill(size_t n, int timeoutMs);
    size_t Unread() const { return m_sPending.size() - m_uRead; }
    // Hands out the next n unread bytes.
    Bytes Take(size_t n);
    void DropUnread();

    int m_iFd = -1;
    bool m_bClosed = false;
    Bytes m_sPending;  // received; the first m_uRead bytes are handed out
    size_t m_uRead = 0;
};

}  // namespace test
}  // namespace boardsim
