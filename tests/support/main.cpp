#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The tests compare English texts, whatever language the developer works in.
    setenv("LANGUAGE", "en", 1);
    // An assertion that a test does not expect fails it. A test that does expect one says so in a child process.
    setenv("QUENDRY_SAFE_ASSERT", "log stack abort", 0);

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
