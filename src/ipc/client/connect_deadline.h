#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace Corvalux {

/// The one time limit of a connect, from the dial through TLS and the pipe exchange to the last reply of the
/// handshake. A value is a point in time, so every step takes what the ones before it have left.
class ConnectDeadline {
public:
    using Clock = std::chrono::steady_clock;

    /// For a host that sets no connect timeout. No honest server, even a busy one, comes near it.
    static constexpr std::uint32_t kDefaultTimeoutMs = 20000;

    /// Counts from now. A timeout of 0 takes the default.
    explicit ConnectDeadline(std::uint32_t timeoutMs)
        : end_(Clock::now() + std::chrono::milliseconds(timeoutMs != 0 ? timeoutMs : kDefaultTimeoutMs)) {}

    Clock::time_point End() const { return end_; }
    bool HasPassed() const { return Clock::now() >= end_; }

    /// At least 1, because to the steps below 0 means no limit at all.
    std::uint32_t RemainingMs() const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 1, kMaxStepMs));
    }

    /// The same, but no more than `cap` if that is not 0.
    std::uint32_t RemainingMs(std::uint32_t cap) const {
        return cap != 0 ? std::min(cap, RemainingMs()) : RemainingMs();
    }

private:
    static constexpr std::int64_t kMaxStepMs = 0xFFFFFFFE;

    Clock::time_point end_;
};

}  // namespace Corvalux
