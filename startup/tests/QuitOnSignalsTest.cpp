// A quit signal ends the event loop, for each of the three signals, and the
// default disposition comes back afterwards; the program's shutdown hook runs
// off the GUI thread, also while the GUI thread is blocked; a signal that
// comes before the event loop runs still ends it; a second signal ends the
// process; a forked child is not the program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "QuitOnSignals.h"

namespace {

class QuitOnSignal : public ::testing::TestWithParam<int> {};

TEST_P(QuitOnSignal, EndsTheEventLoop) {
    {
        CQuitOnSignals quit;
        ASSERT_TRUE(quit.isActive());
        QTimer::singleShot(0, [] { raise(GetParam()); });
        EXPECT_EQ(quit.exec(), 0);
        EXPECT_TRUE(quit.quitRequested());
    }
    struct sigaction now {};
    sigaction(GetParam(), nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitOnSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// The GUI thread waits for the hook (as it would in a blocking request that
// only the hook can end): the hook runs on another thread, and the loop then
// ends.
TEST(QuitOnSignals, TheHookRunsOffTheGuiThreadWhileTheGuiThreadIsBlocked) {
    CQuitOnSignals quit;
    ASSERT_TRUE(quit.isActive());
    std::promise<std::thread::id> ran;
    std::future<std::thread::id> hook = ran.get_future();
    quit.setShutdownHook([&ran] { ran.set_value(std::this_thread::get_id()); });
    bool hookRanWhileBlocked = false;
    QTimer::singleShot(0, [&] {
        raise(SIGTERM);
        hookRanWhileBlocked = hook.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    EXPECT_EQ(quit.exec(), 0);
    ASSERT_TRUE(hookRanWhileBlocked);
    EXPECT_NE(hook.get(), std::this_thread::get_id());
    quit.setShutdownHook(nullptr);
}

// A signal during start-up: the quit posted meanwhile may even be handled
// before the loop runs (here by a processEvents), and exec still returns at
// once; a hook set after the signal runs when it is set.
TEST(QuitOnSignals, ASignalBeforeTheEventLoopRunsEndsItAtOnce) {
    CQuitOnSignals quit;
    ASSERT_TRUE(quit.isActive());
    raise(SIGINT);
    for (int i = 0; i < 1000 && !quit.quitRequested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(quit.quitRequested());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QCoreApplication::processEvents();
    int hookRuns = 0;
    quit.setShutdownHook([&hookRuns] { ++hookRuns; });
    EXPECT_EQ(hookRuns, 1);
    bool timedOut = false;
    QTimer::singleShot(5000, [&timedOut] {
        timedOut = true;
        QCoreApplication::quit();
    });
    EXPECT_EQ(quit.exec(), 0);
    EXPECT_FALSE(timedOut) << "the loop ran until a timer ended it";
    quit.setShutdownHook(nullptr);
    EXPECT_EQ(hookRuns, 1);
}

// The first signal asks for the clean quit; a second one, while that quit is
// held up (here nothing ever returns to the loop), ends the process at once
// with the signal's default action, for each of the three signals.
class SecondQuitSignal : public ::testing::TestWithParam<int> {};

TEST_P(SecondQuitSignal, EndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            CQuitOnSignals quit;
            if (!quit.isActive()) _exit(3);
            raise(signal);
            for (int i = 0; i < 1000 && !quit.quitRequested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!quit.quitRequested()) _exit(4);
            raise(signal);
            // Still here: the second signal was dropped.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            _exit(5);
        },
        ::testing::KilledBySignal(signal), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondQuitSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// A child forked by the program that has not run its exec yet gets the
// default action: SIGTERM ends the child, and the program does not quit.
TEST(QuitOnSignals, AForkedChildGetsTheDefaultActionAndTheProgramGoesOn) {
    CQuitOnSignals quit;
    ASSERT_TRUE(quit.isActive());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls in the child of a threaded process.
        raise(SIGTERM);
        _exit(7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "the child went on (exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(quit.quitRequested()) << "the child's signal quit the program";
}

}  // namespace
