#include "ipc/transport/mailbox.h"

#include <poll.h>

#include <functional>

#include <gtest/gtest.h>

namespace Corvalux::Libevent {
namespace {

bool IsWoken(const Mailbox& mailbox) {
    pollfd state{mailbox.WakeUpFd(), POLLIN, 0};
    return poll(&state, 1, 0) == 1;
}

// The loop sleeps only where the lock shows that nothing waits, and a post then wakes it; an awake loop that finds
// nothing posted takes no lock, and a post that it missed is seen before it sleeps.
TEST(Mailbox, APostWakesTheLoopOnlyWhenItSleepsAndIsNeverMissed) {
    const struct {
        const char* name;
        std::function<void(Mailbox&)> before;  // what the loop does before the post
        bool woken;
    } cases[] = {
        {"asleep", [](Mailbox& mailbox) { EXPECT_TRUE(mailbox.PrepareToSleep()); }, true},
        {"woken by a socket and collecting",
         [](Mailbox& mailbox) {
             EXPECT_TRUE(mailbox.PrepareToSleep());
             std::vector<Mailbox::Task> tasks;
             EXPECT_FALSE(mailbox.Collect(tasks));
         },
         false},
        {"never asleep", [](Mailbox&) {}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Mailbox mailbox;
        test.before(mailbox);
        Imp::DoneFn done = [](const Common::Error&) {};
        ASSERT_TRUE(mailbox.PostStop(done));
        EXPECT_EQ(IsWoken(mailbox), test.woken);
        EXPECT_TRUE(mailbox.HasWaiting());
        // Whatever came of the wake, the loop does not go to sleep on the post, and collects it.
        EXPECT_FALSE(mailbox.PrepareToSleep());
        std::vector<Mailbox::Task> tasks;
        EXPECT_TRUE(mailbox.Collect(tasks));
        EXPECT_FALSE(mailbox.HasWaiting());
        EXPECT_EQ(mailbox.TakeStopCompletions().size(), 1U);
        mailbox.Close();
    }
}

}  // namespace
}  // namespace Corvalux::Libevent
