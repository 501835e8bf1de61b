#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace Common {

/// The low bytes of a text's first 63 units, NUL-terminated for the C library's parsers.
template <typename Char>
std::array<char, 64> ShortText(std::basic_string_view<Char> text) {
    std::array<char, 64> copy{};
    text = text.substr(0, copy.size() - 1);
    std::transform(text.begin(), text.end(), copy.begin(), [](Char unit) { return static_cast<char>(unit); });
    return copy;
}

}  // namespace Common
