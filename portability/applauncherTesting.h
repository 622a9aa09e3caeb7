// Test seams of the desktop openers. Only tests include this header;
// production code never calls these.
#pragma once

namespace applauncherTesting {

// How long the desktop openers wait for their program (30000 ms in production).
void SetOpenerWaitTimeout(int milliseconds);
// How long LaunchOpener gives a started program to fail (3000 ms in
// production).
void SetOpenerCheckTimeout(int milliseconds);

}  // namespace applauncherTesting
