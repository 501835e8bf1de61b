/*
 * Answers a connect request in steps: the message is parsed, the session's login is checked, and
 * for one type of client a profile is prepared through the host's dispatcher. RunHandshake drives
 * this, and the first step to fail supplies the error for `done`. The reply is shared with the
 * dispatcher and the final callback, so it outlives RunHandshake when a profile is finished later.
 */
#include "ipc/server/handshake.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <corvalux/base/date_time.h>
#include <corvalux/core/catalog/errors.h>

#include "ipc/message/system_messages.h"
#include "ipc/server/identity.h"
#include "ipc/session/sessional.h"

namespace Corvalux {
namespace {

using ClientInfo = std::optional<Core::Sessions::ClientSessionInfo>;
using Reply = Core::IpcHandshakeReply;

/// The only kind of client that has a profile.
constexpr PeerType kProfiledClientType = 1;

constexpr char kOnConnect[] = "OnConnect";
constexpr char kEnsureUserProfile[] = "EnsureUserProfile";

// A scope for all tenants suffices even without client information; any other must name the
// client's own tenant. With scopes for A and B, a client of B passes and one of C does not. A
// token without scopes grants nothing.
bool GrantsTenant(const Network::JWT::Payload& payload, const ClientInfo& client) {
    return std::any_of(payload.scopes.begin(), payload.scopes.end(), [&](const Network::JWT::Scope& scope) {
        return scope.tenantId == Network::JWT::kAllTenants || (client && scope.tenantId == client->TenantID);
    });
}

Common::Error CheckLogin(Core::Sessions::SessionManager* manager, const Common::Guid& id, const ClientInfo& client) {
    if (manager == nullptr) {
        return Common::Success;
    }
    Identity identity;
    // A failed lookup and an empty token both end as NoAccessToken; the lookup's own error is
    // dropped.
    if (Sessional::GetToken(id, manager, identity.token, identity.payload) || identity.token.IsEmpty()) {
        return MakeAuthError(Errors::NoAccessToken(Common::Here(kOnConnect)));
    }
    // Only a login by JSON Web Token has a payload, so other logins skip the tenant check.
    if (identity.payload && !GrantsTenant(*identity.payload, client)) {
        return MakeAuthError(Errors::JwtInsufficientPrivileges(Common::Here(kOnConnect)));
    }
    return Common::Success;
}

std::shared_ptr<Reply> MakeReply() {
    auto reply = std::make_shared<Reply>();
    reply->Caps = Reply::kCapsReady | Reply::kCapsServerVersion | Reply::kCapsServerTime;
    reply->ServerVersion = Common::Version(26, 5, 42582, 0);
    reply->ServerTime = static_cast<std::uint64_t>(Common::DateTime::NowUtc().Seconds());
    return reply;
}

// Succeeds with ForUser only when `client` has a value, because EnsureUserProfile then
// dereferences it without asking again.
Common::Error ChooseMode(ProfileDispatcher& dispatcher, const Identity& identity, const ClientInfo& client,
                         DispatchMode& mode) {
    if (!identity.payload) {
        if (Common::Error error = dispatcher.GetDispatchMode(identity.token, client, mode)) {
            return error;
        }
        return mode == DispatchMode::ForUser && !client ? Errors::OptionalValueNull(Common::Here("Get"))
                                                        : Common::Success;
    }
    if (!client) {
        return MakeAuthError(Errors::JwtNoSessionData(Common::Here(kEnsureUserProfile)));
    }
    if (client->IdentityDisabled || client->TenantID.empty()) {
        return MakeAuthError(Errors::JwtSessionDataMalformed(Common::Here(kEnsureUserProfile)));
    }
    mode = DispatchMode::ForUser;
    return Common::Success;
}

void EnsureUserProfile(ExternalServices& services, const Common::Guid& id, const ClientInfo& client,
                       const std::shared_ptr<Reply>& reply, const Imp::DoneFn& done) {
    auto* const manager = services.GetSessionManager();
    auto* const dispatcher = services.GetProfileDispatcher();
    const auto session = manager != nullptr ? manager->FindSession(Common::Here(), id) : nullptr;

    Identity identity;
    DispatchMode mode = DispatchMode::None;
    Common::Error error = Sessional::GetToken(id, manager, identity.token, identity.payload);
    // Without a dispatcher or a session the mode stays None, so the branches below that use them
    // are not reached, and `done` hears success unless GetToken failed.
    if (!error && dispatcher != nullptr && session) {
        error = ChooseMode(*dispatcher, identity, client, mode);
    }

    if (!error && mode == DispatchMode::ForUser) {
        dispatcher->DispatchForUser(session, client->TenantID, client->UserName, identity.token, done, reply);
    } else if (!error && mode == DispatchMode::Async) {
        dispatcher->DispatchAsync(session, identity.token, done, reply);
    } else if (!error && mode == DispatchMode::Sync) {
        // Here the result is known at once, so `done` runs on this thread before the function
        // returns; the two branches above hand `done` to the dispatcher instead.
        done(dispatcher->DispatchSync(session, identity.token, reply));
    } else {
        done(error);
    }
}

}  // namespace

void RunHandshake(ExternalServices& services, const Imp::Message& request, HandshakeDoneFn done) {
    const Common::Guid id = request.Session();
    Imp::ConnectBlock block;
    ClientInfo client;
    Common::Error error = Imp::ParseConnectMessage(request, block, client);
    if (!error) {
        error = CheckLogin(services.GetSessionManager(), id, client);
    }

    // Made before the error is looked at, since `done` takes a reference to a reply on failure as
    // well.
    const std::shared_ptr<Reply> reply = MakeReply();
    if (error || block.clientType != kProfiledClientType) {
        done(error, *reply);
        return;
    }
    EnsureUserProfile(services, id, client, reply,
                      [reply, done = std::move(done)](const Common::Error& result) { done(result, *reply); });
}

}  // namespace Corvalux
