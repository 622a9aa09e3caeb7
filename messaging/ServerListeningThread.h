// The connection manager's listening thread: one listening TCP socket per
// registered server, the server half of the handshake for each connection,
// and the discovery publisher for the published servers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ConnectedObjectIntf.h"
#include "CriticalSection.h"
#include "EventBase.h"
#include "MessagingSocket.h"
#include "ServerListenerIntf.h"
#include "ServerPublisherSocket.h"
#include "ThreadBase.h"

class CConnectionManager;
class CServerBase;
class CServerSocket;

// One registered server. The listening socket is owned by the listening
// thread, not by the record; copies share it.
class CServerRecord {
public:
    CServerRecord() : m_pServer(nullptr), m_pServerSocket(nullptr), m_bPublished(false) {}
    CServerRecord(const CServerRecord& other) = default;
    CServerRecord& operator=(const CServerRecord& other) = default;
    virtual ~CServerRecord() {}

    void Initialize(CServerBase* server, CServerSocket* serverSocket, bool published) {
        m_pServer = server;
        m_pServerSocket = serverSocket;
        m_bPublished = published;
    }
    CServerBase* GetServer() const { return m_pServer; }
    CServerSocket* GetServerSocket() const { return m_pServerSocket; }
    bool IsPublished() const { return m_bPublished; }
    void setPublished(bool published) { m_bPublished = published; }

private:
    CServerBase* m_pServer;
    CServerSocket* m_pServerSocket;
    bool m_bPublished;
};

class CServerListeningThread : public CThreadBase,
                               public CServerPublisherCallbackIntf,
                               public CServerListenerIntf {
public:
    static constexpr int MAX_SERVERS = 50;
    // A failed accept (out of descriptors or memory) pauses accepting for
    // this long: the listening socket stays readable meanwhile.
    static constexpr unsigned int ACCEPT_BACKOFF_MILLIS = 100;
    // Handshakes in progress at once. A connection accepted beyond it drops
    // the oldest one, so that connections that stay silent cannot keep a
    // new client out.
    static constexpr size_t MAX_HANDSHAKES = 128;

    explicit CServerListeningThread(CConnectionManager* manager);
    // StopListening.
    ~CServerListeningThread() override;

    void Run() override;

    // Creates the server's listening socket and adds it to the wait list.
    // Throws CSocketLibException (code 0) for a null or already registered
    // server or a 51st one; socket failures are logged and thrown on.
    void RegisterServer(CServerBase* server, bool published, unsigned short port, const char* bindAddress,
                        bool exactPort, bool noDelay) override;
    // Takes the server off the list; its listening socket is closed by the
    // thread. Returns once the thread no longer uses the server and, with
    // `waitForClose`, has closed the socket (at once when called on the
    // listening thread itself), so the caller may delete the server
    // afterwards. Unknown servers are ignored.
    void UnregisterServer(CServerBase* server, bool waitForClose) override;
    void SetServerPublished(CServerBase* server, bool published) override;
    // The bound port of the first registered server with that string, 0 when
    // none. Asked by the publisher for every query.
    unsigned short GetServicePort(const unsigned char* handshakeString) override;

    // Stops and joins the thread, deletes the publisher and closes every
    // listening socket.
    void StopListening();

private:
    // Rebuilds the thread's copy of the records and its wait list; under the
    // thread's lock.
    void ApplyServerChanges(std::vector<CServerRecord>* records, std::vector<LINUX_EVENT_HANDLE*>* handles,
                            bool* publisherInList);
    void HandleServerEvent(const CServerRecord& record);
    // False when the publisher was restarted: the wait list must be rebuilt.
    bool HandlePublisherEvent();
    // The server half of the handshake, served by the thread's wait loop
    // beside the accepts: the handshake string is written and the
    // registration read without blocking, within one overall deadline (the
    // connection time-out).
    struct CHandshake {
        CServerBase* pServer = nullptr;
        CSmartPointer<MessagingSocketIntf> spSocket;
        uint64_t uDeadlineMs = 0;
        unsigned int uWritten = 0;  // bytes of the handshake string sent
        unsigned int uRead = 0;     // bytes of the registration frame read
        char abFrame[13] = {};
        LINUX_EVENT_HANDLE handle = {-1, 0, 0, 0};  // what the handshake waits for
    };
    // Checks the peer, wraps the descriptor and starts its handshake.
    void OnNewConnection(CServerBase* server, int descriptor);
    // Moves the handshake on; false once it is over (attached or dropped).
    bool ContinueHandshake(CHandshake* handshake);
    // The registration is complete: asks the server for a stub and attaches.
    void CompleteHandshake(CHandshake* handshake);
    // Drops the handshakes past their deadline, and those of servers that
    // are no longer registered.
    void ExpireHandshakes(uint64_t nowMs);
    void DropHandshakesOfUnregistered(const std::vector<CServerRecord>& records);
    // How long the next wait may last: until the nearest handshake deadline
    // or the end of an accept pause.
    unsigned int NextWaitMillis(uint64_t nowMs) const;
    // Marks the server in use (false when it is no longer registered).
    bool BeginServerUse(CServerBase* server);
    void EndServerUse();

    void StartServerPublisher();
    void StopServerPublisher();
    void RestartServerPublisher();

    // Under m_CS: moves the record to the unregistered list; returns the
    // change ticket to wait for, 0 when the server is not registered.
    uint64_t UnregisterLocked(CServerBase* server);
    bool IsRegisteredLocked(CServerBase* server) const;
    void CloseSockets(std::vector<CServerRecord>* records);

    // Used only by the thread.
    std::vector<std::unique_ptr<CHandshake>> m_Handshakes;
    uint64_t m_uAcceptPausedUntilMs;
    bool m_bAcceptFailureLogged;
    LINUX_EVENT_HANDLE m_IdleHandle;  // stands in for paused listening sockets

    CConnectionManager* m_pManager;
    CServerPublisherSocket* m_pPublisher;  // used only by the thread (and StopListening after the join)
    CSCriticalSection m_CS;                // guards the two record lists and the change counter
    CWaitEvent m_ServersChanged;
    std::vector<CServerRecord> m_Records;
    std::vector<CServerRecord> m_Unregistered;
    uint64_t m_uChangesRequested;

    // What UnregisterServer waits for. m_UseMutex is innermost: never held
    // while calling out or taking another lock.
    std::mutex m_UseMutex;
    std::condition_variable m_UseChanged;
    CServerBase* m_pServerInUse;
    uint64_t m_uChangesApplied;
    bool m_bLooping;
    std::thread::id m_ThreadId;
};
