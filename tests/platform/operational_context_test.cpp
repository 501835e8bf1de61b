/*
 * Checks that each thread has its own context pointer, empty at first, and that setting it with
 * another version is refused.
 */
#include <thread>

#include <gtest/gtest.h>

#include <corvalux/platform/operational_context.h>

namespace {

constexpr int kVersion = Core::kOperationalContextVersion;

Core::OperationalContext* Current() {
    Core::OperationalContext* context = nullptr;
    EXPECT_TRUE(GetOperationalContext(&context, kVersion));
    return context;
}

TEST(OperationalContext, BelongsToOneThread) {
    // The service never looks behind the pointer.
    int standIns[2] = {};
    auto* const ours = reinterpret_cast<Core::OperationalContext*>(&standIns[0]);
    auto* const theirs = reinterpret_cast<Core::OperationalContext*>(&standIns[1]);

    ASSERT_TRUE(SetOperationalContext(ours, kVersion));
    std::thread([theirs] {
        EXPECT_EQ(Current(), nullptr);
        SetOperationalContext(theirs, kVersion);
        EXPECT_EQ(Current(), theirs);
    }).join();
    // A refused call must also leave the earlier pointer in place.
    EXPECT_FALSE(SetOperationalContext(theirs, kVersion + 1));
    EXPECT_EQ(Current(), ours);

    // The pointer leads to a local array, so it must not stay set for later tests on this thread.
    SetOperationalContext(nullptr, kVersion);
    EXPECT_EQ(Current(), nullptr);
}

}  // namespace
