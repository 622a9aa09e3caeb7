// The test main of binaries without a Qt application: the private test
// environment before any thread starts, GoogleTest with GoogleMock, the
// process-wide state a test may leave put back after every test
// (ProcessWideReset.h), and the private folder removed after a run that
// passed.
#include <gmock/gmock.h>

#include "ProcessWideReset.h"
#include "TestEnv.h"

int main(int argc, char** argv) {
    testenv::InitProcessEnvironment();
    ::testing::InitGoogleMock(&argc, argv);
    testenv::AddProcessWideReset();
    const int result = RUN_ALL_TESTS();
    testenv::RemoveProcessEnvironment(result != 0);
    return result;
}
