// Test seam of the messaging socket. Only tests include this header;
// production code never calls it.
#pragma once

#include <cstdint>

namespace MessagingSocketTesting {

// Unsent-byte mark of every messaging socket in the process; 0 restores
// CMessagingSocket::SEND_HIGH_WATER_MARK.
void SetSendHighWaterMark(uint64_t bytes);

}  // namespace MessagingSocketTesting
