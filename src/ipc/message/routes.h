#pragma once

#include <string_view>

/// The routes of the library's own messages. One that ends in '/' is a prefix, which more text follows.
namespace Corvalux::Routes {

inline constexpr std::string_view kAck = "/sys/ack";
inline constexpr std::string_view kStatus = "/sys/status";
inline constexpr std::string_view kPing = "/sys/ping";
inline constexpr std::string_view kPong = "/sys/pong";
inline constexpr std::string_view kConnect = "/sys/connect";
inline constexpr std::string_view kConnected = "/sys/connected";
inline constexpr std::string_view kDisconnect = "/sys/disconnect";

inline constexpr std::string_view kAuth = "/auth/";
inline constexpr std::string_view kAuthTicket = "/auth/ticket";
inline constexpr std::string_view kAuthJwt = "/auth/jwt";
inline constexpr std::string_view kAuthCredentials = "/auth/credentials/";
inline constexpr std::string_view kAuthPlainCredentials = "/auth/credentials/plain";

inline constexpr std::string_view kSessionStarted = "/session/started";
inline constexpr std::string_view kSessionEnded = "/session/ended";
inline constexpr std::string_view kSessionClear = "/session/clear";
inline constexpr std::string_view kUserInfo = "/session/userinfo";

inline constexpr std::string_view kRpc10Stubs = "/rpc/10/stubs";
inline constexpr std::string_view kRpc10StubInfo = "/rpc/10/stubinfo";
inline constexpr std::string_view kRpc10Request = "/rpc/10/req/";
inline constexpr std::string_view kRpc10Reply = "/rpc/10/rep/";
inline constexpr std::string_view kRpc10Cancel = "/rpc/10/cancel/";

}  // namespace Corvalux::Routes
