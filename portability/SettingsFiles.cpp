/*
 * Works out which files a QSettings object would read, checks each one, and only then lets Qt open
 * them. SettingsFilesOf builds the list from the folders that FirstFolder and SystemFolders learn
 * from Qt itself, and IsUsableSettingsFile judges each path. If all pass, a normal native-format
 * object is used; otherwise single files are opened in IniFormat, which reads just the path it is
 * given. The order of the list is the order of precedence, and its first entry is the file written
 * to.
 */
#include "SettingsFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "RegularFile.h"

namespace {

// An organisation name no file has: the QSettings objects made with it tell
// the folders of the scopes (which QSettings::setPath may have changed)
// through their file names.
const QString& ProbeName() {
    // Made once per process, so FirstFolder strips exactly the name it passed in; 64 random bits
    // as 16 hex digits make a clash with a real file improbable.
    static const QString name = QStringLiteral(".settings-folder-probe-%1")
                                    .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    return name;
}

// The folder (ending with '/') whose organisation file a QSettings of the
// scope reads first.
QString FirstFolder(QSettings::Scope scope) {
    const QString probeFile = ProbeName() + QStringLiteral(".conf");
    // If fileName() is "/etc/xdg/PROBE.conf", cutting off the probe file's name leaves
    // "/etc/xdg/"; an unexpected name gives an empty folder.
    const QString file = QSettings(QSettings::NativeFormat, scope, ProbeName(), QString()).fileName();
    return file.endsWith(probeFile) ? file.left(file.size() - probeFile.size()) : QString();
}

// The machine-wide folders: every folder of XDG_CONFIG_DIRS unless
// QSettings::setPath named one.
QStringList SystemFolders() {
    const QString first = FirstFolder(QSettings::SystemScope);
    QStringList xdg = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    if (!xdg.isEmpty()) xdg.removeFirst();  // the per-user folder
    // cleanPath ignores a trailing '/', so the comparison only asks whether Qt's system folder is
    // still the first XDG one; if not, setPath replaced the list and that folder stands alone.
    if (!xdg.isEmpty() && QDir::cleanPath(xdg.first()) == QDir::cleanPath(first)) {
        for (QString& folder : xdg) folder += QLatin1Char('/');
        return xdg;
    }
    return QStringList{first};
}

}  // namespace

bool IsUsableSettingsFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // The result below depends on errno from this call, so nothing that changes errno may come
    // between them.
    const int fd = OpenRegularFile(native.constData(), O_RDONLY, 0, &st);
    if (fd >= 0) {
        close(fd);
        return st.st_size <= MAX_SETTINGS_FILE_SIZE;
    }
    // Absent, or a regular file this process may not read (QSettings reads
    // nothing from it either); EINVAL is what is there but not a file.
    return errno != EINVAL;
}

QStringList SettingsFilesOf(QSettings::Scope scope, const QString& organisation, const QString& application) {
    const QString org = organisation.isEmpty() ? QStringLiteral("Unknown Organization") : organisation;
    const QString appFile = org + QLatin1Char('/') + application + QStringLiteral(".conf");
    const QString orgFile = org + QStringLiteral(".conf");
    QStringList files;
    if (scope == QSettings::UserScope) {
        const QString user = FirstFolder(QSettings::UserScope);
        if (!application.isEmpty()) files << user + appFile;
        files << user + orgFile;
    }
    // For user scope with an application and two system folders A and B the order is user app,
    // user org, A app, B app, A org, B org.
    const QStringList system = SystemFolders();
    if (!application.isEmpty())
        for (const QString& folder : system) files << folder + appFile;
    for (const QString& folder : system) files << folder + orgFile;
    return files;
}

std::unique_ptr<QSettings> OpenCheckedSettings(QSettings::Scope scope, const QString& organisation,
                                               const QString& application) {
    const QStringList files = SettingsFilesOf(scope, organisation, application);
    if (!IsUsableSettingsFile(files.first())) return nullptr;
    for (int i = 1; i < files.size(); ++i) {
        if (!IsUsableSettingsFile(files[i])) return std::unique_ptr<QSettings>(new QSettings(files.first(), QSettings::IniFormat));
    }
    return std::unique_ptr<QSettings>(new QSettings(QSettings::NativeFormat, scope, organisation, application));
}

CCheckedSettingsReader::CCheckedSettingsReader(QSettings::Scope scope, const QString& organisation,
                                               const QString& application) {
    const QStringList files = SettingsFilesOf(scope, organisation, application);
    std::vector<bool> usable;
    for (const QString& file : files) usable.push_back(IsUsableSettingsFile(file));
    // Remembered because m_Files leaves unusable files out, so its front may be a fallback rather
    // than the file to write.
    m_bFirstUsable = usable.front();
    if (std::all_of(usable.begin(), usable.end(), [](bool u) { return u; })) {
        m_Files.emplace_back(new QSettings(QSettings::NativeFormat, scope, organisation, application));
        return;
    }
    for (int i = 0; i < files.size(); ++i) {
        if (usable[static_cast<size_t>(i)]) m_Files.emplace_back(new QSettings(files[i], QSettings::IniFormat));
    }
}

bool CCheckedSettingsReader::contains(const QString& key) const {
    for (const auto& file : m_Files)
        if (file->contains(key)) return true;
    return false;
}

QVariant CCheckedSettingsReader::value(const QString& key, const QVariant& defaultValue) const {
    // The first file holding the key wins, so a per-user value hides a machine-wide one.
    for (const auto& file : m_Files)
        if (file->contains(key)) return file->value(key, defaultValue);
    return defaultValue;
}

QStringList CCheckedSettingsReader::Children(const QString& group, bool groups) const {
    QStringList names;
    for (const auto& file : m_Files) {
        // The group is part of the object's state; without the matching endGroup later lookups
        // would be prefixed with it.
        file->beginGroup(group);
        names += groups ? file->childGroups() : file->childKeys();
        file->endGroup();
    }
    // unique removes only neighbouring repeats, hence the sort; a single object needs neither.
    if (m_Files.size() > 1) {
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
    }
    return names;
}

QStringList CCheckedSettingsReader::childGroups(const QString& group) const { return Children(group, true); }
QStringList CCheckedSettingsReader::childKeys(const QString& group) const { return Children(group, false); }

bool CCheckedSettingsReader::isWritable() const { return m_bFirstUsable && !m_Files.empty() && m_Files.front()->isWritable(); }
