// Test seam of the diagnostics report. Only tests include this header;
// production code never calls it.
#pragma once

struct CProgramWaitLimits;

namespace DiagnosticsReportTesting {

// Replaces the wait limits of the outside programs; null restores them.
void SetWaitLimits(const CProgramWaitLimits* limits);

}  // namespace DiagnosticsReportTesting
