#include "ipc/rpc/fresh_threads.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <vector>

#include <corvalux/base/event.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/security/identity.h>
#include <corvalux/core/security/scoped_context.h>

#include "support/errors.h"
#include "support/process.h"
#include "support/threads.h"

namespace Corvalux {
namespace {

using Testing::Inbox;

TEST(FreshThreads, EveryTaskFindsAnUntouchedThreadThoughStacksAreReused) {
    static thread_local int uses = 0;
    Inbox<const int*> seen;
    FreshThreads threads;

    // A thread's variables lie on its stack.
    std::set<const int*> stacks;
    for (int reused = 0; reused < 10;) {
        ASSERT_LT(stacks.size(), 1000U);
        ASSERT_OK(threads.Run([&] {
            EXPECT_EQ(uses++, 0);
            seen.Put(&uses);
        }));
        reused += stacks.insert(seen.Take()).second ? 0 : 1;
    }
    threads.Stop();
}

TEST(FreshThreads, StopWaitsForAnyNumberOfTasksAndLeavesNoThread) {
    constexpr int kCallers = 4;
    constexpr int kTasksEach = 30;
    const Testing::ThreadCensus census;
    FreshThreads threads;
    Common::Event go(true, false);
    Inbox<bool> started;
    std::atomic<int> finished = 0;

    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&] {
            for (int task = 0; task < kTasksEach; ++task) {
                EXPECT_OK(threads.Run([&] {
                    started.Put(true);
                    go.Wait();
                    ++finished;
                }));
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    for (int i = 0; i < kCallers * kTasksEach; ++i) {
        started.Take();
    }
    go.Set();
    threads.Stop();

    EXPECT_EQ(finished, kCallers * kTasksEach);
    EXPECT_CODE(threads.Run([] { FAIL(); }), Errors::IpcDown.code);
    EXPECT_TRUE(census.ComesBack());
}

TEST(FreshThreads, ATaskMayHoldTheLastReference) {
    const Testing::ThreadCensus census;
    const auto go = std::make_shared<Common::Event>(false, false);
    auto threads = std::make_shared<FreshThreads>();
    ASSERT_OK(threads->Run([threads, go] { go->Wait(); }));
    threads.reset();
    go->Set();
    EXPECT_TRUE(census.ComesBack());
}

TEST(FreshThreads, AShortageOfThreadsFailsSingleTasks) {
    Common::Event go(true, false);
    Inbox<bool> ran;
    FreshThreads threads;
    {
        const Testing::NoNewStacks shortage;
        Common::Error error;
        for (int i = 0; i < 100 && !error; ++i) {
            error = threads.Run([&] { go.Wait(); });
        }
        EXPECT_CODE(error, Common::kPosixErrorCode);
    }
    ASSERT_OK(threads.Run([&] { ran.Put(true); }));
    ran.Take();
    go.Set();
    threads.Stop();
}

TEST(FreshThreads, ThreadsDoNotKeepTheIdentityOfWhoeverStartedThem) {
    SKIP_UNLESS_ROOT("to act as another user");
    const Security::ScopedContext asNobody(
        Common::Here(), Security::CreatePosixToken(Common::Here(), {Testing::kNobody, Testing::kNobody}));
    Common::Event go(true, false);
    Inbox<uid_t> users;
    FreshThreads threads;

    // Enough at once that some threads are spares and others are started by this one.
    constexpr int kTasks = 20;
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_OK(threads.Run([&] {
            users.Put(geteuid());
            go.Wait();
        }));
    }
    for (int i = 0; i < kTasks; ++i) {
        EXPECT_EQ(users.Take(), 0U);
    }
    go.Set();
    threads.Stop();
}

TEST(FreshThreads, AProcessMayExitWhileTheyRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto exitInMidTask = [] {
        Inbox<bool> started;
        FreshThreads threads;
        threads.Run([] {});
        threads.Run([&] {
            started.Put(true);
            pause();
        });
        started.Take();
        std::exit(0);
    };
    EXPECT_EXIT(exitInMidTask(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Corvalux
