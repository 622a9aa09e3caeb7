// Times a whole "Casefile 1" run (board queries, the report, the browser
// hand-off) against the simulated board service with four boards, next to
// a "Casefile 3" run (start-up and exit only) measured in the same run and
// to the 1000 ms the collector waits for the boards' answers.
// Usage: bench_casefile [--tiny]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Figures {
    double median, low, high;
};

Figures Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

double RunOnce(const QProcessEnvironment& env, const QString& mode) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(CASEFILE_EXE), {mode});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        fprintf(stderr, "bench_casefile: Casefile %s failed\n", qPrintable(mode));
        exit(1);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool tiny = argc > 1 && strcmp(argv[1], "--tiny") == 0;
    const int repetitions = tiny ? 1 : 7;

    QTemporaryDir home, standIns;
    if (!home.isValid() || !standIns.isValid()) return 1;
    QFile::link(QStringLiteral(CASEFILE_STANDIN), standIns.filePath(QStringLiteral("firefox")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("PATH", standIns.path() + ":/usr/bin:/bin");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"}) env.remove(name);

    QProcess service;
    service.setProcessEnvironment(env);
    service.start(QStringLiteral(BOARDSIM_EXE), {QStringLiteral("--scenario"), QStringLiteral(SCENARIO)});
    QByteArray output;
    while (!output.contains("listening port=")) {
        if (!service.waitForReadyRead(30000)) {
            fprintf(stderr, "bench_casefile: the board service did not start\n");
            return 1;
        }
        output += service.readAllStandardOutput();
    }

    std::vector<double> view, idle;
    for (int i = 0; i < repetitions; ++i) {
        idle.push_back(RunOnce(env, QStringLiteral("3")));
        view.push_back(RunOnce(env, QStringLiteral("1")));
    }
    service.write("quit\n");
    service.closeWriteChannel();
    service.waitForFinished(-1);

    const Figures v = Summarise(view), b = Summarise(idle);
    printf("Casefile 1, 4 boards (%d runs): median %.1f ms, range %.1f - %.1f ms\n", repetitions, v.median, v.low,
           v.high);
    printf("Casefile 3, start-up only (baseline): median %.1f ms, range %.1f - %.1f ms\n", b.median, b.low, b.high);
    printf("ratio to baseline: %.2f; (view - baseline) / 1000 ms answer wait: %.2f\n", v.median / b.median,
           (v.median - b.median) / 1000.0);
    return 0;
}
