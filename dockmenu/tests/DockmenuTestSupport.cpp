#include "DockmenuTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "CAtlString.h"
#include "MenuResources.h"
#include "Preference.h"
#include "TestEnv.h"
#include "ToolPath.h"

namespace dockmenutest {

const wchar_t kToolsKey[] = L"Software\\ORNEX Technologies\\ORNEX Tools";
const wchar_t kBoardToolsKey[] = L"Software\\ORNEX Technologies\\ORNEX Board Drivers\\Board Tools";
const QString kDriversPathKey =
    "Software\\\\ORNEX Technologies\\\\ORNEX Board Drivers\\\\Install Information\\\\Drivers Directory";
const QString kToolsPathKey = "Software\\\\ORNEX Technologies\\\\ORNEX Tools\\\\ToolsPath";

void ClearSettings() {
    RecursivePreferenceDelete(0, CAtlString(L"Software"), CAtlString(kToolPathSettingsDomain));
    RecursivePreferenceDelete(1, CAtlString(L"Software"), CAtlString(kToolPathSettingsDomain));
}

int GetUserInt(const wchar_t* key, const wchar_t* name, int fallback) {
    unsigned long result = 0;
    return GetPreferenceInt(1, CAtlString(key), CAtlString(name), fallback, &result,
                            CAtlString(kToolPathSettingsDomain));
}

void CInstallTest::SetUpTestSuite() { InitDockmenuResources(); }

void CInstallTest::SetUp() {
    // Clearing comes first because the tools key written below lies under the same Software key
    // that it deletes.
    ClearSettings();
    root = testenv::MakeTempDir("install");
    drivers = root + "/drivers";
    jotpad = root + "/jotpad";
    tools = root + "/tools";
    SetMachineValue(kInstallKey, L"Drivers Directory", drivers);
    SetMachineValue(kJotpadKey, L"JotpadExePath", jotpad);
    SetMachineValue(kToolsKey, L"ToolsPath", tools);
}

std::string CopyStandIn(const std::string& path) {
    const QString file = QString::fromStdString(path);
    QDir().mkpath(QFileInfo(file).path());
    std::ifstream in(TOOL_STANDIN, std::ios::binary);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Closed before anyone runs the copy: Linux refuses to execute a file still open for writing.
    out.close();
    chmod(path.c_str(), 0755);
    return path;
}

std::string WaitForRecord(const std::string& dir, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The dot keeps "tool" from matching "toolbar.12.rec".
    const std::string prefix = name + ".";
    for (;;) {
        if (DIR* folder = opendir(dir.c_str())) {
            std::string found;
            while (dirent* entry = readdir(folder)) {
                const std::string file = entry->d_name;
                // The size test guards the subtraction after it. If several files match, the last
                // one read wins, so use a fresh directory per run.
                if (file.compare(0, prefix.size(), prefix) == 0 && file.size() > 4 &&
                    file.compare(file.size() - 4, 4, ".rec") == 0)
                    found = dir + "/" + file;
            }
            closedir(folder);
            if (!found.empty()) return found;
        }
        if (std::chrono::steady_clock::now() > deadline) return std::string();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> RecordArguments(const std::string& recordPath) {
    std::vector<std::string> argv;
    std::istringstream in(testenv::ReadFile(recordPath));
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, "arg ") != 0) continue;
        // Only the first blank after the index splits: "arg 2 x y" gives index 2 and the word "x
        // y".
        const size_t blank = line.find(' ', 4);
        const size_t index = std::stoul(line.substr(4, blank - 4));
        if (argv.size() <= index) argv.resize(index + 1);
        argv[index] = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    }
    return argv;
}

bool ProcessEventsUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents alone leaves deleteLater objects alive outside a running event loop, so a
        // condition waiting for a deletion needs this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace dockmenutest
