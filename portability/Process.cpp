#include "Process.h"

#include <QString>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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

// Forks and execs argv. stdoutFd, when not -1, becomes the child's standard
// output. With detached, an intermediate child starts the program and ends at
// once, so the program is not our child. Returns the child's id (for
// detached: 0 on success), -1 on failure.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, bool detached) {
    if (argv.empty()) return -1;
    std::string path;
    if (!FindProgram(argv[0], path)) return -1;

    // Everything the child needs is prepared before fork.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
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
        if (detached) {
            const pid_t grandchild = fork();
            if (grandchild < 0) ChildFail(report[1]);
            if (grandchild > 0) _exit(0);
        }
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

    if (detached) {
        Reap(pid);
        return started ? 0 : -1;
    }
    if (!started) {
        Reap(pid);
        return -1;
    }
    return pid;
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
