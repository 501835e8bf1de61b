#pragma once

#include <sys/types.h>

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

/// Processor time of a whole process, every thread and those that have ended included: this one's for 0.
double ProcessorSeconds(pid_t process);

/// Counts operations through a period that begins with its construction, and the processor time that this process and
/// `server` (unless 0) spend together while it is measured. For one thread at a time.
class Meter {
public:
    explicit Meter(const Period& period, pid_t server = 0) : period_(period), server_(server) {}

    /// Counts one operation that has ended. False once no further one should be started.
    bool Count();
    /// The same for operations that follow one another, each of which is also timed.
    bool Lap();

    double PerSecond() const { return static_cast<double>(operations_) / Seconds(latest_ - start_).count(); }
    /// Of both processes, for each operation measured.
    double ProcessorMicrosecondsEach() const;
    /// Of the laps.
    double MedianMicroseconds();

private:
    enum class Phase { WarmingUp, Measuring, Over };

    double BothProcessesSeconds() const;

    const Period period_;
    const pid_t server_;
    Phase phase_ = Phase::WarmingUp;
    Clock::time_point start_ = Clock::now();
    Clock::time_point latest_ = start_;
    std::size_t operations_ = 0;
    /// Read when the measuring starts, and then what was spent by the time it ended.
    double processorSeconds_ = 0;
    std::vector<Clock::duration> laps_;
};

/// Runs `operation` again and again for the period.
template <typename Operation>
Meter Repeat(const Period& period, Operation operation, pid_t server = 0) {
    Meter meter(period, server);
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
