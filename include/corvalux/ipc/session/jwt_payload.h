#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <corvalux/base/date_time.h>

namespace Network::JWT {

/// As a scope's tenant, grants every tenant.
inline constexpr std::u16string_view kAllTenants = u"00000000-0000-0000-0000-000000000000";

/// The kind of subject that may not log in with a token.
inline constexpr std::u16string_view kAgentSubjectKind = u"agent";

/// Something that a token grants. The server reads only the tenant.
struct Scope {
    std::u16string tenantId{};
    std::u16string service{};
    std::u16string resource{};
    std::u16string path{};
    std::u16string role{};

    friend bool operator==(const Scope&, const Scope&) = default;
};

/// The claims of a JSON Web Token, as the host's JwtCallback has decoded them. The server acts on `subjectKind` and
/// `scopes`, and keeps the whole record with the session for Ipc_Server_GetAuthorizationToken.
///
/// Two payloads stand for the same identity when they differ in nothing but `tokenId` and the three times.
struct Payload {
    std::u16string issuer;
    std::u16string subject;
    std::u16string subjectKind;
    std::u16string subjectName;
    std::u16string tokenId;
    std::u16string tokenType;
    std::u16string clientId;
    std::u16string ownerTenantId;
    std::set<std::string> audience;
    std::u16string email;
    std::u16string locale;
    std::uint64_t version = 0;
    /// A handshake passes when one of these grants the tenant that the client names.
    std::list<Scope> scopes;
    std::u16string actor;
    std::u16string actorKind;
    std::set<std::string> authenticationMethods;
    Common::DateTime issuedAt;
    Common::DateTime notBefore;
    Common::DateTime expiresAt;
    std::u16string context;
    std::vector<std::map<std::string, std::string>> otherClaims;
};

}  // namespace Network::JWT
