// A private X server for the notification program's window tests: each test
// process starts its own Xvfb (so screenshots and the pointer belong to this
// test alone) and xcompmgr, with a coloured backdrop behind the windows, and
// these helpers serve events, take screenshots and click. A binary registers
// the environment once:
//   ::testing::AddGlobalTestEnvironment(new XServerEnvironment);
//
// Screenshots go to $PINGBELL_SCREENSHOT_DIR when set, otherwise to the test's
// private folder; each path is printed.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "ProgramStartup.h"
#include "TestEnv.h"

inline void RegisterPictures() { Q_INIT_RESOURCE(pingbell); }


inline const QColor kBackdrop(70, 130, 180);

// True once a compositing manager owns the screen's selection.
inline bool CompositorRunning() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            free(owner);
            free(atom);
        }
    }
    xcb_disconnect(c);
    return owned;
}

class XServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_pXvfb.reset(new testenv::CXvfb());
        ASSERT_FALSE(m_pXvfb->Display().empty()) << "cannot start Xvfb";
        setenv("DISPLAY", m_pXvfb->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "pingbell_x11_tests";
        static char* argv[] = {name, nullptr};
        // As the programs do: no graphics driver (it leaks at its unload).
        PrepareQtPlatform();
        m_pApp = new QApplication(argc, argv);
        m_pCompositor = new QProcess;
        // It reports every window that goes away before it looked at it.
        m_pCompositor->setStandardOutputFile(QProcess::nullDevice());
        m_pCompositor->setStandardErrorFile(QProcess::nullDevice());
        m_pCompositor->start(QStringLiteral("xcompmgr"), QStringList());
        ASSERT_TRUE(m_pCompositor->waitForStarted(10000)) << "xcompmgr is missing (scripts/install-deps)";
        QElapsedTimer clock;
        clock.start();
        while (!CompositorRunning() && clock.elapsed() < 15000) QThread::msleep(20);
        ASSERT_TRUE(CompositorRunning()) << "xcompmgr did not take the compositing selection";
        RegisterPictures();
        // A coloured backdrop, so translucent corners show it and not the black root.
        m_pBackdrop = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        QPalette palette;
        palette.setColor(QPalette::Window, kBackdrop);
        m_pBackdrop->setPalette(palette);
        m_pBackdrop->setAutoFillBackground(true);
        m_pBackdrop->setGeometry(QGuiApplication::primaryScreen()->geometry());
        m_pBackdrop->show();
    }
    void TearDown() override {
        delete m_pBackdrop;
        if (m_pCompositor) {
            m_pCompositor->kill();
            m_pCompositor->waitForFinished(5000);
            delete m_pCompositor;
        }
        delete m_pApp;
        m_pXvfb.reset();
    }

private:
    std::unique_ptr<testenv::CXvfb> m_pXvfb;
    QApplication* m_pApp = nullptr;
    QProcess* m_pCompositor = nullptr;
    QWidget* m_pBackdrop = nullptr;
};

// Runs a real event loop (which flushes the X connection whenever it waits)
// until done() holds or the bound (not a timing assertion) passes.
inline bool SpinUntil(const std::function<bool()>& done, int boundMs = 15000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

inline void Settle() { SpinUntil([] { return false; }, 300); }

inline bool RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline QString Screenshot(const char* name) {
    const char* dir = getenv("PINGBELL_SCREENSHOT_DIR");
    const QString path = QString::fromStdString(dir && *dir ? std::string(dir) : testenv::Root()) +
                         QLatin1Char('/') + QLatin1String(name);
    Settle();
    EXPECT_TRUE(RunTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}));
    std::cout << "screenshot: " << path.toStdString() << std::endl;
    return path;
}

// A real pointer click at a global position.
inline void Click(const QPoint& at) {
    ASSERT_TRUE(RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                QString::number(at.x()), QString::number(at.y()),
                                                QStringLiteral("click"), QStringLiteral("1")}));
}

inline bool Near(QRgb pixel, const QColor& colour, int tolerance = 6) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}


// What the X server holds for the windows of a program, read through a
// connection of its own: Qt's connection is never touched, so reading neither
// flushes the program's requests nor wakes its event loop.
class CServerView {
public:
    // _NET_WM_WINDOW_OPACITY of a fully opaque window.
    static constexpr uint32_t kFull = 0xffffffffu;

    CServerView() : m_c(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(m_c)) return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_opacity = Atom("_NET_WM_WINDOW_OPACITY");
        m_pid = Atom("_NET_WM_PID");
    }
    ~CServerView() { xcb_disconnect(m_c); }
    CServerView(const CServerView&) = delete;
    CServerView& operator=(const CServerView&) = delete;

    bool Ok() const { return !xcb_connection_has_error(m_c) && m_opacity && m_pid; }

    // The opacity property as the server holds it; false when it is not set
    // (a window without it is shown fully opaque).
    bool Opacity(xcb_window_t w, uint32_t* value) {
        uint32_t v = 0;
        if (!Cardinal(w, m_opacity, &v)) return false;
        *value = v;
        return true;
    }
    // The opacity as a fraction; 1 when the property is not set.
    double OpacityFraction(xcb_window_t w) {
        uint32_t v = kFull;
        Opacity(w, &v);
        return v / static_cast<double>(kFull);
    }
    bool Viewable(xcb_window_t w) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return viewable;
    }
    // Position and size on the screen of a child of the root.
    QRect Geometry(xcb_window_t w) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
        const QRect r = g ? QRect(g->x, g->y, g->width, g->height) : QRect();
        free(g);
        return r;
    }
    // The viewable children of the root in the server's stacking order,
    // the lowest first.
    std::vector<xcb_window_t> StackingOrder() {
        std::vector<xcb_window_t> order;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        if (!tree) return order;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            if (Viewable(children[i])) order.push_back(children[i]);
        free(tree);
        return order;
    }
    // The viewable top-level windows of a process (by _NET_WM_PID).
    std::vector<xcb_window_t> ViewableWindowsOf(pid_t pid) {
        std::vector<xcb_window_t> found;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        if (!tree) return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            uint32_t owner = 0;
            if (Cardinal(children[i], m_pid, &owner) && owner == static_cast<uint32_t>(pid) && Viewable(children[i]))
                found.push_back(children[i]);
        }
        free(tree);
        return found;
    }
    // Polls (every 5 ms, up to the bound) for the first viewable window of a
    // process; 0 when none appeared.
    xcb_window_t WaitForWindowOf(pid_t pid, int boundMs = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        do {
            const std::vector<xcb_window_t> windows = ViewableWindowsOf(pid);
            if (!windows.empty()) return windows.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        return 0;
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(r);
        return atom;
    }
    bool Cardinal(xcb_window_t w, xcb_atom_t property, uint32_t* value) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ok = r && r->format == 32 && xcb_get_property_value_length(r) >= 4;
        if (ok) *value = *static_cast<const uint32_t*>(xcb_get_property_value(r));
        free(r);
        return ok;
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_opacity = XCB_ATOM_NONE;
    xcb_atom_t m_pid = XCB_ATOM_NONE;
};

// A program on the test's X server as its own process (posix_spawn: this
// process has threads), so that its event loop runs undisturbed by the test.
// Ended with SIGKILL unless it exited.
class CPeerProcess {
public:
    explicit CPeerProcess(std::vector<std::string> argv) : m_argv(std::move(argv)) {
        std::vector<char*> args;
        for (std::string& a : m_argv) args.push_back(&a[0]);
        args.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0) m_pid = -1;
    }
    ~CPeerProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // Waits up to the bound for the end; true with its exit code (128 + the
    // signal when a signal ended it).
    bool Wait(int boundMs, int* exitCode) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        do {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

private:
    std::vector<std::string> m_argv;
    pid_t m_pid = -1;
};

// A second connection of this process, for the window checks below.
inline CServerView& ServerView() {
    static CServerView view;
    return view;
}
// The opacity of a window of this process as the server holds it.
inline double ServerOpacity(const QWidget& w) {
    return ServerView().OpacityFraction(static_cast<xcb_window_t>(w.winId()));
}
