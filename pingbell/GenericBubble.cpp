/*
 * Shows a frameless notification window, either a rounded bubble that fades in, holds and fades
 * out, or a panel with two buttons and no timers. The constructors fill the fields from a record
 * or a message, and showBubble then builds the child widgets, places the window and shows it. In
 * the bubble, fade-in ticks raise the opacity to 1, the hold timer waits for the time-out, and
 * fade-out ticks lower the opacity to 0 and close the window. refreshBubble puts new content into
 * a visible bubble and steers it back to holding. A click stops the timers, runs the callback and
 * closes.
 */
#include "GenericBubble.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QX11Info>

#include <algorithm>
#include <cstdlib>

#include "ClickableQLabel.h"

#include <xcb/xcb.h>

namespace {

const int kIconIsSet = 4;
const int kIconSide = 75;
const double kOpacityStep = 0.01;

// The application font, shrunk to two thirds of its point size (truncated)
// when the text is longer than `limit` characters.
QFont PanelFont(int weight, const QString& text, int limit) {
    QFont font = QApplication::font();
    font.setWeight(weight);
    // A font sized in pixels reports a point size of -1 and is left alone. A 10-point font becomes
    // 6: 10 / 1.5 = 6.67, truncated.
    if (text.size() > limit && font.pointSize() > 0) font.setPointSize(static_cast<int>(font.pointSize() / 1.5));
    return font;
}

// Sends what the window asked of the X server so far. Qt writes a change of
// opacity or visibility into its connection's output buffer and sends it only
// when it next handles an X event, which a program in the background hardly
// gets: the server (and a compositor) would keep showing the old opacity. A
// flush only writes; it waits for no answer.
void FlushToWindowSystem() {
    if (!QX11Info::isPlatformX11()) return;
    if (xcb_connection_t* connection = QX11Info::connection()) xcb_flush(connection);
}

}  // namespace

CGenericBubble::CGenericBubble(const BubbleInfoType& info, int style) {
    TakeRecord(info);
    m_iStyle = style;
}

// A zero number, empty text or null callback counts as not given, so the default from SetDefaults
// stays: iTimeOut 0 means 5 seconds and iHeight 0 means 100.
void CGenericBubble::TakeRecord(const BubbleInfoType& info) {
    SetDefaults();
    if (info.iX) m_iX = info.iX;
    if (info.iY) m_iY = info.iY;
    if (info.iWidth) m_iWidth = info.iWidth;
    if (info.iHeight) m_iHeight = info.iHeight;
    if (info.iTimeOut) m_iTimeOut = info.iTimeOut;
    if (info.iBubbleId) m_iBubbleId = info.iBubbleId;
    if (info.iBoardNumber) m_iBoardNumber = info.iBoardNumber;
    if (info.iExtraValue) m_iExtraValue = info.iExtraValue;
    if (!info.qsTitle.isEmpty()) m_qsTitle = info.qsTitle;
    if (!info.qsMessage.isEmpty()) m_qsMessage = info.qsMessage;
    if (!info.qsDetail.isEmpty()) m_qsDetail = info.qsDetail;
    if (info.pfnClickCallback) m_pfnClickCallback = info.pfnClickCallback;
    // SetDefaults resets the icon kind but not the icon itself, so the picture of an earlier
    // record is dropped here.
    m_icon = QIcon();
    if (!info.qsIconPath.isEmpty()) {
        m_icon = QIcon(info.qsIconPath);
        m_iIconKind = kIconIsSet;
    }
}

CGenericBubble::CGenericBubble(int style) {
    SetDefaults();
    m_iStyle = style;
}

CGenericBubble::CGenericBubble(const QString& message, int style) {
    SetDefaults();
    m_qsMessage = message;
    m_iStyle = style;
}

void CGenericBubble::SetDefaults() {
    m_qsTitle = QStringLiteral("Default Title");
    m_qsMessage = QStringLiteral("Message Text");
    m_qsDetail.clear();
    m_iX = 0;
    m_iY = 0;
    m_iWidth = 200;
    m_iHeight = 100;
    m_iTimeOut = 5;
    m_iBubbleId = 0;
    m_iBoardNumber = 0;
    m_iExtraValue = 0;
    m_iIconKind = 0;
    m_pfnClickCallback = nullptr;
}

void CGenericBubble::showBubble(int r1, int r2, int r3, int r4, int count, const QVector<QRect>& keepClear) {
    // Stored before the build, because SetupBubblePosition reads it while choosing the place.
    m_keepClear = keepClear;
    if (m_iStyle == eBubbleStylePanel) {
        BuildPanel(r1, r2, r3, r4, count);
    } else {
        BuildClassic(r1, r2, r3, r4, count);
        // Keeps the corners outside the painted outline see-through; the panel fills its whole
        // rectangle and does not need it.
        setAttribute(Qt::WA_TranslucentBackground);
    }
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Has to follow setWindowFlags, which hides a window when it changes its flags.
    show();
    FlushToWindowSystem();
}

void CGenericBubble::BuildClassic(int r1, int r2, int r3, int r4, int count) {
    m_dOpacity = 0.0;
    setWindowOpacity(m_dOpacity);
    m_bFading = true;
    m_bFadeIn = true;

    m_pMessageLabel = new ClickableQLabel(m_qsMessage, this);
    m_pMessageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_pMessageLabel->setWordWrap(true);
    m_pMessageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    connect(m_pMessageLabel, &ClickableQLabel::clicked, this, &CGenericBubble::onBubbleClickSlot);
    m_pIconLabel = new ClickableQLabel(QString(), this);
    m_pIconLabel->setObjectName(QStringLiteral("iconLabel"));
    m_pIconLabel->setAlignment(Qt::AlignCenter);
    connect(m_pIconLabel, &ClickableQLabel::clicked, this, &CGenericBubble::onBubbleClickSlot);

    // The icon label is in the layout also without an icon: hidden, it takes
    // no room, and a later report with an icon shows it in its place.
    QBoxLayout* layout = new QBoxLayout(m_iStyle == eBubbleStyleTextAbove ? QBoxLayout::TopToBottom
                                                                           : QBoxLayout::LeftToRight,
                                        this);
    if (m_iStyle == eBubbleStyleTextAbove) {
        layout->addWidget(m_pMessageLabel);
        layout->addWidget(m_pIconLabel);
    } else {
        layout->addWidget(m_pIconLabel);
        layout->addWidget(m_pMessageLabel);
    }
    // Comes before the placement because it works out m_iWidth, which both the left edge and the
    // fixed size depend on.
    FillClassic();

    SetupBubblePosition(r1, r2, r3, r4, count);
    setFixedSize(m_iWidth, m_iHeight);

    m_pHoldTimer = new QTimer(this);
    m_pHoldTimer->setObjectName(QStringLiteral("holdTimer"));
    connect(m_pHoldTimer, &QTimer::timeout, this, &CGenericBubble::startFade);
    m_pFadeOutTimer = new QTimer(this);
    m_pFadeOutTimer->setObjectName(QStringLiteral("fadeOutTimer"));
    // This is the class's own update(), which steps the opacity, not the repaint request of
    // QWidget.
    connect(m_pFadeOutTimer, &QTimer::timeout, this, &CGenericBubble::update);
    m_pFadeInTimer = new QTimer(this);
    m_pFadeInTimer->setObjectName(QStringLiteral("fadeInTimer"));
    connect(m_pFadeInTimer, &QTimer::timeout, this, &CGenericBubble::update);
    // Only the fade-in starts here; update() starts the hold timer, and its time-out starts the
    // fade-out.
    m_pFadeInTimer->start(kFadeTickMs);
}

QPixmap CGenericBubble::IconPixmap() const {
    return m_iIconKind == kIconIsSet ? m_icon.pixmap(QSize(kIconSide, kIconSide), QIcon::Normal, QIcon::Off)
                                     : QPixmap();
}

void CGenericBubble::FillClassic() {
    m_pMessageLabel->setText(m_qsMessage);
    const QPixmap iconPixmap = IconPixmap();
    if (m_iIconKind == kIconIsSet) {
        m_pIconLabel->setPixmap(iconPixmap);
        m_pIconLabel->show();
    } else {
        m_pIconLabel->clear();
        m_pIconLabel->hide();
    }

    // The width that lets the message wrap into the lines the height leaves.
    const QFontMetrics metrics(QApplication::font());
    const int lineHeight = metrics.height();
    // Two lines are held back when more than two fit, and the count is never below 1, so the
    // division further down cannot be by zero. Height 100 with a line height of 16 gives 6 lines,
    // less 2 is 4.
    int lines = lineHeight > 0 ? m_iHeight / lineHeight : 0;
    if (lines > 2) {
        lines -= 2;
    } else {
        lines = std::max(lines, 1);
    }
    const int allowance = m_iIconKind == kIconIsSet ? iconPixmap.width() + 120 : 100;
    // Replaces any width the record gave. A message 800 pixels long on 4 lines gives 200 + 100 =
    // 300 without an icon, or 200 + 75 + 120 = 395 with one 75 pixels wide.
    m_iWidth = metrics.horizontalAdvance(m_qsMessage) / lines + allowance;
}

// Returns false, without taking the record, for a panel, a bubble not yet built or one no longer
// visible.
bool CGenericBubble::refreshBubble(const BubbleInfoType& info, const QVector<QRect>& keepClear) {
    if (m_iStyle == eBubbleStylePanel || !m_pMessageLabel || !isVisible()) return false;
    // The bubble keeps its identity: TakeRecord overwrites both numbers and they are put back
    // afterwards, so a click reports the old id and board with the new callback and extra value.
    const int id = m_iBubbleId;
    const int board = m_iBoardNumber;
    // Read before the width changes. A bubble at left 1000 and 300 wide has right() = 1299;
    // refreshed to a width of 400 it moves to 1300 - 400 = 900, and its right side stays put.
    const QRect before = geometry();
    // Must also be read before TakeRecord resets the coordinates. If the old place was given and
    // the new record gives none, the bubble stays where it is.
    const bool placedAutomatically = m_iX == 0 && m_iY == 0;
    TakeRecord(info);
    m_iBubbleId = id;
    m_iBoardNumber = board;
    FillClassic();
    // An automatic place keeps its right side and its top, where the text
    // of the bubble it replaces was; a given one is taken as it is.
    if (m_iX != 0 || m_iY != 0)
        move(m_iX, m_iY);
    else if (placedAutomatically)
        move(before.right() + 1 - m_iWidth, before.top());
    setFixedSize(m_iWidth, m_iHeight);
    // Only an automatic place gives way to other windows; a given one is kept even when it
    // overlaps them.
    if (placedAutomatically && m_iX == 0 && m_iY == 0) KeepClearOf(keepClear);

    // update() clears m_bFadeIn at full opacity and startFade sets only m_bFading, so this pair of
    // values means the bubble is fading out.
    if (m_bFading && !m_bFadeIn) {
        // Fading out: fade in again from here.
        m_pFadeOutTimer->stop();
        m_bFadeIn = true;
        m_pFadeInTimer->start(kFadeTickMs);
    } else if (!m_bFading) {
        // Holding: the time-out starts again.
        m_pHoldTimer->stop();
        StartHoldTimer();
    }
    // Fading in: it goes on; the hold starts once it is full.
    FlushToWindowSystem();
    return true;
}

void CGenericBubble::BuildPanel(int r1, int r2, int r3, int r4, int count) {
    resize(m_iWidth, m_iHeight);
    setStyleSheet(QStringLiteral("background-color:#f2f2f2;"));

    QFrame* strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("strip"));
    strip->setGeometry(GetScaledRect(1.0, 0, 0, 16, m_iHeight));
    strip->setStyleSheet(QStringLiteral("background-color:#f5a623;"));
    strip->setLineWidth(0);
    strip->setFrameShape(QFrame::VLine);
    strip->setFrameShadow(QFrame::Sunken);
    strip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    const QString textStyle = QStringLiteral("color:#b3000102;");
    auto makeLabel = [&](const char* name, const QString& text, const QRect& rect, int weight, int limit) {
        QLabel* label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name));
        label->setGeometry(rect);
        label->setFont(PanelFont(weight, text, limit));
        label->setWordWrap(true);
        label->setStyleSheet(textStyle);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return label;
    };
    // The last argument is the text length above which PanelFont shrinks the font: a title of 37
    // characters is drawn smaller, one of 36 is not.
    m_pTitleLabel = makeLabel("titleLabel", m_qsTitle, GetScaledRect(1.0, 30, 20, 330, 21), 75, 36);
    m_pPanelMessageLabel = makeLabel("panelMessageLabel", m_qsMessage, GetScaledRect(1.0, 30, 50, 340, 50), 50, 168);
    m_pDetailLabel = makeLabel("detailLabel", m_qsDetail, GetScaledRect(1.0, 30, 100, 340, 50), 50, 165);

    auto makeButton = [&](const char* name, const QString& text, const QRect& rect, const QString& style) {
        QPushButton* button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(rect);
        button->setFont(PanelFont(63, text, 13));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(style);
        return button;
    };
    m_pLaterButton = makeButton(
        "laterButton", tr("Later"), GetScaledRect(1.0, 170, 165, 91, 32),
        QStringLiteral("background-color:#f2f2f2; color:#7a8b99; border-radius: 5; border: 2 solid #7a8b99;"));
    // Closes without running the callback, unlike the other button, which shares the bubble's
    // click slot.
    connect(m_pLaterButton, &QPushButton::clicked, this, &QWidget::close);
    m_pUpdateButton =
        makeButton("updateButton", tr("Update now"), GetScaledRect(1.0, 270, 165, 100, 32),
                   QStringLiteral("background-color: #159bd9; color:rgb(255,255,255); border-radius:5;"));
    connect(m_pUpdateButton, &QPushButton::clicked, this, &CGenericBubble::onBubbleClickSlot);

    SetupBubblePosition(r1, r2, r3, r4, count);
}

// Fractions are cut off toward zero; BuildPanel passes 1.0, so its coordinates come through
// unchanged.
QRect CGenericBubble::GetScaledRect(double factor, int x, int y, int width, int height) {
    return QRect(static_cast<int>(x * factor), static_cast<int>(y * factor), static_cast<int>(width * factor),
                 static_cast<int>(height * factor));
}

// Returns the wanted top-left corner of the window, not a rectangle. With a positive count the
// right side lies 25 pixels left of r4; otherwise the place comes from the available area alone.
QPoint CGenericBubble::GetTaskbarRect(const QRect& available, int r1, int r2, int /*r3*/, int r4, int count,
                                      int width) {
    const int left = available.left();
    const int top = available.top();
    const int right = available.right();
    if (count > 0) {
        const int x = r4 - width - 25;
        // Widened to 64 bits so that neither the absolute values nor their sum can overflow an
        // int.
        const long long spanned = std::llabs(static_cast<long long>(r4)) + std::llabs(static_cast<long long>(r2));
        // QRect::right() is the last column inside, hence the + 1. For an area with left 0 and
        // right() 1919, r2 = 0 and r4 = 1920 add up to the full 1920, so y is top + 5; with r2 =
        // 1000 and r4 = 1900 the sum is 2900 and y is r1 + 25.
        const int y = spanned == static_cast<long long>(right) - left + 1 ? top + 5 : r1 + 25;
        return QPoint(x, y);
    }
    return QPoint((right - left) - 24 - width, top + 5);
}

void CGenericBubble::SetupBubblePosition(int r1, int r2, int r3, int r4, int count) {
    // One non-zero coordinate is enough to count as a given place; (0, 0) means automatic
    // placement.
    if (m_iX != 0 || m_iY != 0) {
        move(m_iX, m_iY);
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QPoint wanted = GetTaskbarRect(available, r1, r2, r3, r4, count, m_iWidth);
    move(m_keepClear.isEmpty() ? wanted
                               : StackedPosition(QRect(wanted, QSize(m_iWidth, m_iHeight)), m_keepClear, available));
}

void CGenericBubble::KeepClearOf(const QVector<QRect>& occupied) {
    m_keepClear = occupied;
    // Looks at the current position each time it is called, so the same test serves before and
    // after the move.
    const auto meetsOne = [&] {
        const QRect place(pos(), QSize(m_iWidth, m_iHeight));
        return std::any_of(occupied.begin(), occupied.end(), [&](const QRect& r) { return place.intersects(r); });
    };
    if (!meetsOne()) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    move(StackedPosition(QRect(pos(), QSize(m_iWidth, m_iHeight)), occupied, available));
    // No free place: over them rather than under.
    if (meetsOne()) raise();
}

// Finds a free place by going down past the windows in the way, then starting again at the wanted
// top in a column further left. When no column within the area has room it returns the wanted
// place, overlap included.
QPoint CGenericBubble::StackedPosition(const QRect& wanted, const QVector<QRect>& occupied, const QRect& available) {
    QRect place = wanted;
    // Each column at least one window width further left, within the area.
    for (int column = 0; column <= occupied.size(); ++column) {
        // Down below each window in the way: every step passes one of them,
        // so this ends.
        for (bool moved = true; moved;) {
            // A step down can land on a window checked earlier in the list, so the list is gone
            // through again until a whole pass meets nothing.
            moved = false;
            for (const QRect& other : occupied) {
                if (!place.intersects(other)) continue;
                // bottom() is the last row inside: a window with top 5 and height 100 ends at 104,
                // so the place moves to 105 + kStackGap.
                place.moveTop(other.bottom() + 1 + kStackGap);
                moved = true;
            }
        }
        // Without a known screen area there is no lower limit, and the first free place is taken.
        if (available.isEmpty() || place.bottom() <= available.bottom()) return place.topLeft();
        // Next column: left of every window this one met on its way down.
        const QRect band(place.left(), wanted.top(), place.width(), place.bottom() - wanted.top() + 1);
        int left = place.left();
        for (const QRect& other : occupied)
            if (band.intersects(other)) left = std::min(left, other.left());
        // Puts the right side kStackGap short of the leftmost window met. With left 1595 and a
        // width of 300 the new column starts at 1295 - kStackGap.
        place.moveTo(left - kStackGap - place.width(), wanted.top());
        if (place.left() < available.left()) break;
    }
    return wanted.topLeft();
}

// One tick, shared by both fade timers; m_bFadeIn decides the direction.
void CGenericBubble::update() {
    if (m_bFading) {
        // The step comes before the tests below: a new bubble starts at 0.0, and testing first
        // would close it on its first tick.
        m_dOpacity += m_bFadeIn ? kOpacityStep : -kOpacityStep;
        setWindowOpacity(m_dOpacity);
        FlushToWindowSystem();
    }
    // Compared with <= and >= because 0.01 has no exact binary form, so the sums may pass 0 or 1
    // slightly instead of hitting them.
    if (m_dOpacity <= 0.0) {
        m_bFading = false;
        m_bFadeIn = true;
        m_dOpacity = 1.0;
        if (m_pFadeOutTimer) m_pFadeOutTimer->stop();
        close();
        FlushToWindowSystem();
    } else if (m_dOpacity >= 1.0) {
        // Drops any overshoot, so the fade-out starts from exactly 1.
        m_dOpacity = 1.0;
        m_bFading = false;
        m_bFadeIn = false;
        if (m_pFadeInTimer) m_pFadeInTimer->stop();
        StartHoldTimer();
    }
}

void CGenericBubble::StartHoldTimer() {
    // With kBubbleNoTimeOut the hold never ends by itself, and the bubble stays until it is
    // clicked or closed some other way.
    if (m_iTimeOut == kBubbleNoTimeOut || !m_pHoldTimer) return;
    // Seconds to milliseconds without overflowing an int.
    const long long ms = std::clamp(static_cast<long long>(m_iTimeOut) * 1000, 0LL, 2147483647LL);
    // A time-out of 5 gives 5000 ms; 3000000 seconds would be 3000000000 ms and is cut to
    // 2147483647.
    m_pHoldTimer->start(static_cast<int>(ms));
}

void CGenericBubble::startFade() {
    m_bFading = true;
    // The timer repeats, so without this stop it would fire again during a long fade.
    if (m_pHoldTimer) m_pHoldTimer->stop();
    if (m_pFadeOutTimer) m_pFadeOutTimer->start(kFadeTickMs);
}

void CGenericBubble::onBubbleClickSlot() {
    m_bFading = false;
    m_dOpacity = 0.0;
    // Stopped before the callback runs, so no tick can change or close the bubble if the callback
    // processes events.
    for (QTimer* timer : {m_pHoldTimer, m_pFadeOutTimer, m_pFadeInTimer}) {
        if (timer && timer->isActive()) timer->stop();
    }
    // Called while the window is still open; close() follows once it returns.
    if (m_pfnClickCallback) m_pfnClickCallback(m_iBubbleId, m_iBoardNumber, m_iExtraValue);
    close();
}

void CGenericBubble::paintEvent(QPaintEvent* /*event*/) {
    if (m_iStyle == eBubbleStylePanel) return;
    // One pixel less than the size, so that the outline along the right and bottom edges stays
    // inside the window.
    const qreal w = width() - 1;
    const qreal h = height() - 1;
    QPainterPath outline;
    outline.moveTo(w, 20);
    // Angles run counterclockwise from three o'clock, and each 20 by 20 square gives a corner
    // radius of 10. arcTo first draws a straight line to the start of its arc, which joins (w, 20)
    // to (w, 10) here.
    outline.arcTo(QRectF(w - 20, 0, 20, 20), 0, 90);
    outline.lineTo(20, 0);
    outline.arcTo(QRectF(0, 0, 20, 20), 90, 90);
    outline.lineTo(0, h - 20);
    outline.arcTo(QRectF(0, h - 20, 20, 20), 180, 90);
    outline.lineTo(w - 20, h);
    outline.arcTo(QRectF(w - 20, h - 20, 20, 20), 270, 90);
    outline.closeSubpath();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Filled before the outline is drawn, or the fill would cover the inner half of the line.
    painter.fillPath(outline, QColor(255, 250, 205, 255));
    painter.setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawPath(outline);
}
