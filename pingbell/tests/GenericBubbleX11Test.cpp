// The bubble window on a real X server with a compositing manager: each test
// process starts its own Xvfb (so screenshots and the pointer belong to this
// test alone) and xcompmgr, shows a bubble or the update panel over a coloured
// backdrop, takes a screenshot with ImageMagick's import, clicks with xdotool
// and follows the fade through windowOpacity().
//
// Screenshots go to $PINGBELL_SCREENSHOT_DIR when set, otherwise to the test's
// private folder; each path is printed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <iostream>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "ClickRecorder.h"
#include "GenericBubble.h"
#include "TestEnv.h"

#include "XServerSupport.h"

namespace {

::testing::Environment* const g_xserver = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);


// Opacity values seen while serving events until done() holds.
std::vector<double> SampleOpacity(const QWidget& w, const std::function<bool()>& done) {
    std::vector<double> seen{w.windowOpacity()};
    SpinUntil([&] {
        if (w.windowOpacity() != seen.back()) seen.push_back(w.windowOpacity());
        return done();
    });
    return seen;
}

bool NonDecreasing(const std::vector<double>& v) {
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] < v[i - 1]) return false;
    return true;
}

BubbleInfoType NibRecord(int timeOut) {
    BubbleInfoType info{};
    info.pfnClickCallback = RecordClick;
    info.iHeight = 90;
    info.iTimeOut = timeOut;
    info.iBubbleId = 5;
    info.iExtraValue = 77;
    info.qsMessage = QStringLiteral(
        "Have you replaced your ORNEX Board interactive display frame pencil's nib to prevent damage to your "
        "flat-panel display?");
    info.qsIconPath = QStringLiteral(":/Images/warning_32x32.png");
    return info;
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

TEST_F(BubbleX11, BubbleFadesInShowsTranslucentCornersAndStaysWithoutTimeOut) {
    CGenericBubble bubble(NibRecord(kBubbleNoTimeOut), eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    ASSERT_TRUE(bubble.isVisible());
    const std::vector<double> seen = SampleOpacity(bubble, [&] { return bubble.windowOpacity() >= 1.0; });
    EXPECT_DOUBLE_EQ(seen.front(), 0.0);
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    EXPECT_GT(seen.size(), 10u) << "the fade-in goes in steps";
    EXPECT_TRUE(NonDecreasing(seen));
    // Time-out 2147483647: no hold timer, the bubble stays.
    EXPECT_FALSE(bubble.findChild<QTimer*>(QStringLiteral("holdTimer"))->isActive());
    EXPECT_FALSE(bubble.findChild<QTimer*>(QStringLiteral("fadeInTimer"))->isActive());

    const QImage shot(Screenshot("bubble.png"));
    ASSERT_FALSE(shot.isNull());
    const QRect g = bubble.frameGeometry();
    // Right of the text inside the outline: the fill colour; the outermost
    // corner pixel: the backdrop through the translucent corner.
    EXPECT_TRUE(Near(shot.pixel(g.right() - 4, g.center().y()), QColor(255, 250, 205)))
        << std::hex << shot.pixel(g.right() - 4, g.center().y());
    EXPECT_TRUE(Near(shot.pixel(g.left() + 1, g.top() + 1), kBackdrop)) << std::hex << shot.pixel(g.left() + 1, g.top() + 1);
    EXPECT_TRUE(Near(shot.pixel(g.right() - 1, g.bottom() - 1), kBackdrop));
    // Near the top-right corner of the screen.
    EXPECT_EQ(g.top(), QGuiApplication::primaryScreen()->availableGeometry().top() + 5);
    Settle();
    EXPECT_TRUE(bubble.isVisible());
}

TEST_F(BubbleX11, BubbleHoldsThenFadesOutAndCloses) {
    CGenericBubble bubble(NibRecord(1), eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    const std::vector<double> seen = SampleOpacity(bubble, [&] { return !bubble.isVisible(); });
    ASSERT_FALSE(bubble.isVisible());
    // Up to 1, then down towards 0.
    const auto top = std::max_element(seen.begin(), seen.end());
    EXPECT_DOUBLE_EQ(*top, 1.0);
    EXPECT_TRUE(NonDecreasing(std::vector<double>(seen.begin(), top + 1)));
    std::vector<double> down(top, seen.end());
    std::reverse(down.begin(), down.end());
    EXPECT_TRUE(NonDecreasing(down));
    EXPECT_GT(seen.end() - top, 10);
    EXPECT_LT(seen.back(), 0.05);
    EXPECT_EQ(g_clicks.calls, 0);
}

TEST_F(BubbleX11, ClickOnTheBubbleCallsTheCallbackWithItsValues) {
    CGenericBubble bubble(NibRecord(kBubbleNoTimeOut), eBubbleStyleIconLeft);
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
