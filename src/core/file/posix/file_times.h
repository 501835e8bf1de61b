#pragma once

#include <array>
#include <cstdint>
#include <ctime>

#include <corvalux/core/file/control_requests.h>

#include "base/time_units.h"

/// A time before 1970 wraps round, and is right again once it is read as signed.
inline std::uint64_t ToMilliseconds(const timespec& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * Common::kMillisecondsPerSecond +
           static_cast<std::uint64_t>(time.tv_nsec / Common::kNanosecondsPerMillisecond);
}

inline timespec ToTimespec(std::int64_t milliseconds) {
    std::int64_t seconds = milliseconds / Common::kMillisecondsPerSecond;
    std::int64_t rest = milliseconds % Common::kMillisecondsPerSecond;
    // The kernel takes no negative fraction.
    if (rest < 0) {
        --seconds;
        rest += Common::kMillisecondsPerSecond;
    }
    return {seconds, rest * Common::kNanosecondsPerMillisecond};
}

/// In the order that utimensat and futimens take.
inline std::array<timespec, 2> ToTimespecs(const EntryTimes& times) {
    return {ToTimespec(times.access), ToTimespec(times.modification)};
}
