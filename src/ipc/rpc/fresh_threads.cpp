#include "ipc/rpc/fresh_threads.h"

#include <pthread.h>

#include <cstddef>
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

constexpr std::size_t kSpareThreads = 8;
/// With fewer spares than this the keeper is not keeping up, and every thread that gets a task first starts one.
/// It does so before the task, which could leave the thread in a state that the spare would inherit.
constexpr std::size_t kFewSpares = kSpareThreads - 2;
constexpr std::size_t kMaxKeptStacks = 128;

}  // namespace

/// What the threads share. A slot goes round its four lists: vacant, spare, busy, ended and vacant again.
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

    Common::Error Run(std::function<void()> task) {
        SlotRef slot;
        bool hasThread = false;
        {
            const Common::MutexLock lock(mutex_);
            if (Common::Error error = Open()) {
                return error;
            }
            hasThread = !spare_.empty();
            slot = hasThread ? Move(spare_.back().position, spare_, busy_) : ClaimVacantSlot();
        }
        if (!hasThread) {
            if (Common::Error error = StartThread(slot)) {
                wake_.Set();
                return error;
            }
        }
        slot->task = std::move(task);
        slot->go.Set();
        wake_.Set();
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
        /// Hands `task` to the thread. Without a task it dismisses the thread.
        Common::Event go{false, false};
        std::function<void()> task;
    };

    static SlotRef Move(SlotRef slot, Slots& from, Slots& to) {
        to.splice(to.end(), from, slot);
        return slot;
    }

    /// The stack that was used last is the likeliest to be in the cache.
    SlotRef ClaimVacantSlot() {
        const Common::MutexLock lock(mutex_);
        if (vacant_.empty()) {
            vacant_.emplace_back().keeper = this;
            vacant_.back().position = vacant_.begin();
        }
        return Move(vacant_.back().position, vacant_, busy_);
    }

    Common::Error StartThread(SlotRef slot) {
        const int failure = slot->stack.Start(slot->thread, SlotMain, &*slot);
        if (failure == 0) {
            return Common::Success;
        }
        const Common::MutexLock lock(mutex_);
        Move(slot, busy_, vacant_);
        return Common::Success.WithErrno(failure);
    }

    static void* SlotMain(void* argument) {
        Slot& slot = *static_cast<Slot*>(argument);
        Security::ShedInheritedIdentity();
        slot.go.Wait();
        if (const std::function<void()> task = std::exchange(slot.task, nullptr)) {
            slot.keeper->StartSpareIfFewerThan(kFewSpares);
            task();
        }
        slot.keeper->OnEnded(slot.position);
        return nullptr;
    }

    void OnEnded(SlotRef slot) {
        {
            const Common::MutexLock lock(mutex_);
            Move(slot, busy_, ended_);
        }
        wake_.Set();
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
        // Bounded: tasks may take spares as fast as they come, and the ended threads need their turn.
        for (std::size_t started = 0; started < kSpareThreads; ++started) {
            if (!StartSpareIfFewerThan(kSpareThreads)) {
                break;
            }
        }
        const Common::MutexLock lock(mutex_);
        while (closing_ && !spare_.empty()) {
            Move(spare_.begin(), spare_, busy_)->go.Set();
        }
    }

    /// Spares only save time. When none can be had, Run tries for itself and reports why.
    bool StartSpareIfFewerThan(std::size_t wanted) {
        {
            const Common::MutexLock lock(mutex_);
            if (closing_ || spare_.size() + sparesStarting_ >= wanted) {
                return false;
            }
            ++sparesStarting_;
        }
        SlotRef slot;
        const Common::Error error = Common::CatchError(Common::Here(), [&] {
            slot = ClaimVacantSlot();
            return StartThread(slot);
        });
        const Common::MutexLock lock(mutex_);
        --sparesStarting_;
        if (!error) {
            Move(slot, busy_, spare_);
        }
        return !error;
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
        return closing_ && spare_.empty() && busy_.empty() && ended_.empty();
    }

    /// Signalled at first, so that the keeper begins by starting the spares.
    Common::Event wake_{false, true};

    Common::Mutex mutex_;
    bool closing_ GUARDED_BY(mutex_) = false;
    std::optional<pthread_t> thread_ GUARDED_BY(mutex_);
    /// On its way to the keeper's thread, which may outlive the FreshThreads.
    std::shared_ptr<Keeper> self_ GUARDED_BY(mutex_);
    std::size_t sparesStarting_ GUARDED_BY(mutex_) = 0;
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

Common::Error FreshThreads::Run(std::function<void()> task) {
    return keeper_->Run(std::move(task));
}

void FreshThreads::Stop() {
    if (const std::optional<pthread_t> thread = keeper_->Close()) {
        pthread_join(*thread, nullptr);
    }
}

}  // namespace Corvalux
