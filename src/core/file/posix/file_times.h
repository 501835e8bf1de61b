#pragma once

#include <array>
#include <cstdint>
#include <ctime>

#include <corvalux/core/file/control_requests.h>

inline constexpr std::int64_t kMillisecondsPerSecond = 1000;
inline constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

/// A time before 1970 wraps round, and is right again once it is read as signed.
inline std::uint64_t ToMilliseconds(const timespec& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * kMillisecondsPerSecond +
           static_cast<std::uint64_t>(time.tv_nsec / kNanosecondsPerMillisecond);
}

inline timespec ToTimespec(std::int64_t milliseconds) {
    std::int64_t seconds = milliseconds / kMillisecondsPerSecond;
    std::int64_t rest = milliseconds % kMillisecondsPerSecond;
    // The kernel takes no negative fraction.
    if (rest < 0) {
        --seconds;
        rest += kMillisecondsPerSecond;
    }
    return {seconds, rest * kNanosecondsPerMillisecond};
}

/// In the order that utimensat and futimens take.
inline std::array<timespec, 2> ToTimespecs(const EntryTimes& times) {
    return {ToTimespec(times.access), ToTimespec(times.modification)};
}
