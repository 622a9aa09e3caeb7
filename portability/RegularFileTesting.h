// Test seam of the regular-file reader and copier. Only tests include this
// header; production code never calls it.
#pragma once

namespace RegularFileTesting {

// When not negative, CopyFileContent writes at most this many bytes and then
// fails, as on a full disk; negative restores the normal copy.
void SetCopyFailsAfter(long long bytes);

}  // namespace RegularFileTesting
