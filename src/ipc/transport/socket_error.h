#pragma once

#include <cstdint>
#include <string>

#include <corvalux/base/error.h>

#include "core/tls/ssl_context.h"

namespace Corvalux::Libevent {

/// A socket call failed. The field "Code" holds errno.
inline constexpr std::uint32_t kSocketErrorCode = 0x2E50032;
/// TLS failed. The field "Code" holds OpenSSL's packed error, if it gave one.
inline constexpr std::uint32_t kTlsErrorCode = 0x2E50064;
/// TLS failed because the peer's certificate was refused.
inline constexpr std::uint32_t kTlsVerifyErrorCode = kCertificateRefusedCode;

/// The system's text for an errno value.
std::string ErrnoText(int errnum);

Common::Error SocketError(int errnum, const Common::ErrorLocation& location);

/// Empties the calling thread's OpenSSL error queue and describes its most recent entry.
Common::Error TakeTlsError(const Common::ErrorLocation& location);

}  // namespace Corvalux::Libevent
