#include "SidebarMenu.h"

#include <QPainter>

CSidebarMenu::CSidebarMenu() : QMenu(nullptr) {}

CSidebarMenu::CSidebarMenu(const QPixmap& sidebar, bool leftSide)
    : QMenu(nullptr), m_sidebar(sidebar), m_bLeftSide(leftSide) {}

void CSidebarMenu::paintEvent(QPaintEvent* event) {
    QMenu::paintEvent(event);
    if (m_sidebar.isNull()) return;
    const QSize hint = sizeHint();
    // The picture's last 7 columns are margin; the strip is the rest.
    const int strip = m_sidebar.width() - 7;
    if (strip <= 0) return;
    QPainter painter(this);
    const int x = m_bLeftSide ? 0 : hint.width() - strip;
    painter.drawPixmap(QRect(x, 0, strip, hint.height() - 1), m_sidebar);
}
