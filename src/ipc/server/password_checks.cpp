#include "ipc/server/password_checks.h"

#include <algorithm>
#include <utility>

#include <corvalux/base/event.h>

#include "core/security/own_thread.h"

namespace Corvalux {

/// Lives on the stack of a waiting thread, which leaves it only once its event has been set or it has taken itself
/// off the list.
struct CheckThreads::Waiter {
    Common::Event wake{false, false};
    /// Set under the mutex, before the event. Empty to end the thread.
    std::function<void()> check;
};

Common::Error CheckThreads::Run(std::function<void()> check) {
    Waiter* waiter = nullptr;
    {
        const Common::MutexLock lock(mutex_);
        if (!stopped_ && !waiting_.empty()) {
            waiter = waiting_.back();
            waiting_.pop_back();
            waiter->check = std::move(check);
        }
    }
    if (waiter != nullptr) {
        waiter->wake.Set();
        return Common::Success;
    }
    return Security::StartDetachedThread(
        [self = shared_from_this(), check = std::move(check)]() mutable { self->Serve(std::move(check)); });
}

void CheckThreads::Stop() {
    std::vector<Waiter*> waiting;
    {
        const Common::MutexLock lock(mutex_);
        stopped_ = true;
        waiting.swap(waiting_);
    }
    for (Waiter* waiter : waiting) {
        waiter->wake.Set();
    }
}

void CheckThreads::Serve(std::function<void()> check) {
    Waiter waiter;
    do {
        check();
        check = nullptr;
        // A host's check may have left the thread acting as somebody else, which the next check must not inherit.
        Security::ShedInheritedIdentity();
    } while (AwaitNext(waiter, check));
}

bool CheckThreads::AwaitNext(Waiter& waiter, std::function<void()>& check) {
    {
        const Common::MutexLock lock(mutex_);
        if (stopped_) {
            return false;
        }
        waiting_.push_back(&waiter);
    }
    if (!waiter.wake.Wait(kIdleMs)) {
        const Common::MutexLock lock(mutex_);
        if (const auto found = std::find(waiting_.begin(), waiting_.end(), &waiter); found != waiting_.end()) {
            waiting_.erase(found);
            return false;
        }
        // A check was handed over just now, and its event is on the way.
        waiter.wake.Wait();
    }
    const Common::MutexLock lock(mutex_);
    check = std::move(waiter.check);
    return static_cast<bool>(check);
}

}  // namespace Corvalux
