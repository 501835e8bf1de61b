#pragma once

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include <corvalux/base/mutex.h>
#include <corvalux/base/unique_fd.h>

#include "ipc/transport/node.h"
#include "ipc/transport/requests.h"

namespace Corvalux::Libevent {

/// All that a loop shares with other threads: which nodes exist, what has been posted for them, and whether it is to
/// stop. It calls no completion and destroys none while it holds its lock.
///
/// Only a post that finds the loop asleep wakes it. So the loop's own posts cost no system call, and many posts cost
/// one.
class Mailbox : Common::NonCopyable {
public:
    struct Task {
        std::shared_ptr<Node> node;
        Request request;
    };

    /// Throws CreateEventLoopFailed.
    Mailbox();

    // For any thread. A post that returns false has left its argument alone.

    /// Registers a node with its first request. False if the loop has stopped.
    bool PostNode(const std::shared_ptr<Node>& node, Request& request);
    /// False if there is no such node, or none that takes such a request.
    bool Post(NodeId id, Request& request);
    /// False if the loop has stopped.
    bool PostStop(Imp::DoneFn& done);
    bool IsStopped() const;

    // For the loop thread.

    /// Becomes readable anew at each wake-up. It is open until Close.
    int WakeUpFd() const;
    /// True if nothing has been posted; the next post then wakes the loop.
    bool PrepareToSleep();
    /// Moves what has been posted into `tasks`, which must be empty. True, once, if the loop is to stop: from then on
    /// nothing more can be posted.
    bool Collect(std::vector<Task>& tasks);
    /// Whether something that was posted waits to be collected. A request that the loop thread makes itself may skip
    /// the mailbox only while nothing does, or it would overtake what was posted before it.
    bool HasWaiting() const { return waiting_.load(std::memory_order_acquire); }
    /// Forgets a node and hands it over.
    std::shared_ptr<Node> Remove(NodeId id);

    /// For a loop that is to stop.
    std::vector<std::shared_ptr<Node>> Nodes() const;
    std::vector<Imp::DoneFn> TakeStopCompletions();
    void Close();

private:
    using WakeUp = std::shared_ptr<const Common::UniqueFd>;

    /// Runs `enqueue` under the lock unless the loop has stopped, and wakes the loop if it returns true.
    template <typename Enqueue>
    bool Deliver(Enqueue enqueue);

    mutable Common::Mutex mutex_;
    std::unordered_map<NodeId, std::shared_ptr<Node>> nodes_ GUARDED_BY(mutex_);
    std::vector<Task> tasks_ GUARDED_BY(mutex_);
    std::vector<Imp::DoneFn> stopCompletions_ GUARDED_BY(mutex_);
    /// Shared, so that a poster can write to it after unlocking even if the loop stops meanwhile.
    WakeUp wakeUp_ GUARDED_BY(mutex_);
    /// Set only by the loop thread, under the lock, when it finds nothing posted. A poster clears it under the lock
    /// when it wakes the loop, and the awake loop clears it without: it only ever becomes true where the lock shows
    /// that nothing waits, so no post can be missed.
    std::atomic<bool> asleep_ = false;
    /// Changed under the lock, read without it: a round that finds it clear takes no lock.
    std::atomic<bool> waiting_ = false;
    bool stopped_ GUARDED_BY(mutex_) = false;
};

}  // namespace Corvalux::Libevent
