/*
 * Supplies the Linux side of the diagnostics report: the rows of system facts, the file names, the
 * browser launch, the error boxes and the mailing of the result. Construction reads cpuinfo and
 * meminfo into two maps, and the hardware rows are looked up there later, so they show the values
 * of that moment; the software rows are gathered when asked for. Mailing goes in a fixed order:
 * archive name, pictures, the user's four answers, the archiver, then the mail script. A cancelled
 * question or a failed program ends it.
 */
#include "DiagnosticsReportLinux.h"
#include "DiagnosticsReportLinuxTesting.h"

#include "DiagnosticsReportClient.h"
#include "ORNEXLanguageSettingsCache.h"
#include "Preference.h"
#include "ReportText.h"
#include "WindowMessage.h"
#include "applauncher.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Guards g_procRoot, which a test can replace while another thread builds a path from it.
std::mutex g_procMutex;
std::string g_procRoot = "/proc";

// Returns a new string built under the lock, so a later change of the root does not touch a path
// already handed out. With the default root, "meminfo" gives "/proc/meminfo".
std::string ProcFile(const char* name) {
    std::lock_guard<std::mutex> lock(g_procMutex);
    return g_procRoot + "/" + name;
}

const wchar_t* const kMachineKey = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Machine";

// The context is spelled out because helpers outside the class use it too. Translations are looked
// up by it, so a changed name would leave the texts untranslated.
QString Tr(const char* text) { return QCoreApplication::translate("CDiagnosticsReportLinux", text); }

// The cells are stored as given; callers pass text read from the system through EscapeReportText
// first.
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
    // The "e" closes the file on exec, so a child program does not inherit it. A file that cannot
    // be opened leaves the map as it was, and its rows then show empty values.
    FILE* file = fopen(path.c_str(), "re");
    if (!file) return;
    char line[1024];
    // fgets takes at most 1023 characters at a time, so the rest of a longer line arrives as a
    // line of its own and is dropped unless it holds a colon.
    while (fgets(line, sizeof line, file)) {
        // The first colon splits the line, so a value may contain further colons.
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

// Ends a child that outlived its limit: SIGTERM, then SIGKILL after the
// grace time; either way it is reaped before this returns.
void EndChild(QProcess& process, int graceMs) {
    process.terminate();
    if (process.waitForFinished(graceMs)) return;
    process.kill();
    // SIGKILL cannot be caught or ignored, so this wait has no limit; returning earlier would
    // leave the child unreaped.
    process.waitForFinished(-1);
}

// Runs the program with the arguments and optional standard input and waits
// for it at most limitMs; true when it exited with status 0 within that
// time. A program still running then is ended and counts as failed.
bool RunAndWait(const QString& program, const QStringList& arguments, const QByteArray* input, int limitMs) {
    const int graceMs = CDiagnosticsReport::WaitLimits().graceMs;
    QElapsedTimer clock;
    clock.start();
    // All waits below share one budget: with a limit of 5000 ms and 1200 ms gone, the next wait
    // gets 3800 ms. The floor of 0 matters because QProcess takes -1 as "wait without limit".
    auto remaining = [&] { return static_cast<int>(std::max<qint64>(0, limitMs - clock.elapsed())); };
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Without input the child reads end of file at once instead of waiting on a pipe that nobody
    // writes to.
    if (!input) process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(remaining())) {
        // A program that could not be launched is already in the state NotRunning and needs no
        // ending; one still starting when the time ran out does.
        if (process.state() != QProcess::NotRunning) EndChild(process, graceMs);
        return false;
    }
    if (input) {
        process.write(*input);
        process.waitForBytesWritten(remaining());
        // Closing the pipe gives the child its end of file; a program that reads its input to the
        // end would otherwise wait until the limit.
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(remaining())) {
        if (process.state() != QProcess::NotRunning) EndChild(process, graceMs);
        return false;
    }
    // The exit code has a meaning only after a normal exit, so a child that crashed is ruled out
    // first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Cancel and an empty answer both give false, so the caller cannot tell them apart and stops for
// either.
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

// The login name the temporary folder is named after: the passwd entry's,
// else LOGNAME or USER.
std::string LoginName() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system names no size, and 16384 bytes are used then.
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // getpwuid_r also returns 0 when no entry matches, so found is tested as well. The name points
    // into buffer and is copied into the returned string before the buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return found->pw_name;
    for (const char* variable : {"LOGNAME", "USER"}) {
        const char* value = getenv(variable);
        if (value && *value) return value;
    }
    // An empty name matches no folder by login, because IsMkdtempName refuses an empty prefix; the
    // form with the uid is still tried.
    return std::string();
}

// Whether name is prefix followed by '.' and the six characters of mkdtemp.
bool IsMkdtempName(const std::string& name, const std::string& prefix) {
    // For the prefix "anna", the name "anna.Xk29Qz" has 4 + 7 = 11 characters and a dot at index
    // 4, so it matches, while "anna.old" with 8 does not. The length is compared first, which
    // keeps the index inside the name. The six characters themselves are not examined.
    return !prefix.empty() && name.size() == prefix.size() + 7 && name.compare(0, prefix.size(), prefix) == 0 &&
           name[prefix.size()] == '.';
}

}  // namespace

// Deletes the temporary folder only when its name has the fallback form, and leaves the regular
// per-user folder alone. The checks on name, type and owner come before anything is removed, and a
// failed one returns silently.
void CDiagnosticsReportLinux::RemoveFallbackTempFolder() {
    const CAtlStringA narrow(COrnexDirectoryPath::GetTempDirectoryPath().GetDirectoryPathString().GetString());
    std::string folder(narrow.GetString(), static_cast<size_t>(narrow.GetLength()));
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Trailing slashes are gone by now, so "/tmp/anna.Xk29Qz/" yields the name "anna.Xk29Qz" and
    // not an empty one.
    const size_t slash = folder.rfind('/');
    if (folder.empty() || slash == std::string::npos) return;
    // The per-user folder is named after the login name; a fallback adds
    // mkdtemp's suffix to it, or to the uid when the name is not UTF-8.
    const std::string name = folder.substr(slash + 1);
    const std::string login = LoginName();
    if (name == login) return;
    if (!IsMkdtempName(name, login) && !IsMkdtempName(name, std::to_string(static_cast<unsigned long>(getuid()))))
        return;
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return;
    // The open fails if the name has become a link or a non-directory since the lstat. The
    // removals below go through this descriptor, so they stay in the opened folder even if the
    // path comes to name another.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        // Only a successful fdopendir takes over the descriptor, so it is closed by hand here.
        close(fd);
        return;
    }
    // Entries are removed by name relative to the folder, links themselves
    // and not what they point to; a folder inside (none is made) stays, and
    // with it the fallback folder.
    std::vector<std::string> entries;
    // The names are collected first, so that the folder does not change while readdir is still
    // walking it.
    while (dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        if (file != "." && file != "..") entries.push_back(file);
    }
    for (const std::string& file : entries) {
        struct stat entryStat;
        if (fstatat(fd, file.c_str(), &entryStat, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(entryStat.st_mode))
            unlinkat(fd, file.c_str(), 0);
    }
    // This closes fd as well, so it has to come after the last fstatat and unlinkat.
    closedir(dir);
    rmdir(folder.c_str());
}

// An empty root restores "/proc". The constructor reads cpuinfo and meminfo, so a test has to set
// the root before the report object is made.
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

// A missing key gives empty text, and find adds no entry to the map as operator[] would.
CAtlString CDiagnosticsReportLinux::Lookup(const SummaryMap& map, const wchar_t* key) {
    const auto found = map.find(CAtlString(key));
    return found == map.end() ? CAtlString() : found->second;
}

// The values keep the kernel's own wording, including the unit, such as "16316412 kB".
bool CDiagnosticsReportLinux::GetHardwareSummary(std::vector<CReportEntry>& rows) {
    rows.push_back(Row(L"Processor Type:", EscapeReportText(Lookup(m_processorMap, L"model name"))));
    rows.push_back(Row(L"Total Physical Memory:", EscapeReportText(Lookup(m_memoryMap, L"MemTotal"))));
    rows.push_back(Row(L"Total Free Memory:", EscapeReportText(Lookup(m_memoryMap, L"MemFree"))));
    return true;
}

bool CDiagnosticsReportLinux::GetSoftwareSummary(std::vector<CReportEntry>& rows) {
    // "Unknown" remains only when the version file cannot be opened; one that opens but yields no
    // line gives an empty name.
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
        // If hostname cannot be started, the name stays empty and the row is still written. At
        // most the first 255 bytes of its output are decoded.
        if (process.waitForStarted(-1) && process.waitForFinished(-1))
            hostName = CAtlString(QString::fromUtf8(process.readAllStandardOutput().left(255)));
    }
    rows.push_back(Row(L"System Name:", EscapeReportText(hostName)));

    CAtlString locale;
    if (CORNEXLanguageSettingsCache* cache = CORNEXLanguageSettingsCache::GetInstance(CAtlString()))
        locale = cache->GetCurrentUserLanguageLocaleCode();
    rows.push_back(Row(L"Local Settings:", EscapeReportText(locale)));

    // getenv returns null when USER is not set; the row then shows an empty name.
    const char* user = getenv("USER");
    rows.push_back(Row(L"User Name:", EscapeReportText(CAtlString(user ? user : ""))));
    return true;
}

bool CDiagnosticsReportLinux::GetOrnexSoftwareSummary(std::vector<CReportEntry>& rows) {
    const CAtlString version =
        GetPreferenceString(0, kInstallInformationKey, L"Drivers Version", L"", nullptr, kRegistryDomain);
    rows.push_back(Row(L"Version:", EscapeReportText(version)));
    rows.push_back(Row(L"Install Directory:", EscapeReportText(GetInstallDir())));
    // Each row says whether the program's process runs. The service's row
    // says "not answering" instead of "stopped" where no such process was
    // found but the run reached a service that did not answer: something is
    // there, and calling it stopped would send the user looking in the
    // wrong place.
    struct Test {
        const wchar_t* label;
        const wchar_t* windowClass;
        const wchar_t* on;
        const wchar_t* off;
        // Null for the rows that have just two states.
        const wchar_t* silent;
    };
    const Test tests[] = {
        {L"ORNEX Board Service:", L"PANEL30", L"running", L"stopped", L"not answering"},
        {L"ORNEX Board Tools:", L"ORNEXBoardToolsUniqueClass", L"running", L"stopped", nullptr},
        {L"ORNEX Board KENLY:", L"KenlyUniqueClass", L"running", L"stopped", nullptr},
        {L"Vyra Server:", L"HandheldRelayClass", L"On", L"Off", nullptr},
        {L"Brantel Server:", L"BrantelClass", L"On", L"Off", nullptr},
    };
    for (const Test& test : tests) {
        const wchar_t* value = test.off;
        // A window that is found wins over silence, so a service that runs but did not answer
        // still reads "running". The flag is set by the board query, which therefore has to come
        // before this call for "not answering" to appear.
        if (FindWindow(test.windowClass))
            value = test.on;
        else if (test.silent && g_DiagnosticsReportClient.ServiceWentSilent())
            value = test.silent;
        rows.push_back(Row(test.label, value));
    }
    return true;
}

bool CDiagnosticsReportLinux::ViewReport(const COrnexFilePath& reportPath) {
    return CAppLauncher::OpenDefaultBrowser(reportPath.GetFilePathString());
}

// The name is fixed, so reports made in the same folder share one path. An empty path is the sign
// that there is no folder.
COrnexFilePath CDiagnosticsReportLinux::GetDefaultFileName() {
    const CAtlString folder = COrnexDirectoryPath::GetTempDirectoryPath().GetDirectoryPathString();
    // Without the private folder there is no default file (never "/ReportLog.html").
    if (folder.IsEmpty()) return COrnexFilePath();
    return COrnexFilePath(folder + L"/ReportLog.html");
}

void CDiagnosticsReportLinux::ShowReportError(int error, const COrnexFilePath& report, int systemError) {
    const QString file = QString(report.GetFilePathString());
    QString title, text;
    switch (error) {
    case REPORT_ERROR_NO_TEMP_FOLDER:
        title = Tr("Failed to write diagnostics report");
        text = Tr("The diagnostics report %1 could not be written:\r\nno private temporary folder could be made.")
                   .arg(file);
        break;
    case REPORT_ERROR_NO_BROWSER:
        title = Tr("Failed to show diagnostics report");
        text = Tr("No web browser could be started to show the diagnostics report.\r\nThe report was written to %1.")
                   .arg(file);
        break;
    // Takes every other error code. A systemError of 0 means that no system cause is known. Both
    // texts go into one arg call, so a "%2" within the file name is not mistaken for the place of
    // the reason.
    default:
        title = Tr("Failed to write diagnostics report");
        text = Tr("The diagnostics report could not be written to %1:\r\n%2")
                   .arg(file, systemError ? QString::fromLocal8Bit(strerror(systemError))
                                          : Tr("the report is incomplete."));
        break;
    }
    QMessageBox::critical(QApplication::activeWindow(), title, text, QMessageBox::Ok);
}

CAtlString CDiagnosticsReportLinux::GetApplicationDir() { return GetInstallDir() + L"/bin"; }

bool CDiagnosticsReportLinux::execProcess(const CAtlString& program, const std::vector<CAtlString>& arguments,
                                          bool wait, int waitLimitMs) {
    // A detached start reports only that the program was launched, and waitLimitMs has no effect;
    // with wait, true means exit status 0 within the limit.
    if (!wait) return QProcess::startDetached(QString(program), ToQStringList(arguments));
    return RunAndWait(QString(program), ToQStringList(arguments), nullptr, waitLimitMs);
}

// The order is month, day, year, and 02 is a minimum width: 7 March 2024 gives
// "ORNEXSystemProfile_03-07-2024.zip". A second archive on the same day gets the same path.
COrnexFilePath CDiagnosticsReportLinux::SystemProfileArchivePath(int year, int month, int day) {
    const CAtlString folder = COrnexDirectoryPath::GetTempDirectoryPath().GetDirectoryPathString();
    if (folder.IsEmpty()) return COrnexFilePath();
    CAtlString name;
    name.Format(L"%s/ORNEXSystemProfile_%02d-%02d-%02d.zip", folder.GetString(), month, day, year);
    return COrnexFilePath(name);
}

// True only when the mail script has exited with status 0 in time. A cancelled question returns
// false without a message, and no program has been run by then.
bool CDiagnosticsReportLinux::SendMail(const COrnexDirectoryPath& mailDirectory, const COrnexFilePath& reportPath) {
    // The date is read once, so the path and the name in the error message agree even around
    // midnight.
    const QDate today = QDate::currentDate();
    const COrnexFilePath archivePath = SystemProfileArchivePath(today.year(), today.month(), today.day());
    if (archivePath.IsEmptyPath()) {
        // The path is empty here, so the bare file name is built again to give the message
        // something to show.
        CAtlString name;
        name.Format(L"ORNEXSystemProfile_%02d-%02d-%02d.zip", today.month(), today.day(), today.year());
        Fail(REPORT_ERROR_NO_TEMP_FOLDER, COrnexFilePath(name), 0);
        return false;
    }
    const CAtlString logPath = GetPreferenceString(0, kMachineKey, L"LogFile",
                                                   GetInstallDir() + L"/bin/ORNEXBoardService.log", nullptr,
                                                   kRegistryDomain);
    CAtlArray<COrnexFilePath> found;
    // Pictures are sought beside the report, which need not be the folder the archive goes to.
    reportPath.GetDirectoryPath().FindFilesInDirectory(L"TavoView*.png", found);
    std::vector<CAtlString> pictures;
    for (size_t i = 0; i < found.GetCount(); ++i)
        if (IsOwnRegularFile(found[i])) pictures.push_back(found[i].GetFilePathString());

    QString email, contact, callNumber, serial;
    // The chain stops at the first false: cancelling the second question leaves the call number
    // and serial number unasked.
    if (!AskQuestion(Tr("Please enter your email address, so that ORNEX Technical Services will be able to reply "
                        "to your request."),
                     email) ||
        !AskQuestion(Tr("Please enter the name of the technical support person you have been working with."),
                     contact) ||
        !AskQuestion(Tr("Please enter your Ticketory call number."), callNumber) ||
        !AskQuestion(Tr("Please enter the serial number of the ORNEXBoard."), serial))
        return false;

    // The archive to write comes first, then the files to pack. Each path is an argument of its
    // own with no shell in between, so spaces need no quoting.
    std::vector<CAtlString> archiveArguments = {archivePath.GetFilePathString(), reportPath.GetFilePathString(),
                                                logPath};
    archiveArguments.insert(archiveArguments.end(), pictures.begin(), pictures.end());
    const CAtlString directory = mailDirectory.GetDirectoryPathString();
    const CProgramWaitLimits limits = WaitLimits();
    const CAtlString archiver = directory + L"/ArchiveLogs";
    // The call waits because the mail script is given the path of the finished archive.
    if (!execProcess(archiver, archiveArguments, true, limits.archiverMs)) {
        ShowCommandFailure(QString(archiver), ToQStringList(archiveArguments));
        return false;
    }

    const QString mailbox =
        GetPreferenceString(0, kInstallInformationKey, L"SupportMailbox", L"", nullptr, kRegistryDomain);
    const QString script = QString(directory + L"/ornexmail.pl");
    const QStringList mailArguments = {QStringLiteral("-t"), mailbox, QStringLiteral("-f"), email,
                                       QStringLiteral("-s"), QStringLiteral("Diagnostics Report"),
                                       QStringLiteral("-z"), QString(archivePath.GetFilePathString())};
    // This text goes to the script's standard input. The four answers are filled in by one arg
    // call, so a "%3" typed by the user stays as it is.
    const QByteArray text = QStringLiteral("Automated DiagnosticsReport email from: %1\n"
                                           "Technical Services contact name: %2\n"
                                           "Ticketory call number: %3\n"
                                           "ORNEXBoard serial number: %4\n")
                                .arg(email, contact, callNumber, serial)
                                .toUtf8();
    // Without a support mailbox there is no one to mail: no attempt is made.
    if (mailbox.isEmpty()) {
        // The archive has already been made at this point and is left in place; only the mailing
        // is given up.
        m_bFailed = true;
        QMessageBox::warning(QApplication::activeWindow(), Tr("Failed to send diagnostics report"),
                             Tr("No technical support mailbox is configured: the setting \"%1\" under \"%2\" is "
                                "empty.")
                                 .arg(QStringLiteral("SupportMailbox"), QString::fromWCharArray(kInstallInformationKey)));
        return false;
    }
    if (RunAndWait(script, mailArguments, &text, limits.mailMs)) {
        // Set only after the script succeeded, so a failed archive or mail leaves the flag
        // unchanged.
        m_bHandedOn = true;
        QMessageBox::information(QApplication::activeWindow(), Tr("Diagnostics Report"),
                                 Tr("Mail submitted successfully."), QMessageBox::Ok);
        return true;
    }
    ShowCommandFailure(script, mailArguments);
    return false;
}

// Used for the archiver and the mail script alike. Joining with spaces serves the display only: an
// argument that contains a space looks like two in the box, though it was passed as one.
void CDiagnosticsReportLinux::ShowCommandFailure(const QString& program, const QStringList& arguments) {
    m_bFailed = true;
    QMessageBox::warning(QApplication::activeWindow(), Tr("Failed to send diagnostics report"),
                         Tr("Failed to run cmd:\r\n%1").arg((QStringList{program} + arguments).join(QLatin1Char(' '))));
}
