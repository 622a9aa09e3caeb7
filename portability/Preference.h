// Settings store: registry-style addressing (a root, a backslash-separated key
// path, a value name) over QSettings in the native format (INI files).
//
// Root 0 is the machine-wide root (the system scope, or the user scope when
// the system files cannot be written); any other root is the per-user root.
// The key path "Software\A\B" with the value "Name" is the QSettings key
// "Software/A/B/Name". Every call opens its own QSettings object and releases
// it before returning; writes and deletions are on disk when the call returns.
//
// Every file a QSettings object would read is checked before the object is
// made (SettingsFiles.h): one that is not a regular file, or is larger than
// 1 MiB, reads as absent, and a write meant for it is not made.
//
// Result codes: 0 success, 2 not found (or the file could not be written).
//
// The plain functions take the organisation and application names from the
// QCoreApplication. Code that needs another file (a given application's
// settings) uses the forms that take CPreferenceAppNames, which leave the
// application's global names alone and are safe to call from any thread.
#pragma once

#include <QString>

#include "CAtlArray.h"
#include "CAtlString.h"

class QSettings;

typedef int PreferenceHive;

// The organisation and application names that choose the settings file.
struct CPreferenceAppNames {
    QString qsOrganisation;
    QString qsApplication;
};

// The names of the running application (QCoreApplication).
CPreferenceAppNames GetCurrentPreferenceAppNames();

CAtlString GetPreferenceString(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                               const CAtlString& defaultValue, unsigned long* result, const CAtlString& domain);
int GetPreferenceInt(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                     int defaultValue, unsigned long* result, const CAtlString& domain);
// On 0, *data is a new[] array of size bytes that the caller releases with delete[].
unsigned long GetPreferenceBinaryData(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                                      unsigned long& size, unsigned char** data, const CAtlString& domain);
unsigned long WritePreferenceString(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                                    const CAtlString& value, const CAtlString& domain);
unsigned long WritePreferenceInt(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                                 int value, const CAtlString& domain);
unsigned long WritePreferenceBinaryData(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                                        unsigned long size, const unsigned char* data, const CAtlString& domain);
// Removes one value.
unsigned long DeletePreference(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                               const CAtlString& domain);
// Removes the key with all its values and subkeys.
unsigned long RecursivePreferenceDelete(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& domain);
// Appends the names of the key's subkeys, then the names of its values.
void ListPreferences(PreferenceHive hive, const CAtlString& keyPath, CAtlArray<CAtlString>& names,
                     const CAtlString& domain);

// The same calls for the settings file of the given names.
CAtlString GetPreferenceString(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                               const CAtlString& valueName, const CAtlString& defaultValue, unsigned long* result,
                               const CAtlString& domain);
int GetPreferenceInt(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                     const CAtlString& valueName, int defaultValue, unsigned long* result, const CAtlString& domain);
unsigned long GetPreferenceBinaryData(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                                      const CAtlString& valueName, unsigned long& size, unsigned char** data,
                                      const CAtlString& domain);
unsigned long WritePreferenceString(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                                    const CAtlString& valueName, const CAtlString& value, const CAtlString& domain);
unsigned long WritePreferenceInt(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                                 const CAtlString& valueName, int value, const CAtlString& domain);
unsigned long WritePreferenceBinaryData(const CPreferenceAppNames& app, PreferenceHive hive,
                                        const CAtlString& keyPath, const CAtlString& valueName, unsigned long size,
                                        const unsigned char* data, const CAtlString& domain);
unsigned long DeletePreference(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                               const CAtlString& valueName, const CAtlString& domain);
unsigned long RecursivePreferenceDelete(const CPreferenceAppNames& app, PreferenceHive hive,
                                        const CAtlString& keyPath, const CAtlString& domain);
void ListPreferences(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                     CAtlArray<CAtlString>& names, const CAtlString& domain);

// A new QSettings for the root, owned by the caller; null when the file it
// would write is not usable (see above). When only a file it would read
// through Qt's fallbacks is not, the object reads and writes its own file
// alone.
QSettings* CreateQSettingsObject(int root);
QSettings* CreateQSettingsObject(int root, const CPreferenceAppNames& app);

// The QSettings group of a key path: backslashes become '/', leading and
// trailing '/' are removed.
QString ConvertSeparators(CAtlString keyPath);

// True when "DISPLAY_SYSFS_PATH" is set and not empty: then writes, deletions
// and listings use the per-user root, and machine-wide reads try it first.
bool isZent();

// Whether the machine-wide settings file (the object's file, or the file of
// the names under the system settings folder) can be written.
bool CanWriteToDefaultSettingsPath(QSettings* settings, QString organisation, QString application);
