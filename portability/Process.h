// Process counting, the small child-process runner that the process,
// application-path and desktop utilities share, and a reader of the process
// table in /proc.
//
// Programs are started with an argument vector (posix_spawn, or for a
// detached start fork and execve, of the program found on "PATH"); no shell
// takes part. A child calls only async-signal-safe functions before exec, so
// the runner may be used from any thread of a multi-threaded program; a
// listing program is started without copying the caller (posix_spawn), which
// keeps it cheap for a large GUI process.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "CAtlString.h"

// Number of the current user's processes whose executable name contains the
// first 15 characters of name (the kernel keeps 15 characters of a process
// name); 0 when the listing cannot be read.
int GetProcessInstanceCount(const char* name);
int GetProcessInstanceCount(const CAtlString& name);

namespace ProcessRun {

// The file that runs for program: program itself when it holds a '/', else
// the first executable regular file of that name in a folder of "PATH".
bool FindProgram(const std::string& program, std::string& path);

// Runs argv (argv[0] looked up with FindProgram), reads its standard output
// to the end and waits for it. False when it could not be started.
bool RunForOutput(const std::vector<std::string>& argv, std::string& output);

// Starts argv as a child process and returns its id, or -1 when the program
// cannot be found or started. The caller waits for it (WaitFor).
pid_t Start(const std::vector<std::string>& argv);

// Starts argv detached (not a child of this process); true when it started.
bool StartDetached(const std::vector<std::string>& argv);

// Starts argv detached, as StartDetached, and learns how it fares in its
// first checkMs: it ended (its wait status in status), it still runs (then
// it is left running, not a child of this process), or it could not be
// started. The caller waits at most about checkMs.
enum CheckedStart { kNotStarted, kEndedWithin, kRunsOn };
CheckedStart StartDetachedChecked(const std::vector<std::string>& argv, int checkMs, int* status);

enum WaitResult { kFinished, kStillRunning };

// Waits up to timeoutMs for the child pid to end and collects it when it
// did. A child still running afterwards is left running and is collected in
// the background when it ends.
WaitResult WaitFor(pid_t pid, int timeoutMs);

}  // namespace ProcessRun

// The process table read from /proc directly, without starting a listing
// program: the same for every locale, and a few system calls per process.
namespace ProcessTable {

// One process (thread-group leader) of /proc, handed to a visitor.
class CProcess {
public:
    CProcess(int procFd, const char* pid) : m_iProcFd(procFd), m_pPid(pid) {}
    // The process id as /proc names it.
    const char* Id() const { return m_pPid; }
    // The owner of /proc/<pid>: the process's effective user while it can be
    // dumped (as ps reports a process's user). False when it has gone.
    bool Owner(uid_t& owner) const;
    // Up to limit bytes of a file of /proc/<pid> (all of it for 0) into out;
    // false when it cannot be read (the process has gone, or no right).
    bool Read(const char* file, std::string& out, size_t limit = 0) const;
    // The target of the link /proc/<pid>/<link> ("exe"); false when unreadable.
    bool Link(const char* link, std::string& target) const;
    // The command as ps shows it without options: the arguments of
    // /proc/<pid>/cmdline joined by blanks (a line end shows as a blank too),
    // control characters and bytes of no valid UTF-8 sequence as '?'; for a
    // process without arguments (kernel threads, zombies) its name from
    // /proc/<pid>/stat in brackets. False when the process has gone.
    bool Command(std::string& out) const;

private:
    int m_iProcFd;
    const char* m_pPid;
};

// Calls visit for every process in /proc until it returns true. True when a
// visit did; false when none did or /proc cannot be read (readable is then
// false when given).
bool FindProcess(const std::function<bool(const CProcess&)>& visit, bool* readable = nullptr);

}  // namespace ProcessTable
