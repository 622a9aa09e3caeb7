#include "QuitOnSignals.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "QueuedCall.h"

namespace {

int signalPipe_G[2] = {-1, -1};
// The process that installed the handler: a child forked by it (and not yet
// exec'd) inherits the handler and the pipe, and must not quit its parent.
pid_t ownPid_G = -1;
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
const int kSignalCount = sizeof kSignals / sizeof kSignals[0];
// Which of them have the handler (those not ignored at start), and what they
// had before it.
bool handled_G[kSignalCount] = {};
struct sigaction previous_G[kSignalCount];
// When the first quit signal came (CLOCK_MONOTONIC, ns), 0 before: the
// clean quit has begun.
std::atomic<long long> quitBegunNs_G{0};
static_assert(std::atomic<long long>::is_always_lock_free, "read and written in a signal handler");
// A SIGTERM or SIGINT within this time of the first signal came with it: a
// session's stop sends SIGTERM and SIGHUP at once, and the kernel hands
// pending signals over lowest number first, or to two threads at the same
// time, so its SIGTERM may be taken after its SIGHUP. A user's second kill
// or Ctrl-C, which ends the process, comes later than that.
const long long kSameMomentNs = 200LL * 1000 * 1000;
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

// The signal's default action: it is blocked in its handler and delivered
// once the handler returns. Async-signal-safe.
void TakeDefaultAction(int signal) {
    SetDisposition(signal, SIG_DFL);
    raise(signal);
}

// Async-signal-safe throughout.
void OnQuitSignal(int signal) {
    const int saved = errno;
    if (getpid() != ownPid_G) {
        // A forked child: the signal does to it what it would do without
        // the handler.
        TakeDefaultAction(signal);
        errno = saved;
        return;
    }
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nowNs = std::max(1LL, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    long long begunNs = 0;
    if (!quitBegunNs_G.compare_exchange_strong(begunNs, nowNs)) {
        // The quit has begun. A SIGHUP belongs to it, and so does a SIGTERM
        // or SIGINT that came with the first; a later one ends the process
        // at once.
        if (signal != SIGHUP && nowNs - begunNs >= kSameMomentNs) TakeDefaultAction(signal);
        errno = saved;
        return;
    }
    // A full pipe already holds a wake-up; the write may fail then.
    ssize_t written = write(signalPipe_G[1], &kQuitByte, 1);
    (void)written;
    errno = saved;
}

// A SIGHUP once the object has gone after a quit began: the quit runs on to
// the process's end, so it is dropped (a handler, not SIG_IGN, so that a
// program exec'd later gets the default action again), except in a forked
// child.
void DropAfterQuit(int signal) {
    const int saved = errno;
    if (getpid() != ownPid_G) TakeDefaultAction(signal);
    errno = saved;
}

// Installs the handler for every signal not ignored now, keeping what each
// had before.
void InstallHandlers() {
    quitBegunNs_G.store(0);
    for (int i = 0; i < kSignalCount; ++i) {
        handled_G[i] = false;
        if (sigaction(kSignals[i], nullptr, &previous_G[i]) != 0) continue;
        if (!(previous_G[i].sa_flags & SA_SIGINFO) && previous_G[i].sa_handler == SIG_IGN) continue;
        handled_G[i] = true;
        SetDisposition(kSignals[i], &OnQuitSignal);
    }
}

// Puts back what the handled signals had before the handler; once a quit
// has begun, SIGHUP stays with that quit.
void RestoreDispositions() {
    for (int i = 0; i < kSignalCount; ++i) {
        if (!handled_G[i]) continue;
        if (kSignals[i] == SIGHUP && quitBegunNs_G.load() != 0)
            SetDisposition(SIGHUP, &DropAfterQuit);
        else
            sigaction(kSignals[i], &previous_G[i], nullptr);
        handled_G[i] = false;
    }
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
    InstallHandlers();
    m_bActive = true;
}

CQuitOnSignals::~CQuitOnSignals() {
    if (!m_bActive) return;
    RestoreDispositions();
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
            PostQueuedCall(application, [] { QCoreApplication::quit(); });
    }
}
