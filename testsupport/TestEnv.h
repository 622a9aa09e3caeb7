// Test isolation shared by every test binary of the project.
#pragma once
#include <string>

#include <sys/types.h>

namespace testenv {

// Points HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR at a fresh private
// folder and sets the C.UTF-8 locale. Called from main before any thread starts.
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

// Ends the test process with a message naming `what` when it is still alive
// after `seconds`: an operation that must not block fails its test instead
// of hanging the run. Generous limits only; this measures no speed.
// Starts Xvfb with one screen of the given geometry on a free display (the
// server reports the number through -displayfd). Returns the display name,
// empty on failure; *pid is the server's process, for the caller to end.
std::string StartXvfb(pid_t* pid, const char* screen = "1280x1024x24");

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
