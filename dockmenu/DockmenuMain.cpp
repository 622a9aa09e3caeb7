// The tray-menu program: one instance per user, with its translator and its
// custom or default menu layout; on a Qt platform without a system tray it
// ends at once, saying so in one line.
#include <QMessageBox>

#include "MenuResources.h"
#include "OXLocale.h"
#include "DisplayCheck.h"
#include "ProgramStartup.h"
#include "QtSingleApplication.h"
#include "QuitOnSignals.h"
#include "TrayApplication.h"
#include "VXSDKShutdown.h"

namespace {
// Lives until the process ends.
CTrayApplication* trayApplication_G = nullptr;
// After a quit signal, every request waits at most this long in all.
const unsigned int kShutdownBudgetMillis = 1000;
}  // namespace

int main(int argc, char** argv) {
    // The tools and openers it starts go to the display it runs on.
    ExportDisplayOption(argc, argv);
    if (!CanOpenDisplay(argc, argv)) return 1;
    // Its one window is the tray icon: a platform without a system tray
    // ends the start in one line and exit status 1.
    RequireSystemTray();
    PrepareQtPlatform();
    QtSingleApplication application(QStringLiteral("ORNEX Dockmenu Instance"), argc, argv);
    // Logout ends the program by a signal: it leaves the event loop and
    // ends cleanly (the menu's Exit, which also closes the user's tools,
    // stays the user's choice). Set up first, so a signal during start-up
    // ends the program too.
    CQuitOnSignals quitOnSignals;
    // On the signal's thread: a request the GUI thread waits in (at start,
    // on a board event) ends now, and later ones keep within the budget.
    quitOnSignals.setShutdownHook([] { VXSDKShutdownAll(kShutdownBudgetMillis); });
    InitDockmenuResources();
    // An untranslated program still runs.
    LoadTranslator(eBoardSoftwareGroup, application, CAtlString(L"Drivers Tools"));

    if (application.isRunning()) {
        // The running instance answers by showing its tray icon again.
        application.sendMessage(CSingleInstancePeer::qsDoIExist, 5000);
        return 0;
    }

    trayApplication_G = new CTrayApplication();
    QString error;
    if (!trayApplication_G->start(error)) {
        QMessageBox::critical(nullptr, QCoreApplication::translate("QObject", "ORNEX Board Error"), error,
                              QMessageBox::Ok, QMessageBox::NoButton);
        return 0;
    }
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application, &QCoreApplication::quit);
    const int result = quitOnSignals.exec();
    trayApplication_G->endAfterEventLoop(quitOnSignals.quitRequested());
    // What Exit released goes now: the view and the model.
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
