#pragma once

// The text that stands for a value in a packet, in both directions. None of it depends on the locale.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

#include <corvalux/base/bytes.h>
#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>
#include <corvalux/core/serialization/shared_bytes.h>

namespace Serialization {

/// A `bool` is written as 0 or 1.
template <std::integral Integer>
void AppendValue(std::string& output, Integer value) {
    char digits[std::numeric_limits<std::uint64_t>::digits10 + 1];
    output.append(digits, std::to_chars(digits, std::end(digits), +value).ptr);
}

void AppendValue(std::string& output, double value);
void AppendValue(std::string& output, const Common::Guid& value);
void AppendValue(std::string& output, const Common::Error& value);
void AppendValue(std::string& output, std::u16string_view value);
/// Each byte is taken as a Latin-1 character.
void AppendValue(std::string& output, std::string_view value);
void AppendValue(std::string& output, const Common::Bytes& value);
void AppendValue(std::string& output, const SharedBytes& value);

/// As `strtoull` and `strtoll` read a decimal number.
std::uint64_t ParseUnsignedDecimal(std::u16string_view text);
std::int64_t ParseSignedDecimal(std::u16string_view text);

// Each ParseValue returns false, with the value unchanged, when the text stands for bytes that are damaged.

template <std::integral Integer>
bool ParseValue(std::u16string_view text, Integer& value) {
    if constexpr (std::signed_integral<Integer>) {
        value = static_cast<Integer>(ParseSignedDecimal(text));
    } else {
        value = static_cast<Integer>(ParseUnsignedDecimal(text));
    }
    return true;
}

bool ParseValue(std::u16string_view text, double& value);
bool ParseValue(std::u16string_view text, Common::Guid& value);
bool ParseValue(std::u16string_view text, Common::Error& value);
bool ParseValue(std::u16string_view text, std::u16string& value);
bool ParseValue(std::u16string_view text, std::string& value);
bool ParseValue(std::u16string_view text, Common::Bytes& value);
bool ParseValue(std::u16string_view text, SharedBytes& value);

/// A new array with a copy of the bytes; none when there are none.
SharedBytes CopyToSharedBytes(Common::ByteView bytes);

}  // namespace Serialization
