// The tray-menu program: one instance per user, with its translator and its
// custom or default menu layout.
#include <QMessageBox>

#include "MenuResources.h"
#include "OXLocale.h"
#include "QtSingleApplication.h"
#include "TrayApplication.h"

int main(int argc, char** argv) {
    QtSingleApplication application(QStringLiteral("ORNEX Dockmenu Instance"), argc, argv);
    InitDockmenuResources();
    // An untranslated program still runs.
    LoadTranslator(eBoardSoftwareGroup, application, CAtlString(L"Drivers Tools"));

    if (application.isRunning()) {
        // The running instance answers by showing its tray icon again.
        application.sendMessage(CSingleInstancePeer::qsDoIExist, 5000);
        return 0;
    }

    CTrayApplication* tray = new CTrayApplication();  // lives until the process ends
    QString error;
    if (!tray->start(error)) {
        QMessageBox::critical(nullptr, QCoreApplication::translate("QObject", "ORNEX Board Error"), error,
                              QMessageBox::Ok, QMessageBox::NoButton);
        return 0;
    }
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application, &QCoreApplication::quit);
    return application.exec();
}
