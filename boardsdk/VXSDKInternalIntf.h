// What the SDK's connected object hands on to its engine: every message the
// service sends and the end of a connection. The engine (CVXSDKInternal)
// implements it.
#pragma once

#include "MessageBuffer.h"

class CVXSDKInternalIntf {
public:
    virtual ~CVXSDKInternalIntf() {}
    // On the incoming-queue thread, with the client object's lock held.
    virtual void OnMessageReceived(MessageBufferIntf* buffer) = 0;
    // On the thread that removes the connection, with the lock held.
    virtual void OnDisconnected() = 0;
};
