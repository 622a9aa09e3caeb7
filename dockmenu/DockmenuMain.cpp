// The tray-menu program: one instance per user, with its translator and its
// custom or default menu layout.
#include <QMessageBox>

#include "MenuResources.h"
#include "OXLocale.h"
#include "DisplayCheck.h"
#include "QtSingleApplication.h"
#include "TrayApplication.h"

namespace {
// Lives until the process ends.
CTrayApplication* trayApplication_G = nullptr;
}  // namespace

int main(int argc, char** argv) {
    if (!CanOpenDisplay(argc, argv)) return 1;
    QtSingleApplication application(QStringLiteral("ORNEX Dockmenu Instance"), argc, argv);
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
    const int result = application.exec();
    trayApplication_G->finish();
    // What Exit released goes now: the view and the model.
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
