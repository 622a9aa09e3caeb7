#include "ConnectionManager.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "ConnectionManagerTesting.h"
#include "DebugTracer.h"
#include "ErrorLog.h"
#include "ExceptionBase.h"
#include "IncomingMessageQueue.h"
#include "PeerCredentials.h"
#include "ServerListenerIntf.h"
#include "ServerListeningThread.h"
#include "ShutdownDeadline.h"
#include "SocketIOThread.h"

namespace {

std::atomic<unsigned int> connectionTimeoutOverride_G(0);
std::atomic<ConnectionManagerTesting::IOThreadFactory> ioThreadFactory_G(nullptr);

// The managers whose OnConnected runs on this thread, innermost first: such
// a thread holds the manager's lock.
struct SRaisingOnConnected {
    const CConnectionManager* pManager;
    const SRaisingOnConnected* pOuter;
};
thread_local const SRaisingOnConnected* raisingOnConnected_G = nullptr;

class CRaisingOnConnectedScope {
public:
    explicit CRaisingOnConnectedScope(const CConnectionManager* manager) : m_Entry{manager, raisingOnConnected_G} {
        raisingOnConnected_G = &m_Entry;
    }
    ~CRaisingOnConnectedScope() { raisingOnConnected_G = m_Entry.pOuter; }

private:
    SRaisingOnConnected m_Entry;
};

bool IsRaisingOnConnected(const CConnectionManager* manager) {
    for (const SRaisingOnConnected* entry = raisingOnConnected_G; entry; entry = entry->pOuter)
        if (entry->pManager == manager) return true;
    return false;
}

}  // namespace

void ConnectionManagerTesting::SetConnectionTimeoutMillis(unsigned int timeoutMs) {
    connectionTimeoutOverride_G.store(timeoutMs);
}

void ConnectionManagerTesting::SetIOThreadFactory(IOThreadFactory factory) {
    ioThreadFactory_G.store(factory);
}

unsigned int CConnectionManager::GetConnectionTimeoutMillis() {
    const unsigned int timeoutMs = connectionTimeoutOverride_G.load();
    return timeoutMs ? timeoutMs : CONNECTION_TIMEOUT_IN_MILLIS;
}

// ---------------------------------------------------------------------------

CConnectionManager::CConnectionManager() : m_pIncomingQueue(nullptr), m_pListeningThread(nullptr) {
    StartDebugTracer();
    ObjectModelStartup();
    Native_OnStartup();
    try {
        m_pIncomingQueue = new CIncomingMessageQueue(this);
        m_pIncomingQueue->Start();
    } catch (...) {
        delete m_pIncomingQueue;
        m_pIncomingQueue = nullptr;
        Native_OnShutdown();
        ObjectModelShutdown();
        EndDebugTracer();
        throw;
    }
}

CConnectionManager::~CConnectionManager() {
    delete m_pListeningThread;
    m_pListeningThread = nullptr;

    m_pIncomingQueue->Stop();
    m_pIncomingQueue->Join();

    // Connections still attached are detached here: their objects would
    // otherwise keep pointers to the threads deleted below, and each object
    // and its socket would keep the other alive.
    std::vector<CSmartPointer<ConnectedObjectIntf>> attached;
    {
        CCriticalSectionProtectScope scope(&m_CS);
        attached = m_AttachedObjects;
    }
    for (const CSmartPointer<ConnectedObjectIntf>& connectedObject : attached) RemoveConnection(connectedObject);

    {
        CCriticalSectionProtectScope scope(&m_CS);
        for (CSocketIOThread* thread : m_IOThreads) delete thread;
        m_IOThreads.clear();
        m_AttachedObjects.clear();
    }
    delete m_pIncomingQueue;
    m_pIncomingQueue = nullptr;

    Native_OnShutdown();
    ObjectModelShutdown();
    EndDebugTracer();
}

bool CConnectionManager::DoHandshakeStringsMatch(const unsigned char* expected, const unsigned char* received) {
    if (!expected && !received) return true;
    if (!expected || !received) return false;
    return std::memcmp(expected, received, HANDSHAKE_STRING_LENGTH) == 0;
}

bool CConnectionManager::ConnectClientObject(ConnectedObjectIntf* connectedObject, const char* host,
                                             unsigned short port, const unsigned char* handshakeString, bool noDelay,
                                             EConnectResult* result) {
    EConnectResult ignored = CONNECT_DONE;
    EConnectResult& outcome = result ? *result : ignored;
    outcome = CONNECT_NOT_ATTACHED;
    if (!connectedObject) return false;
    CSmartPointer<ConnectedObjectIntf> hold(connectedObject);

    // On every early return the handle releases the socket, which closes it.
    CSmartPointer<MessagingSocketIntf> socket;
    // An ending program's shutdown ends the connect and the handshake read
    // at once, and bounds each by what is left of its budget. Declared after
    // the socket: it stops watching it before the socket can close.
    CShutdownDeadline::CWait shutdownWait;
    unsigned int connectMs = GetConnectionTimeoutMillis();
    if (!shutdownWait.Start(connectMs)) {
        outcome = CONNECT_TIMED_OUT;
        return false;
    }
    int connectError = 0;
    CMessagingSocket::CreateClient(&socket, host, port, AF_INET, SOCK_STREAM, IPPROTO_TCP, noDelay, connectMs,
                                   &shutdownWait, &connectError);
    if (socket.IsNull() || shutdownWait.Ended()) {
        const bool waited = shutdownWait.Ended() || connectError == ETIMEDOUT || connectError == ECANCELED;
        outcome = waited ? CONNECT_TIMED_OUT : CONNECT_REFUSED;
        return false;
    }

    // Nothing has been read from the peer yet: its listening socket must
    // belong to root or to this user before its handshake is trusted.
    if (!PeerCredentials::IsServerTrusted(socket->GetNativeSocket())) {
        LogError("%s", ERRLOG_CONNECT_HANDSHAKE_MISMATCH);
        outcome = CONNECT_WRONG_PEER;
        return false;
    }

    if (handshakeString) {
        unsigned char received[HANDSHAKE_STRING_LENGTH];
        unsigned int readMs = GetConnectionTimeoutMillis();
        if (!shutdownWait.Start(readMs)) {
            outcome = CONNECT_TIMED_OUT;
            return false;
        }
        const bool read = socket->ReadFully(reinterpret_cast<char*>(received), HANDSHAKE_STRING_LENGTH, readMs);
        if (shutdownWait.Ended()) {
            outcome = CONNECT_TIMED_OUT;
            return false;
        }
        if (!read) {
            LogError("%s", ERRLOG_CONNECT_HANDSHAKE_TIMEOUT);
            // A peer that closed or failed leaves the socket readable (its
            // end of input, its error); one that is only silent, or slow,
            // does not.
            pollfd ready = {socket->GetNativeSocket(), POLLIN, 0};
            const bool ended = poll(&ready, 1, 0) > 0 && (ready.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
            outcome = ended ? CONNECT_WRONG_PEER : CONNECT_TIMED_OUT;
            return false;
        }
        if (!DoHandshakeStringsMatch(handshakeString, received)) {
            LogError("%s", ERRLOG_CONNECT_HANDSHAKE_MISMATCH);
            outcome = CONNECT_WRONG_PEER;
            return false;
        }
    }
    // From here on the connection is the object's: a shutdown no longer
    // shuts its socket down.
    if (shutdownWait.Stop()) {
        outcome = CONNECT_TIMED_OUT;
        return false;
    }
    if (!AddConnection(connectedObject, socket)) return false;
    outcome = CONNECT_DONE;
    return true;
}

CSocketIOThread* CConnectionManager::CreateSocketIOThread() {
    ConnectionManagerTesting::IOThreadFactory factory = ioThreadFactory_G.load();
    return factory ? factory(this) : new CSocketIOThread(this);
}

bool CConnectionManager::AddConnection(ConnectedObjectIntf* connectedObject, MessagingSocketIntf* socket) {
    if (!connectedObject || !socket) return false;
    CSmartPointer<ConnectedObjectIntf> holdObject(connectedObject);
    CSmartPointer<MessagingSocketIntf> holdSocket(socket);
    CCriticalSectionProtectScope scope(&m_CS);

    for (CSocketIOThread* thread : m_IOThreads)
        if (thread->IsContained(socket)) return false;
    // An object serves one connection: the closing notice of its old socket
    // would otherwise remove the new connection.
    {
        CSmartPointer<MessagingSocketIntf> current;
        connectedObject->GetSocket(&current);
        if (!current.IsNull()) return false;
    }

    CSocketIOThread* ioThread = nullptr;
    for (CSocketIOThread* thread : m_IOThreads) {
        if (thread->GetNumberOfSockets() < CSocketIOThread::MAX_SOCKETS) {
            ioThread = thread;
            break;
        }
    }

    socket->SetEventQueue(m_pIncomingQueue);
    socket->SetConnectedObject(connectedObject);

    if (!ioThread) {
        // A thread that cannot be made or started leaves the connection
        // unattached: the caller learns it from the result.
        try {
            ioThread = CreateSocketIOThread();
            m_IOThreads.push_back(ioThread);
            ioThread->Start();
        } catch (CExceptionBase& e) {
            e.PrintDebugTrace();
            if (ioThread) {
                m_IOThreads.erase(std::remove(m_IOThreads.begin(), m_IOThreads.end(), ioThread), m_IOThreads.end());
                delete ioThread;
            }
            socket->SetConnectedObject(nullptr);
            socket->SetEventQueue(nullptr);
            return false;
        }
    }

    // OnConnected runs inside and may give the connection up again
    // (RemoveConnection): the thread picked here serves no socket of this
    // connection yet, and is kept until the attachment is done.
    m_AttachingThreads.push_back(ioThread);
    {
        CRaisingOnConnectedScope raising(this);
        connectedObject->SetConnectionState(ioThread, m_pIncomingQueue, socket);
    }
    m_AttachingThreads.erase(std::find(m_AttachingThreads.begin(), m_AttachingThreads.end(), ioThread));

    CSmartPointer<MessagingSocketIntf> attached;
    connectedObject->GetSocket(&attached);
    const bool stillOurs = attached.Get() == socket;
    const bool added = stillOurs && ioThread->AddSocket(socket);
    if (added) {
        m_AttachedObjects.push_back(holdObject);
        return true;
    }
    if (stillOurs) connectedObject->SetConnectionState(nullptr, nullptr, nullptr);
    socket->SetConnectedObject(nullptr);
    socket->SetEventQueue(nullptr);
    // What OnConnected sent on the connection does not go out.
    ioThread->RemoveSocket(socket);
    DeleteIdleIOThreads();
    return false;
}

void CConnectionManager::RemoveConnection(ConnectedObjectIntf* connectedObject) {
    if (!connectedObject) return;
    CSmartPointer<ConnectedObjectIntf> holdObject(connectedObject);
    CSmartPointer<MessagingSocketIntf> socket;
    connectedObject->GetSocket(&socket);
    if (socket.IsNull()) return;

    connectedObject->SetConnectionState(nullptr, nullptr, nullptr);
    // Nothing read from the socket after this reaches the object any more.
    socket->SetConnectedObject(nullptr);

    {
        CCriticalSectionProtectScope scope(&m_CS);
        for (CSocketIOThread* thread : m_IOThreads)
            if (thread->RemoveSocket(socket)) break;
        DeleteIdleIOThreads();
        auto attached = std::find_if(
            m_AttachedObjects.begin(), m_AttachedObjects.end(),
            [connectedObject](const CSmartPointer<ConnectedObjectIntf>& entry) { return entry.Get() == connectedObject; });
        if (attached != m_AttachedObjects.end()) m_AttachedObjects.erase(attached);
    }
    // `socket` drops the last reference of the manager here; the socket
    // closes once the I/O thread has let go of it too.
}

void CConnectionManager::DeleteIdleIOThreads() {
    for (auto it = m_IOThreads.begin(); it != m_IOThreads.end();) {
        const bool attaching =
            std::find(m_AttachingThreads.begin(), m_AttachingThreads.end(), *it) != m_AttachingThreads.end();
        if (!attaching && (*it)->GetNumberOfSockets() == 0) {
            delete *it;
            it = m_IOThreads.erase(it);
        } else {
            ++it;
        }
    }
}

int CConnectionManager::GetNumberOfIOThreads() {
    CCriticalSectionProtectScope scope(&m_CS);
    return static_cast<int>(m_IOThreads.size());
}

// ---------------------------------------------------------------------------
// Servers

CServerListenerIntf* CConnectionManager::CreateListeningThread() {
    CServerListeningThread* thread = new CServerListeningThread(this);
    try {
        thread->Start();
    } catch (...) {
        delete thread;
        throw;
    }
    return thread;
}

CServerListenerIntf* CConnectionManager::GetListeningThread() {
    CCriticalSectionProtectScope scope(&m_CS);
    return m_pListeningThread;
}

void CConnectionManager::RegisterServer(CServerBase* server, bool publish, unsigned short port, const char* bindAddress,
                                        bool exactPort, bool noDelay) {
    CServerListenerIntf* listener;
    {
        CCriticalSectionProtectScope scope(&m_CS);
        if (!m_pListeningThread) m_pListeningThread = CreateListeningThread();
        listener = m_pListeningThread;
    }
    if (!listener) throw CSocketLibException(CExceptionBase::DEFAULT_ERROR_CODE);
    // Called without the manager's lock: the listening thread attaches new
    // connections through AddConnection, which takes it.
    listener->RegisterServer(server, publish, port, bindAddress, exactPort, noDelay);
}

void CConnectionManager::UnregisterServer(CServerBase* server) {
    // From an OnConnected of this manager the lock is held, which the
    // listening thread needs to attach its connections: the closing of the
    // listening socket is then not waited for.
    if (CServerListenerIntf* listener = GetListeningThread())
        listener->UnregisterServer(server, !IsRaisingOnConnected(this));
}

void CConnectionManager::SetServerPublished(CServerBase* server, bool published) {
    if (CServerListenerIntf* listener = GetListeningThread()) listener->SetServerPublished(server, published);
}

unsigned short CConnectionManager::GetServerPort(const unsigned char* handshakeString) {
    CServerListenerIntf* listener = GetListeningThread();
    return listener ? listener->GetServicePort(handshakeString) : 0;
}
