// A quit signal ends the event loop through the self-pipe, for each of the
// three signals, and the default disposition comes back afterwards.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <signal.h>

#include "QuitOnSignals.h"

namespace {

class QuitOnSignal : public ::testing::TestWithParam<int> {};

TEST_P(QuitOnSignal, EndsTheEventLoop) {
    {
        CQuitOnSignals quit;
        ASSERT_TRUE(quit.isActive());
        QTimer::singleShot(0, [] { raise(GetParam()); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
    struct sigaction now {};
    sigaction(GetParam(), nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitOnSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
