#pragma once

#include <cstdint>
#include <string_view>

#include <corvalux/base/error.h>

namespace Corvalux {

inline constexpr std::uint32_t kOpenSslErrorCode = 0x2E50066;

/// Empties the calling thread's OpenSSL error queue and describes its most recent entry, with the fields
/// "openSslErrorCode", "openSslAdditionalMessage", "openSslFile", "openSslLine" and "openSslFunction".
/// The result is a failure even if the queue was empty.
Common::Error GetLatestOpenSSLError();

}  // namespace Corvalux

namespace Network {

/// The level at which OpenSSL's failures go to the trace listeners.
inline constexpr int kOpenSslTraceLevel = 3;

/// Empties the calling thread's OpenSSL error queue into one text that starts with `prefix`; success if it was empty.
Common::Error GetSslErrors(std::string_view prefix);

}  // namespace Network
