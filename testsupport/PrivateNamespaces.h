// Private PID, mount and network namespaces for test binaries whose tests
// read the process list, run whole programs or bind a fixed port, made by
// root directly and by another user inside a user namespace of the test's
// own where the kernel allows that.
#pragma once

namespace testenv {

// Unshares the namespaces of `flags` (CLONE_NEWPID, CLONE_NEWNS,
// CLONE_NEWNET, ...). Where the process may not (another user than root),
// and the kernel allows unprivileged user namespaces, it unshares a user
// namespace with them, in which its user and group are mapped to
// themselves: geteuid() and the owners of files and sockets read as they
// did, and the process holds the capabilities over its new namespaces and
// its own files (kept until it runs another program), never over other
// users, who stay unmapped. One thread only (a user namespace cannot be
// entered by a process with several). False, with errno, when neither is
// allowed.
bool UnsharePrivateNamespaces(int flags);

// Call before main (one thread only), from a static initialiser. The
// process unshares its PID and mount namespaces (UnsharePrivateNamespaces)
// and forks the namespace's first process, which mounts a fresh /proc, runs
// prepare (when given; it may mount more, and returning false ends the run
// with status 125) and forks the process that goes on to run the tests. The
// first process reaps every orphan (detached tools) and leaves with the
// tests' status; the original process waits for it and leaves with the
// same. Returns true in the process that runs the tests inside the
// namespaces, false (nothing changed) where the namespaces cannot be made.
bool EnterPrivateProcessList(bool (*prepare)() = nullptr);

// True in the process that runs the tests once EnterPrivateProcessList has
// moved it into its namespaces (a binary linked with
// testsupport_private_process_list or testsupport_private_world): the
// process list shows only what this run started. A test whose outcome
// depends on which processes run elsewhere skips, saying so, when false.
bool InPrivateProcessList();

// True when a child of this process may unshare a mount namespace and bind
// a folder over /etc/xdg: root, or a process that made its namespaces inside
// a user namespace of its own (or runs in a sandbox that did). Asked of the
// kernel by a child that tries.
bool MayMakeMountNamespace();

// True when this process may act as other users (run a child as `nobody`,
// give a file away with chown): root of a user namespace that maps the
// machine's users, as root is outside any. False for another user and for
// root of a user namespace that maps only one's own user.
bool MayActAsOtherUsers();

}  // namespace testenv
