#include "ServerListeningThread.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ConnectionManager.h"
#include "ErrorLog.h"
#include "ExceptionBase.h"
#include "MessageBase.h"
#include "MessageBuffer.h"
#include "MessagingSocket.h"
#include "PeerCredentials.h"
#include "Serializer.h"
#include "ServerBase.h"
#include "SocketBase.h"

namespace {

// A registration frame: length prefix 9, then the 9-byte registration message.
constexpr unsigned int REGISTRATION_FRAME_SIZE = 13;
constexpr unsigned int REGISTRATION_MESSAGE_SIZE = 9;

}  // namespace

CServerListeningThread::CServerListeningThread(CConnectionManager* manager)
    : m_pManager(manager),
      m_pPublisher(nullptr),
      m_ServersChanged(false),
      m_uChangesRequested(0),
      m_pServerInUse(nullptr),
      m_uChangesApplied(0),
      m_bLooping(false) {}

CServerListeningThread::~CServerListeningThread() {
    StopListening();
}

void CServerListeningThread::StopListening() {
    Stop();
    Join();
    StopServerPublisher();
    CCriticalSectionProtectScope scope(&m_CS);
    CloseSockets(&m_Records);
    CloseSockets(&m_Unregistered);
}

void CServerListeningThread::CloseSockets(std::vector<CServerRecord>* records) {
    for (CServerRecord& record : *records) {
        CServerSocket* socket = record.GetServerSocket();
        if (socket) {
            socket->Close();
            delete socket;
        }
    }
    records->clear();
}

// ---------------------------------------------------------------------------
// Registration (callers' threads)

bool CServerListeningThread::IsRegisteredLocked(CServerBase* server) const {
    return std::any_of(m_Records.begin(), m_Records.end(),
                       [server](const CServerRecord& record) { return record.GetServer() == server; });
}

void CServerListeningThread::RegisterServer(CServerBase* server, bool published, unsigned short port,
                                            const char* bindAddress, bool exactPort, bool noDelay) {
    CCriticalSectionProtectScope scope(&m_CS);
    if (!server || IsRegisteredLocked(server) || static_cast<int>(m_Records.size()) >= MAX_SERVERS)
        throw CSocketLibException(CExceptionBase::DEFAULT_ERROR_CODE);

    CServerSocket* socket = nullptr;
    try {
        socket = new CServerSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP, noDelay);
        socket->ListenForIncomingConnectionsOnPort(port, bindAddress, exactPort);
        socket->SetNonBlockingMode();
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        delete socket;
        throw;
    }
    CServerRecord record;
    record.Initialize(server, socket, published);
    m_Records.push_back(record);
    ++m_uChangesRequested;
    m_ServersChanged.Set();
}

uint64_t CServerListeningThread::UnregisterLocked(CServerBase* server) {
    auto it = std::find_if(m_Records.begin(), m_Records.end(),
                           [server](const CServerRecord& record) { return record.GetServer() == server; });
    if (it == m_Records.end()) return 0;
    m_Unregistered.push_back(*it);
    m_Records.erase(it);
    const uint64_t ticket = ++m_uChangesRequested;
    m_ServersChanged.Set();
    return ticket;
}

void CServerListeningThread::UnregisterServer(CServerBase* server, bool waitForClose) {
    uint64_t ticket;
    {
        CCriticalSectionProtectScope scope(&m_CS);
        ticket = UnregisterLocked(server);
    }
    if (ticket == 0) return;

    bool looping;
    {
        std::unique_lock<std::mutex> guard(m_UseMutex);
        // The listening thread itself (a server's OnCreateClientStub) must
        // not wait for itself.
        if (m_bLooping && m_ThreadId == std::this_thread::get_id()) return;
        m_UseChanged.wait(guard, [&] {
            return !m_bLooping || (m_pServerInUse != server && (!waitForClose || m_uChangesApplied >= ticket));
        });
        looping = m_bLooping;
    }
    if (!looping) {
        // No thread closes the socket: close it here. A thread started later
        // begins from an empty wait list, so it never sees this socket.
        CCriticalSectionProtectScope scope(&m_CS);
        CloseSockets(&m_Unregistered);
    }
}

void CServerListeningThread::SetServerPublished(CServerBase* server, bool published) {
    CCriticalSectionProtectScope scope(&m_CS);
    for (CServerRecord& record : m_Records) {
        if (record.GetServer() == server) {
            record.setPublished(published);
            ++m_uChangesRequested;
            m_ServersChanged.Set();
            return;
        }
    }
}

unsigned short CServerListeningThread::GetServicePort(const unsigned char* handshakeString) {
    CCriticalSectionProtectScope scope(&m_CS);
    for (const CServerRecord& record : m_Records) {
        if (CConnectionManager::DoHandshakeStringsMatch(handshakeString, record.GetServer()->GetHandshakeString()))
            return record.GetServerSocket() ? record.GetServerSocket()->GetBoundPort() : 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Publisher (listening thread)

void CServerListeningThread::StartServerPublisher() {
    if (!m_pPublisher) {
        try {
            m_pPublisher = new CServerPublisherSocket(this, CSocketBase::LOCALHOST_ADDRESS);
        } catch (CExceptionBase& e) {
            e.PrintDebugTrace();
            m_pPublisher = nullptr;
            return;
        }
    }
    CCriticalSectionProtectScope scope(&m_CS);
    for (const CServerRecord& record : m_Records) {
        if (record.IsPublished() && record.GetServerSocket())
            m_pPublisher->BroadcastServerPort(record.GetServer()->GetHandshakeString(),
                                              record.GetServerSocket()->GetBoundPort());
    }
}

void CServerListeningThread::StopServerPublisher() {
    delete m_pPublisher;
    m_pPublisher = nullptr;
}

void CServerListeningThread::RestartServerPublisher() {
    CCriticalSectionProtectScope scope(&m_CS);
    StopServerPublisher();
    StartServerPublisher();
    ++m_uChangesRequested;
    m_ServersChanged.Set();
}

// ---------------------------------------------------------------------------
// The thread

void CServerListeningThread::ApplyServerChanges(std::vector<CServerRecord>* records,
                                                std::vector<LINUX_EVENT_HANDLE*>* handles, bool* publisherInList) {
    uint64_t applied;
    {
        CCriticalSectionProtectScope scope(&m_CS);
        CloseSockets(&m_Unregistered);

        *records = m_Records;
        handles->resize(2);
        bool anyPublished = false;
        for (const CServerRecord& record : *records) {
            handles->push_back(record.GetServerSocket()->GetSocketEvent()->GetNativeEvent());
            anyPublished = anyPublished || record.IsPublished();
        }
        if (anyPublished)
            StartServerPublisher();
        else
            StopServerPublisher();
        *publisherInList = m_pPublisher != nullptr && m_pPublisher->GetSocketEvent() != nullptr;
        if (*publisherInList) handles->push_back(m_pPublisher->GetSocketEvent()->GetNativeEvent());
        m_ServersChanged.Reset();
        applied = m_uChangesRequested;
    }
    {
        std::lock_guard<std::mutex> guard(m_UseMutex);
        m_uChangesApplied = applied;
    }
    m_UseChanged.notify_all();
}

void CServerListeningThread::Run() {
    {
        std::lock_guard<std::mutex> guard(m_UseMutex);
        m_bLooping = true;
        m_ThreadId = std::this_thread::get_id();
    }

    std::vector<CServerRecord> records;
    std::vector<LINUX_EVENT_HANDLE*> handles;
    handles.push_back(GetStopEvent());
    handles.push_back(m_ServersChanged.GetNativeEvent());
    bool publisherInList = false;

    for (;;) {
        const int result = WaitForEvents(handles.data(), static_cast<unsigned>(handles.size()), INFINITE_WAIT);
        if (result < 0) {
            LogError(ERRLOG_LISTEN_WAIT_FAILED, result);
            break;
        }
        if (result == 0) break;
        if (result == 1) {
            handles[1]->revents = 0;
            ApplyServerChanges(&records, &handles, &publisherInList);
            continue;
        }
        const size_t index = static_cast<size_t>(result) - 2;
        if (index < records.size()) {
            HandleServerEvent(records[index]);
            continue;
        }
        if (publisherInList && index == records.size()) {
            if (!HandlePublisherEvent()) ApplyServerChanges(&records, &handles, &publisherInList);
            continue;
        }
        LogError("%s", ERRLOG_LISTEN_UNKNOWN_EVENT);
        break;
    }

    {
        std::lock_guard<std::mutex> guard(m_UseMutex);
        m_bLooping = false;
    }
    m_UseChanged.notify_all();
    // Last: from here on the object may be destroyed or started again.
    ClearRunningFlag();
}

bool CServerListeningThread::HandlePublisherEvent() {
    const unsigned char bits = m_pPublisher->GetSocketEvent()->GetEventMask();
    if (bits & (CSocketEvent::ERROR_EVENT | CSocketEvent::CLOSE_EVENT)) {
        RestartServerPublisher();
        return false;
    }
    if (bits & CSocketEvent::READ_EVENT) {
        try {
            m_pPublisher->ProcessQuery();
        } catch (CExceptionBase& e) {
            e.PrintDebugTrace();
            RestartServerPublisher();
            return false;
        }
    }
    return true;
}

void CServerListeningThread::HandleServerEvent(const CServerRecord& record) {
    CServerSocket* socket = record.GetServerSocket();
    CServerBase* server = record.GetServer();
    const unsigned char bits = socket->GetSocketEvent()->GetEventMask();
    if (bits & (CSocketEvent::ERROR_EVENT | CSocketEvent::CLOSE_EVENT)) {
        // A broken listening socket ends only its own server; the thread
        // goes on serving the others.
        LogError("%s", ERRLOG_LISTEN_SOCKET_ERROR);
        CCriticalSectionProtectScope scope(&m_CS);
        UnregisterLocked(server);
        return;
    }
    if (!(bits & CSocketEvent::ACCEPT_EVENT)) return;

    const int descriptor = socket->Accept();
    if (descriptor < 0) return;
    {
        // A server unregistered since the wait is not called any more.
        CCriticalSectionProtectScope scope(&m_CS);
        if (!IsRegisteredLocked(server)) {
            close(descriptor);
            return;
        }
        std::lock_guard<std::mutex> guard(m_UseMutex);
        m_pServerInUse = server;
    }
    CSmartPointer<ConnectedObjectIntf> stub;
    CSmartPointer<MessagingSocketIntf> connection;
    try {
        OnNewConnection(server, descriptor, &stub, &connection);
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
    }
    {
        std::lock_guard<std::mutex> guard(m_UseMutex);
        m_pServerInUse = nullptr;
    }
    m_UseChanged.notify_all();
    // Attached once the server is no longer in use: AddConnection waits for
    // the manager's lock, and an UnregisterServer of an OnConnected holds it
    // while it waits for this thread to let go of its server.
    if (!stub.IsNull() && !connection.IsNull()) m_pManager->AddConnection(stub, connection);
}

void CServerListeningThread::OnNewConnection(CServerBase* server, int descriptor,
                                             CSmartPointer<ConnectedObjectIntf>* stubOut,
                                             CSmartPointer<MessagingSocketIntf>* socketOut) {
    // Only clients of this server's own user are served.
    if (!PeerCredentials::IsClientTrusted(descriptor)) {
        close(descriptor);
        return;
    }

    // Releasing the handle closes the connection on every early return.
    CSmartPointer<MessagingSocketIntf> socket;
    CMessagingSocket::CreateWrapper(&socket, descriptor);
    if (socket.IsNull()) return;
    const unsigned int timeoutMs = CConnectionManager::GetConnectionTimeoutMillis();

    const unsigned char* handshake = server->GetHandshakeString();
    if (handshake && !socket->WriteFully(reinterpret_cast<const char*>(handshake),
                                         CConnectionManager::HANDSHAKE_STRING_LENGTH, timeoutMs)) {
        LogError("%s", ERRLOG_LISTEN_HANDSHAKE_WRITE_ERROR);
        return;
    }

    char frame[REGISTRATION_FRAME_SIZE];
    if (!socket->ReadFully(frame, REGISTRATION_FRAME_SIZE, timeoutMs)) {
        LogError("%s", ERRLOG_LISTEN_REGISTRATION_READ_ERROR);
        return;
    }
    CReadCursor prefix(frame, CMessageBufferProcessorBase::PREFIX_SIZE);
    if (CSerializer::DeserializeUnsignedInt(prefix) != REGISTRATION_MESSAGE_SIZE) return;

    CSmartPointer<MessageBufferIntf> buffer;
    char* body = new char[REGISTRATION_MESSAGE_SIZE];
    std::memcpy(body, frame + CMessageBufferProcessorBase::PREFIX_SIZE, REGISTRATION_MESSAGE_SIZE);
    CMessageBuffer::Create(&buffer, REGISTRATION_MESSAGE_SIZE, body);
    CRegistrationMessage registration;
    if (!registration.Deserialize(buffer)) return;

    CSmartPointer<ConnectedObjectIntf> stub;
    server->OnCreateClientStub(registration.GetRegistrationID(), &stub);
    if (stub.IsNull()) return;
    *stubOut = stub;
    *socketOut = socket;
}
