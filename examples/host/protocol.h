#pragma once

#include <cstdint>

#include <corvalux/core/tls/peer_type.h>

/// What the example's client and server have agreed on.
namespace Example {

/// The kind of service that the server is, and the code by which a client asks for it.
inline constexpr Corvalux::PeerType kServerType = 2;
inline constexpr std::uint32_t kServerCode = Corvalux::PeerTypeToComponentCode(kServerType);

/// The body of a message to the first route comes back on the second.
inline constexpr char kEchoRoute[] = "/example/echo";
inline constexpr char kEchoedRoute[] = "/example/echoed";

inline constexpr std::uint32_t kComponent = 1;
inline constexpr std::uint32_t kVersion = 1;

enum class Method : std::uint32_t {
    Echo = 1,    ///< Takes and returns "Text".
    WhoAmI = 2,  ///< Returns "Uid", the user as whom the server runs the call.
    Wait = 3,    ///< Waits for "Milliseconds", or until it is cancelled or its session closes.
    Fail = 4,    ///< Fails with an error that has a cause.
};

}  // namespace Example
