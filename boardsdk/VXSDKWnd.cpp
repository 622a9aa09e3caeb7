#include "VXSDKWnd.h"

#include <pthread.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>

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

// One connection to the default display for the length of one operation,
// with SIGPIPE held back from the thread from the connect to the disconnect.
class CDisplayConnection {
public:
    CDisplayConnection() : m_pConnection(nullptr) {
        // Without DISPLAY there is nothing to connect to.
        const char* display = getenv("DISPLAY");
        if (!display || !*display) return;
        m_pConnection = xcb_connect(nullptr, nullptr);
        if (m_pConnection && xcb_connection_has_error(m_pConnection)) {
            xcb_disconnect(m_pConnection);
            m_pConnection = nullptr;
        }
    }
    ~CDisplayConnection() {
        if (m_pConnection) xcb_disconnect(m_pConnection);
    }
    CDisplayConnection(const CDisplayConnection&) = delete;
    CDisplayConnection& operator=(const CDisplayConnection&) = delete;

    xcb_connection_t* Get() const { return m_pConnection; }

private:
    CThreadSigPipeHold m_SigPipeHold;  // first member: held before the connect, restored after the disconnect
    xcb_connection_t* m_pConnection;
};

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
    xcb_window_t current;
    if (!ToXWindow(m_hWnd, current)) return;
    CDisplayConnection display;
    xcb_connection_t* connection = display.Get();
    if (!connection) return;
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
}

bool CVXSDKWnd::GetWindowRect(tagRECT& rect) const {
    xcb_window_t window;
    if (!ToXWindow(m_hWnd, window)) return false;
    CDisplayConnection display;
    xcb_connection_t* connection = display.Get();
    if (!connection) return false;

    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry) return false;
    const int border = geometry->border_width;
    const long width = geometry->width;
    const long height = geometry->height;
    const xcb_window_t root = geometry->root;
    free(geometry);

    xcb_translate_coordinates_reply_t* translated = xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, window, root, static_cast<int16_t>(-border),
                                  static_cast<int16_t>(-border)),
        nullptr);
    if (!translated) return false;
    const bool sameScreen = translated->same_screen != 0;
    const long x = translated->dst_x;
    const long y = translated->dst_y;
    free(translated);
    if (!sameScreen) return false;

    rect.left = x;
    rect.top = y;
    rect.right = x + width;
    rect.bottom = y + height;
    return true;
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

bool CVXSDKWnd::ScreenToClient(int& x, int& y) const {
    tagRECT rect;
    if (GetWindowRect(rect)) {
        x = Offset(x, -rect.left);
        y = Offset(y, -rect.top);
    }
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
