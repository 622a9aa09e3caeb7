// What the user sees of the tray program: the tray icon with its picture for
// the boards' state, and the menu it opens, built once from the model's items.
// A chosen entry becomes a call on the controller. The dialog itself is never
// shown; it owns the tray icon, the entries and the signal connections.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <atomic>

#include "MenuInterfaces.h"
#include "MenuModel.h"
#include "VXSDKDataSignal.h"

class CSidebarMenu;
class QAction;
class QMenu;

class CMenuView : public QDialog, public IMenuView {
    Q_OBJECT
public:
    explicit CMenuView(IMenuController* controller);
    ~CMenuView() override;

    // Stores the state and hands it to VXSDKProcessDataSlot through the
    // signal, of which at most one is pending: a burst of states shows the
    // last one. Called on any thread.
    void updateStatus(CONNECTION_STATUS status) override;
    void hide() override;
    void update() override;

    bool launchApplication(const QString& installPathKey, const QString& command, const QList<QString>& arguments);
    // The controller is releasing this view: no entry reaches it any more.
    void detachController() { m_pController = nullptr; }

    // Whether the entry's tool is installed: custom entries and entries
    // without a known action always are; a launcher when its file exists at
    // the resolved path.
    static bool applicationExist(const CMenuItem& item);

    // Reopens the floating toolbar: unless forced, only when the per-user
    // setting says it ran at the last exit.
    void openGlidekitApp(bool force);
    // Shows the top-menu entries "Hide Glide Kit" only while the floating
    // toolbar runs and "Show Glide Kit" only while it does not. Nothing
    // calls it.
    void ToggleGlidekit();

signals:
    void VXSDKProcessDataSignal();

public slots:
    void VXSDKProcessDataSlot();
    void onIconActivated(QSystemTrayIcon::ActivationReason reason);
    void onLaunchMenuItem();
    void onExecuteCustomCommand();
    void onExecutePostMessage();
    void showContextMenu(const QPoint& pos);
    void messageReceived(const QString& message);
    // Hides and shows the icon again while its geometry is not valid, every
    // 10000 ms. Nothing starts it.
    void checkIconVisibleOnTimer();

private:
    friend class CMenuViewTesting;

    QSystemTrayIcon* trayIcon() const { return m_pTrayIcon; }
    CSidebarMenu* topMenu() const { return m_pMenu; }
    const QList<QMenu*>& subMenus() const { return m_lstSubMenus; }
    const QList<QAction*>& entryActions() const { return m_lstActions; }
    CONNECTION_STATUS status() const { return m_eStatus.load(); }
    // The picture shown for a state (null for an unknown one).
    const QIcon* statusIcon(CONNECTION_STATUS status) const;

    void initialize();
    void loadIcons();
    void loadSidebar();
    void createMenu();
    void addMenuItem(const CMenuItem& item, int position);
    void updateIcon(CONNECTION_STATUS status);
    QAction* actionByMenuItem(int position) const;
    // The model's item that the triggering action stands for; false when its
    // position is outside the list.
    bool senderItem(CMenuItem* item) const;
    QList<CMenuItem> modelItems() const;
    void sendGlidekitShowOrHide(bool show);
    void disableHideGlidekit(bool hide);

    IMenuController* m_pController;
    QSystemTrayIcon* m_pTrayIcon = nullptr;
    CSidebarMenu* m_pMenu = nullptr;
    QMenu* m_pSubMenu = nullptr;
    int m_iHiddenItems = 0;       // hidden entries of the submenu being filled
    int m_iSubMenuEntries = 0;    // its entries (separators not counted)
    QAction* m_pSubMenuAction = nullptr;
    QList<QMenu*> m_lstSubMenus;
    QIcon* m_pNormalIcon = nullptr;
    QIcon* m_pWarningIcon = nullptr;
    QIcon* m_pErrorIcon = nullptr;
    QPixmap* m_pSidebar = nullptr;
    QString m_qsSidebarText;  // the name written over the sidebar picture
    QList<QAction*> m_lstActions;
    std::atomic<CONNECTION_STATUS> m_eStatus{CONNECTION_NORMAL};
    CVXSDKDataSignal m_StatusSignal;
};
