#pragma once

#include <cstdint>

#include <corvalux/base/mutex.h>

namespace Common {

/// The time-out that never ends.
inline constexpr std::uint32_t kInfinite = ~0U;

/// A signal for which threads wait. Any thread may call. A thread whose Wait has returned true may destroy the
/// event at once, even though the Set that woke it has not returned yet.
class Event : NonCopyable {
public:
    /// A manual-reset event wakes every waiter and stays signalled. An automatic-reset one wakes the thread that has
    /// waited longest and is then clear again; with no waiter it stays signalled for the next.
    Event(bool manualReset, bool initiallySignalled) : manualReset_(manualReset), signalled_(initiallySignalled) {}
    ~Event();

    void Set();
    /// Whether the event was signalled within `millisec` by the wall clock. 0 only looks.
    bool Wait(std::uint32_t millisec = kInfinite);

private:
    class EventWaiter;

    /// False when a Set has already taken the waiter.
    bool RemoveWaiter(EventWaiter& waiter);

    const bool manualReset_;
    Mutex mutex_;
    bool signalled_ GUARDED_BY(mutex_);
    /// Oldest first. Each lives on its thread's stack.
    EventWaiter* waiters_ GUARDED_BY(mutex_) = nullptr;
};

}  // namespace Common
