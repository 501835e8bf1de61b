#include <cstddef>

#include <corvalux/base/text.h>

#include "base/code_point.h"

namespace Common {

bool Utf16ToUtf8(std::string& out, std::u16string_view text) {
    out.clear();
    out.reserve(text.size());
    while (!text.empty() && text[0] != 0) {
        AppendUtf8(out, TakeCodePoint(text));
    }
    return true;
}

bool Utf8ToUtf16(std::u16string& out, std::string_view text) {
    // No sequence has fewer bytes than units.
    out.resize(text.size());
    char16_t* end = out.data();
    bool valid = true;
    while (!text.empty()) {
        const Utf8Sequence sequence = ReadUtf8(text);
        end += StoreUtf16(end, sequence.point);
        valid = valid && sequence.valid;
        text.remove_prefix(sequence.length);
    }
    out.resize(static_cast<std::size_t>(end - out.data()));
    return valid;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    Utf16ToUtf8(out, text);
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    Utf8ToUtf16(out, text);
    return out;
}

std::u16string Widen(std::string_view text) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    return {bytes, bytes + text.size()};
}

}  // namespace Common
