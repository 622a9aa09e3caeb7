// Runs this test binary in a private PID namespace with its own /proc, so
// the process listings its tests read show only their own stand-ins, not
// those of test runs elsewhere on the host (other worktrees, other builds).
// As another user than root the namespace is made inside a user namespace
// of the binary's own; where neither may be made, the tests run as they are.
#include "PrivateNamespaces.h"

namespace {

const bool privateProcessList_G = testenv::EnterPrivateProcessList();

}  // namespace
