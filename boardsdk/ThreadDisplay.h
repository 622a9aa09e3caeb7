// Each thread's connection to the X server, for the window handles
// (CVXSDKWnd): opened on first use, watched by a reader thread of its own,
// with a cache of what the server told it about windows.
//
// Threads: the owning thread (any thread that runs a window operation; its
// CThreadDisplay is thread_local and ends with it), one reader thread per
// open connection (started by Adopt, joined by Drop), and a detached helper
// thread per connect (xcb_connect has no time-out of its own, so it runs
// there while the owner waits at most g_uConnectTimeoutMs for it).
//
// Locks: CThreadDisplay::Lock() is the connection's lock: the owner's
// operations (WithDisplay) and the reader take turns under it, and the
// window cache and the reading of events are theirs only while they hold
// it. A connect's CConnectAttempt has a lock of its own between the helper
// and the owner; the two are never held together.
//
// Ownership: the owning thread's CThreadDisplay owns its connection, the
// reader and the cache; the cache's entries belong to the connection and go
// with it. A connect that outlives the owner's wait stays pending: the
// owner adopts its connection at a later operation, or abandons it (another
// DISPLAY, no DISPLAY, the end of the thread), after which the helper closes
// what it opens.
//
// Why XCB and these precautions: XCB reports a failed request as a failed
// reply, so no process-wide error handler can end the program; SIGPIPE is
// held back from every thread that writes to the connection, so a server
// that closes it makes the write fail and not the program end; the reader
// keeps the server's reports (32 bytes each) from piling up while the owner
// does no window work.
#pragma once

#include <signal.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "WinRecords.h"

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
    CThreadSigPipeHold();
    ~CThreadSigPipeHold();
    CThreadSigPipeHold(const CThreadSigPipeHold&) = delete;
    CThreadSigPipeHold& operator=(const CThreadSigPipeHold&) = delete;

private:
    static bool IsPending();

    sigset_t m_Pipe;
    sigset_t m_Previous;
    bool m_bHeld;
    bool m_bWasPending;
};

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
    SEntry* Find(xcb_window_t window);

    // Asks the server to report changes of `window` to this connection. Sent
    // before the window is asked about, so no change after the answer goes
    // unreported.
    static void Watch(xcb_connection_t* connection, xcb_window_t window);

    // Keeps the window's ancestors (all of them watched); the window's
    // rectangle is not known yet. The window has no entry: the one caller,
    // the walk of its ancestors, found none (Find) under the connection's
    // lock, which it holds until here, and only Store adds entries.
    void Store(xcb_connection_t* connection, xcb_window_t window, const std::vector<xcb_window_t>& ancestors);

    // Stops watching windows of a walk that was not kept, unless an entry
    // needs them.
    void Unwatch(xcb_connection_t* connection, xcb_window_t window, const std::vector<xcb_window_t>& ancestors);

    // `changed` moved, was resized, reparented or destroyed: every entry
    // whose chain holds it goes.
    void Forget(xcb_connection_t* connection, xcb_window_t changed);

    // The connection is gone, and what it watched with it.
    void Clear();

private:
    void Remove(xcb_connection_t* connection, size_t index);

    void Release(xcb_connection_t* connection, xcb_window_t window);

    // The server sends an error (read and dropped with the events) when the
    // window has gone meanwhile.
    void UnwatchIfUnused(xcb_connection_t* connection, xcb_window_t window);

    std::vector<SEntry> m_Entries;
    // How many entries need each watched window.
    std::unordered_map<xcb_window_t, unsigned> m_Watched;
    uint64_t m_uClock = 0;
};

// What a connecting helper thread and the thread that waits for it share.
struct CConnectAttempt;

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
    ~CThreadDisplay();
    CThreadDisplay(const CThreadDisplay&) = delete;
    CThreadDisplay& operator=(const CThreadDisplay&) = delete;

    // The connection, or null when there is no display or it cannot be
    // reached. `fresh` tells whether this call opened it.
    xcb_connection_t* Get(bool& fresh);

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
    void TakeEvents(bool readSocket);

    // Closes the connection; what it was told goes with it. Called without
    // the lock: the reader is woken (its socket shut) and waited for first.
    void Drop();

private:
    // Takes the connection with a reader started for it; false (the
    // connection closed) when no thread can be started: no display for now.
    bool Adopt(xcb_connection_t* connection, const char* display, int screen);

    // The reader: waits until the server has sent something, then handles
    // the events under the lock and sends the requests that stop watching
    // changed windows. Ends when Drop shuts the socket, or when the
    // connection breaks (the owner's next operation finds it broken).
    void Read(xcb_connection_t* connection);

    // Leaves a pending connect to its helper, which closes what it opens.
    void Abandon();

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

// The calling thread's connection (its CThreadDisplay, made on first use).
CThreadDisplay& ThreadDisplay();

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
