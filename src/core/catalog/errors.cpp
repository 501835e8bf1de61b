#include <charconv>
#include <iterator>
#include <new>

#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>

#include "base/code_point.h"
#include "base/hex.h"

// Errors are built on the paths that handle a lack of memory, so no factory may throw for want of it.

namespace Corvalux::Errors {

std::u16string Detail::ToArgument(std::uint64_t number) {
    char digits[sizeof "18446744073709551615"];
    return ToArgument(std::string_view(digits, std::to_chars(digits, std::end(digits), number).ptr));
}

std::u16string Detail::ToArgument(std::string_view utf8) {
    try {
        // What a peer sent is shown whole: a NUL or a byte that is not UTF-8 would otherwise end or hide the text.
        std::u16string text;
        while (!utf8.empty()) {
            const Common::Utf8Sequence sequence = Common::ReadUtf8(utf8);
            if (sequence.valid && sequence.point != 0) {
                char16_t units[Common::kLongestUtf16Sequence];
                text.append(units, Common::StoreUtf16(units, sequence.point));
            } else {
                for (const unsigned char byte : utf8.substr(0, sequence.length)) {
                    Common::PutHex(std::back_inserter(text.append(u"\\x")), byte);
                }
            }
            utf8.remove_prefix(sequence.length);
        }
        return text;
    } catch (const std::bad_alloc&) {
        // The code and the rest of the text may still find room.
        return {};
    }
}

Common::Error Detail::Format(std::uint32_t code, Resources::TextId text,
                             std::initializer_list<std::u16string_view> arguments,
                             const Common::ErrorLocation& location) {
    try {
        return {code, Common::FormatString(Resources::GetString(text), arguments), {}, location};
    } catch (const std::bad_alloc&) {
        return {Common::kOutOfMemoryCode, location};
    }
}

Common::Error Factory<AddressText>::operator()(const Common::ErrorLocation& location, std::string_view address) const {
    try {
        return {code, Common::FormatString(Text(), {Common::Utf8ToUtf16(address)}), {{"address", address}}, location};
    } catch (const std::bad_alloc&) {
        return {Common::kOutOfMemoryCode, location};
    }
}

}  // namespace Corvalux::Errors
