#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <corvalux/base/bytes.h>
#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>

namespace Common {

/// One named, typed setting. Threads, lifetime and the moment of writing are as for RegKey.
class RegValue : NonCopyable {
public:
    /// Bytes with a number whose meaning is the caller's.
    struct TypedBinary {
        std::uint32_t type = 0;
        Bytes data;

        friend bool operator==(const TypedBinary&, const TypedBinary&) = default;
    };

    /// A list of strings is stored with line feeds between them. So a string that holds one comes back as two, an empty
    /// string after the last other one is dropped, and the empty list comes back as one empty string.
    using Data =
        std::variant<std::u16string, std::vector<std::u16string>, std::uint32_t, std::uint64_t, Bytes, TypedBinary>;

    virtual ~RegValue() = default;

    /// Gives the alternative that is stored, whichever `data` held. A failure leaves `data` unchanged: it is
    /// Errors::RegistryInvalidValueType for an unknown type, and Errors::RegistryReadValueFailed for a text that does
    /// not suit its type or a value that has been deleted. The flags have no effect.
    virtual Error GetValue(Data& data, std::uint8_t flags) = 0;

    /// Replaces the type and the contents. Errors::RegistryReadValueFailed if the value has been deleted.
    virtual Error SetValue(const Data& data) = 0;

    /// The name as it is stored. Never fails.
    virtual Error GetName(std::u16string& name) = 0;
};

}  // namespace Common
