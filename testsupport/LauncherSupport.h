// What the launcher tests share: the starts the launcher made (seen through
// its start observer) and machine-wide settings of the test.
#pragma once

#include <string>
#include <vector>

#include "CAtlString.h"

namespace launchertest {

struct SStart {
    std::string path;
    std::vector<std::string> argv;
    bool operator==(const SStart& other) const { return path == other.path && argv == other.argv; }
};

// Installs the observer and clears what it saw.
void ObserveStarts();
// The starts seen since ObserveStarts.
std::vector<SStart> Starts();
void StopObserving();

// Machine-wide settings of the test (the system scope the test main set up).
void SetMachineValue(const wchar_t* keyPath, const wchar_t* valueName, const std::string& value);
void ClearMachineValues();

extern const wchar_t kInstallKey[];
extern const wchar_t kJotpadKey[];

std::string Narrow(const CAtlString& text);

}  // namespace launchertest
