// X windows for the benchmarks that measure the board SDK's window handles:
// made through XCB by a connection of the benchmark's own, as another X
// client would make them.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace bench {

// A window of the default screen's visual below `parent`, not mapped.
inline xcb_window_t CreateXWindow(xcb_connection_t* x, const xcb_screen_t* screen, xcb_window_t parent, int left,
                                  int top, int width, int height) {
    const xcb_window_t window = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, parent, static_cast<int16_t>(left), static_cast<int16_t>(top),
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    return window;
}

// A round trip: every request sent before it has been handled by the server.
inline void SyncX(xcb_connection_t* x) { free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr)); }

}  // namespace bench
