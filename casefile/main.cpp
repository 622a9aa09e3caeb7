// Casefile: writes the diagnostics report and saves, shows or mails it, in
// the mode given by the first command-line argument, then returns: 1 when
// the mode failed (a box told the user why), else 0.
#include "DiagnosticsReportClient.h"
#include "DiagnosticsReport.h"
#include "DiagnosticsReportLinux.h"
#include "DisplayCheck.h"
#include "ProgramStartup.h"
#include "QtSingleApplication.h"
#include "vxdiagutils.h"
#include "vxdiagworkbench.h"

#include <QMainWindow>

namespace {

int RunCasefile(int argc, char** argv, bool& keepsReportFile) {
    QtSingleApplication app(QStringLiteral("ORNEX Casefile Instance"), argc, argv);
    if (app.isRunning()) {
        app.sendMessage(QStringLiteral("Do I exist"), 5000);
        return 0;
    }
    if (CVXDiagUtils::isApplicationRunning(L"Casefile", L"ORNEX Casefile")) return 0;

    const int mode = ReadCasefileMode(argc, argv);
    int status = 0;
    {
        QMainWindow mainWindow;
        CVXDiagWorkbench workbench(&mainWindow);
        status = RunCasefileMode(workbench, mode);
        keepsReportFile = workbench.KeepsReportFile();
        // The mode's result is handed on (the report shown, saved or mailed,
        // or its failure shown): a start from now on runs its own mode. What
        // follows may wait for the service (the engine's flush as the report
        // object goes), and a start that found this instance then would wait
        // for an answer it never gets and end without a report. Out of the
        // process count first, so that a start that takes the instance
        // finds no other Casefile.
        CVXDiagUtils::leaveApplicationCount();
        app.releaseInstance();
    }
    // No engine may outlive main: the collector's facades go now, not in a
    // static destructor.
    g_DiagnosticsReportClient.ReleaseSDK();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // The programs it starts (browser, mail, archive) go to the display it
    // runs on.
    ExportDisplayOption(argc, argv);
    if (!CanOpenDisplay(argc, argv)) return 1;
    PrepareQtPlatform();
    bool keepsReportFile = false;
    const int status = RunCasefile(argc, argv, keepsReportFile);
    // Only now, with the single-instance lock and socket gone (they may lie
    // in the temporary folder), can a folder made for this run go.
    if (!keepsReportFile) CDiagnosticsReportLinux::RemoveFallbackTempFolder();
    return status;
}
