// Test seams of the window handle's display connection. Only tests include
// this header; production code never calls these.
#pragma once

namespace VXSDKWndTesting {

// The sequence number of a request without a reply that this call queues on
// the calling thread's display connection (0 without one): between two
// marks the thread's window operations sent (mark2 - mark1 - 1) requests.
unsigned ThreadDisplayRequestMark();
// The wait for a new display connection; 0 restores
// CVXSDKWnd::DISPLAY_CONNECT_TIMEOUT_MS.
void SetDisplayConnectTimeout(unsigned milliseconds);

}  // namespace VXSDKWndTesting
