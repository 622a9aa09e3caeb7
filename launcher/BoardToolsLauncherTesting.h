// Test seam of the tool launcher. Only tests include this header; production
// code never calls it.
#pragma once

#include <string>
#include <vector>

namespace BoardToolsLauncherTesting {

// Called with the path and argument vector of every start, just before the
// fork; null removes it.
typedef void (*StartObserver)(const std::string& path, const std::vector<std::string>& argv);
void SetStartObserver(StartObserver observer);

}  // namespace BoardToolsLauncherTesting
