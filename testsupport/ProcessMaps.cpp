/*
 * Reads the maps file of a process into a set of paths and answers both queries by searching those
 * paths for substrings. An unreadable maps file gives an empty set, so both queries then find
 * nothing.
 */
#include "ProcessMaps.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace testenv {
namespace {

// The mapped files of `pid`, each once.
std::set<std::string> MappedFiles(pid_t pid) {
    std::set<std::string> files;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The path runs from the first slash to the line's end, spaces included; lines such as
        // [heap] have no slash and are skipped.
        const size_t slash = line.find('/');
        if (slash != std::string::npos) files.insert(line.substr(slash));
    }
    return files;
}

bool IsGraphicsDriver(const std::string& path) {
    // Only the last path component counts, so a folder named libLLVM does not match.
    const std::string name = path.substr(path.rfind('/') + 1);
    for (const char* part : {"_mesa.so", "_dri.so", "libgallium", "libLLVM"})
        if (name.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

std::vector<std::string> MappedGraphicsDrivers(pid_t pid) {
    std::vector<std::string> drivers;
    for (const std::string& file : MappedFiles(pid))
        if (IsGraphicsDriver(file)) drivers.push_back(file);
    return drivers;
}

bool Mapped(pid_t pid, const std::string& part) {
    const std::set<std::string> files = MappedFiles(pid);
    // Searches the full path, folders included.
    return std::any_of(files.begin(), files.end(),
                       [&part](const std::string& f) { return f.find(part) != std::string::npos; });
}

}  // namespace testenv
