// Test isolation shared by every test binary of the project.
#pragma once
#include <string>

namespace testenv {

// Points HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR at a fresh private
// folder and sets the C.UTF-8 locale. Called from main before any thread starts.
void InitProcessEnvironment();

// The private folder made by InitProcessEnvironment (no trailing slash).
const std::string& Root();

// A new empty folder below Root(), named after `tag`.
std::string MakeTempDir(const std::string& tag);

// Writes `data` to `path`, replacing it; returns false on any error.
bool WriteFile(const std::string& path, const std::string& data);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace testenv
