/*
 * Factors for converting between seconds, milliseconds and nanoseconds in 64-bit arithmetic.
 */
#pragma once

#include <cstdint>

namespace Common {

inline constexpr std::int64_t kMillisecondsPerSecond = 1000;
inline constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

}  // namespace Common
