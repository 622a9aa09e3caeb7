// Test seam of the shutdown deadline. Only tests include this header;
// production code never calls it.
#pragma once

namespace ShutdownDeadlineTesting {

// Forgets the deadline, as if Begin had never been called: a test that began
// a shutdown leaves the next test of its process unbounded. No wait may be in
// progress.
void Clear();

}  // namespace ShutdownDeadlineTesting
