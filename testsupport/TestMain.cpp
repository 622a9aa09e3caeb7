#include <gmock/gmock.h>

#include "TestEnv.h"

int main(int argc, char** argv) {
    testenv::InitProcessEnvironment();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
