#include <algorithm>
#include <array>
#include <type_traits>

#include <corvalux/base/base64.h>

namespace Common {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t kInvalid = 64;
constexpr std::uint8_t kSkipped = 65;
constexpr std::uint8_t kPadding = 66;

/// For each ASCII character, its value as a digit or one of the marks above.
constexpr auto kDecodeTable = [] {
    std::array<std::uint8_t, 128> table{};
    table.fill(kInvalid);
    for (std::size_t value = 0; value < kAlphabet.size(); ++value) {
        table[kAlphabet[value]] = static_cast<std::uint8_t>(value);
    }
    table['\t'] = table['\n'] = table['\r'] = table[' '] = kSkipped;
    table['='] = kPadding;
    return table;
}();

template <typename Char>
void Encode(std::basic_string<Char>& out, ByteView bytes) {
    std::size_t at = out.size();
    out.append((bytes.size() + 2) / 3 * 4, '=');
    for (std::size_t i = 0; i < bytes.size(); i += 3, at += 4) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < count; ++k) {
            group |= std::uint32_t{bytes[i + k]} << (16 - 8 * k);
        }
        for (std::size_t k = 0; k <= count; ++k) {
            out[at + k] = kAlphabet[(group >> (18 - 6 * k)) & 0x3F];
        }
    }
}

template <typename Char>
std::optional<Bytes> Decode(std::basic_string_view<Char> text) {
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    std::size_t digits = 0;
    std::size_t padding = 0;
    for (const std::make_unsigned_t<Char> unit : text) {
        const std::uint8_t value = unit < kDecodeTable.size() ? kDecodeTable[unit] : kInvalid;
        if (value == kPadding) {
            ++padding;
        } else if (value != kSkipped) {
            if (value == kInvalid || padding != 0) {
                return std::nullopt;
            }
            bits = (bits << 6) | value;
            // Each digit of a group but the first completes a byte.
            if (const std::size_t place = digits++ % 4; place != 0) {
                bytes.push_back(static_cast<std::uint8_t>(bits >> (6 - 2 * place)));
            }
        }
    }
    if (padding > 2 || (digits + padding) % 4 != 0) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::u16string Base64Encode(ByteView bytes) {
    std::u16string out;
    Encode(out, bytes);
    return out;
}

void Base64Encode(std::string& out, ByteView bytes) {
    Encode(out, bytes);
}

std::optional<Bytes> Base64Decode(std::u16string_view text) {
    return Decode(text);
}

std::optional<Bytes> Base64Decode(std::string_view text) {
    return Decode(text);
}

}  // namespace Common
