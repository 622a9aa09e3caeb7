// The tray program's controller and view interfaces, and the tray icon's
// state.
#pragma once

#include <QList>
#include <QString>

class IMenuModel;

// The tray icon's state: the picture it shows.
enum CONNECTION_STATUS : int { CONNECTION_NORMAL = 0, CONNECTION_WARNING = 1, CONNECTION_ERROR = 2 };

// What the controller calls on the view. Only on the GUI thread.
class IMenuView {
public:
    virtual ~IMenuView() {}
    // Refreshes which top-menu entries are visible.
    virtual void update() = 0;
    virtual void updateStatus(CONNECTION_STATUS status) = 0;
    // Hides the tray icon.
    virtual void hide() = 0;
};

// What the view calls on the controller.
class IMenuController {
public:
    virtual ~IMenuController() {}
    // Null once the program is shutting down.
    virtual IMenuModel* getModel() = 0;
    // Starts the tool at the install directory of the key followed by the
    // command, with exactly these argument words. Always true.
    virtual bool launchApplication(const QString& installPathKey, const QString& command,
                                   const QList<QString>& arguments) const = 0;
    virtual void executeCustomCommand(const QString& command, const QList<QString>& arguments) = 0;
    // Whether a process runs whose executable is named <name>_elf.
    virtual bool isRunning(const QString& name) const = 0;
};
