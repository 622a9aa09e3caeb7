#include "SidebarMenu.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
// Room left free at both ends of the name and across it, and the smallest
// size the name is written at.
const int kTextEndMargin = 4;
const int kTextSideMargin = 2;
const int kSmallestTextPixels = 8;
}  // namespace

CSidebarMenu::CSidebarMenu() : QMenu(nullptr) {}

CSidebarMenu::CSidebarMenu(const QPixmap& sidebar, bool leftSide)
    : QMenu(nullptr), m_sidebar(sidebar), m_bLeftSide(leftSide) {}

void CSidebarMenu::setSidebarText(const QString& text) {
    m_qsText = text;
    update();
}

QRect CSidebarMenu::stripArea() const {
    // The picture's last 7 columns are margin; the strip is the rest.
    const int strip = m_sidebar.isNull() ? 0 : m_sidebar.width() - 7;
    if (strip <= 0) return QRect();
    const QSize hint = sizeHint();
    const int x = m_bLeftSide ? 0 : hint.width() - strip;
    return QRect(x, 0, strip, hint.height() - 1);
}

QString CSidebarMenu::fitText(QFont& font) const {
    const QRect area = stripArea();
    const int room = area.height() - 2 * kTextEndMargin;
    if (area.isEmpty() || m_qsText.isEmpty() || room <= 0) return QString();
    font.setBold(true);
    int pixels = area.width() - 2 * kTextSideMargin;
    for (; pixels > kSmallestTextPixels; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(m_qsText) <= room) break;
    }
    font.setPixelSize(std::max(pixels, 1));
    return QFontMetrics(font).elidedText(m_qsText, Qt::ElideRight, room);
}

void CSidebarMenu::paintEvent(QPaintEvent* event) {
    QMenu::paintEvent(event);
    const QRect area = stripArea();
    if (area.isEmpty()) return;
    QPainter painter(this);
    painter.drawPixmap(area, m_sidebar);

    QFont font = painter.font();
    const QString shown = fitText(font);
    if (shown.isEmpty()) return;
    const QFontMetrics metrics(font);
    const int strip = area.width();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Bottom to top, the glyphs centred across the strip.
    painter.translate(area.left() + (strip + metrics.ascent() - metrics.descent()) / 2.0,
                      area.bottom() - kTextEndMargin);
    painter.rotate(-90);
    painter.drawText(0, 0, shown);
}
