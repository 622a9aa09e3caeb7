// Each program started without a usable X display (none named, or one that
// no server answers) says so in one line on standard error and exits with
// 1, rather than aborting inside Qt.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct SProgram {
    const char* name;
    const char* exe;
};

const SProgram kPrograms[] = {
    {"Casefile", CASEFILE_EXE},
    {"Pingbell", PINGBELL_EXE},
    {"Dockmenu", DOCKMENU_EXE},
};

struct SResult {
    bool ended = false;  // within the bound
    int status = 0;
    std::string err;
};

// Runs exe with the environment less every display setting plus `extra`,
// reads its standard error and waits at most 20 s for it (then kills it).
SResult RunProgram(const std::string& exe, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "QT_QPA_PLATFORM" || name == "WAYLAND_DISPLAY") continue;
        env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string program = exe;
    char* argv[] = {&program[0], nullptr};

    SResult result;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    if (rc != 0) {
        close(err[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p = {err[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n > 0) result.err.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(err[0]);
    for (int i = 0; i < 2000; ++i) {
        if (waitpid(pid, &result.status, WNOHANG) == pid) {
            result.ended = true;
            return result;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &result.status, 0);
    return result;
}

// A display number that no X server here has taken: no socket or lock
// file, and no abstract socket of that name.
int AbsentDisplay() {
    std::ifstream unixSockets("/proc/net/unix");
    const std::string sockets((std::istreambuf_iterator<char>(unixSockets)), std::istreambuf_iterator<char>());
    for (int n = 9999; n > 9000; --n) {
        struct stat st;
        const std::string number = std::to_string(n);
        if (stat(("/tmp/.X11-unix/X" + number).c_str(), &st) == 0) continue;
        if (stat(("/tmp/.X" + number + "-lock").c_str(), &st) == 0) continue;
        if (sockets.find("/tmp/.X11-unix/X" + number + "\n") != std::string::npos) continue;
        return n;
    }
    return -1;
}

class NoDisplay : public ::testing::TestWithParam<SProgram> {};

TEST_P(NoDisplay, UnsetIsOneLineAndExitOne) {
    const SResult r = RunProgram(GetParam().exe, {});
    ASSERT_TRUE(r.ended) << "still running after 20 s; stderr: " << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0)
                                     << "; stderr: " << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.err, std::string(GetParam().name) + ": cannot open display: DISPLAY is not set\n");
}

TEST_P(NoDisplay, AServerThatIsNotThereIsNamedInOneLineAndExitOne) {
    const int n = AbsentDisplay();
    ASSERT_GT(n, 0);
    const std::string display = ":" + std::to_string(n);
    const SResult r = RunProgram(GetParam().exe, {"DISPLAY=" + display});
    ASSERT_TRUE(r.ended) << "still running after 20 s; stderr: " << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0)
                                     << "; stderr: " << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.err, std::string(GetParam().name) + ": cannot open display \"" + display + "\"\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, NoDisplay, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<SProgram>& info) { return std::string(info.param.name); });

}  // namespace
