// The SDK engine's connected object: registers the client on every new
// connection and forwards what the framework delivers to its engine.
#pragma once

#include <cstdint>
#include <mutex>

#include "ConnectedObjectBase.h"
#include "CriticalSection.h"
#include "VXSDKInternalIntf.h"

class CVXSDKClientObject : public CConnectedObjectBase {
public:
    // Registration id every engine passes.
    static constexpr int VXSDK_REGISTRATION_ID = 2;

    // Makes a new object, releases whatever `target` held and stores the new
    // object there with one reference.
    static void Create(CSmartPointer<ConnectedObjectIntf>* target, CVXSDKInternalIntf* engine, int registrationId);

    // Holding the object's lock: hands the buffer to the engine, or drops it
    // once detached.
    void OnMessageReceived(MessageBufferIntf* buffer) override;
    // Sends the registration message (asynchronous), so it is the first
    // message the service gets on the connection.
    void OnConnected(unsigned int peerAddress, unsigned short peerPort) override;
    // Holding the object's lock: tells the engine, unless detached.
    void OnDisconnected() override;
    // A silent service costs one time-out, not one per request: after a
    // blocking request ran out its time-out with nothing at all arriving on
    // its connection from the moment it was sent, the next ones on that
    // connection return at once without a response, unsent, until any frame
    // arrives on it (a late reply counts). The silence belongs to that
    // connection: a new connection is never silent. A request ended early
    // (the connection closed, the program is ending) proves no silence.
    void TransmitBlockingMessage(MessageIntf* request, CSmartPointer<MessageBufferIntf>* response,
                                 unsigned int timeoutMs) override;

    // True while the current connection is the one found silent: a
    // blocking request on it ran out its time-out with nothing arriving,
    // and no frame has arrived on it since.
    bool IsFoundSilent();

    // Holding the object's lock: forgets the engine. After it returns no
    // call reaches the engine any more.
    void DisconnectFromVXSDKInternal();

    int GetRegistrationID() const { return m_iRegistrationID; }

protected:
    CVXSDKClientObject(CVXSDKInternalIntf* engine, int registrationId);
    ~CVXSDKClientObject() override;

private:
    // Separate from the base class's lock, which a blocking request holds
    // while the incoming-queue thread must still be able to deliver.
    CSCriticalSection m_EngineCS;
    CVXSDKInternalIntf* m_pVXSDKInternal;
    int m_iRegistrationID;

    // Frames read so far on that connection's socket (0 for none).
    static uint64_t FramesOf(MessagingSocketIntf* socket);
    // Drops the reference to the socket found silent when a connection ends,
    // so that an ended connection's socket (and what it still holds) is not
    // kept alive until the next request. It does not decide silence.
    void ReleaseSilentSocket();

    // Under m_SilenceMutex: the connection found silent (null when none) and
    // the frames it had read when the request that found it so was sent. It
    // is told by its socket, held here so that no later socket can take its
    // address: a new connection is never the silent one. The reference goes
    // when the connection ends, or at the next request on another one.
    std::mutex m_SilenceMutex;
    CSmartPointer<MessagingSocketIntf> m_spSilentSocket;
    uint64_t m_uFramesAtSilence = 0;
};
