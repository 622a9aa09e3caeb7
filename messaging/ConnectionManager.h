// The connection manager: owns the incoming-message queue thread and the
// socket I/O threads of its connections, and attaches connected objects to
// connections. A client connects with ConnectClientObject; a server accepts
// through its listening thread, which hands each new connection to
// AddConnection.
//
// Locks, outermost first: the manager's lock, a connected object's lock, an
// I/O thread's socket-list lock, its send-queue lock, the incoming-queue
// lock; the object-model and error-log locks are innermost.
#pragma once

#include <vector>

#include "ConnectedObjectIntf.h"
#include "CriticalSection.h"
#include "MessagingSocket.h"
#include "ObjectModel.h"

class CIncomingMessageQueue;
class CServerBase;
class CServerListenerIntf;
class CSocketIOThread;

class CConnectionManager {
public:
    // Limit of a handshake, on both sides: one deadline for all its bytes.
    static constexpr unsigned int CONNECTION_TIMEOUT_IN_MILLIS = 10000;
    // Length of a handshake string.
    static constexpr unsigned int HANDSHAKE_STRING_LENGTH = 16;

    // Starts the debug tracer and the object model, then creates and starts
    // the incoming-message queue thread. Throws CSocketLibException when the
    // thread cannot be started and CSystemException when an event cannot be
    // created; nothing is left started then.
    CConnectionManager();
    // Deletes the listening thread, stops the queue thread, deletes the I/O
    // threads and then the queue thread. Connections still attached are
    // detached first (OnDisconnected on the destroying thread), so no
    // connected object keeps pointers to the deleted threads.
    virtual ~CConnectionManager();

    CConnectionManager(const CConnectionManager&) = delete;
    CConnectionManager& operator=(const CConnectionManager&) = delete;

    // True when both are null, false when only one is, otherwise true when
    // their first 16 bytes are equal.
    static bool DoHandshakeStringsMatch(const unsigned char* expected, const unsigned char* received);

    // Why ConnectClientObject gave up.
    enum EConnectResult {
        CONNECT_DONE = 0,
        // Nothing took the connection: refused, unreachable, a host that
        // does not resolve.
        CONNECT_REFUSED,
        // The connect or the handshake read waited out its time-out, or an
        // ending program's shutdown ended it: whatever listens may still be
        // the server, slow or stopped.
        CONNECT_TIMED_OUT,
        // A peer answered, and not as the server: its listener's owner is
        // not trusted, its handshake differs, or it closed (or failed)
        // before the handshake was whole.
        CONNECT_WRONG_PEER,
        // The connection could not be attached here.
        CONNECT_NOT_ATTACHED,
    };

    // Connects to host:port (blocking), checks the server's 16-byte handshake
    // string (read within one connection time-out, however the server
    // spreads its bytes) and attaches the connected object (its OnConnected
    // runs inside this call and may send the registration message). With a null
    // handshake string nothing is read and the connection is attached as it
    // is. False, with the socket closed, on a connect failure, a handshake
    // time-out or mismatch, or when the connection cannot be attached. Once
    // an ending program began its shutdown (CShutdownDeadline) the connect
    // and the read each wait at most until its deadline, and a later Begin
    // ends them at once (false then too). `result` (when given) tells why
    // it failed, CONNECT_DONE on success.
    bool ConnectClientObject(ConnectedObjectIntf* connectedObject, const char* host, unsigned short port,
                             const unsigned char* handshakeString, bool noDelay, EConnectResult* result = nullptr);

    // Attaches the connected object (its OnConnected runs inside, under the
    // manager's lock) and puts the socket on an I/O thread (creating one
    // when all are full). False for null arguments, a socket that is already
    // attached, an object that already has a connection, a socket that
    // cannot be placed, or a connection that OnConnected gave up; the
    // connected object is left without this connection then.
    bool AddConnection(ConnectedObjectIntf* connectedObject, MessagingSocketIntf* socket);

    // Detaches the connected object (OnDisconnected), takes its socket off
    // its I/O thread (dropping the frames still queued for it), deletes I/O
    // threads left without sockets and releases the socket. Does nothing for
    // an object that is not connected.
    void RemoveConnection(ConnectedObjectIntf* connectedObject);

    // Server registration goes through the listening thread, created on the
    // first RegisterServer. UnregisterServer returns once the listening
    // thread no longer uses the server; called from an OnConnected of this
    // manager it does not wait for the listening socket to be closed. RegisterServer throws CSocketLibException (code
    // 0) when the server cannot be registered; without a listening thread the
    // other three do nothing or return 0.
    void RegisterServer(CServerBase* server, bool publish, unsigned short port, const char* bindAddress, bool exactPort,
                        bool noDelay);
    void UnregisterServer(CServerBase* server);
    void SetServerPublished(CServerBase* server, bool published);
    // The bound port of the registered server with that handshake string; 0
    // when none.
    unsigned short GetServerPort(const unsigned char* handshakeString);

    // Handshake wait limit in force: CONNECTION_TIMEOUT_IN_MILLIS unless a
    // test shortened it (ConnectionManagerTesting.h).
    static unsigned int GetConnectionTimeoutMillis();

private:
    friend class CConnectionManagerTesting;
    // Read by tests (CConnectionManagerTesting).
    int GetNumberOfIOThreads();
    CIncomingMessageQueue* GetIncomingMessageQueue() const { return m_pIncomingQueue; }

    // Empty start-up and shutdown hooks.
    void Native_OnStartup() {}
    void Native_OnShutdown() {}

    CSocketIOThread* CreateSocketIOThread();
    // Deletes the I/O threads that serve no socket and that no attachment in
    // progress has picked; under the manager's lock.
    void DeleteIdleIOThreads();
    // Makes and starts the listening thread (null when this build has none).
    CServerListenerIntf* CreateListeningThread();
    // The listening thread, or null when there is none yet.
    CServerListenerIntf* GetListeningThread();

    CSCriticalSection m_CS;  // guards the thread list, the listening thread and m_AttachedObjects
    CIncomingMessageQueue* m_pIncomingQueue;
    CServerListenerIntf* m_pListeningThread;
    std::vector<CSocketIOThread*> m_IOThreads;
    // The threads picked by the attachments in progress (one entry each).
    std::vector<CSocketIOThread*> m_AttachingThreads;
    // The objects attached by this manager and not yet removed.
    std::vector<CSmartPointer<ConnectedObjectIntf>> m_AttachedObjects;
};
