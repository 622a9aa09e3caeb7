#include "TestEnv.h"
#include "XvfbStart.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ctime>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testenv {
namespace {
std::string g_root;
pid_t g_rootOwner = 0;
std::atomic<int> g_counter{0};

// Folders a test made read-only are opened up first, so that their entries
// can be removed; links are not followed.
int OpenUp(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) chmod(path, 0700);
    return 0;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}
}

// A test binary built with ENV entries defines its own (generated) version.
__attribute__((weak)) const char* SuiteTestEnvironment() { return ""; }

namespace {
void ApplyCompiledEnvironment() {
    std::string entries = SuiteTestEnvironment();
    size_t start = 0;
    while (start < entries.size()) {
        size_t end = entries.find(';', start);
        if (end == std::string::npos) end = entries.size();
        std::string entry = entries.substr(start, end - start);
        size_t eq = entry.find('=');
        if (eq != std::string::npos) setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        start = end + 1;
    }
}
}  // namespace

void InitProcessEnvironment() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/suite-test-XXXXXX";
    char* made = mkdtemp(tmpl.data());
    if (!made) {
        perror("mkdtemp");
        abort();
    }
    g_root = made;
    g_rootOwner = getpid();
    std::string home = g_root + "/home";
    std::string config = home + "/.config";
    std::string runtime = g_root + "/run";
    std::string tmp = g_root + "/tmp";
    mkdir(home.c_str(), 0700);
    mkdir(config.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    mkdir(tmp.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // The machine's time zone, named: with TZ unset the C library reads the
    // zone afresh on every local-time conversion (QSettings and QDateTime
    // make them on any thread), freeing and copying its zone name under a
    // lock of its own that ThreadSanitizer does not see, which it reports as
    // a race between any two threads that read settings. Named, and read
    // once here before any thread starts, the zone is kept.
    if (!getenv("TZ")) setenv("TZ", ":/etc/localtime", 1);
    ApplyCompiledEnvironment();
    tzset();
    setlocale(LC_ALL, "");
    // The quit signals as a terminal gives them: a binary started in the
    // background of a non-interactive shell inherits SIGINT and SIGQUIT
    // ignored (and nohup SIGHUP), and a program keeps a quit signal that was
    // ignored at its start ignored, so the binary's own quit-signal tests and
    // the programs it starts would meet a world the tests do not choose.
    // A test that wants a signal ignored at start ignores it itself.
    sigset_t quits;
    sigemptyset(&quits);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&quits, signal);
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            struct sigaction byDefault {};
            byDefault.sa_handler = SIG_DFL;
            sigemptyset(&byDefault.sa_mask);
            sigaction(signal, &byDefault, nullptr);
        }
    }
    sigprocmask(SIG_UNBLOCK, &quits, nullptr);
}

void RemoveProcessEnvironment(bool failed) {
    if (g_root.empty() || getpid() != g_rootOwner || failed || getenv("SUITE_KEEP_TEST_DIRS")) return;
    nftw(g_root.c_str(), OpenUp, 16, FTW_PHYS);
    nftw(g_root.c_str(), RemoveEntry, 16, FTW_PHYS | FTW_DEPTH);
}

const std::string& Root() { return g_root; }

std::string MakeTempDir(const std::string& tag) {
    std::string dir = g_root + "/" + tag + "-" + std::to_string(++g_counter);
    mkdir(dir.c_str(), 0700);
    return dir;
}

bool WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Watchdog::State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

Watchdog::Watchdog(std::string what, int seconds) : m_state(new State) {
    State* state = m_state;
    state->thread = std::thread([state, what, seconds] {
        std::unique_lock<std::mutex> lock(state->mutex);
        if (state->done.wait_for(lock, std::chrono::seconds(seconds), [state] { return state->finished; })) return;
        std::fprintf(stderr, "watchdog: %s did not return within %d s\n", what.c_str(), seconds);
        std::fflush(stderr);
        std::abort();
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->finished = true;
    }
    m_state->done.notify_all();
    m_state->thread.join();
    delete m_state;
}

CXvfb::CXvfb(const char* screen) {
    // -noreset: the server keeps its state when its last client leaves
    // (a program that ends between two X tools of a test), instead of
    // resetting under the next connection.
    const int number = StartXvfb({"-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, &m_Pid);
    if (number >= 0) m_sDisplay = ":" + std::to_string(number);
}

CXvfb::~CXvfb() {
    if (m_Pid <= 0) return;
    kill(m_Pid, SIGCONT);
    kill(m_Pid, SIGTERM);
    waitpid(m_Pid, nullptr, 0);
}

bool CXvfb::Stop() { return m_Pid > 0 && kill(m_Pid, SIGSTOP) == 0; }

void XvfbEnvironment::SetUp() {
    m_pServer.reset(new CXvfb(m_screen));
    m_display = m_pServer->Display();
    ASSERT_FALSE(m_display.empty()) << "cannot start Xvfb";
    if (m_exportDisplay) setenv("DISPLAY", m_display.c_str(), 1);
}

void XvfbEnvironment::TearDown() { m_pServer.reset(); }

XvfbEnvironment* AddXvfbEnvironment(const char* screen, bool exportDisplay) {
    XvfbEnvironment* const environment = new XvfbEnvironment(screen, exportDisplay);
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}

}  // namespace testenv
