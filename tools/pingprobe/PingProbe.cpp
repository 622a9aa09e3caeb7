/*
 * Measures from outside how quickly an X client handles its messages, by sending numbered pings
 * and timing their return. The constructor connects and asks for the root window's events, which
 * is where answers arrive, so Run depends on that setup. The query methods share the same
 * connection and atoms and help a caller choose a window before Run. Run sends, ticks and collects
 * in a single loop, then turns the slow pings into joined intervals and the round trips into a
 * median and a maximum.
 */
#include "PingProbe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace pingprobe {

namespace {

using Clock = std::chrono::steady_clock;

// A window that vanishes between a query and the next request must not end
// the probe: X errors are ignored (the calls report failure instead).
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

double MsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

// When the display can't be opened the atoms stay None and the other methods have no connection to
// use, so check Ok() before calling them. The error handler is process-wide and stays installed
// after this object is gone.
CPingProbe::CPingProbe(const char* display) {
    m_pDisplay = XOpenDisplay(display);
    if (!m_pDisplay) return;
    XSetErrorHandler(IgnoreErrors);
    m_aProtocols = XInternAtom(m_pDisplay, "WM_PROTOCOLS", False);
    m_aPing = XInternAtom(m_pDisplay, "_NET_WM_PING", False);
    m_aPid = XInternAtom(m_pDisplay, "_NET_WM_PID", False);
    // The answers go to the root window, sent for the window manager's
    // masks: StructureNotify and SubstructureNotify are enough to receive
    // them (SubstructureRedirect belongs to a window manager).
    XSelectInput(m_pDisplay, DefaultRootWindow(m_pDisplay), StructureNotifyMask | SubstructureNotifyMask);
    // Waits until the server has processed the event selection, so that it is in force before Run
    // sends its first ping.
    XSync(m_pDisplay, False);
}

CPingProbe::~CPingProbe() {
    if (m_pDisplay) XCloseDisplay(m_pDisplay);
}

// Walks the tree from the root with an explicit stack. A window is found before its descendants,
// and of siblings the topmost comes first, because XQueryTree lists children bottom to top and the
// last one pushed is popped first.
std::vector<Window> CPingProbe::WindowsOfPid(long pid) {
    std::vector<Window> found;
    std::vector<Window> todo{DefaultRootWindow(m_pDisplay)};
    while (!todo.empty()) {
        const Window w = todo.back();
        todo.pop_back();
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_pDisplay, w, m_aPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            // Xlib hands back format 32 data as an array of longs, even where a long has 64 bits,
            // hence the cast to unsigned long.
            if (format == 32 && count == 1 && static_cast<long>(*reinterpret_cast<unsigned long*>(data)) == pid)
                found.push_back(w);
            XFree(data);
        }
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(m_pDisplay, w, &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i) todo.push_back(children[i]);
            if (children) XFree(children);
        }
    }
    return found;
}

// False also when the window has no WM_PROTOCOLS property or is gone.
bool CPingProbe::AdvertisesPing(Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(m_pDisplay, window, &protocols, &count)) return false;
    bool ping = false;
    for (int i = 0; i < count; ++i) ping = ping || protocols[i] == m_aPing;
    if (protocols) XFree(protocols);
    return ping;
}

// IsViewable requires that every ancestor is mapped too, so a mapped window inside a hidden parent
// doesn't count as shown. The parent's identity is left to IsEmbedded.
bool CPingProbe::IsShown(Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(m_pDisplay, window, &attributes) && attributes.map_state == IsViewable;
}

// Looks only at the direct parent. A failed query gives false, the same result as for a child of
// the root.
bool CPingProbe::IsEmbedded(Window window) {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(m_pDisplay, window, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    return parent != root;
}

bool CPingProbe::Geometry(Window window, int* x, int* y, int* width, int* height) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_pDisplay, window, &attributes)) return false;
    Window child;
    // The x and y in the attributes are relative to the parent, so the window's origin is
    // translated to root coordinates instead.
    if (!XTranslateCoordinates(m_pDisplay, window, attributes.root, 0, 0, x, y, &child)) return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

std::string CPingProbe::Name(Window window) {
    char* name = nullptr;
    if (!XFetchName(m_pDisplay, window, &name) || !name) return std::string();
    std::string result(name);
    XFree(name);
    return result;
}

// A slow tick delays the reading of answers and so lengthens the measured round trips; keep it
// short.
SPingResult CPingProbe::Run(Window window, int durationMs, int periodMs, int freezeMs,
                            const std::function<bool(double)>& tick) {
    SPingResult result;
    const Window root = DefaultRootWindow(m_pDisplay);
    const Clock::time_point start = Clock::now();
    // Holds unanswered pings only: an answer erases its entry, so a repeated answer is ignored and
    // what remains at the end was never answered.
    std::map<long, Clock::time_point> sent;  // ping number -> sent at
    std::vector<std::pair<double, double>> slow;  // [sent, answered] of slow pings, ms since start
    std::vector<double> roundTrips;
    long next = 1;
    Clock::time_point nextPing = start, nextTick = start;
    const Clock::time_point end = start + std::chrono::milliseconds(durationMs);
    bool stopped = false;
    while (!stopped) {
        const Clock::time_point now = Clock::now();
        if (now >= end) break;
        if (now >= nextPing) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = m_aProtocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(m_aPing);
            event.xclient.data.l[1] = next;  // the timestamp slot carries the ping's number
            event.xclient.data.l[2] = static_cast<long>(window);
            XSendEvent(m_pDisplay, window, False, NoEventMask, &event);
            XFlush(m_pDisplay);
            sent[next++] = now;
            ++result.iSent;
            // Advances from the planned time, not from now, so delays in the loop don't stretch
            // the average period.
            nextPing += std::chrono::milliseconds(periodMs);
        }
        if (tick && now >= nextTick) {
            if (!tick(MsBetween(start, now))) stopped = true;
            nextTick = now + std::chrono::milliseconds(10);
        }
        // Empties Xlib's own queue before the poll below, which sees only the socket and would
        // miss events already read from it.
        while (XPending(m_pDisplay)) {
            XEvent event;
            XNextEvent(m_pDisplay, &event);
            if (event.type != ClientMessage || event.xclient.message_type != m_aProtocols ||
                static_cast<Atom>(event.xclient.data.l[0]) != m_aPing || event.xclient.window != root)
                continue;
            // Drops answers whose number isn't outstanding, such as those to pings from a window
            // manager.
            auto it = sent.find(event.xclient.data.l[1]);
            if (it == sent.end()) continue;
            const Clock::time_point answered = Clock::now();
            const double rtt = MsBetween(it->second, answered);
            roundTrips.push_back(rtt);
            ++result.iAnswered;
            if (rtt > freezeMs) slow.emplace_back(MsBetween(start, it->second), MsBetween(start, answered));
            sent.erase(it);
        }
        pollfd fd{ConnectionNumber(m_pDisplay), POLLIN, 0};
        // The 5 ms limit keeps pings, ticks and the end of the run on time when no event arrives.
        poll(&fd, 1, 5);
    }
    const double endMs = MsBetween(start, Clock::now());
    // A ping still open counts only if it is already older than the threshold. With freezeMs 250
    // and an end at 1000 ms, one sent at 700 adds [700, 1000], while one sent at 800 is left out.
    for (const auto& entry : sent) {
        const double at = MsBetween(start, entry.second);
        if (endMs - at > freezeMs) slow.emplace_back(at, endMs);
    }
    std::sort(slow.begin(), slow.end());
    double from = -1, to = -1;
    // Joins overlapping or touching intervals, which needs them sorted by start. For example [100,
    // 500], [200, 600] and [900, 1200] become [100, 600] and [900, 1200]: 800 ms frozen, 500 ms
    // longest. A negative from means no interval is open yet.
    for (const auto& interval : slow) {
        if (from < 0 || interval.first > to) {
            if (from >= 0) {
                result.dFrozenMs += to - from;
                result.dLongestMs = std::max(result.dLongestMs, to - from);
            }
            from = interval.first;
            to = interval.second;
        } else {
            to = std::max(to, interval.second);
        }
    }
    // The last joined interval has no successor to close it, so it is added here.
    if (from >= 0) {
        result.dFrozenMs += to - from;
        result.dLongestMs = std::max(result.dLongestMs, to - from);
    }
    if (!roundTrips.empty()) {
        std::sort(roundTrips.begin(), roundTrips.end());
        result.dMaxRoundTripMs = roundTrips.back();
        // With an even count this takes the upper middle value: 10, 12, 15, 40 gives 15.
        result.dMedianRoundTripMs = roundTrips[roundTrips.size() / 2];
    }
    return result;
}

}  // namespace pingprobe
