// The simulated service's model: the table of requests it answers and how
// each reply is laid out, the checks of what a client sends, the configured
// replies, faults and answered queries, the board list, events and streams
// (floods, flapping), the log, the timer thread and the port file. The
// sockets are BoardSimSockets.cpp's: its I/O thread hands every complete
// frame to HandleFrame, and everything here sends through SendTo (or
// TrySend for stream batches).
//
// Threads: the I/O thread (frames, commands), the timer thread (scheduled
// actions: late replies, trickled handshakes, scripted events), the stream
// thread (started by the first flood or flapping) and the callers' threads.
// Locks: m_mutex guards the model's state (log, errors, connections, boards,
// replies, observers); m_timerMutex the timers; m_streamMutex the streams and
// their counts. No two of them are held at once, none while a connection is
// sent on, and observers and timer actions run without any of them.
#include "BoardSimSockets.h"

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace boardsim {

namespace {

// What a reply carries, by the class the client decodes it with.
enum class EReplyKind {
    Empty,      // no content
    Ints,       // N x int32 without a count
    IntArray,   // int32 count, then the values
    String,     // one string
    BoardList,  // the board-settings list
    VarData,    // a typed parameter list
};

// One row ties a request id to its reply id and the content form. iCount matters for Ints rows,
// where it sets how many zeros go out when no values are configured.
struct SReplyLayout {
    int32_t iRequest;
    int32_t iReply;
    EReplyKind eKind;
    int iCount;  // values of an Ints reply
};

// Every blocking request a client sends, with its reply.
const SReplyLayout kReplyTable[] = {
    {6, 7, EReplyKind::Ints, 4},          // software version
    {8, 9, EReplyKind::Empty, 0},         // flush
    {16, 17, EReplyKind::BoardList, 0},   // board list
    {18, 19, EReplyKind::VarData, 0},     // register projected window by name
    {22, 23, EReplyKind::Ints, 1},        // current board
    {94, 95, EReplyKind::Ints, 1},        // mouse state
    {119, 120, EReplyKind::VarData, 0},   // tavo system type
    {145, 146, EReplyKind::Ints, 1},      // pen-tray tool type
    {149, 150, EReplyKind::String, 0},    // pen-tray tool XML
    {152, 153, EReplyKind::Ints, 1},      // pen-tray button action
    {154, 155, EReplyKind::Ints, 2},      // vyra settings
    {156, 157, EReplyKind::String, 0},    // vyra board name
    {168, 169, EReplyKind::Ints, 1},      // hardware pop-ups on
    {172, 173, EReplyKind::Ints, 1},      // touch hold on
    {176, 177, EReplyKind::Ints, 1},      // greyfern pen action
    {179, 180, EReplyKind::String, 0},    // greyfern room-control application
    {181, 182, EReplyKind::Ints, 1},      // pen/finger mode
    {184, 185, EReplyKind::Ints, 1},      // PDA setting
    {191, 192, EReplyKind::Ints, 2},      // orientation rows and columns
    {193, 194, EReplyKind::Ints, 1},      // board is auto
    {195, 196, EReplyKind::Ints, 1},      // board firmware version
    {197, 198, EReplyKind::Ints, 1},      // board is USB
    {199, 200, EReplyKind::Ints, 1},      // USB dongle version
    {201, 202, EReplyKind::Ints, 1},      // USB product id
    {203, 204, EReplyKind::String, 0},    // friendly port name
    {205, 206, EReplyKind::Ints, 1},      // add board on COM port
    {207, 208, EReplyKind::Ints, 1},      // XML annotation
    {209, 210, EReplyKind::VarData, 0},   // attached window list
    {213, 214, EReplyKind::VarData, 0},   // strip dimensions
    {215, 216, EReplyKind::VarData, 0},   // strip button type
    {217, 218, EReplyKind::Ints, 1},      // tiled mode on
    {224, 225, EReplyKind::Ints, 1},      // orientation allows 80 points
    {230, 231, EReplyKind::Ints, 1},      // board int setting
    {232, 233, EReplyKind::String, 0},    // log file path
    {235, 236, EReplyKind::Ints, 1},      // trace flags
    {247, 248, EReplyKind::Ints, 1},      // usage monitor enabled
    {250, 251, EReplyKind::String, 0},    // usage monitor file name
    {254, 255, EReplyKind::VarData, 0},   // strip button properties
    {259, 260, EReplyKind::Ints, 1},      // my application id
    {262, 263, EReplyKind::Ints, 1},      // create remote board
    {265, 266, EReplyKind::VarData, 0},   // usage metric
    {267, 268, EReplyKind::String, 0},    // board device path
    {270, 271, EReplyKind::String, 0},    // board serial number
    {274, 275, EReplyKind::Ints, 1},      // tile count
    {276, 277, EReplyKind::Ints, 4},      // tile rectangle
    {286, 287, EReplyKind::VarData, 0},   // board double setting
    {293, 294, EReplyKind::Ints, 4},      // board calibration rectangle
    {320, 321, EReplyKind::IntArray, 0},  // attached window list, pairs
    {326, 327, EReplyKind::Ints, 1},      // calligraphic ink default
    {330, 331, EReplyKind::IntArray, 0},  // attached window list, triples
    {340, 341, EReplyKind::Ints, 1},      // pen-tray state
    {343, 344, EReplyKind::String, 0},    // board model name
    {346, 347, EReplyKind::Ints, 1},      // attribution state
    {353, 354, EReplyKind::VarData, 0},   // device property
    {356, 357, EReplyKind::Ints, 3},      // UPDD version
    {358, 359, EReplyKind::Ints, 1},      // device can calibrate
};

// One-way messages a client sends.
const int32_t kClientAsyncIds[] = {
    11,  14,  15,  21,  24,  25,  26,  27,  55,  56,  60,  64,  65,  68,  70,  71,  78,  80,  82,  84,
    86,  92,  96,  97,  98,  99,  100, 101, 102, 103, 105, 106, 108, 109, 110, 111, 121, 122, 124, 125,
    127, 128, 130, 138, 139, 143, 144, 148, 151, 158, 159, 161, 162, 164, 165, 166, 170, 171, 174, 175,
    178, 186, 187, 211, 212, 219, 220, 221, 223, 227, 228, 229, 234, 241, 246, 249, 252, 253, 264, 273,
    278, 280, 281, 282, 283, 284, 288, 289, 290, 291, 292, 295, 297, 299, 300, 301, 304, 305, 306, 307,
    308, 315, 316, 322, 323, 328, 329, 333, 334, 335, 338, 342, 345, 349, 355, 361,
};

// Added to the proper reply id for the WrongId fault. The table's reply ids run from 7 to 359, so
// the shifted ids (1007 to 1359) match no real reply.
const int32_t kWrongReplyIdOffset = 1000;

// Returns null for an id that has no row. Callers use that null as the test for whether an id is a
// blocking request at all.
const SReplyLayout* FindReplyLayout(int32_t requestId) {
    for (const SReplyLayout& s : kReplyTable)
        if (s.iRequest == requestId) return &s;
    return nullptr;
}

// Tells whether the id may travel one way from a client. CheckIdAndType combines it with
// FindReplyLayout to tell an unknown id from a known one sent with the wrong type.
bool IsClientAsync(int32_t id) {
    for (int32_t a : kClientAsyncIds)
        if (a == id) return true;
    return false;
}

// Content the service checks in the window, process, strip, setting,
// hardware, volume and usage messages a client sends: either a number of
// int32 values, or a typed list whose tags spell `items` (i int32, b bool,
// s text of either width, d double, f float).
struct SContentShape {
    int32_t iId;
    // Read when items is null: the content must be exactly this many int32 values, so 0 demands
    // empty content.
    int iInts;
    // Non-null selects the typed-list check. One letter stands for one item, in order, so "isi"
    // means an int32, a string and an int32.
    const char* items;
};

// Ids that are missing here get no content check. The search stops at the first row for an id, so
// a second row for the same id would have no effect.
const SContentShape kContentShapes[] = {
    {14, 0, "ib"},        {18, 0, "sb"},        {21, 3, nullptr},     {26, 1, nullptr},  {98, 1, nullptr},
    {99, 0, nullptr},     {119, 0, "i"},        {207, 0, "is"},       {209, 0, nullptr}, {211, 0, "isiiiii"},
    {212, 0, "isis"},     {213, 0, "is"},       {215, 0, "isi"},      {253, 0, "isis"},  {254, 0, "isi"},
    {265, 1, nullptr},    {281, 0, "iid"},      {282, 1, nullptr},    {283, 0, "ib"},    {286, 0, "ii"},
    {288, 0, "iid"},      {295, 3, nullptr},    {300, 2, nullptr},    {320, 0, nullptr}, {330, 0, nullptr},
    {334, 0, "iif"},      {342, 3, nullptr},
};

// Empty when the content has the shape the service expects for the id (or
// the id has no shape here), otherwise what is wrong.
std::string CheckContentShape(const SMessage& m) {
    for (const SContentShape& shape : kContentShapes) {
        if (shape.iId != m.iId) continue;
        // For a plain int32 row the byte count decides: id 21 with 3 values must bring exactly 12
        // bytes, and id 99 with 0 values must bring none.
        if (!shape.items) {
            if (m.content.size() == 4u * static_cast<size_t>(shape.iInts)) return std::string();
            return "expected " + std::to_string(shape.iInts) + " int32 values, received " +
                   std::to_string(m.content.size()) + " bytes";
        }
        std::vector<SVarItem> items;
        std::string error;
        if (!DecodeVarData(m.content, &items, &error)) return "typed list: " + error;
        std::string tags;
        // The decoded items are spelled as one letter each and compared as a string, so number,
        // order and type must all agree. Values are not looked at.
        for (const SVarItem& item : items) {
            switch (item.ucTag) {
                case kTagInt32: tags += 'i'; break;
                case kTagBoolean: tags += 'b'; break;
                // Both string widths give the same letter, so a client may send either where the
                // table says s.
                case kTagStringA:
                case kTagStringW: tags += 's'; break;
                case kTagDouble: tags += 'd'; break;
                case kTagFloat: tags += 'f'; break;
                // No row of the table contains a question mark, so an item of another type makes
                // the comparison fail and still shows up in the error text.
                default: tags += '?'; break;
            }
        }
        if (tags == shape.items) return std::string();
        return "typed list: expected the items " + std::string(shape.items) + ", received " + tags;
    }
    return std::string();
}

// Supplies the typed list for a VarData request without configured items, so an unconfigured reply
// still has item types for the client to decode. Request 213, for example, gets five int32 zeros
// and request 286 one double 0.0.
std::vector<SVarItem> DefaultItems(int32_t requestId) {
    switch (requestId) {
        case 119: return {SVarItem::Int32(0)};
        case 209: return {SVarItem::Buffer(Bytes())};
        case 213: return {SVarItem::Int32(0), SVarItem::Int32(0), SVarItem::Int32(0), SVarItem::Int32(0),
                          SVarItem::Int32(0)};
        case 215:
        case 254: return {SVarItem::StringW("")};
        case 265:
        case 286: return {SVarItem::Double(0.0)};
        case 353: return {SVarItem::StringW(""), SVarItem::Int32(0),  SVarItem::Boolean(false),
                          SVarItem::Float(0.0f), SVarItem::Byte(0), SVarItem::Int16(0)};
        default: return {};  // 18: an empty list
    }
}

}  // namespace

// The flags record which payloads were set, and several can be set together. BuildReplyContent
// takes raw content first, then the payload that fits the request's reply kind, and ignores the
// others.
struct CBoardSim::SReplyConfig {
    bool bInts = false;
    std::vector<int32_t> ints;
    bool bText = false;
    std::string text;
    bool bItems = false;
    std::vector<SVarItem> items;
    bool bContent = false;
    Bytes content;
    // HandleRequest reads the fault and delay from the configuration stored per request id. Those
    // in a keyed configuration keep their defaults and are not consulted.
    EReplyFault eFault = EReplyFault::None;
    int iDelayMs = 0;
};

// A reply chosen by the request's content: it applies when the content begins with the int32
// values of key.
struct CBoardSim::SKeyedReply {
    int32_t iRequest = 0;
    std::vector<int32_t> key;
    std::shared_ptr<SReplyConfig> cfg;
};

// Events sent back when a one-way message iQuery arrives whose content begins with key. Each pair
// is a message id and its content, sent in list order.
struct CBoardSim::SQueryAnswer {
    int32_t iQuery = 0;
    std::vector<int32_t> key;
    std::vector<std::pair<int32_t, Bytes>> events;
};

namespace {

// Whether `content` starts with the big-endian int32 values of `key`.
bool StartsWithInts(const Bytes& content, const std::vector<int32_t>& key) {
    // An empty key matches every content. Bytes after the key are ignored, while content that ends
    // before the key does is rejected by the Ok test.
    CWireReader r(content);
    for (int32_t k : key)
        if (r.I32() != k || !r.Ok()) return false;
    return true;
}

}  // namespace

// A flood (one message at a fixed rate) or the flapping of the boards'
// statuses; `offered` counts the units handed out since `start`.
struct CBoardSim::SStream {
    bool bFlap = false;
    int32_t iId = 0;
    Bytes frame;          // flood: one frame
    // For flapping this is the rate over all boards together, not per board.
    double dPerSecond = 0;  // units (frames, status changes) a second
    int32_t aStatus[2] = {0, 4};
    // Counts up without wrapping. StreamLoop takes it modulo the current number of boards, so the
    // list may change size while the stream runs.
    size_t uNextBoard = 0;
    std::chrono::steady_clock::time_point start;
    // Includes units that were dropped, so a backlog is not made up later.
    uint64_t uOffered = 0;
};

struct CBoardSim::STimer {
    std::chrono::steady_clock::time_point due;
    // Breaks ties between timers due at the same instant, so they run in the order they were
    // scheduled.
    uint64_t uSequence;
    std::function<void()> action;
};

// ---- life ----

CBoardSim::CBoardSim(const SBoardSimOptions& options) : m_options(options) {
    // The pipe is set up before the threads start, so the I/O thread finds its descriptors ready.
    // If the pipe cannot be made, both ends become -1, which the destructor checks before closing.
    if (pipe(m_aWake) != 0) {
        m_aWake[0] = m_aWake[1] = -1;
        m_sLastError = Errno("pipe");
    } else {
        // Non-blocking at both ends: neither a read from an empty pipe nor a write to a full one
        // can hold up its thread.
        SetNonBlocking(m_aWake[0]);
        SetNonBlocking(m_aWake[1]);
        // Keeps the pipe from being inherited by a program that this process executes.
        fcntl(m_aWake[0], F_SETFD, FD_CLOEXEC);
        fcntl(m_aWake[1], F_SETFD, FD_CLOEXEC);
    }
    m_ioThread = std::thread([this] { IoLoop(); });
    m_timerThread = std::thread([this] { TimerLoop(); });
}

// The order of shutdown matters. The stream and timer threads end first because they send on
// connections, and because a delayed Restart calls Start, which needs a running I/O thread to
// carry out its action. The I/O thread goes last.
CBoardSim::~CBoardSim() {
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        // Set under the mutex so the loop cannot miss the change between testing the flag and
        // starting to wait.
        m_bStreamQuit = true;
        m_vStreams.clear();
    }
    m_cvStream.notify_all();
    // The stream thread exists only if a stream was ever started, hence the joinable test. The
    // timer thread is started by the constructor and needs none.
    if (m_streamThread.joinable()) m_streamThread.join();
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        m_bTimerQuit = true;
        m_vTimers.clear();
    }
    m_cvTimer.notify_all();
    m_timerThread.join();
    // The quit flag is set on the I/O thread itself, after the connections are shut down in the
    // same action.
    RunOnIo([this] {
        IoStopAll();
        m_bQuit = true;
    });
    m_ioThread.join();
    if (m_aWake[0] >= 0) close(m_aWake[0]);
    if (m_aWake[1] >= 0) close(m_aWake[1]);
}

// The result is written through a reference to a local and read right after the call, so this
// depends on RunOnIo returning only once the action has run.
bool CBoardSim::Start() {
    bool ok = false;
    RunOnIo([&] { ok = IoStartListening(); });
    return ok;
}

void CBoardSim::Stop() {
    RunOnIo([this] { IoStopAll(); });
}

// With no delay the result is that of Start. With a delay, true means only that the start was
// scheduled. Its outcome is not returned, so a caller that needs it can use WaitUntilListening.
bool CBoardSim::Restart(int delayMs) {
    Stop();
    if (delayMs <= 0) return Start();
    Schedule(delayMs, [this] { Start(); });
    return true;
}

bool CBoardSim::IsListening() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bListening;
}

// Returns at once when already listening, and false when the time runs out first.
bool CBoardSim::WaitUntilListening(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvState.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_bListening; });
}

uint16_t CBoardSim::Port() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uPort;
}

std::string CBoardSim::LastError() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sLastError;
}

// The configured path wins over the default in the home directory. An empty result means HOME is
// unset or empty, which WritePortFile reports as a failure.
std::string CBoardSim::PortFilePath() const {
    if (!m_options.portFilePath.empty()) return m_options.portFilePath;
    const char* home = getenv("HOME");
    if (!home || !*home) return std::string();
    return std::string(home) + "/.com.ornexsoft.VXSDK";
}

bool CBoardSim::DiscoveryActive() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bDiscoveryActive;
}

// ---- behaviour ----

void CBoardSim::SetHandshakeMode(EHandshakeMode mode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_eHandshake = mode;
}

void CBoardSim::SetHandshakeByteIntervalMs(int intervalMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative interval is stored as 0.
    m_iHandshakeIntervalMs = intervalMs < 0 ? 0 : intervalMs;
}

// While this is on, frames are still checked, logged and shown to the observers, but requests get
// no reply and PushEvent and the streams send nothing. SendRaw does not look at it.
void CBoardSim::SetSilentAfterHandshake(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSilentAfterHandshake = on;
}

bool CBoardSim::IsSilent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bSilentAfterHandshake;
}

void CBoardSim::SetDiscoveryMode(EDiscoveryMode mode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_eDiscovery = mode;
}

// When on, a board-settings message (id 15) that passes its checks is applied to the model and the
// new list is pushed to the registered clients.
void CBoardSim::SetEchoBoardSettings(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bEcho = on;
}

// Replaces the list without telling anyone. Clients see it with their next board-list request or
// when PushBoardList is called.
void CBoardSim::SetBoards(const std::vector<SBoardSettings>& boards) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vBoards = boards;
}

std::vector<SBoardSettings> CBoardSim::Boards() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vBoards;
}

// Returns false if no board has the number. If several boards share it, all of them get the
// status.
bool CBoardSim::SetBoardStatus(int32_t board, int32_t status, bool push) {
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (SBoardSettings& b : m_vBoards) {
            if (b.iBoardNumber == board) {
                b.iStatus = status;
                found = true;
            }
        }
    }
    // Pushed after the lock is released, since PushBoardList takes m_mutex itself and the mutex is
    // not recursive.
    if (found && push) PushBoardList(0);
    return found;
}

// ---- replies ----

int32_t CBoardSim::ReplyIdFor(int32_t requestId) {
    const SReplyLayout* s = FindReplyLayout(requestId);
    return s ? s->iReply : 0;
}

std::vector<int32_t> CBoardSim::AnsweredRequestIds() {
    std::vector<int32_t> ids;
    for (const SReplyLayout& s : kReplyTable) ids.push_back(s.iRequest);
    return ids;
}

// Leaves m_mutex held until the end of the calling method, with cfg naming the map's own entry.
// The entry is replaced by a copy before it is changed, so anyone holding the old pointer keeps an
// unchanged configuration. Earlier settings carry over: SetReplyInts(22, {3}) followed by
// SetReplyFault(22, Late, 200) gives a late reply that still carries 3.
#define BOARDSIM_CONFIG(requestId)                                    \
    std::lock_guard<std::mutex> lock(m_mutex);                        \
    std::shared_ptr<SReplyConfig>& cfg = m_mReplies[requestId];       \
    if (!cfg) cfg = std::make_shared<SReplyConfig>();                 \
    else cfg = std::make_shared<SReplyConfig>(*cfg)

void CBoardSim::SetReplyInts(int32_t requestId, const std::vector<int32_t>& values) {
    BOARDSIM_CONFIG(requestId);
    cfg->bInts = true;
    cfg->ints = values;
}

void CBoardSim::SetReplyText(int32_t requestId, const std::string& utf8) {
    BOARDSIM_CONFIG(requestId);
    cfg->bText = true;
    cfg->text = utf8;
}

void CBoardSim::SetReplyItems(int32_t requestId, const std::vector<SVarItem>& items) {
    BOARDSIM_CONFIG(requestId);
    cfg->bItems = true;
    cfg->items = items;
}

void CBoardSim::SetReplyContent(int32_t requestId, const Bytes& content) {
    BOARDSIM_CONFIG(requestId);
    cfg->bContent = true;
    cfg->content = content;
}

// The delay is used by the Late fault alone. The content set for the request is left as it was,
// and setting the fault to None restores normal replies.
void CBoardSim::SetReplyFault(int32_t requestId, EReplyFault fault, int delayMs) {
    BOARDSIM_CONFIG(requestId);
    cfg->eFault = fault;
    cfg->iDelayMs = delayMs;
}

#undef BOARDSIM_CONFIG

// Removes content, fault and delay set for the id. Replies set with a key are kept and go on
// matching.
void CBoardSim::ResetReply(int32_t requestId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mReplies.erase(requestId);
}

// Without a request's content no key can be compared, so keyed replies are left out here; the
// overload below takes them into account.
Bytes CBoardSim::ReplyContentFor(int32_t requestId) const { return BuildReplyContent(requestId); }

Bytes CBoardSim::ReplyContentFor(int32_t requestId, const Bytes& requestContent) const {
    return BuildReplyContent(requestId, &requestContent);
}

// Unlike the unkeyed macro, this starts from an empty configuration, so setting the same request
// and key again replaces the reply whole. A replaced entry keeps its place in the list, which
// matters because the last match wins in BuildReplyContent.
#define BOARDSIM_KEYED_CONFIG(requestId, key)                                  \
    std::lock_guard<std::mutex> lock(m_mutex);                                 \
    std::shared_ptr<SReplyConfig> cfg = std::make_shared<SReplyConfig>();      \
    auto found = std::find_if(m_vKeyedReplies.begin(), m_vKeyedReplies.end(),  \
                              [&](const SKeyedReply& k) { return k.iRequest == requestId && k.key == key; }); \
    if (found == m_vKeyedReplies.end())                                        \
        m_vKeyedReplies.push_back(SKeyedReply{requestId, key, cfg});           \
    else                                                                       \
        found->cfg = cfg

void CBoardSim::SetKeyedReplyInts(int32_t requestId, const std::vector<int32_t>& key,
                                  const std::vector<int32_t>& values) {
    BOARDSIM_KEYED_CONFIG(requestId, key);
    cfg->bInts = true;
    cfg->ints = values;
}

void CBoardSim::SetKeyedReplyText(int32_t requestId, const std::vector<int32_t>& key, const std::string& utf8) {
    BOARDSIM_KEYED_CONFIG(requestId, key);
    cfg->bText = true;
    cfg->text = utf8;
}

void CBoardSim::SetKeyedReplyItems(int32_t requestId, const std::vector<int32_t>& key,
                                   const std::vector<SVarItem>& items) {
    BOARDSIM_KEYED_CONFIG(requestId, key);
    cfg->bItems = true;
    cfg->items = items;
}

// The same query and key replace the earlier events. Another key adds an entry, and every entry
// that matches a message contributes its events.
void CBoardSim::SetQueryAnswer(int32_t queryId, const std::vector<int32_t>& key,
                               const std::vector<std::pair<int32_t, Bytes>>& events) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (SQueryAnswer& a : m_vQueryAnswers) {
        if (a.iQuery == queryId && a.key == key) {
            a.events = events;
            return;
        }
    }
    m_vQueryAnswers.push_back(SQueryAnswer{queryId, key, events});
}

// Picks the content in this order: a matching keyed reply, the reply set for the id, then a
// default for the reply kind. A keyed match replaces the plain configuration completely; the two
// are not merged. An unknown id gives empty content.
Bytes CBoardSim::BuildReplyContent(int32_t requestId, const Bytes* requestContent) const {
    const SReplyLayout* layout = FindReplyLayout(requestId);
    if (!layout) return Bytes();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<SReplyConfig> cfg;
    if (requestContent) {
        // The loop does not stop at a match, so the last matching entry decides. With keys {3} and
        // then {3, 1}, a request starting 3, 1 gets the second reply and one starting 3, 2 the
        // first.
        for (const SKeyedReply& k : m_vKeyedReplies)
            if (k.iRequest == requestId && StartsWithInts(*requestContent, k.key)) cfg = k.cfg;
    }
    if (!cfg) {
        auto it = m_mReplies.find(requestId);
        if (it != m_mReplies.end()) cfg = it->second;
    }
    // Raw content is returned unchanged, whatever the reply kind, which also lets a test override
    // the board list or give content to an empty reply.
    if (cfg && cfg->bContent) return cfg->content;
    switch (layout->eKind) {
        case EReplyKind::Empty: return Bytes();
        case EReplyKind::Ints:
            // Configured values go out as given and their number is not compared with iCount.
            // Unconfigured, request 6 answers with four zeros, 16 bytes.
            return EncodeInts(cfg && cfg->bInts ? cfg->ints : std::vector<int32_t>(layout->iCount, 0));
        case EReplyKind::IntArray: return EncodeIntArray(cfg && cfg->bInts ? cfg->ints : std::vector<int32_t>());
        case EReplyKind::String: return EncodeString(cfg && cfg->bText ? cfg->text : std::string());
        // Taken from the current boards under the lock, so the reply agrees with the latest
        // SetBoards, status change or applied client settings.
        case EReplyKind::BoardList: return EncodeBoardSettingsList(m_vBoards);
        case EReplyKind::VarData: return EncodeVarData(cfg && cfg->bItems ? cfg->items : DefaultItems(requestId));
    }
    return Bytes();
}

// Handles a one-way message that passed the checks: first it stores a written setting, then it
// sends the events configured for the message, to the sending connection only.
void CBoardSim::HandleOneWay(const std::shared_ptr<SConnection>& c, const SMessage& m) {
    // A written int setting is what the next read of it answers.
    if (m.iId == 229) {
        CWireReader r(m.content);
        const int32_t setting = r.I32();
        const int32_t board = r.I32();
        const int32_t value = r.I32();
        // A message with 5, 1, 7 makes a later request 230 that starts with 5, 1 answer 7. Content
        // too short for three values changes nothing. The call takes m_mutex itself, so it must
        // come before the locked block below.
        if (r.Ok()) SetKeyedReplyInts(230, {setting, board}, {value});
    }
    std::vector<std::pair<int32_t, Bytes>> answers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // All matching entries answer, in list order, unlike the replies, where a single entry
        // wins. The events are copied so they can be sent after the lock is released.
        for (const SQueryAnswer& a : m_vQueryAnswers)
            if (a.iQuery == m.iId && StartsWithInts(m.content, a.key))
                answers.insert(answers.end(), a.events.begin(), a.events.end());
    }
    // Sent one by one in the order collected.
    for (const auto& event : answers) SendTo(c, Frame(AsyncBody(event.first, event.second)));
}

// ---- events ----

int CBoardSim::PushEvent(int32_t id, const Bytes& content, int connection) {
    if (IsSilent()) return 0;
    Bytes frame = Frame(AsyncBody(id, content));
    // The shared pointers keep the connections alive while they are sent on without m_mutex, even
    // if they leave the map meanwhile.
    std::vector<std::shared_ptr<SConnection>> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_mConnections) {
            if (connection == 0 ? entry.second->bRegistered : entry.first == connection)
                targets.push_back(entry.second);
        }
    }
    int sent = 0;
    for (auto& c : targets)
        if (SendTo(c, frame)) ++sent;
    return sent;
}

// The list is encoded under the lock and sent after it, as PushEvent locks m_mutex again.
int CBoardSim::PushBoardList(int connection) {
    Bytes content;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        content = EncodeBoardSettingsList(m_vBoards);
    }
    return PushEvent(15, content, connection);
}

// Sends the bytes without framing them, so a caller can produce broken or partial frames. It
// ignores the silent setting, and connection 0 here means every open connection, registered or
// not.
int CBoardSim::SendRaw(const Bytes& bytes, int connection) {
    std::vector<std::shared_ptr<SConnection>> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_mConnections)
            if (connection == 0 || entry.first == connection) targets.push_back(entry.second);
    }
    int sent = 0;
    for (auto& c : targets)
        if (SendTo(c, bytes)) ++sent;
    return sent;
}

// The content is copied now, but the targets and the silent setting are looked up when the timer
// fires, so a client that registers in between gets the event.
void CBoardSim::ScheduleEvent(int delayMs, int32_t id, const Bytes& content, int connection) {
    Schedule(delayMs, [this, id, content, connection] { PushEvent(id, content, connection); });
}

// A negative delay counts as 0. Once the destructor has set the quit flag the action is discarded
// without being run.
void CBoardSim::Schedule(int delayMs, std::function<void()> action) {
    auto timer = std::make_shared<STimer>();
    timer->due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs < 0 ? 0 : delayMs);
    timer->action = std::move(action);
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        if (m_bTimerQuit) return;
        timer->uSequence = ++m_uTimerSequence;
        m_vTimers.push_back(timer);
    }
    // Wakes the loop so it can choose again, as the new timer may be due before the one it is
    // waiting for.
    m_cvTimer.notify_all();
}

// Runs the actions one at a time on this thread, so a slow action holds back those due after it.
void CBoardSim::TimerLoop() {
    std::unique_lock<std::mutex> lock(m_timerMutex);
    while (!m_bTimerQuit) {
        if (m_vTimers.empty()) {
            // Waits without a condition because the enclosing loop tests the quit flag and the
            // list again after each wake-up, including a spurious one.
            m_cvTimer.wait(lock);
            continue;
        }
        size_t next = 0;
        for (size_t i = 1; i < m_vTimers.size(); ++i) {
            const STimer& a = *m_vTimers[i];
            const STimer& b = *m_vTimers[next];
            if (a.due < b.due || (a.due == b.due && a.uSequence < b.uSequence)) next = i;
        }
        auto due = m_vTimers[next]->due;
        if (std::chrono::steady_clock::now() < due) {
            // Waking does not mean the timer is due: a new timer or the shutdown also notifies.
            // Starting the loop over picks the earliest timer afresh.
            m_cvTimer.wait_until(lock, due);
            continue;
        }
        // The copied pointer keeps the timer alive after it leaves the list. The lock is released
        // around the action so that the action may call Schedule itself.
        std::shared_ptr<STimer> timer = m_vTimers[next];
        m_vTimers.erase(m_vTimers.begin() + static_cast<long>(next));
        lock.unlock();
        timer->action();
        lock.lock();
    }
}

// ---- connections ----

std::vector<int> CBoardSim::OpenConnections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int> ids;
    for (auto& entry : m_mConnections) ids.push_back(entry.first);
    return ids;
}

std::vector<int> CBoardSim::RegisteredConnections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int> ids;
    for (auto& entry : m_mConnections)
        if (entry.second->bRegistered) ids.push_back(entry.first);
    return ids;
}

// Satisfied by at least this many registered connections, whereas WaitForOpenCount needs the exact
// number and so can also wait for connections to go away.
bool CBoardSim::WaitForRegisteredCount(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvState.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        for (auto& entry : m_mConnections)
            if (entry.second->bRegistered) ++n;
        return n >= count;
    });
}

bool CBoardSim::WaitForOpenCount(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvState.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_mConnections.size() == count; });
}

bool CBoardSim::WaitForAcceptedTotal(size_t total, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvState.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_nAcceptedTotal >= total; });
}

// Closing goes through the I/O thread, which owns the work on the sockets.
void CBoardSim::DropConnection(int connection) {
    RunOnIo([this, connection] { IoClose(connection, "dropped"); });
}

void CBoardSim::DropAllConnections() {
    RunOnIo([this] {
        // The ids are copied first, so closing a connection can neither disturb a walk over the
        // map nor run with m_mutex held.
        std::vector<int> ids;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& entry : m_mConnections) ids.push_back(entry.first);
        }
        for (int id : ids) IoClose(id, "dropped");
    });
}

// ---- log ----

std::vector<SLoggedFrame> CBoardSim::Log() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vLog;
}

// Empties the logged frames only. The error list and the sequence numbers go on, so later frames
// do not start again from the first number.
void CBoardSim::ClearLog() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vLog.clear();
}

// Also finds a message that is already in the log and gives the earliest one with the id. To wait
// for a new one, call ClearLog first.
bool CBoardSim::WaitForMessage(int32_t id, int timeoutMs, SLoggedFrame* out) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    const SLoggedFrame* found = nullptr;
    bool ok = m_cvState.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const SLoggedFrame& f : m_vLog) {
            if (f.iId == id) {
                found = &f;
                return true;
            }
        }
        return false;
    });
    // The pointer goes into m_vLog, which is unchanged since the test succeeded because the wait
    // returns with the lock held. The frame must be copied before the lock is released.
    if (ok && out) *out = *found;
    return ok;
}

// Counts frames already logged as well as new ones, and more than the requested number is
// accepted.
bool CBoardSim::WaitForMessageCount(int32_t id, size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvState.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        for (const SLoggedFrame& f : m_vLog)
            if (f.iId == id) ++n;
        return n >= count;
    });
}

// Counts every logged frame, including registration frames and those that could not be parsed.
bool CBoardSim::WaitForFrameCount(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvState.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_vLog.size() >= count; });
}

std::vector<std::string> CBoardSim::Errors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vErrors;
}

int CBoardSim::DiscoveryQueriesAnswered() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iQueriesAnswered;
}

// HandleFrame copies the observer under the lock and calls it afterwards, so a replaced observer
// can still be called for a frame that is in progress.
void CBoardSim::SetFrameObserver(std::function<void(const SLoggedFrame&)> observer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameObserver = std::move(observer);
}

// The Registered event of a connection comes after the frame observer has seen the registration
// frame.
void CBoardSim::SetConnectionObserver(std::function<void(int, EConnectionEvent)> observer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connectionObserver = std::move(observer);
}

// Takes m_mutex itself, so a caller must not hold it. The text is stored as given, without the
// connection prefix that HandleFrame adds.
void CBoardSim::AddError(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vErrors.push_back(text);
    }
    m_cvState.notify_all();
}

// ---- streams ----

void CBoardSim::AddStream(const std::shared_ptr<SStream>& stream) {
    // The units due are counted from this moment.
    stream->start = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (m_bStreamQuit) return;
    m_vStreams.push_back(stream);
    // Started under m_streamMutex, so two callers adding the first streams at once cannot create
    // two threads.
    if (!m_streamThread.joinable()) m_streamThread = std::thread([this] { StreamLoop(); });
    m_cvStream.notify_all();
}

// A rate of zero or less starts nothing. The frame is built once and repeated, so later changes of
// the model do not reach it.
void CBoardSim::StartFlood(int32_t id, const Bytes& content, int perSecond) {
    if (perSecond <= 0) return;
    auto stream = std::make_shared<SStream>();
    stream->iId = id;
    stream->frame = Frame(AsyncBody(id, content));
    stream->dPerSecond = perSecond;
    AddStream(stream);
}

// Makes sure there are at least this many boards, then changes their statuses in turn. Surplus
// boards are not removed: the rounds cover the whole list, so with more boards than asked for each
// one changes less often.
void CBoardSim::StartFlapping(int boards, int perSecond, int32_t statusA, int32_t statusB) {
    if (boards <= 0 || perSecond <= 0) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SBoardSettings model = m_vBoards.empty() ? SBoardSettings() : m_vBoards.front();
        // New boards copy the first one, or a default if there is none, with their own number and
        // name. With 2 boards present and 4 asked for, boards 3 and 4 are added.
        for (int i = static_cast<int>(m_vBoards.size()); i < boards; ++i) {
            SBoardSettings b = model;
            b.iBoardNumber = i + 1;
            b.sDisplayName = "Board " + std::to_string(i + 1);
            m_vBoards.push_back(b);
        }
    }
    auto stream = std::make_shared<SStream>();
    stream->bFlap = true;
    stream->iId = 15;
    // Four boards at 10 changes a second each make 40 status changes a second in total.
    stream->dPerSecond = static_cast<double>(boards) * perSecond;
    stream->aStatus[0] = statusA;
    stream->aStatus[1] = statusB;
    AddStream(stream);
}

void CBoardSim::StopStreams() {
    std::unique_lock<std::mutex> lock(m_streamMutex);
    m_vStreams.clear();
    // A round already taken from the list goes on without the lock: wait
    // for it, so nothing of a stopped stream follows what the caller sends.
    m_cvStream.wait(lock, [this] { return !m_bStreamSending; });
}

// Counts per connection: one flood frame delivered to three clients adds 3.
uint64_t CBoardSim::StreamFramesSent() const {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    return m_uStreamSent;
}

// Units cut off after a stall count once; a batch that a connection did not take counts in full
// for that connection.
uint64_t CBoardSim::StreamFramesDropped() const {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    return m_uStreamDropped;
}

// Works in rounds about 5 ms apart: it copies the stream list, lets go of the lock, works out what
// each stream owes, sends it, and then adds the counts under the lock.
void CBoardSim::StreamLoop() {
    const auto tick = std::chrono::milliseconds(5);
    std::unique_lock<std::mutex> lock(m_streamMutex);
    while (!m_bStreamQuit) {
        if (m_vStreams.empty()) {
            m_cvStream.wait(lock);
            continue;
        }
        // A notification can end the wait early. That does no harm, because the amount due follows
        // from the elapsed time and not from the number of rounds.
        m_cvStream.wait_for(lock, tick);
        if (m_bStreamQuit) break;
        const std::vector<std::shared_ptr<SStream>> streams = m_vStreams;
        // Set before the lock is released, so StopStreams can tell that a round is still using
        // streams it has just cleared from the list.
        m_bStreamSending = true;
        lock.unlock();
        const auto now = std::chrono::steady_clock::now();
        uint64_t sent = 0, dropped = 0;
        for (const std::shared_ptr<SStream>& stream : streams) {
            const double elapsed = std::chrono::duration<double>(now - stream->start).count();
            // Reckoned from the start, so rounding does not add up. At 1000 a second, 12 ms give
            // 12 units; if 7 were offered before, 5 are due now.
            const uint64_t due = static_cast<uint64_t>(elapsed * stream->dPerSecond);
            if (due <= stream->uOffered) continue;
            uint64_t count = due - stream->uOffered;
            stream->uOffered = due;
            // After a stall (a slow machine) at most 50 ms worth go out at
            // once; the rest counts as dropped.
            const uint64_t cap = std::max<uint64_t>(1, static_cast<uint64_t>(stream->dPerSecond / 20));
            // At 1000 a second the cap is 50, so a 200 ms stall sends 50 and drops 150. Below 20 a
            // second the division gives 0, and the minimum of 1 keeps such slow streams going.
            if (count > cap) {
                dropped += count - cap;
                count = cap;
            }
            Bytes batch;
            if (stream->bFlap) {
                // Allowed here because m_streamMutex has been released, so the two locks are not
                // held together.
                std::lock_guard<std::mutex> state(m_mutex);
                for (uint64_t i = 0; i < count && !m_vBoards.empty(); ++i) {
                    SBoardSettings& b = m_vBoards[stream->uNextBoard++ % m_vBoards.size()];
                    // Switches between the two statuses. A board that has neither of them moves to
                    // the first.
                    b.iStatus = b.iStatus == stream->aStatus[0] ? stream->aStatus[1] : stream->aStatus[0];
                    // Each change produces a full board list, so the batch shows every
                    // intermediate state in order.
                    batch += Frame(AsyncBody(15, EncodeBoardSettingsList(m_vBoards)));
                }
            } else {
                batch.reserve(stream->frame.size() * count);
                for (uint64_t i = 0; i < count; ++i) batch += stream->frame;
            }
            // Silence is tested after the units were worked out, so the board statuses keep
            // changing while nothing is sent, and these units count neither as sent nor as
            // dropped.
            if (IsSilent()) continue;
            std::vector<std::shared_ptr<SConnection>> targets;
            {
                std::lock_guard<std::mutex> state(m_mutex);
                for (auto& entry : m_mConnections)
                    if (entry.second->bRegistered) targets.push_back(entry.second);
            }
            for (const std::shared_ptr<SConnection>& c : targets) {
                // The batch is counted as a whole for each connection: a client that does not take
                // it adds to the dropped count without holding up the others.
                if (TrySend(c, batch)) sent += count;
                else dropped += count;
            }
        }
        lock.lock();
        m_uStreamSent += sent;
        m_uStreamDropped += dropped;
        // Cleared together with the count update and before the notification, so StopStreams
        // returns with the counts of the last round included.
        m_bStreamSending = false;
        m_cvStream.notify_all();
    }
}

// Gives null once the connection has left the map. Delayed replies keep an id and look it up here
// instead of keeping the connection itself.
std::shared_ptr<CBoardSim::SConnection> CBoardSim::Find(int id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mConnections.find(id);
    return it == m_mConnections.end() ? nullptr : it->second;
}

// Returns an empty string when id and type agree. HandleFrame calls it for frames after the first,
// which is why a registration message is an error here.
std::string CBoardSim::CheckIdAndType(const SMessage& m) const {
    const std::string id = std::to_string(m.iId);
    if (m.iId == 222) return "message 222 is local to the engine and must not travel on the wire";
    if (m.iId == kRegistrationMessageId) return "registration message after the first frame";
    if (m.ucType == kTypeResponse) return "message " + id + " is a response; a client sends none";
    // Both tables are searched whatever the type, so the text can tell a known id sent the wrong
    // way from an unknown one.
    bool request = FindReplyLayout(m.iId) != nullptr;
    bool async = IsClientAsync(m.iId);
    if (m.ucType == kTypeRequest && !request)
        return async ? "message " + id + " is one-way but came as a blocking request"
                     : "unknown blocking request " + id;
    if (m.ucType == kTypeAsync && !async)
        return request ? "message " + id + " is a blocking request but came as one-way"
                       : "unknown message id " + id;
    return std::string();
}

// Checks the frame, logs it, tells the observers and only then answers. Whoever waits on the log
// can therefore see a request before its reply goes out.
void CBoardSim::HandleFrame(const std::shared_ptr<SConnection>& c, const Bytes& body) {
    SLoggedFrame f;
    f.iConnection = c->iId;
    bool registeredNow = false;
    bool wasFirst = c->bFirstFrame;
    // Cleared whatever the outcome, so a client has one chance to register on a connection. After
    // a wrong first frame it stays unregistered, but its later frames are still handled.
    c->bFirstFrame = false;

    SMessage m;
    std::string error;
    bool parsed = ParseBody(body, &m, &error);
    if (parsed) {
        f.iId = m.iId;
        f.ucType = m.ucType;
        f.uBlockingId = m.uBlockingId;
        f.content = m.content;
    } else {
        // An unreadable body is kept whole as the content, so the log still shows what arrived.
        f.content = body;
    }
    std::vector<SBoardSettings> received;
    bool boardsOk = false;
    if (wasFirst) {
        Bytes expected = RegistrationFrame(kExpectedRegistrationId);
        // The body is framed again and compared byte for byte, so any deviation counts as a failed
        // registration and both frames are written to the error in hex.
        if (Frame(body) == expected) {
            registeredNow = true;
        } else {
            error = "registration: expected the frame " + ToHex(expected) + ", received " + ToHex(Frame(body));
        }
    } else if (parsed) {
        // The checks run from general to specific and stop at the first failure, so a frame yields
        // one error. If parsing failed, its error text stays in place.
        error = CheckIdAndType(m);
        if (error.empty()) error = CheckContentShape(m);
        if (error.empty() && m.iId == 15) boardsOk = CheckClientBoardSettings(m.content, &received, &error);
    }
    f.sError = error;

    std::function<void(const SLoggedFrame&)> frameObserver;
    std::function<void(int, EConnectionEvent)> connectionObserver;
    bool echo;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Numbered and stored under one lock, so the sequence numbers follow the order of the log.
        f.uSequence = m_uNextSequence++;
        m_vLog.push_back(f);
        if (!error.empty())
            m_vErrors.push_back("conn " + std::to_string(c->iId) + ": id " + std::to_string(f.iId) + ": " + error);
        if (registeredNow) c->bRegistered = true;
        // Copied so they can be called without the lock; an observer that calls Log or
        // SetReplyInts would otherwise deadlock.
        frameObserver = m_frameObserver;
        connectionObserver = m_connectionObserver;
        echo = m_bEcho;
    }
    m_cvState.notify_all();
    if (frameObserver) frameObserver(f);
    if (registeredNow && connectionObserver) connectionObserver(c->iId, EConnectionEvent::Registered);
    // The first frame gets no answer here, even when it is correct. The descriptor is tested after
    // the observers have run, since the connection may be closed by then.
    if (!parsed || wasFirst || c->iFd < 0 || IsSilent()) return;
    // A request with an id from the table is answered even if its content failed the check, so the
    // client does not hang. One-way messages are acted on only without an error.
    if (m.ucType == kTypeRequest && FindReplyLayout(m.iId)) HandleRequest(c, m);
    if (m.ucType == kTypeAsync && error.empty()) HandleOneWay(c, m);
    if (boardsOk && echo) HandleBoardSettings(m, received);
}

// Expects a request id that has a row in the table, which HandleFrame tests before the call.
void CBoardSim::HandleRequest(const std::shared_ptr<SConnection>& c, const SMessage& m) {
    const SReplyLayout* layout = FindReplyLayout(m.iId);
    EReplyFault fault = EReplyFault::None;
    int delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The fault belongs to the request id as a whole, so it also applies when a keyed reply
        // supplies the content.
        auto it = m_mReplies.find(m.iId);
        if (it != m_mReplies.end()) {
            fault = it->second->eFault;
            delayMs = it->second->iDelayMs;
        }
    }
    // Called outside the locked block because it takes m_mutex itself.
    Bytes content = BuildReplyContent(m.iId, &m.content);
    Bytes body = ResponseBody(layout->iReply, m.uBlockingId, content);
    switch (fault) {
        case EReplyFault::None: SendTo(c, Frame(body)); break;
        case EReplyFault::NoReply: break;
        case EReplyFault::Late: {
            // The action keeps the id, not the connection, so a reply whose client has left by the
            // time it is due is quietly discarded.
            int id = c->iId;
            Bytes frame = Frame(body);
            Schedule(delayMs, [this, id, frame] {
                std::shared_ptr<SConnection> target = Find(id);
                if (target) SendTo(target, frame);
            });
            break;
        }
        // The blocking id and content are right and only the reply id is off: request 22 gets 1023
        // where 23 belongs.
        case EReplyFault::WrongId:
            SendTo(c, Frame(ResponseBody(layout->iReply + kWrongReplyIdOffset, m.uBlockingId, content)));
            break;
        // The frame itself is well formed around the shortened body, so the stream stays in step
        // and just this reply fails to decode. Half of request 6's 16 bytes leaves two of the four
        // values. Without content there is nothing to halve, so the header is cut.
        case EReplyFault::Undecodable:
            if (content.empty())
                SendTo(c, Frame(body.substr(0, 7)));  // cut inside the blocking id
            else
                SendTo(c, Frame(ResponseBody(layout->iReply, m.uBlockingId, content.substr(0, content.size() / 2))));
            break;
    }
}

void CBoardSim::HandleBoardSettings(const SMessage& m, const std::vector<SBoardSettings>& received) {
    (void)m;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const SBoardSettings& r : received) {
            // A change mask of 0 marks a board the client lists without changing it.
            if (r.iChangeMask == 0) continue;
            bool found = false;
            for (SBoardSettings& b : m_vBoards) {
                if (b.iBoardNumber == r.iBoardNumber) {
                    // Takes over only the fields named in the mask, so the others keep the
                    // service's values.
                    ApplyBoardChange(&b, r, r.iChangeMask);
                    found = true;
                }
            }
            if (!found) {
                // A board number not yet known is added with all its received fields. The mask is
                // cleared because it describes a change, not the state of the board.
                SBoardSettings added = r;
                added.iChangeMask = 0;
                m_vBoards.push_back(added);
            }
        }
    }
    // Sent after the lock is released, to all registered clients including the sender, and even if
    // no board was changed.
    PushBoardList(0);
}

// ---- port file ----

bool CBoardSim::WritePortFile() {
    std::string path = PortFilePath();
    // Records the text for LastError and gives the false to return. It takes m_mutex, so it must
    // not be used while that is held.
    auto fail = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sLastError = text;
        return false;
    };
    if (path.empty()) return fail("HOME is not set");
    std::string content = "ServiceVXSDKPort=" + std::to_string(Port()) + "\n" +
                          "ServiceVXSDKUseMulticasting=" + (m_options.portFileUseMulticasting ? "1" : "0") + "\n";
    // Placed next to the target because rename works only within one file system. mkostemp
    // replaces the six X characters in this string, which then holds the real name.
    std::string tmpl = path + ".tmp-XXXXXX";
    int fd = mkostemp(&tmpl[0], O_CLOEXEC);  // created with O_EXCL and mode 0600
    if (fd < 0) return fail(Errno(("create " + tmpl).c_str()));
    size_t done = 0;
    while (done < content.size()) {
        // write may take only part of the data, so the loop goes on from what is done. An
        // interruption by a signal is retried and not treated as a failure.
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The text is built before close and unlink, either of which could change errno.
            std::string error = Errno(("write " + tmpl).c_str());
            close(fd);
            unlink(tmpl.c_str());
            return fail(error);
        }
        done += static_cast<size_t>(n);
    }
    // The rename is tried only if close succeeded, since close can still report a failed write. On
    // failure the temporary file is removed and the old port file stays as it was.
    if (close(fd) != 0 || rename(tmpl.c_str(), path.c_str()) != 0) {
        std::string error = Errno(("rename to " + path).c_str());
        unlink(tmpl.c_str());
        return fail(error);
    }
    return true;
}

}  // namespace boardsim
