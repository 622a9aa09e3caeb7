#include "Process.h"

#include <QString>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace ProcessRun {
namespace {

const char kDefaultPath[] = "/usr/local/bin:/usr/bin:/bin";

void CloseNoInterrupt(int fd) {
    if (fd >= 0) close(fd);
}

// Marks every descriptor from 3 up close-on-exec. Called in the child between
// fork and exec: only a system call.
void CloseInheritedOnExec() {
#if defined(SYS_close_range)
    syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
}

// Reports errno through the pipe and leaves; in the child after fork.
[[noreturn]] void ChildFail(int reportFd) {
    int error = errno;
    ssize_t ignored = write(reportFd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

bool ReadAll(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

void Reap(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Starts argv as a child with posix_spawn: the caller's memory is not copied
// (a large GUI process forks slowly), and the child does nothing but the
// file actions before exec. stdoutFd, when not -1, becomes its standard
// output; every descriptor from 3 up is closed in it. Returns the child's
// id, -1 when it could not be started (glibc reports a failed exec here and
// collects that child itself).
pid_t SpawnChild(const std::string& path, std::vector<char*>& args, int stdoutFd) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    bool prepared = true;
    if (stdoutFd >= 0) prepared = posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO) == 0;
    if (prepared) prepared = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    pid_t pid = -1;
    const int rc = prepared ? posix_spawn(&pid, path.c_str(), &actions, nullptr, args.data(), environ) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Starts argv. stdoutFd, when not -1, becomes the child's standard output.
// A child to wait for is started with posix_spawn. With detached, a forked
// intermediate child starts the program and ends at once, so the program is
// not our child. Returns the child's id (for detached: 0 on success), -1 on
// failure.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, bool detached) {
    if (argv.empty()) return -1;
    std::string path;
    if (!FindProgram(argv[0], path)) return -1;

    // Everything the child needs is prepared before it starts.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (!detached) return SpawnChild(path, args, stdoutFd);
    char** env = environ;

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;

    const pid_t pid = fork();
    if (pid < 0) {
        CloseNoInterrupt(report[0]);
        CloseNoInterrupt(report[1]);
        return -1;
    }
    if (pid == 0) {
        if (stdoutFd >= 0 && dup2(stdoutFd, STDOUT_FILENO) < 0) ChildFail(report[1]);
        CloseInheritedOnExec();
        const pid_t grandchild = fork();
        if (grandchild < 0) ChildFail(report[1]);
        if (grandchild > 0) _exit(0);
        execve(path.c_str(), args.data(), env);
        ChildFail(report[1]);
    }

    CloseNoInterrupt(report[1]);
    int childError = 0;
    ssize_t n;
    do {
        n = read(report[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    CloseNoInterrupt(report[0]);
    const bool started = (n == 0);
    Reap(pid);
    return started ? 0 : -1;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool FindProgram(const std::string& program, std::string& path) {
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) {
        path = program;
        return true;
    }
    const char* env = getenv("PATH");
    const std::string folders = (env != nullptr) ? env : kDefaultPath;
    size_t begin = 0;
    while (begin <= folders.size()) {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(begin, end - begin);
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + program;
            if (IsExecutableFile(candidate)) {
                path = candidate;
                return true;
            }
        }
        begin = end + 1;
    }
    return false;
}

bool RunForOutput(const std::vector<std::string>& argv, std::string& output) {
    output.clear();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    const pid_t pid = Spawn(argv, out[1], false);
    CloseNoInterrupt(out[1]);
    if (pid < 0) {
        CloseNoInterrupt(out[0]);
        return false;
    }
    ReadAll(out[0], output);
    CloseNoInterrupt(out[0]);
    Reap(pid);
    return true;
}

pid_t Start(const std::vector<std::string>& argv) { return Spawn(argv, -1, false); }

bool StartDetached(const std::vector<std::string>& argv) { return Spawn(argv, -1, true) == 0; }

namespace {

// What the intermediate child of StartDetachedChecked reports.
struct SCheckReport {
    int kind;    // kEndedWithin or kRunsOn
    int status;  // the wait status, for kEndedWithin
};

long MonotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The intermediate child: starts the program as its own child, watches it
// for checkMs and reports, then ends, so that a program still running is
// nobody's child but init's. Only async-signal-safe calls (it is a fork of a
// possibly multi-threaded process).
[[noreturn]] void CheckProgram(const char* path, char** args, char** env, int checkMs, int reportFd) {
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &dfl, nullptr);  // an ignored SIGCHLD would hide the status
    CloseInheritedOnExec();
    const pid_t program = fork();
    if (program < 0) _exit(127);
    if (program == 0) {
        execve(path, args, env);
        _exit(127);
    }
    SCheckReport report = {kRunsOn, 0};
    const long deadline = MonotonicMs() + (checkMs > 0 ? checkMs : 0);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(program, &status, WNOHANG);
        if (done == program) {
            report.kind = kEndedWithin;
            report.status = status;
            break;
        }
        if (done < 0 && errno != EINTR) {
            report.kind = kEndedWithin;
            break;
        }
        if (MonotonicMs() >= deadline) break;
        timespec step = {0, 10 * 1000000L};
        nanosleep(&step, nullptr);
    }
    ssize_t ignored = write(reportFd, &report, sizeof report);
    (void)ignored;
    _exit(0);
}

}  // namespace

CheckedStart StartDetachedChecked(const std::vector<std::string>& argv, int checkMs, int* status) {
    if (status) *status = 0;
    if (argv.empty()) return kNotStarted;
    std::string path;
    if (!FindProgram(argv[0], path)) return kNotStarted;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    char** env = environ;

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return kNotStarted;
    const pid_t pid = fork();
    if (pid < 0) {
        CloseNoInterrupt(report[0]);
        CloseNoInterrupt(report[1]);
        return kNotStarted;
    }
    if (pid == 0) {
        CloseNoInterrupt(report[0]);
        CheckProgram(path.c_str(), args.data(), env, checkMs, report[1]);
    }
    CloseNoInterrupt(report[1]);
    SCheckReport answer = {kNotStarted, 0};
    ssize_t n;
    do {
        n = read(report[0], &answer, sizeof answer);
    } while (n < 0 && errno == EINTR);
    CloseNoInterrupt(report[0]);
    Reap(pid);
    if (n != static_cast<ssize_t>(sizeof answer)) return kNotStarted;
    if (answer.kind == kEndedWithin && status) *status = answer.status;
    return answer.kind == kEndedWithin ? kEndedWithin : kRunsOn;
}

WaitResult WaitFor(pid_t pid, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    int status;

    // Prefer a process descriptor, which becomes readable when the child ends.
    int pidfd = -1;
#if defined(SYS_pidfd_open)
    pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) {
            CloseNoInterrupt(pidfd);
            return kFinished;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        if (pidfd >= 0) {
            pollfd p = {pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));
        } else {
            const long step = left < 20 ? left : 20;
            timespec ts = {0, step * 1000000L};
            nanosleep(&ts, nullptr);
        }
    }
    CloseNoInterrupt(pidfd);
    // Still running: leave it alone and collect it whenever it ends.
    std::thread([pid] { Reap(pid); }).detach();
    return kStillRunning;
}

}  // namespace ProcessRun

namespace ProcessTable {

namespace {

// "<pid>/<file>" for the *at calls on the /proc descriptor.
void EntryPath(char (&buffer)[64], const char* pid, const char* file) {
    snprintf(buffer, sizeof buffer, "%s/%s", pid, file);
}

}  // namespace

bool CProcess::Owner(uid_t& owner) const {
    struct stat st;
    if (fstatat(m_iProcFd, m_pPid, &st, 0) != 0) return false;
    owner = st.st_uid;
    return true;
}

bool CProcess::Read(const char* file, std::string& out, size_t limit) const {
    out.clear();
    char path[64];
    EntryPath(path, m_pPid, file);
    const int fd = openat(m_iProcFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    bool ok = true;
    while (limit == 0 || out.size() < limit) {
        size_t want = sizeof buffer;
        if (limit != 0 && limit - out.size() < want) want = limit - out.size();
        const ssize_t n = read(fd, buffer, want);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
            // A /proc file read short has reached its end: a further read
            // would cost as much as the first.
            if (static_cast<size_t>(n) < want) break;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    close(fd);
    return ok;
}

bool CProcess::Link(const char* link, std::string& target) const {
    char path[64];
    EntryPath(path, m_pPid, link);
    char buffer[PATH_MAX];
    const ssize_t n = readlinkat(m_iProcFd, path, buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    target.assign(buffer, static_cast<size_t>(n));
    return true;
}

namespace {

// Length of the UTF-8 sequence at text[at] and its code point; 0 when the
// bytes there are no valid sequence.
size_t Utf8Sequence(const std::string& text, size_t at, unsigned& codePoint) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < least[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// The text as the listing program shows it: line ends and NULs (the
// separators of the arguments) as blanks; control characters (C0, DEL, C1)
// and bytes of no valid UTF-8 sequence as '?'.
std::string AsListed(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            shown += (byte == 0 || byte == '\n') ? ' ' : (byte < 0x20 || byte == 0x7F) ? '?' : text[at];
            ++at;
            continue;
        }
        unsigned codePoint = 0;
        const size_t length = Utf8Sequence(text, at, codePoint);
        if (length == 0) {
            shown += '?';
            ++at;
        } else {
            if (codePoint <= 0x9F)
                shown += '?';
            else
                shown.append(text, at, length);
            at += length;
        }
    }
    return shown;
}

}  // namespace

bool CProcess::Command(std::string& out) const {
    std::string raw;
    if (!Read("cmdline", raw)) return false;
    while (!raw.empty() && raw.back() == '\0') raw.pop_back();
    if (raw.empty()) {
        // No arguments: the name between the first '(' and the last ')' of
        // stat, in brackets.
        std::string stat;
        if (!Read("stat", stat, 512)) return false;
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return false;
        raw = "[" + stat.substr(open + 1, close - open - 1) + "]";
    }
    out = AsListed(raw);
    return true;
}

bool FindProcess(const std::function<bool(const CProcess&)>& visit, bool* readable) {
    DIR* dir = opendir("/proc");
    if (readable) *readable = dir != nullptr;
    if (!dir) return false;
    const int procFd = dirfd(dir);
    bool found = false;
    while (!found) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) break;
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9') continue;
        bool digits = true;
        for (const char* c = name; *c && digits; ++c) digits = *c >= '0' && *c <= '9';
        if (digits) found = visit(CProcess(procFd, name));
    }
    closedir(dir);
    return found;
}

}  // namespace ProcessTable

int GetProcessInstanceCount(const char* name) {
    if (name == nullptr) return 0;
    const std::string wanted(name, strnlen(name, 15));
    std::string listing;
    if (!ProcessRun::RunForOutput({"ps", "xwco", "command"}, listing)) return 0;
    int count = 0;
    size_t begin = 0;
    bool header = true;
    while (begin < listing.size()) {
        size_t end = listing.find('\n', begin);
        if (end == std::string::npos) end = listing.size();
        // The first line is the column header, not a process.
        if (!header && listing.substr(begin, end - begin).find(wanted) != std::string::npos) {
            ++count;
        }
        header = false;
        begin = end + 1;
    }
    return count;
}

int GetProcessInstanceCount(const CAtlString& name) {
    const QByteArray bytes = QString(name).toUtf8();
    return GetProcessInstanceCount(bytes.constData());
}
