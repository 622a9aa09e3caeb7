#include "ProcessWideReset.h"

#include <gtest/gtest.h>

#include "ShutdownDeadlineTesting.h"

namespace {

// Runs once a test's fixture is gone: the waits it started have ended with
// it, as the deadline's seam requires.
class CProcessWideReset : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override { ShutdownDeadlineTesting::Clear(); }
};

}  // namespace

void testenv::AddProcessWideReset() { ::testing::UnitTest::GetInstance()->listeners().Append(new CProcessWideReset); }
