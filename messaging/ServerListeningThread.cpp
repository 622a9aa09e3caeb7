/*
 * Accepts connections for a changing set of servers and takes each one through a non-blocking
 * handshake before the manager gets it. Callers' threads edit m_Records under m_CS, raise the
 * change counter and set m_ServersChanged; the listening thread then copies the records and
 * rebuilds its wait list, so its loop runs on private copies. The sockets of removed servers are
 * parked in m_Unregistered until the thread is between two waits or no longer looping. The inner
 * lock m_UseMutex lets UnregisterServer learn when the thread has let go of a server; it may be
 * taken inside m_CS, not the other way round.
 */
#include "ServerListeningThread.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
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
// With the 4-byte prefix this makes up the 13 bytes of the frame; CHandshake::abFrame has to hold
// as many, since recv fills it up to the frame size.
constexpr unsigned int REGISTRATION_MESSAGE_SIZE = 9;

// Steady clock, so setting the system time neither expires a handshake early nor prolongs an
// accept pause.
uint64_t NowMillis() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// EINTR counts as "not ready": the callers return to the wait loop, which reports the descriptor
// again if it is still ready.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

CServerListeningThread::CServerListeningThread(CConnectionManager* manager)
    : m_uAcceptPausedUntilMs(0),
      m_bAcceptFailureLogged(false),
      m_IdleHandle{-1, 0, 0, 0},
      m_pManager(manager),
      m_pPublisher(nullptr),
      m_ServersChanged(false),
      m_uChangesRequested(0),
      m_pServerInUse(nullptr),
      m_uChangesApplied(0),
      m_bLooping(false) {}

CServerListeningThread::~CServerListeningThread() {
    StopListening();
}

// The join has to come first: the publisher and the handshakes are used by the thread without a
// lock. The lists are still cleared under m_CS, because other threads may be registering or asking
// for a port.
void CServerListeningThread::StopListening() {
    Stop();
    Join();
    StopServerPublisher();
    CCriticalSectionProtectScope scope(&m_CS);
    CloseSockets(&m_Records);
    CloseSockets(&m_Unregistered);
}

// Record copies share the socket pointer, so the caller must make sure that no copy is used for
// its socket afterwards. Clearing the list keeps a second call from deleting a socket twice.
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

// Holds m_CS from the check to the insertion, so two callers cannot both register the same server
// or both take the last free place. A record enters m_Records only with a listening socket, which
// ApplyServerChanges relies on when it asks for the socket's event without a null test.
void CServerListeningThread::RegisterServer(CServerBase* server, bool published, unsigned short port,
                                            const char* bindAddress, bool exactPort, bool noDelay) {
    CCriticalSectionProtectScope scope(&m_CS);
    if (!server || IsRegisteredLocked(server) || static_cast<int>(m_Records.size()) >= MAX_SERVERS)
        throw CSocketLibException(CExceptionBase::DEFAULT_ERROR_CODE);

    CServerSocket* socket = nullptr;
    try {
        socket = new CServerSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP, noDelay);
        socket->ListenForIncomingConnectionsOnPort(port, bindAddress, exactPort);
        // A client can vanish between the wait and the accept; a blocking accept would then hold
        // up the other servers and handshakes.
        socket->SetNonBlockingMode();
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        // Still null when the constructor itself threw, and deleting null does nothing.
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
    // Parked, not closed: the listening thread may be waiting on this socket's event handle right
    // now.
    m_Unregistered.push_back(*it);
    m_Records.erase(it);
    // The counter starts at 0 and is raised first, so the smallest ticket is 1 and 0 is free to
    // mean "not registered".
    const uint64_t ticket = ++m_uChangesRequested;
    m_ServersChanged.Set();
    return ticket;
}

// Takes the record off under m_CS and releases that lock before waiting. The listening thread
// needs m_CS in BeginServerUse and ApplyServerChanges, so waiting with it held would block both
// threads for good.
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
        // Example: with ticket 4 and m_uChangesApplied 3, a caller with waitForClose sleeps until
        // ApplyServerChanges has stored 4 or more. Without waitForClose it is enough that the
        // server is not in use at this moment. A thread that leaves its loop releases both.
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

// Only flips the flag and wakes the thread; starting or stopping the publisher is left to
// ApplyServerChanges, because the publisher is used without a lock on the listening thread.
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

// Goes through all records, published or not, in the order of registration. The lock keeps a
// record's socket from being closed while its port is read.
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
    // An existing publisher is kept, so a repeated call only announces the ports again. If the
    // socket cannot be made, the servers go on without discovery until the next applied change
    // tries again.
    if (!m_pPublisher) {
        try {
            m_pPublisher = new CServerPublisherSocket(this, CSocketBase::LOCALHOST_ADDRESS);
        } catch (CExceptionBase& e) {
            e.PrintDebugTrace();
            m_pPublisher = nullptr;
            return;
        }
    }
    // ApplyServerChanges and RestartServerPublisher already hold m_CS when they get here, so the
    // critical section has to be re-entrant.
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

// Deletes the socket whose event handle is still in the thread's wait list. The list must
// therefore be rebuilt before the next wait, which HandlePublisherEvent requests by returning
// false.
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
        // This runs between two waits, and both the record copies and the handles are replaced
        // below, so nothing goes on to use the closed sockets.
        CloseSockets(&m_Unregistered);

        *records = m_Records;
        // Keeps the stop event at 0 and the change event at 1; servers follow from 2, then the
        // publisher if there is one. With two servers and a publisher the list has 5 handles, and
        // the publisher is at 4.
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
        // Reset and counter reading share the lock with the copy above: a change made after it
        // sets the event again and gets a higher number, so it is neither lost nor reported as
        // applied too early.
        m_ServersChanged.Reset();
        applied = m_uChangesRequested;
        // Before the change counts as applied: UnregisterServer returns only
        // when no handshake of its server is left.
        DropHandshakesOfUnregistered(*records);
    }
    {
        std::lock_guard<std::mutex> guard(m_UseMutex);
        m_uChangesApplied = applied;
    }
    m_UseChanged.notify_all();
}

void CServerListeningThread::Run() {
    {
        // The flag and the thread id are set together, so UnregisterServer cannot see a looping
        // thread with an outdated id.
        std::lock_guard<std::mutex> guard(m_UseMutex);
        m_bLooping = true;
        m_ThreadId = std::this_thread::get_id();
    }

    std::vector<CServerRecord> records;
    std::vector<LINUX_EVENT_HANDLE*> handles;
    handles.push_back(GetStopEvent());
    handles.push_back(m_ServersChanged.GetNativeEvent());
    bool publisherInList = false;

    std::vector<LINUX_EVENT_HANDLE*> wait;
    for (;;) {
        // The wait list: the handles of the servers and the publisher, then
        // one per handshake in progress. While accepting is paused the
        // listening sockets are left out.
        const uint64_t now = NowMillis();
        // Comes before the list is built, so no handle of a dropped handshake gets into it. The
        // deadlines that remain lie after now, so the wait below does not turn into a busy loop.
        ExpireHandshakes(now);
        wait = handles;
        if (m_uAcceptPausedUntilMs > now) {
            // Replaced and not removed, so that the indices of the publisher and the handshakes
            // stay the same during a pause.
            for (size_t i = 0; i < records.size(); ++i) wait[2 + i] = &m_IdleHandle;
        } else {
            m_uAcceptPausedUntilMs = 0;
        }
        // Pointers into the handshakes stay valid when the vector grows, because it holds each one
        // through a unique_ptr.
        for (const std::unique_ptr<CHandshake>& handshake : m_Handshakes) wait.push_back(&handshake->handle);
        const int result = WaitForEvents(wait.data(), static_cast<unsigned>(wait.size()), NextWaitMillis(now));
        if (result == WAIT_TIMED_OUT) continue;  // a deadline or the accept pause is due
        if (result < 0) {
            // After this the thread is gone, but UnregisterServer still works: it finds m_bLooping
            // false and closes the sockets itself.
            LogError(ERRLOG_LISTEN_WAIT_FAILED, result);
            break;
        }
        if (static_cast<size_t>(result) >= handles.size()) {
            // With 5 fixed handles, result 6 means m_Handshakes[1]. One event is served per round
            // and the list is then built anew, so a handshake removed here cannot shift an index
            // still in use.
            const size_t index = static_cast<size_t>(result) - handles.size();
            if (index < m_Handshakes.size()) {
                CHandshake* handshake = m_Handshakes[index].get();
                handshake->handle.revents = 0;
                if (!ContinueHandshake(handshake)) {
                    // The list may have changed inside (a stub's callbacks).
                    m_Handshakes.erase(std::remove_if(m_Handshakes.begin(), m_Handshakes.end(),
                                                      [handshake](const std::unique_ptr<CHandshake>& entry) {
                                                          return entry.get() == handshake;
                                                      }),
                                       m_Handshakes.end());
                }
                continue;
            }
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
            // Rebuilds at once and does not wait for the change event, since the old publisher's
            // handle in the list is no longer valid.
            if (!HandlePublisherEvent()) ApplyServerChanges(&records, &handles, &publisherInList);
            continue;
        }
        LogError("%s", ERRLOG_LISTEN_UNKNOWN_EVENT);
        break;
    }

    // A stop ends the handshakes in progress: their connections close.
    m_Handshakes.clear();
    {
        // Has to follow the clearing of the handshakes: a caller released by this flag may delete
        // its server, to which they still point.
        std::lock_guard<std::mutex> guard(m_UseMutex);
        m_bLooping = false;
    }
    m_UseChanged.notify_all();
    // Last: from here on the object may be destroyed or started again.
    ClearRunningFlag();
}

// Errors are looked at before data: a broken socket is replaced without trying to read from it. A
// failed read leads to the same restart.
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
    // The record is the thread's own copy. Even if the server has been unregistered meanwhile, its
    // socket stays open until this thread runs ApplyServerChanges; the server pointer is merely
    // compared until BeginServerUse has confirmed it.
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
    if (descriptor < 0) {
        const int error = errno;
        // These errors concern a single connection or none at all, so the next wait may follow
        // without a pause.
        if (WouldBlock(error) || error == ECONNABORTED || error == EPROTO) return;
        // Out of descriptors or memory: the connection stays in the backlog
        // and the socket readable. Accepting pauses instead of spinning.
        if (!m_bAcceptFailureLogged) LogError(ERRLOG_LISTEN_ACCEPT_FAILED, error, ACCEPT_BACKOFF_MILLIS);
        m_bAcceptFailureLogged = true;
        m_uAcceptPausedUntilMs = NowMillis() + ACCEPT_BACKOFF_MILLIS;
        return;
    }
    m_bAcceptFailureLogged = false;
    {
        // A server unregistered since the wait is not called any more.
        CCriticalSectionProtectScope scope(&m_CS);
        if (!IsRegisteredLocked(server)) {
            close(descriptor);
            return;
        }
    }
    try {
        OnNewConnection(server, descriptor);
    } catch (CExceptionBase& e) {
        // One connection that fails must not end the thread that serves the others.
        e.PrintDebugTrace();
    }
}

// The check and the mark happen under one hold of m_CS, which UnregisterLocked needs too. Either
// the server is removed first and this returns false, or the later UnregisterServer finds it
// marked and waits for EndServerUse.
bool CServerListeningThread::BeginServerUse(CServerBase* server) {
    CCriticalSectionProtectScope scope(&m_CS);
    if (!IsRegisteredLocked(server)) return false;
    std::lock_guard<std::mutex> guard(m_UseMutex);
    m_pServerInUse = server;
    return true;
}

void CServerListeningThread::EndServerUse() {
    {
        std::lock_guard<std::mutex> guard(m_UseMutex);
        m_pServerInUse = nullptr;
    }
    m_UseChanged.notify_all();
}

void CServerListeningThread::OnNewConnection(CServerBase* server, int descriptor) {
    // Only clients of this server's own user are served.
    if (!PeerCredentials::IsClientTrusted(descriptor)) {
        close(descriptor);
        return;
    }

    // Releasing the handle closes the connection when it is dropped.
    std::unique_ptr<CHandshake> handshake(new CHandshake());
    CMessagingSocket::CreateWrapper(&handshake->spSocket, descriptor);
    if (handshake->spSocket.IsNull()) return;
    handshake->pServer = server;
    // One deadline for the whole handshake. Progress does not extend it, so a client that sends a
    // byte now and then is dropped as well.
    handshake->uDeadlineMs = NowMillis() + CConnectionManager::GetConnectionTimeoutMillis();
    handshake->handle.fd = handshake->spSocket->GetNativeSocket();
    // New entries go to the end, so the first is the oldest. With 128 in progress, the next
    // connection closes that one.
    if (m_Handshakes.size() >= MAX_HANDSHAKES) m_Handshakes.erase(m_Handshakes.begin());
    // The handshake string usually goes out at once.
    if (ContinueHandshake(handshake.get())) m_Handshakes.push_back(std::move(handshake));
}

// Called again whenever the socket is ready and resumes from uWritten and uRead: if 10 bytes of
// the string went out before, the next send starts at byte 10. A true result means "wait for
// handle.events", false means the caller has to drop the entry.
bool CServerListeningThread::ContinueHandshake(CHandshake* handshake) {
    const int fd = handshake->spSocket->GetNativeSocket();
    if (!BeginServerUse(handshake->pServer)) return false;
    const unsigned char* string = handshake->pServer->GetHandshakeString();
    EndServerUse();
    if (string && handshake->uWritten < CConnectionManager::HANDSHAKE_STRING_LENGTH) {
        while (handshake->uWritten < CConnectionManager::HANDSHAKE_STRING_LENGTH) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
            // would by default end the process.
            const ssize_t count = send(fd, string + handshake->uWritten,
                                       CConnectionManager::HANDSHAKE_STRING_LENGTH - handshake->uWritten, MSG_NOSIGNAL);
            if (count > 0) {
                handshake->uWritten += static_cast<unsigned int>(count);
                continue;
            }
            if (count < 0 && WouldBlock(errno)) {
                handshake->handle.events = POLLOUT | POLLERR | POLLHUP;
                return true;
            }
            LogError("%s", ERRLOG_LISTEN_HANDSHAKE_WRITE_ERROR);
            return false;
        }
        // As after any send that did not meet a full socket.
        if (CSocketEvent* event = handshake->spSocket->GetSocketEvent()) event->SetWriteInterest(false);
    }

    handshake->handle.events = POLLIN | POLLPRI | POLLERR | POLLHUP;
    // Asks for no more than the rest of the frame. Messages the client sends right behind its
    // registration stay in the socket for the connection's later reader.
    while (handshake->uRead < REGISTRATION_FRAME_SIZE) {
        const ssize_t count =
            recv(fd, handshake->abFrame + handshake->uRead, REGISTRATION_FRAME_SIZE - handshake->uRead, 0);
        if (count > 0) {
            handshake->uRead += static_cast<unsigned int>(count);
            continue;
        }
        if (count < 0 && WouldBlock(errno)) return true;
        // A count of 0 gets here too: the peer closed before its registration was complete.
        LogError("%s", ERRLOG_LISTEN_REGISTRATION_READ_ERROR);
        return false;
    }
    // The entry leaves the list on success as well; from then on the connection is the manager's
    // concern.
    CompleteHandshake(handshake);
    return false;
}

void CServerListeningThread::CompleteHandshake(CHandshake* handshake) {
    const char* frame = handshake->abFrame;
    CReadCursor prefix(frame, CMessageBufferProcessorBase::PREFIX_SIZE);
    // The frame has a fixed size, so another length cannot be a registration, and the connection
    // is dropped without a reply.
    if (CSerializer::DeserializeUnsignedInt(prefix) != REGISTRATION_MESSAGE_SIZE) return;

    CSmartPointer<MessageBufferIntf> buffer;
    char* body = new char[REGISTRATION_MESSAGE_SIZE];
    std::memcpy(body, frame + CMessageBufferProcessorBase::PREFIX_SIZE, REGISTRATION_MESSAGE_SIZE);
    CMessageBuffer::Create(&buffer, REGISTRATION_MESSAGE_SIZE, body);
    CRegistrationMessage registration;
    if (!registration.Deserialize(buffer)) return;

    CSmartPointer<MessagingSocketIntf> socket = handshake->spSocket;
    CSmartPointer<ConnectedObjectIntf> stub;
    // The server may have been unregistered while the registration was on its way, so it is
    // checked again right before the callback. Neither m_CS nor m_UseMutex is held during the
    // callback, which may therefore register or unregister servers.
    if (!BeginServerUse(handshake->pServer)) return;
    try {
        handshake->pServer->OnCreateClientStub(registration.GetRegistrationID(), &stub);
    } catch (CExceptionBase& e) {
        // An exception is only traced. What decides is whether a stub was set, and EndServerUse
        // below has to run either way, or an UnregisterServer of this server would keep waiting.
        e.PrintDebugTrace();
    }
    EndServerUse();
    if (stub.IsNull()) return;
    // Attached once the server is no longer in use: AddConnection waits for
    // the manager's lock, and an UnregisterServer of an OnConnected holds it
    // while it waits for this thread to let go of its server.
    m_pManager->AddConnection(stub, socket);
}

void CServerListeningThread::ExpireHandshakes(uint64_t nowMs) {
    for (auto it = m_Handshakes.begin(); it != m_Handshakes.end();) {
        // A deadline equal to nowMs counts as passed, which fits a wait that lasts exactly until
        // the deadline.
        if ((*it)->uDeadlineMs > nowMs) {
            ++it;
            continue;
        }
        // POLLOUT is requested only while part of the handshake string is unsent; otherwise the
        // registration is what was missing.
        const bool writing = (*it)->handle.events & POLLOUT;
        LogError("%s", writing ? ERRLOG_LISTEN_HANDSHAKE_WRITE_ERROR : ERRLOG_LISTEN_REGISTRATION_READ_ERROR);
        it = m_Handshakes.erase(it);
    }
}

// Compares server pointers without calling the servers, since an unregistered one must not be used
// any more.
void CServerListeningThread::DropHandshakesOfUnregistered(const std::vector<CServerRecord>& records) {
    m_Handshakes.erase(std::remove_if(m_Handshakes.begin(), m_Handshakes.end(),
                                      [&records](const std::unique_ptr<CHandshake>& handshake) {
                                          return std::none_of(records.begin(), records.end(),
                                                              [&handshake](const CServerRecord& record) {
                                                                  return record.GetServer() == handshake->pServer;
                                                              });
                                      }),
                       m_Handshakes.end());
}

// Example: at 1000 with deadlines 1500 and 6000 and a pause until 1100, the result is 100. With
// nothing due the wait is unlimited, and a very long one is cut to INT_MAX, after which the loop
// simply computes it again.
unsigned int CServerListeningThread::NextWaitMillis(uint64_t nowMs) const {
    uint64_t until = UINT64_MAX;
    for (const std::unique_ptr<CHandshake>& handshake : m_Handshakes) until = std::min(until, handshake->uDeadlineMs);
    if (m_uAcceptPausedUntilMs != 0) until = std::min(until, m_uAcceptPausedUntilMs);
    if (until == UINT64_MAX) return INFINITE_WAIT;
    if (until <= nowMs) return 0;
    return static_cast<unsigned int>(std::min<uint64_t>(until - nowMs, INT_MAX));
}
