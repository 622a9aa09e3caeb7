// For program-level tests, which run a program as its own process. Before
// main, a test binary linked with this target moves into private PID and
// mount namespaces (when it may: root, or another user inside a user
// namespace of the binary's own), where /proc shows only its own
// processes and empty memory file systems are mounted over /etc/xdg
// (machine-wide settings) and /tmp/<login name> (the per-user temporary
// folder of every child), so no run can touch the real ones.
#pragma once

namespace testenv {
// True when the namespaces and the private folders are in place.
bool InPrivateWorld();
}
