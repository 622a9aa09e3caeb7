// What the connection manager asks of its listening thread: the server
// registrations it passes through.
#pragma once

class CServerBase;

class CServerListenerIntf {
public:
    virtual ~CServerListenerIntf() {}
    // Throws CSocketLibException (code 0) for a server that cannot be
    // registered; socket failures are thrown on to the caller.
    virtual void RegisterServer(CServerBase* server, bool published, unsigned short port, const char* bindAddress,
                                bool exactPort, bool noDelay) = 0;
    // Returns once the server is no longer used; with `waitForClose` also
    // once its listening socket is closed.
    virtual void UnregisterServer(CServerBase* server, bool waitForClose) = 0;
    virtual void SetServerPublished(CServerBase* server, bool published) = 0;
    // The bound port of the first registered server with that handshake
    // string; 0 when none.
    virtual unsigned short GetServicePort(const unsigned char* handshakeString) = 0;
};
