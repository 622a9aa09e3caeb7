// A Qt widgets program on the programs' platform choice, started by its tests
// as a separate process: it makes its application object after
// PrepareQtPlatform, prints "environment=<value>" (what QT_XCB_GL_INTEGRATION
// holds then, "unset" when nothing), shows a small window, prints "shown"
// once the window is exposed, and quits when its standard input closes.
// With the argument "environment-only" it ends after the first line: a GL
// integration that the user chose would load a graphics driver with the
// window, whose allocations LeakSanitizer cannot match once it is unloaded.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "ProgramStartup.h"

int main(int argc, char** argv) {
    PrepareQtPlatform();
    QApplication app(argc, argv);
    const char* value = getenv("QT_XCB_GL_INTEGRATION");
    std::printf("environment=%s\n", value ? value : "unset");
    std::fflush(stdout);
    if (argc > 1 && std::strcmp(argv[1], "environment-only") == 0) return 0;

    // Translucent, as the bubbles are.
    QWidget window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(120, 80);
    window.show();
    QTimer exposed;
    QObject::connect(&exposed, &QTimer::timeout, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed()) return;
        exposed.stop();
        std::printf("shown\n");
        std::fflush(stdout);
    });
    exposed.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    return app.exec();
}
