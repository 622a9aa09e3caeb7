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
    // true when it exited with status 0, without, true when it started.
    virtual bool execProcess(const CAtlString& program, const std::vector<CAtlString>& arguments, bool wait) = 0;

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
    CAtlString m_csInstallDir;
};
