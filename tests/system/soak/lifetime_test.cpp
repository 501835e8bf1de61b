#include <random>

#include "support/threads.h"
#include "system/soak/trial.h"
#include "system/soak/whole_host.h"

namespace Soak {
namespace {

TEST(Lifetime, RoundsOfInitTrafficAndDeinitLeaveNothing) {
    const int rounds = Size(5, 1'000);
    const Testing::TempDir folder;
    const Testing::ThreadCensus census;
    const auto run = [&](int count) {
        for (int round = 0; round < count; ++round) {
            WholeHost(folder.Path()).MakeTraffic();
        }
    };
    const Clock::time_point start = Clock::now();
    run(rounds / 5);
    const Baseline warm(getpid());
    run(rounds - rounds / 5);

    Report("rounds", rounds);
    Report("ms", MillisecondsSince(start));
    EXPECT_TRUE(census.ComesBack());
    EXPECT_TRUE(warm.IsRegained());
    ExpectGrowthWithin("after the first fifth", warm.GrownKib(), 8 * kKibPerMib);
}

TEST(Lifetime, ProcessMayExitInMidTrafficWithoutDeinit) {
    const int rounds = Size(2, 300);
    const Testing::TempDir folder;
    std::mt19937 random;
    for (int round = 0; round < rounds; ++round) {
        ASSERT_EQ(Testing::Run({LEAVER, folder.Path(), std::to_string(random() % 10'000)}).exitCode, 0) << round;
    }
    Report("exits", rounds);
}

TEST(Lifetime, PluginThatUsedTheLibraryCanBeUnloaded) {
    const int rounds = Size(4, 1'000);
    const Testing::TempDir folder;
    ASSERT_EQ(Testing::Run({LOADER, PLUGIN, folder.Path(), std::to_string(rounds)}).exitCode, 0);
    Report("rounds of dlopen, use and dlclose", rounds);
}

}  // namespace
}  // namespace Soak
