#include <unistd.h>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include <corvalux/base/event.h>
#include <corvalux/base/thread.h>

#include "support/inbox.h"
#include "support/temp_dir.h"

namespace Common {
namespace {

/// Returns once the thread that will store its id there is asleep.
void WaitUntilAsleep(const std::atomic<pid_t>& id) {
    while (id == 0 ||
           Testing::ReadFile("/proc/self/task/" + std::to_string(id) + "/stat").find(") S ") == std::string::npos) {
        std::this_thread::yield();
    }
}

/// Starts a thread that waits for the event and then reports its number; returns once it is asleep.
std::jthread StartWaiter(Event& event, Testing::Inbox<int>& woken, int number) {
    const auto id = std::make_shared<std::atomic<pid_t>>(0);
    std::jthread thread([&event, &woken, number, id] {
        *id = gettid();
        event.Wait();
        woken.Put(number);
    });
    WaitUntilAsleep(*id);
    return thread;
}

// Out of sight of the analysis, which knows no lock that is taken twice.
void Lock(StaticMutex& mutex, int times) NO_THREAD_SAFETY_ANALYSIS {
    for (int i = 0; i < times; ++i) {
        mutex.Lock();
    }
}

void Unlock(StaticMutex& mutex, int times) NO_THREAD_SAFETY_ANALYSIS {
    for (int i = 0; i < times; ++i) {
        mutex.Unlock();
    }
}

TEST(StaticMutex, OwnerUnlocksAsOftenAsItLockedBeforeAnotherThreadGetsIt) {
    // Static storage, which no constructor has prepared.
    static StaticMutex mutex;
    Lock(mutex, 3);

    std::atomic<pid_t> id = 0;
    Event acquired(true, false);
    Event release(true, false);
    const std::jthread other([&] {
        id = gettid();
        const MutexLock lock(mutex);
        acquired.Set();
        release.Wait();
    });
    Unlock(mutex, 2);
    // Asleep on the mutex, or already on the event when the mutex let it through too early.
    WaitUntilAsleep(id);
    EXPECT_FALSE(acquired.Wait(0));

    Unlock(mutex, 1);
    EXPECT_TRUE(acquired.Wait());
    release.Set();
}

TEST(Event, AutomaticResetKeepsOneSignalForOneWait) {
    Event event(false, false);
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.Wait(1));
    event.Set();
    event.Set();
    EXPECT_TRUE(event.Wait());
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AutomaticResetWakesTheOldestWaiterAndManualResetWakesAll) {
    Event automatic(false, false);
    Event manual(true, false);
    Testing::Inbox<int> woken;
    const std::jthread threads[] = {StartWaiter(automatic, woken, 1), StartWaiter(automatic, woken, 2),
                                    StartWaiter(manual, woken, 10), StartWaiter(manual, woken, 20)};
    automatic.Set();
    EXPECT_EQ(woken.Take(), 1);
    automatic.Set();
    EXPECT_EQ(woken.Take(), 2);
    EXPECT_FALSE(automatic.Wait(0));

    manual.Set();
    EXPECT_EQ(woken.Take() + woken.Take(), 30);
    EXPECT_TRUE(manual.Wait(0));
}

TEST(Event, SignalIsNotLostToAWaiterThatTimesOutAndTheWaiterMayDestroyTheEvent) {
    for (int round = 0; round < 200; ++round) {
        auto event = std::make_unique<Event>(false, false);
        const std::jthread setter([target = event.get()] {
            Sleep(1);
            target->Set();
        });
        while (!event->Wait(1)) {
        }
        event.reset();
    }
}

TEST(Thread, RunsWithSignalsBlockedAndGivesItsExitCode) {
    Event proceed(true, false);
    Thread thread([&proceed] {
        proceed.Wait();
        sigset_t blocked;
        pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
        return sigismember(&blocked, SIGTERM) == 1 ? 7U : 0U;
    });
    EXPECT_FALSE(thread.Wait(0));
    EXPECT_EQ(thread.GetExitCode(), Thread::kStillRunning);
    thread.SetPriority(Thread::Priority::Highest);
    EXPECT_EQ(thread.GetPriority(), Thread::Priority::Lowest) << "the default policy has one level";

    proceed.Set();
    EXPECT_TRUE(thread.Wait(kInfinite));
    EXPECT_EQ(thread.GetExitCode(), 7U);
    EXPECT_EQ(thread.GetHandle(), 0U);
}

TEST(Thread, PriorityLevelsSpanARealTimePolicy) {
    Event done(true, false);
    Thread thread([&done] { return static_cast<std::uint32_t>(done.Wait()); });
    sched_param parameters{1};
    const bool allowed = pthread_setschedparam(thread.GetHandle(), SCHED_RR, &parameters) == 0;
    const int priorities[] = {1, 49, 50, 99};
    for (std::uint32_t level = 0; allowed && level < std::size(priorities); ++level) {
        thread.SetPriority(Thread::Priority{level});
        int policy = 0;
        pthread_getschedparam(thread.GetHandle(), &policy, &parameters);
        EXPECT_EQ(parameters.sched_priority, priorities[level]);
        EXPECT_EQ(thread.GetPriority(), Thread::Priority{level});
    }
    done.Set();
    thread.Wait();
    if (!allowed) {
        GTEST_SKIP() << "needs the right to real-time scheduling";
    }
}

TEST(Thread, TerminateEndsARoutineThatNeverReturns) {
    std::atomic<bool> spinning = false;
    Thread thread([&spinning]() -> std::uint32_t {
        spinning = true;
        for (;;) {
            sched_yield();
        }
    });
    while (!spinning) {
        std::this_thread::yield();
    }
    thread.Terminate();
    EXPECT_EQ(thread.GetHandle(), 0U);
    EXPECT_EQ(thread.GetExitCode(), Thread::kStillRunning);
}

}  // namespace
}  // namespace Common
