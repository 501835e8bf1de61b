#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace Common {

/// Replaces `out` by the UTF-8 form of `text` up to its first NUL. A lone surrogate takes three bytes. Always true.
bool Utf16ToUtf8(std::string& out, std::u16string_view text);
/// Replaces `out` by the UTF-16 form of the whole of `text`, NULs included, so that two texts compare as their bytes
/// do. False when the text is not valid UTF-8: each sequence that cannot be decoded, or that is overlong, then stands
/// as U+FFFD.
bool Utf8ToUtf16(std::u16string& out, std::string_view text);

/// The same, for callers to whom validity makes no difference.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

/// Each byte as the UTF-16 unit of the same value.
std::u16string Widen(std::string_view text);

/// The pattern with "{0}", "{1}", ... replaced by the arguments, in which braces mean nothing.
/// From a placeholder that has no argument on, the pattern stays as it is.
std::string FormatString(std::string_view pattern, std::initializer_list<std::string_view> arguments);
std::u16string FormatString(std::u16string_view pattern, std::initializer_list<std::u16string_view> arguments);

/// Full Unicode upper-casing, in place. False, with the text unchanged, when that fails.
bool ToUpperCase(std::u16string& text);

}  // namespace Common
