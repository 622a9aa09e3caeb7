// The process's shutdown deadline when it is begun more than once (an ending
// program may begin it from its quit path and again from a signal): a later
// Begin brings the deadline nearer or leaves it, never moves it away, and
// ends the waits in progress each time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShutdownDeadline.h"
#include "ShutdownDeadlineTesting.h"

namespace {

struct SBeginsCase {
    const char* name;
    std::vector<unsigned int> budgets;  // in the order Begin is called
    long long nearestMillis;            // the smallest of them
};
void PrintTo(const SBeginsCase& c, std::ostream* os) { *os << c.name; }

class ShutdownDeadlineBegins : public ::testing::TestWithParam<SBeginsCase> {
protected:
    // The deadline is process-wide: the next test starts unbounded.
    void TearDown() override { ShutdownDeadlineTesting::Clear(); }
};

TEST_P(ShutdownDeadlineBegins, TheNearestBudgetHoldsAndEveryBeginEndsTheWaitInProgress) {
    int ended = 0;
    CShutdownDeadline::CWait wait([](void* count) { ++*static_cast<int*>(count); }, &ended);
    unsigned int unbounded = 60000;
    ASSERT_TRUE(wait.Start(unbounded));
    EXPECT_EQ(unbounded, 60000u) << "bounded before any Begin";

    for (unsigned int budget : GetParam().budgets) CShutdownDeadline::Begin(budget);
    EXPECT_EQ(ended, static_cast<int>(GetParam().budgets.size()));
    EXPECT_TRUE(wait.Stop());

    ASSERT_TRUE(CShutdownDeadline::IsSet());
    EXPECT_LE(CShutdownDeadline::MillisLeft(), GetParam().nearestMillis);
    // A wait started now is bounded by the same deadline (or not started
    // at all once it passed).
    CShutdownDeadline::CWait later;
    unsigned int timeoutMs = 60000;
    if (later.Start(timeoutMs)) {
        EXPECT_LE(static_cast<long long>(timeoutMs), GetParam().nearestMillis);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ShutdownDeadlineBegins,
                         ::testing::Values(SBeginsCase{"LongerAfterShorter", {300, 5000}, 300},
                                           SBeginsCase{"ShorterAfterLonger", {5000, 300}, 300},
                                           SBeginsCase{"LongerTwiceAfterShorter", {300, 5000, 60000}, 300}),
                         [](const ::testing::TestParamInfo<SBeginsCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
