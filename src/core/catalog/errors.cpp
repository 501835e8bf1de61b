#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>

namespace Corvalux::Errors {

std::u16string Detail::ToArgument(std::uint64_t number) {
    return Common::Widen(std::to_string(number));
}

std::u16string Detail::ToArgument(std::string_view utf8) {
    return Common::Utf8ToUtf16(utf8);
}

Common::Error Detail::Format(std::uint32_t code, Resources::TextId text,
                             std::initializer_list<std::u16string_view> arguments,
                             const Common::ErrorLocation& location) {
    return {code, Common::FormatString(Resources::GetString(text), arguments), {}, location};
}

Common::Error Factory<AddressText>::operator()(const Common::ErrorLocation& location, std::string_view address) const {
    return {code, Common::FormatString(Text(), {Common::Utf8ToUtf16(address)}), {{"address", address}}, location};
}

}  // namespace Corvalux::Errors
