// Test access to the tray view's private state: its tray icon, menus and
// entries, the state it shows and the picture of each state.
#pragma once

#include <QList>

#include "MenuView.h"

class CMenuViewTesting {
public:
    static QSystemTrayIcon* TrayIcon(const CMenuView& v) { return v.trayIcon(); }
    static CSidebarMenu* TopMenu(const CMenuView& v) { return v.topMenu(); }
    static const QList<QMenu*>& SubMenus(const CMenuView& v) { return v.subMenus(); }
    static const QList<QAction*>& EntryActions(const CMenuView& v) { return v.entryActions(); }
    static CONNECTION_STATUS Status(const CMenuView& v) { return v.status(); }
    static const QIcon* StatusIcon(const CMenuView& v, CONNECTION_STATUS status) { return v.statusIcon(status); }
};
