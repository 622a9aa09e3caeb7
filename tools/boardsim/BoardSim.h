// The simulated board service: a stand-in for the outside daemon that the
// board SDK client talks to. Tests start it in-process; the `boardsim`
// program wraps it with a scenario file and commands on standard input.
//
// It listens on 127.0.0.1 only, sends the 16-byte handshake identifier on
// every new connection, checks the client's registration frame, logs every
// frame it receives, answers blocking requests from a table of reply builders
// (with fault modes per request id), pushes events and raw bytes, and answers
// local discovery queries. All bytes are built and parsed by BoardSimWire.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BoardSimWire.h"

namespace boardsim {

enum class EHandshakeMode {
    Correct,  // the 16-byte identifier
    Wrong,    // 16 bytes that differ from the identifier
    Short,    // only the first 15 bytes
    Silent,   // nothing at all: the service listens but never handshakes
    Trickle,  // the 16-byte identifier one byte at a time (SetHandshakeByteIntervalMs)
};

enum class EReplyFault {
    None,         // the well-formed reply at once
    NoReply,      // nothing
    Late,         // the well-formed reply after the configured delay
    WrongId,      // the reply with an id the request does not expect (reply id + 1000)
    Undecodable,  // the reply with its content cut in half (see README)
};

enum class EDiscoveryMode {
    Correct,          // replies carry the identifier and the port
    WrongIdentifier,  // replies carry a different identifier
    Silent,           // queries are not answered
};

enum class EConnectionEvent { Accepted, Registered, Closed };

// One frame as the service received it.
struct SLoggedFrame {
    uint64_t uSequence = 0;  // 1, 2, ... over the service's life
    int iConnection = 0;     // 1, 2, ... never reused
    int32_t iId = 0;
    uint8_t ucType = 0;
    uint32_t uBlockingId = 0;
    Bytes content;       // bytes after the header (and blocking id)
    std::string sError;  // empty, or what the service found wrong with the frame
};

struct SBoardSimOptions {
    uint16_t port = 0;          // 0: an ephemeral port, kept across restarts
    bool writePortFile = true;  // write the per-user port file at every start
    std::string portFilePath;   // empty: "$HOME/.com.ornexsoft.VXSDK"
    bool portFileUseMulticasting = false;  // value of the multicasting line
    bool discovery = false;                // answer local multicast queries
    std::string discoveryGroup = "225.1.2.34";
    uint16_t discoveryPort = 35000;
};

class CBoardSim {
public:
    explicit CBoardSim(const SBoardSimOptions& options = SBoardSimOptions());
    ~CBoardSim();
    CBoardSim(const CBoardSim&) = delete;
    CBoardSim& operator=(const CBoardSim&) = delete;

    // ---- life ----
    // Binds 127.0.0.1 (SO_REUSEADDR), listens, writes the port file and, when
    // discovery is on, joins the group and announces itself. False when the
    // port cannot be bound (see LastError).
    bool Start();
    // Closes every connection, the listening socket and the discovery socket.
    void Stop();
    // Stop, then start again on the same port: at once (returns Start's
    // result) or, with a delay, later on a background thread (returns true;
    // use WaitUntilListening).
    bool Restart(int delayMs = 0);
    bool IsListening() const;
    bool WaitUntilListening(int timeoutMs) const;
    uint16_t Port() const;  // the bound port, also after Stop
    std::string LastError() const;
    std::string PortFilePath() const;
    bool DiscoveryActive() const;  // joined the group at the last start

    // ---- behaviour ----
    void SetHandshakeMode(EHandshakeMode mode);
    // Trickle mode: byte i of the identifier goes out i intervals after the
    // accept (the first at once, the last 15 intervals later). Default 1000.
    void SetHandshakeByteIntervalMs(int intervalMs);
    // When on, nothing goes out on a connection after its handshake: no
    // reply, no answered query, no echo, no event, no stream (SendRaw still
    // sends). Requests are logged as before.
    void SetSilentAfterHandshake(bool on);
    void SetDiscoveryMode(EDiscoveryMode mode);
    // When on, a valid message 15 from a client updates the service's board
    // list with the changed field and is answered by a message 15 carrying
    // the whole list (change masks 0) to every registered connection.
    void SetEchoBoardSettings(bool on);

    // ---- boards ----
    void SetBoards(const std::vector<SBoardSettings>& boards);
    std::vector<SBoardSettings> Boards() const;
    // Sets a board's status (false when no such board) and, when `push` is
    // set, sends the new list as message 15 to every registered connection.
    bool SetBoardStatus(int32_t board, int32_t status, bool push = true);

    // ---- replies ----
    // The reply id for a request id of the catalogue, 0 when none.
    static int32_t ReplyIdFor(int32_t requestId);
    // Every request id the service answers, ascending.
    static std::vector<int32_t> AnsweredRequestIds();
    // Values of a request's reply. Integers go to replies of int32 values or
    // int arrays, text to string replies, items to typed-list replies; raw
    // content replaces whatever the reply would carry. Reply 17 always
    // carries the board list.
    void SetReplyInts(int32_t requestId, const std::vector<int32_t>& values);
    void SetReplyText(int32_t requestId, const std::string& utf8);
    void SetReplyItems(int32_t requestId, const std::vector<SVarItem>& items);
    void SetReplyContent(int32_t requestId, const Bytes& content);
    void ResetReply(int32_t requestId);  // back to the defaults, no fault
    void SetReplyFault(int32_t requestId, EReplyFault fault, int delayMs = 12000);
    // The content of the well-formed reply as it would go out now.
    Bytes ReplyContentFor(int32_t requestId) const;

    // ---- replies per key, and answered queries ----
    // The reply for a request whose content starts with the int32 values of
    // `key` (a board; a setting and a board; a search type, key and
    // property): it replaces the per-id values for that request only; a
    // request that matches no key gets the per-id reply. The per-id fault
    // still applies. A one-way 229 (setting, board, value) keeps the reply
    // of 230 for (setting, board) up to date.
    void SetKeyedReplyInts(int32_t requestId, const std::vector<int32_t>& key, const std::vector<int32_t>& values);
    void SetKeyedReplyText(int32_t requestId, const std::vector<int32_t>& key, const std::string& utf8);
    void SetKeyedReplyItems(int32_t requestId, const std::vector<int32_t>& key, const std::vector<SVarItem>& items);
    // The content of the reply to a request with that content, as it would
    // go out now.
    Bytes ReplyContentFor(int32_t requestId, const Bytes& requestContent) const;
    // Events sent back to the sender of a one-way message `queryId` whose
    // content starts with `key` (for example 82 for a board and target
    // answered by 83): each (id, content) in order. Setting a key again
    // replaces its events.
    void SetQueryAnswer(int32_t queryId, const std::vector<int32_t>& key,
                        const std::vector<std::pair<int32_t, Bytes>>& events);

    // ---- events and raw bytes ----
    // Sends a one-way message to a connection, or with 0 to every registered
    // connection. Returns the number of connections it went to.
    int PushEvent(int32_t id, const Bytes& content, int connection = 0);
    int PushBoardList(int connection = 0);  // message 15 with the current list
    // Sends the bytes as they are (no prefix added) to one connection, or to
    // every open connection with 0.
    int SendRaw(const Bytes& bytes, int connection = 0);
    // Runs PushEvent later, on the service's timer thread.
    void ScheduleEvent(int delayMs, int32_t id, const Bytes& content, int connection = 0);
    // Runs `action` later on the timer thread (used for scripted scenarios).
    void Schedule(int delayMs, std::function<void()> action);

    // ---- streams (a hostile service) ----
    // Sends the one-way message `id` with `content` `perSecond` times a
    // second to every registered connection, from a stream thread that wakes
    // every 5 ms and sends what is due in one write. A connection that still
    // holds unsent bytes when a batch is due (the client reads too slowly)
    // has that batch dropped whole, as a service with a full send buffer
    // would; the stream itself keeps its pace. Replies and events are never
    // dropped: they wait in the connection's queue.
    void StartFlood(int32_t id, const Bytes& content, int perSecond);
    // Makes the board list `boards` boards (copies of the first one, or of a
    // default board, numbered 1..boards, when it holds fewer) and changes
    // each board's status `perSecond` times a second between `statusA` and
    // `statusB`, the boards' changes spread evenly: every change sends the
    // whole list (message 15) to every registered connection, as the flood
    // sends its frames.
    void StartFlapping(int boards, int perSecond, int32_t statusA = 0, int32_t statusB = 4);
    // Stops every flood and the flapping; a batch being sent when it is
    // called has gone out (or been dropped) when it returns.
    void StopStreams();
    // Stream frames handed to connections and dropped at full connections.
    uint64_t StreamFramesSent() const;
    uint64_t StreamFramesDropped() const;

    // ---- connections ----
    std::vector<int> OpenConnections() const;
    std::vector<int> RegisteredConnections() const;
    bool WaitForRegisteredCount(size_t count, int timeoutMs) const;
    // Waits until exactly `count` connections are open.
    bool WaitForOpenCount(size_t count, int timeoutMs) const;
    // Waits until at least `total` connections have been accepted so far.
    bool WaitForAcceptedTotal(size_t total, int timeoutMs) const;
    // Closes a connection at once, as a crash of the service would.
    void DropConnection(int connection);
    void DropAllConnections();

    // ---- log ----
    std::vector<SLoggedFrame> Log() const;
    void ClearLog();
    // Waits until the log holds a frame with the id; copies the first one.
    bool WaitForMessage(int32_t id, int timeoutMs, SLoggedFrame* out = nullptr) const;
    // Waits until the log holds at least `count` frames with the id.
    bool WaitForMessageCount(int32_t id, size_t count, int timeoutMs) const;
    bool WaitForFrameCount(size_t count, int timeoutMs) const;
    // Everything the service found wrong, oldest first ("conn N: ...").
    std::vector<std::string> Errors() const;
    // Discovery queries for the identifier answered since the start.
    int DiscoveryQueriesAnswered() const;

    // ---- observers (called on the service's threads, without its locks) ----
    void SetFrameObserver(std::function<void(const SLoggedFrame&)> observer);
    void SetConnectionObserver(std::function<void(int, EConnectionEvent)> observer);

private:
    struct SConnection;
    struct SReplyConfig;
    struct STimer;

    void IoLoop();
    void TimerLoop();
    void StreamLoop();
    struct SStream;
    void AddStream(const std::shared_ptr<SStream>& stream);
    // Queues a stream batch whole, or drops it whole (false) while the
    // connection holds unsent bytes.
    bool TrySend(const std::shared_ptr<SConnection>& c, const Bytes& bytes);
    // Queues the bytes (false when the connection is closed or broken) and
    // writes what the socket takes now; never blocks.
    bool Queue(const std::shared_ptr<SConnection>& c, const Bytes& bytes, bool dropWhileBusy);
    // Writes what the socket takes of the queue, under its mWrite; false when
    // the connection broke.
    static bool FlushLocked(SConnection& c);
    bool IsSilent() const;
    void RunOnIo(std::function<void()> fn);
    void Wake();

    bool IoStartListening();
    void IoStopAll();
    void IoAccept();
    void IoRead(const std::shared_ptr<SConnection>& c);
    void IoWrite(const std::shared_ptr<SConnection>& c);
    void IoReadDiscovery();
    void IoClose(int id, const char* reason);
    void HandleFrame(const std::shared_ptr<SConnection>& c, const Bytes& body);
    void HandleRequest(const std::shared_ptr<SConnection>& c, const SMessage& m);
    void HandleBoardSettings(const SMessage& m, const std::vector<SBoardSettings>& received);
    std::string CheckIdAndType(const SMessage& m) const;
    void Announce();
    void SendDiscoveryReply();
    bool WritePortFile();

    std::shared_ptr<SConnection> Find(int id) const;
    // Queues a reply, event or raw bytes: whole, never dropped while the
    // connection is open (false when it is closed or broken).
    bool SendTo(const std::shared_ptr<SConnection>& c, const Bytes& bytes);
    void AddError(const std::string& text);
    Bytes BuildReplyContent(int32_t requestId, const Bytes* requestContent = nullptr) const;
    void HandleOneWay(const std::shared_ptr<SConnection>& c, const SMessage& m);
    struct SKeyedReply;
    struct SQueryAnswer;

    SBoardSimOptions m_options;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cvState;
    std::vector<SLoggedFrame> m_vLog;
    std::vector<std::string> m_vErrors;
    std::map<int, std::shared_ptr<SConnection>> m_mConnections;
    std::vector<SBoardSettings> m_vBoards;
    std::map<int32_t, std::shared_ptr<SReplyConfig>> m_mReplies;
    std::vector<SKeyedReply> m_vKeyedReplies;
    std::vector<SQueryAnswer> m_vQueryAnswers;
    EHandshakeMode m_eHandshake = EHandshakeMode::Correct;
    EDiscoveryMode m_eDiscovery = EDiscoveryMode::Correct;
    bool m_bEcho = false;
    bool m_bListening = false;
    bool m_bDiscoveryActive = false;
    uint16_t m_uPort = 0;
    std::string m_sLastError;
    int m_iNextConnection = 1;
    size_t m_nAcceptedTotal = 0;
    uint64_t m_uNextSequence = 1;
    int m_iQueriesAnswered = 0;
    std::function<void(const SLoggedFrame&)> m_frameObserver;
    std::function<void(int, EConnectionEvent)> m_connectionObserver;

    // I/O thread: owns every descriptor below and every connection's.
    std::thread m_ioThread;
    std::thread::id m_ioThreadId;
    int m_aWake[2] = {-1, -1};
    int m_iListenFd = -1;
    int m_iDiscoveryFd = -1;
    bool m_bQuit = false;
    std::mutex m_cmdMutex;
    std::vector<std::function<void()>> m_vCommands;

    // Timer thread.
    std::thread m_timerThread;
    std::mutex m_timerMutex;
    std::condition_variable m_cvTimer;
    std::vector<std::shared_ptr<STimer>> m_vTimers;
    uint64_t m_uTimerSequence = 0;
    bool m_bTimerQuit = false;

    // Stream thread (floods, flapping).
    std::thread m_streamThread;
    mutable std::mutex m_streamMutex;
    std::condition_variable m_cvStream;
    std::vector<std::shared_ptr<SStream>> m_vStreams;
    bool m_bStreamQuit = false;
    bool m_bStreamSending = false;  // the thread sends a round of batches
    uint64_t m_uStreamSent = 0;
    uint64_t m_uStreamDropped = 0;
    int m_iHandshakeIntervalMs = 1000;
    bool m_bSilentAfterHandshake = false;
};

}  // namespace boardsim
