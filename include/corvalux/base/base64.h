#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <corvalux/base/bytes.h>

namespace Common {

/// The standard alphabet of RFC 4648.
inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// What a decode table holds for a character that is no digit.
inline constexpr std::uint8_t kBase64Invalid = 64;
inline constexpr std::uint8_t kBase64Skipped = 65;
inline constexpr std::uint8_t kBase64Padding = 66;

/// For each ASCII character, its value in the standard alphabet, or one of the marks above: tabs, line ends and
/// blanks are skipped, and "=" pads.
inline constexpr std::array<std::uint8_t, 128> kBase64DecodeTable = [] {
    std::array<std::uint8_t, 128> table{};
    table.fill(kBase64Invalid);
    for (std::size_t value = 0; value < sizeof kBase64Alphabet - 1; ++value) {
        table[static_cast<unsigned char>(kBase64Alphabet[value])] = static_cast<std::uint8_t>(value);
    }
    table['\t'] = table['\n'] = table['\r'] = table[' '] = kBase64Skipped;
    table['='] = kBase64Padding;
    return table;
}();

/// Writes the bytes of the Base64 text [begin, end) to `out`, which has room for (n * 3 + 6) / 4 bytes for n units,
/// and returns the end of what it wrote. Null when the text is not Base64; what was written then means nothing.
/// `table` has 128 entries, as kBase64DecodeTable. Strict decoding wants the padding; without it, a last group of two
/// or three digits may also go unpadded.
template <typename Unit>
std::uint8_t* Base64Decode(std::uint8_t* out, const Unit* begin, const Unit* end, const std::uint8_t* table,
                           bool strict) {
    constexpr std::size_t kTableSize = 128;
    const auto mark = [table](Unit unit) {
        const auto index = static_cast<std::size_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
        return index < kTableSize ? table[index] : kBase64Invalid;
    };
    const auto onlySkippedFrom = [&mark, end](const Unit* at) {
        for (; at != end; ++at) {
            if (mark(*at) != kBase64Skipped) {
                return false;
            }
        }
        return true;
    };

    std::uint32_t bits = 0;
    int digits = 0;
    const Unit* at = begin;
    for (; at != end; ++at) {
        const std::uint8_t value = mark(*at);
        if (value == kBase64Padding) {
            break;
        }
        if (value == kBase64Skipped) {
            continue;
        }
        if (value >= kBase64Invalid) {
            return nullptr;
        }
        bits = (bits << 6) | value;
        if (++digits == 4) {
            *out++ = static_cast<std::uint8_t>(bits >> 16);
            *out++ = static_cast<std::uint8_t>(bits >> 8);
            *out++ = static_cast<std::uint8_t>(bits);
            digits = 0;
        }
    }
    const bool padded = at != end;
    if (!padded && (digits == 0 || strict)) {
        return digits == 0 ? out : nullptr;
    }
    if (padded) {
        ++at;
        if (digits == 2) {
            while (at != end && mark(*at) == kBase64Skipped) {
                ++at;
            }
            if (at == end || mark(*at) != kBase64Padding) {
                return nullptr;
            }
            ++at;
        }
    }
    // The low bits of the last group are not looked at.
    if (digits == 2) {
        *out++ = static_cast<std::uint8_t>(bits >> 4);
    } else if (digits == 3) {
        *out++ = static_cast<std::uint8_t>(bits >> 10);
        *out++ = static_cast<std::uint8_t>(bits >> 2);
    } else {
        return nullptr;
    }
    return onlySkippedFrom(at) ? out : nullptr;
}

/// Writes the bytes [begin, end) as Base64 in `alphabet` (64 characters) to `out`, which has room for 4 units for
/// each started group of 3 bytes, and returns the end of what it wrote. Nothing ends with a NUL.
template <typename Unit>
Unit* Base64Encode(Unit* out, const std::uint8_t* begin, const std::uint8_t* end, const char* alphabet, bool pad) {
    const auto put = [&out, alphabet](unsigned value) { *out++ = static_cast<Unit>(alphabet[value & 0x3F]); };
    for (; end - begin >= 3; begin += 3) {
        put(begin[0] >> 2);
        put(((begin[0] & 3U) << 4) | (begin[1] >> 4));
        put(((begin[1] & 15U) << 2) | (begin[2] >> 6));
        put(begin[2]);
    }
    if (end - begin == 1) {
        put(begin[0] >> 2);
        put((begin[0] & 3U) << 4);
    } else if (end - begin == 2) {
        put(begin[0] >> 2);
        put(((begin[0] & 3U) << 4) | (begin[1] >> 4));
        put((begin[1] & 15U) << 2);
    }
    for (std::ptrdiff_t left = end - begin; pad && left != 0 && left < 3; ++left) {
        *out++ = static_cast<Unit>('=');
    }
    return out;
}

/// Base64 in the standard alphabet of RFC 4648, padded, on one line.
std::u16string Base64Encode(ByteView bytes);
/// The same, appended to a narrow text.
void Base64Encode(std::string& out, ByteView bytes);

/// Strict decoding in the standard alphabet: the padding must be there. Blanks, tabs and line ends may stand anywhere.
std::optional<Bytes> Base64Decode(std::u16string_view text);
std::optional<Bytes> Base64Decode(std::string_view text);

}  // namespace Common
