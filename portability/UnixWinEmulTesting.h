// Test seam of the program's own path and version. Only tests include this
// header; production code never calls it.
#pragma once

namespace UnixWinEmulTesting {

// With false, GetAppPath skips /proc/self/exe and reads the process listing.
void SetAppPathFromProcSelfExe(bool use);

}  // namespace UnixWinEmulTesting
