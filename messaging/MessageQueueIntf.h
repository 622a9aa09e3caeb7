// The two queues a connection talks to: the outgoing queue (the socket I/O
// thread that serves the connection) and the incoming-message queue (the
// thread that hands received messages and closing notices to the
// application).
#pragma once

#include <memory>

#include "MessagingLimits.h"

class ConnectedObjectIntf;
class MessageBufferIntf;
class MessageIntf;
class MessagingSocketIntf;

class COutgoingMessageQueueIntf {
public:
    virtual ~COutgoingMessageQueueIntf() {}
    // Serialises the message on the caller's thread and queues it for the socket.
    virtual void OnSendMessage(MessagingSocketIntf* socket, MessageIntf* message) = 0;
};

class CIncomingMessageQueueIntf {
public:
    virtual ~CIncomingMessageQueueIntf() {}
    virtual void OnReceivedMessage(ConnectedObjectIntf* connectedObject, MessageBufferIntf* buffer) = 0;
    virtual void OnDisconnected(ConnectedObjectIntf* connectedObject) = 0;
    virtual void MonitorBlockingRequest(MessageIntf* message) = 0;
    virtual void ClearBlockingRequest(MessageIntf* message) = 0;
    // A message of `bytes` that `count` counts; the count is released once
    // the message is handled or dropped. This default hands the message on
    // like OnReceivedMessage and releases it at once.
    virtual void OnReceivedCountedMessage(ConnectedObjectIntf* connectedObject, MessageBufferIntf* buffer,
                                          const std::shared_ptr<CIncomingByteCount>& count, unsigned int bytes) {
        OnReceivedMessage(connectedObject, buffer);
        if (count) count->Release(bytes);
    }
};
