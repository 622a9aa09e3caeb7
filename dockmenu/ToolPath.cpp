/*
 * Splits an install-path key at its last backslash, reads the directory stored under it and
 * appends the command, without checking that the resulting file exists.
 */
#include "ToolPath.h"

#include "CAtlString.h"
#include "Preference.h"

const wchar_t* const kToolPathSettingsDomain = L"com.ornexsoft.Registry";

bool ResolveToolPath(const QString& installPathKey, const QString& command, QString* path) {
    path->clear();
    QString key = installPathKey;
    key.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    const int last = key.lastIndexOf(QLatin1Char('\\'));
    // No backslash gives -1, a leading one an empty key path, and a trailing one an empty value
    // name.
    if (last <= 0 || last == key.size() - 1) return false;
    unsigned long result = 0;
    QString directory = GetPreferenceString(0, CAtlString(key.left(last)), CAtlString(key.mid(last + 1)),
                                            CAtlString(), &result, CAtlString(kToolPathSettingsDomain));
    if (result != 0 || directory.isEmpty()) return false;
    directory.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!directory.endsWith(QLatin1Char('/'))) directory += QLatin1Char('/');
    *path = directory + command;
    return true;
}
