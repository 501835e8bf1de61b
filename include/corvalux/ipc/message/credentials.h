#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <corvalux/ipc/message/buffer.h>

namespace Corvalux {

/// The kind of the blob that "/auth/credentials/plain" carries: the user name and then the password, each in UTF-16
/// with its terminating NUL.
inline constexpr std::uint32_t kPlainCredentialsKind = 0;

struct PlainCredentials {
    std::u16string user;
    std::u16string password;
};

/// Reads such a blob, for a host's authenticator. The peer chose its bytes: anything but exactly two terminated texts
/// gives nothing.
inline std::optional<PlainCredentials> ParsePlainCredentials(const Imp::BufferRef& blob) {
    if (blob.size == 0 || blob.size % sizeof(char16_t) != 0) {
        return std::nullopt;
    }
    std::u16string text(blob.size / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), blob.data.get(), blob.size);

    const std::size_t userEnd = text.find(u'\0');
    if (userEnd == std::u16string::npos || text.find(u'\0', userEnd + 1) != text.size() - 1) {
        return std::nullopt;
    }
    PlainCredentials credentials{text.substr(0, userEnd), text.c_str() + userEnd + 1};
    explicit_bzero(text.data(), blob.size);
    return credentials;
}

}  // namespace Corvalux
