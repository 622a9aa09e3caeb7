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

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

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
        const std::string display = testenv::StartXvfb(&m_xvfb);
        ASSERT_FALSE(display.empty()) << "cannot start Xvfb";
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "pingbell_x11_tests";
        static char* argv[] = {name, nullptr};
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
        if (m_xvfb > 0) {
            kill(m_xvfb, SIGTERM);
            waitpid(m_xvfb, nullptr, 0);
        }
    }

private:
    pid_t m_xvfb = -1;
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

