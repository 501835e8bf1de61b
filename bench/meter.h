#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

#include <corvalux/base/error.h>

namespace Bench {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

inline constexpr double kBytesPerMegabyte = 1e6;
inline constexpr unsigned kMaxPeriodMs = 600'000;

/// How long one workload runs.
struct Period {
    /// A period of that many milliseconds, after a warm-up of a fifth as long.
    static Period Of(unsigned milliseconds);

    Seconds warmUp;
    Seconds measured;
    /// Ends the measuring early. A tenth of it ends the warm-up.
    std::size_t maxOperations = std::numeric_limits<std::size_t>::max();
};

/// Counts operations through a period that begins with its construction. For one thread at a time.
class Meter {
public:
    explicit Meter(const Period& period) : period_(period) {}

    /// Counts one operation that has ended. False once no further one should be started.
    bool Count();
    /// The same for operations that follow one another, each of which is also timed.
    bool Lap();

    double PerSecond() const { return static_cast<double>(operations_) / Seconds(latest_ - start_).count(); }
    /// Of the laps.
    double MedianMicroseconds();

private:
    enum class Phase { WarmingUp, Measuring, Over };

    const Period period_;
    Phase phase_ = Phase::WarmingUp;
    Clock::time_point start_ = Clock::now();
    Clock::time_point latest_ = start_;
    std::size_t operations_ = 0;
    std::vector<Clock::duration> laps_;
};

/// Runs `operation` again and again for the period.
template <typename Operation>
Meter Repeat(const Period& period, Operation operation) {
    Meter meter(period);
    do {
        operation();
    } while (meter.Lap());
    return meter;
}

/// Prints one figure, as four fields between tabs.
void Report(std::string_view name, std::string_view workload, double value, std::string_view unit);

/// Each ends the process on a failure, from any thread: a figure with a wrong reply in it is worth nothing.
void Require(bool holds, std::string_view complaint);
void Require(const Common::Error& result);

}  // namespace Bench
