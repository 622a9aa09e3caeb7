// The single-instance component: lock, names, message frames, and the real
// component in separate processes (first and later starts, a killed first
// instance, a frozen one and a quit signal while a later start waits for it,
// retries its connect beside a lock without a listener, or has not asked
// yet when its budget is spent, a client of another user, folders another user left
// where the per-user folder goes without XDG_RUNTIME_DIR, the activation
// window).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PrivateNamespaces.h"
#include "QtSingleApplication.h"
#include "QtSingleApplicationTesting.h"
#include "SingleInstancePeerTestAccess.h"
#include "TestEnv.h"
#include "WinBase.h"

// Readable values in failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

std::atomic<int> g_idCounter{0};
QString UniqueId(const char* tag) {
    return QStringLiteral("Single Test %1 %2 %3").arg(QLatin1String(tag)).arg(getpid()).arg(++g_idCounter);
}

// Runs the GUI thread's events until done() holds or the bound passes.
bool SpinUntil(const std::function<bool()>& done, int boundMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Runs work on another thread while this thread serves events (the running
// instance's server lives here); returns work's result.
template <typename T>
T WhileServing(std::function<T()> work) {
    std::future<T> result = std::async(std::launch::async, std::move(work));
    SpinUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
    return result.get();
}

QByteArray Frame(const QByteArray& body) {
    uchar prefix[4];
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), prefix);
    return QByteArray(reinterpret_cast<const char*>(prefix), 4) + body;
}

// Writes raw bytes to the socket and reports whether "ack" came back.
bool SendRaw(const QString& path, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000)) return false;
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    QByteArray reply;
    while (reply.size() < 3 && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(5000))) reply += socket.readAll();
    return reply == "ack";
}

TEST(SingleInstancePeer, NamesCarryIdAndUserUnderTheRuntimeFolder) {
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    CSingleInstancePeer a(QStringLiteral("ORNEX Dockmenu Instance"));
    CSingleInstancePeer b(QStringLiteral("ORNEX-Dockmenu-Instance"));
    EXPECT_EQ(QFileInfo(CSingleInstancePeerTesting::SocketPath(a)).path(), runtime);
    EXPECT_TRUE(CSingleInstancePeerTesting::SocketPath(a).endsWith(QStringLiteral("-%1").arg(geteuid()))) << CSingleInstancePeerTesting::SocketPath(a).toStdString();
    EXPECT_TRUE(CSingleInstancePeerTesting::SocketPath(a).contains(QStringLiteral("ORNEXDockmenuInstance")));
    EXPECT_EQ(CSingleInstancePeerTesting::LockFilePath(a), CSingleInstancePeerTesting::SocketPath(a) + QStringLiteral(".lock"));
    // Same letters, different ids: different names.
    EXPECT_NE(CSingleInstancePeerTesting::SocketPath(a), CSingleInstancePeerTesting::SocketPath(b));
}

// Without XDG_RUNTIME_DIR: one folder per user, the same for every start,
// made private; a folder that cannot be used is reported, not replaced.
TEST(SingleInstancePeer, WithoutRuntimeFolderOneFolderPerUser) {
    const std::string base = testenv::MakeTempDir("tmpbase") + "/";
    struct SRestore {
        QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        ~SRestore() {
            qputenv("XDG_RUNTIME_DIR", runtime);
            QtSingleApplicationTesting::SetFallbackBase(nullptr);
        }
    } restore;
    QtSingleApplicationTesting::SetFallbackBase(base.c_str());
    qunsetenv("XDG_RUNTIME_DIR");
    const QString expected = QString::fromStdString(base) + QStringLiteral("qtsingleapp-%1").arg(geteuid());
    QString problem = QStringLiteral("not asked");
    const QString dir = CSingleInstancePeer::runtimeDirectory(&problem);
    // Stops here otherwise: what follows changes the folder.
    ASSERT_EQ(dir, expected);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    struct stat st = {};
    ASSERT_EQ(lstat(dir.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A wider mode of the user's own folder is tightened; the name stays.
    ASSERT_EQ(chmod(dir.toLocal8Bit().constData(), 0755), 0);
    EXPECT_EQ(CSingleInstancePeerTesting::SocketPath(CSingleInstancePeer(QStringLiteral("x"))).section(QLatin1Char('/'), 0, -2), expected);
    ASSERT_EQ(lstat(dir.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Something else under that name: reported, and no other folder is taken.
    ASSERT_EQ(rmdir(dir.toLocal8Bit().constData()), 0);
    ASSERT_TRUE(testenv::WriteFile(dir.toStdString(), "x"));
    CSingleInstancePeer blocked(QStringLiteral("x"));
    EXPECT_EQ(blocked.folderProblem(), expected + QStringLiteral(" is not a directory"));
    EXPECT_TRUE(blocked.isRunning());
    EXPECT_FALSE(blocked.sendMessage(CSingleInstancePeer::qsDoIExist, 1000));
}

TEST(SingleInstancePeer, FirstHoldsTheIdAndALaterOneTakesItOver) {
    const QString id = UniqueId("hold");
    auto first = std::make_unique<CSingleInstancePeer>(id);
    EXPECT_FALSE(first->isRunning());
    EXPECT_FALSE(first->isRunning());  // asking again keeps it the running instance
    CSingleInstancePeer second(id);
    EXPECT_TRUE(second.isRunning());
    first.reset();
    EXPECT_FALSE(second.isRunning());
    CSingleInstancePeer third(id);
    EXPECT_TRUE(third.isRunning());
    // Released while the object lives on (a program on its way out): the
    // next one takes over, and its socket is the one served.
    second.release();
    CSingleInstancePeer fourth(id);
    EXPECT_FALSE(fourth.isRunning());
    EXPECT_TRUE(third.isRunning());
}

TEST(SingleInstancePeer, TheRunningInstanceSendsNothing) {
    CSingleInstancePeer only(UniqueId("only"));
    EXPECT_FALSE(only.sendMessage(CSingleInstancePeer::qsDoIExist, 1000));
}

struct MessageCase {
    const char* name;
    QString text;
    bool acknowledged;
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }
class SingleInstanceMessages : public ::testing::TestWithParam<MessageCase> {};
TEST_P(SingleInstanceMessages, OnlyExpectedTextsAreAcknowledgedAndReported) {
    const QString id = UniqueId("msg");
    CSingleInstancePeer first(id);
    ASSERT_FALSE(first.isRunning());
    QStringList received;
    QObject::connect(&first, &CSingleInstancePeer::messageReceived, [&](const QString& t) { received << t; });
    const QString text = GetParam().text;
    const bool sent = WhileServing<bool>([id, text] {
        CSingleInstancePeer later(id);
        return later.isRunning() && later.sendMessage(text, 2000);
    });
    EXPECT_EQ(sent, GetParam().acknowledged);
    SpinUntil([&] { return !received.isEmpty(); }, GetParam().acknowledged ? 10000 : 200);
    if (GetParam().acknowledged) {
        EXPECT_EQ(received, QStringList{text});
    } else {
        EXPECT_TRUE(received.isEmpty());
    }
}
INSTANTIATE_TEST_SUITE_P(Texts, SingleInstanceMessages, ::testing::Values(
    MessageCase{"DoIExist", QStringLiteral("Do I exist"), true},
    MessageCase{"OtherText", QStringLiteral("Hello"), false},
    MessageCase{"TrailingBlank", QStringLiteral("Do I exist "), false},
    MessageCase{"Lowercase", QStringLiteral("do i exist"), false},
    MessageCase{"Empty", QString(), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct FrameCase {
    const char* name;
    QByteArray bytes;
    bool acknowledged;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
class SingleInstanceFrames : public ::testing::TestWithParam<FrameCase> {};
TEST_P(SingleInstanceFrames, BoundedFramesOnly) {
    const QString id = UniqueId("frame");
    CSingleInstancePeer first(id);
    ASSERT_FALSE(first.isRunning());
    int received = 0;
    QObject::connect(&first, &CSingleInstancePeer::messageReceived, [&] { ++received; });
    const QString path = CSingleInstancePeerTesting::SocketPath(first);
    const QByteArray bytes = GetParam().bytes;
    EXPECT_EQ(WhileServing<bool>([path, bytes] { return SendRaw(path, bytes); }), GetParam().acknowledged);
    // A refused frame leaves the server working for the next sender.
    EXPECT_TRUE(WhileServing<bool>([path] { return SendRaw(path, Frame("Do I exist")); }));
    SpinUntil([&] { return received == (GetParam().acknowledged ? 2 : 1); });
    SpinUntil([] { return false; }, 50);
    EXPECT_EQ(received, GetParam().acknowledged ? 2 : 1);
}
INSTANTIATE_TEST_SUITE_P(Frames, SingleInstanceFrames, ::testing::Values(
    FrameCase{"Valid", Frame("Do I exist"), true},
    FrameCase{"ValidWithTrailingBytes", Frame("Do I exist") + "xyz", true},
    FrameCase{"LengthTooLarge", QByteArray("\x7f\xff\xff\xff", 4) + "Do I exist", false},
    FrameCase{"LengthJustOverBound", Frame(QByteArray(CSingleInstancePeer::kMaxMessageBytes + 1, 'a')), false},
    FrameCase{"LengthZero", QByteArray(4, '\0'), false},
    FrameCase{"InvalidUtf8", Frame("Do I exist\xff"), false},
    FrameCase{"CutShort", Frame("Do I exist").left(8), false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the component in separate processes ----

// runtimeDir: XDG_RUNTIME_DIR of the process; kNoRuntimeDir leaves it unset,
// and an empty text keeps the test's own.
const QString kNoRuntimeDir = QStringLiteral("-");

class PeerProcess : public QProcess {
public:
    explicit PeerProcess(const QString& runtimeDir = QString(), uid_t uid = 0, gid_t gid = 0)
        : m_uid(uid), m_gid(gid) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (runtimeDir == kNoRuntimeDir)
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else if (!runtimeDir.isEmpty())
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        setProcessEnvironment(env);
        setProgram(QStringLiteral(SINGLEAPP_PEER));
        setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~PeerProcess() override {
        if (state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(processId()), SIGCONT);
            closeWriteChannel();
            if (!waitForFinished(5000)) {
                kill();
                waitForFinished(5000);
            }
        }
    }
    bool Run(const QStringList& args) {
        setArguments(args);
        start();
        return waitForStarted(10000);
    }
    // The value of the next line "key=..." (lines with other keys are kept);
    // a null string when none comes within the bound.
    QString Value(const QString& key, int boundMs = 15000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            for (int i = 0; i < m_lines.size(); ++i) {
                if (m_lines[i] == key || m_lines[i].startsWith(key + QLatin1Char('='))) {
                    const QString line = m_lines.takeAt(i);
                    return line == key ? QStringLiteral("") : line.mid(key.size() + 1);
                }
            }
            const int left = boundMs - static_cast<int>(clock.elapsed());
            if (left <= 0) return QString();
            if (!canReadLine() && !waitForReadyRead(qMin(left, 200)) && state() == QProcess::NotRunning &&
                !canReadLine())
                return QString();
            while (canReadLine()) m_lines << QString::fromUtf8(readLine()).trimmed();
        }
    }

protected:
    void setupChildProcess() override {
        if (m_uid == 0) return;
        // In the forked child before exec: only async-signal-safe calls.
        if (setgroups(0, nullptr) != 0 || setgid(m_gid) != 0 || setuid(m_uid) != 0) _exit(126);
    }

private:
    uid_t m_uid;
    gid_t m_gid;
    QStringList m_lines;
};

// A later start with the text; returns its "running" and "sent" values.
std::pair<QString, QString> SecondStart(const QString& id, const QString& text, int timeout,
                                        const QString& runtime = QString()) {
    PeerProcess second(runtime);
    if (!second.Run({QStringLiteral("second"), id, text, QString::number(timeout)})) return {};
    const QString running = second.Value(QStringLiteral("running"));
    const QString sent = running == QLatin1String("1") ? second.Value(QStringLiteral("sent"), 60000) : QString();
    second.waitForFinished(10000);
    return {running, sent};
}

TEST(SingleApplicationProcesses, SecondStartIsAcknowledgedAndFirstReceives) {
    const QString id = UniqueId("two");
    PeerProcess first;
    ASSERT_TRUE(first.Run({QStringLiteral("first"), id}));
    ASSERT_EQ(first.Value(QStringLiteral("running")), QStringLiteral("0"));
    ASSERT_FALSE(first.Value(QStringLiteral("ready")).isNull());
    const auto result = SecondStart(id, QStringLiteral("Do I exist"), 5000);
    EXPECT_EQ(result.first, QStringLiteral("1"));
    EXPECT_EQ(result.second, QStringLiteral("1"));
    EXPECT_EQ(first.Value(QStringLiteral("received")), QStringLiteral("Do I exist"));
}

TEST(SingleApplicationProcesses, NoListeningInstanceMeansFalseAfterTheTimeOut) {
    const QString id = UniqueId("nolisten");
    // This process holds the id's lock but serves no socket.
    QLockFile lock(CSingleInstancePeerTesting::LockFilePath(CSingleInstancePeer(id)));
    ASSERT_TRUE(lock.tryLock(0));
    const auto result = SecondStart(id, QStringLiteral("Do I exist"), 300);
    EXPECT_EQ(result.first, QStringLiteral("1"));
    EXPECT_EQ(result.second, QStringLiteral("0"));
}

TEST(SingleApplicationProcesses, FrozenInstanceDoesNotAcknowledge) {
    const QString id = UniqueId("frozen");
    PeerProcess first;
    ASSERT_TRUE(first.Run({QStringLiteral("first"), id}));
    ASSERT_FALSE(first.Value(QStringLiteral("ready")).isNull());
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGSTOP), 0);
    const auto frozen = SecondStart(id, QStringLiteral("Do I exist"), 500);
    ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
    EXPECT_EQ(frozen.first, QStringLiteral("1"));
    EXPECT_EQ(frozen.second, QStringLiteral("0"));
    // Thawed, it answers the next start.
    EXPECT_EQ(SecondStart(id, QStringLiteral("Do I exist"), 5000).second, QStringLiteral("1"));
}

// A later start waiting for the answer of a running instance that is
// stopped ends within 3 s of a quit signal (its wait keeps to the shutdown
// the signal's hook begins), for a kill and for a hang-up; so do its connect
// retries beside an instance that does not listen, and a start that would
// ask after the budget is spent does not ask.
class SecondStartQuitSignal : public ::testing::TestWithParam<int> {};

// A later start asking with the time-out, sent the signal half a second
// after it found the running instance (waiting for it by then), ends within
// 3 s of the signal, normally and saying it was not answered.
void SignalWhileWaiting(const QString& id, int timeoutMs, int signal, const char* stillWaiting) {
    PeerProcess second;
    ASSERT_TRUE(
        second.Run({QStringLiteral("second"), id, QStringLiteral("Do I exist"), QString::number(timeoutMs)}));
    ASSERT_EQ(second.Value(QStringLiteral("running")), QStringLiteral("1"));
    QThread::msleep(500);
    ASSERT_EQ(second.state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(second.processId()), signal), 0);
    EXPECT_TRUE(second.waitForFinished(3000)) << stillWaiting;
    EXPECT_EQ(second.Value(QStringLiteral("sent"), timeoutMs), QStringLiteral("0"));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
}

TEST_P(SecondStartQuitSignal, EndsTheWaitForAStoppedInstance) {
    const QString id = UniqueId("stopped");
    PeerProcess first;
    ASSERT_TRUE(first.Run({QStringLiteral("first"), id}));
    ASSERT_FALSE(first.Value(QStringLiteral("ready")).isNull());
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGSTOP), 0);
    SignalWhileWaiting(id, 5000, GetParam(), "still waiting 3 s after the signal");
    ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
}

// Beside a first instance that holds the lock and serves no socket, a later
// start retries its connect until its time-out (20 s here); the quit signal
// ends the retries, and the start says it was not answered.
TEST_P(SecondStartQuitSignal, EndsTheConnectRetriesBesideALockWithoutListener) {
    const QString id = UniqueId("nolisten-quit");
    QLockFile lock(CSingleInstancePeerTesting::LockFilePath(CSingleInstancePeer(id)));
    ASSERT_TRUE(lock.tryLock(0));
    SignalWhileWaiting(id, 20000, GetParam(), "still retrying its connect 3 s after the signal");
}

// A later start that the quit signal reaches before it asks (held up 2.5 s
// after it found the running instance), and that would ask only once the
// signal's budget (1 s in the peer) is spent, does not ask: the running
// instance receives nothing, and the start says it was not answered.
TEST_P(SecondStartQuitSignal, DoesNotAskOnceTheBudgetIsSpent) {
    const QString id = UniqueId("late-ask");
    PeerProcess first;
    ASSERT_TRUE(first.Run({QStringLiteral("first"), id}));
    ASSERT_FALSE(first.Value(QStringLiteral("ready")).isNull());
    PeerProcess second;
    ASSERT_TRUE(second.Run(
        {QStringLiteral("second"), id, QStringLiteral("Do I exist"), QStringLiteral("5000"), QStringLiteral("2500")}));
    ASSERT_EQ(second.Value(QStringLiteral("running")), QStringLiteral("1"));
    ASSERT_EQ(::kill(static_cast<pid_t>(second.processId()), GetParam()), 0);
    EXPECT_EQ(second.Value(QStringLiteral("sent"), 15000), QStringLiteral("0"));
    EXPECT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 0);
    // A question asked would have been received by now; none was.
    EXPECT_TRUE(first.Value(QStringLiteral("received"), 1000).isNull()) << "the running instance was asked";
    // The neighbour: a later start with its budget not spent asks, and the
    // running instance answers.
    EXPECT_EQ(SecondStart(id, QStringLiteral("Do I exist"), 5000).second, QStringLiteral("1"));
    EXPECT_EQ(first.Value(QStringLiteral("received")), QStringLiteral("Do I exist"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondStartQuitSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

TEST(SingleApplicationProcesses, StaleLockOfAKilledInstanceIsTakenOver) {
    const QString id = UniqueId("stale");
    QString lockPath;
    {
        PeerProcess first;
        ASSERT_TRUE(first.Run({QStringLiteral("first"), id}));
        lockPath = first.Value(QStringLiteral("lock"));
        ASSERT_FALSE(first.Value(QStringLiteral("ready")).isNull());
        first.kill();  // SIGKILL: nothing is cleaned up
        ASSERT_TRUE(first.waitForFinished(10000));
    }
    ASSERT_TRUE(QFileInfo::exists(lockPath)) << "the killed instance's lock should be left behind";
    PeerProcess next;
    ASSERT_TRUE(next.Run({QStringLiteral("first"), id}));
    EXPECT_EQ(next.Value(QStringLiteral("running")), QStringLiteral("0"));
    ASSERT_FALSE(next.Value(QStringLiteral("ready")).isNull());
    EXPECT_EQ(SecondStart(id, QStringLiteral("Do I exist"), 5000).second, QStringLiteral("1"));
    EXPECT_EQ(next.Value(QStringLiteral("received")), QStringLiteral("Do I exist"));
}

TEST(SingleApplicationProcesses, AnotherUserCannotConnect) {
    if (!testenv::MayActAsOtherUsers()) GTEST_SKIP() << "needs root to start a child as another user";
    const struct passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    // A runtime folder every user may enter, so that only the socket's own
    // permission stands between the other user and the instance.
    QByteArray tmpl("/tmp/singleapp-shared-XXXXXX");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const QString shared = QString::fromLocal8Bit(tmpl);
    ASSERT_EQ(chmod(tmpl.constData(), 0755), 0);
    {
        const QString id = UniqueId("user");
        PeerProcess first(shared);
        ASSERT_TRUE(first.Run({QStringLiteral("first"), id}));
        const QString socket = first.Value(QStringLiteral("socket"));
        ASSERT_TRUE(socket.startsWith(shared));
        ASSERT_FALSE(first.Value(QStringLiteral("ready")).isNull());

        PeerProcess other(shared, nobody->pw_uid, nobody->pw_gid);
        ASSERT_TRUE(other.Run({QStringLiteral("connect"), socket}));
        const QString connected = other.Value(QStringLiteral("connected"));
        if (connected.isNull() && other.exitCode() == 126) GTEST_SKIP() << "cannot switch to user nobody";
        EXPECT_EQ(connected, QStringLiteral("0"));

        // The same plain client as this user gets through: the path is right.
        PeerProcess same(shared);
        ASSERT_TRUE(same.Run({QStringLiteral("connect"), socket}));
        EXPECT_EQ(same.Value(QStringLiteral("connected")), QStringLiteral("1"));
        EXPECT_EQ(same.Value(QStringLiteral("acked")), QStringLiteral("1"));
        EXPECT_EQ(first.Value(QStringLiteral("received")), QStringLiteral("Do I exist"));
    }
    QDir(shared).removeRecursively();
}

// Without XDG_RUNTIME_DIR, whatever another user left under /tmp (here a
// private base standing for it): a second start gives way to the first, or
// both refuse with a reason on standard error and a non-zero status; never
// do two run.
struct FallbackCase {
    const char* name;
    const char* planted;  // below the base: "login" (the user's login name) or "own" (the folder of the component)
    const char* kind;     // "other user's folder", "link"
    const char* refusal;  // what standard error says; null when the first runs and the second gives way
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }
class SingleApplicationFallbackFolder : public ::testing::TestWithParam<FallbackCase> {};
TEST_P(SingleApplicationFallbackFolder, NeverASecondInstance) {
    if (!testenv::MayActAsOtherUsers()) GTEST_SKIP() << "needs root to leave a folder of another user";
    const struct passwd* nobody = getpwnam("nobody");
    const struct passwd* self = getpwuid(geteuid());
    if (!nobody || !self) GTEST_SKIP() << "no user nobody";
    const std::string base = testenv::MakeTempDir("fallback") + "/";
    const std::string planted = base + (std::strcmp(GetParam().planted, "login") == 0
                                            ? std::string(self->pw_name)
                                            : "qtsingleapp-" + std::to_string(geteuid()));
    if (std::strcmp(GetParam().kind, "link") == 0) {
        const std::string target = testenv::MakeTempDir("linked");
        ASSERT_EQ(chmod(target.c_str(), 0700), 0);
        ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    } else {
        ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
        ASSERT_EQ(chmod(planted.c_str(), 0777), 0);
        ASSERT_EQ(chown(planted.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const QString id = UniqueId("fallback");
    const QStringList tmpBase = {QStringLiteral("--tmp-base"), QString::fromStdString(base)};

    PeerProcess first(kNoRuntimeDir);
    PeerProcess second(kNoRuntimeDir);
    if (GetParam().refusal) {
        for (PeerProcess* start : {&first, &second}) {
            start->setProcessChannelMode(QProcess::SeparateChannels);
            ASSERT_TRUE(start->Run(tmpBase + QStringList{QStringLiteral("first"), id}));
            ASSERT_TRUE(start->waitForFinished(15000));
            EXPECT_EQ(start->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(start->exitCode(), QtSingleApplication::kUntrustedFolderExitCode);
            const QString said = QString::fromUtf8(start->readAllStandardError());
            EXPECT_TRUE(said.contains(QString::fromStdString(planted) + QLatin1Char(' ') + GetParam().refusal))
                << said.toStdString();
            EXPECT_FALSE(QString::fromUtf8(start->readAllStandardOutput()).contains(QStringLiteral("running=")));
        }
    } else {
        ASSERT_TRUE(first.Run(tmpBase + QStringList{QStringLiteral("first"), id}));
        ASSERT_EQ(first.Value(QStringLiteral("running")), QStringLiteral("0"));
        ASSERT_FALSE(first.Value(QStringLiteral("ready")).isNull());
        ASSERT_TRUE(second.Run(tmpBase + QStringList{QStringLiteral("second"), id, QStringLiteral("Do I exist"),
                                                     QStringLiteral("5000")}));
        EXPECT_EQ(second.Value(QStringLiteral("running")), QStringLiteral("1"));
        EXPECT_EQ(second.Value(QStringLiteral("sent")), QStringLiteral("1"));
        EXPECT_EQ(first.Value(QStringLiteral("received")), QStringLiteral("Do I exist"));
    }
}
INSTANTIATE_TEST_SUITE_P(Planted, SingleApplicationFallbackFolder, ::testing::Values(
    FallbackCase{"LoginFolderOfAnotherUser", "login", "other user's folder", nullptr},
    FallbackCase{"OwnFolderOfAnotherUser", "own", "other user's folder", "belongs to user"},
    FallbackCase{"OwnFolderIsALink", "own", "link", "is a symbolic link"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ActivationCase {
    const char* name;
    const char* window;
    const char* visibleAfter;
};
void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.name; }
class SingleApplicationActivation : public ::testing::TestWithParam<ActivationCase> {};
TEST_P(SingleApplicationActivation, MessageNeverShowsAHiddenWindow) {
    const QString id = UniqueId("activate");
    PeerProcess first;
    ASSERT_TRUE(first.Run({QStringLiteral("first"), id, QLatin1String(GetParam().window)}));
    ASSERT_FALSE(first.Value(QStringLiteral("ready")).isNull());
    EXPECT_EQ(SecondStart(id, QStringLiteral("Do I exist"), 5000).second, QStringLiteral("1"));
    EXPECT_EQ(first.Value(QStringLiteral("received")), QStringLiteral("Do I exist"));
    EXPECT_EQ(first.Value(QStringLiteral("visible")), QLatin1String(GetParam().visibleAfter));
}
INSTANTIATE_TEST_SUITE_P(Windows, SingleApplicationActivation, ::testing::Values(
    ActivationCase{"Hidden", "hidden", "0"},
    ActivationCase{"Shown", "shown", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
