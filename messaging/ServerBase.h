// Base of a program's server: its handshake string and the factory of the
// connected objects that serve its clients.
#pragma once

#include "ConnectedObjectIntf.h"
#include "ObjectModel.h"

class CServerBase {
public:
    // Copies the 16-byte handshake string; null gives a server without one.
    explicit CServerBase(const unsigned char* handshakeString);
    virtual ~CServerBase();

    CServerBase(const CServerBase&) = delete;
    CServerBase& operator=(const CServerBase&) = delete;

    // The copy, or null.
    virtual const unsigned char* GetHandshakeString();
    // Called on the listening thread for each client that registered: fills
    // `out` with a new connected object for it, or leaves it null to refuse
    // the client.
    virtual void OnCreateClientStub(int registrationId, CSmartPointer<ConnectedObjectIntf>* out) = 0;

private:
    unsigned char* m_pHandshakeString;
};
