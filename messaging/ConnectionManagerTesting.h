// Test seams of the connection manager. Only tests include this header;
// production code never calls these.
#pragma once

#include <cstdint>

class CConnectionManager;
class CSocketIOThread;

namespace ConnectionManagerTesting {

// Handshake wait limit of every manager in the process; 0 restores
// CConnectionManager::CONNECTION_TIMEOUT_IN_MILLIS.
void SetConnectionTimeoutMillis(unsigned int timeoutMs);

// Makes the I/O threads that managers create; null restores the default
// (a plain CSocketIOThread).
typedef CSocketIOThread* (*IOThreadFactory)(CConnectionManager* manager);
void SetIOThreadFactory(IOThreadFactory factory);

// Unsent-byte mark of every messaging socket in the process; 0 restores
// CMessagingSocket::SEND_HIGH_WATER_MARK.
void SetSendHighWaterMark(uint64_t bytes);

}  // namespace ConnectionManagerTesting
