#include "StandInSupport.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "DiscoveryTestUtil.h"
#include "TestEnv.h"

extern char** environ;

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;
// Bounds each polling loop here, including the wait in Stop before it resorts to SIGKILL.
const auto kWaitBound = std::chrono::seconds(20);

void MakeFolders(const std::string& dir) {
    // The search starts at 1 to skip the root slash: /a/b/c makes /a, then /a/b, and the last
    // mkdir makes /a/b/c. Folders that exist already just make mkdir fail, which is ignored.
    for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1))
        mkdir(dir.substr(0, at).c_str(), 0755);
    mkdir(dir.c_str(), 0755);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string Program() { return TOOL_STANDIN; }

std::string CopyAs(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    // The name may hold folders of its own: CopyAs("/t", "bin/tool") creates /t/bin first.
    MakeFolders(path.substr(0, path.rfind('/')));
    std::ifstream in(Program(), std::ios::binary);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Closed before anyone runs the copy: Linux refuses to execute a file that is open for
    // writing.
    out.close();
    chmod(path.c_str(), 0755);
    return path;
}

// Reads one keyword per line and skips unknown ones. True only if a pid line was seen. The record
// is not cleared first, so pass a fresh one, or descriptors pile up.
bool ParseRecord(const std::string& text, SRecord* record) {
    std::istringstream in(text);
    std::string line;
    bool sawPid = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "pid") {
            fields >> record->pid;
            sawPid = true;
        } else if (key == "ppid") {
            fields >> record->ppid;
        } else if (key == "arg") {
            size_t index;
            fields >> index;
            std::string rest;
            std::getline(fields, rest);
            // Drops just the separating space, so the argument's own spaces survive: "arg 1 a b"
            // stores "a b" at index 1. Indexes may come in any order; gaps stay empty strings.
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            if (record->argv.size() <= index) record->argv.resize(index + 1);
            record->argv[index] = rest;
        } else if (key == "fd") {
            int fd;
            fields >> fd;
            record->descriptors.push_back(fd);
        } else if (key == "display") {
            std::string rest;
            std::getline(fields, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            record->display = rest;
            // Tells a display line with an empty value from no display line at all.
            record->hasDisplay = true;
        }
    }
    return sawPid;
}

bool WaitForPath(const std::string& path) {
    const auto deadline = Clock::now() + kWaitBound;
    while (access(path.c_str(), F_OK) != 0) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int CountOwnSockets() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // readlink adds no terminator; the zeroed array and the byte held back keep the target a
        // valid string.
        char target[256] = {0};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0) ++count;
    }
    closedir(dir);
    return count;
}

bool WaitUntilGone(pid_t pid) {
    const auto deadline = Clock::now() + kWaitBound;
    // Only ESRCH means gone; a failure such as EPERM still means the process exists.
    while (kill(pid, 0) == 0 || errno != ESRCH) {
        // A zombie child of ours still answers kill: collect it.
        waitpid(pid, nullptr, WNOHANG);
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

CStandIn::CStandIn(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const std::string& recordDir)
    : m_sName(BaseName(program)) {
    m_sRecordDir = recordDir.empty() ? testenv::MakeTempDir("standin") : recordDir;
    chmod(m_sRecordDir.c_str(), 0777);
    m_sStopFile = m_sRecordDir + "/stop";
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    environment.push_back("TOOL_STANDIN_RECORD=" + m_sRecordDir);
    environment.push_back("TOOL_STANDIN_STOP_FILE=" + m_sStopFile);
    for (const std::string& entry : env) environment.push_back(entry);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());

    // The pointer arrays are built before fork and point into the strings above, which must not
    // change until execve. The child then calls only execve and _exit, which is allowed even if
    // the test binary has other threads.
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(&a[0]);
    argp.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    m_Pid = fork();
    if (m_Pid == 0) {
        execve(program.c_str(), argp.data(), envp.data());
        // _exit leaves the parent's exit handlers and buffered output alone when the program
        // cannot be run.
        _exit(127);
    }
    m_FilePid = m_Pid;
}

CStandIn::~CStandIn() { Stop(); }

// For /x/tool running as process 41, File("server") ends in tool.41.server.
std::string CStandIn::File(const std::string& suffix) const {
    return m_sRecordDir + "/" + m_sName + "." + std::to_string(m_FilePid) + "." + suffix;
}

bool CStandIn::WaitForFile(const std::string& suffix) const { return WaitForPath(File(suffix)); }

// Reads once without waiting, so call WaitForFile("server") first; 0 means no usable first line.
// "port 4100" gives 4100.
unsigned short CStandIn::ServerPort() const {
    const std::vector<std::string> lines = ReadLines(File("server"));
    if (lines.empty() || lines[0].compare(0, 5, "port ") != 0) return 0;
    return static_cast<unsigned short>(atoi(lines[0].c_str() + 5));
}

std::vector<std::string> CStandIn::Messages(size_t count) const {
    const auto deadline = Clock::now() + kWaitBound;
    for (;;) {
        std::vector<std::string> lines = ReadLines(File("messages"));
        // At the deadline it returns what there is, so the result may hold fewer lines than asked
        // for; it may also hold more.
        if (lines.size() >= count || Clock::now() > deadline) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool CStandIn::WaitForExit(int* status) {
    if (m_Pid <= 0) return false;
    const auto deadline = Clock::now() + kWaitBound;
    for (;;) {
        const pid_t done = waitpid(m_Pid, status, WNOHANG);
        if (done == m_Pid) {
            // The kernel may reuse a collected process ID, so it is forgotten here; later calls to
            // WaitForExit return false and Stop does nothing.
            m_Pid = -1;
            return true;
        }
        if (done < 0 || Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CStandIn::Stop() {
    if (m_Pid <= 0) return;
    testenv::WriteFile(m_sStopFile, "");
    int status;
    if (!WaitForExit(&status)) {
        kill(m_Pid, SIGKILL);
        // Blocks until the killed child is collected, so no zombie is left.
        waitpid(m_Pid, &status, 0);
        m_Pid = -1;
    }
}

}  // namespace standin

namespace {
// Every test binary of the launcher uses a discovery port of its own, so its
// servers and finders never meet those of other tests on the host.
unsigned short discoveryPort_G = 0;
class COwnDiscoveryPort : public ::testing::Environment {
public:
    void SetUp() override { discoveryPort_G = discoverytest::UseOwnDiscoveryPort(); }
};
::testing::Environment* const ownDiscoveryPort_G = ::testing::AddGlobalTestEnvironment(new COwnDiscoveryPort);
}  // namespace

// 0 until GoogleTest has run the environment's SetUp, which happens before the tests but after
// static initialisers.
unsigned short standin::DiscoveryPort() { return discoveryPort_G; }
