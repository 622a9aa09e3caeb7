// The connection manager's listening thread: one listening TCP socket per
// registered server, the server half of the handshake for each connection,
// and the discovery publisher for the published servers.
#pragma once

#include <condition_variable>
#include <cstdint>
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
    // The handshake and the server's stub for an accepted connection; both
    // outputs stay null when the connection is not to be attached.
    void OnNewConnection(CServerBase* server, int descriptor, CSmartPointer<ConnectedObjectIntf>* stubOut,
                         CSmartPointer<MessagingSocketIntf>* socketOut);

    void StartServerPublisher();
    void StopServerPublisher();
    void RestartServerPublisher();

    // Under m_CS: moves the record to the unregistered list; returns the
    // change ticket to wait for, 0 when the server is not registered.
    uint64_t UnregisterLocked(CServerBase* server);
    bool IsRegisteredLocked(CServerBase* server) const;
    void CloseSockets(std::vector<CServerRecord>* records);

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
