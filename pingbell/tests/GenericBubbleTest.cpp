// The bubble window on the offscreen platform: record defaults, placement,
// geometry of both styles, the fade through windowOpacity(), clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ClickRecorder.h"
#include "ClickableQLabel.h"
#include "GenericBubble.h"
#include "RowPrinter.h"

// Drives bubbles by hand: a typical window test fills a record, builds a CGenericBubble, calls
// showBubble() and reads the window or its children, found by object name. No test runs an event
// loop, so timers are mostly just inspected; fades advance through Tick(), clicks come from
// Press() or a button's click(). The placement rules are static functions, tested with plain
// numbers. Shared state is the application font, put back after a change, and g_clicks, reset
// before clicks are counted. Q_INIT_RESOURCE must be expanded outside a namespace, hence this
// function before the unnamed one; it must run before a picture is loaded.
static void RegisterPictures() { Q_INIT_RESOURCE(pingbell); }

namespace {


// The starting point of the records here: a test sets just the fields it is about, and the bubble
// fills in its own defaults for the rest.
BubbleInfoType EmptyRecord() {
    BubbleInfoType info{};
    info.pfnClickCallback = nullptr;
    return info;
}

// sendEvent() delivers the press before it returns, so a test can check the result on the next
// line. The event stays owned by this function, which is why it may live on the stack. No release
// follows: the press alone has to act as the click.
void Press(QWidget* widget) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Calls the fade tick n times, as the fade timers would.
void Tick(CGenericBubble& bubble, int n) {
    // One call is one step of about 0.01 in opacity, so 50 calls reach about half and 100 a full
    // fade. As no timer fires in between, the count is exact.
    for (int i = 0; i < n; ++i) bubble.update();
}

class BubbleTest : public ::testing::Test {
protected:
    // Only tests on this fixture get this set-up. The parameterized fixtures derive from
    // TestWithParam instead, so those that need pictures or a fresh click count do it in their own
    // bodies.
    void SetUp() override {
        RegisterPictures();
        g_clicks = Clicks();
    }
    QRect Available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

// The width is read before showBubble(), because showing a classic bubble can set it anew from the
// message and the height, as the BubbleWidth cases show.
TEST_F(BubbleTest, EmptyRecordKeepsTheDefaults) {
    CGenericBubble bubble(EmptyRecord(), eBubbleStyleIconLeft);
    EXPECT_EQ(bubble.getWidth(), 200);
    EXPECT_EQ(bubble.getBubbleId(), 0);
    EXPECT_EQ(bubble.getBubbleBoardNumber(), 0);
    bubble.showBubble(0, 0, 0, 0, 0);
    EXPECT_EQ(bubble.height(), 100);
    // findChild() gives null for an unknown name, and the result is used at once. An object name
    // changed in the bubble has to be changed in these tests too.
    EXPECT_EQ(bubble.findChild<QLabel*>(QStringLiteral("messageLabel"))->text(), QStringLiteral("Message Text"));
    // The default time-out of 5 s after the fade-in.
    Tick(bubble, 100);
    EXPECT_EQ(bubble.findChild<QTimer*>(QStringLiteral("holdTimer"))->interval(), 5000);
}

// The panel style is used because it shows title, message and detail in three labels of their own
// and takes the record's width as it is. The values all differ, so two mixed-up fields would be
// noticed.
TEST_F(BubbleTest, RecordValuesAreCopied) {
    BubbleInfoType info = EmptyRecord();
    info.iBubbleId = 10;
    info.iBoardNumber = 3;
    info.iWidth = 390;
    info.iHeight = 210;
    info.qsTitle = QStringLiteral("T");
    info.qsMessage = QStringLiteral("M");
    info.qsDetail = QStringLiteral("D");
    CGenericBubble panel(info, eBubbleStylePanel);
    EXPECT_EQ(panel.getWidth(), 390);
    EXPECT_EQ(panel.getBubbleId(), 10);
    EXPECT_EQ(panel.getBubbleBoardNumber(), 3);
    panel.showBubble(0, 0, 0, 0, 0);
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), QStringLiteral("T"));
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("panelMessageLabel"))->text(), QStringLiteral("M"));
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("detailLabel"))->text(), QStringLiteral("D"));
}

// The automatic placement as numbers: available area, r1..r4, count, width.
struct PlacementCase {
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters, digits and underscores.
    const char* name;
    QRect available;
    // With a board, the expected x is r4 - width - 25. r3 varies between the rows but enters none
    // of the expected results.
    int r1, r2, r3, r4, count, width;
    QPoint expect;
};
// GoogleTest finds this through the argument's namespace, so it has to stand in the same namespace
// as the type. Without it a failing row would be printed as raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }
class BubblePlacement : public ::testing::TestWithParam<PlacementCase> {};
TEST_P(BubblePlacement, Rule) {
    const PlacementCase& c = GetParam();
    // Despite its name the function returns a point, the bubble's top left corner. It is static
    // and takes the screen area as an argument, so displays of any layout can be tried without a
    // window.
    EXPECT_EQ(CGenericBubble::GetTaskbarRect(c.available, c.r1, c.r2, c.r3, c.r4, c.count, c.width), c.expect);
}
// SpanEqualsWidth: |1280| + |0| is the width 1280, so y = 0 + 5 and x = 1280 - 200 - 25 = 1055.
// OffByOne has a sum of 1279, so y = 10 + 25 = 35. NoBoardOffsetArea: right is 100 + 1180 - 1 =
// 1279, so x = (1279 - 100) - 24 - 200 = 955; the area's left is not added back.
INSTANTIATE_TEST_SUITE_P(Numbers, BubblePlacement, ::testing::Values(
    // |r4| + |r2| equals the available width (right - left + 1): y = top + 5.
    PlacementCase{"SpanEqualsWidth", QRect(0, 0, 1280, 1024), 0, 0, 1024, 1280, 1, 200, QPoint(1055, 5)},
    PlacementCase{"SpanEqualsWidthNegative", QRect(0, 40, 1280, 984), 7, -1280, 1024, 0, 2, 300, QPoint(-325, 45)},
    PlacementCase{"SpanEqualsWidthTopBar", QRect(0, 30, 1920, 1050), 0, 0, 1080, 1920, 1, 250, QPoint(1645, 35)},
    // Not equal: y = r1 + 25.
    PlacementCase{"SecondDisplay", QRect(0, 0, 1280, 1024), 100, 1280, 1124, 2560, 2, 200, QPoint(2335, 125)},
    PlacementCase{"OffByOne", QRect(0, 0, 1280, 1024), 10, 0, 1024, 1279, 1, 200, QPoint(1054, 35)},
    PlacementCase{"NegativeTop", QRect(0, 0, 1280, 1024), -600, 0, 0, 800, 1, 100, QPoint(675, -575)},
    // No connected board: x = (right - left) - 24 - width, y = top + 5; r1..r4 unused.
    PlacementCase{"NoBoard", QRect(0, 0, 1280, 1024), 0, 0, 0, 0, 0, 200, QPoint(1055, 5)},
    PlacementCase{"NoBoardOffsetArea", QRect(100, 30, 1180, 994), 1, 2, 3, 4, 0, 200, QPoint(955, 35)},
    PlacementCase{"NegativeCountAsNone", QRect(0, 0, 800, 600), 500, 500, 500, 500, -1, 150, QPoint(625, 5)}),
    [](const auto& info) { return std::string(info.param.name); });

// Battery bubbles of boards on one display: a new one goes below those in
// its way, 5 pixels apart, and a column further left when the area's bottom
// is reached.
struct StackCase {
    const char* name;
    // The place and size the new bubble would have if nothing were in its way. The search moves it
    // but keeps its size.
    QRect wanted;
    std::vector<QRect> occupied;
    QRect available;
    QPoint expect;
};
void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }
class BubbleStack : public ::testing::TestWithParam<StackCase> {};
TEST_P(BubbleStack, KeepsClearOfTheOthers) {
    const StackCase& c = GetParam();
    const QVector<QRect> occupied(c.occupied.begin(), c.occupied.end());
    const QPoint at = CGenericBubble::StackedPosition(c.wanted, occupied, c.available);
    EXPECT_EQ(at, c.expect);
    // The overlap check is left out when the place did not move, since NoRoomAnywhere returns the
    // wanted place although another bubble covers it.
    if (c.expect != c.wanted.topLeft()) {
        for (const QRect& other : c.occupied) EXPECT_FALSE(QRect(at, c.wanted.size()).intersects(other)) << other.y();
    }
}
// BelowOne: the other bubble ends at 5 + 90 = 95, and 5 pixels more give y = 100. TouchingIsApart:
// the other covers rows 5 to 94, so a start at 95 counts as free without a gap. NextColumn: 100 is
// taken and 195 lies below the area, so y goes back to 5 and x is 980 - 5 - 200 = 775, measured
// from the leftmost bubble in the way. NoRoomAnywhere: 100 is too low and 100 - 5 - 200 = -105 is
// left of the area, so the wanted place stays.
INSTANTIATE_TEST_SUITE_P(Places, BubbleStack, ::testing::Values(
    StackCase{"Free", QRect(1000, 5, 200, 90), {}, QRect(0, 0, 1280, 1024), QPoint(1000, 5)},
    StackCase{"OtherElsewhere", QRect(1000, 5, 200, 90), {QRect(100, 5, 200, 90)}, QRect(0, 0, 1280, 1024),
              QPoint(1000, 5)},
    StackCase{"BelowOne", QRect(1000, 5, 200, 90), {QRect(1050, 5, 150, 90)}, QRect(0, 0, 1280, 1024),
              QPoint(1000, 100)},
    StackCase{"BelowTwoInAnyOrder", QRect(1000, 5, 200, 90), {QRect(1000, 100, 200, 90), QRect(1000, 5, 200, 90)},
              QRect(0, 0, 1280, 1024), QPoint(1000, 195)},
    StackCase{"IntoAGap", QRect(1000, 5, 200, 90), {QRect(1000, 5, 200, 90), QRect(1000, 300, 200, 90)},
              QRect(0, 0, 1280, 1024), QPoint(1000, 100)},
    StackCase{"TouchingIsApart", QRect(1000, 95, 200, 90), {QRect(1000, 5, 200, 90)}, QRect(0, 0, 1280, 1024),
              QPoint(1000, 95)},
    StackCase{"NextColumn", QRect(1000, 5, 200, 90), {QRect(1000, 5, 200, 90), QRect(980, 100, 220, 90)},
              QRect(0, 0, 1280, 190), QPoint(775, 5)},
    StackCase{"NoRoomAnywhere", QRect(100, 5, 200, 90), {QRect(100, 5, 200, 90)}, QRect(50, 0, 300, 100),
              QPoint(100, 5)}),
    [](const auto& info) { return std::string(info.param.name); });

struct GivenPositionCase {
    int x, y;
};
// These rows have no name, so a failing one is told by its values.
void PrintTo(const GivenPositionCase& c, std::ostream* os) { rowprint::Fields(os, "x", c.x, "y", c.y); }
class BubbleGivenPosition : public ::testing::TestWithParam<GivenPositionCase> {};
TEST_P(BubbleGivenPosition, UsedAsIs) {
    BubbleInfoType info = EmptyRecord();
    info.iX = GetParam().x;
    info.iY = GetParam().y;
    for (int style : {int(eBubbleStyleIconLeft), int(eBubbleStylePanel)}) {
        CGenericBubble bubble(info, style);
        // The arguments describe a board, so an automatic placement would have something to work
        // with; the record's own position has to win over it in both styles.
        bubble.showBubble(100, 200, 300, 400, 1);
        EXPECT_EQ(bubble.pos(), QPoint(GetParam().x, GetParam().y)) << "style " << style;
    }
}
// The rows with a single zero matter: one coordinate of 0 is still a given position and must not
// switch to automatic placement. Negative values are used as they are, too.
INSTANTIATE_TEST_SUITE_P(Positions, BubbleGivenPosition, ::testing::Values(
    GivenPositionCase{40, 50}, GivenPositionCase{40, 0}, GivenPositionCase{0, 50}, GivenPositionCase{-20, 700}));

TEST_F(BubbleTest, AutomaticPositionOnTheScreen) {
    const QRect area = Available();
    CGenericBubble none(EmptyRecord(), eBubbleStyleIconLeft);
    none.showBubble(0, 0, 0, 0, 0);
    // The expected place uses the bubble's width after showing, because the message may have
    // changed it from the default.
    EXPECT_EQ(none.pos(), QPoint((area.right() - area.left()) - 24 - none.width(), area.top() + 5));
    // With left at 0 the right side sits 25 pixels left of the area's right side.
    if (area.left() == 0) {
        // QRect::right() is the last pixel inside, hence the + 1 on both sides. For an area 800
        // wide, x is 799 - 24 - width, so the bubble ends at 775 = 800 - 25. The rule does not add
        // the area's left, so this holds only when that is 0.
        EXPECT_EQ(none.geometry().right() + 1, area.right() + 1 - 25);
    }

    CGenericBubble board(EmptyRecord(), eBubbleStyleIconLeft);
    // r2 = 0 and r4 = the area's width make the span equal to the width, so y comes from the
    // area's top. r1 = 10 would give 35 if the other branch were taken.
    board.showBubble(10, 0, 0, area.width(), 1);
    EXPECT_EQ(board.pos(), QPoint(area.width() - board.width() - 25, area.top() + 5));
}

// Classic width: lines = height / line height, minus 2 when above 2, at least 1.
struct WidthCase {
    const char* name;
    int heightInLines;  // the record's height in line heights (0: half a line)
    int expectLines;
};
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }
class BubbleWidth : public ::testing::TestWithParam<WidthCase> {};
TEST_P(BubbleWidth, FromTheMessageAndTheHeight) {
    QFont font = QApplication::font();
    font.setPixelSize(12);
    // The font belongs to the whole process, so the old one is kept for the last line of the test.
    // The checks in between are EXPECT, not ASSERT, so that a failure still reaches that line.
    const QFont saved = QApplication::font();
    // Must come before the bubble is built, so that bubble and test measure the message with the
    // same font.
    QApplication::setFont(font);
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    BubbleInfoType info = EmptyRecord();
    info.qsMessage = QStringLiteral("Your next screen touch will be a middle-click.");
    // Half a line is a height above zero that still divides to 0 lines, which reaches the lower
    // limit of 1.
    info.iHeight = GetParam().heightInLines ? GetParam().heightInLines * lineHeight : lineHeight / 2;
    CGenericBubble bubble(info, eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    // The division is in whole pixels, as in the bubble, and 100 is the allowance without an icon.
    // The test with icons expects the pixmap's width plus 120 instead.
    const int expected = metrics.horizontalAdvance(info.qsMessage) / GetParam().expectLines + 100;
    EXPECT_EQ(bubble.getWidth(), expected);
    EXPECT_EQ(bubble.size(), QSize(expected, info.iHeight));
    EXPECT_EQ(bubble.minimumSize(), bubble.maximumSize());  // fixed size
    QApplication::setFont(saved);
}
// Six lines leave 4 and three leave 1, but two stay 2. So a bubble three lines high is wider than
// one of two lines, as its message is counted on a single line.
INSTANTIATE_TEST_SUITE_P(Heights, BubbleWidth, ::testing::Values(
    WidthCase{"SixLines", 6, 4}, WidthCase{"ThreeLines", 3, 1}, WidthCase{"TwoLines", 2, 2},
    WidthCase{"OneLine", 1, 1}, WidthCase{"HalfALine", 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct IconCase {
    const char* path;
    // 75 x 75 is an upper limit: the 32 and 48 pixel pictures keep their size, and the 128 pixel
    // one is scaled down to 75.
    int pixmapWidth;  // the icon's pixmap for 75 x 75
};
void PrintTo(const IconCase& c, std::ostream* os) {
    rowprint::Fields(os, "path", c.path, "pixmapWidth", c.pixmapWidth);
}
class BubbleIcon : public ::testing::TestWithParam<IconCase> {};
TEST_P(BubbleIcon, AllowanceIsPixmapWidthPlus120) {
    RegisterPictures();
    BubbleInfoType info = EmptyRecord();
    info.qsIconPath = QLatin1String(GetParam().path);
    info.iHeight = 90;
    CGenericBubble bubble(info, eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    const QLabel* icon = bubble.findChild<QLabel*>(QStringLiteral("iconLabel"));
    ASSERT_NE(icon, nullptr);
    // A picture path that cannot be loaded gives a null pixmap; stopping here keeps that apart
    // from a wrong width.
    ASSERT_FALSE(icon->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(icon->pixmap(Qt::ReturnByValue).width(), GetParam().pixmapWidth);
    const QFontMetrics metrics(QApplication::font());
    // The line rule of the width test again, now with the application's own font. With a line
    // height of 15, for example, 90 / 15 = 6 lines, of which 4 count. The record has no message,
    // so the default text is measured.
    int lines = 90 / metrics.height();
    lines = lines > 2 ? lines - 2 : std::max(lines, 1);
    EXPECT_EQ(bubble.getWidth(), metrics.horizontalAdvance(QStringLiteral("Message Text")) / lines + GetParam().pixmapWidth + 120);
    // Icon left of the message in style 0.
    EXPECT_LT(icon->geometry().center().x(), bubble.findChild<QLabel*>(QStringLiteral("messageLabel"))->geometry().left());
}
INSTANTIATE_TEST_SUITE_P(Pictures, BubbleIcon, ::testing::Values(
    IconCase{":/Images/warning_32x32.png", 32}, IconCase{":/Images/batteryS1.png", 48},
    IconCase{":/Images/MouseLeft_48.png", 48}, IconCase{":/Images/MouseMiddle_48.png", 48},
    IconCase{":/Images/MouseRight_48.png", 48}, IconCase{":/Images/FerrypadMuteIcon_48.png", 48},
    IconCase{":/Images/board_lock_128x128.png", 75}));

TEST_F(BubbleTest, TextAboveTheIconInStyleOne) {
    BubbleInfoType info = EmptyRecord();
    info.qsIconPath = QStringLiteral(":/Images/warning_32x32.png");
    info.iHeight = 160;
    CGenericBubble bubble(info, eBubbleStyleTextAbove);
    bubble.showBubble(0, 0, 0, 0, 0);
    const QLabel* icon = bubble.findChild<QLabel*>(QStringLiteral("iconLabel"));
    const QLabel* text = bubble.findChild<QLabel*>(QStringLiteral("messageLabel"));
    // bottom() is the last row inside the label, so a strict "less than" means that the two do not
    // share a row.
    EXPECT_LT(text->geometry().bottom(), icon->geometry().top());
}

TEST_F(BubbleTest, WindowFlagsAndTranslucency) {
    CGenericBubble bubble(EmptyRecord(), eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    EXPECT_TRUE(bubble.isVisible());
    // Qt::ToolTip is made of several bits, some shared with other window types. Masking the flags
    // with it would also succeed for an ordinary window, so the type is compared as a whole.
    EXPECT_EQ(bubble.windowType(), Qt::ToolTip);
    EXPECT_TRUE(bubble.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(bubble.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(bubble.testAttribute(Qt::WA_TranslucentBackground));
    CGenericBubble panel(EmptyRecord(), eBubbleStylePanel);
    panel.showBubble(0, 0, 0, 0, 0);
    EXPECT_EQ(panel.windowType(), Qt::ToolTip);
    EXPECT_FALSE(panel.testAttribute(Qt::WA_TranslucentBackground));
}

// Walks one bubble through its whole life. Exactly one of the three timers should run in each
// phase: fade-in, hold, fade-out. The full fade-in is 100 ticks of 15 ms, so 1.5 s.
TEST_F(BubbleTest, FadeInHoldFadeOutThroughWindowOpacity) {
    BubbleInfoType info = EmptyRecord();
    info.iTimeOut = 7;
    CGenericBubble bubble(info, eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    QTimer* fadeIn = bubble.findChild<QTimer*>(QStringLiteral("fadeInTimer"));
    QTimer* fadeOut = bubble.findChild<QTimer*>(QStringLiteral("fadeOutTimer"));
    QTimer* hold = bubble.findChild<QTimer*>(QStringLiteral("holdTimer"));
    ASSERT_TRUE(fadeIn && fadeOut && hold);
    EXPECT_TRUE(fadeIn->isActive());
    EXPECT_EQ(fadeIn->interval(), 15);
    EXPECT_FALSE(hold->isActive());
    EXPECT_DOUBLE_EQ(bubble.windowOpacity(), 0.0);
    Tick(bubble, 50);
    // QWidget keeps the opacity in steps of 1/255, so 0.5 reads back as 127/255, about 0.498. The
    // checks of opacity levels therefore allow a small difference.
    EXPECT_NEAR(bubble.windowOpacity(), 0.5, 0.02);
    EXPECT_TRUE(fadeIn->isActive());
    Tick(bubble, 50);  // 100 ticks: fully opaque, holding
    EXPECT_NEAR(bubble.windowOpacity(), 1.0, 0.011);
    EXPECT_FALSE(fadeIn->isActive());
    EXPECT_TRUE(hold->isActive());
    EXPECT_EQ(hold->interval(), 7000);
    // While holding, further ticks change nothing.
    Tick(bubble, 5);
    EXPECT_NEAR(bubble.windowOpacity(), 1.0, 0.011);

    // Called by hand to end the hold, as the hold timer cannot fire without an event loop.
    bubble.startFade();
    EXPECT_FALSE(hold->isActive());
    EXPECT_TRUE(fadeOut->isActive());
    EXPECT_EQ(fadeOut->interval(), 15);
    Tick(bubble, 50);
    EXPECT_NEAR(bubble.windowOpacity(), 0.5, 0.02);
    EXPECT_TRUE(bubble.isVisible());
    int ticks = 0;
    // The limit of 60 ends the loop if the bubble never closes. With the 50 ticks above, at least
    // 50 more are required below, so closing before the fade-out's 100th tick fails the test.
    while (bubble.isVisible() && ticks < 60) {
        bubble.update();
        ++ticks;
    }
    EXPECT_FALSE(bubble.isVisible());  // closed (hidden, not deleted)
    EXPECT_FALSE(fadeOut->isActive());
    EXPECT_GE(ticks, 50);
}

// After a complete fade-in neither timer may be running: the bubble then stays until something
// else ends it, such as a click or startFade().
TEST_F(BubbleTest, NoTimeOutStartsNoHoldTimer) {
    BubbleInfoType info = EmptyRecord();
    info.iTimeOut = kBubbleNoTimeOut;
    CGenericBubble bubble(info, eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    Tick(bubble, 100);
    EXPECT_NEAR(bubble.windowOpacity(), 1.0, 0.011);
    EXPECT_FALSE(bubble.findChild<QTimer*>(QStringLiteral("holdTimer"))->isActive());
    EXPECT_FALSE(bubble.findChild<QTimer*>(QStringLiteral("fadeInTimer"))->isActive());
    EXPECT_TRUE(bubble.isVisible());
}

TEST_F(BubbleTest, LargeTimeOutDoesNotOverflow) {
    BubbleInfoType info = EmptyRecord();
    // 3,000,000 s * 1000 = 3,000,000,000 ms, above the int limit of 2,147,483,647. Wrapped to 32
    // bits it would be -1,294,967,296, so the interval has to be held at the limit, about 24.8
    // days.
    info.iTimeOut = 3000000;  // seconds; 3e9 ms does not fit in an int
    CGenericBubble bubble(info, eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    Tick(bubble, 100);
    QTimer* hold = bubble.findChild<QTimer*>(QStringLiteral("holdTimer"));
    EXPECT_TRUE(hold->isActive());
    EXPECT_EQ(hold->interval(), 2147483647);
}

struct ClickCase {
    const char* name;
    const char* target;  // object name of the child pressed
    const char* icon;
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }
class BubbleClick : public ::testing::TestWithParam<ClickCase> {};
TEST_P(BubbleClick, CallsTheCallbackWithItsValuesAndCloses) {
    RegisterPictures();
    // This fixture has no SetUp() of its own, so the counts of earlier tests are cleared here.
    g_clicks = Clicks();
    BubbleInfoType info = EmptyRecord();
    info.pfnClickCallback = RecordClick;
    info.iBubbleId = 10;
    info.iBoardNumber = 2;
    info.iExtraValue = 345;
    info.qsIconPath = QLatin1String(GetParam().icon);
    CGenericBubble bubble(info, eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    // At 30 ticks the fade-in timer is still running, so the click also has to stop a fade, not
    // just a hold.
    Tick(bubble, 30);  // mid fade-in
    Press(bubble.findChild<ClickableQLabel*>(QLatin1String(GetParam().target)));
    EXPECT_EQ(g_clicks.calls, 1);
    EXPECT_EQ(g_clicks.id, 10);
    EXPECT_EQ(g_clicks.board, 2);
    EXPECT_EQ(g_clicks.extra, 345);
    EXPECT_FALSE(bubble.isVisible());
    // Looks at every timer the bubble owns rather than three names, so a timer added later is
    // covered as well. One left running would go on ticking a closed bubble.
    for (QTimer* timer : bubble.findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
}
INSTANTIATE_TEST_SUITE_P(Targets, BubbleClick, ::testing::Values(
    ClickCase{"Message", "messageLabel", ""},
    ClickCase{"Icon", "iconLabel", ":/Images/warning_32x32.png"}),
    [](const auto& info) { return std::string(info.param.name); });

// The record's callback is null, so the click must skip the call and still close the bubble. It is
// pressed while holding, which covers stopping the hold timer.
TEST_F(BubbleTest, ClickWithoutCallbackOnlyCloses) {
    CGenericBubble bubble(EmptyRecord(), eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    Tick(bubble, 100);  // holding
    Press(bubble.findChild<ClickableQLabel*>(QStringLiteral("messageLabel")));
    EXPECT_EQ(g_clicks.calls, 0);
    EXPECT_FALSE(bubble.isVisible());
    EXPECT_FALSE(bubble.findChild<QTimer*>(QStringLiteral("holdTimer"))->isActive());
}

TEST_F(BubbleTest, ClickableLabelEmitsOnPress) {
    QWidget parent;
    // Declared after its parent, so it is destroyed first and leaves the parent's child list. In
    // the other order the parent would delete an object on the stack.
    ClickableQLabel label(QStringLiteral("x"), &parent);
    int clicked = 0;
    QObject::connect(&label, &ClickableQLabel::clicked, [&] { ++clicked; });
    Press(&label);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(label.text(), QStringLiteral("x"));
}

// ---- the panel ----

BubbleInfoType UpdateRecord() {
    // The id 6, board 1 and extra value 9 differ from each other and from the -1 that Clicks
    // starts with, so swapped or missing callback arguments are noticed.
    BubbleInfoType info = EmptyRecord();
    info.pfnClickCallback = RecordClick;
    info.iWidth = 390;
    info.iHeight = 210;
    info.iBubbleId = 6;
    info.iBoardNumber = 1;
    info.iExtraValue = 9;
    info.qsTitle = QStringLiteral("Firmware update available");
    info.qsMessage = QStringLiteral("A newer firmware is available for your board.");
    info.qsDetail = QStringLiteral("Current version 1.2, new version 1.3");
    return info;
}

TEST_F(BubbleTest, PanelGeometry) {
    CGenericBubble panel(UpdateRecord(), eBubbleStylePanel);
    panel.showBubble(0, 0, 0, 0, 0);
    EXPECT_EQ(panel.size(), QSize(390, 210));
    EXPECT_EQ(panel.styleSheet(), QStringLiteral("background-color:#f2f2f2;"));
    const QRect area = Available();
    // The no-board rule of the placement cases, here with the record's width of 390: a panel is
    // placed like a classic bubble.
    EXPECT_EQ(panel.pos(), QPoint((area.right() - area.left()) - 24 - 390, area.top() + 5));
    struct Child {
        const char* name;
        QRect rect;
    } children[] = {
        {"strip", QRect(0, 0, 16, 210)},
        {"titleLabel", QRect(30, 20, 330, 21)},
        {"panelMessageLabel", QRect(30, 50, 340, 50)},
        {"detailLabel", QRect(30, 100, 340, 50)},
        {"laterButton", QRect(170, 165, 91, 32)},
        {"updateButton", QRect(270, 165, 100, 32)},
    };
    // The rectangles are relative to the panel. The lookup is by QWidget, the common base of
    // labels and buttons, and a missing child stops the test before its geometry is read.
    for (const Child& c : children) {
        const QWidget* w = panel.findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.rect) << c.name;
    }
    const QLabel* title = panel.findChild<QLabel*>(QStringLiteral("titleLabel"));
    // Weights are on QFont's scale of 0 to 99, where 50 is normal, 63 demi-bold and 75 bold.
    EXPECT_EQ(title->font().weight(), 75);
    EXPECT_TRUE(title->wordWrap());
    // Qt reads eight hex digits as alpha, red, green, blue: b3 is 179 of 255, so the text is about
    // 70 % opaque.
    EXPECT_EQ(title->styleSheet(), QStringLiteral("color:#b3000102;"));
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("detailLabel"))->font().weight(), 50);
    const QPushButton* later = panel.findChild<QPushButton*>(QStringLiteral("laterButton"));
    EXPECT_EQ(later->text(), QStringLiteral("Later"));
    EXPECT_EQ(later->font().weight(), 63);
    EXPECT_EQ(later->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(panel.findChild<QPushButton*>(QStringLiteral("updateButton"))->text(), QStringLiteral("Update now"));
    // The panel does not fade and has no timers.
    EXPECT_TRUE(panel.findChildren<QTimer*>().isEmpty());
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 1.0);
}

// Long texts get two thirds of the application's point size.
struct ShrinkCase {
    const char* name;
    const char* child;
    // Characters in the text under test; the other two texts keep their short values from
    // UpdateRecord().
    int length;
    bool shrunk;
};
void PrintTo(const ShrinkCase& c, std::ostream* os) { *os << c.name; }
class PanelShrink : public ::testing::TestWithParam<ShrinkCase> {};
TEST_P(PanelShrink, ByLength) {
    QFont font = QApplication::font();
    // Set in points, since a font sized in pixels reports a point size of -1. 12 divides evenly:
    // two thirds are 8.
    font.setPointSize(12);
    const QFont saved = QApplication::font();
    QApplication::setFont(font);
    BubbleInfoType info = UpdateRecord();
    const QString text(GetParam().length, QLatin1Char('a'));
    // A std::string, so that == below compares the characters and not two pointers.
    const std::string child = GetParam().child;
    if (child == "titleLabel") info.qsTitle = text;
    if (child == "panelMessageLabel") info.qsMessage = text;
    if (child == "detailLabel") info.qsDetail = text;
    CGenericBubble panel(info, eBubbleStylePanel);
    panel.showBubble(0, 0, 0, 0, 0);
    EXPECT_EQ(panel.findChild<QWidget*>(QLatin1String(GetParam().child))->font().pointSize(),
              GetParam().shrunk ? 8 : 12);
    QApplication::setFont(saved);
}
// Each pair brackets one limit: the longest text at full size, then one character more. The limits
// differ per label: 36, 168 and 165.
INSTANTIATE_TEST_SUITE_P(Lengths, PanelShrink, ::testing::Values(
    ShrinkCase{"Title36", "titleLabel", 36, false}, ShrinkCase{"Title37", "titleLabel", 37, true},
    ShrinkCase{"Message168", "panelMessageLabel", 168, false}, ShrinkCase{"Message169", "panelMessageLabel", 169, true},
    ShrinkCase{"Detail165", "detailLabel", 165, false}, ShrinkCase{"Detail166", "detailLabel", 166, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The record does carry a callback, so a count of 0 shows that this button leaves it out on
// purpose of the rule, not for want of one.
TEST_F(BubbleTest, PanelLaterClosesWithoutTheCallback) {
    CGenericBubble panel(UpdateRecord(), eBubbleStylePanel);
    panel.showBubble(0, 0, 0, 0, 0);
    panel.findChild<QPushButton*>(QStringLiteral("laterButton"))->click();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(g_clicks.calls, 0);
}

TEST_F(BubbleTest, PanelUpdateNowCallsTheCallbackAndCloses) {
    CGenericBubble panel(UpdateRecord(), eBubbleStylePanel);
    panel.showBubble(0, 0, 0, 0, 0);
    panel.findChild<QPushButton*>(QStringLiteral("updateButton"))->click();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(g_clicks.calls, 1);
    EXPECT_EQ(g_clicks.id, 6);
    EXPECT_EQ(g_clicks.board, 1);
    EXPECT_EQ(g_clicks.extra, 9);
}

// A later report shown in a bubble that is still showing: its texts and
// icon change in the same window, its fade-in is not started again, and its
// time-out starts again.
struct RefreshCase {
    const char* name;
    int fadeInTicks;   // ticks of the fade-in before the report
    int fadeOutTicks;  // then, after startFade, ticks of the fade-out (-1: no fade-out)
    bool holdsAfter;   // holding (full, hold timer running) right after the report
};
void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }
class BubbleRefresh : public ::testing::TestWithParam<RefreshCase> {};
TEST_P(BubbleRefresh, KeepsItsWindowAndItsOpacity) {
    RegisterPictures();
    const RefreshCase& c = GetParam();
    BubbleInfoType info = EmptyRecord();
    info.iBubbleId = 7;
    info.iBoardNumber = 2;
    info.iHeight = 90;
    info.iTimeOut = 10;
    info.qsMessage = QStringLiteral("Red Pencil");
    info.qsIconPath = QStringLiteral(":/Images/batteryS1.png");
    CGenericBubble bubble(info, eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    // The native window's id. If it is the same after the refresh, the bubble was changed in place
    // and not taken down and put up again.
    const WId window = bubble.winId();
    const QRect before = bubble.geometry();
    QTimer* fadeIn = bubble.findChild<QTimer*>(QStringLiteral("fadeInTimer"));
    QTimer* fadeOut = bubble.findChild<QTimer*>(QStringLiteral("fadeOutTimer"));
    QTimer* hold = bubble.findChild<QTimer*>(QStringLiteral("holdTimer"));
    Tick(bubble, c.fadeInTicks);
    // -1 means that startFade() is not called at all, while 0 would mean a fade-out that has begun
    // but not moved.
    if (c.fadeOutTicks >= 0) {
        bubble.startFade();
        Tick(bubble, c.fadeOutTicks);
    }
    const double opacity = bubble.windowOpacity();
    ASSERT_GT(opacity, 0.0);
    ASSERT_TRUE(bubble.isVisible());

    BubbleInfoType later = info;
    later.iTimeOut = 9;
    later.qsMessage = QStringLiteral("Blue Pencil, a longer text");
    later.qsIconPath = QStringLiteral(":/Images/warning_32x32.png");
    later.iBubbleId = 99;  // id and board stay the bubble's
    later.iBoardNumber = 99;
    ASSERT_TRUE(bubble.refreshBubble(later));
    EXPECT_EQ(bubble.winId(), window);
    EXPECT_EQ(bubble.getBubbleId(), 7);
    EXPECT_EQ(bubble.getBubbleBoardNumber(), 2);
    EXPECT_EQ(bubble.findChild<QLabel*>(QStringLiteral("messageLabel"))->text(), later.qsMessage);
    EXPECT_EQ(bubble.findChild<QLabel*>(QStringLiteral("iconLabel"))->pixmap(Qt::ReturnByValue).width(), 32);
    // An exact comparison is right here: the refresh must leave the stored opacity alone, so the
    // same value is read twice.
    EXPECT_DOUBLE_EQ(bubble.windowOpacity(), opacity) << "the fade-in started again";
    // The same right side and top; the width of the new text.
    EXPECT_EQ(bubble.geometry().right(), before.right());
    EXPECT_EQ(bubble.geometry().top(), before.top());
    EXPECT_EQ(bubble.width(), bubble.getWidth());
    EXPECT_FALSE(fadeOut->isActive());
    if (c.holdsAfter) {
        EXPECT_FALSE(fadeIn->isActive());
        ASSERT_TRUE(hold->isActive());
        EXPECT_EQ(hold->interval(), 9000);
        // The interval alone would not prove a restart; the remaining time does, with up to a
        // second allowed for a slow machine.
        EXPECT_GT(hold->remainingTime(), 8000) << "the time-out starts again";
    } else {
        // Fading in (again): up to full from here, then the new time-out.
        EXPECT_TRUE(fadeIn->isActive());
        EXPECT_FALSE(hold->isActive());
        Tick(bubble, 1);
        EXPECT_GT(bubble.windowOpacity(), opacity);
        // 100 ticks are enough from any starting opacity, and those left over fall into the hold,
        // where they change nothing.
        Tick(bubble, 100);
        EXPECT_NEAR(bubble.windowOpacity(), 1.0, 0.011);
        EXPECT_TRUE(hold->isActive());
        EXPECT_EQ(hold->interval(), 9000);
    }
    EXPECT_TRUE(bubble.isVisible());
}
// FadingIn stops at about 0.3. Holding is full after 100 ticks and ignores the other 5. FadingOut
// has come down to about 0.6, and the report must turn it back into a fade-in from there.
INSTANTIATE_TEST_SUITE_P(States, BubbleRefresh, ::testing::Values(
    RefreshCase{"FadingIn", 30, -1, false},
    RefreshCase{"Holding", 105, -1, true},
    RefreshCase{"FadingOut", 100, 40, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BubbleTest, RefreshHoldingAgainStartsTheTimeOutAgain) {
    BubbleInfoType info = EmptyRecord();
    info.iTimeOut = 1;
    CGenericBubble bubble(info, eBubbleStyleIconLeft);
    bubble.showBubble(0, 0, 0, 0, 0);
    Tick(bubble, 100);
    QTimer* hold = bubble.findChild<QTimer*>(QStringLiteral("holdTimer"));
    ASSERT_TRUE(hold->isActive());
    // Past most of the hold (no event loop runs: the timer cannot fire), a
    // report comes: the whole time-out again.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // remainingTime() is -1 for a stopped timer, which would pass the next check, so the timer
    // must first be known to run. After 700 of 1000 ms at most about 300 are left; the limit of
    // 400 leaves some margin.
    ASSERT_TRUE(hold->isActive());
    ASSERT_LT(hold->remainingTime(), 400);
    ASSERT_TRUE(bubble.refreshBubble(info));
    EXPECT_GT(hold->remainingTime(), 900);
}

// refreshBubble() has to refuse in four states: never shown, closed by a click, closed by its
// fade-out, and a panel even while it is visible.
TEST_F(BubbleTest, NoRefreshForAClosedBubbleOrAPanel) {
    BubbleInfoType info = EmptyRecord();
    CGenericBubble never(info, eBubbleStyleIconLeft);
    EXPECT_FALSE(never.refreshBubble(info)) << "never shown";
    CGenericBubble clicked(info, eBubbleStyleIconLeft);
    clicked.showBubble(0, 0, 0, 0, 0);
    clicked.onBubbleClickSlot();
    EXPECT_FALSE(clicked.refreshBubble(info));
    CGenericBubble faded(info, eBubbleStyleIconLeft);
    faded.showBubble(0, 0, 0, 0, 0);
    Tick(faded, 100);
    faded.startFade();
    // Ten ticks more than a full fade-out needs, so the bubble is certainly closed and further
    // ticks do no harm.
    Tick(faded, 110);
    ASSERT_FALSE(faded.isVisible());
    EXPECT_FALSE(faded.refreshBubble(info)) << "closed at the end of its fade-out";
    CGenericBubble panel(info, eBubbleStylePanel);
    panel.showBubble(0, 0, 0, 0, 0);
    EXPECT_FALSE(panel.refreshBubble(info));
}

TEST_F(BubbleTest, ScaledRectTruncates) {
    EXPECT_EQ(CGenericBubble::GetScaledRect(1.0, 30, 20, 330, 21), QRect(30, 20, 330, 21));
    // 1.5 times 3, 5, 7 and 9 is 4.5, 7.5, 10.5 and 13.5. Cutting off gives 4, 7, 10 and 13, where
    // rounding up would give 5, 8, 11 and 14.
    EXPECT_EQ(CGenericBubble::GetScaledRect(1.5, 3, 5, 7, 9), QRect(4, 7, 10, 13));
}

// Bubbles built without a record must start from the same defaults as an empty one; the text
// constructor replaces only the message, and the height stays 100.
TEST_F(BubbleTest, OtherConstructorsSetTheDefaults) {
    CGenericBubble styleOnly(eBubbleStyleIconLeft);
    styleOnly.showBubble(0, 0, 0, 0, 0);
    EXPECT_EQ(styleOnly.findChild<QLabel*>(QStringLiteral("messageLabel"))->text(), QStringLiteral("Message Text"));
    CGenericBubble withText(QStringLiteral("Hello"), eBubbleStyleIconLeft);
    withText.showBubble(0, 0, 0, 0, 0);
    EXPECT_EQ(withText.findChild<QLabel*>(QStringLiteral("messageLabel"))->text(), QStringLiteral("Hello"));
    EXPECT_EQ(withText.height(), 100);
}

}  // namespace
