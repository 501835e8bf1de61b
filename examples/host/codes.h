#pragma once

#include <cstdint>

/// The codes of the example's own errors. Like every component it has a facility, the high 16 bits, to itself.
namespace Example::Codes {

inline constexpr std::uint32_t kWrongPassword = 0x0E0A0001;
inline constexpr std::uint32_t kInvalidToken = 0x0E0A0002;
inline constexpr std::uint32_t kUnknownMethod = 0x0E0A0003;
inline constexpr std::uint32_t kReportFailed = 0x0E0A0004;

}  // namespace Example::Codes
