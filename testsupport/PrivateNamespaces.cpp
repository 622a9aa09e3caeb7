#include "PrivateNamespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace {
// Constant-initialised: set from another file's static initialiser.
bool inPrivateProcessList_G = false;

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Writes the whole of `text` to a /proc file in one write, as the kernel
// wants for the id maps.
bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

// True when `path` (an id map of /proc/self) maps every id from 0 to `last`.
bool MapsUpTo(const char* path, unsigned long last) {
    std::ifstream in(path);
    unsigned long inside = 0, outside = 0, count = 0;
    while (in >> inside >> outside >> count)
        if (inside == 0 && count > last) return true;
    return false;
}
}  // namespace

bool testenv::UnsharePrivateNamespaces(int flags) {
    if (unshare(flags) == 0) return true;
    if (errno != EPERM) return false;
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | flags) != 0) return false;
    // Oneself mapped to oneself; without the right to set supplementary
    // groups, which an unprivileged map requires first.
    return WriteProcFile("/proc/self/setgroups", "deny") &&
           WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
           WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

bool testenv::EnterPrivateProcessList(bool (*prepare)()) {
    if (!UnsharePrivateNamespaces(CLONE_NEWPID | CLONE_NEWNS)) return false;
    const pid_t first = fork();
    if (first < 0) return false;
    if (first > 0) {
        int status = 0;
        while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(ExitCode(status));
    }
    // The namespace's first process.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        _exit(125);
    if (prepare && !prepare()) _exit(125);
    const pid_t tests = fork();
    if (tests < 0) _exit(125);
    if (tests == 0) {
        inPrivateProcessList_G = true;
        return true;
    }
    for (;;) {
        int status = 0;
        const pid_t done = wait(&status);
        if (done == tests) _exit(ExitCode(status));
        if (done < 0 && errno != EINTR) _exit(125);
    }
}

bool testenv::InPrivateProcessList() { return inPrivateProcessList_G; }

bool testenv::MayMakeMountNamespace() {
    const pid_t probe = fork();
    if (probe < 0) return false;
    if (probe == 0)
        _exit(unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
    int status = 0;
    while (waitpid(probe, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool testenv::MayActAsOtherUsers() {
    // 65534 is `nobody`, the other user the tests run and give files to.
    return geteuid() == 0 && MapsUpTo("/proc/self/uid_map", 65534) && MapsUpTo("/proc/self/gid_map", 65534);
}
