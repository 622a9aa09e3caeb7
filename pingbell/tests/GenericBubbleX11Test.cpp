// The bubble window on a real X server with a compositing manager: each test
// process starts its own Xvfb (so screenshots and the pointer belong to this
// test alone) and xcompmgr, shows a bubble or the update panel over a coloured
// backdrop, takes a screenshot with ImageMagick's import and clicks with
// xdotool.
//
// A fading bubble is what the X server holds, not what Qt holds: it runs in a
// program of its own (the bubble peer, or main_test1), whose event loop
// nothing else wakes, and its _NET_WM_WINDOW_OPACITY is read through a second
// X connection of this process while it fades.
//
// Screenshots go to $PINGBELL_SCREENSHOT_DIR when set, otherwise to the test's
// private folder; each path is printed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

#include "BubbleRecords.h"
#include "ClickRecorder.h"
#include "GenericBubble.h"
#include "TestEnv.h"

#include "XServerSupport.h"

namespace {

::testing::Environment* const g_xserver = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the server held at one moment after the window was first seen.
struct Sample {
    long long ms;
    double opacity;
    bool viewable;
};

// The window's opacity 0.8 s (still rising) and 1.7 s (full: the fade-in is
// 100 steps of 15 ms) after it was first seen viewable. On a machine so
// loaded that the steps came late, the 1.7 s value must still be above the
// first and full must follow.
void ExpectRisesThenFull(CServerView& server, xcb_window_t w, Clock::time_point shown) {
    std::this_thread::sleep_until(shown + milliseconds(800));
    const double rising = server.OpacityFraction(w);
    std::this_thread::sleep_until(shown + milliseconds(1700));
    const double later = server.OpacityFraction(w);
    std::cout << "server opacity at 0.8 s: " << rising << ", at 1.7 s: " << later << std::endl;
    EXPECT_GT(rising, 0.1) << "the fade-in steps did not reach the X server";
    EXPECT_LT(rising, 1.0);
    if (later < 1.0) {
        EXPECT_GT(later, rising);
        const auto end = Clock::now() + milliseconds(10000);
        while (server.OpacityFraction(w) < 1.0 && Clock::now() < end) std::this_thread::sleep_for(milliseconds(10));
        std::cout << "full only after " << std::chrono::duration_cast<milliseconds>(Clock::now() - shown).count()
                  << " ms (a loaded machine)" << std::endl;
    }
    uint32_t value = 0;
    ASSERT_TRUE(server.Opacity(w, &value));
    EXPECT_EQ(value, CServerView::kFull);
}

// A program of its own, and its first viewable window as the server shows it
// (0 when none appeared), with the moment it was first seen.
struct CWatchedProgram {
    explicit CWatchedProgram(std::vector<std::string> argv) : process(std::move(argv)) {
        if (server.Ok() && process.Pid() > 0) window = server.WaitForWindowOf(process.Pid());
        shown = Clock::now();
    }
    CServerView server;
    CPeerProcess process;
    xcb_window_t window = 0;
    Clock::time_point shown;
};

bool NonDecreasing(const std::vector<double>& v) {
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] < v[i - 1]) return false;
    return true;
}

BubbleInfoType UpdateRecord() {

    BubbleInfoType info{};
    info.pfnClickCallback = RecordClick;
    info.iWidth = 390;
    info.iHeight = 210;
    info.iBubbleId = 6;
    info.iBoardNumber = 1;
    info.iExtraValue = 3;
    info.qsTitle = QStringLiteral("A firmware update is available");
    info.qsMessage = QStringLiteral("A newer firmware is available for your ORNEX Board interactive whiteboard.");
    info.qsDetail = QStringLiteral("Installed version 2.4.0, available version 2.6.1.");
    return info;
}

class BubbleX11 : public ::testing::Test {
protected:
    void SetUp() override { g_clicks = Clicks(); }
};

TEST_F(BubbleX11, BubbleRisesThenIsFullOnTheServerShowsTranslucentCornersAndStaysWithoutTimeOut) {
    CWatchedProgram peer({BUBBLE_PEER, "none"});
    CServerView& server = peer.server;
    const xcb_window_t w = peer.window;
    ASSERT_NE(w, 0u) << "the peer's bubble never became viewable";
    ExpectRisesThenFull(server, w, peer.shown);

    const QImage shot(Screenshot("bubble.png"));
    ASSERT_FALSE(shot.isNull());
    const QRect g = server.Geometry(w);
    // Right of the text inside the outline: the fill colour; the outermost
    // corner pixel: the backdrop through the translucent corner.
    EXPECT_TRUE(Near(shot.pixel(g.right() - 4, g.center().y()), QColor(255, 250, 205)))
        << std::hex << shot.pixel(g.right() - 4, g.center().y());
    EXPECT_TRUE(Near(shot.pixel(g.left() + 1, g.top() + 1), kBackdrop)) << std::hex << shot.pixel(g.left() + 1, g.top() + 1);
    EXPECT_TRUE(Near(shot.pixel(g.right() - 1, g.bottom() - 1), kBackdrop));
    // Near the top-right corner of the screen.
    EXPECT_EQ(g.top(), QGuiApplication::primaryScreen()->availableGeometry().top() + 5);
    EXPECT_EQ(g.height(), 90);
    // Time-out 2147483647: no hold timer, the bubble stays, fully opaque.
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_TRUE(server.Viewable(w));
    EXPECT_EQ(server.OpacityFraction(w), 1.0);
}

TEST_F(BubbleX11, BubbleHoldsThenFadesOutAndClosesStepByStepOnTheServer) {
    CWatchedProgram peer({BUBBLE_PEER, "1"});
    CServerView& server = peer.server;
    const xcb_window_t w = peer.window;
    const Clock::time_point shown = peer.shown;
    ASSERT_NE(w, 0u) << "the peer's bubble never became viewable";
    // Every change the server shows, until the window is unmapped (bounded).
    std::vector<double> seen{server.OpacityFraction(w)};
    Clock::time_point lastStep = Clock::now();
    bool closed = false;
    while (Clock::now() < shown + milliseconds(15000)) {
        if (!server.Viewable(w)) {
            closed = true;
            break;
        }
        const double now = server.OpacityFraction(w);
        if (now != seen.back()) {
            seen.push_back(now);
            lastStep = Clock::now();
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_TRUE(closed) << "the bubble was still mapped after 15 s; last opacity " << seen.back();
    const long long unmapAfterMs = std::chrono::duration_cast<milliseconds>(Clock::now() - lastStep).count();
    std::cout << "unmapped " << unmapAfterMs << " ms after the last opacity step seen (" << seen.back() << ")"
              << std::endl;
    // The close follows the last step at once (one 15 ms tick at most), and
    // reaches the server as the steps do: a generous bound for a loaded machine.
    EXPECT_LT(unmapAfterMs, 1000) << "the fade-out ended but the server kept the window mapped";
    // Up to full, then down towards 0, each way in many steps.
    const auto top = std::max_element(seen.begin(), seen.end());
    EXPECT_EQ(*top, 1.0);
    EXPECT_TRUE(NonDecreasing(std::vector<double>(seen.begin(), top + 1)));
    std::vector<double> down(top, seen.end());
    std::reverse(down.begin(), down.end());
    EXPECT_TRUE(NonDecreasing(down));
    EXPECT_GT(top - seen.begin(), 10) << "steps seen while rising";
    EXPECT_GT(seen.end() - top, 10) << "steps seen while falling";
    EXPECT_LT(seen.back(), 0.05);
}

// The sources' test entry shows its default bubble: it rises and is full on
// the server, has the default height, and the entry returns 0 once the
// bubble has faded out and closed.
TEST_F(BubbleX11, MainTest1ShowsOneDefaultBubble) {
    CWatchedProgram entry({MAIN_TEST1});
    CServerView& server = entry.server;
    const xcb_window_t w = entry.window;
    ASSERT_NE(w, 0u) << "main_test1 showed no window";
    ExpectRisesThenFull(server, w, entry.shown);
    EXPECT_EQ(server.ViewableWindowsOf(entry.process.Pid()).size(), 1u);
    const QRect g = server.Geometry(w);
    EXPECT_EQ(g.height(), 100);
    EXPECT_EQ(g.top(), QGuiApplication::primaryScreen()->availableGeometry().top() + 5);
    const QImage shot(Screenshot("main_test1.png"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(Near(shot.pixel(g.right() - 4, g.center().y()), QColor(255, 250, 205)));
    // 5 s held, then the fade-out.
    int code = -1;
    ASSERT_TRUE(entry.process.Wait(20000, &code)) << "main_test1 did not return after its bubble closed";
    EXPECT_EQ(code, 0);
}

TEST_F(BubbleX11, ClickOnTheBubbleCallsTheCallbackWithItsValues) {
    CGenericBubble bubble(NibRecord(kBubbleNoTimeOut, RecordClick), eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    SpinUntil([&] { return bubble.windowOpacity() >= 1.0; });
    const QLabel* message = bubble.findChild<QLabel*>(QStringLiteral("messageLabel"));
    Click(message->mapToGlobal(message->rect().center()));
    ASSERT_TRUE(SpinUntil([] { return g_clicks.calls > 0; }));
    EXPECT_EQ(g_clicks.calls, 1);
    EXPECT_EQ(g_clicks.id, 5);
    EXPECT_EQ(g_clicks.board, 0);
    EXPECT_EQ(g_clicks.extra, 77);
    EXPECT_FALSE(bubble.isVisible());
}

TEST_F(BubbleX11, UpdatePanelLaterClosesWithoutTheCallback) {
    CGenericBubble panel(UpdateRecord(), eBubbleStylePanel);
    panel.showBubble(0, 0, 0, 0, 0);
    ASSERT_TRUE(SpinUntil([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 1.0);
    const QImage shot(Screenshot("panel.png"));
    ASSERT_FALSE(shot.isNull());
    const QRect g = panel.frameGeometry();
    EXPECT_EQ(g.size(), QSize(390, 210));
    EXPECT_TRUE(Near(shot.pixel(g.left() + 8, g.top() + 100), QColor(0xf5, 0xa6, 0x23)));  // the strip
    EXPECT_TRUE(Near(shot.pixel(g.left() + 380, g.top() + 5), QColor(0xf2, 0xf2, 0xf2)));  // the panel

    const QPushButton* later = panel.findChild<QPushButton*>(QStringLiteral("laterButton"));
    Click(later->mapToGlobal(later->rect().center()));
    ASSERT_TRUE(SpinUntil([&] { return !panel.isVisible(); }));
    Settle();
    EXPECT_EQ(g_clicks.calls, 0);
}

TEST_F(BubbleX11, UpdatePanelUpdateNowCallsTheCallback) {
    CGenericBubble panel(UpdateRecord(), eBubbleStylePanel);
    panel.showBubble(0, 0, 0, 0, 0);
    ASSERT_TRUE(SpinUntil([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    const QPushButton* update = panel.findChild<QPushButton*>(QStringLiteral("updateButton"));
    Click(update->mapToGlobal(update->rect().center()));
    ASSERT_TRUE(SpinUntil([] { return g_clicks.calls > 0; }));
    EXPECT_EQ(g_clicks.id, 6);
    EXPECT_EQ(g_clicks.board, 1);
    EXPECT_EQ(g_clicks.extra, 3);
    EXPECT_FALSE(panel.isVisible());
}

}  // namespace
