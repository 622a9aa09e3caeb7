#include "DisplayCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

// How long an X server may take to answer the connection set-up. A server
// that is there answers in milliseconds; one that accepted the connection
// and is stopped never does, and Qt would wait on it for ever.
const int kDisplayAnswerMs = 5000;

// The interface every Qt platform plug-in names in its metadata.
const char kPlatformInterface[] = "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3";

std::string g_sPlatformChoice;

// The value of a Qt command-line option given as "-name value" or
// "--name value"; the last one counts, as it does for Qt. Null when it is
// not given.
const char* OptionValue(int argc, char** argv, const char* name) {
    const char* value = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr || arg[0] != '-') continue;
        if (arg[1] == '-') ++arg;
        if (strcmp(arg + 1, name) == 0) value = argv[++i];
    }
    return value;
}

// The display "-display" names; null when it is not given or given empty:
// Qt's xcb plug-in then opens the one DISPLAY names, as without the option.
const char* DisplayOption(int argc, char** argv) {
    const char* display = OptionValue(argc, argv, "display");
    return display != nullptr && *display != '\0' ? display : nullptr;
}

// The platform list Qt will be given: "-platform" before "QT_QPA_PLATFORM";
// without either, a Wayland session tries Wayland first, then xcb.
std::string PlatformList(int argc, char** argv) {
    if (const char* given = OptionValue(argc, argv, "platform")) return given;
    const char* chosen = getenv("QT_QPA_PLATFORM");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    const char* session = getenv("XDG_SESSION_TYPE");
    if (session != nullptr && strcmp(session, "wayland") == 0) return "wayland;xcb";
    return "xcb";
}

// The plug-in names of the list in its order: each entry without the
// plug-in's options after ':', in lower case (Qt's keys are).
std::vector<std::string> PlatformNames(const std::string& platforms) {
    std::vector<std::string> names;
    size_t begin = 0;
    for (;;) {
        const size_t end = platforms.find(';', begin);
        std::string entry = platforms.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        entry = entry.substr(0, entry.find(':'));
        for (char& c : entry) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        names.push_back(entry);
        if (end == std::string::npos) return names;
        begin = end + 1;
    }
}

std::string ProgramName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return "program";
    const char* slash = strrchr(argv[0], '/');
    return slash ? slash + 1 : argv[0];
}

// The folder of the running program: Qt looks for plug-ins below it too.
QString ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return QString();
    path[n] = '\0';
    const char* slash = strrchr(path, '/');
    return slash ? QString::fromLocal8Bit(path, static_cast<int>(slash - path)) : QString();
}

// True when the metadata is a platform plug-in's that offers key.
bool OffersPlatform(const QJsonObject& metaData, const QString& key) {
    if (metaData.value(QLatin1String("IID")).toString() != QLatin1String(kPlatformInterface)) return false;
    const QJsonArray keys = metaData.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray();
    for (const QJsonValue& offered : keys)
        if (offered.toString().toLower() == key) return true;
    return false;
}

// True when a platform plug-in offering name is found where Qt looks for
// one (the folder "-platformpluginpath" or "QT_QPA_PLATFORM_PLUGIN_PATH"
// names, then "platforms" below each of Qt's library folders, which
// "QT_PLUGIN_PATH" adds to, and below the program's folder) and loads.
bool PlatformPluginLoads(const std::string& name, const QString& pluginPath) {
    const QString key = QString::fromLocal8Bit(name.c_str());
    if (key.isEmpty()) return false;
    for (const QStaticPlugin& plugin : QPluginLoader::staticPlugins())
        if (OffersPlatform(plugin.metaData(), key)) return true;
    QStringList folders;
    QStringList roots = QCoreApplication::libraryPaths();
    if (!pluginPath.isEmpty()) {
        folders << pluginPath;
        roots << pluginPath;
    }
    roots << ProgramFolder();
    for (const QString& root : roots)
        if (!root.isEmpty()) folders << root + QLatin1String("/platforms");
    folders.removeDuplicates();
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& entry : dir.entryList(QDir::Files)) {
            // Left loaded: Qt loads the same file again at once.
            QPluginLoader loader(dir.absoluteFilePath(entry));
            if (OffersPlatform(loader.metaData(), key) && loader.load()) return true;
        }
    }
    return false;
}

enum class EDisplay { kOpened, kRefused, kSilent };

// Opens the X display and closes it again, waiting at most waitMs for the
// server's answer. xcb_connect has no time-out of its own: it runs on a
// thread of its own, which is left behind, blocked, when the server stays
// silent (the program then ends).
EDisplay OpenDisplay(const std::string& display, int waitMs) {
    struct SAttempt {
        std::mutex mutex;
        std::condition_variable done;
        bool bFinished = false;
        bool bOpened = false;
    };
    const std::shared_ptr<SAttempt> attempt = std::make_shared<SAttempt>();
    std::thread([attempt, display] {
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        const bool opened = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        std::lock_guard<std::mutex> lock(attempt->mutex);
        attempt->bFinished = true;
        attempt->bOpened = opened;
        attempt->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(attempt->mutex);
    if (!attempt->done.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return attempt->bFinished; }))
        return EDisplay::kSilent;
    return attempt->bOpened ? EDisplay::kOpened : EDisplay::kRefused;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool CanOpenDisplay(int argc, char** argv) {
    const std::string program = ProgramName(argc, argv);
    const std::string platforms = PlatformList(argc, argv);
    g_sPlatformChoice = platforms;
    const char* pluginPathText = OptionValue(argc, argv, "platformpluginpath");
    if (pluginPathText == nullptr) pluginPathText = getenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    const QString pluginPath = pluginPathText ? QString::fromLocal8Bit(pluginPathText) : QString();

    // Why each entry cannot be used, in the list's order.
    std::vector<std::string> reasons;
    for (const std::string& name : PlatformNames(platforms)) {
        if (!PlatformPluginLoads(name, pluginPath)) {
            reasons.push_back("cannot load the Qt platform plug-in " + Quoted(name));
            continue;
        }
        if (name != "xcb") return true;
        const char* display = DisplayOption(argc, argv);
        if (display == nullptr) display = getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            reasons.push_back("cannot open display: DISPLAY is not set");
            continue;
        }
        switch (OpenDisplay(display, kDisplayAnswerMs)) {
            case EDisplay::kOpened:
                return true;
            case EDisplay::kRefused:
                reasons.push_back("cannot open display " + Quoted(display));
                continue;
            case EDisplay::kSilent:
                // Qt would wait on it for ever, whatever follows in the list.
                std::fprintf(stderr, "%s: cannot open display %s: the X server does not answer\n", program.c_str(),
                             Quoted(display).c_str());
                return false;
        }
    }
    if (reasons.size() == 1) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), reasons.front().c_str());
    } else {
        std::string all;
        for (const std::string& reason : reasons) all += (all.empty() ? "" : "; ") + reason;
        std::fprintf(stderr, "%s: no platform of %s can start: %s\n", program.c_str(), Quoted(platforms).c_str(),
                     all.c_str());
    }
    return false;
}

void ExportDisplayOption(int argc, char** argv) {
    const char* display = DisplayOption(argc, argv);
    if (display != nullptr) setenv("DISPLAY", display, 1);
}

std::string QtPlatformChoice() { return g_sPlatformChoice.empty() ? PlatformList(0, nullptr) : g_sPlatformChoice; }
