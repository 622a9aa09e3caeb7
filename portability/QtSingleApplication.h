// One instance per program and per user, with a short text message from a
// later start to the running instance.
//
// Who is first is decided by a lock file: the process holding it is the
// running instance. A lock left behind by a process that no longer exists is
// taken over; the age of a lock never makes it stale. The running instance
// listens on a local socket that only its own user can reach; the lock file
// and the socket live in XDG_RUNTIME_DIR when it is set, otherwise in the
// user's private temporary folder, and their names carry the instance id and
// the user id.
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

    // True when another process holds this id. When it is false, this object
    // holds the lock and serves the socket, so later starts find it.
    bool isRunning();
    // Sends the text to the running instance and waits up to timeout ms
    // (negative: no limit) for its acknowledgement; true only when it came.
    // False at once when this process is the running instance.
    bool sendMessage(const QString& message, int timeout);

    QString id() const { return m_qsId; }
    // Full paths of the socket and the lock file for this id and user.
    QString socketPath() const { return m_qsSocketPath; }
    QString lockFilePath() const { return m_qsLockPath; }
    // The folder both live in: XDG_RUNTIME_DIR, else the private temporary folder.
    static QString runtimeDirectory();

signals:
    void messageReceived(const QString& message);

private slots:
    void onNewConnection();

private:
    void onReadyRead(QLocalSocket* socket);
    void dropConnection(QLocalSocket* socket);
    bool startServer();

    QString m_qsId;
    QString m_qsSocketPath;
    QString m_qsLockPath;
    std::unique_ptr<QLockFile> m_pLock;
    QLocalServer* m_pServer = nullptr;
    QList<QLocalSocket*> m_pendingSockets;
    bool m_bPrimary = false;
};

class QtSingleApplication : public QApplication {
    Q_OBJECT
public:
    QtSingleApplication(const QString& appId, int& argc, char** argv);
    ~QtSingleApplication() override;

    bool isRunning();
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
