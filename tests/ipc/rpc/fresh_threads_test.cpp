/*
 * Tests the pool that gives every task a thread of its own: no leftover thread variables, no
 * waiting for other tasks, no borrowed identity, and a stop that returns once the tasks are done.
 * A task receives an error that is empty when it has a thread and set when none could be started,
 * so Run may succeed and its task still be refused. Most tests hold tasks on an event to keep
 * threads busy and gather results in an inbox. The last one starts a single thread through
 * ThreadStack to check its signal mask.
 */
#include "ipc/rpc/fresh_threads.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include <corvalux/base/event.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/security/identity.h>
#include <corvalux/core/security/scoped_context.h>

#include "base/scope_exit.h"
#include "ipc/rpc/thread_stack.h"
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
    // Runs tasks one after another until ten of them have landed on a stack seen before. The limit
    // of 1000 different stacks makes the test fail instead of looping forever if stacks are never
    // reused.
    for (int reused = 0; reused < 10;) {
        ASSERT_LT(stacks.size(), 1000U);
        ASSERT_OK(threads.Run([&](const Common::Error&) {
            // A new thread starts with 0. A thread that had already run a task would show 1 here.
            EXPECT_EQ(uses++, 0);
            seen.Put(&uses);
        }));
        // The insertion reports true for a new address, which adds 0, and false for a known one,
        // which counts as a reuse.
        reused += stacks.insert(seen.Take()).second ? 0 : 1;
    }
    threads.Stop();
}

/// Whether spares wait for a burst or threads are still being started for it, each task gets a thread at once, and so
/// the tasks of a burst run side by side: each waits until the whole burst has begun.
TEST(FreshThreads, EveryTaskOfABurstRunsSideBySide) {
    constexpr int kBurst = 12;
    constexpr int kRounds = 30;
    constexpr std::chrono::seconds kPatienceForAThread{10};
    struct Burst {
        Inbox<bool> started;
        Common::Event begun{true, false};
        Inbox<bool> ended;
    };
    // One pool serves all rounds. The threads of one burst may still be winding up when the next
    // arrives, since a task reports its end before its thread is finished.
    FreshThreads threads;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // Shared with the tasks, because a failed ASSERT leaves the round while some of them may
        // still be using it.
        const auto burst = std::make_shared<Burst>();
        // A task left without a thread holds up the others, until the test fails and lets them go.
        const Common::ScopeExit release([&] { burst->begun.Set(); });
        for (int task = 0; task < kBurst; ++task) {
            ASSERT_OK(threads.Run([burst](const Common::Error&) {
                burst->started.Put(true);
                burst->begun.Wait();
                burst->ended.Put(true);
            }));
        }
        for (int task = 0; task < kBurst; ++task) {
            burst->started.Take(kPatienceForAThread, "a thread for every task of the burst");
        }
        burst->begun.Set();
        for (int task = 0; task < kBurst; ++task) {
            burst->ended.Take();
        }
    }
    threads.Stop();
}

TEST(FreshThreads, StopWaitsForAnyNumberOfTasksAndLeavesNoThread) {
    constexpr int kCallers = 4;
    constexpr int kTasksEach = 30;
    // Taken before the pool exists, so the comparison at the end is with a process that has none
    // of its threads.
    const Testing::ThreadCensus census;
    FreshThreads threads;
    Common::Event go(true, false);
    Inbox<bool> started;
    std::atomic<int> finished = 0;

    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&] {
            for (int task = 0; task < kTasksEach; ++task) {
                EXPECT_OK(threads.Run([&](const Common::Error&) {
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
    // All 120 tasks (4 callers with 30 each) have to be running before go is set, so no limit on
    // the number of threads may hold any of them back.
    for (int i = 0; i < kCallers * kTasksEach; ++i) {
        started.Take();
    }
    go.Set();
    threads.Stop();

    // Nothing but Stop waits for the tasks here, so the full count proves that it does.
    EXPECT_EQ(finished, kCallers * kTasksEach);
    // After the stop, Run reports the refusal itself and does not call the task.
    EXPECT_CODE(threads.Run([](const Common::Error&) { FAIL(); }), Errors::IpcDown.code);
    EXPECT_TRUE(census.ComesBack());
}

TEST(FreshThreads, ATaskMayHoldTheLastReference) {
    const Testing::ThreadCensus census;
    const auto go = std::make_shared<Common::Event>(false, false);
    auto threads = std::make_shared<FreshThreads>();
    // The task owns a reference to its pool. Once the test lets go of its own, the pool can be
    // destroyed on one of its own threads, without a call to Stop, and must still leave no thread
    // behind.
    ASSERT_OK(threads->Run([threads, go](const Common::Error&) { go->Wait(); }));
    threads.reset();
    go->Set();
    EXPECT_TRUE(census.ComesBack());
}

TEST(FreshThreads, AShortageOfThreadsFailsSingleTasks) {
    Common::Event go(true, false);
    Inbox<Common::Error> outcomes;
    FreshThreads threads;
    const auto run = [&] {
        return threads.Run([&](const Common::Error& noThread) {
            outcomes.Put(noThread);
            // A task that got a thread keeps it until go is set, so its stack does not become free
            // for the next task. That is what makes the supply run out.
            if (!noThread) {
                go.Wait();
            }
        });
    };
    {
        // A burst, so that tasks are waiting when the spares and the kept stacks run out.
        constexpr int kTasks = 20;
        const Testing::NoNewStacks shortage;
        for (int i = 0; i < kTasks; ++i) {
            // Run succeeds even during the shortage. The refusal reaches the task later, as its
            // argument.
            EXPECT_OK(run());
        }
        int refused = 0;
        for (int i = 0; i < kTasks; ++i) {
            if (const Common::Error noThread = outcomes.Take()) {
                EXPECT_CODE(noThread, Common::kPosixErrorCode);
                ++refused;
            }
        }
        // How many are refused depends on the spares and kept stacks at hand, so the test asks
        // only for at least one among the 20.
        EXPECT_GT(refused, 0);
    }
    // The shortage ended with the scope above. The pool has to recover and give this task a
    // thread, even though earlier tasks were refused.
    EXPECT_OK(run());
    EXPECT_OK(outcomes.Take());
    go.Set();
    threads.Stop();
}

TEST(FreshThreads, StopServesTheTasksThatStillWaitForAThread) {
    constexpr int kTasks = 100;
    std::atomic<int> served = 0;
    FreshThreads threads;
    for (int i = 0; i < kTasks; ++i) {
        // A task refused for want of a thread adds 0, so a total of 100 means that each one really
        // got a thread.
        EXPECT_OK(threads.Run([&](const Common::Error& noThread) { served += noThread ? 0 : 1; }));
    }
    // Called straight after the last Run, when tasks may still be queued. Stop has to serve them,
    // not drop or refuse them.
    threads.Stop();
    EXPECT_EQ(served, kTasks);
}

TEST(FreshThreads, ThreadsDoNotKeepTheIdentityOfWhoeverStartedThem) {
    SKIP_UNLESS_ROOT("to act as another user");
    const Security::ScopedContext asNobody(
        Common::Here(), Security::CreatePosixToken(Common::Here(), {Testing::kNobody, Testing::kNobody}));
    Common::Event go(true, false);
    Inbox<uid_t> users;
    // Created while this thread already acts as nobody, so any thread the pool starts, early or
    // late, has to shed that identity.
    FreshThreads threads;

    // Enough at once that some threads are spares and others are started for a task that waits.
    constexpr int kTasks = 20;
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_OK(threads.Run([&](const Common::Error&) {
            users.Put(geteuid());
            go.Wait();
        }));
    }
    for (int i = 0; i < kTasks; ++i) {
        // 0 is root, the identity of the process itself as opposed to that of the thread that
        // called Run.
        EXPECT_EQ(users.Take(), 0U);
    }
    go.Set();
    threads.Stop();
}

TEST(FreshThreads, AProcessMayExitWhileTheyRun) {
    // In this style the child process starts the test binary afresh instead of continuing from a
    // fork, which is the sound choice where threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto exitInMidTask = [] {
        Inbox<bool> started;
        FreshThreads threads;
        threads.Run([](const Common::Error&) {});
        threads.Run([&](const Common::Error&) {
            started.Put(true);
            pause();
        });
        started.Take();
        // exit does not unwind the stack, so the pool's destructor does not run and nobody waits
        // for the task in pause. The process must still end with code 0.
        std::exit(0);
    };
    EXPECT_EXIT(exitInMidTask(), testing::ExitedWithCode(0), "");
}

/// A signal meant for the process must never run its handler on a thread that is in the middle of a host's routine.
TEST(ThreadStack, StartsThreadsWithEverySignalBlockedAndLeavesTheCallersMaskAlone) {
    sigset_t open;
    sigemptyset(&open);
    sigset_t before;
    // Opens every signal for the caller first. The new thread would inherit that mask, so a signal
    // found blocked in it was blocked by Start.
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &open, &before), 0);

    ThreadStack stack;
    sigset_t seen;
    sigemptyset(&seen);
    pthread_t thread = 0;
    ASSERT_EQ(stack.Start(
                  thread,
                  [](void* mask) -> void* {
                      // With no new set given, the call changes nothing and just reads the
                      // thread's mask.
                      pthread_sigmask(SIG_BLOCK, nullptr, static_cast<sigset_t*>(mask));
                      return nullptr;
                  },
                  &seen),
              0);
    pthread_join(thread, nullptr);
    sigset_t mine;
    // Restores the caller's mask and, in the same call, fetches the one that Start left behind,
    // which must still have these signals open.
    pthread_sigmask(SIG_SETMASK, &before, &mine);

    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGCHLD, SIGPIPE, SIGRTMAX}) {
        EXPECT_EQ(sigismember(&seen, signal), 1) << signal;
        EXPECT_EQ(sigismember(&mine, signal), 0) << signal;
    }
}

}  // namespace
}  // namespace Corvalux
