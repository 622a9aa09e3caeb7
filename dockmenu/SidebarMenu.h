// The tray menu: a QMenu that paints a picture along its left or right edge.
#pragma once

#include <QMenu>
#include <QPixmap>

class CSidebarMenu : public QMenu {
    Q_OBJECT
public:
    // A menu without a picture.
    CSidebarMenu();
    // The picture goes on the left edge when leftSide, else on the right.
    CSidebarMenu(const QPixmap& sidebar, bool leftSide);

    bool hasSidebar() const { return !m_sidebar.isNull(); }
    bool sidebarOnLeft() const { return m_bLeftSide; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_sidebar;
    bool m_bLeftSide = true;
};
