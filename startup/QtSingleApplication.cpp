#include "QtSingleApplication.h"
#include "QtSingleApplicationTesting.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "ShutdownDeadline.h"

const QString CSingleInstancePeer::qsDoIExist = QStringLiteral("Do I exist");

namespace {

const QByteArray kAck("ack");
// Waits between connection attempts while the running instance starts its server.
const int kConnectRetryMs = 50;

// Texts the running instance acts on; every other text is refused unanswered.
bool IsExpectedMessage(const QString& text) { return text == CSingleInstancePeer::qsDoIExist; }

// The peer at the other end of a local socket runs as this process's user.
bool PeerIsSameUser(qintptr fd) {
    struct ucred cred = {};
    socklen_t len = sizeof(cred);
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return len == sizeof(cred) && cred.uid == geteuid();
}

// File-name part for an id: its letters and digits (at most 24), a hash of the
// whole id so that ids differing only in other characters stay apart, and the
// user id.
QString BaseName(const QString& appId) {
    QString readable;
    for (QChar c : appId) {
        if (readable.size() >= 24) break;
        if (c.unicode() < 128 && c.isLetterOrNumber()) readable.append(c);
    }
    const QByteArray hash = QCryptographicHash::hash(appId.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("qtsingleapp-%1-%2-%3")
        .arg(readable, QString::fromLatin1(hash), QString::number(static_cast<qulonglong>(geteuid())));
}

std::mutex fallbackBaseMutex_G;
std::string fallbackBase_G = "/tmp/";

// The per-user folder used without XDG_RUNTIME_DIR. Every start of the user
// must find the same one, so it has one name: a folder that cannot be used
// is reported, never replaced by another.
std::string FallbackFolder() {
    std::lock_guard<std::mutex> lock(fallbackBaseMutex_G);
    return fallbackBase_G + "qtsingleapp-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

// Makes the folder (0700) when missing and checks that it is a real
// directory of this user with mode 0700, tightening a wider mode through a
// descriptor of that same directory. Empty when it can be used, else why not.
QString PrepareFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot be made (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat linkStat;
    if (lstat(path.c_str(), &linkStat) != 0)
        return QStringLiteral("cannot be examined (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(linkStat.st_mode)) return QStringLiteral("is a symbolic link");
    if (!S_ISDIR(linkStat.st_mode)) return QStringLiteral("is not a directory");
    if (linkStat.st_uid != geteuid())
        return QStringLiteral("belongs to user %1").arg(static_cast<qulonglong>(linkStat.st_uid));
    if ((linkStat.st_mode & 07777) == 0700) return QString();
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return QStringLiteral("cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat fdStat;
    const bool same = fstat(fd, &fdStat) == 0 && fdStat.st_dev == linkStat.st_dev && fdStat.st_ino == linkStat.st_ino;
    const bool tightened = same && fchmod(fd, 0700) == 0;
    close(fd);
    if (!same) return QStringLiteral("changed while it was examined");
    if (!tightened) return QStringLiteral("is open to other users and cannot be made private");
    return QString();
}

}  // namespace

namespace QtSingleApplicationTesting {
void SetFallbackBase(const char* base) {
    std::lock_guard<std::mutex> lock(fallbackBaseMutex_G);
    fallbackBase_G = base ? base : "/tmp/";
}
}  // namespace QtSingleApplicationTesting

QString CSingleInstancePeer::runtimeDirectory(QString* problem) {
    if (problem) problem->clear();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/')) {
        QString dir = QString::fromLocal8Bit(runtime);
        while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
        return dir;
    }
    const std::string folder = FallbackFolder();
    const QString why = PrepareFolder(folder);
    if (problem) *problem = why;
    return QString::fromLocal8Bit(folder.c_str());
}

CSingleInstancePeer::CSingleInstancePeer(const QString& appId, QObject* parent) : QObject(parent), m_qsId(appId) {
    const QString folder = runtimeDirectory(&m_qsFolderProblem);
    if (!m_qsFolderProblem.isEmpty()) m_qsFolderProblem = QStringLiteral("%1 %2").arg(folder, m_qsFolderProblem);
    const QString base = folder + QLatin1Char('/') + BaseName(appId);
    m_qsSocketPath = base;
    m_qsLockPath = base + QStringLiteral(".lock");
}

CSingleInstancePeer::~CSingleInstancePeer() { release(); }

void CSingleInstancePeer::release() {
    // The connections are the server's children: they go first.
    for (QLocalSocket* socket : m_pendingSockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_pendingSockets.clear();
    if (m_pServer) {
        // Also removes the socket file.
        m_pServer->close();
        delete m_pServer;
        m_pServer = nullptr;
    }
    // The lock goes last: until then no later start can take over the socket name.
    m_pLock.reset();
    m_bPrimary = false;
}

bool CSingleInstancePeer::isRunning() {
    if (m_bPrimary) return false;
    // A folder that cannot be used holds no lock this process could trust:
    // it does not become a second running instance.
    if (!m_qsFolderProblem.isEmpty()) return true;
    if (!m_pLock) {
        m_pLock = std::make_unique<QLockFile>(m_qsLockPath);
        // Only a holder that no longer exists makes a lock stale, never its age.
        m_pLock->setStaleLockTime(0);
    }
    if (!m_pLock->tryLock(0)) return true;
    m_bPrimary = true;
    if (!startServer()) qWarning("QtSingleApplication: cannot listen on %s", qPrintable(m_qsSocketPath));
    return false;
}

bool CSingleInstancePeer::startServer() {
    // Holding the lock, no other instance of this user and id can be serving
    // the name: a socket file left there is from one that ended without cleaning up.
    QLocalServer::removeServer(m_qsSocketPath);
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    m_pServer->setMaxPendingConnections(kMaxPendingConnections);
    connect(m_pServer, &QLocalServer::newConnection, this, &CSingleInstancePeer::onNewConnection);
    return m_pServer->listen(m_qsSocketPath);
}

void CSingleInstancePeer::onNewConnection() {
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        if (m_pendingSockets.size() >= kMaxPendingConnections || !PeerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_pendingSockets.append(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { dropConnection(socket); });
        QTimer::singleShot(kConnectionTimeoutMs, socket, [this, socket] { dropConnection(socket); });
        if (socket->bytesAvailable() > 0) onReadyRead(socket);
    }
}

void CSingleInstancePeer::dropConnection(QLocalSocket* socket) {
    if (!m_pendingSockets.removeOne(socket)) return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void CSingleInstancePeer::onReadyRead(QLocalSocket* socket) {
    if (!m_pendingSockets.contains(socket)) return;
    if (socket->bytesAvailable() < 4) return;
    uchar prefix[4];
    if (socket->peek(reinterpret_cast<char*>(prefix), 4) != 4) return;
    const quint32 length = qFromBigEndian<quint32>(prefix);
    if (length == 0 || length > static_cast<quint32>(kMaxMessageBytes)) {
        dropConnection(socket);
        return;
    }
    if (socket->bytesAvailable() < 4 + static_cast<qint64>(length)) return;
    socket->read(4);
    const QByteArray bytes = socket->read(length);
    const QString text = QString::fromUtf8(bytes);
    // Bytes that are not valid UTF-8 do not survive the round trip.
    if (text.toUtf8() != bytes || !IsExpectedMessage(text)) {
        dropConnection(socket);
        return;
    }
    socket->write(kAck);
    socket->flush();
    m_pendingSockets.removeOne(socket);
    socket->disconnect(this);
    socket->disconnectFromServer();
    socket->deleteLater();
    emit messageReceived(text);
}

bool CSingleInstancePeer::sendMessage(const QString& message, int timeout) {
    if (!m_qsFolderProblem.isEmpty() || !isRunning()) return false;
    const QByteArray body = message.toUtf8();
    if (body.isEmpty() || body.size() > kMaxMessageBytes) return false;

    // A wait on a peer like any other: the process's shutdown (a quit
    // signal's hook begins it) ends it at once and bounds one that starts
    // after it, also when the running instance never answers. Made after
    // the socket, the wait goes first: it lets go of the descriptor, which
    // it may shut down, before the socket closes it.
    QLocalSocket socket;
    CShutdownDeadline::CWait wait;
    unsigned int bound = timeout < 0 ? std::numeric_limits<unsigned int>::max() : static_cast<unsigned int>(timeout);
    if (!wait.Start(bound)) return false;
    if (bound != std::numeric_limits<unsigned int>::max())
        timeout = static_cast<int>(std::min<unsigned int>(bound, std::numeric_limits<int>::max()));

    QElapsedTimer clock;
    clock.start();
    auto remaining = [&]() -> int {
        if (timeout < 0) return -1;
        return static_cast<int>(qMax<qint64>(0, timeout - clock.elapsed()));
    };
    // Until the socket is connected the shutdown has no descriptor to shut
    // down: the connection is waited for in short steps.
    auto step = [&]() -> int {
        const int left = remaining();
        return left < 0 ? kConnectRetryMs : qMin(left, kConnectRetryMs);
    };

    for (;;) {
        if (wait.Ended()) return false;
        if (socket.state() == QLocalSocket::UnconnectedState) socket.connectToServer(m_qsSocketPath);
        if (socket.state() == QLocalSocket::ConnectedState || socket.waitForConnected(step())) break;
        // The running instance may hold the lock and not listen yet.
        if (remaining() == 0) return false;
        if (socket.state() == QLocalSocket::UnconnectedState) QThread::msleep(static_cast<unsigned long>(step()));
    }
    if (!PeerIsSameUser(socket.socketDescriptor())) return false;
    // From here on the shutdown shuts the socket down, which ends the waits
    // on it at once.
    wait.WatchSocket(static_cast<int>(socket.socketDescriptor()));

    uchar prefix[4];
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), prefix);
    socket.write(reinterpret_cast<const char*>(prefix), 4);
    socket.write(body);
    bool written = true;
    while (written && socket.bytesToWrite() > 0) written = socket.waitForBytesWritten(remaining());
    QByteArray reply;
    while (written && reply.size() < kAck.size()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remaining())) break;
        reply.append(socket.read(kAck.size() - reply.size()));
    }
    return written && reply == kAck && !wait.Stop();
}

// ---- QtSingleApplication ----

QtSingleApplication::QtSingleApplication(const QString& appId, int& argc, char** argv)
    : QApplication(argc, argv), m_pPeer(new CSingleInstancePeer(appId, this)) {
    connect(m_pPeer, &CSingleInstancePeer::messageReceived, this, &QtSingleApplication::messageReceived);
}

QtSingleApplication::~QtSingleApplication() = default;

bool QtSingleApplication::isRunning() {
    const QString problem = m_pPeer->folderProblem();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s: cannot tell whether another instance runs: the folder %s. Not starting.\n",
                     qPrintable(applicationName()), qPrintable(problem));
        std::fflush(stderr);
        std::exit(kUntrustedFolderExitCode);
    }
    return m_pPeer->isRunning();
}

void QtSingleApplication::releaseInstance() { m_pPeer->release(); }

bool QtSingleApplication::sendMessage(const QString& message, int timeout) {
    return m_pPeer->sendMessage(message, timeout);
}

QString QtSingleApplication::id() const { return m_pPeer->id(); }

void QtSingleApplication::setActivationWindow(QWidget* window, bool activateOnMessage) {
    m_pActivationWindow = window;
    disconnect(m_pPeer, &CSingleInstancePeer::messageReceived, this, &QtSingleApplication::activateWindow);
    if (activateOnMessage) {
        connect(m_pPeer, &CSingleInstancePeer::messageReceived, this, &QtSingleApplication::activateWindow);
    }
}

QWidget* QtSingleApplication::activationWindow() const { return m_pActivationWindow.data(); }

void QtSingleApplication::activateWindow() {
    QWidget* window = m_pActivationWindow.data();
    // A window the program keeps hidden (a background program's host window)
    // stays hidden.
    if (!window || !window->isVisible()) return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}
