#include "ipc/rpc/fresh_threads.h"

#include <pthread.h>

#include <cstddef>
#include <deque>
#include <list>
#include <optional>
#include <utility>

#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>
#include <corvalux/base/thread.h>
#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "core/security/own_thread.h"
#include "ipc/rpc/thread_stack.h"

namespace Corvalux {
namespace {

/// How many threads are spare or on their way, and so how many are started side by side under load. A pipeline's calls
/// come in bursts: with two, a burst waits for threads that start one after another, and a third fewer calls are served
/// a second; eight or sixteen serve no more than four.
constexpr std::size_t kThreadsAhead = 4;
constexpr std::size_t kMaxUnjoined = 64;
constexpr std::size_t kMaxKeptStacks = 128;

}  // namespace

/// What the threads share. A slot is vacant, or its thread is spare, has ended, or is busy with anything else.
///
/// A thread that gets a task first starts its successor: before the task, which could leave the thread in a state that
/// the successor would inherit. The successor takes a waiting task or becomes a spare, and reuses the stack of a thread
/// that has ended. So under load the keeper sleeps.
class FreshThreads::Keeper : public std::enable_shared_from_this<Keeper> {
public:
    /// Starts the keeper's thread unless it runs already.
    Common::Error Open() {
        const Common::MutexLock lock(mutex_);
        if (closing_) {
            return Errors::IpcDown(Common::Here("Run"));
        }
        if (!thread_) {
            pthread_t handle = 0;
            if (const int failure = Common::CreateThreadWithoutSignals(handle, nullptr, KeeperMain, this)) {
                return Common::Success.WithErrno(failure);
            }
            thread_ = handle;
            self_ = shared_from_this();
        }
        return Common::Success;
    }

    Common::Error Run(Task task) {
        Common::Event* toWake = nullptr;
        {
            const Common::MutexLock lock(mutex_);
            if (Common::Error error = Open()) {
                return error;
            }
            if (baton_ == Baton::Held) {
                waiting_.push_back(std::move(task));
            } else {
                toWake = HandToSpare(task);
            }
        }
        if (toWake != nullptr) {
            toWake->Set();
        }
        return Common::Success;
    }

    /// Lets the keeper end once every task has. The first caller gets its thread, to join or to detach.
    std::optional<pthread_t> Close() {
        const Common::MutexLock lock(mutex_);
        closing_ = true;
        wake_.Set();
        return std::exchange(thread_, std::nullopt);
    }

private:
    struct Slot;
    using Slots = std::list<Slot>;
    using SlotRef = Slots::iterator;

    struct Slot {
        Keeper* keeper = nullptr;
        SlotRef position;
        ThreadStack stack;
        pthread_t thread = 0;
        /// Hands `task` to a spare. Without a task it dismisses the spare.
        Common::Event go{false, false};
        Task task;
        bool startsSuccessor = false;
    };

    static SlotRef Move(SlotRef slot, Slots& from, Slots& to) {
        to.splice(to.end(), from, slot);
        return slot;
    }

    /// Wakes a spare for `task`, which then holds the baton, or else leaves the task to wait. Returns whom to wake.
    Common::Event* HandToSpare(Task& task) {
        const Common::MutexLock lock(mutex_);
        if (spare_.empty()) {
            waiting_.push_back(std::move(task));
            return coming_ < kThreadsAhead ? &wake_ : nullptr;
        }
        const SlotRef slot = Move(spare_.back().position, spare_, busy_);
        Assign(*slot, task);
        baton_ = Baton::Held;
        return &slot->go;
    }

    /// For a spare that has been woken for its task: hands the oldest task that came meanwhile to the next spare.
    void PassBaton() {
        Common::Event* toWake = nullptr;
        {
            const Common::MutexLock lock(mutex_);
            baton_ = Baton::Free;
            if (waiting_.empty()) {
                return;
            }
            if (spare_.empty()) {
                toWake = coming_ < kThreadsAhead ? &wake_ : nullptr;
            } else {
                Task task = TakeOldest();
                toWake = HandToSpare(task);
            }
        }
        if (toWake != nullptr) {
            toWake->Set();
        }
    }

    void Assign(Slot& slot, Task& task) {
        const Common::MutexLock lock(mutex_);
        slot.task.swap(task);
        // A task that comes alone is not held up while a spare is left. The keeper makes up for it afterwards.
        const bool alone = ++running_ == 1 && waiting_.empty();
        slot.startsSuccessor = PromiseThread(alone ? 1 : kThreadsAhead);
    }

    /// True if fewer than `wanted` are ahead. The caller must then call StartThread.
    bool PromiseThread(std::size_t wanted) {
        const Common::MutexLock lock(mutex_);
        const bool lacking = spare_.size() + coming_ < wanted && (!closing_ || !waiting_.empty());
        coming_ += lacking ? 1 : 0;
        return lacking;
    }

    Common::Error StartThread() {
        std::optional<SlotRef> slot;
        Common::Error error = Common::CatchError(Common::Here(), [&] {
            slot = ClaimSlot();
            pthread_t handle = 0;
            const int failure = (*slot)->stack.Start(handle, SlotMain, &**slot);
            return failure == 0 ? Common::Success : Common::Success.WithErrno(failure);
        });
        if (error) {
            const Common::MutexLock lock(mutex_);
            if (slot) {
                Move(*slot, busy_, vacant_);
            }
            if (--coming_ == 0 && !(waiting_.empty() && ended_.empty())) {
                wake_.Set();
            }
        }
        return error;
    }

    SlotRef ClaimSlot() {
        const Common::MutexLock lock(mutex_);
        if (!ended_.empty() && pthread_tryjoin_np(ended_.front().thread, nullptr) == 0) {
            return Move(ended_.begin(), ended_, busy_);
        }
        if (vacant_.empty()) {
            vacant_.emplace_back().keeper = this;
            vacant_.back().position = vacant_.begin();
        }
        // The stack that was used last is the likeliest to be in the cache.
        return Move(vacant_.back().position, vacant_, busy_);
    }

    static void* SlotMain(void* argument) {
        Slot& slot = *static_cast<Slot*>(argument);
        slot.thread = pthread_self();
        Security::ShedInheritedIdentity();
        if (slot.keeper->BecomesSpare(slot)) {
            slot.keeper->WakeKeeperToJoin();
            slot.go.Wait();
            // Only a spare that is dismissed wakes without a task.
            if (slot.task) {
                slot.keeper->PassBaton();
            }
        }
        const bool hasTask = static_cast<bool>(slot.task);
        if (const Task task = std::exchange(slot.task, nullptr)) {
            if (slot.startsSuccessor) {
                slot.keeper->StartThread();
            }
            task(Common::Success);
        }
        slot.keeper->OnEnded(slot.position, hasTask);
        slot.keeper->WakeKeeperToJoin();
        return nullptr;
    }

    /// False for a new thread that gets a task at once, or that is not needed any more.
    bool BecomesSpare(Slot& slot) {
        const Common::MutexLock lock(mutex_);
        --coming_;
        if (Task task = TakeOldest()) {
            Assign(slot, task);
            return false;
        }
        if (!closing_) {
            Move(slot.position, busy_, spare_);
        }
        return !closing_;
    }

    /// Empty when no task waits.
    Task TakeOldest() {
        const Common::MutexLock lock(mutex_);
        Task task;
        if (!waiting_.empty()) {
            task.swap(waiting_.front());
            waiting_.pop_front();
        }
        return task;
    }

    void OnEnded(SlotRef slot, bool hadTask) {
        const Common::MutexLock lock(mutex_);
        Move(slot, busy_, ended_);
        running_ -= hadTask ? 1 : 0;
    }

    /// Threads that are being started join the ended ones, so the keeper is needed only when that stops or lags.
    void WakeKeeperToJoin() {
        bool needed = false;
        {
            const Common::MutexLock lock(mutex_);
            needed = !ended_.empty() && (coming_ == 0 || ended_.size() >= kMaxUnjoined);
        }
        if (needed) {
            wake_.Set();
        }
    }

    static void* KeeperMain(void* argument) {
        Security::ShedInheritedIdentity();
        const std::shared_ptr<Keeper> keeper = static_cast<Keeper*>(argument)->TakeSelf();
        do {
            keeper->wake_.Wait();
            keeper->TendSpares();
            keeper->JoinEnded();
        } while (!keeper->IsDone());
        return nullptr;
    }

    std::shared_ptr<Keeper> TakeSelf() {
        const Common::MutexLock lock(mutex_);
        return std::move(self_);
    }

    void TendSpares() {
        while (PromiseThread(kThreadsAhead)) {
            const bool awaited = IsAwaited();
            if (const Common::Error error = StartThread()) {
                // A spare only saves time, so its failure is no task's. Each task that waits gets one try.
                if (const Task task = awaited ? TakeOldest() : nullptr) {
                    task(error);
                }
                break;
            }
        }
        const Common::MutexLock lock(mutex_);
        while (closing_ && !spare_.empty()) {
            Move(spare_.begin(), spare_, busy_)->go.Set();
        }
    }

    /// Whether tasks wait, with no thread on its way but the one that the caller has promised.
    bool IsAwaited() {
        const Common::MutexLock lock(mutex_);
        return coming_ == 1 && !waiting_.empty();
    }

    void JoinEnded() {
        Slots ended;
        {
            const Common::MutexLock lock(mutex_);
            ended.splice(ended.end(), ended_);
        }
        // The kernel still writes to a stack when its thread exits, so only a join makes it free.
        for (const Slot& slot : ended) {
            pthread_join(slot.thread, nullptr);
        }
        const Common::MutexLock lock(mutex_);
        while (!ended.empty() && vacant_.size() < kMaxKeptStacks) {
            Move(ended.begin(), ended, vacant_);
        }
    }

    bool IsDone() {
        const Common::MutexLock lock(mutex_);
        return closing_ && waiting_.empty() && spare_.empty() && busy_.empty() && ended_.empty();
    }

    /// Signalled at first, so that the keeper begins by starting the spares.
    Common::Event wake_{false, true};

    Common::Mutex mutex_;
    bool closing_ GUARDED_BY(mutex_) = false;
    std::optional<pthread_t> thread_ GUARDED_BY(mutex_);
    /// On its way to the keeper's thread, which may outlive the FreshThreads.
    std::shared_ptr<Keeper> self_ GUARDED_BY(mutex_);
    /// Tasks that found no spare, or came while a spare held the baton. While there are any, a thread is coming, the
    /// keeper has been woken or the baton is held.
    std::deque<Task> waiting_ GUARDED_BY(mutex_);
    /// Held by a spare from its wake until it has looked at the tasks that wait, and passed on to the spare that it
    /// wakes for the oldest. Meanwhile Run only queues: a loop thread that hands over a burst of calls wakes one
    /// thread, and those woken wake the rest, since a wake costs the waker several microseconds here.
    enum class Baton { Free, Held };
    Baton baton_ GUARDED_BY(mutex_) = Baton::Free;
    /// Threads that have been promised and have not yet looked for a task.
    std::size_t coming_ GUARDED_BY(mutex_) = 0;
    /// Tasks that have a thread.
    std::size_t running_ GUARDED_BY(mutex_) = 0;
    Slots vacant_ GUARDED_BY(mutex_);
    Slots spare_ GUARDED_BY(mutex_);
    Slots busy_ GUARDED_BY(mutex_);
    Slots ended_ GUARDED_BY(mutex_);
};

FreshThreads::FreshThreads() : keeper_(std::make_shared<Keeper>()) {
    // If the system has no thread to give now, each Run tries again.
    keeper_->Open();
}

FreshThreads::~FreshThreads() {
    if (const std::optional<pthread_t> thread = keeper_->Close()) {
        pthread_detach(*thread);
    }
}

Common::Error FreshThreads::Run(Task task) {
    return keeper_->Run(std::move(task));
}

void FreshThreads::Stop() {
    if (const std::optional<pthread_t> thread = keeper_->Close()) {
        pthread_join(*thread, nullptr);
    }
}

}  // namespace Corvalux
