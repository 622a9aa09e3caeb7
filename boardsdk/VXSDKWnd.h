// The SDK's window handle: an X11 window id with the set of its ancestors
// below the root window.
//
// The operations that talk to the X server use one connection per thread to
// the default display (from DISPLAY), so handles may be built on any thread
// and a message with many contacts costs no connect. A thread's connection is
// opened by its first operation, within DISPLAY_CONNECT_TIMEOUT_MS (a display
// that does not answer in that time counts as unreachable until the connect
// ends), and closed at the end of the thread, when DISPLAY names another
// display, and when it breaks: an operation that meets a broken connection
// that an earlier one opened (the server was reset or restarted) runs again
// on a new one. The connections go through XCB, which reports a failed
// request (for example a window id that no longer exists, or one that came
// from the board service) as a failed reply: such a call simply fails, and
// nothing can end the process the way Xlib's default error handler does.
// Nor can a server that closes the connection: SIGPIPE is held back from the
// calling thread during each operation (and from the thread that connects),
// so the write to a closed connection fails and the operation with it.
//
// Each thread's connection keeps what the server told it about windows (the
// ancestors and the rectangle of up to 64 recently used windows), so asking
// again about a window that did not change costs no round trip. The
// connection watches those windows and their ancestors for moves, resizes,
// reparenting and destruction; a change drops what depended on the window
// and ends the watching of what no kept window needs. A reader thread of
// the connection handles the server's reports as they arrive, so they never
// pile up in the server while the thread does no window work, and each
// answer from what was kept comes after every report the server had sent.
// Failed answers (no display, a window that does not exist) are not kept.
// The connection, its reader and its cache are in ThreadDisplay.h.
#pragma once

#include <set>

#include "WinRecords.h"

class CVXSDKWnd {
public:
    // How long an operation waits for a new connection to the display.
    static constexpr unsigned DISPLAY_CONNECT_TIMEOUT_MS = 1000;

    // Window 0 (empty), no ancestors.
    CVXSDKWnd();
    // Stores the id and builds the ancestor set as SetWindow does.
    explicit CVXSDKWnd(unsigned long window);

    // Stores the id and replaces the ancestor set with the window's
    // ancestors below the root (empty without a display or for an unknown
    // window).
    void SetWindow(unsigned long window);
    unsigned long GetWindow() const { return m_hWnd; }
    bool IsEmpty() const { return m_hWnd == 0; }
    // Sets the window to 0.
    void Empty() { m_hWnd = 0; }

    // Compare the window ids only.
    bool operator==(const CVXSDKWnd& other) const { return m_hWnd == other.m_hWnd; }
    bool operator!=(const CVXSDKWnd& other) const { return m_hWnd != other.m_hWnd; }

    // The window's outer rectangle (border included) in root-window
    // coordinates. False, with `rect` untouched, when there is no display,
    // the window does not exist or the coordinates cannot be translated.
    bool GetWindowRect(tagRECT& rect) const;
    // The point moved into the window whose rectangle (GetWindowRect) is
    // given, held to the int range.
    static void ScreenToClientOf(const tagRECT& rect, int& x, int& y);
    // Subtract / add the rectangle's left and top. The coordinates stay
    // unchanged when the rectangle cannot be obtained. Always return true.
    bool ScreenToClient(int& x, int& y) const;
    bool ClientToScreen(int& x, int& y) const;

    // Whether `window` is one of the ancestors.
    bool IsParent(const unsigned long& window) const;

    // The ancestor set, for callers that list it.
    const std::set<unsigned long>& GetParents() const { return m_Parents; }

private:
    // Walks from the window up to (not including) the root.
    void InitParents();

    unsigned long m_hWnd;
    std::set<unsigned long> m_Parents;
};
