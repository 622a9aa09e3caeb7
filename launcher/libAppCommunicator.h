// Inter-program messaging: Windows-style window messages carried between
// programs of one host over the messaging framework.
//
// A receiving program runs an inter-program server named by a 16-byte
// handshake: the 15 zero-padded decimal digits of a window handle (in
// practice the row of its window class, WindowMessage.h) and a NUL. A sender
// finds the server's TCP port in its port entry (per-user settings of the
// application "IPCServerPort", organisation "ORNEX Technologies", key
// "libAppCommunicator", value name = the 15 digits) or by local multicast
// discovery, connects to 127.0.0.1, and sends
//   1024 CIPCMessage            one-way
//   1025 CIPCACKRequestMessage  blocking request, answered by
//   1026 CIPCACKResponseMessage value 3537 once the receiver's handler ran.
// Content of 1024 and 1025 (big-endian): uint32 window message, int32 count,
// then max(count, 0) int32 parameters; of 1026: uint32 value.
//
// Every call makes a new connection and closes it after use: a send once it
// has its reply or its time-out, a post once its frame is written. A
// connection made ahead of its send (ConnectToServingWindow) is closed by the
// send on it (SendMessageOn).
// A stored port stands until a connect to it is refused or finds another
// peer than the server; a listener that accepts and does not answer in time
// (a stopped or slow tool) leaves it as it was.
// Peers are owner-checked on both sides by the framework: a server serves
// only clients of its own user, a client uses a stored or discovered port
// only when the listener there belongs to its user (or root).
//
// Servers register after their construction is complete: CIPCServer does so
// itself; a class derived from IIPCServerInterface calls CreateIPCServer once
// it is fully constructed and DestroyIPCServer first thing in its destructor.
// A server's destruction detaches its connections before it returns, so no
// handler runs on a destroyed receiver.
//
// Receivers' handlers run on the layer's connection manager's incoming-queue
// thread, one message at a time. That manager is the layer's own (not the
// board SDK's) and is created on first use.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "ConnectedObjectBase.h"
#include "CriticalSection.h"
#include "MessageBase.h"
#include "ServerBase.h"
#include "WindowMessage.h"

class CConnectionManager;

// Bytes of a handshake, and of its digits.
constexpr int IPC_HANDSHAKE_LENGTH = 16;
constexpr int IPC_HANDSHAKE_DIGITS = 15;

// The connection manager of this layer, created on first use. Throws what
// CConnectionManager's constructor throws (a later call tries again).
CConnectionManager& GetIPCConnectionManager();

// The handshake of a handle: its number modulo 10^15 in 15 digits, most
// significant first, zero-padded, then a NUL.
void ConvertHWNDToHandshake(HWND window, unsigned char* out);

// The stored port of a handshake; 0 when none is stored or for null.
int GetServerPortToPreference(const unsigned char* handshake);
// Stores the port (0 clears it); nothing for a null handshake.
void WriteServerPortToPreference(const unsigned char* handshake, unsigned short port);

// The receiving program's interface. Both operations have empty bodies.
class IIPCEventInterface {
public:
    virtual ~IIPCEventInterface() {}
    // A message without parameters: a post whose count is below 1, or a
    // request whose count is 0.
    virtual void OnIPCMessageReceived(unsigned message);
    // Any other message; parameters is null when count is below 1.
    virtual void OnIPCMessageReceived(unsigned message, int* parameters, int count);
};

// The fields that 1024 and 1025 share, with their wire form.
class CIPCMessageContent {
public:
    CIPCMessageContent(unsigned message, const int* parameters, int count);
    ~CIPCMessageContent();
    CIPCMessageContent(const CIPCMessageContent&) = delete;
    CIPCMessageContent& operator=(const CIPCMessageContent&) = delete;

    unsigned GetMessage() const { return m_uMessage; }
    // Null when the count is below 1.
    int* GetParameters() const { return m_piParameters; }
    int GetCount() const { return m_iCount; }

    // 8 + 4 x max(count, 0).
    unsigned int GetSize() const;
    void Serialize(char*& cursor) const;
    // Refuses a count whose parameters do not fit the remaining content
    // before allocating anything.
    bool Deserialize(CReadCursor& cursor);

private:
    unsigned m_uMessage;
    int* m_piParameters;  // a private copy of max(count, 0) values
    int m_iCount;
};

// 1024: a one-way window message.
class CIPCMessage : public CAsyncMessageBase {
public:
    static constexpr int MESSAGE_ID = 1024;

    // A copy of max(count, 0) parameters is kept (zeros when null).
    CIPCMessage(int messageId = MESSAGE_ID, unsigned message = 0, const int* parameters = nullptr, int count = 0);
    ~CIPCMessage() override;

    static void Create(CSmartPointer<MessageIntf>* out, int messageId, unsigned message, const int* parameters,
                       int count);

    const CIPCMessageContent& GetContent() const { return m_Content; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    CIPCMessageContent m_Content;
};

// 1025: a window message the receiver acknowledges with 1026.
class CIPCACKRequestMessage : public CBlockingRequestMessageBase {
public:
    static constexpr int MESSAGE_ID = 1025;
    static constexpr int RESPONSE_ID = 1026;

    CIPCACKRequestMessage(int messageId = MESSAGE_ID, int responseId = RESPONSE_ID, unsigned message = 0,
                          const int* parameters = nullptr, int count = 0);
    ~CIPCACKRequestMessage() override;

    static void Create(CSmartPointer<MessageIntf>* out, int messageId, int responseId, unsigned message,
                       const int* parameters, int count);

    const CIPCMessageContent& GetContent() const { return m_Content; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    CIPCMessageContent m_Content;
};

// 1026: the answer to 1025, echoing its blocking id.
class CIPCACKResponseMessage : public CBlockingResponseMessageBase {
public:
    static constexpr int MESSAGE_ID = 1026;
    // The value that acknowledges a request.
    static constexpr unsigned ACKNOWLEDGEMENT = 3537;

    CIPCACKResponseMessage(int messageId = MESSAGE_ID, uint32_t blockingId = 0, unsigned value = 0);
    ~CIPCACKResponseMessage() override;

    static void Create(CSmartPointer<MessageIntf>* out, int messageId, uint32_t blockingId, unsigned value);

    unsigned GetValue() const { return m_uValue; }

    unsigned int GetContentSize() const override;
    void SerializeContent(char*& cursor) const override;
    bool DeserializeContent(CReadCursor& cursor) override;

private:
    unsigned m_uValue;
};

// The sender's end of one connection. On connection it sends the
// registration message with registration id 1; it ignores what it receives.
// While connected the manager holds a reference to it, so it is never
// destroyed connected: the senders remove its connection after use.
class CIPC_Client : public CConnectedObjectBase {
public:
    static void Create(CSmartPointer<ConnectedObjectIntf>* out);

    void OnConnected(unsigned int peerAddress, unsigned short peerPort) override;
    void OnMessageReceived(MessageBufferIntf* buffer) override;
    void OnDisconnected() override;
};

// The receiver's end of one connection: decodes 1024 and 1025 for its event
// interface (not owned) and answers 1025 with 1026 (3537) after the handler
// returned. Anything else, and whatever does not decode, is dropped.
class CIPC_ClientStub : public CConnectedObjectBase {
public:
    explicit CIPC_ClientStub(IIPCEventInterface* events);
    static void Create(CSmartPointer<ConnectedObjectIntf>* out, IIPCEventInterface* events);

    void OnMessageReceived(MessageBufferIntf* buffer) override;
    void OnDisconnected() override;

    // Forgets the event interface; waits for a handler that is running on
    // another thread. No handler is called afterwards.
    void Detach();
    // True once the connection ended.
    bool HasEnded() const;

private:
    void Dispatch(unsigned message, int* parameters, int count, bool oneArgument);

    CSCriticalSection m_EventsCS;  // guards m_pEvents; held while a handler runs
    IIPCEventInterface* m_pEvents;
    std::atomic<bool> m_bEnded;
};

// The stubs a server made and that still serve a connection.
class CIPCStubList {
public:
    // Adds the stub, dropping the ones whose connection ended.
    void Add(CIPC_ClientStub* stub);
    // Detaches every stub and removes its connection.
    void DetachAll();

private:
    std::mutex m_Mutex;
    std::vector<CSmartPointer<CIPC_ClientStub>> m_Stubs;
};

// A server for an event interface (not owned).
class CIPC_Server : public CServerBase {
public:
    CIPC_Server(const unsigned char* handshake, IIPCEventInterface* events);
    // Unregisters the server and detaches its stubs.
    ~CIPC_Server() override;

    // Registers the server with the layer's manager (published for
    // discovery, any port, bound to 127.0.0.1, TCP_NODELAY); false when it
    // cannot be registered.
    bool Register();

    void OnCreateClientStub(int registrationId, CSmartPointer<ConnectedObjectIntf>* out) override;

private:
    IIPCEventInterface* m_pEvents;
    CIPCStubList m_Stubs;
    bool m_bRegistered;
};

// Creates, registers and owns one CIPC_Server and stores its port in the
// port entry of its handshake.
class CIPCServer {
public:
    CIPCServer(const unsigned char* handshake, IIPCEventInterface* events);
    CIPCServer(HWND window, IIPCEventInterface* events);
    ~CIPCServer();
    CIPCServer(const CIPCServer&) = delete;
    CIPCServer& operator=(const CIPCServer&) = delete;

    // True when the server is registered.
    bool IsServing() const { return m_pServer != nullptr; }
    // Its bound port; 0 when it is not serving.
    unsigned short GetPort() const;

private:
    void CreateIPCServer();

    CIPC_Server* m_pServer;
    unsigned char* m_pHandshake;
    IIPCEventInterface* m_pEvents;
};

// A receiving window's base: a server whose events go to the object itself.
class IIPCServerInterface : public IIPCEventInterface, public CServerBase {
public:
    explicit IIPCServerInterface(HWND window);
    // DestroyIPCServer.
    ~IIPCServerInterface() override;

    // Registers the object as a server (as CIPC_Server::Register) and stores
    // its port; call once the derived object is fully constructed. False when
    // it cannot be registered.
    bool CreateIPCServer();
    // Unregisters the server and detaches its stubs; a derived class calls it
    // first thing in its destructor. Does nothing when not serving.
    void DestroyIPCServer();

    using CServerBase::GetHandshakeString;
    // Forms the handle's handshake into the object's own copy and returns it.
    unsigned char* GetHandshakeString(HWND window);

    void OnCreateClientStub(int registrationId, CSmartPointer<ConnectedObjectIntf>* out) override;

private:
    unsigned char m_abHandshake[IPC_HANDSHAKE_LENGTH];
    CIPCStubList m_Stubs;
    CIPC_ClientStub* m_pLastStub;  // not owned
    bool m_bRegistered;
};

// The sender's operations.
class CIPCClient {
public:
    static constexpr unsigned long DEFAULT_SEND_TIMEOUT_IN_MILLIS = 5000;

    // Connects a new CIPC_Client to the server of the handshake: the stored
    // port, else discovery (4500 ms), whose port is stored. A connect that
    // is refused, or a peer there that is not the server (another user's
    // listener, another handshake, closed before its handshake), clears the
    // stored port, unless a server stored another one meanwhile; a listener
    // that took the connection and did not send its handshake within the
    // connection time-out (10 s) leaves it as it was: it may be the server,
    // slow or stopped. The caller removes the connection from
    // GetIPCConnectionManager() after use.
    static bool CreateIPCClient(const unsigned char* handshake, CSmartPointer<ConnectedObjectIntf>* out);

    // The port the window's entry names now; 0 when none.
    static int GetStoredPort(HWND window);
    // Connects to the server of the window at `port`, as its entry named it
    // (GetStoredPort, read by the caller when it chose to), without asking
    // discovery, which waits for an answer and would find a server that
    // starts meanwhile: what serves at this moment. The listener's owner and
    // the server's handshake are checked, and a failure treats the entry as
    // CreateIPCClient does. Send on the connection with SendMessageOn.
    static bool ConnectToServingWindow(HWND window, int port, CSmartPointer<ConnectedObjectIntf>* out);
    // 1025 on a connection made before; the connection is closed after it.
    // True only when 1026 with 3537 came within the time-out.
    static bool SendMessageOn(CSmartPointer<ConnectedObjectIntf>& client, unsigned message, int* parameters,
                              int count, unsigned long timeoutMs);

    // One-way 1024; true once the frame is written.
    static bool PostMessage(const unsigned char* handshake, unsigned message, int* parameters, int count);
    // False for handle 0 at once.
    static bool PostMessage(HWND window, unsigned message, int* parameters, int count);
    // 1025; true only when 1026 with 3537 came within the time-out.
    static bool SendMessage(const unsigned char* handshake, unsigned message, int* parameters, int count,
                            unsigned long timeoutMs);
    // The same with a time-out of 5000 ms; false for handle 0 at once.
    static bool SendMessage(HWND window, unsigned message, int* parameters, int count);
    // The same with the given time-out; the last argument plays no part.
    static bool SendMessageTimeout(HWND window, unsigned message, unsigned long timeoutMs, int* parameters,
                                   int count, unsigned flags);
};
