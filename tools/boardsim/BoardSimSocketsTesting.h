// Test seam of the simulated service's socket engine. Only tests include this
// header; production code never calls it.
#pragma once

namespace BoardSimSocketsTesting {

// How long a connection's reader may take nothing of what is queued for it
// before the connection is closed; 0 restores the 30 s limit.
void SetStallLimitMs(int milliseconds);

}  // namespace BoardSimSocketsTesting
