#include "ipc/server/identity.h"

#include <tuple>

#include <corvalux/core/security/identity.h>
#include <corvalux/ipc/session/authentication.h>

namespace Corvalux {
namespace {

/// The claims that a renewed token has in common with the one before it. We cannot know which of them the host grants
/// rights by, so they all count.
auto LastingClaims(const Network::JWT::Payload& claims) {
    return std::tie(claims.issuer, claims.subject, claims.subjectKind, claims.subjectName, claims.tokenType,
                    claims.clientId, claims.ownerTenantId, claims.audience, claims.email, claims.locale, claims.version,
                    claims.scopes, claims.actor, claims.actorKind, claims.authenticationMethods, claims.context,
                    claims.otherClaims);
}

}  // namespace

bool IsSameIdentity(const Identity& first, const Identity& second) {
    if (!Security::IsSameIdentity(first.token, second.token)) {
        return false;
    }
    if (first.payload && second.payload) {
        return LastingClaims(*first.payload) == LastingClaims(*second.payload);
    }
    return !first.payload && !second.payload;
}

Common::Error MakeAuthError(const Common::Error& cause) {
    return Common::Error(kAuthenticationFailedCode, Common::Here()).WithCause(cause);
}

}  // namespace Corvalux
