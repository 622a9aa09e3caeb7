#include <gmock/gmock.h>

#include "TestEnv.h"

int main(int argc, char** argv) {
    testenv::InitProcessEnvironment();
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    testenv::RemoveProcessEnvironment(result != 0);
    return result;
}
