#include "VXSDKWnd.h"
#include "VXSDKWndTesting.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Holds SIGPIPE back from the calling thread for the life of the object.
// XCB writes to its socket without MSG_NOSIGNAL, and an X server closes
// connections on its own: one that resets when its last client leaves drops
// every connection still in its setup, one at its client limit drops new
// ones. A write after such a close would end the whole program with SIGPIPE.
// With the signal held the write fails with EPIPE instead, XCB marks the
// connection failed and the operation fails as it does without a display.
// A SIGPIPE raised on this thread meanwhile is taken back before the mask is
// restored; one that was already pending before stays pending.
class CThreadSigPipeHold {
public:
    CThreadSigPipeHold() : m_bHeld(false), m_bWasPending(false) {
        sigemptyset(&m_Pipe);
        sigaddset(&m_Pipe, SIGPIPE);
        m_bWasPending = IsPending();
        m_bHeld = pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Previous) == 0;
    }
    ~CThreadSigPipeHold() {
        if (!m_bHeld) return;
        const int savedErrno = errno;
        if (!m_bWasPending && IsPending()) {
            const timespec none = {0, 0};
            while (sigtimedwait(&m_Pipe, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
        errno = savedErrno;
    }
    CThreadSigPipeHold(const CThreadSigPipeHold&) = delete;
    CThreadSigPipeHold& operator=(const CThreadSigPipeHold&) = delete;

private:
    static bool IsPending() {
        sigset_t pending;
        sigemptyset(&pending);
        return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t m_Pipe;
    sigset_t m_Previous;
    bool m_bHeld;
    bool m_bWasPending;
};

std::atomic<unsigned> g_uConnectTimeoutMs{CVXSDKWnd::DISPLAY_CONNECT_TIMEOUT_MS};

// What a connecting helper thread and the thread that waits for it share.
struct CConnectAttempt {
    std::mutex lock;
    std::condition_variable finished;
    bool bDone = false;
    // The waiting side has gone: the helper closes what it opened.
    bool bAbandoned = false;
    xcb_connection_t* pConnection = nullptr;
    int iScreen = 0;
};

// The helper's work: xcb_connect has no time-out of its own (it waits for
// the connect and for the server's answer to the setup as long as that
// takes), so it runs here while the thread that wants the connection waits
// a bounded time for it.
void RunConnectAttempt(std::shared_ptr<CConnectAttempt> attempt, std::string display) {
    // The setup is written on this thread: a server that has closed the
    // connection must not end the program with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        connection = nullptr;
    }
    std::lock_guard<std::mutex> hold(attempt->lock);
    if (attempt->bAbandoned) {
        if (connection) xcb_disconnect(connection);
    } else {
        attempt->pConnection = connection;
        attempt->iScreen = screen;
    }
    attempt->bDone = true;
    attempt->finished.notify_all();
}

// What the X server told a connection about windows: for each window looked
// up, its ancestors below the root and, once asked, its outer rectangle in
// root coordinates, so that asking again costs no round trip.
//
// An entry stays right because the connection watches (StructureNotify, this
// client's own event mask, which the window's owner does not see) the window
// and each ancestor before it asks about them: from then on any move,
// resize, reparent or destruction of one of them is reported to the
// connection as an event, and the event drops every entry whose chain holds
// that window, and stops watching the windows no entry needs any more. The
// connection's reader handles the events as they come, and the owner reads
// what the server has sent before it answers from here. Only complete
// answers are kept: a window that does not exist, or a walk cut short, is
// asked again next time. The entries belong to the connection and go with it.
class CWindowCache {
public:
    // Windows kept at most; the least recently used one goes first.
    static constexpr size_t CAPACITY = 64;

    struct SEntry {
        xcb_window_t window;
        std::vector<xcb_window_t> ancestors;  // parent first, the root left out
        bool bRectKnown;
        tagRECT rect;
        uint64_t uLastUse;
    };

    // The window's entry, or null.
    SEntry* Find(xcb_window_t window) {
        for (SEntry& entry : m_Entries) {
            if (entry.window != window) continue;
            entry.uLastUse = ++m_uClock;
            return &entry;
        }
        return nullptr;
    }

    // Asks the server to report changes of `window` to this connection. Sent
    // before the window is asked about, so no change after the answer goes
    // unreported.
    static void Watch(xcb_connection_t* connection, xcb_window_t window) {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    }

    // Keeps the window's ancestors (all of them watched); the window's
    // rectangle is not known yet.
    void Store(xcb_connection_t* connection, xcb_window_t window, const std::vector<xcb_window_t>& ancestors) {
        // Counted first: dropping an entry below must not stop watching a
        // window the new entry needs.
        ++m_Watched[window];
        for (xcb_window_t ancestor : ancestors) ++m_Watched[ancestor];
        for (size_t i = 0; i < m_Entries.size(); ++i) {
            if (m_Entries[i].window != window) continue;
            Remove(connection, i);
            break;
        }
        m_Entries.push_back(SEntry{window, ancestors, false, tagRECT{}, ++m_uClock});
        if (m_Entries.size() > CAPACITY) {
            size_t oldest = 0;
            for (size_t i = 1; i < m_Entries.size(); ++i)
                if (m_Entries[i].uLastUse < m_Entries[oldest].uLastUse) oldest = i;
            Remove(connection, oldest);
        }
    }

    // Stops watching windows of a walk that was not kept, unless an entry
    // needs them.
    void Unwatch(xcb_connection_t* connection, xcb_window_t window, const std::vector<xcb_window_t>& ancestors) {
        UnwatchIfUnused(connection, window);
        for (xcb_window_t ancestor : ancestors) UnwatchIfUnused(connection, ancestor);
    }

    // `changed` moved, was resized, reparented or destroyed: every entry
    // whose chain holds it goes.
    void Forget(xcb_connection_t* connection, xcb_window_t changed) {
        for (size_t i = m_Entries.size(); i-- > 0;) {
            const SEntry& entry = m_Entries[i];
            if (entry.window == changed ||
                std::find(entry.ancestors.begin(), entry.ancestors.end(), changed) != entry.ancestors.end()) {
                Remove(connection, i);
            }
        }
    }

    // The connection is gone, and what it watched with it.
    void Clear() {
        m_Entries.clear();
        m_Watched.clear();
    }

private:
    void Remove(xcb_connection_t* connection, size_t index) {
        SEntry entry = std::move(m_Entries[index]);
        m_Entries.erase(m_Entries.begin() + static_cast<std::ptrdiff_t>(index));
        Release(connection, entry.window);
        for (xcb_window_t ancestor : entry.ancestors) Release(connection, ancestor);
    }

    void Release(xcb_connection_t* connection, xcb_window_t window) {
        std::unordered_map<xcb_window_t, unsigned>::iterator watched = m_Watched.find(window);
        if (watched == m_Watched.end()) return;
        if (--watched->second > 0) return;
        m_Watched.erase(watched);
        UnwatchIfUnused(connection, window);
    }

    // The server sends an error (read and dropped with the events) when the
    // window has gone meanwhile.
    void UnwatchIfUnused(xcb_connection_t* connection, xcb_window_t window) {
        if (m_Watched.count(window)) return;
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &none);
    }

    std::vector<SEntry> m_Entries;
    // How many entries need each watched window.
    std::unordered_map<xcb_window_t, unsigned> m_Watched;
    uint64_t m_uClock = 0;
};

// The calling thread's connection to the display named by DISPLAY, shared by
// all its window operations: opened on first use, closed when it turns out
// broken (the server reset or went away), when DISPLAY names another display,
// and at the end of the thread.
//
// Each connection has a reader of its own, a thread that waits for what the
// server sends and handles it at once: a watched window's change drops what
// depended on it and stops the watching, so nothing piles up in the server
// (32 bytes per event, kept for as long as nobody reads them) while the
// owning thread does no window work, and its next operation has nothing
// old to go through. The reader and the owner's operations take turns under
// the connection's lock; the reader takes no signals.
class CThreadDisplay {
public:
    CThreadDisplay() = default;
    ~CThreadDisplay() {
        Drop();
        Abandon();
    }
    CThreadDisplay(const CThreadDisplay&) = delete;
    CThreadDisplay& operator=(const CThreadDisplay&) = delete;

    // The connection, or null when there is no display or it cannot be
    // reached. `fresh` tells whether this call opened it.
    xcb_connection_t* Get(bool& fresh) {
        fresh = false;
        const char* display = getenv("DISPLAY");
        if (!display || !*display) {
            Drop();
            Abandon();
            return nullptr;
        }
        if (m_pConnection && (m_sDisplay != display || xcb_connection_has_error(m_pConnection))) Drop();
        if (m_pConnection) return m_pConnection;

        // A connect that outlived its wait: until it ends the display counts
        // as unreachable, and no second one is started beside it.
        if (m_pPending) {
            if (m_sPendingDisplay != display) {
                Abandon();
            } else {
                xcb_connection_t* late = nullptr;
                int screen = 0;
                {
                    std::lock_guard<std::mutex> hold(m_pPending->lock);
                    if (!m_pPending->bDone) return nullptr;
                    late = m_pPending->pConnection;
                    screen = m_pPending->iScreen;
                    m_pPending->pConnection = nullptr;
                }
                m_pPending.reset();
                if (late) {
                    if (!Adopt(late, display, screen)) return nullptr;
                    fresh = true;
                    return m_pConnection;
                }
            }
        }

        std::shared_ptr<CConnectAttempt> attempt = std::make_shared<CConnectAttempt>();
        try {
            std::thread(RunConnectAttempt, attempt, std::string(display)).detach();
        } catch (const std::system_error&) {
            return nullptr;  // no thread to connect on: no display for now
        }
        xcb_connection_t* connection = nullptr;
        int screen = 0;
        {
            std::unique_lock<std::mutex> hold(attempt->lock);
            const std::chrono::milliseconds bound(g_uConnectTimeoutMs.load());
            if (!attempt->finished.wait_for(hold, bound, [&] { return attempt->bDone; })) {
                m_pPending = attempt;
                m_sPendingDisplay = display;
                return nullptr;
            }
            connection = attempt->pConnection;
            screen = attempt->iScreen;
            attempt->pConnection = nullptr;
        }
        if (!connection || !Adopt(connection, display, screen)) return nullptr;
        fresh = true;
        return m_pConnection;
    }

    // The root window of the display's default screen (XCB_WINDOW_NONE
    // without a connection).
    xcb_window_t DefaultRoot() const { return m_uDefaultRoot; }

    // What the server told the connection about windows.
    CWindowCache& Cache() { return m_Cache; }

    // Held by the owner's operations and by the reader while it handles
    // events: the cache and the reading of events are theirs in turn.
    std::mutex& Lock() { return m_Lock; }

    // Handles the events of the connection: those already read with
    // `readSocket` false, and also those the server has sent but that are
    // still in the socket with it true (without waiting for more). A change
    // of a window drops the cache entries it touches; anything else (the
    // events the server sends every client, errors of requests nobody waits
    // for) is dropped.
    void TakeEvents(bool readSocket) {
        if (!m_pConnection) return;
        for (;;) {
            xcb_generic_event_t* event =
                readSocket ? xcb_poll_for_event(m_pConnection) : xcb_poll_for_queued_event(m_pConnection);
            if (!event) break;
            xcb_window_t changed = XCB_WINDOW_NONE;
            switch (event->response_type & ~0x80) {
                case XCB_CONFIGURE_NOTIFY:
                    changed = reinterpret_cast<xcb_configure_notify_event_t*>(event)->window;
                    break;
                case XCB_REPARENT_NOTIFY:
                    changed = reinterpret_cast<xcb_reparent_notify_event_t*>(event)->window;
                    break;
                case XCB_DESTROY_NOTIFY:
                    changed = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
                    break;
                case XCB_GRAVITY_NOTIFY:
                    changed = reinterpret_cast<xcb_gravity_notify_event_t*>(event)->window;
                    break;
                default:
                    break;
            }
            free(event);
            if (changed != XCB_WINDOW_NONE) m_Cache.Forget(m_pConnection, changed);
        }
    }

    // Closes the connection; what it was told goes with it. Called without
    // the lock: the reader is woken (its socket shut) and waited for first.
    void Drop() {
        if (m_Reader.joinable()) {
            m_bStopReader.store(true);
            shutdown(xcb_get_file_descriptor(m_pConnection), SHUT_RDWR);
            m_Reader.join();
        }
        if (m_pConnection) xcb_disconnect(m_pConnection);
        m_pConnection = nullptr;
        m_uDefaultRoot = XCB_WINDOW_NONE;
        m_sDisplay.clear();
        m_Cache.Clear();
    }

private:
    // Takes the connection with a reader started for it; false (the
    // connection closed) when no thread can be started: no display for now.
    bool Adopt(xcb_connection_t* connection, const char* display, int screen) {
        m_pConnection = connection;
        m_Cache.Clear();  // a new connection watches nothing yet
        m_sDisplay = display;
        m_uDefaultRoot = XCB_WINDOW_NONE;
        xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; roots.rem > 0; ++i, xcb_screen_next(&roots)) {
            if (i == screen || m_uDefaultRoot == XCB_WINDOW_NONE) m_uDefaultRoot = roots.data->root;
            if (i == screen) break;
        }
        // The reader starts with every signal blocked (a new thread takes
        // its creator's mask), so no handler of the program runs on it and
        // a write to a closed connection cannot end the program.
        m_bStopReader.store(false);
        sigset_t all, previous;
        sigfillset(&all);
        const bool masked = pthread_sigmask(SIG_SETMASK, &all, &previous) == 0;
        bool started = true;
        try {
            m_Reader = std::thread(&CThreadDisplay::Read, this, connection);
        } catch (const std::system_error&) {
            started = false;
        }
        if (masked) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (!started) Drop();
        return started;
    }

    // The reader: waits until the server has sent something, then handles
    // the events under the lock and sends the requests that stop watching
    // changed windows. Ends when Drop shuts the socket, or when the
    // connection breaks (the owner's next operation finds it broken).
    void Read(xcb_connection_t* connection) {
        const int fd = xcb_get_file_descriptor(connection);
        for (;;) {
            pollfd ready = {fd, POLLIN, 0};
            if (poll(&ready, 1, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (m_bStopReader.load()) return;
            std::lock_guard<std::mutex> hold(m_Lock);
            if (m_bStopReader.load()) return;
            TakeEvents(true);
            xcb_flush(connection);
            if (xcb_connection_has_error(connection)) return;
        }
    }

    // Leaves a pending connect to its helper, which closes what it opens.
    void Abandon() {
        if (!m_pPending) return;
        {
            std::lock_guard<std::mutex> hold(m_pPending->lock);
            if (m_pPending->pConnection) xcb_disconnect(m_pPending->pConnection);
            m_pPending->pConnection = nullptr;
            m_pPending->bAbandoned = true;
        }
        m_pPending.reset();
        m_sPendingDisplay.clear();
    }

    xcb_connection_t* m_pConnection = nullptr;
    std::string m_sDisplay;  // the DISPLAY the connection was opened for
    xcb_window_t m_uDefaultRoot = XCB_WINDOW_NONE;
    std::shared_ptr<CConnectAttempt> m_pPending;
    std::string m_sPendingDisplay;
    CWindowCache m_Cache;
    std::mutex m_Lock;
    std::thread m_Reader;
    std::atomic<bool> m_bStopReader{false};
};

CThreadDisplay& ThreadDisplay() {
    thread_local CThreadDisplay display;
    return display;
}

// Runs `request` (which returns whether it succeeded) on the thread's
// connection, with its window cache under the connection's lock, and SIGPIPE
// held back from the thread. The events the server has sent so far are
// handled first, so the cache holds nothing the server has reported changed.
// A connection that fails under the request is closed; when it had been
// opened by an earlier operation (so it may simply be stale: the server was
// reset or restarted since), the request runs once more on a new one, as it
// would have run on a connection of its own.
template <class Request>
bool WithDisplay(Request request) {
    CThreadSigPipeHold sigPipeHold;
    CThreadDisplay& display = ThreadDisplay();
    for (;;) {
        bool fresh = false;
        xcb_connection_t* connection = display.Get(fresh);
        if (!connection) return false;
        bool ok = false;
        {
            std::lock_guard<std::mutex> hold(display.Lock());
            display.TakeEvents(true);
            if (!xcb_connection_has_error(connection)) {
                ok = request(connection, display.DefaultRoot(), display.Cache());
                // Events read while waiting for replies.
                display.TakeEvents(false);
            }
        }
        if (!xcb_connection_has_error(connection)) return ok;
        display.Drop();
        if (ok || fresh) return ok;
    }
}

// X window ids are 32 bits; a larger value names no window.
bool ToXWindow(unsigned long window, xcb_window_t& out) {
    if (window == 0 || window > UINT32_MAX) return false;
    out = static_cast<xcb_window_t>(window);
    return true;
}

}  // namespace

CVXSDKWnd::CVXSDKWnd() : m_hWnd(0) {}

CVXSDKWnd::CVXSDKWnd(unsigned long window) : m_hWnd(window) {
    InitParents();
}

void CVXSDKWnd::SetWindow(unsigned long window) {
    m_hWnd = window;
    m_Parents.clear();
    InitParents();
}

namespace {

enum class EWalk {
    Complete,  // up to the root
    Gone,      // the window does not exist (any more)
    CutShort,  // an ancestor's answer failed, or the connection broke
};

// The window's ancestors below the root, parent first: from the cache, or
// asked of the server one level per round trip, each window watched before
// it is asked about, and kept when the walk reached the root.
EWalk WalkAncestors(xcb_connection_t* connection, CWindowCache& cache, xcb_window_t window,
                    std::vector<xcb_window_t>& ancestors) {
    if (const CWindowCache::SEntry* known = cache.Find(window)) {
        ancestors = known->ancestors;
        return EWalk::Complete;
    }
    ancestors.clear();
    EWalk walk = EWalk::CutShort;
    xcb_window_t current = window;
    for (;;) {
        CWindowCache::Watch(connection, current);
        xcb_query_tree_reply_t* reply =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
        if (!reply) {
            if (current == window) walk = EWalk::Gone;
            break;
        }
        const xcb_window_t root = reply->root;
        const xcb_window_t parent = reply->parent;
        free(reply);
        if (parent == XCB_WINDOW_NONE || parent == root) {
            walk = EWalk::Complete;
            break;
        }
        // A tree has no cycles; a parent seen twice would mean a confused server.
        if (std::find(ancestors.begin(), ancestors.end(), parent) != ancestors.end()) break;
        ancestors.push_back(parent);
        current = parent;
    }
    // A walk cut short by a broken connection has not found the ancestors.
    if (walk == EWalk::Complete && xcb_connection_has_error(connection)) walk = EWalk::CutShort;
    if (walk == EWalk::Complete) {
        cache.Store(connection, window, ancestors);
    } else {
        cache.Unwatch(connection, window, ancestors);
    }
    return walk;
}

// The window's outer rectangle in root coordinates, asked of the server.
bool QueryWindowRect(xcb_connection_t* connection, xcb_window_t defaultRoot, xcb_window_t window, tagRECT& rect) {
    // Both questions go out at once, the translation to the root of the
    // default screen, where nearly every window is: one round trip.
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, window);
    const xcb_translate_coordinates_cookie_t originCookie =
        xcb_translate_coordinates(connection, window, defaultRoot, 0, 0);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, geometryCookie, nullptr);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(connection, originCookie, nullptr);
    if (!geometry) {
        free(origin);
        return false;
    }
    const int border = geometry->border_width;
    const long width = geometry->width;
    const long height = geometry->height;
    const xcb_window_t root = geometry->root;
    free(geometry);

    long x, y;
    if (origin && origin->same_screen && root == defaultRoot) {
        // The outer corner lies the border width up and left of the
        // inside's origin; the server's coordinates are 16 bits wide.
        x = static_cast<int16_t>(origin->dst_x - border);
        y = static_cast<int16_t>(origin->dst_y - border);
        free(origin);
    } else {
        // Another screen: ask its own root.
        free(origin);
        xcb_translate_coordinates_reply_t* translated = xcb_translate_coordinates_reply(
            connection,
            xcb_translate_coordinates(connection, window, root, static_cast<int16_t>(-border),
                                      static_cast<int16_t>(-border)),
            nullptr);
        if (!translated) return false;
        const bool sameScreen = translated->same_screen != 0;
        x = translated->dst_x;
        y = translated->dst_y;
        free(translated);
        if (!sameScreen) return false;
    }
    rect.left = x;
    rect.top = y;
    rect.right = x + width;
    rect.bottom = y + height;
    return true;
}

}  // namespace

void CVXSDKWnd::InitParents() {
    xcb_window_t window;
    if (!ToXWindow(m_hWnd, window)) return;
    WithDisplay([this, window](xcb_connection_t* connection, xcb_window_t, CWindowCache& cache) {
        std::vector<xcb_window_t> ancestors;
        WalkAncestors(connection, cache, window, ancestors);
        m_Parents.clear();
        m_Parents.insert(ancestors.begin(), ancestors.end());
        return !xcb_connection_has_error(connection);
    });
}

bool CVXSDKWnd::GetWindowRect(tagRECT& rect) const {
    xcb_window_t window;
    if (!ToXWindow(m_hWnd, window)) return false;
    return WithDisplay([window, &rect](xcb_connection_t* connection, xcb_window_t defaultRoot, CWindowCache& cache) {
        // The chain is walked (and watched) first, so that a move of the
        // window or of an ancestor after the rectangle's answer is reported.
        std::vector<xcb_window_t> ancestors;
        const EWalk walk = WalkAncestors(connection, cache, window, ancestors);
        if (walk == EWalk::Gone) return false;
        CWindowCache::SEntry* entry = walk == EWalk::Complete ? cache.Find(window) : nullptr;
        if (entry && entry->bRectKnown) {
            rect = entry->rect;
            return true;
        }
        tagRECT asked;
        if (!QueryWindowRect(connection, defaultRoot, window, asked)) return false;
        if (entry) {
            entry->rect = asked;
            entry->bRectKnown = true;
        }
        rect = asked;
        return true;
    });
}

namespace {

// value + offset, held to the int range.
int Offset(int value, long offset) {
    const long long sum = static_cast<long long>(value) + offset;
    if (sum > INT_MAX) return INT_MAX;
    if (sum < INT_MIN) return INT_MIN;
    return static_cast<int>(sum);
}

}  // namespace

void CVXSDKWnd::ScreenToClientOf(const tagRECT& rect, int& x, int& y) {
    x = Offset(x, -rect.left);
    y = Offset(y, -rect.top);
}

bool CVXSDKWnd::ScreenToClient(int& x, int& y) const {
    tagRECT rect;
    if (GetWindowRect(rect)) ScreenToClientOf(rect, x, y);
    return true;
}

bool CVXSDKWnd::ClientToScreen(int& x, int& y) const {
    tagRECT rect;
    if (GetWindowRect(rect)) {
        x = Offset(x, rect.left);
        y = Offset(y, rect.top);
    }
    return true;
}

bool CVXSDKWnd::IsParent(const unsigned long& window) const {
    return m_Parents.count(window) != 0;
}

namespace VXSDKWndTesting {
unsigned ThreadDisplayRequestMark() {
    CThreadSigPipeHold sigPipeHold;
    bool fresh = false;
    xcb_connection_t* connection = ThreadDisplay().Get(fresh);
    if (!connection) return 0;
    // A request without a reply: it waits in the output buffer and costs
    // no round trip.
    return xcb_no_operation(connection).sequence;
}

void SetDisplayConnectTimeout(unsigned milliseconds) {
    g_uConnectTimeoutMs.store(milliseconds ? milliseconds : CVXSDKWnd::DISPLAY_CONNECT_TIMEOUT_MS);
}
}  // namespace VXSDKWndTesting
