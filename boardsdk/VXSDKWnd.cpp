#include "VXSDKWnd.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "ThreadDisplay.h"

namespace {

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
