/*
 * Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the Qt event loop. The handler only
 * writes a byte to a process-wide pipe; a notifier on its read end then runs onSignal from the
 * event loop, where Qt calls are allowed.
 */
#include "QuitOnSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

int signalPipe_G[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnQuitSignal(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up; the write may fail then.
    ssize_t written = write(signalPipe_G[1], &byte, 1);
    (void)written;
    errno = saved;
}

}  // namespace

CQuitOnSignals::CQuitOnSignals(QObject* parent) : QObject(parent) {
    if (signalPipe_G[0] >= 0) return;  // one per process
    // Non-blocking, so the handler cannot hang on a full pipe and onSignal's read loop ends once
    // the pipe is empty.
    if (pipe2(signalPipe_G, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe_G[0] = signalPipe_G[1] = -1;
        return;
    }
    m_pNotifier = new QSocketNotifier(signalPipe_G[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CQuitOnSignals::onSignal);
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) sigaction(s, &action, nullptr);
}

CQuitOnSignals::~CQuitOnSignals() {
    if (!m_pNotifier) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Restored before the pipe closes, or a late signal could write to a closed or reused
    // descriptor.
    for (int s : kSignals) sigaction(s, &action, nullptr);
    delete m_pNotifier;
    m_pNotifier = nullptr;
    close(signalPipe_G[0]);
    close(signalPipe_G[1]);
    signalPipe_G[0] = signalPipe_G[1] = -1;
}

void CQuitOnSignals::onSignal() {
    char bytes[64];
    while (read(signalPipe_G[0], bytes, sizeof bytes) > 0) {
    }
    QCoreApplication::quit();
}
