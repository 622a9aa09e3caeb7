// Casefile: writes the diagnostics report and saves, shows or mails it, in
// the mode given by the first command-line argument, then returns.
#include "DiagnosticsReportClient.h"
#include "DiagnosticsReport.h"
#include "QtSingleApplication.h"
#include "vxdiagutils.h"
#include "vxdiagworkbench.h"

#include <QMainWindow>

int main(int argc, char** argv) {
    QtSingleApplication app(QStringLiteral("ORNEX Casefile Instance"), argc, argv);
    if (app.isRunning()) {
        app.sendMessage(QStringLiteral("Do I exist"), 5000);
        return 0;
    }
    if (CVXDiagUtils::isApplicationRunning(L"Casefile", L"ORNEX Casefile")) return 0;

    const int mode = ReadCasefileMode(argc, argv);
    {
        QMainWindow mainWindow;
        CVXDiagWorkbench workbench(&mainWindow);
        RunCasefileMode(workbench, mode);
    }
    // No engine may outlive main: the collector's facades go now, not in a
    // static destructor.
    g_DiagnosticsReportClient.ReleaseSDK();
    return 0;
}
