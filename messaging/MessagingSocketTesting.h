// Test seam of the messaging socket. Only tests include this header;
// production code never calls it.
#pragma once

#include <cstdint>

namespace MessagingSocketTesting {

// Unsent-byte mark of every messaging socket in the process; 0 restores
// CMessagingSocket::SEND_HIGH_WATER_MARK.
void SetSendHighWaterMark(uint64_t bytes);

// Runs `hook` (null: nothing) on a sender waiting for send room after each
// look at whether it may go on and before it sleeps, with the socket's send
// lock held: a test begins a shutdown there, in the instant whose wake-up
// reaches no sleeper.
void SetBeforeSendRoomSleep(void (*hook)());

}  // namespace MessagingSocketTesting
