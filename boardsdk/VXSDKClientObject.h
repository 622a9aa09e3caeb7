// The SDK engine's connected object: registers the client on every new
// connection and forwards what the framework delivers to its engine.
#pragma once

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
};
