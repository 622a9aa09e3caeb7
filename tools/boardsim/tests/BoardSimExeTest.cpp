// Runs the boardsim program with the demo and the catalogue scenarios, feeds
// it commands on standard input and checks its output and what a raw client
// receives.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BoardSimWire.h"
#include "RawClient.h"
#include "RowPrinter.h"
#include "TestEnv.h"

// POSIX leaves it to the program to declare this variable; Start copies the environment from it.
extern char** environ;

using namespace boardsim;
using boardsim::test::CRawClient;

namespace {

// In milliseconds. It is only an upper limit: a wait that succeeds returns as soon as the line or
// message is there, so a long value costs time only when a test fails.
const int kWait = 10000;

// The program with pipes on its standard input and output, run with a HOME
// of its own, so that the port file one test leaves is not seen by the next.
class CChild {
public:
    CChild() : m_sHome(testenv::MakeTempDir("boardsim-home")) {}

    // A failed ASSERT leaves the test at once, perhaps with the program still running, so it is
    // killed and reaped here. After Wait m_pid is -1, and a process id that the system may have
    // given to another process is not signalled.
    ~CChild() {
        if (m_iIn >= 0) close(m_iIn);
        if (m_iOut >= 0) close(m_iOut);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // Runs the program with the given arguments and connects m_iIn to its standard input and
    // m_iOut to its standard output. Standard error is not redirected. It returns once the process
    // is created, so tests wait for the "listening port=" line before they connect.
    bool Start(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child must not keep the write end of its own input, or it would never see the end of
        // input after CloseInput.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        std::string program = BOARDSIM_EXE;
        argv.push_back(&program[0]);
        // argv needs pointers to writable characters, so they point into this copy and not into
        // the const arguments. The copy and `environment` below must not grow once pointers into
        // them are taken.
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        // Leaves out the inherited HOME before the test's own is added, so that the program finds
        // exactly one. The 5 is the length of "HOME=", and a variable such as HOMEPAGE is
        // therefore kept.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).compare(0, 5, "HOME=") != 0) environment.push_back(*e);
        environment.push_back("HOME=" + m_sHome);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        // posix_spawn returns the error number itself, 0 for success, and does not report through
        // errno.
        int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends. If it kept out[1] open, reading would not come to
        // an end when the program exits, and Wait would run into its time-out.
        close(in[0]);
        close(out[1]);
        m_iIn = in[1];
        m_iOut = out[0];
        // After a failed spawn the value of m_pid is unspecified; -1 keeps the destructor from
        // signalling some other process.
        if (rc != 0) m_pid = -1;
        return rc == 0;
    }

    // Adds the newline that ends a command. A partial write counts as failure, which is enough for
    // the short commands used here.
    bool Send(const std::string& line) {
        std::string text = line + "\n";
        return write(m_iIn, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The descriptor is set to -1 so that the destructor does not close it a second time, when the
    // number may belong to another file.
    void CloseInput() {
        close(m_iIn);
        m_iIn = -1;
    }

    // The next line; false on time-out or end of output.
    bool ReadLine(std::string* line, int timeoutMs) {
        // The limit is for the whole line, however many reads it takes. The steady clock is used
        // so that a change of the system time does not shorten or stretch the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // One read may bring several lines or half of one. The buffer is searched before
            // waiting, so lines that came together are handed out one per call, and a half line
            // stays until its newline arrives.
            size_t nl = m_sBuffer.find('\n');
            if (nl != std::string::npos) {
                *line = m_sBuffer.substr(0, nl);
                m_sBuffer.erase(0, nl + 1);
                // Kept for Transcript, also when WaitForLine goes on to skip the line.
                m_vLines.push_back(*line);
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{m_iOut, POLLIN, 0};
            // Time-out (0) and error (-1) both end the call, and so does the end of the output,
            // where read returns 0. The caller cannot tell them apart.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            ssize_t n = read(m_iOut, buffer, sizeof buffer);
            if (n <= 0) return false;
            m_sBuffer.append(buffer, static_cast<size_t>(n));
        }
    }

    // Reads lines until one starts with `prefix`.
    bool WaitForLine(const std::string& prefix, std::string* line = nullptr, int timeoutMs = kWait) {
        // Lines that do not match are consumed, so waits must come in the order in which the
        // program prints: waiting for "bye" first and for an earlier line afterwards would fail.
        // The limit covers all the skipped lines together.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string l;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadLine(&l, static_cast<int>(left.count()))) return false;
            // Only the start is compared, so a test can name the fixed part of a line and take the
            // rest through `line`. "registered conn=1" would also match connection 10.
            if (l.compare(0, prefix.size(), prefix) == 0) {
                if (line) *line = l;
                return true;
            }
        }
    }

    // Reads to the end of the output, then reaps the process.
    int Wait() {
        std::string l;
        // Draining the output first keeps the program from blocking on a full pipe while it is
        // being waited for. It also puts the remaining lines into the transcript.
        while (ReadLine(&l, kWait)) {
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        // -1 stands for a process that did not exit by itself, for example one killed by a signal,
        // so comparing with 0 also checks that it ended in an orderly way.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t Pid() const { return m_pid; }

    // Where the program writes its port file.
    std::string PortFile() const { return m_sHome + "/.com.ornexsoft.VXSDK"; }

    // Holds the lines that have been read, not what is still in the pipe. The tests add it to
    // their failure messages; to get the whole output, call Wait first.
    std::string Transcript() const {
        std::string all;
        for (const std::string& l : m_vLines) all += l + "\n";
        return all;
    }

private:
    std::string m_sHome;
    pid_t m_pid = -1;
    int m_iIn = -1;
    int m_iOut = -1;
    std::string m_sBuffer;
    std::vector<std::string> m_vLines;
};

// Expects a line that WaitForLine has matched. It cuts off the prefix, and atoi stops at the first
// character that is not a digit, so "listening port=40123" gives 40123.
uint16_t PortOf(const std::string& listeningLine) {
    return static_cast<uint16_t>(std::atoi(listeningLine.substr(std::string("listening port=").size()).c_str()));
}

TEST(BoardSimProgram, DemoScenarioWithCommands) {
    CChild child;
    // With port 0 the real port is known only from the "listening port=" line, which lets tests
    // run side by side without fighting over a number.
    ASSERT_TRUE(child.Start({"--scenario", BOARDSIM_DEMO, "--port", "0"}));
    std::string line;
    ASSERT_TRUE(child.WaitForLine("listening port=", &line)) << child.Transcript();
    uint16_t port = PortOf(line);
    ASSERT_NE(port, 0);
    // The port file in HOME names that port.
    EXPECT_EQ(testenv::ReadFile(child.PortFile()),
              "ServiceVXSDKPort=" + std::to_string(port) + "\nServiceVXSDKUseMulticasting=0\n");

    CRawClient client;
    ASSERT_TRUE(client.ConnectAndRegister(port));
    ASSERT_TRUE(child.WaitForLine("registered conn=1")) << child.Transcript();

    // The board list: two boards, the second with the warning status 13.
    ASSERT_TRUE(client.Send(Frame(RequestBody(16, 0x77, Bytes()))));
    SMessage m;
    // 17 is the reply to request 16. It carries the blocking id of the request, 0x77, by which a
    // client matches a reply to what it asked.
    ASSERT_TRUE(client.WaitForMessage(17, &m, kWait));
    EXPECT_EQ(m.uBlockingId, 0x77u);
    std::vector<SBoardSettings> boards;
    std::string error;
    ASSERT_TRUE(DecodeBoardSettingsList(m.content, &boards, &error)) << error;
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].iBoardNumber, 1);
    EXPECT_EQ(boards[0].iStatus, 0);
    EXPECT_EQ(boards[0].PointCount(), 9);
    EXPECT_EQ(boards[1].iBoardNumber, 2);
    EXPECT_EQ(boards[1].iStatus, 13);
    EXPECT_EQ(boards[1].sDisplayName, "Board 2");
    ASSERT_TRUE(child.WaitForLine("recv conn=1 id=16 type=2 blocking=0x00000077 bytes=0")) << child.Transcript();

    // The scripted event after registration: board 2's pen tray is missing.
    ASSERT_TRUE(client.WaitForMessage(261, &m, kWait));
    EXPECT_EQ(m.content, EncodeInts({2, 0}));
    ASSERT_TRUE(child.WaitForLine("pushed pen-tray-missing id=261 to=1")) << child.Transcript();

    // A canned reply from the scenario.
    ASSERT_TRUE(client.Send(Frame(RequestBody(343, 0x78, EncodeInts({1})))));
    ASSERT_TRUE(client.WaitForMessage(344, &m, kWait));
    EXPECT_EQ(m.content, EncodeString("ORNEX Board 6065"));

    // From here on the test drives the program through its standard input. Each command is checked
    // twice, by the line the program prints and by the message the client gets.
    ASSERT_TRUE(child.Send("push mute-board-2"));
    ASSERT_TRUE(child.WaitForLine("pushed mute-board-2 id=256 to=1")) << child.Transcript();
    ASSERT_TRUE(client.WaitForMessage(256, &m, kWait));
    EXPECT_EQ(m.content, EncodeInts({2, 1}));

    ASSERT_TRUE(child.Send("status 2 0"));
    ASSERT_TRUE(child.WaitForLine("status board=2 status=0 to=1")) << child.Transcript();
    // A status change is announced with message 15, which carries the whole list in the format of
    // reply 17, not just the changed board.
    ASSERT_TRUE(client.WaitForMessage(15, &m, kWait));
    ASSERT_TRUE(DecodeBoardSettingsList(m.content, &boards, &error)) << error;
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[1].iStatus, 0);

    ASSERT_TRUE(child.Send("model 2 101"));
    ASSERT_TRUE(child.WaitForLine("model board=2 model=101 to=1")) << child.Transcript();
    ASSERT_TRUE(client.WaitForMessage(15, &m, kWait));
    ASSERT_TRUE(DecodeBoardSettingsList(m.content, &boards, &error)) << error;
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[1].ucModelNumber, 101);
    // The status set to 0 by the previous command must still be there: changing the model must not
    // bring back the 13 of the scenario.
    EXPECT_EQ(boards[1].iStatus, 0);
    // The demo has boards 1 and 2 only, so 3 is unknown. Below, 256 is one more than the model
    // number's single byte can hold and is answered with the usage line. Neither mistake ends the
    // program.
    ASSERT_TRUE(child.Send("model 3 101"));
    ASSERT_TRUE(child.WaitForLine("error: no board 3")) << child.Transcript();
    ASSERT_TRUE(child.Send("model 2 256"));
    ASSERT_TRUE(child.WaitForLine("error: usage: model BOARD MODEL")) << child.Transcript();

    ASSERT_TRUE(child.Send("push no-such-event"));
    ASSERT_TRUE(child.WaitForLine("error: no event")) << child.Transcript();

    // A frame the service finds wrong is printed with the reason.
    ASSERT_TRUE(client.Send(Frame(AsyncBody(222, Bytes()))));
    ASSERT_TRUE(child.WaitForLine("recv conn=1 id=222", &line)) << child.Transcript();
    EXPECT_NE(line.find("error=\"message 222 is local"), std::string::npos) << line;

    // A restart drops the connected clients and listens again. It keeps the port it had, although
    // the program was started with port 0, so a client can come back to the same address.
    ASSERT_TRUE(child.Send("restart"));
    EXPECT_TRUE(client.WaitClosed(kWait));
    ASSERT_TRUE(child.WaitForLine("listening port=", &line)) << child.Transcript();
    EXPECT_EQ(PortOf(line), port);
    CRawClient again;
    ASSERT_TRUE(again.ConnectAndRegister(port));
    // The connection numbers go on after a restart instead of beginning at 1 again.
    ASSERT_TRUE(child.WaitForLine("registered conn=2")) << child.Transcript();

    ASSERT_TRUE(child.Send("quit"));
    ASSERT_TRUE(child.WaitForLine("bye")) << child.Transcript();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(again.WaitClosed(kWait));
}

// Without --keep-running, closing standard input has the same effect as the quit command: the
// program says "bye" and exits with 0.
TEST(BoardSimProgram, EndOfInputQuits) {
    CChild child;
    ASSERT_TRUE(child.Start({"--no-port-file", "--port", "0"}));
    ASSERT_TRUE(child.WaitForLine("listening port="));
    child.CloseInput();
    ASSERT_TRUE(child.WaitForLine("bye")) << child.Transcript();
    EXPECT_EQ(child.Wait(), 0);
    // With --no-port-file nothing may turn up at the place where the demo test finds the port
    // file. HOME is new for each CChild, so no file from another test can be there.
    EXPECT_EQ(testenv::ReadFile(child.PortFile()), "");
}

// With --keep-running the end of standard input does not end the service
// (started in the background with no input, as the README's recipe does): it
// takes commands while its input is open, goes on serving after it ended,
// and each of the signals that end a session ends it as quit does.
class KeepRunningTest : public ::testing::TestWithParam<int> {};

TEST_P(KeepRunningTest, ServesAfterTheEndOfInputUntilTheSignal) {
    CChild child;
    ASSERT_TRUE(child.Start({"--keep-running", "--scenario", BOARDSIM_DEMO, "--port", "0"}));
    std::string line;
    ASSERT_TRUE(child.WaitForLine("listening port=", &line)) << child.Transcript();
    const uint16_t port = PortOf(line);
    ASSERT_TRUE(child.Send("status 2 0"));
    // No client is registered yet, hence to=0; the demo test has one connected and sees to=1 for
    // the same command.
    ASSERT_TRUE(child.WaitForLine("status board=2 status=0 to=0")) << child.Transcript();
    child.CloseInput();

    // Still serving well after its input ended.
    EXPECT_FALSE(child.WaitForLine("bye", nullptr, 1000)) << child.Transcript();
    // A new connection and a full request after the input has ended show that the service still
    // works and that the process is not merely alive.
    CRawClient client;
    ASSERT_TRUE(client.ConnectAndRegister(port)) << child.Transcript();
    ASSERT_TRUE(child.WaitForLine("registered conn=1")) << child.Transcript();
    ASSERT_TRUE(client.Send(Frame(RequestBody(16, 0x21, Bytes()))));
    SMessage m;
    ASSERT_TRUE(client.WaitForMessage(17, &m, kWait));
    std::vector<SBoardSettings> boards;
    std::string error;
    ASSERT_TRUE(DecodeBoardSettingsList(m.content, &boards, &error)) << error;
    ASSERT_EQ(boards.size(), 2u);
    // The status set by command before the input was closed is still in force; the scenario itself
    // gives board 2 the status 13.
    EXPECT_EQ(boards[1].iStatus, 0);

    // The signal has to be caught for the checks below to hold: if its default action ended the
    // process, there would be no "bye" and Wait would return -1.
    ASSERT_EQ(kill(child.Pid(), GetParam()), 0);
    ASSERT_TRUE(child.WaitForLine(std::string("signal ") + strsignal(GetParam()))) << child.Transcript();
    ASSERT_TRUE(child.WaitForLine("bye")) << child.Transcript();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(client.WaitClosed(kWait));
}

// The generator turns the number into the short signal name, so the cases end in TERM, INT and HUP
// and not in an index. sigabbrev_np is a glibc extension and leaves out the "SIG".
INSTANTIATE_TEST_SUITE_P(Signals, KeepRunningTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// A signal while the input is still open ends it as well.
TEST(BoardSimProgram, KeepRunningEndsOnASignalWhileInputIsOpen) {
    CChild child;
    ASSERT_TRUE(child.Start({"--keep-running", "--no-port-file", "--port", "0"}));
    ASSERT_TRUE(child.WaitForLine("listening port="));
    // Here the input is never closed, so the program has to notice the signal while it is still
    // waiting for commands.
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    ASSERT_TRUE(child.WaitForLine("bye")) << child.Transcript();
    EXPECT_EQ(child.Wait(), 0);
}

TEST(BoardSimProgram, HelpExplainsOptionsAndCommands) {
    CChild child;
    ASSERT_TRUE(child.Start({"--help"}));
    // Wait has to come before Transcript, as it is what reads the help text from the pipe.
    EXPECT_EQ(child.Wait(), 0);
    std::string text = child.Transcript();
    for (const char* word : {"--scenario", "--port", "--multicast", "--no-port-file", "--keep-running", "push NAME", "restart", "quit"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
}

// Every message id the SDK handles from the service.
const std::set<int32_t> kCatalogueIds = {
    10,  11,  12,  13,  15,  20,  25,  57,  58,  59,  61,  62,  63,  66,  67,  69,  72,  73,  74,  75,
    76,  77,  79,  81,  83,  85,  87,  93,  104, 107, 112, 113, 117, 118, 123, 126, 129, 138, 140, 141,
    142, 143, 147, 160, 162, 163, 167, 183, 226, 256, 261, 264, 269, 279, 285, 296, 298, 302, 303, 309,
    310, 311, 312, 313, 314, 315, 317, 318, 324, 325, 332, 336, 337, 339, 348, 350, 360};

TEST(BoardSimProgram, CatalogueScenarioPushesEveryIdAndHonoursDelays) {
    CChild child;
    ASSERT_TRUE(child.Start({"--scenario", BOARDSIM_CATALOGUE, "--port", "0", "--no-port-file"}));
    std::string line;
    ASSERT_TRUE(child.WaitForLine("listening port=", &line)) << child.Transcript();
    CRawClient client;
    ASSERT_TRUE(client.ConnectAndRegister(PortOf(line)));
    ASSERT_TRUE(child.WaitForLine("registered conn=1")) << child.Transcript();

    // The timed event goes out on its own, a while after the start.
    ASSERT_TRUE(child.WaitForLine("pushed boards-at-start id=15 to=")) << child.Transcript();

    // A delayed push goes out after one sent later without a delay.
    ASSERT_TRUE(child.Send("push xy-down 0 300"));
    ASSERT_TRUE(child.WaitForLine("scheduled xy-down in 300 ms")) << child.Transcript();
    ASSERT_TRUE(child.Send("push button-print 1"));
    SMessage m;
    // boards-at-start may or may not have reached this client, depending on whether it registered
    // before that event was sent, so messages 15 are skipped. The first other one must be 12 from
    // button-print, although xy-down (10) was pushed earlier, because that one waits 300 ms.
    do {
        ASSERT_TRUE(client.ReadMessage(&m, kWait));
    } while (m.iId == 15);
    EXPECT_EQ(m.iId, 12);
    ASSERT_TRUE(client.WaitForMessage(10, &m, kWait));
    ASSERT_TRUE(child.WaitForLine("pushed xy-down id=10 to=1")) << child.Transcript();

    // The last word of a push is the delay in milliseconds. One that is not a number is refused
    // and nothing is sent, which the counting of messages below depends on.
    ASSERT_TRUE(child.Send("push tool-pen 1 x"));
    ASSERT_TRUE(child.WaitForLine("error: bad delay \"x\"")) << child.Transcript();

    // Every event of the scenario, at once: together they carry every id.
    ASSERT_TRUE(child.Send("events"));
    ASSERT_TRUE(child.WaitForLine("events ", &line)) << child.Transcript();
    // 7 is the length of "events "; the names follow on the same line, separated by blanks.
    std::istringstream names(line.substr(7));
    std::string name;
    size_t pushed = 0;
    while (names >> name) {
        // The 0 at the end asks for no delay, so the messages arrive without waiting for delays
        // that the scenario gives its events.
        ASSERT_TRUE(child.Send("push " + name + " 1 0"));
        ++pushed;
    }
    // Exactly as many messages are read as were pushed. That works because the earlier ones, 15,
    // 12 and 10, have already been taken from the connection; a stray one would use up a place and
    // leave an id missing. The set folds events that share an id.
    std::set<int32_t> received;
    for (size_t i = 0; i < pushed; ++i) {
        ASSERT_TRUE(client.ReadMessage(&m, kWait)) << "after " << i << " of " << pushed;
        received.insert(m.iId);
    }
    // Compares both ways: an id without an event in the scenario fails, and so does an event whose
    // id is not in the list.
    EXPECT_EQ(received, kCatalogueIds);

    ASSERT_TRUE(child.Send("quit"));
    EXPECT_EQ(child.Wait(), 0);
}

TEST(BoardSimProgram, BadScenarioIsRefused) {
    std::string dir = testenv::MakeTempDir("badscenario");
    // The board has a status but no boardNumber, the one key that a board must have. The program
    // must give up with exit status 1 rather than serve without the board.
    ASSERT_TRUE(testenv::WriteFile(dir + "/bad.json", "{\"boards\": [{\"status\": 0}]}"));
    CChild child;
    ASSERT_TRUE(child.Start({"--scenario", dir + "/bad.json", "--no-port-file"}));
    EXPECT_EQ(child.Wait(), 1);
}


// Checks that a reply can depend on the first ints of a request and that a one-way query can be
// answered with one or more events. The raw string holds the whole scenario, so the expected
// values below can be read off it.
TEST(BoardSimProgram, ScenarioRepliesPerBoardAndAnsweredQueries) {
    std::string dir = testenv::MakeTempDir("keyedscenario");
    ASSERT_TRUE(testenv::WriteFile(dir + "/s.json", R"({
      "boards": [ { "boardNumber": 1, "modelNumber": 152 }, { "boardNumber": 2, "modelNumber": 143 } ],
      "replies": [ { "request": 343, "text": "any" },
                   { "request": 343, "key": [2], "text": "Model 143" },
                   { "request": 230, "key": [47, 1], "ints": [1] },
                   { "request": 353, "key": [0, 2, 5], "items": [ { "string": "x" }, { "int": 3 } ] } ],
      "answers": [ { "on": 264, "key": [1, 9],
                     "events": [ { "id": 264, "items": [ { "int": 1 }, { "int": 9 }, { "double": 2.5 } ] } ] },
                   { "on": 84, "key": [2, 8],
                     "events": [ { "id": 85, "fields": [ { "int": 2 }, { "int": 8 }, { "int": 0 }, { "int": 4660 } ] },
                                 { "id": 303, "items": [ { "int": 2 }, { "int": 8 }, { "int": 3 }, { "string": "abc" } ] } ] } ]
    })"));
    CChild child;
    ASSERT_TRUE(child.Start({"--scenario", dir + "/s.json", "--port", "0"}));
    std::string line;
    ASSERT_TRUE(child.WaitForLine("listening port=", &line)) << child.Transcript();
    CRawClient client;
    ASSERT_TRUE(client.ConnectAndRegister(PortOf(line)));
    SMessage m;
    // One request per row. 343 with 2 gets the keyed text and with 1 the plain one. 230 has a
    // reply only for [47, 1], so [47, 2] shows what the service answers without a canned one, a
    // single 0.
    struct Ask {
        int32_t id;
        Bytes content;
        int32_t reply;
        Bytes expected;
    } asks[] = {
        {343, EncodeInts({2}), 344, EncodeString("Model 143")},
        {343, EncodeInts({1}), 344, EncodeString("any")},
        {230, EncodeInts({47, 1}), 231, EncodeInts({1})},
        {230, EncodeInts({47, 2}), 231, EncodeInts({0})},
        {353, EncodeInts({0, 2, 5}), 354, EncodeVarData({SVarItem::StringW("x"), SVarItem::Int32(3)})},
    };
    // Raised before each request, giving 0x101 to 0x105, so a reply that belongs to an earlier
    // request is noticed.
    uint32_t blocking = 0x100;
    for (const Ask& a : asks) {
        ASSERT_TRUE(client.Send(Frame(RequestBody(a.id, ++blocking, a.content))));
        ASSERT_TRUE(client.WaitForMessage(a.reply, &m, kWait));
        EXPECT_EQ(m.uBlockingId, blocking);
        EXPECT_EQ(m.content, a.expected) << a.id;
    }
    // One-way messages have no blocking id, so the answer is known by its message id alone. Here
    // query and answer even share the id 264.
    ASSERT_TRUE(client.Send(Frame(AsyncBody(264, EncodeInts({1, 9})))));
    ASSERT_TRUE(client.WaitForMessage(264, &m, kWait));
    EXPECT_EQ(m.content, EncodeVarData({SVarItem::Int32(1), SVarItem::Int32(9), SVarItem::Double(2.5)}));
    ASSERT_TRUE(client.Send(Frame(AsyncBody(84, EncodeInts({2, 8})))));
    ASSERT_TRUE(client.WaitForMessage(85, &m, kWait));
    // This event was given as "fields", so its content is four bare ints. The next one, 303, was
    // given as "items" and is compared with the typed encoding.
    EXPECT_EQ(m.content, EncodeInts({2, 8, 0, 4660}));
    ASSERT_TRUE(client.WaitForMessage(303, &m, kWait));
    EXPECT_EQ(m.content, EncodeVarData({SVarItem::Int32(2), SVarItem::Int32(8), SVarItem::Int32(3), SVarItem::StringW("abc")}));
}

// A fault for a while ("forMs"): a request within it has the fault (its
// late reply comes after the delay), one after it gets its reply at once.
TEST(BoardSimProgram, AFaultForAWhileHoldsOnlyForTheRequestsOfThatWhile) {
    std::string dir = testenv::MakeTempDir("faultforawhile");
    ASSERT_TRUE(testenv::WriteFile(
        dir + "/s.json", R"({"replies": [{"request": 8, "fault": "late", "delayMs": 5000, "forMs": 3000}]})"));
    // Taken before the program starts, so the time measured from here is never shorter than the
    // age of the fault.
    const auto started = std::chrono::steady_clock::now();
    CChild child;
    ASSERT_TRUE(child.Start({"--scenario", dir + "/s.json", "--port", "0", "--no-port-file"}));
    std::string line;
    ASSERT_TRUE(child.WaitForLine("listening port=", &line)) << child.Transcript();
    // The scenario was applied before the service listened.
    const auto listening = std::chrono::steady_clock::now();
    CRawClient client;
    ASSERT_TRUE(client.ConnectAndRegister(PortOf(line)));
    ASSERT_TRUE(client.Send(Frame(RequestBody(8, 0x21, Bytes()))));
    // The fault lasts 3000 ms. If more than 2500 ms have gone since before the start, the first
    // request may have missed it, and the test is skipped instead of failing on a slow machine.
    if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(2500))
        GTEST_SKIP() << "the program took too long to start for the first request to fall within the while";
    EXPECT_EQ(client.ReadFor(1000), Bytes());
    // The timer began before the service listened, so 3300 ms after listening the 3000 ms are over
    // with some time to spare.
    std::this_thread::sleep_until(listening + std::chrono::milliseconds(3300));
    ASSERT_TRUE(client.Send(Frame(RequestBody(8, 0x22, Bytes()))));
    SMessage m;
    // The second request overtakes the first. The first reply is due 5000 ms after its request, so
    // no sooner than 5000 ms after listening, while this read ends at about 4300 ms. The id 0x22
    // proves which of the two came.
    ASSERT_TRUE(client.ReadMessage(&m, 1000));
    EXPECT_EQ(m.iId, 9);
    EXPECT_EQ(m.uBlockingId, 0x22u);
    // The first request's reply still comes, late.
    ASSERT_TRUE(client.ReadMessage(&m, kWait));
    EXPECT_EQ(m.iId, 9);
    EXPECT_EQ(m.uBlockingId, 0x21u);
}

// Every file of scenarios/hostile layered over a scenario with one board:
// the program takes it, and what it changes shows on the wire.
struct HostileFile {
    // The name within the directory of the hostile scenarios, without a path.
    const char* file;
    const char* shows;  // "handshake", "no handshake", "silent", "late", "id 163", "id 163 low", "64 boards", "no 354"
};
// GoogleTest finds this function by the argument's type and uses it to describe the parameter in
// its output; without it the struct would be shown as raw bytes.
void PrintTo(const HostileFile& c, std::ostream* os) { rowprint::Fields(os, "file", c.file, "shows", c.shows); }

class HostileScenarioTest : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileScenarioTest, LayersOverABaseScenario) {
    const HostileFile& c = GetParam();
    std::string dir = testenv::MakeTempDir("hostile");
    ASSERT_TRUE(testenv::WriteFile(dir + "/base.json",
                                   R"({"boards": [{"boardNumber": 1, "status": 0, "modelNumber": 65}]})"));
    CChild child;
    // The order matters, as the later file is laid over the earlier one. The hostile file is
    // second, and the board of the base stays wherever that file gives no boards.
    ASSERT_TRUE(child.Start({"--scenario", dir + "/base.json", "--scenario",
                             std::string(BOARDSIM_HOSTILE) + "/" + c.file, "--port", "0", "--no-port-file"}));
    std::string line;
    ASSERT_TRUE(child.WaitForLine("listening port=", &line)) << child.Transcript();
    // Selects the check below, so a text used in the table has to be one of those compared here.
    const std::string shows = c.shows;
    CRawClient client;
    // Only connects. Registration is done step by step further down, since some of the files never
    // let the handshake finish.
    ASSERT_TRUE(client.Connect(PortOf(line)));
    Bytes got;
    if (shows == "no handshake" || shows == "trickle") {
        // Nothing, or only the first byte of a 9 s trickle.
        got = client.ReadFor(500);
        EXPECT_LT(got.size(), shows == "trickle" ? 2u : 1u);
        return;
    }
    // The 16 bytes of the service's handshake must be complete before the client registers.
    ASSERT_TRUE(client.ReadExactly(16, &got, kWait));
    ASSERT_TRUE(client.Send(RegistrationFrame(kExpectedRegistrationId)));
    SMessage m;
    if (shows == "silent" || shows == "late") {
        // Request 16 would normally bring reply 17 promptly. Half a second without a byte is
        // enough for both cases, because the late reply takes 12 s.
        ASSERT_TRUE(client.Send(Frame(RequestBody(16, 0x10, Bytes()))));
        EXPECT_EQ(client.ReadFor(500), Bytes());
    } else if (shows == "id 163" || shows == "id 163 low") {
        // The client asks for nothing here: the flood runs from the start and reaches it once it
        // has registered. The two kinds differ in the second int, 0 or 1.
        ASSERT_TRUE(client.WaitForMessage(163, &m, kWait));
        EXPECT_EQ(m.content, EncodeInts({1, shows == "id 163" ? 0 : 1}));
    } else if (shows == "64 boards") {
        ASSERT_TRUE(client.WaitForMessage(15, &m, kWait));
        std::vector<SBoardSettings> list;
        std::string error;
        ASSERT_TRUE(DecodeBoardSettingsList(m.content, &list, &error)) << error;
        // The base scenario has a single board, so a list of 64 can only come from the flapping.
        EXPECT_EQ(list.size(), 64u);
    } else if (shows == "no 354") {
        // 353 is left without a reply, and request 8, sent right after it, gets its 9 as the first
        // message. The fault therefore holds for the one request id and does not block the
        // connection.
        ASSERT_TRUE(client.Send(Frame(RequestBody(353, 0x11, EncodeInts({4, 65, 9})))));
        ASSERT_TRUE(client.Send(Frame(RequestBody(8, 0x12, Bytes()))));
        ASSERT_TRUE(client.ReadMessage(&m, kWait));
        EXPECT_EQ(m.iId, 9);
    }
}

// One row for each file, with the effect it must have on the wire. A new file needs a row here,
// and also a branch in the test if its effect is a new one.
INSTANTIATE_TEST_SUITE_P(Files, HostileScenarioTest,
                         ::testing::Values(HostileFile{"silent.json", "no handshake"},
                                           HostileFile{"silent-after-handshake.json", "silent"},
                                           HostileFile{"trickle-9s.json", "trickle"},
                                           HostileFile{"flood-163-100k.json", "id 163"},
                                           HostileFile{"flood-163-5k.json", "id 163"},
                                           HostileFile{"flood-163-low-5k.json", "id 163 low"},
                                           HostileFile{"flap-64x20.json", "64 boards"},
                                           HostileFile{"noreply-353.json", "no 354"},
                                           HostileFile{"late-12s-for-40s.json", "late"}));

}  // namespace
