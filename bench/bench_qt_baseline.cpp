// The baseline of the programs' figures: a bare Qt widgets program that shows
// one small window and waits, or with --quit leaves as soon as its event loop
// runs. It is started by bench_programs, not by itself.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "ProgramStartup.h"

int main(int argc, char** argv) {
    // As the programs do: no GL integration, so the baseline carries no
    // graphics driver either.
    PrepareQtPlatform();
    QApplication app(argc, argv);
    QWidget window;
    window.resize(200, 100);
    window.show();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit") == 0) QTimer::singleShot(0, &app, &QApplication::quit);
    }
    return app.exec();
}
