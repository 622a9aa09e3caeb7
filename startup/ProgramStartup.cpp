#include "ProgramStartup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>

#include <cstdlib>

namespace {

const char kGLIntegration[] = "QT_XCB_GL_INTEGRATION";

// Runs inside the application object's constructor, once the platform
// plug-in is loaded. The xcb plug-in picks its GL integration the first time
// it is asked for a GL capability: ask now, while the variable says "none",
// then hand the environment back as it was.
void FixGLIntegration() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
        (void)QOpenGLContext::supportsThreadedOpenGL();
    unsetenv(kGLIntegration);
}

}  // namespace

void PrepareQtPlatform() {
    const char* chosen = getenv(kGLIntegration);
    if (chosen != nullptr && *chosen != '\0') return;
    setenv(kGLIntegration, "none", 1);
    // A routine added before the application object exists runs in its
    // constructor; added afterwards, it would run at once.
    qAddPreRoutine(FixGLIntegration);
}
