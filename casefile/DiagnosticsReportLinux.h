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
    bool execProcess(const CAtlString& program, const std::vector<CAtlString>& arguments, bool wait) override;

    // The archive of the local date: ORNEXSystemProfile_MM-DD-YYYY.zip in
    // the per-user temporary folder.
    static COrnexFilePath SystemProfileArchivePath(int year, int month, int day);

private:
    struct CodePointLess {
        bool operator()(const CAtlString& a, const CAtlString& b) const { return a.Compare(b) < 0; }
    };
    typedef std::map<CAtlString, CAtlString, CodePointLess> SummaryMap;

    void Init();
    static CAtlString Lookup(const SummaryMap& map, const wchar_t* key);

    SummaryMap m_processorMap;
    SummaryMap m_memoryMap;
};

namespace DiagnosticsReportLinuxTesting {
// Reads "/proc/..." files below root instead ("" restores "/proc").
void SetProcRoot(const std::string& root);
}
