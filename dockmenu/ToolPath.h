// Where a menu entry's tool lives: the layout names a settings value that
// holds the install directory (its install-path key) and a path below it
// (its command). The view asks this to decide whether the tool is installed,
// the controller to start it, so both always mean the same file.
#pragma once

#include <QString>

// The machine-wide settings domain of the install directories.
extern const wchar_t* const kToolPathSettingsDomain;

// The key "Software\\A\\B\\Value" (the layouts double every backslash) names
// the machine-wide value "Value" of the key path "Software\A\B". The directory
// read there has every '\' turned into '/' and ends in one '/'; the path is
// that directory followed by the command. False (and an empty path) when the
// key has no value name, or the value is missing or empty: then the tool
// counts as not installed and is never started.
bool ResolveToolPath(const QString& installPathKey, const QString& command, QString* path);
