// Test seam of the board diagnostics client. Only tests include this header;
// production code never calls it.
#pragma once

namespace DiagnosticsReportClientTesting {

// How long QueryHardwareParameters waits for the answers (1000 ms in production).
void SetAnswerWaitMs(int milliseconds);

}  // namespace DiagnosticsReportClientTesting
