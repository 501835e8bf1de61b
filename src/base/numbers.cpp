/*
 * Converts text to integers and writes integers as hexadecimal text. The StrTo and ParseUInt32
 * functions lean on the C library, which stops quietly at the first character that doesn't fit,
 * while ParseUnsigned refuses the whole text instead.
 */
#include <cstdlib>
#include <string_view>

#include <corvalux/base/numbers.h>

#include "base/digits.h"
#include "base/hex.h"
#include "base/short_text.h"

namespace Common {
namespace {

constexpr std::uint32_t kDecimal = 10;
constexpr std::uint32_t kHexadecimal = 16;

/// Takes a leading "0x", with any number of zeros, or else a final "h" off the text.
bool RemoveHexMark(std::u16string_view& text) {
    const std::size_t afterZeros = text.find_first_not_of(u'0');
    // At least one zero must come before the x: "0x1F" leaves "1F", but "x1F" has no mark.
    if (afterZeros != 0 && afterZeros != std::u16string_view::npos &&
        (text[afterZeros] == u'x' || text[afterZeros] == u'X')) {
        text.remove_prefix(afterZeros + 1);
        return true;
    }
    if (text.ends_with(u'h') || text.ends_with(u'H')) {
        text.remove_suffix(1);
        return true;
    }
    return false;
}

}  // namespace

std::uint32_t StrToUInt32(const char* text) {
    // Keeps the low 32 bits, so "4294967297" gives 1.
    return static_cast<std::uint32_t>(StrToUInt64(text));
}

std::int32_t StrToInt32(const char* text) {
    return static_cast<std::int32_t>(std::strtoll(text, nullptr, kDecimal));
}

std::uint64_t StrToUInt64(const char* text) {
    return std::strtoull(text, nullptr, kDecimal);
}

std::uint32_t ParseUInt32(std::string_view text) {
    return StrToUInt32(ShortText(text).data());
}

std::uint32_t ParseUInt32FromWide(std::u16string_view text) {
    // The copy lives until the full expression ends, which is long enough for the parse. Units are
    // cut to their low byte, so U+0131 reads as '1'.
    return StrToUInt32(ShortText(text).data());
}

bool ParseUnsigned(std::uint64_t& value, std::u16string_view text, std::uint32_t radix) {
    const std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos) {
        return false;
    }
    text = text.substr(first, text.find_last_not_of(u' ') - first + 1);
    // Only a decimal request may switch to hexadecimal: "10h" gives 16. A bare "0x" becomes empty
    // and is refused below.
    if (radix == kDecimal && RemoveHexMark(text)) {
        radix = kHexadecimal;
    }
    if (text.empty()) {
        return false;
    }

    std::uint64_t number = 0;
    for (const char16_t unit : text) {
        const std::uint32_t digit = DigitValue(unit);
        if (digit >= radix || __builtin_mul_overflow(number, radix, &number) ||
            __builtin_add_overflow(number, digit, &number)) {
            return false;
        }
    }
    // Stored only after every digit has passed, so a failed parse leaves the caller's value
    // untouched.
    value = number;
    return true;
}

void FormatHex32(char16_t* out, std::uint32_t value, std::uint32_t flags) {
    const bool upper = (flags & kHexUpperAffixes) != 0;
    // One zero serves both affixes; with both flags the text starts "0x" and ends in "h".
    if ((flags & (kHexPrefix | kHexSuffix)) != 0) {
        *out++ = u'0';
    }
    if ((flags & kHexPrefix) != 0) {
        *out++ = upper ? u'X' : u'x';
    }
    out = PutHex(out, value);
    if ((flags & kHexSuffix) != 0) {
        *out++ = upper ? u'H' : u'h';
    }
    if ((flags & kHexTerminate) != 0) {
        *out = u'\0';
    }
}

}  // namespace Common
