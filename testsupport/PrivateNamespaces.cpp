#include "PrivateNamespaces.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {
// Constant-initialised: set from another file's static initialiser.
bool inPrivateProcessList_G = false;

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
}  // namespace

bool testenv::EnterPrivateProcessList(bool (*prepare)()) {
    if (geteuid() != 0 || unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) return false;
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
