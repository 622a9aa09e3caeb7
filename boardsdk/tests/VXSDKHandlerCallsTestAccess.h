// Test access to the engine's handler calls (VXSDKHandlerCalls.h): how many
// replacements and removals of a handler wait for a call of it to end, read
// under the calls' own mutex. Only tests include this header.
#pragma once

#include <mutex>

#include "VXSDKHandlerCalls.h"

class CVXSDKHandlerCallsTesting {
public:
    static int WaitingDrops(CVXSDKHandlerCalls& calls) {
        std::lock_guard<std::mutex> lock(calls.m_mutex);
        return calls.m_iWaiting;
    }
};
