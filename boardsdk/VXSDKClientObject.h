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
    // blocking request on a connection timed out, the next ones on that
    // connection return at once without a response, until any frame
    // arrives from the service again (a late reply counts) or the
    // connection is replaced. Then they wait as before.
    void TransmitBlockingMessage(MessageIntf* request, CSmartPointer<MessageBufferIntf>* response,
                                 unsigned int timeoutMs) override;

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

    // Under m_SilenceMutex: the connection's number (one more for every
    // connection the object gets), whether a blocking request on the
    // current one timed out, and how many frames it had read then.
    std::mutex m_SilenceMutex;
    uint64_t m_uConnection = 0;
    bool m_bSilent = false;
    uint64_t m_uFramesAtSilence = 0;
};
