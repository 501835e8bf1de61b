#pragma once

#include <memory>

#include <corvalux/base/error.h>
#include <corvalux/core/security/token.h>
#include <corvalux/ipc/session/jwt_payload.h>

namespace Corvalux {

/// What a login has proved.
struct Identity {
    Security::Token token;
    /// Only of a login by JSON Web Token. All of those share the process's token, so this tells them apart.
    std::shared_ptr<Network::JWT::Payload> payload;
};

/// Whether one may take the other's place without anybody gaining a right. Nobody is the same as an empty token.
bool IsSameIdentity(const Identity& first, const Identity& second);

/// The form in which a peer learns that it has not proved enough.
Common::Error MakeAuthError(const Common::Error& cause);

}  // namespace Corvalux
