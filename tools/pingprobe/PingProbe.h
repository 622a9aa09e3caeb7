// A responsiveness probe: pings a window's client with _NET_WM_PING (a
// WM_PROTOCOLS client message sent to the window; the client answers by
// sending it back to the root window) at a fixed period and records every
// round trip. A client whose GUI thread is busy answers late or not at all.
//
// "Frozen" time is the union of the intervals [sent, answered] of the pings
// whose round trip exceeds the freeze threshold (a ping never answered lasts
// until the end of the run); the longest freeze is the longest such joined
// interval. Pings overlap (one goes out every period however long the
// others take), so the union and not the sum of round trips is counted.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace pingprobe {

struct SPingResult {
    int iSent = 0;
    int iAnswered = 0;
    double dFrozenMs = 0;   // union of the slow pings' intervals
    double dLongestMs = 0;  // longest joined slow interval
    double dMaxRoundTripMs = 0;
    double dMedianRoundTripMs = 0;
};

class CPingProbe {
public:
    // Opens its own connection to `display` (null: $DISPLAY).
    explicit CPingProbe(const char* display = nullptr);
    ~CPingProbe();
    CPingProbe(const CPingProbe&) = delete;
    CPingProbe& operator=(const CPingProbe&) = delete;

    bool Ok() const { return m_pDisplay != nullptr; }
    Display* GetDisplay() const { return m_pDisplay; }

    // Every window of the tree whose _NET_WM_PID is `pid`.
    std::vector<Window> WindowsOfPid(long pid);
    // Whether the window lists _NET_WM_PING in its WM_PROTOCOLS.
    bool AdvertisesPing(Window window);
    // Whether the window exists, is viewable, and its parent (when
    // `docked`) is not the root window: embedded in a tray.
    bool IsShown(Window window);
    bool IsEmbedded(Window window);
    // Absolute geometry; false when the window is gone.
    bool Geometry(Window window, int* x, int* y, int* width, int* height);
    std::string Name(Window window);

    // Pings `window` every `periodMs` for `durationMs`; `tick` (when set) is
    // called about every 10 ms with the milliseconds since the start and may
    // end the run early by returning false.
    SPingResult Run(Window window, int durationMs, int periodMs = 100, int freezeMs = 250,
                    const std::function<bool(double)>& tick = std::function<bool(double)>());

private:
    Display* m_pDisplay = nullptr;
    Atom m_aProtocols = None, m_aPing = None, m_aPid = None;
};

}  // namespace pingprobe
