#include "ipc/transport/mailbox.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <utility>

#include <corvalux/core/catalog/errors.h>

namespace Corvalux::Libevent {

Mailbox::Mailbox() {
    Common::UniqueFd counter(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!counter) {
        const int reason = errno;
        throw Errors::CreateEventLoopFailed(Common::Here("IoBase")).WithErrno(reason);
    }
    wakeUp_ = std::make_shared<Common::UniqueFd>(std::move(counter));
}

template <typename Enqueue>
bool Mailbox::Deliver(Enqueue enqueue) {
    WakeUp wakeUp;
    {
        const Common::MutexLock lock(mutex_);
        if (stopped_ || !enqueue()) {
            return false;
        }
        waiting_.store(true, std::memory_order_release);
        if (asleep_.exchange(false, std::memory_order_relaxed)) {
            wakeUp = wakeUp_;
        }
    }
    // After unlocking, or the loop would wake only to wait for the lock. Nobody reads the counter: it cannot fill.
    if (wakeUp) {
        eventfd_write(wakeUp->Get(), 1);
    }
    return true;
}

bool Mailbox::PostNode(const std::shared_ptr<Node>& node, Request& request) {
    return Deliver([&]() NO_THREAD_SAFETY_ANALYSIS {
        nodes_.emplace(node->Id(), node);
        tasks_.push_back({node, std::move(request)});
        return true;
    });
}

bool Mailbox::Post(NodeId id, Request& request) {
    return Deliver([&]() NO_THREAD_SAFETY_ANALYSIS {
        const auto* const close = std::get_if<CloseTask>(&request);
        const auto found = nodes_.find(id);
        if (found == nodes_.end() || (close == nullptr && !found->second->IsSocket())) {
            return false;
        }
        if (close != nullptr && close->MutesEvents()) {
            found->second->Mute();
        }
        tasks_.push_back({found->second, std::move(request)});
        return true;
    });
}

bool Mailbox::PostStop(Imp::DoneFn& done) {
    return Deliver([&]() NO_THREAD_SAFETY_ANALYSIS {
        stopCompletions_.push_back(std::move(done));
        return true;
    });
}

bool Mailbox::IsStopped() const {
    const Common::MutexLock lock(mutex_);
    return stopped_;
}

int Mailbox::WakeUpFd() const {
    const Common::MutexLock lock(mutex_);
    return wakeUp_->Get();
}

bool Mailbox::PrepareToSleep() {
    const Common::MutexLock lock(mutex_);
    const bool asleep = tasks_.empty() && stopCompletions_.empty();
    asleep_.store(asleep, std::memory_order_relaxed);
    return asleep;
}

bool Mailbox::Collect(std::vector<Task>& tasks) {
    // A post that this misses is seen by the next round, or by PrepareToSleep, which looks under the lock.
    if (asleep_.load(std::memory_order_relaxed)) {
        asleep_.store(false, std::memory_order_relaxed);
    }
    if (!waiting_.load(std::memory_order_acquire)) {
        return false;
    }
    const Common::MutexLock lock(mutex_);
    waiting_.store(false, std::memory_order_relaxed);
    tasks.swap(tasks_);
    return !stopCompletions_.empty() && !std::exchange(stopped_, true);
}

std::shared_ptr<Node> Mailbox::Remove(NodeId id) {
    const Common::MutexLock lock(mutex_);
    return std::move(nodes_.extract(id).mapped());
}

std::vector<std::shared_ptr<Node>> Mailbox::Nodes() const {
    const Common::MutexLock lock(mutex_);
    std::vector<std::shared_ptr<Node>> nodes;
    for (const auto& entry : nodes_) {
        nodes.push_back(entry.second);
    }
    return nodes;
}

std::vector<Imp::DoneFn> Mailbox::TakeStopCompletions() {
    const Common::MutexLock lock(mutex_);
    return std::exchange(stopCompletions_, {});
}

void Mailbox::Close() {
    const Common::MutexLock lock(mutex_);
    wakeUp_.reset();
    nodes_ = decltype(nodes_)();
    tasks_.shrink_to_fit();
}

}  // namespace Corvalux::Libevent
