#include "DiagnosticsReport.h"

#include "BoardToolsLauncher.h"
#include "DiagnosticsReportClient.h"
#include "Preference.h"
#include "VXSDK2.h"

#include <memory>

CDiagnosticsReportClient g_DiagnosticsReportClient;

const wchar_t* const kInstallInformationKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information";
const wchar_t* const kRegistryDomain = L"com.ornexsoft.Registry";

namespace {

const wchar_t* const kTethraInstallInformationKey =
    L"Software\\ORNEX Technologies\\Tethra\\HKLM\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information";

// A writer on the path, or on the report's default file when it is empty.
std::unique_ptr<CReportWriter> WriterFor(CDiagnosticsReport& report, const COrnexFilePath& path) {
    return std::unique_ptr<CReportWriter>(new CReportWriter(path.IsEmptyPath() ? report.GetDefaultFileName() : path));
}

}  // namespace

CDiagnosticsReport::CDiagnosticsReport() {
    if (IsTethraStarted())
        m_csInstallDir = GetPreferenceString(1, kTethraInstallInformationKey, L"Drivers Directory", L"", nullptr,
                                             kRegistryDomain);
    else
        m_csInstallDir =
            GetPreferenceString(0, kInstallInformationKey, L"Drivers Directory", L"", nullptr, kRegistryDomain);
    g_DiagnosticsReportClient.QueryHardwareParameters();
}

CDiagnosticsReport::~CDiagnosticsReport() = default;

bool CDiagnosticsReport::GetHardwareSummary(std::vector<CReportEntry>&) { return false; }
bool CDiagnosticsReport::GetSoftwareSummary(std::vector<CReportEntry>&) { return false; }
bool CDiagnosticsReport::GetOrnexSoftwareSummary(std::vector<CReportEntry>&) { return false; }
bool CDiagnosticsReport::SendMail(const COrnexDirectoryPath&, const COrnexFilePath&) { return false; }
bool CDiagnosticsReport::ViewReport(const COrnexFilePath&) { return false; }
CAtlString CDiagnosticsReport::GetInstallDir() { return m_csInstallDir; }
CAtlString CDiagnosticsReport::GetApplicationDir() { return GetInstallDir(); }

bool CDiagnosticsReport::RunReport(CReportWriter* writer, int flags) {
    std::unique_ptr<CReportWriter> own;
    if (!writer) {
        own = WriterFor(*this, COrnexFilePath());
        writer = own.get();
    }
    if (!writer->Open(CReportWriter::FILE_MODE_WRITE)) return false;

    bool ok = writer->WriteHeader(L"System Summary Log", L"ORNEX Board Software System Summary Log");
    if (ok) {
        struct Summary {
            int flag;
            bool (CDiagnosticsReport::*get)(std::vector<CReportEntry>&);
            const wchar_t* caption;
        };
        const Summary summaries[] = {
            {REPORT_HARDWARE_SUMMARY, &CDiagnosticsReport::GetHardwareSummary, L"System Hardware Summary"},
            {REPORT_SOFTWARE_SUMMARY, &CDiagnosticsReport::GetSoftwareSummary, L"System Software Summary"},
            {REPORT_BOARD_SOFTWARE_SUMMARY, &CDiagnosticsReport::GetOrnexSoftwareSummary, L"ORNEX Board Software"},
        };
        for (const Summary& summary : summaries) {
            if (!(flags & summary.flag)) continue;
            std::vector<CReportEntry> rows;
            if (!(this->*summary.get)(rows) || !writer->WriteSection(rows, summary.caption)) {
                ok = false;
                break;
            }
        }
    }
    if (ok && (flags & REPORT_BOARD_DIAGNOSTICS)) {
        writer->Close();
        g_DiagnosticsReportClient.PrepareReportFile(writer);
        writer->Close();
        return true;
    }
    writer->WriteFooter();
    writer->Close();
    return ok;
}

bool CDiagnosticsReport::RunReport(const COrnexFilePath& path, int flags) {
    if (path.IsEmptyPath()) return RunReport(static_cast<CReportWriter*>(nullptr), flags);
    CReportWriter writer(path);
    return RunReport(&writer, flags);
}

bool CDiagnosticsReport::RunReport(const CAtlString& path, int flags) { return RunReport(COrnexFilePath(path), flags); }

bool CDiagnosticsReport::OpenReportInBrowser(CReportWriter* writer, int flags) {
    std::unique_ptr<CReportWriter> own;
    if (!writer) {
        own = WriterFor(*this, COrnexFilePath());
        writer = own.get();
    }
    if (!RunReport(writer, flags)) return false;
    return ViewReport(writer->FilePath());
}

bool CDiagnosticsReport::OpenReportInBrowser(const COrnexFilePath& path, int flags) {
    std::unique_ptr<CReportWriter> writer = WriterFor(*this, path);
    return OpenReportInBrowser(writer.get(), flags);
}

bool CDiagnosticsReport::OpenReportInBrowser(const CAtlString& path, int flags) {
    return OpenReportInBrowser(COrnexFilePath(path), flags);
}

bool CDiagnosticsReport::SendReportMail(CReportWriter* writer, const COrnexDirectoryPath& mailDirectory, int flags) {
    std::unique_ptr<CReportWriter> own;
    if (!writer) {
        own = WriterFor(*this, COrnexFilePath());
        writer = own.get();
    }
    if (!RunReport(writer, flags)) return false;

    const COrnexFilePath reportPath = writer->FilePath();
    {
        CVXSDK2 sdk(false);
        CVXSDK2BoardSettings settings(&sdk);
        const int count = sdk.VXSDKGetBoardCount();
        const COrnexDirectoryPath reportDirectory = reportPath.GetDirectoryPath();
        for (int board = 1; board <= count; ++board) {
            if (settings.VXSDKGetBoardModelNumber(board) != 142) continue;
            CAtlString number;
            number.Format(L"%d", board);
            CAtlString picture;
            picture.Format(L"TavoView-%d.png", board);
            execProcess(GetApplicationDir() + L"/TavoView",
                        {number, reportDirectory.CreateFilePath(picture).GetFilePathString(), L"-autosave"}, true);
        }
    }
    return SendMail(mailDirectory, reportPath);
}

bool CDiagnosticsReport::SendReportMail(const COrnexFilePath& path, const COrnexDirectoryPath& mailDirectory,
                                        int flags) {
    std::unique_ptr<CReportWriter> writer = WriterFor(*this, path);
    return SendReportMail(writer.get(), mailDirectory, flags);
}

bool CDiagnosticsReport::SendReportMail(const CAtlString& path, const COrnexDirectoryPath& mailDirectory, int flags) {
    return SendReportMail(COrnexFilePath(path), mailDirectory, flags);
}
