// Test access to a messaging socket's private state: its senders waiting
// for room or for all to be sent, and the most unsent bytes it held at once
// (read by the send-path and misbehaving-peer tests and by bench_messaging).
// (Its seams are in MessagingSocketTesting.h beside MessagingSocket.h.)
#pragma once

#include <cstdint>
#include <mutex>

#include "MessagingSocket.h"

class CMessagingSocketTesting {
public:
    static int SendRoomWaiters(CMessagingSocket& socket) { return socket.GetSendRoomWaiters(); }
    static int AllSentWaiters(CMessagingSocket& socket) {
        std::lock_guard<std::mutex> guard(socket.m_SendMutex);
        return socket.m_iAllSentWaiters;
    }
    static uint64_t PeakUnsentBytes(const CMessagingSocket& socket) { return socket.m_uPeakUnsentBytes.load(); }
};
