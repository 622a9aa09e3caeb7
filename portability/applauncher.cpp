#include "applauncher.h"
#include "applauncherTesting.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <vector>

#include "Process.h"

namespace {

const int kOpenerWaitMs = 30000;
std::atomic<int> g_nOpenerWaitMs{kOpenerWaitMs};
const int kOpenerCheckMs = 3000;
std::atomic<int> g_nOpenerCheckMs{kOpenerCheckMs};

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

bool Contains(const char* text, const char* part) { return strstr(text, part) != nullptr; }

// Runs program with args and waits for it. True when it started: it either
// finished (whatever its exit code) or is still running after the wait.
bool RunAndWait(const char* program, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ProcessRun::Start(argv);
    if (pid < 0) return false;
    ProcessRun::WaitFor(pid, g_nOpenerWaitMs.load());
    return true;
}

}  // namespace

int GetDesktopEnvironment() {
    const char* session = getenv("DESKTOP_SESSION");
    if (session == nullptr) return kDesktopNone;
    if (Contains(session, "kde") || Contains(session, "KDE")) return kDesktopKDE;
    if (Contains(session, "gnome") || Contains(session, "GNOME")) return kDesktopGnome;
    if (Contains(session, "default") || Contains(session, "DEFAULT")) {
        if (getenv("GNOME_DESKTOP_SESSION_ID") != nullptr) return kDesktopGnome;
        if (getenv("KDE_FULL_SESSION") != nullptr) return kDesktopKDE;
        return kDesktopOther;
    }
    return kDesktopOther;
}

namespace {

// The files folder + "/" + program that exist, for each folder of "PATH" in
// order and within it each program of the list in order. A program met
// again under another folder name (the same name and the same file by device
// and inode: "/bin" a link to "/usr/bin" with both on "PATH") is left out:
// it would run the same program a second time, and its failure and its wait
// would come twice. Another name of the same file stays: a program may act
// by the name it is started under.
QStringList FindListedPrograms(const QStringList& programs) {
    QStringList found;
    const char* path = getenv("PATH");
    if (path == nullptr) return found;
    std::set<std::tuple<QString, dev_t, ino_t> > seen;
    const QStringList folders = QString::fromLocal8Bit(path).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        for (const QString& program : programs) {
            const QString file = folder + QLatin1Char('/') + program;
            if (!QFile::exists(file)) continue;
            struct stat st;
            if (stat(QFile::encodeName(file).constData(), &st) == 0 &&
                !seen.insert(std::make_tuple(program, st.st_dev, st.st_ino)).second)
                continue;
            found.append(file);
        }
    }
    return found;
}

std::vector<std::string> Arguments(const QString& file, const CAtlString& argument) {
    std::vector<std::string> argv;
    argv.push_back(QFile::encodeName(file).toStdString());
    if (!argument.IsEmpty()) argv.push_back(ToUtf8(argument));
    return argv;
}

}  // namespace

bool LaunchApp(const QStringList& programs, const CAtlString& argument) {
    const QStringList found = FindListedPrograms(programs);
    return !found.isEmpty() && ProcessRun::StartDetached(Arguments(found.first(), argument));
}

bool LaunchOpener(const QStringList& programs, const CAtlString& argument) {
    for (const QString& file : FindListedPrograms(programs)) {
        int status = 0;
        switch (ProcessRun::StartDetachedChecked(Arguments(file, argument), g_nOpenerCheckMs.load(), &status)) {
            case ProcessRun::kRunsOn:
                // A browser showing the page, or an opener that waits for
                // the program it started.
                return true;
            case ProcessRun::kEndedWithin:
                // Only a success counts: "xdg-open" without a handler for
                // the file ends with 3 and shows nothing.
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
                break;
            case ProcessRun::kNotStarted:
                break;
        }
    }
    return false;
}

bool CAppLauncher::OpenDefaultBrowser(const CAtlString& url) {
    switch (GetDesktopEnvironment()) {
        case kDesktopKDE:
            if (OpenKDEBrowser(url)) return true;
            break;
        case kDesktopGnome:
            if (OpenGnomeBrowser(url)) return true;
            break;
        default:
            break;
    }
    return OpenOtherBrowser(url);
}

bool CAppLauncher::OpenDefaultBrowserForHelp(const CAtlString& url) {
    switch (GetDesktopEnvironment()) {
        case kDesktopKDE:
            return OpenOtherBrowser(url) || OpenKDEBrowser(url);
        case kDesktopGnome:
            return OpenGnomeBrowser(url) || OpenOtherBrowser(url);
        default:
            return OpenOtherBrowser(url);
    }
}

bool CAppLauncher::OpenKDEBrowser(const CAtlString& url) { return RunAndWait("kfmclient", {"openURL", ToUtf8(url)}); }

bool CAppLauncher::OpenGnomeBrowser(const CAtlString& url) { return RunAndWait("gnome-www-browser", {ToUtf8(url)}); }

bool CAppLauncher::OpenOtherBrowser(const CAtlString& url) {
    return LaunchOpener({QStringLiteral("firefox"), QStringLiteral("mozilla"), QStringLiteral("netscape"),
                      QStringLiteral("opera"), QStringLiteral("konqueror"), QStringLiteral("x-www-browser"),
                      QStringLiteral("xdg-open")},
                     url);
}

bool CAppLauncher::OpenPDFViewer(const CAtlString& path) {
    if (!QFile::exists(path)) return false;
    switch (GetDesktopEnvironment()) {
        case kDesktopKDE:
            if (OpenKDEPDF(path)) return true;
            break;
        case kDesktopGnome:
            if (OpenGnomePDF(path)) return true;
            break;
        default:
            break;
    }
    return OpenOtherPDF(path);
}

bool CAppLauncher::OpenKDEPDF(const CAtlString& path) { return RunAndWait("kfmclient", {"exec", ToUtf8(path)}); }

bool CAppLauncher::OpenGnomePDF(const CAtlString& path) { return RunAndWait("gnome-open", {ToUtf8(path)}); }

bool CAppLauncher::OpenOtherPDF(const CAtlString& path) {
    return LaunchOpener({QStringLiteral("xpdf"), QStringLiteral("acroread"), QStringLiteral("kpdf"),
                      QStringLiteral("evince"), QStringLiteral("gpdf")},
                     path);
}

bool CAppLauncher::OpenCalculator() {
    switch (GetDesktopEnvironment()) {
        case kDesktopKDE:
            if (OpenKDECalculator()) return true;
            break;
        case kDesktopGnome:
            if (OpenGnomeCalculator()) return true;
            break;
        default:
            break;
    }
    return OpenOtherCalculator();
}

bool CAppLauncher::OpenKDECalculator() {
    return LaunchApp({QStringLiteral("kcalc"), QStringLiteral("xcalc")}, CAtlString());
}

bool CAppLauncher::OpenGnomeCalculator() {
    return LaunchApp({QStringLiteral("gnome-calculator"), QStringLiteral("xcalc")}, CAtlString());
}

bool CAppLauncher::OpenOtherCalculator() { return LaunchApp({QStringLiteral("xcalc")}, CAtlString()); }

namespace applauncherTesting {
void SetOpenerWaitTimeout(int milliseconds) { g_nOpenerWaitMs.store(milliseconds); }
void SetOpenerCheckTimeout(int milliseconds) { g_nOpenerCheckMs.store(milliseconds); }
}  // namespace applauncherTesting
