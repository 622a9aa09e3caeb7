#include "ProgramStartup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "DisplayCheck.h"

namespace {

const char kGLIntegration[] = "QT_XCB_GL_INTEGRATION";

// True while this process chose the GL integration itself.
bool g_bGLIntegrationChosen = false;

// True when the program asked for a platform with a system tray.
bool g_bSystemTrayRequired = false;

// A message Qt gave while its platform plug-in started, held back until the
// start is known to have worked.
struct SHeldMessage {
    QtMsgType type;
    std::string file;
    int line;
    std::string function;
    std::string category;
    QString text;
};

QtMessageHandler g_PreviousHandler = nullptr;
// Null once the messages are handed on.
std::vector<SHeldMessage>* g_pHeldMessages = nullptr;
std::mutex g_HeldMessagesMutex;

// Hands the held messages on, in their order, and puts the handler that was
// there before back in place.
void ReleaseMessages() {
    std::vector<SHeldMessage>* held;
    {
        std::lock_guard<std::mutex> lock(g_HeldMessagesMutex);
        if (g_pHeldMessages == nullptr) return;
        qInstallMessageHandler(g_PreviousHandler);
        held = g_pHeldMessages;
        g_pHeldMessages = nullptr;
    }
    for (const SHeldMessage& m : *held) {
        const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                         m.function.empty() ? nullptr : m.function.c_str(),
                                         m.category.empty() ? nullptr : m.category.c_str());
        g_PreviousHandler(m.type, context, m.text);
    }
    delete held;
}

// The platforms Qt reported as not found or not loaded, quoted, in order.
QStringList RefusedPlatforms() {
    QStringList names;
    const QString marker = QStringLiteral("Qt platform plugin \"");
    for (const SHeldMessage& m : *g_pHeldMessages) {
        const int at = m.text.indexOf(marker);
        if (at < 0) continue;
        const int begin = at + marker.size();
        const int end = m.text.indexOf(QLatin1Char('"'), begin);
        if (end < 0) continue;
        const QString name = QLatin1Char('"') + m.text.mid(begin, end - begin) + QLatin1Char('"');
        if (!names.contains(name)) names << name;
    }
    return names;
}

// Writes the line and a line end to standard error and ends the process with
// status 1. Called inside the application's constructor: nothing of the
// program may run its destructors now.
[[noreturn]] void ExitWithLine(std::string line) {
    line += "\n";
    ssize_t written;
    do written = write(STDERR_FILENO, line.data(), line.size());
    while (written < 0 && errno == EINTR);
    _exit(1);
}

// While the application object starts its platform plug-in: Qt's answer to
// a plug-in that cannot start is a fatal message and an abort (its own
// "Reinstalling the application may fix this problem", or the plug-in's
// reason). The user gets one line naming the platform instead, and exit
// status 1. Every other message waits until the start has worked.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::unique_lock<std::mutex> lock(g_HeldMessagesMutex);
    if (g_pHeldMessages == nullptr) {
        // Handed on meanwhile, on another thread.
        lock.unlock();
        g_PreviousHandler(type, context, text);
        return;
    }
    if (type != QtFatalMsg) {
        g_pHeldMessages->push_back(SHeldMessage{type, context.file ? context.file : "", context.line,
                                                context.function ? context.function : "",
                                                context.category ? context.category : "", text});
        return;
    }
    std::string line = program_invocation_short_name;
    if (text.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
        const QStringList names = RefusedPlatforms();
        line += names.isEmpty() ? std::string(": no Qt platform plug-in can start")
                                : ": cannot start the Qt platform plug-in" + std::string(names.size() > 1 ? "s " : " ") +
                                      names.join(QLatin1String(", ")).toStdString();
    } else {
        // The plug-in's own reason, in its first line.
        const QString reason = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
        line += ": the Qt platform \"" + QtPlatformChoice() + "\" cannot start";
        if (!reason.isEmpty()) line += ": " + reason.toLocal8Bit().toStdString();
    }
    ExitWithLine(line);
}

// True for the platform names of a window system (Qt's platformName():
// "xcb", "wayland" and its variants such as "wayland-egl").
bool PlatformHasSystemTray(const QString& platformName) {
    const QString name = platformName.toLower();
    return name == QLatin1String("xcb") || name == QLatin1String("wayland") ||
           name.startsWith(QLatin1String("wayland-"));
}

// Runs inside the application object's constructor, once the platform
// plug-in is loaded and started.
void AfterPlatformStart() {
    // A plug-in that started without a screen (linuxfb without a frame
    // buffer) leaves Qt to abort at the first window, or a tray icon to
    // show nowhere. The messages of its start are what led here; the line
    // stands for them.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr && QGuiApplication::screens().isEmpty())
        ExitWithLine(std::string(program_invocation_short_name) + ": the Qt platform \"" +
                     QGuiApplication::platformName().toLocal8Bit().toStdString() + "\" has no screen");
    // Likewise a platform that can never show the tray icon: held back, the
    // plug-in's messages of its start (eglfs's guesses at the screen size)
    // go with it.
    if (g_bSystemTrayRequired && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
        !PlatformHasSystemTray(QGuiApplication::platformName()))
        ExitWithLine(std::string(program_invocation_short_name) + ": the Qt platform \"" +
                     QGuiApplication::platformName().toLocal8Bit().toStdString() + "\" has no system tray");
    ReleaseMessages();
    if (!g_bGLIntegrationChosen) return;
    g_bGLIntegrationChosen = false;
    // The xcb plug-in picks its GL integration the first time it is asked
    // for a GL capability: ask now, while the variable says "none", then
    // hand the environment back as it was.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
        (void)QOpenGLContext::supportsThreadedOpenGL();
    unsetenv(kGLIntegration);
}

}  // namespace

void PrepareQtPlatform() {
    const char* chosen = getenv(kGLIntegration);
    if (chosen == nullptr || *chosen == '\0') {
        setenv(kGLIntegration, "none", 1);
        g_bGLIntegrationChosen = true;
    }
    {
        std::lock_guard<std::mutex> lock(g_HeldMessagesMutex);
        if (g_pHeldMessages == nullptr && QCoreApplication::instance() == nullptr) {
            g_pHeldMessages = new std::vector<SHeldMessage>();
            g_PreviousHandler = qInstallMessageHandler(StartupMessageHandler);
        }
    }
    // A routine added before the application object exists runs in its
    // constructor; added afterwards, it would run at once.
    qAddPreRoutine(AfterPlatformStart);
}

void RequireSystemTray() { g_bSystemTrayRequired = true; }
