// One end of a connection as the application sees it.
#pragma once

#include "MessageBuffer.h"
#include "MessageDefs.h"
#include "ObjectModel.h"

class COutgoingMessageQueueIntf;
class CIncomingMessageQueueIntf;
class MessagingSocketIntf;

class ConnectedObjectIntf : public virtual ObjectIntf {
public:
    // All three set: connected; all three null: disconnected.
    virtual void SetConnectionState(COutgoingMessageQueueIntf* outgoing, CIncomingMessageQueueIntf* incoming,
                                    MessagingSocketIntf* socket) = 0;
    virtual bool IsConnected() = 0;
    // Hands out the socket with a new reference (null when not connected).
    virtual void GetSocket(CSmartPointer<MessagingSocketIntf>* out) = 0;
    virtual void TransmitMessage(MessageIntf* message) = 0;
    virtual void TransmitBlockingMessage(MessageIntf* request, CSmartPointer<MessageBufferIntf>* response,
                                         unsigned int timeoutMs) = 0;
    virtual void OnMessageReceived(MessageBufferIntf* buffer) = 0;
    // The queue thread handles the connection's closing notice: called just
    // before the connection is removed, without the manager's lock.
    virtual void OnConnectionClosing() {}
    ~ConnectedObjectIntf() override {}
};
