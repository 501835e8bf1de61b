#pragma once

// Single code points in UTF-8 and UTF-16. A surrogate without its partner counts as a code point like any other.

#include <bit>
#include <cstddef>
#include <string>
#include <string_view>

namespace Common {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr char32_t kLastCodePoint = 0x10FFFF;
inline constexpr std::size_t kLongestUtf8Sequence = 4;
inline constexpr std::size_t kLongestUtf16Sequence = 2;

namespace Detail {

inline constexpr char32_t kFirstHighSurrogate = 0xD800;
inline constexpr char32_t kFirstLowSurrogate = 0xDC00;
inline constexpr char32_t kSurrogateBits = 0x3FF;

/// By the length of a UTF-8 sequence: the first code point that needs it.
inline constexpr char32_t kFirstOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
inline constexpr char32_t kFirstBeyondOneUnit = kFirstOfLength[kLongestUtf8Sequence];

}  // namespace Detail

inline void AppendUtf8(std::string& out, char32_t point) {
    if (point < Detail::kFirstOfLength[2]) {
        out += static_cast<char>(point);
        return;
    }
    std::size_t length = 2;
    while (length < kLongestUtf8Sequence && point >= Detail::kFirstOfLength[length + 1]) {
        ++length;
    }
    // The first byte begins with as many ones as the sequence has bytes.
    out += static_cast<char>((0xFF00U >> length) | (point >> (6 * (length - 1))));
    while (--length != 0) {
        out += static_cast<char>(0x80 | ((point >> (6 * (length - 1))) & 0x3F));
    }
}

/// A sequence that is not valid stands for U+FFFD. An overlong one is not valid: giving it its code point would let a
/// NUL or a character that a check looks for in under another spelling.
struct Utf8Sequence {
    char32_t point = kReplacementCharacter;
    std::size_t length = 1;
    bool valid = false;
};

/// Decodes what stands at the front of a text that is not empty.
inline Utf8Sequence ReadUtf8(std::string_view text) {
    const auto first = static_cast<unsigned char>(text[0]);
    const auto length = static_cast<std::size_t>(std::countl_one(first));
    if (length == 0) {
        return {first, 1, true};
    }
    if (length == 1 || length > kLongestUtf8Sequence || length > text.size()) {
        return {};
    }
    char32_t point = first & (0x7FU >> length);
    for (const char byte : text.substr(1, length - 1)) {
        if ((byte & 0xC0) != 0x80) {
            return {};
        }
        point = (point << 6) | (byte & 0x3F);
    }
    if (point > kLastCodePoint || point < Detail::kFirstOfLength[length]) {
        return {kReplacementCharacter, length, false};
    }
    return {point, length, true};
}

/// Returns the number of units stored.
inline std::size_t StoreUtf16(char16_t* out, char32_t point) {
    if (point < Detail::kFirstBeyondOneUnit) {
        out[0] = static_cast<char16_t>(point);
        return 1;
    }
    out[0] = static_cast<char16_t>(Detail::kFirstHighSurrogate | ((point - Detail::kFirstBeyondOneUnit) >> 10));
    out[1] = static_cast<char16_t>(Detail::kFirstLowSurrogate | (point & Detail::kSurrogateBits));
    return 2;
}

/// Takes the first code point off a text that is not empty.
inline char32_t TakeCodePoint(std::u16string_view& text) {
    using Detail::kSurrogateBits;
    const char32_t first = text[0];
    text.remove_prefix(1);
    if ((first & ~kSurrogateBits) != Detail::kFirstHighSurrogate || text.empty() ||
        (text[0] & ~kSurrogateBits) != Detail::kFirstLowSurrogate) {
        return first;
    }
    const char32_t second = text[0];
    text.remove_prefix(1);
    return Detail::kFirstBeyondOneUnit + ((first & kSurrogateBits) << 10) + (second & kSurrogateBits);
}

}  // namespace Common
