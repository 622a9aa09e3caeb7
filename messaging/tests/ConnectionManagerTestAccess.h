// Test access to a connection manager's private state: its I/O threads
// and its incoming queue. (Its seams are in ConnectionManagerTesting.h
// beside ConnectionManager.h.)
#pragma once

#include "ConnectionManager.h"

class CConnectionManagerTesting {
public:
    static int IOThreads(CConnectionManager& manager) { return manager.GetNumberOfIOThreads(); }
    static CIncomingMessageQueue* IncomingQueue(const CConnectionManager& manager) {
        return manager.GetIncomingMessageQueue();
    }
};
