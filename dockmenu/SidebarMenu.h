// The tray menu: a QMenu that paints a picture along its left or right edge,
// and the product's name over it.
#pragma once

#include <QMenu>
#include <QPixmap>
#include <QString>

class CSidebarMenu : public QMenu {
    Q_OBJECT
public:
    // A menu without a picture.
    CSidebarMenu();
    // The picture goes on the left edge when leftSide, else on the right.
    CSidebarMenu(const QPixmap& sidebar, bool leftSide);

    bool hasSidebar() const { return !m_sidebar.isNull(); }
    bool sidebarOnLeft() const { return m_bLeftSide; }

    // The name written along the strip, bottom to top. The picture is scaled
    // to the menu's height, which squashes any writing in it past reading;
    // the name is drawn at the size the strip is shown instead: as large as
    // the strip's width allows, smaller when the menu is too short for it,
    // cut short with an ellipsis only below the smallest readable size.
    void setSidebarText(const QString& text);
    QString sidebarText() const { return m_qsText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class CSidebarMenuTesting;

    // The strip the picture is drawn into, at the menu's size hint; empty
    // without a picture.
    QRect stripArea() const;
    // How the name is written along the strip: makes the font bold at the
    // pixel size used and gives the text shown (the whole name, or cut short
    // with an ellipsis); empty when nothing is written.
    QString fitText(QFont& font) const;

    QPixmap m_sidebar;
    bool m_bLeftSide = true;
    QString m_qsText;
};
