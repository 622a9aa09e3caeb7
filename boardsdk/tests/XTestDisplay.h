// A test fixture with its own connection to the X server (Xvfb in CI), used
// to build windows for the SDK's window handles to look at. Tests skip when no
// display can be opened, except in CI, where one must be there.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

// The sockets open in this process: descriptor -> "socket:[inode]".
inline std::map<int, std::string> OpenSocketDescriptors() {
    std::map<int, std::string> sockets;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return sockets;
    while (dirent* entry = readdir(dir)) {
        char target[256];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (std::strncmp(target, "socket:", 7) == 0) sockets[std::atoi(entry->d_name)] = target;
    }
    closedir(dir);
    return sockets;
}

class XTestDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        // A busy X server can refuse a connection for a moment: try a few times.
        for (int attempt = 0; attempt < 10 && !m_pConnection; ++attempt) {
            m_pConnection = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(m_pConnection)) {
                xcb_disconnect(m_pConnection);
                m_pConnection = nullptr;
                usleep(100 * 1000);
            }
        }
        if (!m_pConnection) {
            const char* ci = getenv("CI");
            if (ci && *ci) FAIL() << "no X display in CI (run the tests under xvfb-run)";
            GTEST_SKIP() << "no X display";
        }
        m_pScreen = xcb_setup_roots_iterator(xcb_get_setup(m_pConnection)).data;
    }
    void TearDown() override {
        if (!m_pConnection) return;
        for (xcb_window_t window : m_Created) xcb_destroy_window(m_pConnection, window);
        Sync();
        xcb_disconnect(m_pConnection);
    }

    xcb_window_t Root() const { return m_pScreen->root; }

    xcb_window_t Create(xcb_window_t parent, int x, int y, int width, int height, int border) {
        const xcb_window_t window = xcb_generate_id(m_pConnection);
        xcb_create_window(m_pConnection, XCB_COPY_FROM_PARENT, window, parent, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                          static_cast<uint16_t>(border), XCB_WINDOW_CLASS_INPUT_OUTPUT, m_pScreen->root_visual, 0,
                          nullptr);
        m_Created.insert(window);
        Sync();
        return window;
    }

    void Destroy(xcb_window_t window) {
        xcb_destroy_window(m_pConnection, window);
        m_Created.erase(window);
        Sync();
    }

    // A round trip: every request sent before it has been handled by the server.
    void Sync() { free(xcb_get_input_focus_reply(m_pConnection, xcb_get_input_focus(m_pConnection), nullptr)); }

    xcb_connection_t* m_pConnection = nullptr;
    xcb_screen_t* m_pScreen = nullptr;
    std::set<xcb_window_t> m_Created;
};

