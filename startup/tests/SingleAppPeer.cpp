// A program on the single-instance component, started by its tests as a
// separate process. It prints "key=value" lines on standard output.
//
//   first ID [shown|hidden]  becomes the running instance (with an activation
//                            window in the given state), prints "ready" and
//                            every received text; quits when stdin closes
//   second ID TEXT TIMEOUT [DELAY]
//                            a later start: prints running= and sent=; a
//                            quit signal begins the process's shutdown, as
//                            in the programs. DELAY ms between the two (a
//                            start held up before it asks)
//   connect SOCKET           sends "Do I exist" over a plain connection to
//                            SOCKET: prints connected= and acked=
//
// Before these, "--tmp-base DIR/" puts the folders that the component makes
// below /tmp (the per-user temporary folder and the single-instance
// folder) below DIR instead.
#include <QCoreApplication>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ProgramStartup.h"
#include "QtSingleApplication.h"
#include "QtSingleApplicationTesting.h"
#include "QuitOnSignals.h"
#include "ShutdownDeadline.h"
#include "SingleInstancePeerTestAccess.h"
#include "WinBase.h"
#include "WinBaseTesting.h"

namespace {

// After a quit signal, every wait on a peer waits at most this long in all.
const unsigned int kShutdownBudgetMillis = 1000;

void Say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int RunFirst(int argc, char** argv) {
    const QString id = QString::fromUtf8(argv[2]);
    const QString window = argc > 3 ? QString::fromUtf8(argv[3]) : QString();
    QtSingleApplication app(id, argc, argv);
    const bool running = app.isRunning();
    Say(QStringLiteral("running=%1").arg(running ? 1 : 0));
    if (running) return 3;
    CSingleInstancePeer names(id);
    Say(QStringLiteral("socket=") + CSingleInstancePeerTesting::SocketPath(names));
    Say(QStringLiteral("lock=") + CSingleInstancePeerTesting::LockFilePath(names));

    QWidget activation;
    if (window == QLatin1String("shown")) activation.show();
    if (!window.isEmpty()) app.setActivationWindow(&activation, true);

    QObject::connect(&app, &QtSingleApplication::messageReceived, [&](const QString& text) {
        Say(QStringLiteral("received=") + text);
        // After the activation that the same message triggers.
        QTimer::singleShot(0, &app, [&] { Say(QStringLiteral("visible=%1").arg(activation.isVisible() ? 1 : 0)); });
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) app.quit();
    });
    Say(QStringLiteral("ready"));
    return app.exec();
}

int RunSecond(int argc, char** argv) {
    QtSingleApplication app(QString::fromUtf8(argv[2]), argc, argv);
    // As the programs do: a quit signal begins the process's shutdown.
    CQuitOnSignals quitOnSignals;
    quitOnSignals.setShutdownHook([] { CShutdownDeadline::Begin(kShutdownBudgetMillis); });
    const bool running = app.isRunning();
    Say(QStringLiteral("running=%1").arg(running ? 1 : 0));
    if (running) {
        if (argc >= 6) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[5])));
        const bool sent = app.sendMessage(QString::fromUtf8(argv[3]), std::atoi(argv[4]));
        Say(QStringLiteral("sent=%1").arg(sent ? 1 : 0));
    }
    quitOnSignals.setShutdownHook(nullptr);
    return 0;
}

int RunConnect(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocalSocket socket;
    socket.connectToServer(QString::fromUtf8(argv[2]));
    const bool connected = socket.waitForConnected(5000);
    Say(QStringLiteral("connected=%1").arg(connected ? 1 : 0));
    if (!connected) return 0;
    const QByteArray body = CSingleInstancePeer::qsDoIExist.toUtf8();
    uchar prefix[4];
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), prefix);
    socket.write(reinterpret_cast<const char*>(prefix), 4);
    socket.write(body);
    socket.waitForBytesWritten(5000);
    QByteArray reply;
    while (reply.size() < 3 && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(5000))) reply += socket.readAll();
    Say(QStringLiteral("acked=%1").arg(reply == "ack" ? 1 : 0));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareQtPlatform();
    if (argc >= 3 && std::strcmp(argv[1], "--tmp-base") == 0) {
        WinBaseTesting::SetTempPathBase(argv[2]);
        QtSingleApplicationTesting::SetFallbackBase(argv[2]);
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    if (argc >= 3 && std::strcmp(argv[1], "first") == 0) return RunFirst(argc, argv);
    if (argc >= 5 && std::strcmp(argv[1], "second") == 0) return RunSecond(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "connect") == 0) return RunConnect(argc, argv);
    std::fprintf(
        stderr,
        "usage: %s [--tmp-base DIR/] first ID [shown|hidden] | second ID TEXT TIMEOUT [DELAY] | connect SOCKET\n",
        argv[0]);
    return 2;
}
