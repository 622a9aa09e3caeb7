// Test isolation shared by every test binary of the project.
#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <sys/types.h>

namespace testenv {

// Points HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR at a fresh private
// folder, sets the C.UTF-8 locale and, when TZ is unset, names the machine's
// time zone (":/etc/localtime") and reads it once; SIGINT, SIGTERM, SIGHUP
// and SIGQUIT are put back to their default action where the binary
// inherited them ignored, and unblocked. Called from main before any thread
// starts.
void InitProcessEnvironment();

// Removes the private folder and everything below it, unless the run failed
// (`failed`) or SUITE_KEEP_TEST_DIRS is set, so that what a failed test left
// can be looked at. Only the process that made the folder removes it.
void RemoveProcessEnvironment(bool failed);

// The private folder made by InitProcessEnvironment (no trailing slash).
const std::string& Root();

// A new empty folder below Root(), named after `tag`.
std::string MakeTempDir(const std::string& tag);

// Writes `data` to `path`, replacing it; returns false on any error.
bool WriteFile(const std::string& path, const std::string& data);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// An X server of the caller's own: Xvfb with one screen of the given
// geometry on a display number free for every process on the machine
// (XvfbStart.h), ended when the object goes (continued first, should a test
// have stopped it).
class CXvfb {
public:
    explicit CXvfb(const char* screen = "1280x1024x24");
    ~CXvfb();
    CXvfb(const CXvfb&) = delete;
    CXvfb& operator=(const CXvfb&) = delete;
    // The display name (":N"), empty when the server did not start.
    const std::string& Display() const { return m_sDisplay; }
    // The server's process (its memory is what a benchmark reads).
    pid_t Pid() const { return m_Pid; }
    // Sends the server SIGSTOP: it still accepts connections (the kernel
    // does) and never answers them.
    bool Stop();

private:
    pid_t m_Pid = -1;
    std::string m_sDisplay;
};

// A private X server for a whole test binary: started before its first test,
// ended after its last. With `exportDisplay`, DISPLAY names it for the test
// process and everything it starts.
class XvfbEnvironment : public ::testing::Environment {
public:
    explicit XvfbEnvironment(const char* screen, bool exportDisplay = false)
        : m_screen(screen), m_exportDisplay(exportDisplay) {}
    void SetUp() override;
    void TearDown() override;
    const std::string& Display() const { return m_display; }

private:
    const char* m_screen;
    bool m_exportDisplay;
    std::string m_display;
    std::unique_ptr<CXvfb> m_pServer;
};

// Registers an XvfbEnvironment with GoogleTest, which owns it.
XvfbEnvironment* AddXvfbEnvironment(const char* screen, bool exportDisplay = false);

// Ends the test process with a message naming `what` when it is still alive
// after `seconds`: an operation that must not block fails its test instead
// of hanging the run. Generous limits only; this measures no speed.
class Watchdog {
public:
    explicit Watchdog(std::string what, int seconds = 30);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    struct State;
    State* m_state;
};

}  // namespace testenv
