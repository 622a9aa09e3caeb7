// The notifications program: runs in the background as a single instance,
// shows notification bubbles for board events and unlocks every locked
// board when it ends.
#include <QApplication>

#include "NotificationController.h"
#include "OXLocale.h"
#include "DisplayCheck.h"
#include "QtSingleApplication.h"
#include "QuitOnSignals.h"

int main(int argc, char** argv) {
    if (!CanOpenDisplay(argc, argv)) return 1;
    QtSingleApplication application(QStringLiteral("ORNEX Notifications Application"), argc, argv);
    LoadTranslator(eBoardSoftwareGroup, application, L"Drivers Tools");
    if (application.isRunning()) {
        application.sendMessage(CSingleInstancePeer::qsDoIExist, 5000);
        return 0;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    Q_INIT_RESOURCE(pingbell);
    // Logout ends the program by a signal; leave the event loop so the
    // controller's destructor unlocks the boards.
    CQuitOnSignals quitOnSignals;
    CNotificationController* controller = new CNotificationController();
    application.setActivationWindow(controller, true);
    controller->start(QString());
    const int result = QApplication::exec();
    application.setActivationWindow(nullptr, true);
    delete controller;
    return result;
}
