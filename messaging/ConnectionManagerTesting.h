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

}  // namespace ConnectionManagerTesting
