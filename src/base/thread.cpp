/*
 * Runs a routine on a POSIX thread and lets its owner wait for it, cancel it or change its
 * priority. The owner and the running thread each hold a share of Data, where the thread leaves
 * its exit code and signals that it has finished. A nonzero handle_ means that the thread still
 * has to be joined; Wait joins it and clears the handle, and should come before destruction.
 */
#include <sched.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include <corvalux/base/event.h>
#include <corvalux/base/safe_assert.h>
#include <corvalux/base/thread.h>

#include "base/scope_exit.h"

namespace Common {

/// Shared with the running thread, so that either may end first.
struct Thread::Data {
    Routine routine;
    // Keeps kStillRunning when the thread never started or was ended before its routine returned.
    std::atomic<std::uint32_t> exitCode = kStillRunning;
    Event finished{true, false};
};

namespace {

/// A thread's scheduling policy and priority, and the range of priorities under that policy.
struct Scheduling {
    int policy = 0;
    sched_param parameters{};
    int lowest = 0;
    int middle = 0;
    int highest = 0;
};

std::optional<Scheduling> ReadScheduling(pthread_t handle) {
    Scheduling scheduling;
    if (pthread_getschedparam(handle, &scheduling.policy, &scheduling.parameters) != 0) {
        SafeAssert("false");
        return std::nullopt;
    }
    scheduling.lowest = sched_get_priority_min(scheduling.policy);
    scheduling.highest = sched_get_priority_max(scheduling.policy);
    scheduling.middle = (scheduling.lowest + scheduling.highest) / 2;
    return scheduling;
}

}  // namespace

int CreateThreadWithoutSignals(pthread_t& handle, const pthread_attr_t* attributes, void* (*entry)(void*),
                               void* argument) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so the signals are blocked before the creation;
    // blocking them inside the thread would leave a gap at its start.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const int result = pthread_create(&handle, attributes, entry, argument);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return result;
}

Thread::Thread(Routine routine) : data_(std::make_shared<Data>()) {
    data_->routine = std::move(routine);
    // A heap-held share crosses the void pointer. Entry owns it once the thread exists; until then
    // this unique_ptr does, and frees it if the start fails.
    auto share = std::make_unique<std::shared_ptr<Data>>(data_);
    startError_ = CreateThreadWithoutSignals(handle_, nullptr, &Entry, share.get());
    if (startError_ == 0) {
        static_cast<void>(share.release());
    } else {
        handle_ = 0;
        // Lets a timed Wait return at once instead of waiting for a thread that never ran.
        data_->finished.Set();
        SafeAssert("!\"pthread_create failed\"");
    }
}

void* Thread::Entry(void* argument) {
    const std::unique_ptr<std::shared_ptr<Data>> share(static_cast<std::shared_ptr<Data>*>(argument));
    // The share is declared before the scope guard, so it's destroyed after it and Data outlives
    // the cleanup.
    Data& data = **share;
    // Also runs when Terminate unwinds the thread.
    const ScopeExit finish([&data] {
        // A cancellation arriving now must not cut off the cleanup before the event is set. The
        // routine is dropped first, so its captures are gone by the time a waiter wakes.
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        data.routine = nullptr;
        data.finished.Set();
    });
    // Lets Terminate stop a routine that never reaches a cancellation point.
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    data.exitCode = data.routine();
    return nullptr;
}

Thread::~Thread() {
    if (handle_ != 0) {
        SafeAssert("!Data->Handle && \"Wait() not called for destroying thread.\"");
        // The thread may go on running, since its own share keeps Data alive.
        pthread_detach(handle_);
    }
}

void Thread::Wait() {
    // A thread can't join itself, so this is reported and the handle is kept.
    if (handle_ == CurrentThreadId()) {
        SafeAssert("Data->Handle != pthread_self()");
    } else if (handle_ != 0) {
        pthread_join(handle_, nullptr);
        // Makes a second Wait do nothing; a joined handle must not be used again.
        handle_ = 0;
    }
}

bool Thread::Wait(std::uint32_t millisec) {
    // A timeout leaves the handle in place, so the caller may wait again.
    if (!data_->finished.Wait(millisec)) {
        return false;
    }
    Wait();
    return true;
}

void Thread::Terminate() {
    if (handle_ == CurrentThreadId()) {
        pthread_exit(nullptr);
    }
    // After a failed start or a join the event is already set, so a zero handle never reaches
    // pthread_cancel.
    if (!data_->finished.Wait(0)) {
        pthread_cancel(handle_);
    }
    Wait();
}

void Thread::SetPriority(Priority level) {
    if (handle_ == 0) {
        SafeAssert("Data->Handle");
        return;
    }
    if (level > Priority::Highest || data_->finished.Wait(0)) {
        return;
    }
    if (std::optional<Scheduling> now = ReadScheduling(handle_)) {
        // Indexed by level, so the order must match Priority's. A range of 1 to 99 gives 1, 49, 50
        // and 99.
        const int priorities[] = {now->lowest, now->middle - 1, now->middle, now->highest};
        now->parameters.sched_priority = priorities[static_cast<std::size_t>(level)];
        pthread_setschedparam(handle_, now->policy, &now->parameters);
    }
}

Thread::Priority Thread::GetPriority() const {
    if (handle_ == 0) {
        SafeAssert("Data->Handle");
        return Priority::Normal;
    }
    const std::optional<Scheduling> now = data_->finished.Wait(0) ? std::nullopt : ReadScheduling(handle_);
    if (!now) {
        return Priority::Normal;
    }
    const int priority = now->parameters.sched_priority;
    if (priority <= now->lowest) {
        return Priority::Lowest;
    }
    if (priority >= now->highest) {
        return Priority::Highest;
    }
    // Values between the named levels are rounded to one: with a range of 1 to 99, 30 reads as
    // BelowNormal and 60 as Normal.
    return priority < now->middle ? Priority::BelowNormal : Priority::Normal;
}

std::uint32_t Thread::GetExitCode() const {
    return data_->exitCode;
}

void Sleep(std::uint32_t millisec) {
    std::this_thread::sleep_for(std::chrono::milliseconds(millisec));
}

}  // namespace Common
