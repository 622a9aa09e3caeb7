// The notifications program: runs in the background as a single instance,
// shows notification bubbles for board events and unlocks every locked
// board when it ends.
#include <QApplication>

#include "NotificationController.h"
#include "OXLocale.h"
#include "DisplayCheck.h"
#include "ProgramStartup.h"
#include "QtSingleApplication.h"
#include "QuitOnSignals.h"
#include "VXSDKShutdown.h"

int main(int argc, char** argv) {
    // The tools and openers it starts go to the display it runs on.
    ExportDisplayOption(argc, argv);
    if (!CanOpenDisplay(argc, argv)) return 1;
    PrepareQtPlatform();
    QtSingleApplication application(QStringLiteral("ORNEX Notifications Application"), argc, argv);
    // Logout ends the program by a signal: it leaves the event loop so that
    // the controller's destructor unlocks the boards. Set up first, so that
    // a signal during start-up ends the program too.
    CQuitOnSignals quitOnSignals;
    // On the signal's thread: the GUI thread may be waiting in a request
    // (start-up's chain of requests, a board event) and the engines' threads
    // in their first connect; those end now and the rest of the quit keeps
    // within the budget.
    quitOnSignals.setShutdownHook([] { VXSDKShutdownAll(CNotificationController::kShutdownBudgetMillis); });
    LoadTranslator(eBoardSoftwareGroup, application, L"Drivers Tools");
    if (application.isRunning()) {
        application.sendMessage(CSingleInstancePeer::qsDoIExist, 5000);
        return 0;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    Q_INIT_RESOURCE(pingbell);
    CNotificationController* controller = new CNotificationController();
    application.setActivationWindow(controller, true);
    controller->start(QString());
    const int result = quitOnSignals.exec();
    application.setActivationWindow(nullptr, true);
    delete controller;
    return result;
}
