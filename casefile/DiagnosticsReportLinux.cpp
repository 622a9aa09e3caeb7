#include "DiagnosticsReportLinux.h"

#include "ORNEXLanguageSettingsCache.h"
#include "Preference.h"
#include "ReportText.h"
#include "WindowMessage.h"
#include "applauncher.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_procMutex;
std::string g_procRoot = "/proc";

std::string ProcFile(const char* name) {
    std::lock_guard<std::mutex> lock(g_procMutex);
    return g_procRoot + "/" + name;
}

const wchar_t* const kMachineKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Machine";

QString Tr(const char* text) { return QCoreApplication::translate("CDiagnosticsReportLinux", text); }

CReportEntry Row(const CAtlString& label, const CAtlString& value) {
    CReportEntry entry;
    entry.cells.push_back(label);
    entry.cells.push_back(value);
    return entry;
}

// "key: value" lines into the map, both trimmed; a later key replaces an
// earlier one.
template <typename Map>
void ReadColonFile(const std::string& path, Map& map) {
    FILE* file = fopen(path.c_str(), "re");
    if (!file) return;
    char line[1024];
    while (fgets(line, sizeof line, file)) {
        const char* colon = strchr(line, ':');
        if (!colon) continue;
        CAtlString key(line, static_cast<int>(colon - line));
        CAtlString value(colon + 1);
        key.Trim();
        value.Trim();
        map[key] = value;
    }
    fclose(file);
}

QStringList ToQStringList(const std::vector<CAtlString>& arguments) {
    QStringList list;
    for (const CAtlString& argument : arguments) list << QString(argument);
    return list;
}

// Runs the program with the arguments and optional standard input and
// waits for it without a time limit; true when it exited with status 0.
bool RunAndWait(const QString& program, const QStringList& arguments, const QByteArray* input) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!input) process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) return false;
    if (input) {
        process.write(*input);
        process.waitForBytesWritten(-1);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(-1)) return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool AskQuestion(const QString& question, QString& answer) {
    bool ok = false;
    answer = QInputDialog::getText(QApplication::activeWindow(), Tr("Diagnostics Report"), question,
                                   QLineEdit::Normal, QString(), &ok);
    return ok && !answer.isEmpty();
}

// A regular file owned by this user, the link itself not followed.
bool IsOwnRegularFile(const COrnexFilePath& path) {
    struct stat st;
    const CAtlStringA name(path.GetFilePathString().GetString());
    return lstat(name.GetString(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid();
}

}  // namespace

void DiagnosticsReportLinuxTesting::SetProcRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_procMutex);
    g_procRoot = root.empty() ? std::string("/proc") : root;
}

CDiagnosticsReportLinux::CDiagnosticsReportLinux() { Init(); }

CDiagnosticsReportLinux::~CDiagnosticsReportLinux() = default;

void CDiagnosticsReportLinux::Init() {
    ReadColonFile(ProcFile("cpuinfo"), m_processorMap);
    ReadColonFile(ProcFile("meminfo"), m_memoryMap);
}

CAtlString CDiagnosticsReportLinux::Lookup(const SummaryMap& map, const wchar_t* key) {
    const auto found = map.find(CAtlString(key));
    return found == map.end() ? CAtlString() : found->second;
}

bool CDiagnosticsReportLinux::GetHardwareSummary(std::vector<CReportEntry>& rows) {
    rows.push_back(Row(L"Processor Type:", EscapeReportText(Lookup(m_processorMap, L"model name"))));
    rows.push_back(Row(L"Total Physical Memory:", EscapeReportText(Lookup(m_memoryMap, L"MemTotal"))));
    rows.push_back(Row(L"Total Free Memory:", EscapeReportText(Lookup(m_memoryMap, L"MemFree"))));
    return true;
}

bool CDiagnosticsReportLinux::GetSoftwareSummary(std::vector<CReportEntry>& rows) {
    CAtlString osName = L"Unknown";
    if (FILE* file = fopen(ProcFile("version").c_str(), "re")) {
        char line[1024];
        osName = fgets(line, sizeof line, file) ? CAtlString(line) : CAtlString();
        fclose(file);
    }
    rows.push_back(Row(L"OS Name:", EscapeReportText(osName)));

    // The host name as the "hostname" program prints it, run directly.
    CAtlString hostName;
    {
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral("hostname"), QStringList());
        if (process.waitForStarted(-1) && process.waitForFinished(-1))
            hostName = CAtlString(QString::fromUtf8(process.readAllStandardOutput().left(255)));
    }
    rows.push_back(Row(L"System Name:", EscapeReportText(hostName)));

    CAtlString locale;
    if (CORNEXLanguageSettingsCache* cache = CORNEXLanguageSettingsCache::GetInstance(CAtlString()))
        locale = cache->GetCurrentUserLanguageLocaleCode();
    rows.push_back(Row(L"Local Settings:", EscapeReportText(locale)));

    const char* user = getenv("USER");
    rows.push_back(Row(L"User Name:", EscapeReportText(CAtlString(user ? user : ""))));
    return true;
}

bool CDiagnosticsReportLinux::GetOrnexSoftwareSummary(std::vector<CReportEntry>& rows) {
    const CAtlString version =
        GetPreferenceString(0, kInstallInformationKey, L"Drivers Version", L"", nullptr, kRegistryDomain);
    rows.push_back(Row(L"Version:", EscapeReportText(version)));
    rows.push_back(Row(L"Install Directory:", EscapeReportText(GetInstallDir())));
    struct Test {
        const wchar_t* label;
        const wchar_t* windowClass;
        const wchar_t* on;
        const wchar_t* off;
    };
    const Test tests[] = {
        {L"ORNEX Board Service:", L"PANEL30", L"running", L"stopped"},
        {L"ORNEX Board Tools:", L"ORNEXBoardToolsUniqueClass", L"running", L"stopped"},
        {L"ORNEX Board KENLY:", L"KenlyUniqueClass", L"running", L"stopped"},
        {L"Vyra Server:", L"HandheldRelayClass", L"On", L"Off"},
        {L"Brantel Server:", L"BrantelClass", L"On", L"Off"},
    };
    for (const Test& test : tests) rows.push_back(Row(test.label, FindWindow(test.windowClass) ? test.on : test.off));
    return true;
}

bool CDiagnosticsReportLinux::ViewReport(const COrnexFilePath& reportPath) {
    return CAppLauncher::OpenDefaultBrowser(reportPath.GetFilePathString());
}

COrnexFilePath CDiagnosticsReportLinux::GetDefaultFileName() {
    return COrnexFilePath(COrnexDirectoryPath::GetTempDirectoryPath().GetDirectoryPathString() + L"/ReportLog.html");
}

CAtlString CDiagnosticsReportLinux::GetApplicationDir() { return GetInstallDir() + L"/bin"; }

bool CDiagnosticsReportLinux::execProcess(const CAtlString& program, const std::vector<CAtlString>& arguments,
                                          bool wait) {
    if (!wait) return QProcess::startDetached(QString(program), ToQStringList(arguments));
    return RunAndWait(QString(program), ToQStringList(arguments), nullptr);
}

COrnexFilePath CDiagnosticsReportLinux::SystemProfileArchivePath(int year, int month, int day) {
    CAtlString name;
    name.Format(L"%s/ORNEXSystemProfile_%02d-%02d-%02d.zip",
                COrnexDirectoryPath::GetTempDirectoryPath().GetDirectoryPathString().GetString(), month, day, year);
    return COrnexFilePath(name);
}

bool CDiagnosticsReportLinux::SendMail(const COrnexDirectoryPath& mailDirectory, const COrnexFilePath& reportPath) {
    const QDate today = QDate::currentDate();
    const COrnexFilePath archivePath = SystemProfileArchivePath(today.year(), today.month(), today.day());
    const CAtlString logPath = GetPreferenceString(0, kMachineKey, L"LogFile",
                                                   GetInstallDir() + L"/bin/ORNEXBoardService.log", nullptr,
                                                   kRegistryDomain);
    CAtlArray<COrnexFilePath> found;
    reportPath.GetDirectoryPath().FindFilesInDirectory(L"TavoView*.png", found);
    std::vector<CAtlString> pictures;
    for (size_t i = 0; i < found.GetCount(); ++i)
        if (IsOwnRegularFile(found[i])) pictures.push_back(found[i].GetFilePathString());

    QString email, contact, callNumber, serial;
    if (!AskQuestion(Tr("Please enter your email address, so that ORNEX Technical Services will be able to reply "
                        "to your request."),
                     email) ||
        !AskQuestion(Tr("Please enter the name of the technical support person you have been working with."),
                     contact) ||
        !AskQuestion(Tr("Please enter your Ticketory call number."), callNumber) ||
        !AskQuestion(Tr("Please enter the serial number of the ORNEXBoard."), serial))
        return false;

    std::vector<CAtlString> archiveArguments = {archivePath.GetFilePathString(), reportPath.GetFilePathString(),
                                                logPath};
    archiveArguments.insert(archiveArguments.end(), pictures.begin(), pictures.end());
    const CAtlString directory = mailDirectory.GetDirectoryPathString();
    if (!execProcess(directory + L"/ArchiveLogs", archiveArguments, true)) return false;

    const QString mailbox =
        GetPreferenceString(0, kInstallInformationKey, L"SupportMailbox", L"", nullptr, kRegistryDomain);
    const QString script = QString(directory + L"/ornexmail.pl");
    const QStringList mailArguments = {QStringLiteral("-t"), mailbox, QStringLiteral("-f"), email,
                                       QStringLiteral("-s"), QStringLiteral("Diagnostics Report"),
                                       QStringLiteral("-z"), QString(archivePath.GetFilePathString())};
    const QByteArray text = QStringLiteral("Automated DiagnosticsReport email from: %1\n"
                                           "Technical Services contact name: %2\n"
                                           "Ticketory call number: %3\n"
                                           "ORNEXBoard serial number: %4\n")
                                .arg(email, contact, callNumber, serial)
                                .toUtf8();
    // Without a support mailbox there is no one to mail: no attempt is made.
    if (!mailbox.isEmpty() && RunAndWait(script, mailArguments, &text)) {
        QMessageBox::information(QApplication::activeWindow(), Tr("Diagnostics Report"),
                                 Tr("Mail submitted successfully."), QMessageBox::Ok);
        return true;
    }
    QMessageBox::warning(QApplication::activeWindow(), Tr("Failed to send diagnostics report"),
                         Tr("Failed to run cmd:\r\n%1").arg((QStringList{script} + mailArguments).join(QLatin1Char(' '))));
    return false;
}
