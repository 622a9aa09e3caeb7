/*
 * Collects the program starts that the launcher reports to its observer in one list under a mutex,
 * and writes or deletes preferences in scope 0 under one application ID. A test calls
 * ObserveStarts first, runs the launcher, then reads a copy through Starts; the list stays
 * readable after StopObserving.
 */
#include "LauncherSupport.h"

#include <mutex>

#include <QSettings>

#include "BoardToolsLauncher.h"
#include "BoardToolsLauncherTesting.h"
#include "Preference.h"

namespace launchertest {
namespace {
std::mutex mutex_G;
std::vector<SStart> starts_G;

void Record(const std::string& path, const std::vector<std::string>& argv) {
    std::lock_guard<std::mutex> guard(mutex_G);
    starts_G.push_back({path, argv});
}
}  // namespace

const wchar_t kInstallKey[] = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Install Information";
const wchar_t kJotpadKey[] = L"Software\\ORNEX Technologies\\Jotpad Software\\Install Information";

void ObserveStarts() {
    {
        // The inner block frees the mutex before the launcher is called, so it is not held across
        // that call.
        std::lock_guard<std::mutex> guard(mutex_G);
        starts_G.clear();
    }
    BoardToolsLauncherTesting::SetStartObserver(Record);
}

std::vector<SStart> Starts() {
    std::lock_guard<std::mutex> guard(mutex_G);
    return starts_G;
}

void StopObserving() { BoardToolsLauncherTesting::SetStartObserver(nullptr); }

void SetMachineValue(const wchar_t* keyPath, const wchar_t* valueName, const std::string& value) {
    WritePreferenceString(0, keyPath, valueName, CAtlString(value.c_str()), L"com.ornexsoft.Registry");
}

void ClearMachineValues() {
    // Deletes from the common parent of both key constants, so values set under either one go
    // together.
    RecursivePreferenceDelete(0, L"Software", L"com.ornexsoft.Registry");
}

std::string Narrow(const CAtlString& text) { return QString(text).toStdString(); }

}  // namespace launchertest
