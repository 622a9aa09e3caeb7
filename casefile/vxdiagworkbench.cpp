/*
 * Runs one of three report operations, chosen by the number ReadCasefileMode takes from the
 * command line and RunCasefileMode dispatches on. Each operation gets the report object from the
 * factory, has it work with m_csReportPath, then passes it to NoteOutcome, which gathers the
 * failure and keep-file flags. RunCasefileMode reads the failure flag for the exit status, so only
 * after the operation has returned.
 */
#include "vxdiagworkbench.h"

#include "DiagnosticsReport.h"
#include "DiagnosticsReportFactory.h"

#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QMainWindow>
#include <QStringList>

#include <climits>
#include <cstdlib>

CVXDiagWorkbench::CVXDiagWorkbench(QMainWindow* mainWindow) : m_pMainWindow(mainWindow) {}

// The operations borrow the report from the factory and never delete it; its release is left to
// this one call.
CVXDiagWorkbench::~CVXDiagWorkbench() { CDiagnosticsReportFactory::FreeReport(); }

// Both flags only go from false to true: a later success does not clear an earlier failure.
void CVXDiagWorkbench::NoteOutcome(const CDiagnosticsReport* report) {
    m_bFailed = m_bFailed || report->Failed();
    m_bKeepsReportFile = m_bKeepsReportFile || report->HandedOn();
}

bool CVXDiagWorkbench::viewReport() {
    CDiagnosticsReport* report = CDiagnosticsReportFactory::GetReport();
    const bool shown = report->OpenReportInBrowser(m_csReportPath, REPORT_ALL);
    NoteOutcome(report);
    return shown;
}

bool CVXDiagWorkbench::sendReport() {
    // The drivers directory is the report's install directory (same value,
    // key and hive); its "bin" folder holds the mail flow's outside tools.
    CDiagnosticsReport* report = CDiagnosticsReportFactory::GetReport();
    const COrnexDirectoryPath mailDirectory(report->GetInstallDir() + L"/bin");
    const bool sent = report->SendReportMail(m_csReportPath, mailDirectory, REPORT_ALL);
    NoteOutcome(report);
    return sent;
}

void CVXDiagWorkbench::saveAsReport() {
    const QString folder = tr("/usr/tmp");
    // Where the default folder does not exist, start in the user's temporary folder.
    const QString start = QDir(folder).exists() ? folder : QString(COrnexDirectoryPath::GetTempDirectoryPath()
                                                                      .GetDirectoryPathString());
    QFileDialog dialog(nullptr, tr("Save As"), start + QStringLiteral("/ReportLog.html"), tr("*.html"));
    dialog.setWindowIcon(QIcon(QStringLiteral(":/AppIcon")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::LookIn, tr("Save in folder:"));
    dialog.setLabelText(QFileDialog::FileName, tr("Name:"));
    dialog.setLabelText(QFileDialog::FileType, tr("Save as type:"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Leaving here skips NoteOutcome, so a cancelled dialog changes neither the path nor the
    // flags.
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return;
    // The path stays in the member, so a later viewReport or sendReport on this object is given it
    // too.
    m_csReportPath = CAtlString(files.first());
    CDiagnosticsReport* report = CDiagnosticsReportFactory::GetReport();
    report->RunReport(m_csReportPath, REPORT_ALL);
    NoteOutcome(report);
}

int ReadCasefileMode(int argc, char** argv) {
    if (argc < 2 || !argv[1]) return 0;
    // strtol stops at the first character that is no digit: "2x" gives 2, "abc" gives 0. Where
    // long has 64 bits, 4294967298 arrives whole and is refused below; cut to 32 bits it would be
    // mode 2.
    const long mode = strtol(argv[1], nullptr, 10);
    // A number beyond int is no mode; cut to int it could read as one.
    if (mode < INT_MIN || mode > INT_MAX) return -1;
    return static_cast<int>(mode);
}

int RunCasefileMode(CVXDiagWorkbench& workbench, int mode) {
    switch (mode) {
    case 0: workbench.saveAsReport(); break;
    case 1: workbench.viewReport(); break;
    case 2: workbench.sendReport(); break;
    default: break;
    }
    // The bool results above are dropped; the status rests on the flag alone, so an unknown mode
    // gives 0.
    return workbench.Failed() ? 1 : 0;
}
