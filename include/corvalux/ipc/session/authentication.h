#pragma once

#include <cstdint>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/core/security/token.h>
#include <corvalux/ipc/message/credentials.h>
#include <corvalux/ipc/session/jwt_payload.h>

// The host's part in a login. Each object is called for several peers at once. A failure that it returns or throws
// refuses the login and is sent to the peer, so its text must hold no secret.

namespace Corvalux {

/// The code of every refused login. The reason is its cause.
inline constexpr std::uint32_t kAuthenticationFailedCode = 0x00030068;

/// Checks a user name and a password.
class Authenticator : Common::NonCopyable {
public:
    virtual ~Authenticator() = default;

    /// On success `token` must be the user's. `kind` is kPlainCredentialsKind; ParsePlainCredentials reads `blob`.
    /// Each check has a thread of its own and may block. The server does not wait for it when it stops: the library
    /// keeps this object alive until the call returns, and the object must keep alive whatever it uses.
    virtual Common::Error Authenticate(std::uint32_t kind, const Imp::BufferRef& blob, Security::Token& token) = 0;
};

/// Decides whether a user who has proved who they are, by ticket or by password, may have a session.
class AuthorizationCallback : Common::NonCopyable {
public:
    virtual ~AuthorizationCallback() = default;

    /// Should not block: for a ticket it runs on a loop thread.
    virtual Common::Error Authorize(Security::Token token) = 0;
};

/// Verifies and decodes a JSON Web Token. A session that logs in with one acts as the server process itself.
class JwtCallback : Common::NonCopyable {
public:
    virtual ~JwtCallback() = default;

    /// Must check the signature and the times, for the library checks neither. Runs on a loop thread.
    virtual Common::Error Decode(const std::string& text, Network::JWT::Payload& payload) = 0;
};

}  // namespace Corvalux
