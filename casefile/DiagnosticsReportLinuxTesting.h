// Test seam of the machine summaries. Only tests include this header;
// production code never calls it.
#pragma once

#include <string>

namespace DiagnosticsReportLinuxTesting {

// Reads "/proc/..." files below root instead ("" restores "/proc").
void SetProcRoot(const std::string& root);

}  // namespace DiagnosticsReportLinuxTesting
