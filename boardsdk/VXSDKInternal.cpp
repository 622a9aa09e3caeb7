// The engine's life: construction, the first connection attempt on a
// thread of its own, the shared engine, the process-wide connection manager,
// the finder threads, reconnection, the lost connection and the teardown.
#include "VXSDKInternal.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "ErrorLog.h"
#include "ExceptionBase.h"
#include "MessageBase.h"
#include "MessageUtils.h"
#include "ShutdownDeadline.h"
#include "SocketBase.h"
#include "VXSDKShutdown.h"
#include "VXSDKGUID.h"
#include "VXSDKMessages.h"

CConnectionManager* pConnManager_G = nullptr;
int iCMRefCount_G = 0;
CSCriticalSection& CSCM_G() {
    static CSCriticalSection section;
    return section;
}

CVXSDKInternal* CVXSDKInternal::m_pSingleInstance = nullptr;
int CVXSDKInternal::m_iRefCount = 0;

const int CVXSDKInternal::MSG_FLUSH = CMessageConstants::USER_MESSAGE_BASE_ID + 3;
const int CVXSDKInternal::MSG_FLUSH_REPLY = CMessageConstants::USER_MESSAGE_BASE_ID + 4;
const int CVXSDKInternal::MSG_BOARD_SETTINGS = CMessageConstants::USER_MESSAGE_BASE_ID + 10;
const int CVXSDKInternal::MSG_BOARD_LIST_REQUEST = CMessageConstants::USER_MESSAGE_BASE_ID + 11;
const int CVXSDKInternal::MSG_BOARD_LIST_REPLY = CMessageConstants::USER_MESSAGE_BASE_ID + 12;
const int CVXSDKInternal::MSG_REREGISTER = CMessageConstants::USER_MESSAGE_BASE_ID + 217;
const int CVXSDKInternal::MSG_BOARD_MUTE = CMessageConstants::USER_MESSAGE_BASE_ID + 251;

namespace {

const unsigned char* ServiceIdentifier() { return reinterpret_cast<const unsigned char*>(VXSDKGUID); }

// Port lookup arguments: the service name, the two key paths and the value
// name of the port setting.
const wchar_t kServiceName[] = L"PANEL30";
const wchar_t kKeyPath1[] = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Machine";
const wchar_t kKeyPath2[] = L"Software\\ORNEX Technologies Inc.\\ORNEX Board Software\\Machine";
const wchar_t* const kKeyPaths[] = {kKeyPath1, kKeyPath2};
const wchar_t kPortValueName[] = L"ServiceVXSDKPort";

// How long the first connection attempt waits for a discovery reply.
const unsigned int kMulticastLookupMillis = 2000;

const char* ClientAddress() {
    const char* address = CWinServerFinder::GetClientIPAddressAsString();
    return address ? address : CSocketBase::LOCALHOST_ADDRESS;
}

// A first connect that failed only after waiting (a service that accepts
// but does not finish its handshake in time) marks the time it ended, under
// CSCM_G. An engine made soon after (a program with two) leaves its first
// connect to its finder thread instead of making its callers wait for the
// same handshake again.
const std::chrono::milliseconds kStalledConnectMillis(1000);
std::chrono::steady_clock::time_point stalledConnectEnd_G;
bool stalledConnect_G = false;

bool StalledConnectRecently() {
    return stalledConnect_G && std::chrono::steady_clock::now() - stalledConnectEnd_G <
                                   std::chrono::milliseconds(CConnectionManager::GetConnectionTimeoutMillis());
}

}  // namespace

// ---------------------------------------------------------------------------
// Finder threads

// What a finder thread knows about itself, so that the engine can tell when
// it runs on that thread: a thread cannot join itself, so a finder that the
// engine retires from its own thread is only stopped, and deleted later
// from another thread.
struct CVXSDKFinderThreadInfo {
    CThreadBase* pThread = nullptr;
    std::atomic<bool> bRetired{false};
};

namespace {

thread_local CVXSDKFinderThreadInfo* t_pFinderInfo = nullptr;

// The engine whose first connection attempt this thread makes, or whose lost
// connection it reports: its calls on this thread never wait for that
// attempt (it could only wait for itself).
thread_local const CVXSDKInternal* t_pNoWaitEngine = nullptr;

class CNoWaitScope {
public:
    explicit CNoWaitScope(const CVXSDKInternal* engine) : m_pOuter(t_pNoWaitEngine) { t_pNoWaitEngine = engine; }
    ~CNoWaitScope() { t_pNoWaitEngine = m_pOuter; }
    CNoWaitScope(const CNoWaitScope&) = delete;
    CNoWaitScope& operator=(const CNoWaitScope&) = delete;

private:
    const CVXSDKInternal* m_pOuter;
};

bool CurrentFinderRetired() { return t_pFinderInfo && t_pFinderInfo->bRetired.load(); }

}  // namespace

// The port-file finder, marked as the finder of its thread.
class CVXSDKWinServerFinder : public CWinServerFinder {
public:
    CVXSDKWinServerFinder(CWinServerFinderCallbackIntf* callback)
        : CWinServerFinder(callback, kServiceName, kKeyPaths, 2, kPortValueName, true) {
        m_Info.pThread = this;
    }
    ~CVXSDKWinServerFinder() override {
        Stop();
        Join();
    }

    void Run() override {
        t_pFinderInfo = &m_Info;
        CWinServerFinder::Run();
        t_pFinderInfo = nullptr;
    }

    CVXSDKFinderThreadInfo m_Info;
};

// The multicast finder. The discovery finder reports one port and ends; when
// that port does not lead to a connection (or none was reported) this thread
// starts a fresh one, so the engine keeps looking until it holds a
// connection (HoldsConnection) or the thread is stopped.
class CVXSDKMulticastFinder : public CThreadBase, public CServerFinderCallbackIntf {
public:
    // Creates the first discovery finder; throws its CExceptionBase.
    CVXSDKMulticastFinder(CVXSDKInternal* engine, const char* host)
        : m_pEngine(engine), m_pFinder(nullptr), m_uPort(0) {
        m_Info.pThread = this;
        m_pFinder = NewFinder(host);
    }
    ~CVXSDKMulticastFinder() override {
        Stop();
        Join();
        delete m_pFinder;
    }

    void Run() override {
        t_pFinderInfo = &m_Info;
        LINUX_EVENT_HANDLE* handles[2] = {GetStopEvent(), m_ReportedEvent.GetNativeEvent()};
        for (;;) {
            if (!m_pFinder || !StartFinder()) {
                // No discovery socket or thread now: try again a period later.
                if (WaitForEvents(handles, 1, CServerFinder::BACKGROUND_QUERY_PERIOD_IN_MILLIS) == 0) break;
                if (!m_pFinder) {
                    try {
                        m_pFinder = NewFinder(ClientAddress());
                    } catch (CExceptionBase& e) {
                        e.PrintDebugTrace();
                    }
                }
                continue;
            }
            const int fired = WaitForEvents(handles, 2, CThreadBase::INFINITE_WAIT);
            if (fired == 0) break;
            if (fired != 1) {
                if (WaitForEvents(handles, 1, CServerFinder::WAIT_FAILURE_BACKOFF_IN_MILLIS) == 0) break;
                continue;
            }
            m_ReportedEvent.Reset();
            const unsigned short port = m_uPort.exchange(0);
            // The discovery finder has reported and its thread ends.
            delete m_pFinder;
            m_pFinder = nullptr;
            if (port != 0 && !m_Info.bRetired.load()) {
                m_pEngine->OnServerPortFound(port);
                // A connection made ends the looking, whether or not its
                // program has been shown it yet (an engine that answers at
                // once shows it only with its re-registration).
                if (m_pEngine->HoldsConnection()) break;
            }
            if (m_Info.bRetired.load()) break;
            // A port that could not be connected: pause a period before the
            // next discovery finder asks again.
            if (WaitForEvents(handles, 1, CServerFinder::BACKGROUND_QUERY_PERIOD_IN_MILLIS) == 0) break;
            try {
                m_pFinder = NewFinder(ClientAddress());
            } catch (CExceptionBase& e) {
                e.PrintDebugTrace();
            }
        }
        t_pFinderInfo = nullptr;
        // Last: the thread has stopped looking (IsRunning), and touches
        // nothing of the object any more.
        ClearRunningFlag();
    }

    // False once the thread has left its loop.
    bool Looking() const { return IsRunning(); }

    // From the discovery finder's thread.
    void OnServerPortFound(unsigned short port) override {
        m_uPort.store(port);
        m_ReportedEvent.Set();
    }

    CVXSDKFinderThreadInfo m_Info;

private:
    CServerFinder* NewFinder(const char* host) {
        return new CServerFinder(host, ServiceIdentifier(), this, CServerFinder::BACKGROUND_QUERY_PERIOD_IN_MILLIS);
    }

    bool StartFinder() {
        try {
            m_pFinder->Start();
            return true;
        } catch (CExceptionBase& e) {
            e.PrintDebugTrace();
            delete m_pFinder;
            m_pFinder = nullptr;
            return false;
        }
    }

    CVXSDKInternal* m_pEngine;
    CServerFinder* m_pFinder;  // used on this thread only (and by the destructor after the join)
    std::atomic<unsigned short> m_uPort;
    CWaitEvent m_ReportedEvent;
};

// Test seams, set only through CVXSDKInternalTesting: 0 and null outside
// tests, where a finder start (one per lost connection, or per retry) and a
// connect of an engine that answers at once pay one plain load of theirs and
// a branch that is never taken.
std::atomic<int> CVXSDKInternal::m_iFailingFinderStarts(0);
std::atomic<void (*)(CVXSDKInternal*)> CVXSDKInternal::m_pFinderStartObserver(nullptr);
std::atomic<void (*)(CVXSDKInternal*)> CVXSDKInternal::m_pListTakenInObserver(nullptr);

void CVXSDKInternal::StartWinServerFinder() {
    CVXSDKWinServerFinder* finder = nullptr;
    try {
        finder = new CVXSDKWinServerFinder(this);
        if (m_iFailingFinderStarts.load(std::memory_order_relaxed) > 0 && m_iFailingFinderStarts.fetch_sub(1) > 0)
            throw CSocketLibException(CExceptionBase::DEFAULT_ERROR_CODE);
        finder->Start();
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        delete finder;
        finder = nullptr;
    }
    m_pWinServerFinder = finder;
}

void CVXSDKInternal::StartFinderLocked() {
    if (void (*observer)(CVXSDKInternal*) = m_pFinderStartObserver.load(std::memory_order_acquire)) observer(this);
    DeleteFindersLocked();
    if (m_bUseMulticast.load()) {
        CVXSDKMulticastFinder* finder = nullptr;
        try {
            finder = new CVXSDKMulticastFinder(this, ClientAddress());
            finder->Start();
        } catch (CExceptionBase& e) {
            e.PrintDebugTrace();
            delete finder;
            finder = nullptr;
            m_bUseMulticast.store(false);
        }
        m_pServerFinder = finder;
        if (!m_bUseMulticast.load()) StartWinServerFinder();
    } else {
        StartWinServerFinder();
    }
    // Without a finder nothing would ever connect the engine: the next
    // connection attempt of the program tries again (RetryFinderStart).
    m_bFinderMissing.store(!m_pServerFinder && !m_pWinServerFinder);
}

void CVXSDKInternal::RetryFinderStart() {
    if (!m_bFinderMissing.load() || m_bDestroying.load()) return;
    CCriticalSectionProtectScope finders(&m_csFinders);
    if (!m_bFinderMissing.load() || m_bDestroying.load() || IsConnected()) return;
    LogError("%s", ERRLOG_VXSDK_FINDER_RETRY);
    StartFinderLocked();
}

void CVXSDKInternal::DeleteFinder(CThreadBase* finder) {
    if (!finder) return;
    if (t_pFinderInfo && t_pFinderInfo->pThread == finder) {
        t_pFinderInfo->bRetired.store(true);
        finder->Stop();
        m_DeferredFinders.push_back(finder);
        return;
    }
    delete finder;
}

void CVXSDKInternal::DeleteFindersLocked() {
    CThreadBase* multicast = m_pServerFinder;
    CThreadBase* portFile = m_pWinServerFinder;
    m_pServerFinder = nullptr;
    m_pWinServerFinder = nullptr;
    DeleteFinder(multicast);
    DeleteFinder(portFile);
}

bool CVXSDKInternal::MulticastFinderLookingLocked() const { return m_pServerFinder && m_pServerFinder->Looking(); }

void CVXSDKInternal::DeleteDeferredFindersLocked(bool all) {
    std::vector<CThreadBase*> keep;
    for (CThreadBase* finder : m_DeferredFinders) {
        if (t_pFinderInfo && t_pFinderInfo->pThread == finder) {
            keep.push_back(finder);
        } else {
            delete finder;
        }
    }
    m_DeferredFinders.swap(keep);
    // A finder still running on this thread (the engine destroyed from its
    // own finder's callback) cannot be joined here; it is stopped and left.
    if (all) m_DeferredFinders.clear();
}

void CVXSDKInternal::OnServerPortFound(unsigned short port) {
    if (m_bDestroying.load() || CurrentFinderRetired()) return;
    ConnectToServer(port);
}

bool CVXSDKInternal::OnWinServerPortFound(unsigned short port) {
    // A retired finder, or one of an engine being destroyed, stops polling.
    if (m_bDestroying.load() || CurrentFinderRetired()) return true;
    return ConnectToServer(port);
}

// ---------------------------------------------------------------------------
// Construction and teardown

CVXSDKInternal::CVXSDKInternal(CVXSDK* legacyHandler, int registrationId)
    : m_pLegacyHandler(legacyHandler),
      m_pLegacyHandlerEx(nullptr),
      m_pVXSDK2EventHandler(nullptr),
      m_pVXSDK2AdvancedEventHandler(nullptr),
      m_pVXSDK2BoardSettingsEventHandler(nullptr),
      m_pVXSDK2DiagEventHandler(nullptr),
      m_pVXSDK2TestEventHandler(nullptr),
      m_pVXSDK3MessageReceivedEventHandler(nullptr),
      m_pServerFinder(nullptr),
      m_pWinServerFinder(nullptr),
      m_bUseMulticast(false),
      m_bDestroying(false),
      m_bFinderMissing(false),
      m_bFirstUpdateDone(false),
      m_uConnection(0),
      m_pJumpTable(nullptr),
      m_iJumpTableSize(0),
      m_iToolChangeType(0),
      m_bMultiPointContacts(false),
      m_iAttributionState(0),
      m_bOrientAttached(false),
      m_bOrientFlag(false),
      m_bMarkerApp(false),
      m_bDataMonitor(false),
      m_bVolumeMuteEvents(false),
      m_pszXMLToolA(nullptr),
      m_uRequestTimeoutMillis(REQUEST_TIMEOUT_IN_MILLIS) {
    m_bUseMulticast.store(!CWinServerFinder::UseWinServerFinder());
    CreateJumpTable();
    CVXSDKClientObject::Create(&m_pClientObject, this, registrationId);

    {
        CCriticalSectionProtectScope scm(&CSCM_G());
        if (!pConnManager_G) {
            try {
                pConnManager_G = new CConnectionManager();
            } catch (CExceptionBase& e) {
                // Without a manager the engine stays disconnected; its finder
                // keeps looking and every request reports not connected.
                e.PrintDebugTrace();
            }
        }
        ++iCMRefCount_G;
    }

    try {
        m_FirstConnection = std::thread(&CVXSDKInternal::RunFirstConnection, this);
    } catch (const std::system_error&) {
        // No thread for it: the attempt runs here, as it would have before.
        RunFirstConnection();
    }
}

void CVXSDKInternal::RunFirstConnection() {
    CNoWaitScope noWait(this);
    const char* address = ClientAddress();
    unsigned short port = 0;
    if (m_bUseMulticast.load()) {
        try {
            port = CServerFinder::FindServerPort(address, ServiceIdentifier(), kMulticastLookupMillis);
        } catch (CExceptionBase& e) {
            e.PrintDebugTrace();
            m_bUseMulticast.store(false);
        }
    }
    if (port == 0) {
        port = CWinServerFinder::FindServerPort(kServiceName, kKeyPath1, kPortValueName, true);
        if (port == 0) port = CWinServerFinder::FindServerPort(kServiceName, kKeyPath2, kPortValueName, true);
    }
    bool stalledRecently = false;
    {
        CCriticalSectionProtectScope scm(&CSCM_G());
        stalledRecently = StalledConnectRecently();
    }
    // A service found not to handshake moments ago is taken as still silent.
    if (port != 0 && stalledRecently) m_bFirstConnectTimedOut.store(true);
    if (port != 0 && pConnManager_G && !stalledRecently && !m_bDestroying.load()) {
        const auto start = std::chrono::steady_clock::now();
        if (pConnManager_G->ConnectClientObject(m_pClientObject, address, port, ServiceIdentifier(), true)) {
            {
                CCriticalSectionProtectScope scm(&CSCM_G());
                stalledConnect_G = false;
            }
            // An engine that answers at once shows the connection to the
            // program through the re-registration, which sends what its
            // calls registered meanwhile; the callers of the others waited
            // and send it themselves, as after a connect in the construction.
            OnConnectionMade(EndFirstConnection());
            return;
        }
        const auto end = std::chrono::steady_clock::now();
        // Only an attempt that waited out its bound found silence: one
        // refused, answered wrongly or cut short by a shutdown found none.
        // The handshake read counts its deadline in whole milliseconds and
        // may end a moment before the bound, hence the tenth's margin.
        const std::chrono::milliseconds bound(CConnectionManager::GetConnectionTimeoutMillis());
        if (end - start >= bound - bound / 10) m_bFirstConnectTimedOut.store(true);
        if (end - start >= kStalledConnectMillis) {
            CCriticalSectionProtectScope scm(&CSCM_G());
            stalledConnect_G = true;
            stalledConnectEnd_G = end;
        }
    }

    {
        CCriticalSectionProtectScope finders(&m_csFinders);
        if (!m_bDestroying.load()) StartFinderLocked();
    }
    EndFirstConnection();
}

bool CVXSDKInternal::EndFirstConnection() {
    bool atOnce;
    {
        std::lock_guard<std::mutex> lock(m_FirstConnectionMutex);
        m_bFirstConnectionDone = true;
        atOnce = m_bAnswerAtOnce.load();
    }
    m_FirstConnectionEnded.notify_all();
    return atOnce;
}

void CVXSDKInternal::WaitForFirstConnection() {
    if (t_pNoWaitEngine == this) return;
    std::unique_lock<std::mutex> lock(m_FirstConnectionMutex);
    for (;;) {
        if (m_bFirstConnectionDone || m_bAnswerAtOnce.load()) return;
        // The attempt ends by itself within its time-outs, and by the
        // deadline of an ending program's shutdown. A connection made is all
        // a caller waits for; the client object is asked without the mutex,
        // which stays a leaf (its lock is held where a lost connection is
        // reported). The period notices both, and a deadline that passed.
        if (CShutdownDeadline::IsSet() && CShutdownDeadline::MillisLeft() == 0) return;
        lock.unlock();
        const bool connected = m_pClientObject->IsConnected();
        lock.lock();
        if (connected) return;
        m_FirstConnectionEnded.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_bFirstConnectionDone; });
    }
}

void CVXSDKInternal::AnswerAtOnceWhileConnecting() {
    {
        std::lock_guard<std::mutex> lock(m_FirstConnectionMutex);
        if (!m_bFirstConnectionDone) {
            // The attempt reads the choice when it ends, under the mutex:
            // its connection is shown by its re-registration.
            m_bShown.store(false);
            m_bAnswerAtOnce.store(true);
            return;
        }
    }
    // A connection the first attempt made before this was asked nothing
    // yet: it is shown as it is (asked without the mutex, which stays a
    // leaf). A later one is shown by its re-registration.
    m_bShown.store(m_pClientObject->IsConnected());
    m_bAnswerAtOnce.store(true);
}

bool CVXSDKInternal::ConnectionShown() const { return !m_bAnswerAtOnce.load() || m_bShown.load(); }

CVXSDKInternal::~CVXSDKInternal() {
    m_bDestroying.store(true);
    // A first attempt still in progress ends within its time-outs (at once
    // once the shutdown began) and starts no finder any more. Destroyed from
    // a handler on that thread itself, the engine leaves it to end.
    if (m_FirstConnection.joinable()) {
        if (m_FirstConnection.get_id() == std::this_thread::get_id())
            m_FirstConnection.detach();
        else
            m_FirstConnection.join();
    }
    m_pLegacyHandler = nullptr;
    m_pLegacyHandlerEx = nullptr;
    m_HandlerCalls.Clear(m_pVXSDK2EventHandler);
    m_HandlerCalls.Clear(m_pVXSDK2AdvancedEventHandler);
    m_HandlerCalls.Clear(m_pVXSDK2BoardSettingsEventHandler);
    m_HandlerCalls.Clear(m_pVXSDK2DiagEventHandler);
    m_HandlerCalls.Clear(m_pVXSDK2TestEventHandler);
    m_HandlerCalls.Clear(m_pVXSDK3MessageReceivedEventHandler);
    m_HandlerCalls.Clear(m_VXSDK3EventHandlers);
    m_HandlerCalls.Clear(m_VXSDK3AdvancedEventHandlers);
    m_HandlerCalls.Clear(m_VXSDK3BoardSettingsEventHandlers);
    m_HandlerCalls.Clear(m_VXSDK3DiagEventHandlers);
    m_HandlerCalls.Clear(m_VXSDK3TestEventHandlers);

    {
        CCriticalSectionProtectScope state(&m_csWndState);
        m_wndPrimary.Empty();
    }
    SendFlushMessage();
    {
        CCriticalSectionProtectScope windows(&m_csWindows);
        m_RegisteredWindows.clear();
    }
    {
        CCriticalSectionProtectScope state(&m_csWndState);
        m_AttachedWnds.clear();
        m_AttachedWndsEx.clear();
    }
    {
        CCriticalSectionProtectScope finders(&m_csFinders);
        DeleteFindersLocked();
        DeleteDeferredFindersLocked(true);
    }

    {
        CCriticalSectionProtectScope scm(&CSCM_G());
        if (pConnManager_G) pConnManager_G->RemoveConnection(m_pClientObject);
        static_cast<CVXSDKClientObject*>(m_pClientObject.Get())->DisconnectFromVXSDKInternal();
        {
            CCriticalSectionProtectScope queue(&m_csQueue);
            m_IncomingQueue.clear();
            m_uQueuedBytes = 0;
        }
        if (--iCMRefCount_G <= 0) {
            delete pConnManager_G;
            pConnManager_G = nullptr;
            iCMRefCount_G = 0;
        }
        DestroyJumpTable();
        ClearToolXMLList();
        CCriticalSectionProtectScope tools(&m_csTools);
        delete[] m_pszXMLToolA;
        m_pszXMLToolA = nullptr;
    }
    m_pClientObject.Release();
}

CVXSDKInternal* CVXSDKInternal::CreateSingleInstance(int registrationId) {
    if (!m_pSingleInstance) m_pSingleInstance = new CVXSDKInternal(nullptr, registrationId);
    ++m_iRefCount;
    return m_pSingleInstance;
}

void CVXSDKInternal::ReleaseSingleInstance() {
    if (!m_pSingleInstance) return;
    if (--m_iRefCount <= 0) {
        CVXSDKInternal* engine = m_pSingleInstance;
        m_pSingleInstance = nullptr;
        m_iRefCount = 0;
        delete engine;
    }
}

// ---------------------------------------------------------------------------
// Connection

bool CVXSDKInternal::IsConnected() {
    WaitForFirstConnection();
    return m_pClientObject->IsConnected() && ConnectionShown();
}

bool CVXSDKInternal::HoldsConnection() const { return m_pClientObject->IsConnected(); }

bool CVXSDKInternal::IsServiceSilent() {
    WaitForFirstConnection();
    if (!m_pClientObject->IsConnected()) return m_bFirstConnectTimedOut.load();
    CVXSDKClientObject* client = dynamic_cast<CVXSDKClientObject*>(m_pClientObject.Get());
    return client && client->IsFoundSilent();
}

bool CVXSDKInternal::ConnectToServer(unsigned short port) {
    CConnectionManager* manager = pConnManager_G;
    if (!manager || port == 0) return false;
    // The connection there is stays as it is, shown to the program or still
    // waiting for its re-registration: no second connection to the service
    // (the client object serves one), and nothing hides the live one.
    if (HoldsConnection()) return true;
    // Not shown before it exists: no call of an engine that answers at once
    // finds the new connection before its re-registration.
    m_bShown.store(false);
    if (!manager->ConnectClientObject(m_pClientObject, "127.0.0.1", port, ServiceIdentifier(), true)) return false;
    OnConnectionMade(true);
    return true;
}

void CVXSDKInternal::OnConnectionMade(bool reregister) {
    const uint64_t connection = ++m_uConnection;
    if (m_bAnswerAtOnce.load() && !m_bShown.load()) {
        // Asked here, not on the program's thread, which finds the
        // connection (and raises the list) only in the re-registration.
        SendRequestBoardStatusUpdate(false, true);
        if (void (*observer)(CVXSDKInternal*) = m_pListTakenInObserver.load(std::memory_order_acquire)) observer(this);
    }
    if (!reregister) return;
    // Re-register on the thread that processes the queue, as if the service
    // had asked for it: for this connection only. A program that dispatches
    // later and misses several reconnections replays once, for the newest.
    CSmartPointer<MessageIntf> message;
    CEmptyMessage::Create(&message, MSG_REREGISTER);
    CSmartPointer<MessageBufferIntf> buffer;
    message->Serialize(&buffer);
    OnLocalMessageReceived(buffer, connection);
}

void CVXSDKInternal::OnDisconnected() {
    // Handlers of the empty list below run here with the finders' lock held;
    // they learn of no connection at once instead of waiting for a first
    // attempt that might need that lock.
    CNoWaitScope noWait(this);
    CCriticalSectionProtectScope finders(&m_csFinders);
    DeleteFindersLocked();
    DeleteDeferredFindersLocked(false);
    m_bFirstUpdateDone.store(false);
    m_bListFetchedOnConnect.store(false);
    // A re-registration still queued for the lost connection is dropped.
    ++m_uConnection;

    CSmartPointer<MessageBufferIntf> buffer;
    {
        CCriticalSectionProtectScope cache(&m_csBoardCache);
        m_BoardSettings.clear();
        CSmartPointer<MessageIntf> message;
        CBoardSettingsMessage::Create(&message, MSG_BOARD_SETTINGS, &m_BoardSettings);
        message->Serialize(&buffer);
    }
    // The programs learn of zero boards before a new finder can connect and
    // report the fresh list (unless they dispatch only after that).
    OnLocalMessageReceived(buffer, m_uConnection.load());

    if (!m_bDestroying.load()) StartFinderLocked();
}

void VXSDKShutdownAll(unsigned int budgetMillis) { CShutdownDeadline::Begin(budgetMillis); }

void CVXSDKInternal::SendFlushMessage() {
    CSmartPointer<MessageBufferIntf> reply;
    const unsigned int waitMillis = REQUEST_TIMEOUT_IN_MILLIS;
    const auto start = std::chrono::steady_clock::now();
    try {
        CSmartPointer<MessageIntf> request;
        CEmptyRequestMessage::Create(&request, MSG_FLUSH, MSG_FLUSH_REPLY);
        m_pClientObject->TransmitBlockingMessage(request, &reply, waitMillis);
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        return;
    }
    if (!reply.IsNull()) {
        CEmptyResponseMessage decoded(MSG_FLUSH_REPLY, MSG_FLUSH);
        decoded.Deserialize(reply);
        return;
    }
    // No answer: a silent service, one known to be silent (the request
    // returned at once), or an ending program's budget spent or its
    // shutdown begun. The one-way messages queued before still get the rest
    // of the wait to go out, as they would have while the flush waited; an
    // ending program's what is left of its budget, but at least a short
    // while, so its last writes are not dropped with the connection.
    const long long waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    long long left = static_cast<long long>(waitMillis) - waited;
    if (CShutdownDeadline::IsSet())
        left = std::max(std::min(left, CShutdownDeadline::MillisLeft()), static_cast<long long>(SHUTDOWN_SEND_MILLIS));
    if (left > 0) static_cast<CVXSDKClientObject*>(m_pClientObject.Get())->WaitUntilSent(static_cast<unsigned int>(left));
}

int CVXSDKInternal::TransmitIfConnected(MessageIntf* message) {
    if (!IsConnected()) {
        RetryFinderStart();
        return -3;
    }
    Transmit(message);
    return 0;
}

void CVXSDKInternal::Transmit(MessageIntf* message) {
    // A connection not shown yet gets the message from the re-registration.
    if (message && ConnectionShown()) m_pClientObject->TransmitMessage(message);
}
