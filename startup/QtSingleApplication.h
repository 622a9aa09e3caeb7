// One instance per program and per user, with a short text message from a
// later start to the running instance.
//
// Who is first is decided by a lock file: the process holding it is the
// running instance. A lock left behind by a process that no longer exists is
// taken over; the age of a lock never makes it stale. The running instance
// listens on a local socket that only its own user can reach; the lock file
// and the socket live in XDG_RUNTIME_DIR when it is set, otherwise in one
// folder per user, "/tmp/qtsingleapp-<uid>", the same for every start of
// every program of that user; their names carry the instance id and the
// user id. That folder is made with mode 0700 when missing and used only
// when it is a real directory (lstat: not a link) owned by the user, a wider
// mode being tightened to 0700. When it cannot be used, no start becomes the
// running instance: QtSingleApplication::isRunning says why on standard
// error and ends the program with kUntrustedFolderExitCode.
//
// A message travels as one frame (a 4-byte big-endian byte count, then the
// UTF-8 text, at most kMaxMessageBytes). The running instance acknowledges
// only texts it expects (the program's "Do I exist"); for those it emits
// messageReceived. Anything else closes the connection unanswered.
#pragma once

#include <QApplication>
#include <QList>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QWidget;

// The single-instance logic without the application object: the lock, the
// server of the running instance and the sending side of a later start.
class CSingleInstancePeer : public QObject {
    Q_OBJECT
public:
    // The text a second start sends to the running instance.
    static const QString qsDoIExist;
    static const int kMaxMessageBytes = 4096;
    // At most this many connections are read at a time; more are closed.
    static const int kMaxPendingConnections = 8;
    // A connection that has not delivered its frame within this time is closed.
    static const int kConnectionTimeoutMs = 5000;

    explicit CSingleInstancePeer(const QString& appId, QObject* parent = nullptr);
    ~CSingleInstancePeer() override;

    // True when another process holds this id, and also when the folder
    // cannot be used (folderProblem): then no process becomes the running
    // instance. When it is false, this object holds the lock and serves the
    // socket, so later starts find it.
    bool isRunning();
    // Stops being the running instance: closes the server (pending
    // connections are dropped unanswered) and releases the lock, so that the
    // next start becomes the running instance. Nothing when this object is
    // not the running instance.
    void release();
    // Sends the text to the running instance and waits up to timeout ms
    // (negative: no limit) for its acknowledgement; true only when it came.
    // False at once when this process is the running instance or when the
    // folder cannot be used. Keeps to the process's shutdown deadline
    // (CShutdownDeadline, which a quit signal's hook begins): the wait ends
    // when the shutdown begins, and after it waits at most what is left of
    // its budget.
    bool sendMessage(const QString& message, int timeout);

    QString id() const { return m_qsId; }
    // Why the folder cannot be used (empty when it can).
    QString folderProblem() const { return m_qsFolderProblem; }
    // The folder both live in: XDG_RUNTIME_DIR, else the per-user folder,
    // made when missing. When that cannot be used, *problem (when given)
    // says why; otherwise it is cleared.
    static QString runtimeDirectory(QString* problem = nullptr);

signals:
    void messageReceived(const QString& message);

private slots:
    void onNewConnection();

private:
    // Reads the full paths of the socket and the lock file for this id and
    // user (tests/SingleInstancePeerTestAccess.h).
    friend class CSingleInstancePeerTesting;

    void onReadyRead(QLocalSocket* socket);
    void dropConnection(QLocalSocket* socket);
    bool startServer();

    QString m_qsId;
    QString m_qsSocketPath;
    QString m_qsLockPath;
    QString m_qsFolderProblem;
    std::unique_ptr<QLockFile> m_pLock;
    QLocalServer* m_pServer = nullptr;
    QList<QLocalSocket*> m_pendingSockets;
    bool m_bPrimary = false;
};

class QtSingleApplication : public QApplication {
    Q_OBJECT
public:
    // The exit status of a start whose single-instance folder cannot be used.
    static constexpr int kUntrustedFolderExitCode = 1;

    QtSingleApplication(const QString& appId, int& argc, char** argv);
    ~QtSingleApplication() override;

    // CSingleInstancePeer::isRunning; when the folder cannot be used, writes
    // why on standard error and ends the process with
    // kUntrustedFolderExitCode instead of returning.
    bool isRunning();
    // CSingleInstancePeer::release: a start from now on becomes the running
    // instance (the program is on its way out).
    void releaseInstance();
    bool sendMessage(const QString& message, int timeout = 5000);
    QString id() const;

    // The window that a received message brings forward (when activateOnMessage
    // is true). A window the program keeps hidden is never shown by this.
    void setActivationWindow(QWidget* window, bool activateOnMessage = true);
    QWidget* activationWindow() const;

public slots:
    // Restores a minimised activation window, raises and activates it; does
    // nothing when there is none or when it is hidden.
    void activateWindow();

signals:
    void messageReceived(const QString& message);

private:
    CSingleInstancePeer* m_pPeer;
    QPointer<QWidget> m_pActivationWindow;
};
