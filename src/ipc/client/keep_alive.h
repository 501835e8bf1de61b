#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <corvalux/base/error.h>
#include <corvalux/base/event.h>
#include <corvalux/base/thread.h>

namespace Corvalux {

/// A thread that pings a peer once in every period, and gives it up when it has not answered for more than five: a
/// silent peer is given up at the fifth ping after the start or after its last pong. Only a pong counts as an answer.
class KeepAlive : Common::NonCopyable {
public:
    /// Not the wall clock: setting that must not end healthy connections.
    using Clock = std::chrono::steady_clock;

    static constexpr std::int64_t kSilentPeriodsAllowed = 5;

    /// Both callbacks run on the thread. They must not block, nor destroy this object; `giveUp` is the last to run.
    /// The peer's silence counts from `since`, the start of the dial, which a connect has already waited for.
    /// `loopSteps` counts the steps of the loop that reads the peer: a period in which it did not move, though a ping
    /// was posted to it, counts as an answer, since no pong could have been read.
    KeepAlive(std::uint32_t periodMs, Clock::time_point since, std::function<void()> ping, std::function<void()> giveUp,
              std::function<std::uint64_t()> loopSteps);
    /// Stops the thread and waits for it.
    ~KeepAlive();

    Common::Error Start();

    /// Any thread may call.
    void OnPong() { lastAnswer_ = Clock::now(); }

private:
    void Run();

    const std::uint32_t periodMs_;
    const std::function<void()> ping_;
    const std::function<void()> giveUp_;
    const std::function<std::uint64_t()> loopSteps_;
    std::atomic<Clock::time_point> lastAnswer_;
    Common::Event stop_{/*manualReset=*/false, /*initiallySignalled=*/false};
    std::unique_ptr<Common::Thread> thread_;
};

}  // namespace Corvalux
