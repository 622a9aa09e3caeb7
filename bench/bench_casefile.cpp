// Times a whole "Casefile 1" run (board queries, the report, the browser
// hand-off) against the simulated board service with four boards, next to
// a "Casefile 3" run (start-up and exit only) measured in the same run and
// to the 1000 ms the collector waits for the boards' answers; then the same
// with board 1 named by a 60 000-character model name (the service's text,
// escaped into the report). Last, the escape of that name on its own next to
// a tenth of it: a ratio near 10 is linear, near 100 quadratic.
// Usage: bench_casefile [--tiny] [--casefile PATH]  (PATH: another build to time)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ReportText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Times two modes of the Casefile program as child processes and reduces each set of runs to a
// median and range. For each of two scenarios, main starts a fresh board service, alternates idle
// and full runs against it, stops it and prints the pair. Every child gets one prepared
// environment with a temporary home, so a user's own settings stay out of the figures. A last step
// calls the report's escape function directly, in this process, on a long text and on a tenth of
// it.
struct Figures {
    double median, low, high;
};

// Takes a copy, so sorting leaves the caller's run order alone. The list must not be empty. The
// median is the element at size / 2: index 3 of 7 runs, index 0 of the single --tiny run.
Figures Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// Set by the build; main may replace it from --casefile before the first run.
QString g_casefile = QStringLiteral(CASEFILE_EXE);

// Returns milliseconds from just before the launch to the process's end, so process creation
// counts too. A run that fails ends the whole benchmark, which keeps its time out of the medians.
double RunOnce(const QProcessEnvironment& env, const QString& mode) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(g_casefile, {mode});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        fprintf(stderr, "bench_casefile: Casefile %s failed\n", qPrintable(mode));
        exit(1);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct Service {
    QProcess process;
    bool Start(const QProcessEnvironment& env, const QString& scenario) {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(BOARDSIM_EXE), {QStringLiteral("--scenario"), scenario});
        QByteArray output;
        // The marker may arrive split over several reads, so output is gathered and searched as a
        // whole. The 30 s limit applies to each wait for more output, not to the start as a whole.
        while (!output.contains("listening port=")) {
            if (!process.waitForReadyRead(30000)) return false;
            output += process.readAllStandardOutput();
        }
        return true;
    }
    void Stop() {
        // The wait has no limit: the service has ended before the next row starts its own.
        process.write("quit\n");
        process.closeWriteChannel();
        process.waitForFinished(-1);
    }
};

// The model name of the long-name rows: 60 000 characters, one in six of
// them one that the report escapes.
QString LongModelName() {
    QString name;
    while (name.size() < 60000) name += QStringLiteral("VX<&> ");
    // The pattern has six characters, so 10 000 copies give exactly 60 000; the cut matters only
    // if the pattern's length changes.
    return name.left(60000);
}

// The four-board scenario with board 1's model-name reply replaced.
bool WriteLongNameScenario(const QString& path) {
    QFile in(QStringLiteral(SCENARIO));
    if (!in.open(QIODevice::ReadOnly)) return false;
    QJsonObject scenario = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray replies = scenario.value(QStringLiteral("replies")).toArray();
    for (int i = 0; i < replies.size(); ++i) {
        QJsonObject reply = replies[i].toObject();
        if (reply.value(QStringLiteral("request")).toInt() == 343 &&
            reply.value(QStringLiteral("key")).toArray() == QJsonArray{1}) {
            reply.insert(QStringLiteral("text"), LongModelName());
            // toObject() returned a copy, so the change has to go back into the array, and the
            // array back into the scenario below.
            replies[i] = reply;
        }
    }
    scenario.insert(QStringLiteral("replies"), replies);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(scenario).toJson()) > 0;
}

// Mean milliseconds per call over `times` calls, which must be at least 1. Summing the lengths
// makes use of each result.
double EscapeMs(const CAtlString& text, int times) {
    QElapsedTimer timer;
    timer.start();
    size_t total = 0;
    for (int i = 0; i < times; ++i) total += static_cast<size_t>(EscapeReportText(text).GetLength());
    if (total == 0) fprintf(stderr, "bench_casefile: nothing escaped\n");
    return static_cast<double>(timer.nsecsElapsed()) / 1e6 / times;
}

// With medians of 1300 ms and 250 ms the ratio is 5.20 and the second figure 1.05: the run took
// 1050 ms beyond start-up, slightly more than the answer wait.
void PrintPair(const char* what, const std::vector<double>& view, const std::vector<double>& idle, int repetitions) {
    const Figures v = Summarise(view), b = Summarise(idle);
    printf("Casefile 1, %s (%d runs): median %.1f ms, range %.1f - %.1f ms\n", what, repetitions, v.median, v.low,
           v.high);
    printf("Casefile 3, start-up only (baseline): median %.1f ms, range %.1f - %.1f ms\n", b.median, b.low, b.high);
    printf("ratio to baseline: %.2f; (view - baseline) / 1000 ms answer wait: %.2f\n", v.median / b.median,
           (v.median - b.median) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool tiny = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--tiny") == 0) tiny = true;
        else if (strcmp(argv[i], "--casefile") == 0 && i + 1 < argc) g_casefile = QString::fromLocal8Bit(argv[++i]);
    }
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
    // Removed so that the children see the same environment whichever desktop session the
    // benchmark is started from.
    for (const char* name : {"DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"}) env.remove(name);

    const QString longScenario = home.filePath(QStringLiteral("long-name.json"));
    if (!WriteLongNameScenario(longScenario)) {
        fprintf(stderr, "bench_casefile: cannot write the long-name scenario\n");
        return 1;
    }
    const struct {
        const char* what;
        QString scenario;
    } rows[] = {{"4 boards", QStringLiteral(SCENARIO)}, {"4 boards, 60 000-character model name", longScenario}};
    for (const auto& row : rows) {
        Service service;
        if (!service.Start(env, row.scenario)) {
            fprintf(stderr, "bench_casefile: the board service did not start\n");
            return 1;
        }
        std::vector<double> view, idle;
        for (int i = 0; i < repetitions; ++i) {
            // The two modes alternate, so a slow drift in machine load falls on both alike instead
            // of skewing the ratio.
            idle.push_back(RunOnce(env, QStringLiteral("3")));
            view.push_back(RunOnce(env, QStringLiteral("1")));
        }
        service.Stop();
        PrintPair(row.what, view, idle, repetitions);
    }

    const CAtlString name(LongModelName());
    // 6000 characters are 1000 whole patterns, so the short text has the same mix of characters as
    // the long one and only the length differs.
    const CAtlString tenth(LongModelName().left(6000));
    std::vector<double> full, small;
    for (int i = 0; i < repetitions; ++i) {
        // 20 calls on 60 000 characters and 200 on 6 000 both process 1.2 million characters per
        // sample.
        full.push_back(EscapeMs(name, tiny ? 1 : 20));
        small.push_back(EscapeMs(tenth, tiny ? 1 : 200));
    }
    const Figures f = Summarise(full), t = Summarise(small);
    printf("escape, 60 000 characters (%d runs): median %.3f ms, range %.3f - %.3f ms\n", repetitions, f.median, f.low,
           f.high);
    printf("escape, 6 000 characters (baseline): median %.3f ms, range %.3f - %.3f ms\n", t.median, t.low, t.high);
    printf("ratio to baseline: %.1f (10 is linear, 100 quadratic)\n", f.median / t.median);
    return 0;
}
