// The calling thread's X connection for the window handles: its connect with
// a bounded wait, its reader thread and its window cache. ThreadDisplay.h
// says which thread runs what, under which lock, and who owns what.
#include "ThreadDisplay.h"
#include "ThreadDisplayTesting.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "VXSDKWnd.h"

CThreadSigPipeHold::CThreadSigPipeHold() : m_bHeld(false), m_bWasPending(false) {
    sigemptyset(&m_Pipe);
    sigaddset(&m_Pipe, SIGPIPE);
    m_bWasPending = IsPending();
    m_bHeld = pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Previous) == 0;
}

CThreadSigPipeHold::~CThreadSigPipeHold() {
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

bool CThreadSigPipeHold::IsPending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

namespace {
// The wait for a new connection (CVXSDKWnd::DISPLAY_CONNECT_TIMEOUT_MS
// unless a test shortened it).
std::atomic<unsigned> g_uConnectTimeoutMs{CVXSDKWnd::DISPLAY_CONNECT_TIMEOUT_MS};
}  // namespace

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

namespace {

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

}  // namespace

CWindowCache::SEntry* CWindowCache::Find(xcb_window_t window) {
    for (SEntry& entry : m_Entries) {
        if (entry.window != window) continue;
        entry.uLastUse = ++m_uClock;
        return &entry;
    }
    return nullptr;
}

void CWindowCache::Watch(xcb_connection_t* connection, xcb_window_t window) {
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
}

void CWindowCache::Store(xcb_connection_t* connection, xcb_window_t window, const std::vector<xcb_window_t>& ancestors) {
    // Counted first: dropping the oldest entry below must not stop watching
    // a window the new entry needs.
    ++m_Watched[window];
    for (xcb_window_t ancestor : ancestors) ++m_Watched[ancestor];
    m_Entries.push_back(SEntry{window, ancestors, false, tagRECT{}, ++m_uClock});
    if (m_Entries.size() > CAPACITY) {
        size_t oldest = 0;
        for (size_t i = 1; i < m_Entries.size(); ++i)
            if (m_Entries[i].uLastUse < m_Entries[oldest].uLastUse) oldest = i;
        Remove(connection, oldest);
    }
}

void CWindowCache::Unwatch(xcb_connection_t* connection, xcb_window_t window, const std::vector<xcb_window_t>& ancestors) {
    UnwatchIfUnused(connection, window);
    for (xcb_window_t ancestor : ancestors) UnwatchIfUnused(connection, ancestor);
}

void CWindowCache::Forget(xcb_connection_t* connection, xcb_window_t changed) {
    for (size_t i = m_Entries.size(); i-- > 0;) {
        const SEntry& entry = m_Entries[i];
        if (entry.window == changed ||
            std::find(entry.ancestors.begin(), entry.ancestors.end(), changed) != entry.ancestors.end()) {
            Remove(connection, i);
        }
    }
}

void CWindowCache::Clear() {
    m_Entries.clear();
    m_Watched.clear();
}

void CWindowCache::Remove(xcb_connection_t* connection, size_t index) {
    SEntry entry = std::move(m_Entries[index]);
    m_Entries.erase(m_Entries.begin() + static_cast<std::ptrdiff_t>(index));
    Release(connection, entry.window);
    for (xcb_window_t ancestor : entry.ancestors) Release(connection, ancestor);
}

void CWindowCache::Release(xcb_connection_t* connection, xcb_window_t window) {
    std::unordered_map<xcb_window_t, unsigned>::iterator watched = m_Watched.find(window);
    if (watched == m_Watched.end()) return;
    if (--watched->second > 0) return;
    m_Watched.erase(watched);
    UnwatchIfUnused(connection, window);
}

void CWindowCache::UnwatchIfUnused(xcb_connection_t* connection, xcb_window_t window) {
    if (m_Watched.count(window)) return;
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &none);
}

CThreadDisplay::~CThreadDisplay() {
    Drop();
    Abandon();
}

xcb_connection_t* CThreadDisplay::Get(bool& fresh) {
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

void CThreadDisplay::TakeEvents(bool readSocket) {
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

void CThreadDisplay::Drop() {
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

bool CThreadDisplay::Adopt(xcb_connection_t* connection, const char* display, int screen) {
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

void CThreadDisplay::Read(xcb_connection_t* connection) {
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

void CThreadDisplay::Abandon() {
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

CThreadDisplay& ThreadDisplay() {
    thread_local CThreadDisplay display;
    return display;
}

namespace ThreadDisplayTesting {
unsigned RequestMark() {
    CThreadSigPipeHold sigPipeHold;
    bool fresh = false;
    xcb_connection_t* connection = ThreadDisplay().Get(fresh);
    if (!connection) return 0;
    // A request without a reply: it waits in the output buffer and costs
    // no round trip.
    return xcb_no_operation(connection).sequence;
}

void SetConnectTimeout(unsigned milliseconds) {
    g_uConnectTimeoutMs.store(milliseconds ? milliseconds : CVXSDKWnd::DISPLAY_CONNECT_TIMEOUT_MS);
}
}  // namespace ThreadDisplayTesting
