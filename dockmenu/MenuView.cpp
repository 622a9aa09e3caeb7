/*
 * Builds the tray icon and its menu from the model's item list and turns clicks into controller
 * calls. Each entry's action carries its position in that list, and a slot reads the item back
 * from the model by that number, so the list must keep the order it had when the menu was built.
 * Activating the tray icon refreshes the visibility of top-level entries before the menu pops up.
 * Connection states take another path: an atomic holds the latest one, a signal announces it, and
 * the slot picks the picture.
 */
#include "MenuView.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTimer>

#include "CAtlString.h"
#include "Preference.h"
#include "QtSingleApplication.h"
#include "SidebarMenu.h"
#include "ToolPath.h"
#include "ornexfileutils.h"

namespace {

const wchar_t* const kBoardToolsKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Board Tools";
const wchar_t* const kGlidekitWasRunning = L"GlidekitWasRunning";

struct SPictures {
    const char* normal;
    const char* warning;
    const char* error;
    const char* sidebar;
    const char* sidebarText;  // written over the sidebar picture
};

// By layout style number; any other number takes the first row's tray
// pictures and no sidebar.
const SPictures kPictures[] = {
    {":/Images/drivers.png", ":/Images/drivers_warning.png", ":/Images/drivers_error.png",
     ":/Images/drivers_sidebar.bmp", "ORNEX Board"},
    {":/Images/jotpad.png", ":/Images/jotpad_warning.png", ":/Images/jotpad_error.png",
     ":/Images/jotpad_sidebar.bmp", "ORNEX Jotpad"},
    {":/Images/business_server.png", ":/Images/business_server_warning.png", ":/Images/business_server_error.png",
     ":/Images/business_server_sidebar.bmp", "ORNEX Business"},
    {":/Images/business_client.png", ":/Images/business_client_warning.png", ":/Images/business_client_error.png",
     ":/Images/business_client_sidebar.bmp", "ORNEX Business"},
};
// Taken from the table itself, so a row added there passes the range checks in loadIcons and
// loadSidebar.
const int kPictureRows = static_cast<int>(sizeof(kPictures) / sizeof(kPictures[0]));

// The non-empty argument list is part of the test because callers read m_lstArguments.first()
// straight after it.
bool IsGlidekitEntry(const CMenuItem& item) {
    return (item.m_qsCommand.contains(QLatin1String("Glide Kit")) ||
            item.m_qsCommand.contains(QLatin1String("Glidekit"))) &&
           !item.m_lstArguments.isEmpty();
}

// Matches on the end of the command, so a directory in front of the name makes no difference.
bool IsAlignerCommand(const QString& command) {
    return command.endsWith(QLatin1String("Aligner")) || command.endsWith(QLatin1String("Aligner_elf")) ||
           command.endsWith(QLatin1String("Aligner.app"));
}

}  // namespace

// The menu is built during construction, so the controller must already be able to hand out its
// model here.
CMenuView::CMenuView(IMenuController* controller) : QDialog(nullptr), m_pController(controller) { initialize(); }

CMenuView::~CMenuView() {
    if (m_pTrayIcon) m_pTrayIcon->hide();
    m_lstSubMenus.clear();
    m_lstActions.clear();
    // Deleted here although the dialog is its parent: the icon goes before the menu it refers to,
    // and Qt takes it off the parent's child list, so it is not deleted twice.
    delete m_pTrayIcon;
    m_pTrayIcon = nullptr;
    // The submenus are children of the top menu and go with it.
    if (m_pMenu) m_pMenu->deleteLater();
    delete m_pNormalIcon;
    delete m_pWarningIcon;
    delete m_pErrorIcon;
    delete m_pSidebar;
}

// Gives an empty list when there is no controller or no model, so callers can loop over the result
// without a check.
QList<CMenuItem> CMenuView::modelItems() const {
    IMenuModel* model = m_pController ? m_pController->getModel() : nullptr;
    return model ? model->getMenuItems() : QList<CMenuItem>();
}

// The order matters: createMenu needs the sidebar already loaded, and it creates m_pTrayIcon and
// m_pMenu, which the lines after it use unchecked.
void CMenuView::initialize() {
    loadIcons();
    loadSidebar();
    createMenu();
    openGlidekitApp(false);

    connect(m_pTrayIcon, &QSystemTrayIcon::activated, this, &CMenuView::onIconActivated);
    connect(this, &CMenuView::VXSDKProcessDataSignal, this, &CMenuView::VXSDKProcessDataSlot);
    connect(this, &QWidget::customContextMenuRequested, this, &CMenuView::showContextMenu);
    // Under a plain QApplication the cast gives null and no message from a second instance is
    // listened for.
    if (QtSingleApplication* application = qobject_cast<QtSingleApplication*>(QCoreApplication::instance()))
        connect(application, &QtSingleApplication::messageReceived, this, &CMenuView::messageReceived);

    m_pTrayIcon->setToolTip(tr("ORNEX Board"));
    // A right click inside the open menu opens nothing.
    m_pMenu->setContextMenuPolicy(Qt::CustomContextMenu);
    // A picture is set before the icon is made visible, since Qt has nothing to show for a tray
    // icon without one.
    updateIcon(CONNECTION_NORMAL);
    m_pTrayIcon->setVisible(true);
}

void CMenuView::loadIcons() {
    IMenuModel* model = m_pController ? m_pController->getModel() : nullptr;
    int style = model ? model->getIconStyle() : 0;
    // The tray must have some picture, so an unknown style falls back to row 0. With four rows,
    // style 4 gets the pictures of style 0.
    if (style < 0 || style >= kPictureRows) style = 0;
    m_pNormalIcon = new QIcon(QString::fromLatin1(kPictures[style].normal));
    m_pWarningIcon = new QIcon(QString::fromLatin1(kPictures[style].warning));
    m_pErrorIcon = new QIcon(QString::fromLatin1(kPictures[style].error));
}

void CMenuView::loadSidebar() {
    IMenuModel* model = m_pController ? m_pController->getModel() : nullptr;
    const int style = model ? model->getSidebarStyle() : 0;
    // Unlike loadIcons there is no fallback: style 4 or -1 leaves m_pSidebar null. Without a model
    // the style is 0, which does load the first row's picture.
    if (style < 0 || style >= kPictureRows) return;
    m_pSidebar = new QPixmap(QString::fromLatin1(kPictures[style].sidebar));
    // createMenu tests only the pointer, so a picture that failed to load must not leave an object
    // behind.
    if (m_pSidebar->isNull()) {
        delete m_pSidebar;
        m_pSidebar = nullptr;
        return;
    }
    m_qsSidebarText = QString::fromLatin1(kPictures[style].sidebarText);
}

void CMenuView::createMenu() {
    const QList<CMenuItem> items = modelItems();
    if (!m_pSidebar) {
        m_pMenu = new CSidebarMenu();
    } else {
        // The picture goes on the right edge for a right-to-left language.
        m_pMenu = new CSidebarMenu(*m_pSidebar, !tr("Aligner").isRightToLeft());
        m_pMenu->setSidebarText(m_qsSidebarText);
    }

    // A submenu is hidden when every entry of its own is hidden (an empty one
    // included); entries outside it do not count.
    auto finishSubMenu = [this]() {
        if (m_pSubMenuAction && m_iHiddenItems == m_iSubMenuEntries) m_pSubMenuAction->setVisible(false);
    };
    int position = 0;
    for (const CMenuItem& item : items) {
        if (item.m_eType == CMenuItem::TYPE_SEPARATOR) {
            // The flag alone is not enough: a separator marked for a submenu that comes before any
            // submenu header goes into the top menu.
            if (item.m_bInSubMenu && m_pSubMenu)
                m_pSubMenu->addSeparator();
            else
                m_pMenu->addSeparator();
        } else if (item.m_eType == CMenuItem::TYPE_SUBMENU) {
            // Settles the previous submenu before its counters are reset below. On the first
            // header m_pSubMenuAction is still null and nothing happens.
            finishSubMenu();
            m_pSubMenu = new QMenu(item.m_qsName, m_pMenu);
            m_pSubMenuAction = m_pMenu->addMenu(m_pSubMenu);
            m_iHiddenItems = 0;
            m_iSubMenuEntries = 0;
            m_lstSubMenus.append(m_pSubMenu);
        } else {
            addMenuItem(item, position);
        }
        // Separators and submenu headers are counted too, so the position equals the item's index
        // in the model's list. For an entry, a separator and an entry, the two actions carry 0 and
        // 2.
        ++position;
    }
    // No header follows the last submenu, so it is settled here.
    finishSubMenu();

    m_pTrayIcon = new QSystemTrayIcon(this);
    // The tray icon does not take ownership of the menu, which is why the destructor disposes of
    // it separately.
    m_pTrayIcon->setContextMenu(m_pMenu);
}

void CMenuView::addMenuItem(const CMenuItem& item, int position) {
    QAction* action = new QAction(item.m_qsName, this);
    action->setData(position);
    // An entry without a known action is shown and does nothing.
    if (item.m_eType == CMenuItem::TYPE_LAUNCHER || item.m_eType == CMenuItem::TYPE_CUSTOM) {
        // Connected first because Qt calls slots in the order of connection: the message is posted
        // before the launch or the custom command runs.
        if (!item.m_lstMessagePost.isEmpty())
            connect(action, &QAction::triggered, this, &CMenuView::onExecutePostMessage);
        if (item.m_eType == CMenuItem::TYPE_LAUNCHER)
            connect(action, &QAction::triggered, this, &CMenuView::onLaunchMenuItem);
        else
            connect(action, &QAction::triggered, this, &CMenuView::onExecuteCustomCommand);
    }
    // The object name is the mark by which update() recognises this entry and leaves its
    // visibility as set here.
    if (IsAlignerCommand(item.m_qsCommand)) action->setObjectName(QStringLiteral("Aligner"));

    const bool inSubMenu = item.m_bInSubMenu && m_pSubMenu;
    if (inSubMenu) {
        m_pSubMenu->addAction(action);
        ++m_iSubMenuEntries;
    } else {
        m_pMenu->addAction(action);
    }
    m_lstActions.append(action);

    // A launcher with an empty command stays visible even when no path can be resolved for it. A
    // hidden entry of a submenu counts towards hiding the whole submenu: with three entries and
    // three hidden, the header disappears as well.
    if (!applicationExist(item) && !item.m_qsCommand.isEmpty()) {
        action->setVisible(false);
        if (inSubMenu) ++m_iHiddenItems;
    }
}

bool CMenuView::applicationExist(const CMenuItem& item) {
    if (item.m_eType != CMenuItem::TYPE_LAUNCHER) return true;
    QString path;
    if (!ResolveToolPath(item.m_qsInstallPathKey, item.m_qsCommand, &path)) return false;
    return COrnexFilePath(CAtlString(path)).FileExists();
}

// Looks through the top menu's own actions only, so the position of an entry inside a submenu
// gives null.
QAction* CMenuView::actionByMenuItem(int position) const {
    if (!m_pMenu) return nullptr;
    for (QAction* action : m_pMenu->actions()) {
        const QVariant data = action->data();
        // Separators and submenu headers carry no data, and an invalid QVariant converts to 0.
        // Without the isValid test they would be taken for the entry at position 0.
        if (data.isValid() && data.toInt() == position) return action;
    }
    return nullptr;
}

// Refreshes entries whose tool was installed or removed since the menu was built, by the same rule
// as addMenuItem. It hides QWidget::update and does not request a repaint.
void CMenuView::update() {
    const QList<CMenuItem> items = modelItems();
    for (int position = 0; position < items.size(); ++position) {
        const CMenuItem& item = items.at(position);
        QAction* action = actionByMenuItem(position);
        if (!action || item.m_eType == CMenuItem::TYPE_SEPARATOR || item.m_eType == CMenuItem::TYPE_SUBMENU ||
            action->objectName() == QLatin1String("Aligner"))
            continue;
        action->setVisible(applicationExist(item) || item.m_qsCommand.isEmpty());
    }
}

void CMenuView::onIconActivated(QSystemTrayIcon::ActivationReason) {
    update();
    if (m_pMenu) m_pMenu->popup(QCursor::pos());
}

// Works only inside a slot that an action's signal invoked; on a direct call sender() is null and
// the result is false. On false, *item is left untouched.
bool CMenuView::senderItem(CMenuItem* item) const {
    const QAction* action = qobject_cast<const QAction*>(sender());
    if (!action) return false;
    const QList<CMenuItem> items = modelItems();
    bool ok = false;
    const int position = action->data().toInt(&ok);
    // The list is fetched anew for each click, so the stored position is checked against its
    // present length.
    if (!ok || position < 0 || position >= items.size()) return false;
    *item = items.at(position);
    return true;
}

void CMenuView::sendGlidekitShowOrHide(bool show) {
    if (!m_pController) return;
    m_pController->executeCustomCommand(QStringLiteral("PostWindowMessage"),
                                        {QStringLiteral("ORNEX_GLKIT_6"), QString(),
                                         show ? QStringLiteral("SW_SHOW") : QStringLiteral("SW_HIDE")});
}

void CMenuView::disableHideGlidekit(bool) {}

void CMenuView::onLaunchMenuItem() {
    CMenuItem item;
    if (!m_pController || !senderItem(&item)) return;
    // Toolbar entries never reach the ordinary launch below. A first argument of "--show" shows
    // the running toolbar or starts it; any other first argument hides it.
    if (IsGlidekitEntry(item)) {
        if (item.m_lstArguments.first() == QLatin1String("--show")) {
            if (m_pController->isRunning(QStringLiteral("Glidekit")))
                sendGlidekitShowOrHide(true);
            else
                openGlidekitApp(true);
            disableHideGlidekit(false);
        } else {
            sendGlidekitShowOrHide(false);
            disableHideGlidekit(true);
        }
        return;
    }
    m_pController->launchApplication(item.m_qsInstallPathKey, item.m_qsCommand, item.m_lstArguments);
}

bool CMenuView::launchApplication(const QString& installPathKey, const QString& command,
                                  const QList<QString>& arguments) {
    // Gives false once the controller has been detached.
    return m_pController && m_pController->launchApplication(installPathKey, command, arguments);
}

void CMenuView::openGlidekitApp(bool force) {
    if (!m_pController) return;
    if (!force) {
        unsigned long result = 0;
        // The preference is read with 0 as its default, and 0 means the toolbar is not reopened.
        if (GetPreferenceInt(1, CAtlString(kBoardToolsKey), CAtlString(kGlidekitWasRunning), 0, &result,
                             CAtlString(kToolPathSettingsDomain)) == 0)
            return;
    }
    const QList<CMenuItem> items = modelItems();
    // Searches from the end, so when several entries qualify the last one in the list is launched,
    // and only that one.
    for (int i = items.size() - 1; i >= 0; --i) {
        const CMenuItem& item = items.at(i);
        if (!IsGlidekitEntry(item) || item.m_lstArguments.first() != QLatin1String("--show")) continue;
        launchApplication(item.m_qsInstallPathKey, item.m_qsCommand, item.m_lstArguments);
        // The annotation tool comes from the same directory.
        m_pController->launchApplication(item.m_qsInstallPathKey, QStringLiteral("bin/Scribe"), QList<QString>());
        sendGlidekitShowOrHide(true);
        disableHideGlidekit(false);
        return;
    }
}

void CMenuView::ToggleGlidekit() {
    if (!m_pController) return;
    const bool running = m_pController->isRunning(QStringLiteral("Glidekit"));
    const QList<CMenuItem> items = modelItems();
    for (int position = 0; position < items.size(); ++position) {
        QAction* action = actionByMenuItem(position);
        if (!action) continue;
        if (items.at(position).m_qsName == QLatin1String("Hide Glide Kit")) action->setVisible(running);
        if (items.at(position).m_qsName == QLatin1String("Show Glide Kit")) action->setVisible(!running);
    }
}

void CMenuView::onExecuteCustomCommand() {
    CMenuItem item;
    if (!m_pController || !senderItem(&item)) return;
    m_pController->executeCustomCommand(item.m_qsCommand, item.m_lstArguments);
}

void CMenuView::onExecutePostMessage() {
    CMenuItem item;
    if (!m_pController || !senderItem(&item)) return;
    // Uses the item's message arguments, not m_lstArguments, which belong to the launch or custom
    // command connected to the same action.
    m_pController->executeCustomCommand(QStringLiteral("PostWindowMessage"), item.m_lstMessagePost);
}

void CMenuView::updateStatus(CONNECTION_STATUS status) {
    // The state is stored before the signal is armed, so whichever signal is pending finds this
    // state or a newer one.
    m_eStatus.store(status);
    if (m_StatusSignal.Arm()) emit VXSDKProcessDataSignal();
}

void CMenuView::VXSDKProcessDataSlot() {
    // Disarmed before the state is read: a state stored after the read can then arm a new signal.
    // The other way round, one arriving between the two steps would stay undisplayed.
    m_StatusSignal.Disarm();
    updateIcon(m_eStatus.load());
}

const QIcon* CMenuView::statusIcon(CONNECTION_STATUS status) const {
    switch (status) {
    case CONNECTION_NORMAL: return m_pNormalIcon;
    case CONNECTION_WARNING: return m_pWarningIcon;
    case CONNECTION_ERROR: return m_pErrorIcon;
    }
    // Reached for a value outside the three states; updateIcon then keeps the picture already
    // shown.
    return nullptr;
}

void CMenuView::updateIcon(CONNECTION_STATUS status) {
    const QIcon* icon = statusIcon(status);
    if (icon && m_pTrayIcon) m_pTrayIcon->setIcon(*icon);
}

void CMenuView::messageReceived(const QString& message) {
    // Other messages are ignored. For this one, hiding and showing puts the icon into the tray
    // anew.
    if (message != CSingleInstancePeer::qsDoIExist || !m_pTrayIcon) return;
    m_pTrayIcon->hide();
    m_pTrayIcon->show();
}

void CMenuView::showContextMenu(const QPoint& pos) {
    if (m_pMenu) m_pMenu->exec(mapToGlobal(pos));
}

// Removes the tray icon only; QWidget::hide is not called.
void CMenuView::hide() {
    if (m_pTrayIcon) m_pTrayIcon->hide();
}

void CMenuView::checkIconVisibleOnTimer() {
    if (!m_pTrayIcon || m_pTrayIcon->geometry().isValid()) return;
    m_pTrayIcon->hide();
    m_pTrayIcon->show();
    QTimer::singleShot(10000, this, &CMenuView::checkIconVisibleOnTimer);
}
