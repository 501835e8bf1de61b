#pragma once

#include <cstdint>

namespace Common {

/// Beyond the digits of every radix.
inline constexpr std::uint32_t kNoDigit = ~0U;

/// The value of a digit, or of an ASCII letter of either case from 10 up. Anything else is kNoDigit.
template <typename Char>
constexpr std::uint32_t DigitValue(Char unit) {
    constexpr std::uint32_t kValueOfA = 10;
    if (unit >= '0' && unit <= '9') {
        return static_cast<std::uint32_t>(unit - '0');
    }
    if (unit >= 'A' && unit <= 'Z') {
        return kValueOfA + static_cast<std::uint32_t>(unit - 'A');
    }
    return unit >= 'a' && unit <= 'z' ? kValueOfA + static_cast<std::uint32_t>(unit - 'a') : kNoDigit;
}

}  // namespace Common
