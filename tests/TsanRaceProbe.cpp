// A plain data race that ThreadSanitizer must report with the suite's
// suppressions: a std::thread and a lambda that Qt's event loop runs both
// write one counter, and nothing orders the two writes. The GUI-thread side
// of every race in the programs comes out of Qt's event loop like this one;
// suppressions that hide this report hide those too. Built only in the
// ThreadSanitizer configuration; scripts/tests/tsan-sees-races-beside-qt
// runs it with scripts/tsan.supp and expects the report.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace {

int written_G = 0;

// Two different writes, kept out of line, so that each side of the report
// names its own function.
__attribute__((noinline)) void WriteFromOwnThread()
{
    written_G = 1;
}

__attribute__((noinline)) void WriteFromEventLoop()
{
    written_G = 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::thread writer(WriteFromOwnThread);
    QTimer::singleShot(0, &app, [&app]() {
        WriteFromEventLoop();
        app.quit();
    });
    app.exec();
    writer.join();
    // Reached only when nothing was reported (ThreadSanitizer's
    // halt_on_error ends the process at the report).
    std::printf("probe: both writes done, the last wrote %d\n", written_G);
    return 0;
}
