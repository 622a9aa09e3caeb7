// CVXDiagWorkbench: carries out Casefile's modes on the report object.
#pragma once

#include "CAtlString.h"

#include <QObject>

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

private:
    QMainWindow* m_pMainWindow;
    CAtlString m_csReportPath;
};

// The mode of the command line: the first argument as a decimal integer;
// none, or text that is not a number, is 0; a number beyond int is -1 (no mode).
int ReadCasefileMode(int argc, char** argv);
// Runs the mode's operation; other modes do nothing.
void RunCasefileMode(CVXDiagWorkbench& workbench, int mode);
