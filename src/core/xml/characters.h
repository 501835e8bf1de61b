#pragma once

// What XML says about single characters.

#include <array>
#include <cstdint>
#include <string_view>

namespace Xml {

/// Sets of bytes, one bit each. The three "plain" sets hold the ASCII bytes that simply stand for themselves there.
enum ByteClass : std::uint8_t {
    WhiteSpace = 1 << 0,
    NameStart = 1 << 1,
    NamePart = 1 << 2,
    PlainInContent = 1 << 3,
    PlainInValue = 1 << 4,
    PlainInCdata = 1 << 5,
};

inline constexpr auto kByteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    const auto add = [&classes](unsigned char first, unsigned char last, int bits, std::string_view except = {}) {
        for (int byte = first; byte <= last; ++byte) {
            if (except.find(static_cast<char>(byte)) == except.npos) {
                classes[static_cast<std::size_t>(byte)] |= static_cast<std::uint8_t>(bits);
            }
        }
    };
    add('\t', '\r', WhiteSpace, "\v\f");
    add(' ', ' ', WhiteSpace);
    add('A', 'Z', NameStart | NamePart);
    add('a', 'z', NameStart | NamePart);
    add('_', '_', NameStart | NamePart);
    add(':', ':', NameStart | NamePart);
    add('0', '9', NamePart);
    add('-', '.', NamePart);
    add('!', '\x7F', PlainInContent, "<&");
    add('!', '\x7F', PlainInValue, "<&\"'");
    add(' ', '\x7F', PlainInCdata, "]");
    return classes;
}();

constexpr bool Is(char byte, ByteClass byteClass) {
    return (kByteClasses[static_cast<unsigned char>(byte)] & byteClass) != 0;
}

/// Whether a document may hold the character as it is. Any other needs a character reference.
constexpr bool IsLegal(char32_t c) {
    if (c < 0x20) {
        return c == '\t' || c == '\n' || c == '\r';
    }
    return c < 0xD800 || (c >= 0xE000 && c < 0xFFFE) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace Xml
