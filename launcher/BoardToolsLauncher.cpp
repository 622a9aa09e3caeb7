/*
 * Works out the base folders of the installed tools, builds paths below them, and starts the
 * programs or checks that they exist. The start methods hand a path and an arguments text to
 * LaunchExecutable, which applies the text rules and splits the words. LaunchWords then decides
 * whether to open a document, leave a running tool alone or start it, and systemex does the
 * detached start. LaunchExecutableWithWords joins that path at LaunchWords, with its words already
 * separate. The installed checks use the same folder methods as the starts, so both look under the
 * same base.
 */
#include "BoardToolsLauncher.h"
#include "BoardToolsLauncherTesting.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Preference.h"
#include "Process.h"
#include "UniCharUtils.h"
#include "UnixWinEmul.h"

extern char** environ;

namespace {

const wchar_t kInstallInfoKey[] = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information";
const wchar_t kJotpadInstallInfoKey[] = L"Software\\ORNEX Technologies\\Jotpad Software\\Install Information";
const wchar_t kSettingsDomain[] = L"com.ornexsoft.Registry";
const wchar_t kDefaultExecutableFolder[] = L"/opt/ORNEX Technologies/ORNEX Board Drivers";
const wchar_t kDefaultDiagnosticsFolder[] = L"/usr/local/ORNEX Technologies/ORNEX Board Drivers";
const wchar_t kNoOpenCommand[] = L"no_open_cmd";
// The length of kNoOpenCommand without its terminator; the two must change together.
const int kNoOpenCommandLength = 11;
// Extensions of the lesson application's documents.
const wchar_t* const kDocumentExtensions[] = {L".xjq", L".jpd", L".jotpad"};
// Tools that are started even while they run.
const wchar_t* const kAlwaysStarted[] = {L"Screen Grabber", L"OnScreenTyperack", L"ORNEXBoardService"};

// Atomic, so a test can set or clear it while another thread starts a tool. Null means no
// observer.
std::atomic<BoardToolsLauncherTesting::StartObserver> startObserver_G{nullptr};

std::string Utf8(const CAtlString& text) {
    const QByteArray bytes = QString(text).toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool EndsWith(const CAtlString& text, const wchar_t* suffix) {
    const int length = static_cast<int>(wcslen(suffix));
    return text.GetLength() >= length && text.Right(length) == CAtlString(suffix);
}

// The running check: the id of a process of this user whose command is the
// tool: the first word of its command line (the executable it was started
// as, which the launcher passes as the path itself) or the file it runs
// (/proc/<pid>/exe) is the path. A process that only names the path as an
// argument, or runs at a longer path ending in it, does not count. The table
// is read from /proc, so the bytes compared are the same under every locale.
// 0 when none (or the table cannot be read).
int FindRunningProcess(std::string path) {
    // The exe link in /proc shows a path with one leading slash, so "//opt/x" has to be compared
    // as "/opt/x".
    if (path.compare(0, 2, "//") == 0) path.erase(0, 1);
    if (path.empty()) return 0;
    const uid_t user = geteuid();
    std::string first, executable;
    int processId = 0;
    ProcessTable::FindProcess([&](const ProcessTable::CProcess& process) {
        uid_t owner;
        // Another user's copy of the tool must not keep this user from starting one.
        if (!process.Owner(owner) || owner != user) return false;
        // The path and its terminating NUL are all of the first word to read.
        const bool startedAs = process.Read("cmdline", first, path.size() + 1) && first.size() == path.size() + 1 &&
                               first.back() == '\0' && first.compare(0, path.size(), path) == 0;
        // For "/opt/a/tool" 12 bytes are compared, NUL included, so "/opt/a/tool2" fails at its
        // twelfth byte. The exe link is the second chance, for a tool whose first word is a
        // relative name, for example.
        if (!startedAs && !(process.Link("exe", executable) && executable == path)) return false;
        processId = std::atoi(process.Id());
        return true;
    });
    return processId;
}

// Matches anywhere in the text, not just at its end: ".jpd" is found in "a.jpd.bak", and a tool
// name is also found in a folder part of the path.
bool ContainsAny(const CAtlString& text, const wchar_t* const* needles, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (text.Find(needles[i]) >= 0) return true;
    return false;
}

}  // namespace

namespace BoardToolsLauncherTesting {
void SetStartObserver(StartObserver observer) { startObserver_G.store(observer); }
}  // namespace BoardToolsLauncherTesting

CBoardToolsLauncher::CBoardToolsLauncher() : m_sInstallInfoKey(kInstallInfoKey) {}

CAtlString CBoardToolsLauncher::ReadMachineValue(const wchar_t* keyPath, const wchar_t* valueName) {
    unsigned long result = 0;
    // The result code stays here; callers go only by whether the text is empty.
    return GetPreferenceString(0, keyPath, valueName, L"", &result, kSettingsDomain);
}

CAtlString CBoardToolsLauncher::WithoutTrailingSlash(CAtlString path) {
    // Just one slash goes, so "/a//" becomes "/a/" and "/" becomes empty.
    if (!path.IsEmpty() && path[path.GetLength() - 1] == L'/') path = path.Left(path.GetLength() - 1);
    return path;
}

CBoardToolsLauncher::~CBoardToolsLauncher() {}

// ---------------------------------------------------------------- folders

// Steps shared by both base folders: the settings value (empty when none),
// else the program's folder, else the default; "/bin" only for a value from
// the settings.
CAtlString CBoardToolsLauncher::FinishBaseFolder(CAtlString value, const wchar_t* defaultFolder) {
    // Must be noted before value is replaced below, since only a settings value may gain "/bin".
    const bool fromSettings = !value.IsEmpty();
    if (!fromSettings) value = CAppPathUtils::GetAppDirectory();
    if (value.IsEmpty()) value = defaultFolder;
    value = WithoutTrailingSlash(value);
    // "/opt/x/" becomes "/opt/x/bin", while "/opt/x/bin/" only loses its slash. The second empty
    // test is for a setting of "/", which is empty by now and stays so.
    if (fromSettings && !value.IsEmpty() && !EndsWith(value, L"/bin")) value += L"/bin";
    return value;
}

CAtlString CBoardToolsLauncher::GetExecutablePath(bool lessonApplication) {
    CAtlString value = ReadMachineValue(m_sInstallInfoKey, lessonApplication ? L"JotpadExePath" : L"Drivers Directory");
    if (lessonApplication && value.IsEmpty()) value = ReadMachineValue(kJotpadInstallInfoKey, L"JotpadExePath");
    return FinishBaseFolder(value, kDefaultExecutableFolder);
}

CAtlString CBoardToolsLauncher::GetExecutablePath(eINSTALLTYPE) {
    return CAtlString();
}

CAtlString CBoardToolsLauncher::GetDriversAndDiagnosticsPath() {
    // Reads the same setting as GetExecutablePath(false); the two results differ only when both
    // the setting and the program's folder are empty.
    return FinishBaseFolder(ReadMachineValue(m_sInstallInfoKey, L"Drivers Directory"), kDefaultDiagnosticsFolder);
}

// ---------------------------------------------------------------- starting

std::vector<CAtlString> CBoardToolsLauncher::SplitArgumentWords(const CAtlString& arguments) {
    // The text a "b c"d "" gives three words: a, then b cd, then an empty one. Quotes only switch
    // the meaning of blanks, so they may open or close inside a word, and an unclosed one runs to
    // the end of the text.
    std::vector<CAtlString> words;
    CAtlString word;
    bool inWord = false;
    bool quoted = false;
    for (int i = 0; i < arguments.GetLength(); ++i) {
        const wchar_t c = arguments[i];
        if (c == L'"') {
            quoted = !quoted;
            inWord = true;  // "" is an empty word
        } else if (c == L' ' && !quoted) {
            // inWord rather than the word's length decides, so a run of blanks adds nothing while
            // "" still counts.
            if (inWord) words.push_back(word);
            word = CAtlString();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

int CBoardToolsLauncher::LaunchExecutable(CAtlString executable, CAtlString arguments, int showCommand, bool,
                                          CAtlString*, bool, int*) {
    // This comes before the marker cut, and " --minimize" is itself 11 characters long. With
    // "no_open_cmd" and show command 6, the cut takes the appended text and the marker stays as a
    // word.
    if (executable.Find(L"jotpad") >= 0 && showCommand == 6) arguments += L" --minimize";
    if (executable.IsEmpty()) return -1;
    bool openDocuments = true;
    if (arguments.Find(kNoOpenCommand) >= 0) {
        // The last 11 characters go, wherever the marker stood.
        arguments = arguments.Left(std::max(0, arguments.GetLength() - kNoOpenCommandLength));
        openDocuments = false;
    }
    return LaunchWords(executable, SplitArgumentWords(arguments), openDocuments);
}

int CBoardToolsLauncher::LaunchExecutableWithWords(const CAtlString& executable, std::vector<CAtlString> words,
                                                   int showCommand) {
    if (executable.Find(L"jotpad") >= 0 && showCommand == 6) words.push_back(CAtlString(L"--minimize"));
    if (executable.IsEmpty()) return -1;
    const size_t before = words.size();
    // Only whole words equal to the marker go, and the changed count then tells LaunchWords not to
    // open documents. "--minimize" is kept here, unlike in the text form.
    words.erase(std::remove(words.begin(), words.end(), CAtlString(kNoOpenCommand)), words.end());
    return LaunchWords(executable, words, words.size() == before);
}

int CBoardToolsLauncher::LaunchWords(const CAtlString& executable, const std::vector<CAtlString>& words,
                                     bool openDocuments) {
    // This comes before the running check, so a document is opened even while the tool runs. The
    // first matching word ends the method with 0, whether or not an opener was found.
    if (openDocuments && executable.Find(L"jotpad") >= 0) {
        for (const CAtlString& word : words) {
            if (!ContainsAny(word, kDocumentExtensions, sizeof kDocumentExtensions / sizeof *kDocumentExtensions))
                continue;
            // A document is handed to the desktop's opener, never run.
            std::string opener;
            if (ProcessRun::FindProgram("xdg-open", opener)) systemex(opener, {"xdg-open", Utf8(word)});
            return 0;
        }
    }

    const std::string path = Utf8(executable);
    // The names are tested first, so an always-started tool skips the walk through /proc.
    if (!ContainsAny(executable, kAlwaysStarted, sizeof kAlwaysStarted / sizeof *kAlwaysStarted) &&
        FindRunningProcess(path) > 0)
        return 0;

    std::vector<std::string> argv;
    argv.reserve(words.size() + 1);
    // FindRunningProcess compares this first word with the path, so passing a shorter name here
    // would weaken the running check.
    argv.push_back(path);
    for (const CAtlString& word : words) argv.push_back(Utf8(word));
    // The status is dropped, so a failed start also gives 0.
    systemex(path, argv);
    return 0;
}

int CBoardToolsLauncher::systemex(const std::string& path, const std::vector<std::string>& argv) {
    // Loaded once, so the pointer tested is the one called. It runs before the checks below and
    // therefore also sees starts that are refused.
    if (BoardToolsLauncherTesting::StartObserver observer = startObserver_G.load()) observer(path, argv);
    if (path.empty() || argv.empty()) return -1;

    // Everything the children use is made before the fork: they only call
    // async-signal-safe functions.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // These pointers borrow the strings of argv, which outlive the fork. The cast only meets
    // execve's signature; the text is not written.
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    char* const* env = environ;
    const char* program = path.c_str();
    // Used when the limit is unreadable or infinite. A finite limit is capped at 1 << 20 =
    // 1048576, which bounds the closing loop.
    long descriptorLimit = 1024;
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        descriptorLimit = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    sigset_t noSignals;
    sigemptyset(&noSignals);

    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        long closed = -1;
#if defined(SYS_close_range)
        closed = syscall(SYS_close_range, 3u, ~0u, 0u);
#endif
        // closed is still -1 when the call is not compiled in, and non-zero when the kernel
        // refuses it; either way the loop closes the descriptors one by one.
        if (closed != 0)
            for (long fd = 3; fd < descriptorLimit; ++fd) close(static_cast<int>(fd));
        // The tool is the child's child: the child ends at once, so the
        // tool is not left to the caller.
        const pid_t tool = fork();
        // _exit skips the exit handlers and stdio buffers copied from the caller, which would
        // otherwise run or be flushed twice. The caller sees this 127 as wait status 127 << 8 =
        // 32512.
        if (tool < 0) _exit(127);
        if (tool > 0) _exit(0);
        // A signal mask survives both fork and exec, so without this the tool would keep the
        // signals the calling thread had blocked.
        sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        execve(program, args.data(), env);
        // Reached only when execve fails. This ends the tool's process, which nobody here waits
        // for, so systemex still returns the child's 0.
        _exit(127);
    }
    int status = 0;
    // The wait is short, as the child ends right after its own fork, and it keeps the child from
    // staying a zombie. A signal only repeats the wait; another error gives -1 even though the
    // tool may have started.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

int CBoardToolsLauncher::LaunchExecutable_WinStationDesktop(CAtlString executable, CAtlString arguments, CAtlString,
                                                            CAtlString, int showCommand, bool flag) {
    return LaunchExecutable(executable, arguments, showCommand, flag);
}

int CBoardToolsLauncher::StartFromFolder(const CAtlString& folder, const CAtlString& name,
                                         const CAtlString& arguments, int showCommand, bool flag,
                                         CAtlString* subfolder) {
    CAtlString path = folder + L"/";
    if (subfolder && !subfolder->IsEmpty()) {
        // Folder "/opt/x" with subfolder "s" and name "t" gives "/opt/x/bin/s/t", as does
        // "/opt/x/bin". Any "bin" in the path counts, even inside a longer folder name.
        if (path.Find(L"bin") < 0) path += L"bin/";
        path += *subfolder + L"/";
    }
    path += name;
    return LaunchExecutable(path, arguments, showCommand, flag, subfolder);
}

int CBoardToolsLauncher::StartApplication(HWND, CAtlString name, CAtlString arguments, int showCommand, bool flag,
                                          CAtlString* subfolder, bool lessonApplication, bool) {
    return StartFromFolder(GetExecutablePath(lessonApplication), name, arguments, showCommand, flag, subfolder);
}

int CBoardToolsLauncher::StartApplication(HWND window, CAtlString name, CAtlString arguments, eINSTALLTYPE,
                                          int showCommand, bool flag, CAtlString* subfolder,
                                          bool lessonApplication) {
    // An int does not convert to eINSTALLTYPE, so this picks the other overload and does not call
    // itself.
    return StartApplication(window, name, arguments, showCommand, flag, subfolder, lessonApplication, false);
}

int CBoardToolsLauncher::StartDiagApplication(HWND, CAtlString name, CAtlString arguments, int showCommand,
                                              bool flag, CAtlString* subfolder, bool) {
    return StartFromFolder(GetDriversAndDiagnosticsPath(), name, arguments, showCommand, flag, subfolder);
}

int CBoardToolsLauncher::StartThirdPartyApplication(CAtlString executablePath) {
    CAtlString arguments;
    // The tool gets its path twice, as argv[0] and as its first argument; the quotes keep a path
    // with blanks in one word.
    arguments.Format(L"\"%s\" %s", static_cast<const wchar_t*>(executablePath), L"");
    return LaunchExecutable(executablePath, arguments, 1);
}

void CBoardToolsLauncher::StopApplication(HWND) {}

// ---------------------------------------------------------------- installed

bool CBoardToolsLauncher::IsExecutableInstalled(CAtlString path) {
    // F_OK asks only whether the path exists, so a folder or a file without execute permission
    // also counts as installed.
    return _waccess(path, F_OK) == 0;
}

bool CBoardToolsLauncher::IsApplicationInstalled(CAtlString name, bool lessonApplication) {
    // Looks directly in the base folder, so a tool started from a subfolder is found only if the
    // name includes that subfolder.
    return IsExecutableInstalled(GetExecutablePath(lessonApplication) + L"/" + name);
}

bool CBoardToolsLauncher::IsDiagApplicationInstalled(CAtlString name) {
    return IsExecutableInstalled(GetDriversAndDiagnosticsPath() + L"/" + name);
}

bool CBoardToolsLauncher::IsBoardDriverInstalled() {
    return IsApplicationInstalled(L"ORNEXBoardService", false);
}
