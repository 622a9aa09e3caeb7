/*
 * Stores named values in QSettings files, addressed by a hive, a key path and a value name, with
 * status 0 for success and 2 for a failure or a missing value. A call joins path and name into one
 * slash-separated key, picks the scope and file names from the hive and the application names,
 * then reads through a CCheckedSettingsReader or changes a QSettings object that is synced and
 * deleted before the call returns. Hive 0 is machine-wide but falls back to per-user files when
 * its file is not writable. On a Zent platform, reads of hive 0 try hive 1 first, and changes go
 * to hive 1 alone.
 */
#include "Preference.h"
#include "PreferenceTesting.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "SettingsFiles.h"

namespace {

const char kOrganisation[] = "ORNEX Technologies";
const char kDriversOrganisation[] = "ORNEX Technologies Drivers";
const char kShortOrganisation[] = "ornexsoft";

// Taken by both SystemSettingsFolder and SetSystemSettingsFolder, so a change of folder cannot
// overlap the copy that a reader takes.
std::mutex g_systemFolderLock;
// Must end with a slash, because CanWriteToDefaultSettingsPath appends the organisation name
// directly to it.
QString g_qsSystemSettingsFolder = QStringLiteral("/etc/xdg/");

QString SystemSettingsFolder() {
    std::lock_guard<std::mutex> lock(g_systemFolderLock);
    return g_qsSystemSettingsFolder;
}

// Path "\A\B\" and name "C" give "A/B/C": the path loses its outer separators first, so exactly
// one slash stands before the name. The name itself is not converted.
QString FullKey(const CAtlString& keyPath, const CAtlString& valueName) {
    return ConvertSeparators(keyPath) + QLatin1Char('/') + QString(valueName);
}

// Writes the object's changes to its file now and releases it. Returns 0, or
// 2 when the file could not be written.
unsigned long SyncAndRelease(QSettings* settings) {
    // QSettings may hold changes back, so the status tells about the write only after sync. The
    // pointer is deleted on both outcomes and must not be used afterwards.
    settings->sync();
    const bool bFailed = settings->status() == QSettings::AccessError;
    delete settings;
    return bFailed ? 2 : 0;
}

// The scope and names of a root's file (steps 1 to 4 of the file choice).
struct SSettingsChoice {
    QSettings::Scope scope;
    QString qsOrganisation;
    QString qsApplication;
};

SSettingsChoice ChooseSettings(int root, const CPreferenceAppNames& app) {
    QString organisation = app.qsOrganisation;
    // An empty or short organisation name becomes kOrganisation before the next test, which relies
    // on that: root 0 with the short name and no application name ends up with
    // kDriversOrganisation.
    if (organisation.isEmpty() || organisation == QLatin1String(kShortOrganisation)) {
        organisation = QString::fromLatin1(kOrganisation);
    }
    // Without this change the root's file would be the same organisation-wide machine file that
    // OpenForRead turns to as its second choice.
    if (root == 0 && app.qsApplication.isEmpty() && organisation == QLatin1String(kOrganisation)) {
        organisation = QString::fromLatin1(kDriversOrganisation);
    }
    return SSettingsChoice{root == 0 ? QSettings::SystemScope : QSettings::UserScope, organisation,
                           app.qsApplication};
}

// What the root's object reads: for root 0 the machine-wide files, or the
// per-user ones when the machine-wide file cannot be written.
std::unique_ptr<CCheckedSettingsReader> CreateReader(int root, const CPreferenceAppNames& app) {
    // Makes the same choice as CreateQSettingsObject, including the per-user fallback for root 0,
    // so that a value is looked up under the names it was written with.
    const SSettingsChoice choice = ChooseSettings(root, app);
    std::unique_ptr<CCheckedSettingsReader> reader(
        new CCheckedSettingsReader(choice.scope, choice.qsOrganisation, choice.qsApplication));
    if (root == 0 && !reader->isWritable()) {
        reader.reset(new CCheckedSettingsReader(QSettings::UserScope, choice.qsOrganisation, choice.qsApplication));
    }
    return reader;
}

// Opens the files for a read of fullKey (steps shared by all readers): the
// root's files, or for root 0 the organisation-wide machine file when the
// root's files lack the key. Returns whether the key was found.
bool OpenForRead(const CPreferenceAppNames& app, PreferenceHive hive, const QString& fullKey,
                 std::unique_ptr<CCheckedSettingsReader>& settings) {
    settings = CreateReader(hive, app);
    if (settings->contains(fullKey)) return true;
    if (hive != 0) return false;
    // This replaces the caller's reader even when the key is missing here too. Callers then read
    // from whichever reader was opened last and get their default value from it.
    settings.reset(new CCheckedSettingsReader(QSettings::SystemScope, QString::fromLatin1(kOrganisation), QString()));
    return settings->contains(fullKey);
}

// Writing, deleting and listing use the per-user root on a Zent platform.
PreferenceHive WriteHive(PreferenceHive hive) { return isZent() ? 1 : hive; }

}  // namespace

CPreferenceAppNames GetCurrentPreferenceAppNames() {
    CPreferenceAppNames names;
    // Read afresh on each call, so names set on QCoreApplication later apply to the calls that
    // follow. An empty organisation name is dealt with in ChooseSettings.
    names.qsOrganisation = QCoreApplication::organizationName();
    names.qsApplication = QCoreApplication::applicationName();
    return names;
}

QString ConvertSeparators(CAtlString keyPath) {
    QString group = keyPath;
    // Backslashes are replaced first so that the trimming below has one separator to look for.
    // "\\A\B\" becomes "//A/B/", then first is 2 and last is 5, which leaves "A/B".
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    int first = 0;
    while (first < group.size() && group.at(first) == QLatin1Char('/')) ++first;
    // Stopping at first keeps the length from going negative: for "//" both indexes are 2 and the
    // result is empty. Repeated slashes inside the path stay as they are.
    int last = group.size();
    while (last > first && group.at(last - 1) == QLatin1Char('/')) --last;
    return group.mid(first, last - first);
}

bool isZent() {
    // The environment is looked up on every call and nothing is cached. A variable that is set but
    // empty counts as not set.
    const char* value = getenv("DISPLAY_SYSFS_PATH");
    return value != nullptr && *value != 0;
}

// The caller owns the returned object, which may be null; the write functions hand it to
// SyncAndRelease.
QSettings* CreateQSettingsObject(int root) { return CreateQSettingsObject(root, GetCurrentPreferenceAppNames()); }

QSettings* CreateQSettingsObject(int root, const CPreferenceAppNames& app) {
    const SSettingsChoice choice = ChooseSettings(root, app);
    std::unique_ptr<QSettings> settings = OpenCheckedSettings(choice.scope, choice.qsOrganisation, choice.qsApplication);
    // For root 0 a missing object and a read-only one are treated alike, so the result can be
    // per-user although the machine-wide root was asked for. Other roots get no second try.
    if (root == 0 && (!settings || !settings->isWritable())) {
        settings = OpenCheckedSettings(QSettings::UserScope, choice.qsOrganisation, choice.qsApplication);
    }
    return settings.release();
}

// ---- reading

CAtlString GetPreferenceString(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                               const CAtlString& valueName, const CAtlString& defaultValue, unsigned long* result,
                               const CAtlString& domain) {
    unsigned long dummy;
    // Pointing at a local lets the rest of the function store a status without testing for null
    // each time.
    if (result == nullptr) result = &dummy;
    *result = 0;
    // The inner call passes hive 1, so it cannot enter this branch again. Its status goes to a
    // local: a miss there leaves *result at 0 for the machine-wide lookup that follows.
    if (hive == 0 && isZent()) {
        unsigned long userResult = 0;
        CAtlString value = GetPreferenceString(app, 1, keyPath, valueName, defaultValue, &userResult, domain);
        if (userResult == 0) return value;
    }
    const QString fullKey = FullKey(keyPath, valueName);
    std::unique_ptr<CCheckedSettingsReader> settings;
    // A missing key sets the status to 2, yet the function still goes on to return defaultValue.
    if (!OpenForRead(app, hive, fullKey, settings)) *result = 2;
    const QString value = settings->value(fullKey, QString(defaultValue)).toString();
    settings.reset();
    return CAtlString(value);
}

int GetPreferenceInt(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                     const CAtlString& valueName, int defaultValue, unsigned long* result, const CAtlString& domain) {
    unsigned long dummy;
    if (result == nullptr) result = &dummy;
    *result = 0;
    // Uses the same order as GetPreferenceString: a per-user value wins, and defaultValue from a
    // per-user miss is dropped in favour of the machine-wide lookup.
    if (hive == 0 && isZent()) {
        unsigned long userResult = 0;
        int value = GetPreferenceInt(app, 1, keyPath, valueName, defaultValue, &userResult, domain);
        if (userResult == 0) return value;
    }
    const QString fullKey = FullKey(keyPath, valueName);
    std::unique_ptr<CCheckedSettingsReader> settings;
    if (!OpenForRead(app, hive, fullKey, settings)) *result = 2;
    // The default replaces only a missing key. A stored value that does not convert to a number
    // gives 0, with *result still 0.
    return settings->value(fullKey, defaultValue).toInt();
}

unsigned long GetPreferenceBinaryData(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                                      const CAtlString& valueName, unsigned long& size, unsigned char** data,
                                      const CAtlString& domain) {
    if (hive == 0 && isZent()) {
        // A failed attempt leaves size and *data untouched, because both are set only once there
        // are bytes to hand over.
        if (GetPreferenceBinaryData(app, 1, keyPath, valueName, size, data, domain) == 0) return 0;
    }
    const QString fullKey = FullKey(keyPath, valueName);
    std::unique_ptr<CCheckedSettingsReader> settings;
    if (!OpenForRead(app, hive, fullKey, settings)) return 2;
    const QByteArray bytes = settings->value(fullKey).toByteArray();
    settings.reset();
    // An empty value is reported like a missing one, so data written with size 0 reads back as 2.
    if (bytes.isEmpty() || data == nullptr) return 2;
    // The caller takes over the array and must free it with delete[]. The copy is needed because
    // bytes goes away on return.
    size = static_cast<unsigned long>(bytes.size());
    *data = new unsigned char[size];
    memcpy(*data, bytes.constData(), size);
    return 0;
}

// ---- writing and deleting

unsigned long WritePreferenceString(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                                    const CAtlString& valueName, const CAtlString& value, const CAtlString&) {
    // The hive is mapped first, so on a Zent platform a write to hive 0 lands in the per-user
    // file, where reads look first.
    QSettings* settings = CreateQSettingsObject(WriteHive(hive), app);
    if (settings == nullptr) return 2;
    settings->setValue(FullKey(keyPath, valueName), QString(value));
    return SyncAndRelease(settings);
}

unsigned long WritePreferenceInt(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                                 const CAtlString& valueName, int value, const CAtlString&) {
    QSettings* settings = CreateQSettingsObject(WriteHive(hive), app);
    if (settings == nullptr) return 2;
    // Stored as an integer variant rather than as text made here; GetPreferenceInt converts it
    // back with toInt.
    settings->setValue(FullKey(keyPath, valueName), value);
    return SyncAndRelease(settings);
}

unsigned long WritePreferenceBinaryData(const CPreferenceAppNames& app, PreferenceHive hive,
                                        const CAtlString& keyPath, const CAtlString& valueName, unsigned long size,
                                        const unsigned char* data, const CAtlString&) {
    // The length is cast to int for QByteArray below, so a larger size is refused before any file
    // is opened.
    if (size > static_cast<unsigned long>(INT_MAX)) return 2;
    QSettings* settings = CreateQSettingsObject(WriteHive(hive), app);
    if (settings == nullptr) return 2;
    // Null data or size 0 stores an empty value under the key instead of failing or removing the
    // key.
    const QByteArray bytes = (data != nullptr && size > 0)
                                 ? QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))
                                 : QByteArray();
    settings->setValue(FullKey(keyPath, valueName), bytes);
    return SyncAndRelease(settings);
}

unsigned long DeletePreference(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                               const CAtlString& valueName, const CAtlString&) {
    QSettings* settings = CreateQSettingsObject(WriteHive(hive), app);
    if (settings == nullptr) return 2;
    // Removing a key that does not exist is no error. Only the chosen file changes, so a later
    // read of hive 0 may still find the key in the organisation-wide machine file.
    settings->remove(FullKey(keyPath, valueName));
    return SyncAndRelease(settings);
}

unsigned long RecursivePreferenceDelete(const CPreferenceAppNames& app, PreferenceHive hive,
                                        const CAtlString& keyPath, const CAtlString&) {
    QSettings* settings = CreateQSettingsObject(WriteHive(hive), app);
    if (settings == nullptr) return 2;
    // Removes the key at this path and everything below it. A path that is empty or only
    // separators becomes an empty string, for which QSettings removes every key in the file.
    settings->remove(ConvertSeparators(keyPath));
    return SyncAndRelease(settings);
}

// ---- listing

void ListPreferences(const CPreferenceAppNames& app, PreferenceHive hive, const CAtlString& keyPath,
                     CAtlArray<CAtlString>& names, const CAtlString&) {
    // Lists the hive that writes go to and, unlike OpenForRead, does not consult the
    // organisation-wide file, so a readable value can be absent from the list.
    std::unique_ptr<CCheckedSettingsReader> settings = CreateReader(WriteHive(hive), app);
    const QString group = ConvertSeparators(keyPath);
    // A name is left out when the array cannot grow.
    for (const QString& child : settings->childGroups(group)) names.Add(CAtlString(child));
    // Keys follow the groups, and names already in the array stay. A name that is both a group and
    // a key is added twice.
    for (const QString& key : settings->childKeys(group)) names.Add(CAtlString(key));
}

// ---- forms for the running application's names

CAtlString GetPreferenceString(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                               const CAtlString& defaultValue, unsigned long* result, const CAtlString& domain) {
    // This form and those below add only the current application names, fetched anew for each
    // call; status, ownership and fallback rules are those of the longer forms.
    return GetPreferenceString(GetCurrentPreferenceAppNames(), hive, keyPath, valueName, defaultValue, result, domain);
}

int GetPreferenceInt(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName, int defaultValue,
                     unsigned long* result, const CAtlString& domain) {
    return GetPreferenceInt(GetCurrentPreferenceAppNames(), hive, keyPath, valueName, defaultValue, result, domain);
}

unsigned long GetPreferenceBinaryData(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                                      unsigned long& size, unsigned char** data, const CAtlString& domain) {
    return GetPreferenceBinaryData(GetCurrentPreferenceAppNames(), hive, keyPath, valueName, size, data, domain);
}

unsigned long WritePreferenceString(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                                    const CAtlString& value, const CAtlString& domain) {
    return WritePreferenceString(GetCurrentPreferenceAppNames(), hive, keyPath, valueName, value, domain);
}

unsigned long WritePreferenceInt(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                                 int value, const CAtlString& domain) {
    return WritePreferenceInt(GetCurrentPreferenceAppNames(), hive, keyPath, valueName, value, domain);
}

unsigned long WritePreferenceBinaryData(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                                        unsigned long size, const unsigned char* data, const CAtlString& domain) {
    return WritePreferenceBinaryData(GetCurrentPreferenceAppNames(), hive, keyPath, valueName, size, data, domain);
}

unsigned long DeletePreference(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& valueName,
                               const CAtlString& domain) {
    return DeletePreference(GetCurrentPreferenceAppNames(), hive, keyPath, valueName, domain);
}

unsigned long RecursivePreferenceDelete(PreferenceHive hive, const CAtlString& keyPath, const CAtlString& domain) {
    return RecursivePreferenceDelete(GetCurrentPreferenceAppNames(), hive, keyPath, domain);
}

void ListPreferences(PreferenceHive hive, const CAtlString& keyPath, CAtlArray<CAtlString>& names,
                     const CAtlString& domain) {
    ListPreferences(GetCurrentPreferenceAppNames(), hive, keyPath, names, domain);
}

// ---- machine-wide write check

bool CanWriteToDefaultSettingsPath(QSettings* settings, QString organisation, QString application) {
    // A given object supplies its own file name, and the other two arguments are ignored.
    // Otherwise "Org" and "App" give "/etc/xdg/Org/App.conf" with the initial folder, and an empty
    // application gives "/etc/xdg/Org.conf".
    QString path;
    if (settings != nullptr) {
        path = settings->fileName();
    } else {
        path = SystemSettingsFolder() + organisation;
        if (!application.isEmpty()) path += QLatin1Char('/') + application;
        path += QLatin1String(".conf");
    }
    const QByteArray nativePath = path.toUtf8();
    if (access(nativePath.constData(), R_OK | W_OK) == 0) return true;

    // The file is missing or not writable: try to create a probe file beside it.
    char timeText[64];
    const time_t now = time(nullptr);
    // With no time text the probe path is just the folder, which cannot be created as a file, so
    // the check returns false.
    if (ctime_r(&now, timeText) == nullptr) timeText[0] = 0;
    // Adding 1 keeps the slash in the folder part. A path without a slash gives -1 + 1 = 0, so the
    // probe goes into the current directory.
    const QByteArray probe = nativePath.left(nativePath.lastIndexOf('/') + 1) + QByteArray(timeText);
    // O_EXCL makes the open fail if the name exists, so the unlink below follows only a file
    // created here. A missing folder also fails, as none is created.
    const int fd = open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.constData());
    return true;
}

namespace PreferenceTesting {
void SetSystemSettingsFolder(const QString& folder) {
    // Changes only the path that CanWriteToDefaultSettingsPath builds when it gets no settings
    // object.
    std::lock_guard<std::mutex> lock(g_systemFolderLock);
    g_qsSystemSettingsFolder = folder;
}
}  // namespace PreferenceTesting
