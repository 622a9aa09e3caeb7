// Private PID and mount namespaces for test binaries whose tests read the
// process list or run whole programs.
#pragma once

namespace testenv {

// Call before main (one thread only), from a static initialiser. The
// process unshares its PID and mount namespaces and forks the namespace's
// first process, which mounts a fresh /proc, runs prepare (when given; it
// may mount more, and returning false ends the run with status 125) and
// forks the process that goes on to run the tests. The first process reaps
// every orphan (detached tools) and leaves with the tests' status; the
// original process waits for it and leaves with the same. Returns true in
// the process that runs the tests inside the namespaces, false (nothing
// changed) without the right to unshare (not root).
bool EnterPrivateProcessList(bool (*prepare)() = nullptr);

// True in the process that runs the tests once EnterPrivateProcessList has
// moved it into its namespaces (a binary linked with
// testsupport_private_process_list or testsupport_private_world): the
// process list shows only what this run started. A test whose outcome
// depends on which processes run elsewhere skips, saying so, when false.
bool InPrivateProcessList();

}  // namespace testenv
