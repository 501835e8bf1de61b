#pragma once

#include <optional>

#include <corvalux/base/bytes.h>
#include <corvalux/platform/security_core.h>

namespace Platform {

// The external form of a token: a version byte, the user id and the group id (32 bits each), then the HMAC-SHA-256 of
// those nine bytes. Names and further groups do not travel: the receiver asks its own user database.
// Any thread may call. Seal and Unseal throw a Common::Error when OpenSSL fails.

void SetSealKey(Common::ByteView key);

Common::Bytes Seal(Security::PosixIds ids);

/// Nothing unless `sealed` is, byte for byte, what Seal gives under the current key.
std::optional<Security::PosixIds> Unseal(Common::ByteView sealed);

}  // namespace Platform
