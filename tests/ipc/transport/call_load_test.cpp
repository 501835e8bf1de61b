#include "ipc/transport/call_load.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace Corvalux::Libevent {
namespace {

TEST(CallLoad, TheLastCallToEndAfterTheInputClosesAndNoOtherDoes) {
    const struct {
        const char* name;
        int admitted;
        int releasedBefore;  // before the input ends
        bool closesAtEnd;
        int releasesToClose;  // after the end, the one that closes; 0 if none does
    } cases[] = {
        {"none under way", 0, 0, true, 0},
        {"all given back before", 3, 3, true, 0},
        {"one left", 3, 2, false, 1},
        {"three left", 3, 0, false, 3},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CallLoad load({});
        for (int i = 0; i < test.admitted; ++i) {
            load.Admit(10);
        }
        for (int i = 0; i < test.releasedBefore; ++i) {
            EXPECT_FALSE(load.Release(10));
        }
        int closed = 0;
        EXPECT_EQ(load.EndInput([&] { ++closed; }), test.closesAtEnd);
        for (int i = 1; i <= test.releasesToClose; ++i) {
            const std::function<void()> close = load.Release(10);
            EXPECT_EQ(static_cast<bool>(close), i == test.releasesToClose);
            if (close) {
                close();
            }
        }
        // A call given back once too often closes nothing, and a second end is refused.
        EXPECT_FALSE(load.Release(10));
        EXPECT_FALSE(load.EndInput([&] { ++closed; }));
        EXPECT_EQ(closed, test.releasesToClose > 0 ? 1 : 0);
    }
}

TEST(CallLoad, BoundsHoldUntilTheCallsAreGivenBack) {
    CallLoad load({.calls = 2, .bytes = 100});
    load.Admit(30);
    EXPECT_FALSE(load.IsPastBound(0));
    EXPECT_TRUE(load.IsPastBound(71));
    load.Admit(30);
    EXPECT_TRUE(load.IsPastBound(0));
    EXPECT_FALSE(load.Release(30));
    EXPECT_FALSE(load.IsPastBound(40));
    // More given back than was held leaves nothing held, not a huge number.
    EXPECT_FALSE(load.Release(1000));
    EXPECT_FALSE(load.IsPastBound(100));
}

// Calls end on their own threads: whichever is last closes, once, however they interleave with each other.
TEST(CallLoad, CallsThatEndTogetherCloseOnce) {
    constexpr int kThreads = 8;
    constexpr int kCallsEach = 500;
    for (int round = 0; round < 20; ++round) {
        CallLoad load({.calls = kThreads * kCallsEach, .bytes = CallBounds::kDefaultBytes});
        for (int i = 0; i < kThreads * kCallsEach; ++i) {
            load.Admit(1);
        }
        std::atomic<int> closed = 0;
        ASSERT_FALSE(load.EndInput([&] { ++closed; }));
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kCallsEach; ++i) {
                    if (const std::function<void()> close = load.Release(1)) {
                        close();
                    }
                }
            });
        }
        threads.clear();
        ASSERT_EQ(closed.load(), 1);
        EXPECT_FALSE(load.IsPastBound(CallBounds::kDefaultBytes));
    }
}

}  // namespace
}  // namespace Corvalux::Libevent
