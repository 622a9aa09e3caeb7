// boardprobe as its own process against the simulated service: it lists the
// boards by their numbers, with a non-ASCII name in the locale's text, and
// prints the status change the service pushes.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "BoardSim.h"

extern char** environ;

namespace {

const int kWaitMs = 10000;

// The probe with its standard output on a pipe, in the test's HOME (where
// the simulated service writes its port file) and a UTF-8 locale.
class CProbe {
public:
    ~CProbe() {
        if (m_iOut >= 0) close(m_iOut);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool Start(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = BOARDPROBE_EXE;
        std::vector<std::string> words = args;
        std::vector<char*> argv{&program[0]};
        for (std::string& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.compare(0, 3, "LC_") != 0 && entry.compare(0, 5, "LANG=") != 0) environment.push_back(entry);
        }
        environment.push_back("LC_ALL=C.UTF-8");
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_iOut = out[0];
        if (rc != 0) m_pid = -1;
        return rc == 0;
    }

    // Reads lines until one equals `line`; false at the end of the output
    // or after the time-out.
    bool WaitForLine(const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            for (size_t nl; (nl = m_sBuffer.find('\n')) != std::string::npos;) {
                m_Lines.push_back(m_sBuffer.substr(0, nl));
                m_sBuffer.erase(0, nl + 1);
                if (m_Lines.back() == line) return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_iOut, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = read(m_iOut, buffer, sizeof buffer);
            if (n <= 0) return false;
            m_sBuffer.append(buffer, static_cast<size_t>(n));
        }
    }

    // Waits for the probe to end by itself; its exit code.
    int Wait() {
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() const {
        std::string all;
        for (const std::string& l : m_Lines) all += l + "\n";
        return all + m_sBuffer;
    }

private:
    pid_t m_pid = -1;
    int m_iOut = -1;
    std::string m_sBuffer;
    std::vector<std::string> m_Lines;
};

boardsim::SBoardSettings Board(int number, int status, int model, const std::string& name) {
    boardsim::SBoardSettings board;
    board.iBoardNumber = number;
    board.iStatus = status;
    board.ucModelNumber = static_cast<uint8_t>(model);
    board.sDisplayName = name;
    return board;
}

TEST(BoardProbe, ListsBoardsByNumberAndPrintsTheStatusChange) {
    boardsim::CBoardSim sim;
    sim.SetBoards({Board(1, 0, 65, "Tafel \xC3\x84"), Board(5, 4, 142, "Board 5")});
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CProbe probe;
    // Long enough for any load; the test ends it once it has seen the event.
    ASSERT_TRUE(probe.Start({"--wait", "60"}));
    ASSERT_TRUE(probe.WaitForLine("board service: connected")) << probe.Output();
    ASSERT_TRUE(probe.WaitForLine("boards: 2 known, 1 connected")) << probe.Output();
    ASSERT_TRUE(probe.WaitForLine("  board 1: model 65, status 0, name \"Tafel \xC3\x84\"")) << probe.Output();
    ASSERT_TRUE(probe.WaitForLine("  board 5: model 142, status 4, name \"Board 5\"")) << probe.Output();

    ASSERT_TRUE(sim.SetBoardStatus(5, 0));
    ASSERT_TRUE(probe.WaitForLine("event: board status changed")) << probe.Output();
    ASSERT_TRUE(probe.WaitForLine("boards: 2 known, 2 connected")) << probe.Output();
    ASSERT_TRUE(probe.WaitForLine("  board 5: model 142, status 0, name \"Board 5\"")) << probe.Output();
}

TEST(BoardProbe, EndsAfterItsWait) {
    boardsim::CBoardSim sim;
    sim.SetBoards({Board(2, 0, 65, "Board 2")});
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CProbe probe;
    ASSERT_TRUE(probe.Start({"--wait", "0"}));
    ASSERT_TRUE(probe.WaitForLine("  board 2: model 65, status 0, name \"Board 2\"")) << probe.Output();
    EXPECT_EQ(probe.Wait(), 0) << probe.Output();
}

TEST(BoardProbe, UsageForAnUnknownArgument) {
    CProbe probe;
    ASSERT_TRUE(probe.Start({"--bogus"}));
    ASSERT_TRUE(probe.WaitForLine("usage: boardprobe [--wait SECONDS]")) << probe.Output();
    EXPECT_EQ(probe.Wait(), 2);
}

}  // namespace
