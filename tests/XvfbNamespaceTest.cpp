// A private X server started inside a private PID namespace (where every
// other server's lock file names a process it cannot see) leaves the
// display numbers of servers outside alone: it takes another number, and the
// outside server keeps its socket file and still answers. Servers started
// at the same moment from several such namespaces each get a number of their
// own and all keep answering.
#include <gtest/gtest.h>

#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "PrivateNamespaces.h"
#include "TestEnv.h"
#include "XvfbStart.h"

namespace {

// Kills and reaps the outside server when the test leaves.
struct SServer {
    pid_t pid = -1;
    ~SServer() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// In a child that enters new PID, mount and network namespaces (as a
// sandboxed run does; in its own network namespace a server's abstract
// socket cannot collide with the outside one's): the namespace's first
// process mounts its own /proc, starts a CXvfb and writes its display number
// (-1 when none) to result[1], then keeps the server until hold[1] closes.
// Returns the child, or -1.
pid_t StartInNamespace(const int result[2], const int hold[2]) {
    const pid_t child = fork();
    if (child != 0) return child;
    close(result[0]);
    close(hold[1]);
    const int out = result[1];
    const int in = hold[0];
    if (!testenv::UnsharePrivateNamespaces(CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET)) _exit(125);
    const pid_t first = fork();
    if (first < 0) _exit(1);
    if (first > 0) {
        int status = 0;
        waitpid(first, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        _exit(125);
    int number = -1;
    {
        testenv::CXvfb server("320x240x24");
        if (!server.Display().empty()) number = std::atoi(server.Display().c_str() + 1);
        if (write(out, &number, sizeof(number)) != sizeof(number)) _exit(1);
        char c;
        while (read(in, &c, 1) > 0) {
        }
    }
    _exit(0);
}

TEST(XvfbNamespace, ServerInPrivatePidNamespaceLeavesOutsideDisplayAlone) {
    // The outside server holds the lowest number nobody holds, the first an
    // unguarded choice would take.
    SServer outside;
    const int held = testenv::StartXvfb({"-screen", "0", "320x240x24", "-nolisten", "tcp"}, &outside.pid, true, 0);
    ASSERT_GE(held, 0) << "cannot start Xvfb";
    struct stat before;
    ASSERT_EQ(lstat(testenv::XSocketPath(held).c_str(), &before), 0);

    int result[2], hold[2];
    ASSERT_EQ(pipe(result), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t child = StartInNamespace(result, hold);
    ASSERT_GT(child, 0);
    close(result[1]);
    close(hold[0]);
    int inner = -2;
    const bool got = read(result[0], &inner, sizeof(inner)) == sizeof(inner);
    close(result[0]);
    // Checked while the inner server runs.
    struct stat after;
    const bool socketThere = lstat(testenv::XSocketPath(held).c_str(), &after) == 0;
    const bool answers = testenv::XServerAnswers(held);
    close(hold[1]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got && WIFEXITED(status) && WEXITSTATUS(status) == 125)
        GTEST_SKIP() << "no right to make PID and mount namespaces (needs root, or a user namespace, which this "
                        "machine refuses)";
    ASSERT_TRUE(got);
    ASSERT_GE(inner, 0) << "Xvfb did not start in the namespace";
    EXPECT_NE(inner, held);
    ASSERT_TRUE(socketThere);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the outside server's socket file was replaced";
    EXPECT_TRUE(answers);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Six starters in namespaces of their own at the same moment: two that chose
// the same free number would both start a server on it, and the one that
// lost would remove the other's socket and lock files as it ended.
TEST(XvfbNamespace, ServersStartedAtOnceInPrivateNamespacesEachKeepTheirOwnNumber) {
    constexpr int kStarters = 6;
    std::vector<pid_t> children;
    std::vector<int> results;
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    for (int i = 0; i < kStarters; ++i) {
        int result[2];
        ASSERT_EQ(pipe(result), 0);
        const pid_t child = StartInNamespace(result, hold);
        ASSERT_GT(child, 0);
        close(result[1]);
        children.push_back(child);
        results.push_back(result[0]);
    }
    close(hold[0]);
    std::vector<int> numbers;
    for (int fd : results) {
        int n = -2;
        if (read(fd, &n, sizeof(n)) == sizeof(n)) numbers.push_back(n);
        close(fd);
    }
    // Checked while every server runs.
    std::vector<int> silent;
    for (int n : numbers)
        if (n >= 0 && !testenv::XServerAnswers(n)) silent.push_back(n);
    close(hold[1]);
    bool refused = false;
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        refused = refused || (WIFEXITED(status) && WEXITSTATUS(status) == 125);
    }
    if (refused)
        GTEST_SKIP() << "no right to make PID and mount namespaces (needs root, or a user namespace, which this "
                        "machine refuses)";
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kStarters));
    for (int n : numbers) EXPECT_GE(n, 0) << "an Xvfb did not start";
    EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.size()) << "two servers took one number";
    EXPECT_TRUE(silent.empty()) << "a server no longer answers on its socket file, e.g. :" << silent.front();
}

}  // namespace
