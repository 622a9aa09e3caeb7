/*
 * Builds the report in a temporary sibling file, renames it onto its target, then shows or mails
 * it. The browser and mail entry points lead to versions that take a writer, and these go on only
 * after RunReport has succeeded. RunReport settles the path and cleans up, while WriteReport fills
 * the file from summaries that a derived class supplies and from the shared board collector. The
 * constructor starts the collector's query, so board answers are gathered before a report is
 * written. RunReport and the browser step report their failures through Fail; a failed SendMail is
 * only returned as false.
 */
#include "DiagnosticsReport.h"
#include "DiagnosticsReportTesting.h"

#include "BoardToolsLauncher.h"
#include "CAtlStringA.h"
#include "DiagnosticsReportClient.h"
#include "Preference.h"
#include "VXSDK2.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

CDiagnosticsReportClient g_DiagnosticsReportClient;

const wchar_t* const kInstallInformationKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information";
const wchar_t* const kRegistryDomain = L"com.ornexsoft.Registry";

namespace {

const wchar_t* const kTethraInstallInformationKey =
    L"Software\\ORNEX Technologies\\Tethra\\HKLM\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information";

// Guards g_limits, which WaitLimits copies and SetWaitLimits replaces. A null g_limits stands for
// the defaults in CProgramWaitLimits.
std::mutex g_limitsMutex;
std::unique_ptr<CProgramWaitLimits> g_limits;

// A writer on the path, or on the report's default file when it is empty.
std::unique_ptr<CReportWriter> WriterFor(CDiagnosticsReport& report, const COrnexFilePath& path) {
    // GetDefaultFileName may give an empty path too; RunReport checks for that before it touches
    // the disk.
    return std::unique_ptr<CReportWriter>(new CReportWriter(path.IsEmptyPath() ? report.GetDefaultFileName() : path));
}

std::string Utf8Path(const COrnexFilePath& path) {
    const CAtlStringA narrow(path.GetFilePathString().GetString());
    return std::string(narrow.GetString(), static_cast<size_t>(narrow.GetLength()));
}

// Creates a new, empty file next to target, under a name of its own
// (O_EXCL, links not followed), for the report to be written into before it
// takes the target's name. 0 or an errno value.
int CreatePartialFile(const std::string& target, std::string& partial) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        // The mask leaves six hex digits, so 0x12ABCDEF gives ".partabcdef": eleven characters and
        // a terminator, which fit the buffer.
        snprintf(suffix, sizeof suffix, ".part%06x", static_cast<unsigned>(random()) & 0xFFFFFFu);
        partial = target + suffix;
        const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // The descriptor only claims the name. The writer opens the file again by its path, so
        // nothing is kept open here.
        if (fd >= 0) return close(fd) == 0 ? 0 : errno;
        // Only a name clash is worth another random suffix; an error such as a missing folder
        // would come back on each attempt.
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

}  // namespace

CDiagnosticsReport::CDiagnosticsReport() {
    if (IsTethraStarted())
        m_csInstallDir = GetPreferenceString(1, kTethraInstallInformationKey, L"Drivers Directory", L"", nullptr,
                                             kRegistryDomain);
    else
        m_csInstallDir =
            GetPreferenceString(0, kInstallInformationKey, L"Drivers Directory", L"", nullptr, kRegistryDomain);
    // This clears the shared records and can block for the answer wait. Constructing a second
    // report therefore replaces the board answers that an earlier one would have printed.
    g_DiagnosticsReportClient.QueryHardwareParameters();
}

CDiagnosticsReport::~CDiagnosticsReport() = default;

// WriteReport takes false as a failed section and the whole report is then dropped, so a derived
// class must override each summary whose flag it passes.
bool CDiagnosticsReport::GetHardwareSummary(std::vector<CReportEntry>&) { return false; }
bool CDiagnosticsReport::GetSoftwareSummary(std::vector<CReportEntry>&) { return false; }
bool CDiagnosticsReport::GetOrnexSoftwareSummary(std::vector<CReportEntry>&) { return false; }
bool CDiagnosticsReport::SendMail(const COrnexDirectoryPath&, const COrnexFilePath&) { return false; }
bool CDiagnosticsReport::ViewReport(const COrnexFilePath&) { return false; }
CAtlString CDiagnosticsReport::GetInstallDir() { return m_csInstallDir; }
CAtlString CDiagnosticsReport::GetApplicationDir() { return GetInstallDir(); }

void CDiagnosticsReport::ShowReportError(int, const COrnexFilePath&, int) {}

void CDiagnosticsReport::Fail(int error, const COrnexFilePath& report, int systemError) {
    // Set before the virtual call, so Failed() is already true inside an override. Nothing here
    // resets it, so it covers all runs of the object.
    m_bFailed = true;
    ShowReportError(error, report, systemError);
}

CProgramWaitLimits CDiagnosticsReport::WaitLimits() {
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    return g_limits ? *g_limits : CProgramWaitLimits();
}

void DiagnosticsReportTesting::SetWaitLimits(const CProgramWaitLimits* limits) {
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    g_limits.reset(limits ? new CProgramWaitLimits(*limits) : nullptr);
}

bool CDiagnosticsReport::RunReport(CReportWriter* writer, int flags) {
    std::unique_ptr<CReportWriter> own;
    if (!writer) {
        own = WriterFor(*this, COrnexFilePath());
        writer = own.get();
    }
    // A copy, because the writer's own path is switched to the partial file below and has to be
    // put back on success and on failure.
    const COrnexFilePath target = writer->FilePath();
    if (target.IsEmptyPath()) {
        // The default file needs the private temporary folder; nothing is
        // written anywhere else.
        Fail(REPORT_ERROR_NO_TEMP_FOLDER, COrnexFilePath(CAtlString(L"ReportLog.html")), 0);
        return false;
    }
    // Only a regular file is replaced: a link or anything else at the path
    // is refused, as the writer refuses it.
    const std::string targetName = Utf8Path(target);
    struct stat st;
    // lstat looks at a link itself and not at what it points to. A missing target makes the call
    // fail and passes, since the rename will create it.
    if (lstat(targetName.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        Fail(REPORT_ERROR_WRITE, target, S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EINVAL);
        return false;
    }
    // The report is written under a name of its own next to the target and
    // takes the target's name only once it is whole: a cut report never
    // stands under the target's name, and an older file there stays intact.
    std::string partialName;
    int error = CreatePartialFile(targetName, partialName);
    if (error) {
        Fail(REPORT_ERROR_WRITE, target, error);
        return false;
    }
    writer->SetFilePath(COrnexFilePath(CAtlString(partialName.c_str())));
    bool whole = WriteReport(writer, flags);
    // Read before Close so that the first write error is the one reported; an error from Close
    // counts only when there was none before.
    error = writer->Error();
    if (!writer->Close() && !error) error = writer->Error();
    // A summary that returns false makes whole false with error still 0, so Fail may get 0 as the
    // system error.
    if (whole && !error) {
        if (rename(partialName.c_str(), targetName.c_str()) == 0) {
            writer->SetFilePath(target);
            return true;
        }
        error = errno;
    }
    // The rename's errno was saved in error above, because unlink may overwrite it.
    unlink(partialName.c_str());
    writer->SetFilePath(target);
    Fail(REPORT_ERROR_WRITE, target, error);
    return false;
}

bool CDiagnosticsReport::WriteReport(CReportWriter* writer, int flags) {
    if (!writer->Open(CReportWriter::FILE_MODE_WRITE)) return false;

    bool ok = writer->WriteHeader(L"System Summary Log", L"ORNEX Board Software System Summary Log");
    if (ok) {
        struct Summary {
            int flag;
            bool (CDiagnosticsReport::*get)(std::vector<CReportEntry>&);
            const wchar_t* caption;
        };
        // The table order is the order in the file. With flags 5 (1 + 4) the hardware and board
        // software sections are written and the software one is skipped. The member pointers still
        // dispatch to a derived class's overrides.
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
        // The summaries must have reached the file before the collector
        // reopens it for appending (which starts a new error record).
        if (writer->Error() || !writer->Close()) return false;
        // The collector writes the footer itself, so this branch must return without WriteFooter.
        // It returns nothing, which leaves the writer's error as the only sign of failure.
        g_DiagnosticsReportClient.PrepareReportFile(writer);
        return writer->Error() == 0;
    }
    // WriteFooter stands first so that it runs even after a failed section; the result is still
    // false then.
    return writer->WriteFooter() && ok && writer->Error() == 0;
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
    // Whether or not a browser shows it, the user learns where the report is.
    m_bHandedOn = true;
    if (ViewReport(writer->FilePath())) return true;
    Fail(REPORT_ERROR_NO_BROWSER, writer->FilePath(), 0);
    return false;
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
    // A service that left a question of this run unanswered is not asked
    // for its boards again: the mail's questions would wait for its silence.
    if (!g_DiagnosticsReportClient.ServiceWentSilent()) {
        CVXSDK2 sdk(false);
        CVXSDK2BoardSettings settings(&sdk);
        CVXSDK2Advanced advanced(&sdk);
        const int count = sdk.VXSDKGetBoardCount();
        const COrnexDirectoryPath reportDirectory = reportPath.GetDirectoryPath();
        const int cameraMs = WaitLimits().cameraMs;
        // Board numbers may have gaps, so the loop takes the numbers found and does not count from
        // 0 to count - 1.
        for (int board : CDiagnosticsReportClient::CachedBoardNumbers(
                 count, [&](int n) { return advanced.VXSDKGetBoardStatus(n); },
                 [&](int n) { return settings.VXSDKGetBoardModelNumber(n); })) {
            if (settings.VXSDKGetBoardModelNumber(board) != 142) continue;
            CAtlString number;
            number.Format(L"%d", board);
            CAtlString picture;
            picture.Format(L"TavoView-%d.png", board);
            // Waits so that the picture is finished before SendMail runs. The result is ignored: a
            // failed picture does not stop the mail. The limit holds per board, so two such boards
            // can take 60 seconds with the default of 30000 ms.
            execProcess(GetApplicationDir() + L"/TavoView",
                        {number, reportDirectory.CreateFilePath(picture).GetFilePathString(), L"-autosave"}, true,
                        cameraMs);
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
