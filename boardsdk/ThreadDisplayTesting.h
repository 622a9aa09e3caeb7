// Test seams of the calling thread's display connection (ThreadDisplay.h).
// Only tests include this header; production code never calls these.
#pragma once

namespace ThreadDisplayTesting {

// The sequence number of a request without a reply that this call queues on
// the calling thread's display connection (0 without one): between two
// marks the thread's window operations sent (mark2 - mark1 - 1) requests.
unsigned RequestMark();
// The wait for a new display connection; 0 restores
// CVXSDKWnd::DISPLAY_CONNECT_TIMEOUT_MS.
void SetConnectTimeout(unsigned milliseconds);

}  // namespace ThreadDisplayTesting
