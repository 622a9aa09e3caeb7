// CDiagnosticsReport: the platform-independent report driver. It writes the
// header, the hardware, software and board-software summaries, lets the
// board diagnostics collector write one section per board, and then shows
// the report in the browser or hands it to the mail flow.
#pragma once

#include "CAtlString.h"
#include "ReportWriter.h"
#include "ornexfileutils.h"

#include <vector>

class CDiagnosticsReportClient;

// The one collector of the program.
extern CDiagnosticsReportClient g_DiagnosticsReportClient;

// Report section flags.
enum {
    REPORT_HARDWARE_SUMMARY = 1,
    REPORT_SOFTWARE_SUMMARY = 2,
    REPORT_BOARD_SOFTWARE_SUMMARY = 4,
    REPORT_BOARD_DIAGNOSTICS = 8,
    REPORT_ALL = 15
};

// Why a run gave the user no report (ShowReportError).
enum ReportError {
    // The report could not be written whole; systemError names the cause.
    REPORT_ERROR_WRITE = 1,
    // No private temporary folder could be had for the default report file.
    REPORT_ERROR_NO_TEMP_FOLDER = 2,
    // The report was written, but no browser of the list could be started.
    REPORT_ERROR_NO_BROWSER = 3
};

// How long the outside programs of the mail flow may run before they are
// ended (SIGTERM, then SIGKILL after the grace time) and count as failed.
struct CProgramWaitLimits {
    int cameraMs = 30000;
    int archiverMs = 120000;
    int mailMs = 120000;
    int graceMs = 5000;
};

// The settings that locate the driver package.
extern const wchar_t* const kInstallInformationKey;
extern const wchar_t* const kRegistryDomain;

class CDiagnosticsReport {
public:
    CDiagnosticsReport();
    CDiagnosticsReport(const CDiagnosticsReport&) = delete;
    CDiagnosticsReport& operator=(const CDiagnosticsReport&) = delete;
    virtual ~CDiagnosticsReport();

    virtual bool GetHardwareSummary(std::vector<CReportEntry>& rows);
    virtual bool GetSoftwareSummary(std::vector<CReportEntry>& rows);
    virtual bool GetOrnexSoftwareSummary(std::vector<CReportEntry>& rows);
    virtual bool SendMail(const COrnexDirectoryPath& mailDirectory, const COrnexFilePath& reportPath);
    virtual bool ViewReport(const COrnexFilePath& reportPath);
    virtual COrnexFilePath GetDefaultFileName() = 0;
    virtual CAtlString GetInstallDir();
    virtual CAtlString GetApplicationDir();
    // Runs program with each argument passed as one argument; with wait,
    // true when it exited with status 0 within waitLimitMs (a program still
    // running then is ended and counts as failed), without, true when it
    // started.
    virtual bool execProcess(const CAtlString& program, const std::vector<CAtlString>& arguments, bool wait,
                             int waitLimitMs) = 0;
    // Shows the user why the run gave no report (a ReportError; report names
    // the file, systemError is an errno value or 0). The base shows nothing.
    virtual void ShowReportError(int error, const COrnexFilePath& report, int systemError);

    // A failure was shown to the user during this object's runs.
    bool Failed() const { return m_bFailed; }
    // The report file was given to the browser or the mail, or named to the
    // user as written: it must outlive the run.
    bool HandedOn() const { return m_bHandedOn; }

    // The wait limits of the outside programs (tests shorten them).
    static CProgramWaitLimits WaitLimits();

    bool RunReport(CReportWriter* writer, int flags);
    bool RunReport(const COrnexFilePath& path, int flags);
    bool RunReport(const CAtlString& path, int flags);
    bool OpenReportInBrowser(CReportWriter* writer, int flags);
    bool OpenReportInBrowser(const COrnexFilePath& path, int flags);
    bool OpenReportInBrowser(const CAtlString& path, int flags);
    bool SendReportMail(CReportWriter* writer, const COrnexDirectoryPath& mailDirectory, int flags);
    bool SendReportMail(const COrnexFilePath& path, const COrnexDirectoryPath& mailDirectory, int flags);
    bool SendReportMail(const CAtlString& path, const COrnexDirectoryPath& mailDirectory, int flags);

protected:
    void Fail(int error, const COrnexFilePath& report, int systemError);

    CAtlString m_csInstallDir;
    bool m_bFailed = false;
    bool m_bHandedOn = false;

private:
    // Writes the pieces of the report into the writer's file; false when a
    // step failed (the writer's Error() tells which write did).
    bool WriteReport(CReportWriter* writer, int flags);
};
