#include "QuitOnSignals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

int signalPipe_G[2] = {-1, -1};
// The process that installed the handler: a child forked by it (and not yet
// exec'd) inherits the handler and the pipe, and must not quit its parent.
pid_t ownPid_G = -1;
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The bytes on the pipe: a quit signal, and the object going.
const char kQuitByte = 'q';
const char kStopByte = 's';

void SetDisposition(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void SetDispositions(void (*handler)(int)) {
    for (int s : kSignals) SetDisposition(s, handler);
}

// Async-signal-safe throughout.
void OnQuitSignal(int signal) {
    const int saved = errno;
    if (getpid() != ownPid_G) {
        // A forked child: the signal does to it what it would do without
        // the handler (it is blocked here and delivered once this returns).
        SetDisposition(signal, SIG_DFL);
        raise(signal);
        errno = saved;
        return;
    }
    // Only the first signal asks for a clean quit: a second one, when that
    // quit is held up, ends the process at once.
    SetDispositions(SIG_DFL);
    // A full pipe already holds a wake-up; the write may fail then.
    ssize_t written = write(signalPipe_G[1], &kQuitByte, 1);
    (void)written;
    errno = saved;
}

}  // namespace

CQuitOnSignals::CQuitOnSignals() {
    if (signalPipe_G[0] >= 0) return;  // one per process
    if (pipe2(signalPipe_G, O_CLOEXEC) != 0) {
        signalPipe_G[0] = signalPipe_G[1] = -1;
        return;
    }
    // The handler never blocks; the reading thread does.
    fcntl(signalPipe_G[1], F_SETFL, fcntl(signalPipe_G[1], F_GETFL) | O_NONBLOCK);
    try {
        m_Thread = std::thread(&CQuitOnSignals::run, this);
    } catch (...) {
        close(signalPipe_G[0]);
        close(signalPipe_G[1]);
        signalPipe_G[0] = signalPipe_G[1] = -1;
        return;
    }
    ownPid_G = getpid();
    SetDispositions(&OnQuitSignal);
    m_bActive = true;
}

CQuitOnSignals::~CQuitOnSignals() {
    if (!m_bActive) return;
    SetDispositions(SIG_DFL);
    // The thread reads the pipe in order: any quit byte before this one is
    // handled first.
    while (write(signalPipe_G[1], &kStopByte, 1) < 0 && errno == EINTR) {
    }
    m_Thread.join();
    close(signalPipe_G[0]);
    close(signalPipe_G[1]);
    signalPipe_G[0] = signalPipe_G[1] = -1;
}

void CQuitOnSignals::setShutdownHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(m_HookMutex);
    m_fnHook = std::move(hook);
    if (m_bQuitRequested.load() && !m_bHookRan && m_fnHook) {
        m_bHookRan = true;
        m_fnHook();
    }
}

int CQuitOnSignals::exec() {
    // A quit asked for before the loop ran may have met no loop to end
    // (quit() ends only loops that run), for example in an event handled
    // during start-up.
    if (m_bQuitRequested.load()) return 0;
    return QCoreApplication::exec();
}

void CQuitOnSignals::run() {
    for (;;) {
        char byte = 0;
        const ssize_t n = read(signalPipe_G[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == kStopByte) return;
        if (m_bQuitRequested.exchange(true)) continue;
        {
            std::lock_guard<std::mutex> guard(m_HookMutex);
            if (m_fnHook && !m_bHookRan) {
                m_bHookRan = true;
                m_fnHook();
            }
        }
        // Posted: the loop ends once the GUI thread is back in it, also when
        // it only starts later.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
}
