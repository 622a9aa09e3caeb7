/*
 * Lets programs on one machine send each other small numbered messages over local connections. A
 * server is known by a handshake, the decimal digits of its window handle, and the port it listens
 * on is kept in a preference entry under those digits. A sender turns the handle into the same
 * digits, reads the port or asks discovery for it, connects, sends one message and closes the
 * connection again. On the server side a stub is made per connection; it decodes what arrives,
 * calls the event receiver and answers the acknowledged kind. Both sides share one connection
 * manager per process, and a server has to be registered with it before its port can be stored.
 */
#include "libAppCommunicator.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>

#include "ConnectionManager.h"
#include "ExceptionBase.h"
#include "MessageUtils.h"
#include "Preference.h"
#include "ServerFinder.h"

namespace {

// Registration, discovery and connecting all use this address, so the traffic stays on the
// machine.
const char kLocalHost[] = "127.0.0.1";
const wchar_t kPortKeyPath[] = L"libAppCommunicator";
const wchar_t kSettingsDomain[] = L"com.ornexsoft.Registry";

const CPreferenceAppNames& PortEntryNames() {
    static const CPreferenceAppNames names = {QStringLiteral("ORNEX Technologies"), QStringLiteral("IPCServerPort")};
    return names;
}

// Guards the port entries: a read or write of one entry at a time.
CSCriticalSection& PortEntryLock() {
    // A local static is built on first use, so the lock also works when the first call comes from
    // the initialiser of another static object.
    static CSCriticalSection csLockHandlingFile_G;
    return csLockHandlingFile_G;
}

// The value name of a handshake's entry: its 15 digits.
CAtlString HandshakeDigits(const unsigned char* handshake) {
    // The length is passed explicitly, so the text does not depend on the zero byte that follows
    // the digits.
    return CAtlString(reinterpret_cast<const char*>(handshake), IPC_HANDSHAKE_DIGITS);
}

// The manager, or null when it cannot be made.
CConnectionManager* TryGetManager() {
    // The exception can come from building the static manager on its first use. A static whose
    // constructor threw counts as not built, so the next call tries again.
    try {
        return &GetIPCConnectionManager();
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        return nullptr;
    }
}

// Whether the frame of a post has left: its serialised buffer is released
// once the I/O thread has handed all of it to the socket, or has dropped it
// with the connection.
struct SFrameState {
    // Guards both flags. The sender and whichever thread releases the buffer each hold the state
    // through a shared_ptr, so a release after the sender has stopped waiting still finds it
    // alive.
    std::mutex mutex;
    std::condition_variable changed;
    bool serialised = false;
    bool released = false;
};

// Holds the serialised frame of a post and tells when it is released.
class CReleaseNoticeBuffer : public MessageBufferIntf {
public:
    CReleaseNoticeBuffer(MessageBufferIntf* frame, std::shared_ptr<SFrameState> state)
        : m_spFrame(frame), m_State(std::move(state)) {}
    ~CReleaseNoticeBuffer() override {
        // The wrapped frame goes first, so that a waiter woken by the flag finds it already let
        // go.
        m_spFrame.Release();
        std::lock_guard<std::mutex> guard(m_State->mutex);
        m_State->released = true;
        m_State->changed.notify_all();
    }

    unsigned int GetBufferSize() override { return m_spFrame->GetBufferSize(); }
    void SetInternalBuffer(char* data, unsigned int size) override { m_spFrame->SetInternalBuffer(data, size); }
    void GetInternalBuffer(char** data, unsigned int* size) override { m_spFrame->GetInternalBuffer(data, size); }

private:
    CSmartPointer<MessageBufferIntf> m_spFrame;
    std::shared_ptr<SFrameState> m_State;
};

// Serialises the wrapped message into a CReleaseNoticeBuffer.
class CReleaseNoticeMessage : public MessageIntf {
public:
    CReleaseNoticeMessage(MessageIntf* message, std::shared_ptr<SFrameState> state)
        : m_spMessage(message), m_State(std::move(state)) {}

    int GetMessageID() const override { return m_spMessage->GetMessageID(); }
    unsigned char GetMessageType() const override { return m_spMessage->GetMessageType(); }
    unsigned int GetMessageSize() const override { return m_spMessage->GetMessageSize(); }
    // Hands out the wrapped message's own frame inside a buffer that reports its release. When the
    // wrapped message yields no frame, neither flag is set and WaitUntilWritten returns at once
    // instead of running into its timeout.
    void Serialize(CSmartPointer<MessageBufferIntf>* out) const override {
        if (!out) return;
        CSmartPointer<MessageBufferIntf> plain;
        m_spMessage->Serialize(&plain);
        if (plain.IsNull()) return;
        *out = new CReleaseNoticeBuffer(plain, m_State);
        std::lock_guard<std::mutex> guard(m_State->mutex);
        m_State->serialised = true;
    }
    // The wrapper is only for sending; the receiver reads the frame as the wrapped message, whose
    // ID and type it passes on.
    bool Deserialize(MessageBufferIntf*) override { return false; }
    void PrintDebugTrace() override {}

private:
    CSmartPointer<MessageIntf> m_spMessage;
    std::shared_ptr<SFrameState> m_State;
};

// Waits until a serialised frame is released (at most timeoutMs).
void WaitUntilWritten(SFrameState& state, unsigned int timeoutMs) {
    std::unique_lock<std::mutex> lock(state.mutex);
    // This is looked at once: a frame serialised only after this point is not waited for. The
    // predicate below covers a release that came before the wait as well as spurious wake-ups.
    if (!state.serialised) return;
    state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&state] { return state.released; });
}

void CloseClient(ConnectedObjectIntf* client) {
    if (CConnectionManager* manager = TryGetManager()) manager->RemoveConnection(client);
}

// unsigned long has 64 bits here, and a plain cast would cut it: 5000000000 would turn into
// 705032704 ms. With the limit it becomes 2147483647.
unsigned int ClampTimeout(unsigned long timeoutMs) {
    return static_cast<unsigned int>(std::min<unsigned long>(timeoutMs, 0x7FFFFFFFul));
}

// Registers a server with the layer's manager; false when it cannot be.
bool RegisterWithManager(CServerBase* server) {
    CConnectionManager* manager = TryGetManager();
    if (!manager) return false;
    try {
        manager->RegisterServer(server, true, 0, kLocalHost, true, true);
        return true;
    } catch (CExceptionBase& e) {
        e.PrintDebugTrace();
        return false;
    }
}

// Stores the port a registered server listens on. The manager knows it; only
// when it does not is discovery asked (which any server of the handshake
// could answer).
void StoreOwnPort(const unsigned char* handshake) {
    // The manager is used without TryGetManager because this runs only after a successful
    // registration, when it already exists. If discovery finds nothing either, 0 is stored, which
    // readers take as no entry.
    unsigned short port = GetIPCConnectionManager().GetServerPort(handshake);
    if (port == 0)
        port = CServerFinder::FindServerPort(kLocalHost, handshake,
                                             CServerFinder::DEFAULT_SERVER_QUERY_TIMEOUT_IN_MILLIS);
    WriteServerPortToPreference(handshake, port);
}

}  // namespace

// ---------------------------------------------------------------- process-wide

CConnectionManager& GetIPCConnectionManager() {
    // Built on the first call, by one thread even when several arrive together. The constructor
    // may throw; code that cannot rely on an earlier successful call goes through TryGetManager.
    static CConnectionManager connManager_G;
    return connManager_G;
}

// Writes the handle in decimal, filled from the right and padded with zeros: handle 23 gives
// "000000000000023". The modulo keeps the low 15 digits of a larger value. The buffer needs room
// for the digits and a closing zero byte. Servers and senders must both use this function, since
// the digits are what they meet by.
void ConvertHWNDToHandshake(HWND window, unsigned char* out) {
    if (!out) return;
    uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window)) % 1000000000000000ull;
    for (int i = IPC_HANDSHAKE_DIGITS - 1; i >= 0; --i) {
        out[i] = static_cast<unsigned char>('0' + value % 10);
        value /= 10;
    }
    out[IPC_HANDSHAKE_DIGITS] = 0;
}

// Reads the entry, despite its name. A missing entry gives the default 0, and the error value is
// not passed on, so a caller cannot tell a failed read from an absent port.
int GetServerPortToPreference(const unsigned char* handshake) {
    if (!handshake) return 0;
    CCriticalSectionProtectScope scope(&PortEntryLock());
    unsigned long error = 0;
    const int port = GetPreferenceInt(PortEntryNames(), 1, kPortKeyPath, HandshakeDigits(handshake), 0, &error,
                                      kSettingsDomain);
    // Only a TCP port counts; anything else in the entry means none.
    return (port > 0 && port <= 0xFFFF) ? port : 0;
}

// Writing port 0 amounts to clearing the entry, because the reader accepts only 1 to 65535.
void WriteServerPortToPreference(const unsigned char* handshake, unsigned short port) {
    if (!handshake) return;
    CCriticalSectionProtectScope scope(&PortEntryLock());
    WritePreferenceInt(PortEntryNames(), 1, kPortKeyPath, HandshakeDigits(handshake), port, kSettingsDomain);
}

// Empty bodies: a message that ends up here is dropped. CIPC_ClientStub::Dispatch decides which of
// the two forms is called.
void IIPCEventInterface::OnIPCMessageReceived(unsigned) {}
void IIPCEventInterface::OnIPCMessageReceived(unsigned, int*, int) {}

// ---------------------------------------------------------------- messages

CIPCMessageContent::CIPCMessageContent(unsigned message, const int* parameters, int count)
    : m_uMessage(message), m_piParameters(nullptr), m_iCount(count) {
    // The parameters are copied, so the caller's array may go once the constructor is done. The
    // new array starts zeroed, so a null source with a count of 2 sends two zeros. For a count of
    // 0 or less the pointer stays null while the count is kept as given.
    if (count > 0) {
        m_piParameters = new int[count]();
        if (parameters) std::copy(parameters, parameters + count, m_piParameters);
    }
}

CIPCMessageContent::~CIPCMessageContent() {
    delete[] m_piParameters;
}

// Message number and count take 4 bytes each, and so does every parameter: two parameters make 16
// bytes. It has to match what Serialize writes; a negative count adds nothing in either place.
unsigned int CIPCMessageContent::GetSize() const {
    return 8 + 4 * static_cast<unsigned int>(std::max(m_iCount, 0));
}

void CIPCMessageContent::Serialize(char*& cursor) const {
    CSerializer::SerializeUnsignedInt(cursor, m_uMessage);
    CSerializer::SerializeInt(cursor, m_iCount);
    for (int i = 0; i < m_iCount; ++i) CSerializer::SerializeInt(cursor, m_piParameters[i]);
}

// Reads the fields in the order Serialize writes them. The count comes from the other program, so
// a huge one is turned down before it can cause an allocation. A negative count passes and leaves
// the parameter pointer null.
bool CIPCMessageContent::Deserialize(CReadCursor& cursor) {
    const unsigned message = CSerializer::DeserializeUnsignedInt(cursor);
    const int count = CSerializer::DeserializeInt(cursor);
    if (!cursor.Ok()) return false;
    // The parameters must be in the content before anything is allocated.
    if (count > 0 && !cursor.CountFits(static_cast<uint64_t>(count), 4)) return false;
    int* parameters = count > 0 ? new int[count] : nullptr;
    for (int i = 0; i < count; ++i) parameters[i] = CSerializer::DeserializeInt(cursor);
    // The old array is freed only once the new one is filled; the two early returns above leave
    // the previous content as it was.
    delete[] m_piParameters;
    m_piParameters = parameters;
    m_uMessage = message;
    m_iCount = count;
    return cursor.Ok();
}

CIPCMessage::CIPCMessage(int messageId, unsigned message, const int* parameters, int count)
    : CAsyncMessageBase(messageId), m_Content(message, parameters, count) {}

CIPCMessage::~CIPCMessage() {}

// With a null out nothing is allocated, so there is no object left without an owner. The other
// Create functions here keep to the same rule.
void CIPCMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, unsigned message, const int* parameters,
                         int count) {
    if (out) *out = new CIPCMessage(messageId, message, parameters, count);
}

unsigned int CIPCMessage::GetContentSize() const { return m_Content.GetSize(); }
void CIPCMessage::SerializeContent(char*& cursor) const { m_Content.Serialize(cursor); }
bool CIPCMessage::DeserializeContent(CReadCursor& cursor) { return m_Content.Deserialize(cursor); }

// Carries the same content as CIPCMessage, but is sent as a blocking request: the base also takes
// the ID of the reply message, and the receiver copies the request's blocking ID into its reply.
CIPCACKRequestMessage::CIPCACKRequestMessage(int messageId, int responseId, unsigned message, const int* parameters,
                                             int count)
    : CBlockingRequestMessageBase(messageId, responseId), m_Content(message, parameters, count) {}

CIPCACKRequestMessage::~CIPCACKRequestMessage() {}

void CIPCACKRequestMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, int responseId, unsigned message,
                                   const int* parameters, int count) {
    if (out) *out = new CIPCACKRequestMessage(messageId, responseId, message, parameters, count);
}

unsigned int CIPCACKRequestMessage::GetContentSize() const { return m_Content.GetSize(); }
void CIPCACKRequestMessage::SerializeContent(char*& cursor) const { m_Content.Serialize(cursor); }
bool CIPCACKRequestMessage::DeserializeContent(CReadCursor& cursor) { return m_Content.Deserialize(cursor); }

// blockingId must be the one read from the request being answered; CIPC_ClientStub passes
// request.GetBlockingID().
CIPCACKResponseMessage::CIPCACKResponseMessage(int messageId, uint32_t blockingId, unsigned value)
    : CBlockingResponseMessageBase(messageId, blockingId), m_uValue(value) {}

CIPCACKResponseMessage::~CIPCACKResponseMessage() {}

void CIPCACKResponseMessage::Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId,
                                    unsigned value) {
    if (out) *out = new CIPCACKResponseMessage(messageId, blockingId, value);
}

unsigned int CIPCACKResponseMessage::GetContentSize() const { return 4; }
void CIPCACKResponseMessage::SerializeContent(char*& cursor) const { CSerializer::SerializeUnsignedInt(cursor, m_uValue); }
// The value is overwritten even when reading fails, so it counts only after a true result.
bool CIPCACKResponseMessage::DeserializeContent(CReadCursor& cursor) {
    m_uValue = CSerializer::DeserializeUnsignedInt(cursor);
    return cursor.Ok();
}

// ---------------------------------------------------------------- endpoints

void CIPC_Client::Create(CSmartPointer<ConnectedObjectIntf>* out) {
    if (out) *out = new CIPC_Client();
}

// Sends a registration message as soon as the connection is reported up; neither argument plays a
// part.
void CIPC_Client::OnConnected(unsigned int, unsigned short) {
    CSmartPointer<MessageIntf> registration;
    CRegistrationMessage::Create(&registration, 1);
    TransmitMessage(registration);
}

// Nothing is handled here: an acknowledgement reaches SendMessageOn through the response buffer of
// TransmitBlockingMessage.
void CIPC_Client::OnMessageReceived(MessageBufferIntf*) {}
void CIPC_Client::OnDisconnected() {}

// The event receiver is not owned. It has to outlive the stub or be taken away with Detach first.
CIPC_ClientStub::CIPC_ClientStub(IIPCEventInterface* events) : m_pEvents(events), m_bEnded(false) {}

void CIPC_ClientStub::Create(CSmartPointer<ConnectedObjectIntf>* out, IIPCEventInterface* events) {
    if (out) *out = new CIPC_ClientStub(events);
}

void CIPC_ClientStub::Dispatch(unsigned message, int* parameters, int count, bool oneArgument) {
    // The lock stays held while the receiver runs. Detach, called from another thread, therefore
    // waits for a running callback, and after it no further one starts.
    CCriticalSectionProtectScope scope(&m_EventsCS);
    if (!m_pEvents) return;
    if (oneArgument)
        m_pEvents->OnIPCMessageReceived(message);
    else
        m_pEvents->OnIPCMessageReceived(message, parameters, count);
}

// The parameters handed to the receiver belong to the local message object and are valid only
// during the call; a receiver that needs them later has to copy them. A frame that cannot be read
// is dropped without a reply.
void CIPC_ClientStub::OnMessageReceived(MessageBufferIntf* buffer) {
    switch (CMessageUtils::DecodeMessageID(buffer)) {
    case CIPCMessage::MESSAGE_ID: {
        CIPCMessage post;
        if (!post.Deserialize(buffer)) return;
        const CIPCMessageContent& content = post.GetContent();
        Dispatch(content.GetMessage(), content.GetParameters(), content.GetCount(), content.GetCount() < 1);
        return;
    }
    case CIPCACKRequestMessage::MESSAGE_ID: {
        CIPCACKRequestMessage request;
        if (!request.Deserialize(buffer)) return;
        const CIPCMessageContent& content = request.GetContent();
        // The receiver runs before the reply is sent, so the sender stays blocked for as long as
        // the callback takes, and a slow one uses up the sender's timeout. The reply goes out even
        // after Detach, when no receiver was called.
        Dispatch(content.GetMessage(), content.GetParameters(), content.GetCount(), content.GetCount() == 0);
        CSmartPointer<MessageIntf> reply;
        CIPCACKResponseMessage::Create(&reply, CIPCACKResponseMessage::MESSAGE_ID, request.GetBlockingID(),
                                       CIPCACKResponseMessage::ACKNOWLEDGEMENT);
        TransmitMessage(reply);
        return;
    }
    default:
        return;
    }
}

// Only marks the stub. The list drops it on the next Add, so this callback needs no access to the
// list or its lock.
void CIPC_ClientStub::OnDisconnected() { m_bEnded = true; }

void CIPC_ClientStub::Detach() {
    CCriticalSectionProtectScope scope(&m_EventsCS);
    m_pEvents = nullptr;
}

bool CIPC_ClientStub::HasEnded() const { return m_bEnded; }

// Clears out ended stubs before adding the new one, which keeps the list from growing with every
// past connection. An ended stub may thus stay until the next client connects.
void CIPCStubList::Add(CIPC_ClientStub* stub) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Stubs.erase(std::remove_if(m_Stubs.begin(), m_Stubs.end(),
                                 [](const CSmartPointer<CIPC_ClientStub>& s) { return s->HasEnded(); }),
                  m_Stubs.end());
    if (stub) m_Stubs.push_back(CSmartPointer<CIPC_ClientStub>(stub));
}

void CIPCStubList::DetachAll() {
    std::vector<CSmartPointer<CIPC_ClientStub>> stubs;
    {
        // The stubs are moved out under the lock and handled without it. Detach may wait for a
        // running callback and CloseClient calls into the manager; holding the list's lock
        // meanwhile would block Add. A second call finds an empty list.
        std::lock_guard<std::mutex> guard(m_Mutex);
        stubs.swap(m_Stubs);
    }
    for (const CSmartPointer<CIPC_ClientStub>& stub : stubs) {
        // Detached before closing, so that no message still arriving reaches the receiver while
        // the connection is taken down.
        stub->Detach();
        CloseClient(stub);
    }
}

// ---------------------------------------------------------------- servers

CIPC_Server::CIPC_Server(const unsigned char* handshake, IIPCEventInterface* events)
    : CServerBase(handshake), m_pEvents(events), m_bRegistered(false) {}

CIPC_Server::~CIPC_Server() {
    // Unregistering waits until the listening thread no longer uses the
    // server, so no stub is made after it.
    if (m_bRegistered) GetIPCConnectionManager().UnregisterServer(this);
    m_Stubs.DetachAll();
}

// Calling it again after success does nothing; after a failure it tries once more.
bool CIPC_Server::Register() {
    if (!m_bRegistered) m_bRegistered = RegisterWithManager(this);
    return m_bRegistered;
}

// The stub is held both by the caller's pointer and by m_Stubs, so the server can still detach it
// when it is destroyed itself.
void CIPC_Server::OnCreateClientStub(int, CSmartPointer<ConnectedObjectIntf>* out) {
    if (!out) return;
    CIPC_ClientStub* stub = new CIPC_ClientStub(m_pEvents);
    *out = stub;
    m_Stubs.Add(stub);
}

CIPCServer::CIPCServer(const unsigned char* handshake, IIPCEventInterface* events)
    : m_pServer(nullptr), m_pHandshake(new unsigned char[IPC_HANDSHAKE_LENGTH]()), m_pEvents(events) {
    // Copies IPC_HANDSHAKE_LENGTH bytes, so the source must be at least that long; it may go
    // afterwards.
    if (handshake) std::memcpy(m_pHandshake, handshake, IPC_HANDSHAKE_LENGTH);
    CreateIPCServer();
}

CIPCServer::CIPCServer(HWND window, IIPCEventInterface* events)
    : m_pServer(nullptr), m_pHandshake(new unsigned char[IPC_HANDSHAKE_LENGTH]), m_pEvents(events) {
    ConvertHWNDToHandshake(window, m_pHandshake);
    CreateIPCServer();
}

CIPCServer::~CIPCServer() {
    // Deleting the server unregisters it and detaches its stubs; after a failed registration the
    // pointer is null and the delete does nothing.
    delete m_pServer;
    delete[] m_pHandshake;
}

void CIPCServer::CreateIPCServer() {
    // The server registers once it is whole.
    CIPC_Server* server = new CIPC_Server(m_pHandshake, m_pEvents);
    // The constructors do not report this failure. It shows only in m_pServer staying null, which
    // makes GetPort return 0.
    if (!server->Register()) {
        delete server;
        return;
    }
    m_pServer = server;
    StoreOwnPort(m_pHandshake);
}

unsigned short CIPCServer::GetPort() const {
    return m_pServer ? GetIPCConnectionManager().GetServerPort(m_pHandshake) : 0;
}

namespace {
// Computes the handshake inside the initialiser of the base class, at a time when the object has
// no buffer of its own to write to yet.
struct SHandshake {
    unsigned char bytes[IPC_HANDSHAKE_LENGTH];
    explicit SHandshake(HWND window) { ConvertHWNDToHandshake(window, bytes); }
};
}  // namespace

IIPCServerInterface::IIPCServerInterface(HWND window)
    : CServerBase(SHandshake(window).bytes), m_pLastStub(nullptr), m_bRegistered(false) {
    // Fills m_abHandshake, which CreateIPCServer later uses to store the port.
    GetHandshakeString(window);
}

IIPCServerInterface::~IIPCServerInterface() {
    // The derived part is already destroyed when this runs, so a derived class that receives
    // messages has to call DestroyIPCServer before its own members go. The call here then returns
    // at once.
    DestroyIPCServer();
}

bool IIPCServerInterface::CreateIPCServer() {
    if (m_bRegistered) return true;
    if (!RegisterWithManager(this)) return false;
    m_bRegistered = true;
    StoreOwnPort(m_abHandshake);
    return true;
}

void IIPCServerInterface::DestroyIPCServer() {
    if (!m_bRegistered) return;
    // Unregistering comes first so that no new stub appears while the existing ones are detached.
    // m_pLastStub is cleared last, as the list no longer keeps that stub.
    GetIPCConnectionManager().UnregisterServer(this);
    m_bRegistered = false;
    m_Stubs.DetachAll();
    m_pLastStub = nullptr;
}

// The returned buffer belongs to the object and is overwritten by the next call. A call with
// another window also changes the handshake under which CreateIPCServer stores the port.
unsigned char* IIPCServerInterface::GetHandshakeString(HWND window) {
    ConvertHWNDToHandshake(window, m_abHandshake);
    return m_abHandshake;
}

void IIPCServerInterface::OnCreateClientStub(int, CSmartPointer<ConnectedObjectIntf>* out) {
    if (!out) return;
    // The object is itself the event receiver of its stubs. m_pLastStub names just the newest of
    // them; the list holds the others too.
    CIPC_ClientStub* stub = new CIPC_ClientStub(this);
    *out = stub;
    m_Stubs.Add(stub);
    m_pLastStub = stub;
}

// ---------------------------------------------------------------- senders

namespace {

// Clears the handshake's entry when it still names `port`: a server that
// started meanwhile has stored its own port, which stays.
void ClearServerPortIfStill(const unsigned char* handshake, int port) {
    // Reading, comparing and writing happen under one hold of the lock. The two helper functions
    // would each take it separately and let another thread store a port in between. For example,
    // after a refusal on port 5001 an entry that now says 5002 is kept.
    CCriticalSectionProtectScope scope(&PortEntryLock());
    unsigned long error = 0;
    const CAtlString digits = HandshakeDigits(handshake);
    if (GetPreferenceInt(PortEntryNames(), 1, kPortKeyPath, digits, 0, &error, kSettingsDomain) != port) return;
    WritePreferenceInt(PortEntryNames(), 1, kPortKeyPath, digits, 0, kSettingsDomain);
}

// A new client connected to the server of the handshake on that port. The
// manager checks the listener's owner and the server's handshake.
bool ConnectToPort(CConnectionManager& manager, const unsigned char* handshake, int port,
                   CSmartPointer<ConnectedObjectIntf>* out) {
    CSmartPointer<ConnectedObjectIntf> client;
    CIPC_Client::Create(&client);
    // Starts as a value that clears nothing, so the entry is dropped only when the manager names
    // one of the two reasons below.
    CConnectionManager::EConnectResult result = CConnectionManager::CONNECT_DONE;
    if (!manager.ConnectClientObject(client, kLocalHost, static_cast<unsigned short>(port), handshake, true, &result)) {
        // Nothing listens there, or what does is not the server: ask
        // discovery next time. A listener that took the connection and did
        // not answer in time may be the server, slow or stopped: its entry
        // stays, so that it is found again once it runs on.
        if (result == CConnectionManager::CONNECT_REFUSED || result == CConnectionManager::CONNECT_WRONG_PEER)
            ClearServerPortIfStill(handshake, port);
        return false;
    }
    *out = client;
    return true;
}

}  // namespace

// Tries the stored port first and asks discovery only when there is none. There is no second
// attempt within a call: a stale port makes this call fail and clears the entry, and the next call
// then goes to discovery. out is set only on success.
bool CIPCClient::CreateIPCClient(const unsigned char* handshake, CSmartPointer<ConnectedObjectIntf>* out) {
    if (!handshake || !out) return false;
    CConnectionManager* manager = TryGetManager();
    if (!manager) return false;
    int port = GetServerPortToPreference(handshake);
    if (port == 0) {
        port = CServerFinder::FindServerPort(kLocalHost, handshake,
                                             CServerFinder::DEFAULT_SERVER_QUERY_TIMEOUT_IN_MILLIS);
        if (port == 0) return false;
        WriteServerPortToPreference(handshake, static_cast<unsigned short>(port));
    }
    return ConnectToPort(*manager, handshake, port, out);
}

// Looks only at the stored entry and never starts discovery, so 0 may also mean that a running
// server has no entry yet.
int CIPCClient::GetStoredPort(HWND window) {
    if (!window) return 0;
    unsigned char handshake[IPC_HANDSHAKE_LENGTH];
    ConvertHWNDToHandshake(window, handshake);
    return GetServerPortToPreference(handshake);
}

bool CIPCClient::ConnectToServingWindow(HWND window, int port, CSmartPointer<ConnectedObjectIntf>* out) {
    // The range is checked before the port is narrowed to 16 bits; 65537 would otherwise become
    // port 1.
    if (!window || !out || port <= 0 || port > 0xFFFF) return false;
    unsigned char handshake[IPC_HANDSHAKE_LENGTH];
    ConvertHWNDToHandshake(window, handshake);
    CConnectionManager* manager = TryGetManager();
    return manager && ConnectToPort(*manager, handshake, port, out);
}

// True means that a connection was made and the post was handed over, not that it arrived: the
// result is the same when the wait below runs out or the frame is dropped with the connection.
bool CIPCClient::PostMessage(const unsigned char* handshake, unsigned message, int* parameters, int count) {
    CSmartPointer<ConnectedObjectIntf> client;
    if (!CreateIPCClient(handshake, &client)) return false;
    CSmartPointer<MessageIntf> post;
    CIPCMessage::Create(&post, CIPCMessage::MESSAGE_ID, message, parameters, count);
    auto state = std::make_shared<SFrameState>();
    CSmartPointer<MessageIntf> notice(new CReleaseNoticeMessage(post, state));
    client->TransmitMessage(notice);
    // Closing straight away could drop the frame before the I/O thread has written it, so the
    // sender waits for its release first, for at most the connection timeout.
    WaitUntilWritten(*state, CConnectionManager::GetConnectionTimeoutMillis());
    CloseClient(client);
    return true;
}

bool CIPCClient::PostMessage(HWND window, unsigned message, int* parameters, int count) {
    if (!window) return false;
    unsigned char handshake[IPC_HANDSHAKE_LENGTH];
    ConvertHWNDToHandshake(window, handshake);
    return PostMessage(handshake, message, parameters, count);
}

// The timeout covers only the wait for the acknowledgement; discovery and connecting come before
// it and take their own time.
bool CIPCClient::SendMessage(const unsigned char* handshake, unsigned message, int* parameters, int count,
                             unsigned long timeoutMs) {
    CSmartPointer<ConnectedObjectIntf> client;
    if (!CreateIPCClient(handshake, &client)) return false;
    return SendMessageOn(client, message, parameters, count, timeoutMs);
}

// Uses up the connection: it is closed whether or not an answer came, so each message needs a
// newly connected client.
bool CIPCClient::SendMessageOn(CSmartPointer<ConnectedObjectIntf>& client, unsigned message, int* parameters,
                               int count, unsigned long timeoutMs) {
    if (client.IsNull()) return false;
    CSmartPointer<MessageIntf> request;
    CIPCACKRequestMessage::Create(&request, CIPCACKRequestMessage::MESSAGE_ID, CIPCACKRequestMessage::RESPONSE_ID,
                                  message, parameters, count);
    CSmartPointer<MessageBufferIntf> response;
    client->TransmitBlockingMessage(request, &response, ClampTimeout(timeoutMs));
    CloseClient(client);
    // No response buffer means that no answer came in time or at all. Otherwise the answer must be
    // readable and carry the acknowledgement value to count as success.
    if (response.IsNull()) return false;
    CIPCACKResponseMessage reply;
    return reply.Deserialize(response) && reply.GetValue() == CIPCACKResponseMessage::ACKNOWLEDGEMENT;
}

bool CIPCClient::SendMessage(HWND window, unsigned message, int* parameters, int count) {
    return SendMessageTimeout(window, message, DEFAULT_SEND_TIMEOUT_IN_MILLIS, parameters, count, 0);
}

// The last argument, the flags, has no effect. False does not tell a missing server from one that
// did not answer in time.
bool CIPCClient::SendMessageTimeout(HWND window, unsigned message, unsigned long timeoutMs, int* parameters,
                                    int count, unsigned) {
    if (!window) return false;
    unsigned char handshake[IPC_HANDSHAKE_LENGTH];
    ConvertHWNDToHandshake(window, handshake);
    return SendMessage(handshake, message, parameters, count, timeoutMs);
}
