// Ends a Qt program cleanly on SIGTERM, SIGINT and SIGHUP (logout, Ctrl-C, a
// closed terminal), so that it leaves its event loop and runs its shutdown
// path instead of being killed.
//
// The handler only writes a byte to a pipe. A thread of its own reads the
// pipe: it runs the program's shutdown hook there, not on the GUI thread, so
// the hook can end a blocking request the GUI thread is waiting in wherever
// it is (start-up, an event, a chain of requests), and then asks the GUI
// thread's event loop to quit. A signal that comes before the event loop
// runs is kept: exec() then returns at once.
//
// Only the first signal begins the clean quit. A SIGHUP after it belongs to
// that quit and is dropped (a session's stop sends SIGHUP right after its
// SIGTERM), and so is a SIGTERM or SIGINT that comes with the first (within
// 0.2 s: the kernel may hand the session's SIGHUP over before its SIGTERM);
// a later SIGTERM or SIGINT (the user's remedy for a quit that is held up, a
// second kill or a Ctrl-C) ends the process at once with its default action.
// A signal that was ignored when the object was made (a program started
// under nohup, or by a shell that ignores it) stays ignored: no handler is
// installed for it. In a child forked by the program and not yet exec'd the
// handler acts as the default action.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class CQuitOnSignals {
public:
    // Installs the handlers; one object per process (a second one stays
    // inactive). Make it after the application object and before anything
    // that may block, so a signal during start-up is seen.
    CQuitOnSignals();
    // Puts back the dispositions the signals had before and ends the thread;
    // after a quit signal SIGHUP stays dropped until the process ends (the
    // quit is not over before then), while a program it execs gets the
    // default action.
    ~CQuitOnSignals();
    CQuitOnSignals(const CQuitOnSignals&) = delete;
    CQuitOnSignals& operator=(const CQuitOnSignals&) = delete;

    // False when the pipe, the thread or a handler could not be set up.
    bool isActive() const { return m_bActive; }

    // The hook runs once, at the first quit signal, on the signal thread,
    // before the event loop is asked to quit; it must not block. Set after a
    // quit signal came, it runs at once on the caller's thread. Setting
    // another (or none) waits for a running hook to return: clear it before
    // anything it touches goes.
    void setShutdownHook(std::function<void()> hook);

    // A quit signal has come.
    bool quitRequested() const { return m_bQuitRequested.load(); }

    // The application's event loop (QCoreApplication::exec), or 0 at once
    // when a quit signal has come already.
    int exec();

private:
    void run();

    bool m_bActive = false;
    std::atomic<bool> m_bQuitRequested{false};
    std::mutex m_HookMutex;
    std::function<void()> m_fnHook;
    bool m_bHookRan = false;  // under m_HookMutex
    std::thread m_Thread;
};
