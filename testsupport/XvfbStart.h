// Starting Xvfb on a display number that is free for every process on the
// machine, header only (tests, benchmarks). Xvfb's own choice (-displayfd)
// trusts a lock file only when the process it names is visible: in a private
// PID namespace every other server's lock looks stale, and Xvfb takes that
// number and replaces the other server's socket file. So the number is
// chosen here: skipped while its lock file or its socket file exists
// (whoever made them), and the server started on it explicitly. Starters
// of this suite take turns (an flock on one file in /tmp, seen from every
// namespace): two of them choosing the same free number at once would both
// start a server on it, and the one that loses removes the winner's socket
// and lock files as it ends.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testenv {

// The socket file of display n.
inline std::string XSocketPath(int n) { return "/tmp/.X11-unix/X" + std::to_string(n); }

// True when display n's lock file or socket file exists (not followed).
inline bool XDisplayTaken(int n) {
    struct stat st;
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    return lstat(lock.c_str(), &st) == 0 || lstat(XSocketPath(n).c_str(), &st) == 0;
}

// True when the server behind display n's socket file accepts a connection
// setup (the first byte of its answer is 1, success).
inline bool XServerAnswers(int n) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const std::string path = XSocketPath(n);
    path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    struct timeval limit = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    // Little-endian, protocol 11.0, no authorisation.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char status = 0;
    const bool ok = connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) == 0 &&
                    write(fd, setup, sizeof(setup)) == static_cast<ssize_t>(sizeof(setup)) &&
                    read(fd, &status, 1) == 1 && status == 1;
    close(fd);
    return ok;
}

// The suite's starters' turn: held from the choice of a number until its
// server answers there (or every try has failed). Waits at most 60 s for
// the turn and goes on without it after that, as before the turn existed.
// The descriptor is close-on-exec, so no server started meanwhile keeps it.
// The turn file is the one scripts/xvfb-start.sh makes and takes: a regular
// file of mode 0666 (every user's starter may take the turn), used only when
// it belongs to root or to this user. A link at its name is not followed
// (O_NOFOLLOW), a pipe there does not block the open (O_NONBLOCK), and a
// link, folder, pipe or another user's file means no turn.
class CXvfbStartTurn {
public:
    CXvfbStartTurn() {
        m_fd = open("/tmp/.suite-xvfb-start.lock", O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (m_fd < 0) return;
        struct stat st;
        if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != geteuid())) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        if (st.st_uid == geteuid() && (st.st_mode & 0777) != 0666) fchmod(m_fd, 0666);
        for (int i = 0; i < 6000; ++i) {
            if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            usleep(10000);
        }
        close(m_fd);
        m_fd = -1;
    }
    ~CXvfbStartTurn() {
        if (m_fd >= 0) close(m_fd);
    }
    CXvfbStartTurn(const CXvfbStartTurn&) = delete;
    CXvfbStartTurn& operator=(const CXvfbStartTurn&) = delete;

private:
    int m_fd = -1;
};

// Starts `Xvfb :n args...` on the first number from `first` that
// XDisplayTaken does not see, and waits until its socket file answers and its
// lock file names it. A server that ends first or never gets there (another
// starter took the number at the same moment) is ended and the next number
// tried, a few times. Returns the number and sets *pid, or -1. With `quiet`
// the server's output goes to /dev/null.
inline int StartXvfb(const std::vector<std::string>& args, pid_t* pid, bool quiet = false, int first = 20) {
    *pid = -1;
    const CXvfbStartTurn turn;
    int attempts = 0;
    for (int n = first; n < first + 1000 && attempts < 8; ++n) {
        if (XDisplayTaken(n)) continue;
        ++attempts;
        std::vector<std::string> all = {"Xvfb", ":" + std::to_string(n)};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        pid_t child = -1;
        const int spawned = posix_spawnp(&child, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        bool ready = false;
        for (int i = 0; i < 1500 && !ready; ++i) {  // 15 s
            if (waitpid(child, nullptr, WNOHANG) == child) {
                child = -1;
                break;
            }
            struct stat st;
            if (lstat(XSocketPath(n).c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && XServerAnswers(n)) {
                // The lock file holds the pid as this namespace sees it.
                char text[16] = {};
                const int fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    if (read(fd, text, sizeof(text) - 1) < 0) text[0] = 0;
                    close(fd);
                }
                ready = std::atol(text) == child;
                if (!ready) break;
            }
            if (!ready) usleep(10000);
        }
        if (ready) {
            *pid = child;
            return n;
        }
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    return -1;
}

}  // namespace testenv
