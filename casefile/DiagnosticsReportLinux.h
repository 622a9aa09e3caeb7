// CDiagnosticsReportLinux: the Linux summaries (from /proc, the host name,
// the environment and the settings), the browser and the outside programs
// of the mail flow.
#pragma once

#include "DiagnosticsReport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <string>

class CDiagnosticsReportLinux : public CDiagnosticsReport {
public:
    CDiagnosticsReportLinux();
    ~CDiagnosticsReportLinux() override;

    bool GetHardwareSummary(std::vector<CReportEntry>& rows) override;
    bool GetSoftwareSummary(std::vector<CReportEntry>& rows) override;
    bool GetOrnexSoftwareSummary(std::vector<CReportEntry>& rows) override;
    bool SendMail(const COrnexDirectoryPath& mailDirectory, const COrnexFilePath& reportPath) override;
    bool ViewReport(const COrnexFilePath& reportPath) override;
    COrnexFilePath GetDefaultFileName() override;
    CAtlString GetApplicationDir() override;
    bool execProcess(const CAtlString& program, const std::vector<CAtlString>& arguments, bool wait,
                     int waitLimitMs) override;
    // A critical box naming the report file and the cause.
    void ShowReportError(int error, const COrnexFilePath& report, int systemError) override;

    // The archive of the local date: ORNEXSystemProfile_MM-DD-YYYY.zip in
    // the per-user temporary folder (an empty path when there is none).
    static COrnexFilePath SystemProfileArchivePath(int year, int month, int day);

    // When the per-user temporary folder of this process is a fallback
    // folder (made by mkdtemp next to a per-user path that could not be
    // used; each process makes its own), removes the files in it and the
    // folder. The per-user folder itself is left alone.
    static void RemoveFallbackTempFolder();

private:
    struct CodePointLess {
        bool operator()(const CAtlString& a, const CAtlString& b) const { return a.Compare(b) < 0; }
    };
    typedef std::map<CAtlString, CAtlString, CodePointLess> SummaryMap;

    void Init();
    // The warning of a mail-flow program that did not run to a good end:
    // its path and arguments, separated by blanks.
    void ShowCommandFailure(const QString& program, const QStringList& arguments);
    static CAtlString Lookup(const SummaryMap& map, const wchar_t* key);

    SummaryMap m_processorMap;
    SummaryMap m_memoryMap;
};
