// CVXDiagWorkbench: carries out Casefile's modes on the report object.
#pragma once

#include "CAtlString.h"

#include <QObject>

class CDiagnosticsReport;
class QMainWindow;

class CVXDiagWorkbench : public QObject {
    Q_OBJECT
public:
    explicit CVXDiagWorkbench(QMainWindow* mainWindow);
    ~CVXDiagWorkbench() override;

    // Mode 0: asks for a file name, then writes the report there.
    void saveAsReport();
    // Mode 1: writes the report to the default file and opens it in the browser.
    bool viewReport();
    // Mode 2: writes the report to the default file and mails it.
    bool sendReport();

    // A mode's failure was shown to the user (a cancelled dialog is none).
    bool Failed() const { return m_bFailed; }
    // The report file went to the browser or the mail, or was named to the
    // user: it must outlive the run.
    bool KeepsReportFile() const { return m_bKeepsReportFile; }

private:
    void NoteOutcome(const CDiagnosticsReport* report);

    QMainWindow* m_pMainWindow;
    CAtlString m_csReportPath;
    bool m_bFailed = false;
    bool m_bKeepsReportFile = false;
};

// The mode of the command line: the first argument as a decimal integer;
// none, or text that is not a number, is 0; a number beyond int is -1 (no mode).
int ReadCasefileMode(int argc, char** argv);
// Runs the mode's operation; other modes do nothing. The program's exit
// status: 1 when the mode failed (the user was shown why), else 0.
int RunCasefileMode(CVXDiagWorkbench& workbench, int mode);
