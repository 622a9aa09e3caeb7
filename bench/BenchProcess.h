// Starting and stopping the programs a benchmark measures, shared by the
// benchmarks under bench/: posix_spawn with an argument vector (no shell),
// standard input from a descriptor or /dev/null, standard output and error
// into a file.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "XvfbStart.h"

extern char** environ;

namespace bench {

// This process's environment as entries NAME=value.
inline std::vector<std::string> Environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    return env;
}

// Starts args (args[0] a path) with env; stdinFd (or /dev/null when -1)
// becomes its standard input, outPath its standard output and error. The
// id, or -1 with a line on stderr naming who (the benchmark) failed.
inline pid_t SpawnProcess(const char* who, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, int stdinFd, const char* outPath) {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "%s: cannot start %s: %s\n", who, argv[0], std::strerror(rc));
        return -1;
    }
    return pid;
}

// Asks pid to end (SIGTERM), kills it after 3 s, and collects it.
inline void StopProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A private X server as the programs meet a desktop: Xvfb (one 1280x1024
// screen, no TCP) with trayer as the system tray along the top edge, from
// the left. DISPLAY then names it; both end with the object.
struct SPrivateDisplay {
    SPrivateDisplay() = default;
    SPrivateDisplay(const SPrivateDisplay&) = delete;
    SPrivateDisplay& operator=(const SPrivateDisplay&) = delete;
    ~SPrivateDisplay();
    pid_t xvfb = -1;
    pid_t tray = -1;
};

// False, with a line on stderr naming who, when Xvfb does not start.
inline bool StartPrivateDisplay(const char* who, SPrivateDisplay* display) {
    const int number = testenv::StartXvfb({"-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, &display->xvfb, true);
    if (number < 0) {
        std::fprintf(stderr, "%s: Xvfb did not start\n", who);
        return false;
    }
    setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
    posix_spawn_file_actions_t actions;
    const char* trayArgs[] = {"trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32",
                              "--transparent", "false", "--SetDockType", "true", "--expand", "false", nullptr};
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&display->tray, "trayer", &actions, nullptr, const_cast<char**>(trayArgs), environ) != 0)
        display->tray = -1;
    posix_spawn_file_actions_destroy(&actions);
    return true;
}

inline SPrivateDisplay::~SPrivateDisplay() {
    StopProcess(tray);
    StopProcess(xvfb);
}

// pid exists and is not yet a zombie (its state in /proc/<pid>/stat, which
// follows the name; the name ends at the last ')').
inline bool ProcessAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

}  // namespace bench
