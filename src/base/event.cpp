#include <semaphore.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include <corvalux/base/event.h>
#include <corvalux/base/safe_assert.h>

namespace Common {
namespace {

timespec DeadlineAfter(std::uint32_t millisec) {
    constexpr long kNanosecondsPerSecond = 1'000'000'000;
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const long nanoseconds = deadline.tv_nsec + millisec * 1'000'000L;
    deadline.tv_sec += nanoseconds / kNanosecondsPerSecond;
    deadline.tv_nsec = nanoseconds % kNanosecondsPerSecond;
    return deadline;
}

}  // namespace

/// One blocked call. It sleeps on a semaphore of its own, so that once woken it needs nothing of the event.
class Event::EventWaiter : NonCopyable {
public:
    EventWaiter() { sem_init(&woken_, 0, 0); }
    ~EventWaiter() { sem_destroy(&woken_); }

    void Wake() { sem_post(&woken_); }

    bool Wait(std::uint32_t millisec) {
        const timespec deadline = millisec == kInfinite ? timespec{} : DeadlineAfter(millisec);
        while ((millisec == kInfinite ? sem_wait(&woken_) : sem_timedwait(&woken_, &deadline)) != 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        return true;
    }

    EventWaiter* next = nullptr;

private:
    sem_t woken_{};
};

Event::~Event() {
    const MutexLock lock(mutex_);
    if (waiters_ != nullptr) {
        SafeAssert("EVENT_DATA.Waiters->empty() || !\"Destroying Event which is being Wait()'ed for\"");
    }
}

void Event::Set() {
    EventWaiter* chosen = nullptr;
    {
        const MutexLock lock(mutex_);
        chosen = std::exchange(waiters_, nullptr);
        if (manualReset_ || chosen == nullptr) {
            signalled_ = true;
        } else {
            waiters_ = std::exchange(chosen->next, nullptr);
        }
    }
    // From the first wake-up on the event may be gone, and so may each waiter that has been woken.
    while (chosen != nullptr) {
        std::exchange(chosen, chosen->next)->Wake();
    }
}

bool Event::Wait(std::uint32_t millisec) {
    EventWaiter waiter;
    {
        const MutexLock lock(mutex_);
        if (signalled_ || millisec == 0) {
            return std::exchange(signalled_, signalled_ && manualReset_);
        }
        EventWaiter** end = &waiters_;
        while (*end != nullptr) {
            end = &(*end)->next;
        }
        *end = &waiter;
    }
    // A Set that chose this waiter just as its time ran out is about to wake it: the signal must not be lost.
    return waiter.Wait(millisec) || (!RemoveWaiter(waiter) && waiter.Wait(kInfinite));
}

bool Event::RemoveWaiter(EventWaiter& waiter) {
    const MutexLock lock(mutex_);
    for (EventWaiter** link = &waiters_; *link != nullptr; link = &(*link)->next) {
        if (*link == &waiter) {
            *link = waiter.next;
            return true;
        }
    }
    return false;
}

}  // namespace Common
