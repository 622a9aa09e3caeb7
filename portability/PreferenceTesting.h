// Test seam of the settings store. Only tests include this header; production
// code never calls it.
#pragma once

class QString;

namespace PreferenceTesting {

// The machine-wide settings folder that CanWriteToDefaultSettingsPath uses
// without an object ("/etc/xdg/" unless a test points it elsewhere). Ends with '/'.
void SetSystemSettingsFolder(const QString& folder);

}  // namespace PreferenceTesting
