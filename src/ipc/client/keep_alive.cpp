#include "ipc/client/keep_alive.h"

#include <optional>
#include <utility>

#include "base/catch_error.h"
#include "core/security/own_thread.h"

namespace Corvalux {
KeepAlive::KeepAlive(std::uint32_t periodMs, Clock::time_point since, std::function<void()> ping,
                     std::function<void()> giveUp, std::function<std::uint64_t()> loopSteps)
    : periodMs_(periodMs),
      ping_(std::move(ping)),
      giveUp_(std::move(giveUp)),
      loopSteps_(std::move(loopSteps)),
      lastAnswer_(since) {}

KeepAlive::~KeepAlive() {
    if (thread_) {
        stop_.Set();
        thread_->Wait();
    }
}

Common::Error KeepAlive::Start() {
    return Security::StartThread(thread_, [this] { Run(); });
}

void KeepAlive::Run() {
    const std::chrono::milliseconds limit(kSilentPeriodsAllowed * periodMs_);
    std::optional<std::uint64_t> stepsAtLastPing;
    while (!stop_.Wait(periodMs_)) {
        // The last ping woke the loop, unless something held it up; the server is not to blame for that.
        const std::uint64_t steps = loopSteps_();
        if (std::exchange(stepsAtLastPing, steps) == steps) {
            lastAnswer_ = Clock::now();
        }
        // A ping for which there is no memory is one more that goes unanswered.
        Common::CatchError(Common::Here(), ping_);
        // In whole milliseconds, one that has begun counting: the fifth ping comes a fraction of one after five
        // periods, and it is the one that finds the peer silent for more than five.
        if (std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - lastAnswer_.load()) > limit) {
            Common::CatchError(Common::Here(), giveUp_);
            return;
        }
    }
}

}  // namespace Corvalux
