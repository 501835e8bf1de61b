#pragma once

#include <cstdint>
#include <string_view>

namespace Common {

/// Lenient decimal conversions, as strtoull and strtoll make them, cut to the result's width. No number gives 0.
std::uint32_t StrToUInt32(const char* text);
std::int32_t StrToInt32(const char* text);
std::uint64_t StrToUInt64(const char* text);
/// StrToUInt32 on the first 63 characters.
std::uint32_t ParseUInt32(std::string_view text);
/// ParseUInt32 on the low byte of each unit.
std::uint32_t ParseUInt32FromWide(std::u16string_view text);

/// Reads a number that only blanks surround. In radix 10, "0x1F" and "1Fh" are hexadecimal.
/// False, with `value` unchanged, for anything else and for a number beyond 64 bits.
bool ParseUnsigned(std::uint64_t& value, std::u16string_view text, std::uint32_t radix);

/// Flags of FormatHex32.
inline constexpr std::uint32_t kHexTerminate = 0x04;     ///< End with a NUL.
inline constexpr std::uint32_t kHexUpperAffixes = 0x10;  ///< "0X" and "H".
inline constexpr std::uint32_t kHexPrefix = 0x20;        ///< Begin with "0x".
inline constexpr std::uint32_t kHexSuffix = 0x40;        ///< End with "h", and begin with "0" if there is no prefix.

/// Writes eight upper-case hexadecimal digits and what the flags add: at most 12 units.
void FormatHex32(char16_t* out, std::uint32_t value, std::uint32_t flags);

}  // namespace Common
