#include "ipc/rpc/reply_sender.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <corvalux/ipc/message/message.h>

#include "support/threads.h"

namespace Corvalux {
namespace {

using Testing::Inbox;

constexpr std::chrono::seconds kPatienceForAWake{10};

/// Routines that each send a reply and report when Send has let them go. The test plays the loop: it holds each
/// reply's completion until it calls it.
class Routines {
public:
    explicit Routines(ReplySender& sender) : sender_(sender) {}
    /// A routine that a fault leaves waiting is let go, so that a failing test ends.
    ~Routines() {
        sender_.StopWaiting();
        for (std::thread& routine : routines_) {
            routine.join();
        }
    }

    /// Starts one and returns the completion of its reply, once the reply has been sent.
    Imp::DoneFn Start(int id) {
        routines_.emplace_back([this, id] {
            sender_.Send(
                [this](Imp::Message, Imp::DoneFn done) {
                    completions_.Put(std::move(done));
                    return Imp::CancelFn();
                },
                Imp::Message());
            released_.Put(id);
        });
        return completions_.Take(kPatienceForAWake, "a reply");
    }

    int TakeReleased() { return released_.Take(kPatienceForAWake, "a routine to be let go"); }
    bool NoneReleased() const { return released_.IsEmpty(); }

private:
    ReplySender& sender_;
    Inbox<Imp::DoneFn> completions_;
    Inbox<int> released_;
    std::vector<std::thread> routines_;
};

TEST(ReplySender, RoutinesWaitUntilTheirRepliesAreTakenAndThoseTakenTogetherAllGo) {
    constexpr int kRoutines = 8;
    constexpr int kTakenFirst = 3;
    ReplySender sender;
    Routines routines(sender);
    std::vector<Imp::DoneFn> completions;
    for (int id = 0; id < kRoutines; ++id) {
        completions.push_back(routines.Start(id));
    }
    EXPECT_TRUE(routines.NoneReleased());

    // As a loop takes several replies in one pass, back to back.
    for (int id = 0; id < kTakenFirst; ++id) {
        completions[id](Common::Success);
    }
    std::vector<bool> released(kRoutines, false);
    for (int i = 0; i < kTakenFirst; ++i) {
        released[routines.TakeReleased()] = true;
    }
    EXPECT_EQ(std::vector<bool>(released.begin(), released.begin() + kTakenFirst),
              std::vector<bool>(kTakenFirst, true));
    EXPECT_TRUE(routines.NoneReleased());

    for (int id = kTakenFirst; id < kRoutines; ++id) {
        completions[id](Common::Success);
    }
    for (int i = kTakenFirst; i < kRoutines; ++i) {
        released[routines.TakeReleased()] = true;
    }
    EXPECT_EQ(released, std::vector<bool>(kRoutines, true));
}

TEST(ReplySender, TheStopLetsEveryRoutineGoAndAReplyTakenLateHoldsUpNoLaterOne) {
    ReplySender sender;
    Routines routines(sender);
    const Imp::DoneFn late = routines.Start(0);
    const Imp::DoneFn queued = routines.Start(1);
    const Imp::DoneFn taken = routines.Start(2);

    // One routine is being woken and another waits its turn when the stop lets every one go.
    taken(Common::Success);
    queued(Common::Success);
    sender.StopWaiting();
    for (int i = 0; i < 3; ++i) {
        routines.TakeReleased();
    }
    sender.ResumeWaiting();
    late(Common::Success);

    const Imp::DoneFn next = routines.Start(3);
    next(Common::Success);
    EXPECT_EQ(routines.TakeReleased(), 3);
}

}  // namespace
}  // namespace Corvalux
