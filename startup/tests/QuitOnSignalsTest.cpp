// A quit signal ends the event loop, for each of the three signals, and the
// default disposition comes back afterwards; the program's shutdown hook runs
// off the GUI thread, also while the GUI thread is blocked; a signal that
// comes before the event loop runs still ends it; a second SIGTERM or SIGINT
// ends the process, a second SIGHUP belongs to the quit; a signal ignored at
// start stays ignored; a forked child is not the program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <signal.h>
#include <string.h>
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
    if (GetParam() != SIGHUP) {
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    } else {
        // Still the quit's until the process ends (SecondQuitSignal), but
        // caught, not ignored: a program exec'd now gets the default action.
        EXPECT_NE(now.sa_handler, SIG_IGN);
        EXPECT_NE(now.sa_handler, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitOnSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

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
    // Goes with the test: a timer left behind would end a later test's loop
    // and write to this frame after it has gone.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::quit();
    });
    bound.start(5000);
    EXPECT_EQ(quit.exec(), 0);
    EXPECT_FALSE(timedOut) << "the loop ran until a timer ended it";
    quit.setShutdownHook(nullptr);
    EXPECT_EQ(hookRuns, 1);
}

// Two quit signals, the second while the quit the first began is held up
// (here nothing returns to the loop until the second has come): a SIGTERM or
// SIGINT ends the process at once with its default action; a SIGHUP belongs
// to the quit that has begun (a session's stop sends SIGHUP right after its
// SIGTERM), which then ends cleanly with 0; so it does once the object has
// gone, in the last moments of the process; and a SIGTERM that comes right
// after the SIGHUP (the kernel may hand a session's pair over in that order)
// belongs to the quit too.
struct SSignalPair {
    const char* name;
    int first;
    int second;
    bool endsAtOnce;  // killed by the second; else the clean quit's 0
    bool afterTheObject;  // the second comes once the object has gone (the process's last moments)
    bool together;  // the second right after the first (a session's stop, its SIGTERM taken after its SIGHUP)
};
void PrintTo(const SSignalPair& c, std::ostream* os) { *os << c.name; }

const SSignalPair kSignalPairs[] = {
    {"TermThenInt", SIGTERM, SIGINT, true, false, false},
    {"HupThenTerm", SIGHUP, SIGTERM, true, false, false},
    {"TermThenTerm", SIGTERM, SIGTERM, true, false, false},
    {"IntThenInt", SIGINT, SIGINT, true, false, false},
    {"HupThenInt", SIGHUP, SIGINT, true, false, false},
    {"TermThenHup", SIGTERM, SIGHUP, false, false, false},
    {"IntThenHup", SIGINT, SIGHUP, false, false, false},
    {"HupThenHup", SIGHUP, SIGHUP, false, false, false},
    {"TermThenHupOnceTheObjectWent", SIGTERM, SIGHUP, false, true, false},
    {"TermThenIntOnceTheObjectWent", SIGTERM, SIGINT, true, true, false},
    {"HupAndTermTogether", SIGHUP, SIGTERM, false, false, true},
    {"TermAndHupTogether", SIGTERM, SIGHUP, false, false, true},
};

class SecondQuitSignal : public ::testing::TestWithParam<SSignalPair> {};

TEST_P(SecondQuitSignal, EndsAtOnceOrBelongsToTheQuit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SSignalPair& c = GetParam();
    auto ended = [&c](int status) {
        return c.endsAtOnce ? WIFSIGNALED(status) && WTERMSIG(status) == c.second
                            : WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_EXIT(
        {
            int result = -1;
            {
                CQuitOnSignals quit;
                if (!quit.isActive()) _exit(3);
                raise(c.first);
                if (c.together) raise(c.second);
                for (int i = 0; i < 1000 && !quit.quitRequested(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!quit.quitRequested()) _exit(4);
                // Well after the first: a user's second signal.
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                if (!c.afterTheObject && !c.together) {
                    raise(c.second);
                    // Time for a signal that ends the process to do so.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
                result = quit.exec();
            }
            if (c.afterTheObject) {
                raise(c.second);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            _exit(result == 0 ? 0 : 5);
        },
        ended, "");
}

INSTANTIATE_TEST_SUITE_P(Pairs, SecondQuitSignal, ::testing::ValuesIn(kSignalPairs),
                         [](const ::testing::TestParamInfo<SSignalPair>& info) { return std::string(info.param.name); });

// A signal ignored when the object is made (a start under nohup) stays
// ignored, also after the object has gone; the other two still quit.
class IgnoredQuitSignal : public ::testing::TestWithParam<int> {};

TEST_P(IgnoredQuitSignal, StaysIgnored) {
    const int ignored = GetParam();
    const int other = ignored == SIGTERM ? SIGINT : SIGTERM;
    signal(ignored, SIG_IGN);
    {
        CQuitOnSignals quit;
        ASSERT_TRUE(quit.isActive());
        struct sigaction now {};
        sigaction(ignored, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        raise(ignored);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(quit.quitRequested()) << "the ignored signal began the quit";
        QTimer::singleShot(0, [other] { raise(other); });
        EXPECT_EQ(quit.exec(), 0);
    }
    struct sigaction after {};
    sigaction(ignored, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    signal(ignored, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredQuitSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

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
