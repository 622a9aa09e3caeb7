// Process counting and the small child-process runner that the process,
// application-path and desktop utilities share.
//
// Programs are started with an argument vector (fork, then execve of the
// program found on "PATH"); no shell takes part. The child calls only
// async-signal-safe functions between fork and exec, so the runner may be
// used from any thread of a multi-threaded program.
#pragma once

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

enum WaitResult { kFinished, kStillRunning };

// Waits up to timeoutMs for the child pid to end and collects it when it
// did. A child still running afterwards is left running and is collected in
// the background when it ends.
WaitResult WaitFor(pid_t pid, int timeoutMs);

}  // namespace ProcessRun
