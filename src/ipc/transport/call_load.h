#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include <corvalux/base/mutex.h>
#include <corvalux/base/non_copyable.h>

namespace Corvalux::Libevent {

/// How much the requests of one accepted connection may hold at once.
struct CallBounds {
    static constexpr std::uint32_t kDefaultCalls = 256;
    static constexpr std::uint32_t kDefaultBytes = 64 * 1024 * 1024;

    /// Requests that have been read and not yet answered with their status.
    std::uint32_t calls = kDefaultCalls;
    /// Their packets, together with the output that the connection has yet to send.
    std::uint32_t bytes = kDefaultBytes;
};

/// What the requests of one accepted connection hold, from the moment each is read until its status is sent. The
/// connection reads nothing more while that is past a bound, as it does for a peer that does not read its replies, so
/// that a peer is neither refused nor dropped, only made to wait.
///
/// The loop thread admits requests and ends the input; any thread releases them.
class CallLoad : Common::NonCopyable {
public:
    explicit CallLoad(CallBounds bounds) : bounds_(bounds) {}

    /// Whether the connection is to read nothing more for now, with this much output still to send.
    bool IsPastBound(std::size_t unsentBytes) const {
        return calls_.load(std::memory_order_acquire) >= bounds_.calls ||
               bytes_.load(std::memory_order_acquire) + unsentBytes > bounds_.bytes;
    }

    void Admit(std::size_t bytes);

    /// Gives back what one request held. Returns what is to run once the request's status has been sent: the close of
    /// a connection whose input has ended and whose last call this was; otherwise nothing.
    std::function<void()> Release(std::size_t bytes);

    /// The peer has sent all it will. Returns whether no call is under way, so that the connection may close now;
    /// otherwise `close` runs after the status of the last one.
    bool EndInput(std::function<void()> close);

private:
    void GiveBack(std::size_t bytes);

    enum class Phase {
        /// Requests may come.
        Reading,
        /// None comes any more; the connection closes when the last call ends.
        Finishing,
        /// The close has been handed over.
        Closing,
    };

    const CallBounds bounds_;
    Common::Mutex mutex_;
    Phase phase_ GUARDED_BY(mutex_) = Phase::Reading;
    std::function<void()> close_ GUARDED_BY(mutex_);
    /// Only a change that may take the calls to zero is made under the mutex, so that it sees the phase as it is then;
    /// the others, and every read, go without it.
    std::atomic<std::size_t> calls_ = 0;
    std::atomic<std::size_t> bytes_ = 0;
};

}  // namespace Corvalux::Libevent
