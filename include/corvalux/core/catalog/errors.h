#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <corvalux/base/error.h>
#include <corvalux/core/catalog/resources.h>

namespace Corvalux::Errors {

/// Stands in the table for a UTF-8 argument that the error also keeps in its field "address".
struct AddressText;

namespace Detail {

std::u16string ToArgument(std::uint64_t number);
std::u16string ToArgument(std::string_view utf8);
Common::Error Format(std::uint32_t code, Resources::TextId text, std::initializer_list<std::u16string_view> arguments,
                     const Common::ErrorLocation& location);

}  // namespace Detail

/// A row of texts.def: a code and its text.
struct Entry {
    std::uint32_t code;
    Resources::TextId textId;

    /// The text in the current language, with its placeholders unfilled.
    const char16_t* Text() const { return Resources::GetString(textId); }
};

/// Builds one error of the catalog in the current language, and recognises it:
///
///     return Errors::UnknownRoute(Common::Here(), route);
///     if (error.Code() == Errors::UnknownRoute.code) ...
template <typename... Arguments>
struct Factory : Entry {
    Common::Error operator()(const Common::ErrorLocation& location, Arguments... arguments) const {
        if constexpr (sizeof...(Arguments) == 0) {
            return {code, Text(), location};
        } else {
            return Detail::Format(code, textId, {Detail::ToArgument(arguments)...}, location);
        }
    }
};

template <>
struct Factory<AddressText> : Entry {
    Common::Error operator()(const Common::ErrorLocation& location, std::string_view address) const;
};

#define CORVALUX_ERROR(name, code, slot, text, ...) \
    inline constexpr Factory<__VA_ARGS__> name{{code, Resources::TextInSlot(slot)}};
#define CORVALUX_NAME(...)
#include <corvalux/core/catalog/texts.def>
#undef CORVALUX_ERROR
#undef CORVALUX_NAME

}  // namespace Corvalux::Errors
