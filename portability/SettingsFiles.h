// The files behind QSettings, checked before any QSettings object opens them.
//
// A QSettings object of the native format reads every file of its scope and
// names while it is made: the application's file and the organisation's
// file, per user (user scope only) and machine-wide (each folder of
// XDG_CONFIG_DIRS, or the folder set with QSettings::setPath), through Qt's
// fallbacks. An open() of a FIFO there would wait for a writer for good, and
// a huge file would be read whole. So every such path is checked first,
// without blocking: one that exists and is not a regular file, or is larger
// than MAX_SETTINGS_FILE_SIZE, reads as absent and is never written through.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

// The largest settings file that is read.
constexpr qint64 MAX_SETTINGS_FILE_SIZE = 1024 * 1024;

// True when `path` may be given to QSettings: it does not exist, or it is a
// regular file of at most MAX_SETTINGS_FILE_SIZE bytes.
bool IsUsableSettingsFile(const QString& path);

// The files a native-format QSettings of the scope and names reads, in Qt's
// order; the first is the one it writes.
QStringList SettingsFilesOf(QSettings::Scope scope, const QString& organisation, const QString& application);

// A native-format QSettings of the scope and names when every file it reads
// is usable. Otherwise an object on its first file alone (without the
// fallbacks) when that one is usable, and null when it is not.
std::unique_ptr<QSettings> OpenCheckedSettings(QSettings::Scope scope, const QString& organisation,
                                               const QString& application);

// Reads what a native-format QSettings of the scope and names reads, with
// Qt's fallbacks, an unusable file counting as absent.
class CCheckedSettingsReader {
public:
    CCheckedSettingsReader(QSettings::Scope scope, const QString& organisation, const QString& application);

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    // The names below `group`, of all files, sorted and without repeats.
    QStringList childGroups(const QString& group) const;
    QStringList childKeys(const QString& group) const;
    // Whether the first file can be written (false when it is not usable).
    bool isWritable() const;

private:
    QStringList Children(const QString& group, bool groups) const;

    // One object over all files, or one per usable file in Qt's order.
    std::vector<std::unique_ptr<QSettings>> m_Files;
    bool m_bFirstUsable = true;
};
