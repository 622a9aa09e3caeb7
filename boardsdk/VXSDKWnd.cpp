#include "VXSDKWnd.h"

#include <pthread.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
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

// The calling thread's connection to the display named by DISPLAY, shared by
// all its window operations: opened on first use, closed when it turns out
// broken (the server reset or went away), when DISPLAY names another display,
// and at the end of the thread.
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
                    Adopt(late, display, screen);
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
        if (!connection) return nullptr;
        Adopt(connection, display, screen);
        fresh = true;
        return m_pConnection;
    }

    // The root window of the display's default screen (XCB_WINDOW_NONE
    // without a connection).
    xcb_window_t DefaultRoot() const { return m_uDefaultRoot; }

    // Closes the connection.
    void Drop() {
        if (m_pConnection) xcb_disconnect(m_pConnection);
        m_pConnection = nullptr;
        m_uDefaultRoot = XCB_WINDOW_NONE;
        m_sDisplay.clear();
    }

private:
    void Adopt(xcb_connection_t* connection, const char* display, int screen) {
        m_pConnection = connection;
        m_sDisplay = display;
        m_uDefaultRoot = XCB_WINDOW_NONE;
        xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; roots.rem > 0; ++i, xcb_screen_next(&roots)) {
            if (i == screen || m_uDefaultRoot == XCB_WINDOW_NONE) m_uDefaultRoot = roots.data->root;
            if (i == screen) break;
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
};

CThreadDisplay& ThreadDisplay() {
    thread_local CThreadDisplay display;
    return display;
}

// Runs `request` (which returns whether it succeeded) on the thread's
// connection with SIGPIPE held back from the thread. A connection that
// fails under the request is closed; when it had been opened by an earlier
// operation (so it may simply be stale: the server was reset or restarted
// since), the request runs once more on a new one, as it would have run on
// a connection of its own.
template <class Request>
bool WithDisplay(Request request) {
    CThreadSigPipeHold sigPipeHold;
    CThreadDisplay& display = ThreadDisplay();
    for (;;) {
        bool fresh = false;
        xcb_connection_t* connection = display.Get(fresh);
        if (!connection) return false;
        const bool ok = request(connection, display.DefaultRoot());
        // The connection asks for no events, but the server sends some to
        // every client (a changed keyboard mapping): they must not pile up.
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) free(event);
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

void CVXSDKWnd::InitParents() {
    xcb_window_t window;
    if (!ToXWindow(m_hWnd, window)) return;
    WithDisplay([this, window](xcb_connection_t* connection, xcb_window_t) {
        m_Parents.clear();
        xcb_window_t current = window;
        for (;;) {
            xcb_query_tree_reply_t* reply =
                xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
            if (!reply) break;  // the window does not exist (any more)
            const xcb_window_t root = reply->root;
            const xcb_window_t parent = reply->parent;
            free(reply);
            if (parent == XCB_WINDOW_NONE || parent == root) break;
            // A tree has no cycles; a parent seen twice would mean a confused server.
            if (!m_Parents.insert(parent).second) break;
            current = parent;
        }
        // A walk cut short by a broken connection has not found the ancestors.
        return !xcb_connection_has_error(connection);
    });
}

bool CVXSDKWnd::GetWindowRect(tagRECT& rect) const {
    xcb_window_t window;
    if (!ToXWindow(m_hWnd, window)) return false;
    return WithDisplay([window, &rect](xcb_connection_t* connection, xcb_window_t defaultRoot) {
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

namespace testseam {
void SetDisplayConnectTimeout(unsigned milliseconds) {
    g_uConnectTimeoutMs.store(milliseconds ? milliseconds : CVXSDKWnd::DISPLAY_CONNECT_TIMEOUT_MS);
}
}  // namespace testseam
