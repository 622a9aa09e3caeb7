#include "PrivateWorld.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ftw.h>
#include <pwd.h>
#include <sys/stat.h>
#include <string>

namespace {

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void RemoveTree(const std::string& path) { nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// The per-user temporary folder the programs use: /tmp/<login name>.
std::string UserTempFolder() {
    const passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_name && *entry->pw_name ? std::string("/tmp/") + entry->pw_name : std::string();
}

bool Enter() {
    if (geteuid() != 0) return false;
    const std::string userTemp = UserTempFolder();
    struct stat st;
    if (userTemp.empty() || (mkdir(userTemp.c_str(), 0700) != 0 && errno != EEXIST) ||
        lstat(userTemp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    char xdg[] = "/tmp/casefile-xdg.XXXXXX";
    char tmp[] = "/tmp/casefile-tmp.XXXXXX";
    if (!mkdtemp(xdg)) return false;
    if (!mkdtemp(tmp)) {
        rmdir(xdg);
        return false;
    }
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
        rmdir(xdg);
        rmdir(tmp);
        return false;
    }
    const pid_t first = fork();
    if (first < 0) return false;
    if (first > 0) {
        int status = 0;
        while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        RemoveTree(xdg);
        RemoveTree(tmp);
        _exit(ExitCode(status));
    }
    // The namespace's first process: reaps orphans (detached stand-ins).
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0 ||
        mount(xdg, "/etc/xdg", nullptr, MS_BIND, nullptr) != 0 || mount(tmp, userTemp.c_str(), nullptr, MS_BIND, nullptr) != 0)
        _exit(125);
    const pid_t tests = fork();
    if (tests < 0) _exit(125);
    if (tests == 0) return true;
    for (;;) {
        int status = 0;
        const pid_t done = wait(&status);
        if (done == tests) _exit(ExitCode(status));
        if (done < 0 && errno != EINTR) _exit(125);
    }
}

const bool inPrivateWorld_G = Enter();

}  // namespace

bool casefiletest::InPrivateWorld() { return inPrivateWorld_G; }
