#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/core/security/token.h>
#include <corvalux/ipc/message/handshake.h>
#include <corvalux/ipc/message/route_handler.h>
#include <corvalux/ipc/session/session_manager.h>

namespace Corvalux {

/// Who makes a remote call, as the host's profiles know them.
struct ClientIdentity {
    std::u16string name;
    std::u16string sid;
    Common::Guid profileId;
};

/// Narrows the search for a client's identity. The library always asks with these defaults.
struct ClientIdentityOptions {
    bool useSessionProfile = true;
    std::u16string tenantName;
    std::u16string tenantLocator;
    std::int32_t tenantKind = Core::IpcHandshakeReply::kTenantKindUnset;
};

/// Anywhere in the failure of GetClientIdentity, says that the caller has no profile and is trusted without one.
inline constexpr std::uint32_t kTrustedContextCode = 0x01580014;

/// Selects the operation of a ProfileDispatcher that prepares a session's profile.
enum class DispatchMode : std::uint32_t { None = 0, ForUser = 1, Async = 2, Sync = 3 };

/// Prepares the user's profile during the handshake of a client of peer type 1, and names the client of a remote call.
///
/// Every operation is called on a loop thread. One that takes `done` calls it once, on any thread; a failure fails the
/// handshake. Until then the dispatcher may fill the identity and the tenant of `reply`, each with its bit of `Caps`.
class ProfileDispatcher : Common::NonCopyable {
public:
    using SessionPtr = std::shared_ptr<Core::Sessions::Session>;
    using ReplyPtr = std::shared_ptr<Core::IpcHandshakeReply>;

    virtual ~ProfileDispatcher() = default;

    /// Not asked about a session that logged in with a JSON Web Token: that one is always dispatched for its user.
    virtual Common::Error GetDispatchMode(const Security::Token& token,
                                          const std::optional<Core::Sessions::ClientSessionInfo>& client,
                                          DispatchMode& mode) = 0;

    /// `tenantId` and `userName` are the client's claim. Only a JSON Web Token's scopes have been checked against the
    /// former.
    virtual void DispatchForUser(const SessionPtr& session, const std::u16string& tenantId,
                                 const std::u16string& userName, const Security::Token& token, Imp::DoneFn done,
                                 ReplyPtr reply) = 0;

    virtual void DispatchAsync(const SessionPtr& session, const Security::Token& token, Imp::DoneFn done,
                               ReplyPtr reply) = 0;

    virtual Common::Error DispatchSync(const SessionPtr& session, const Security::Token& token, ReplyPtr reply) = 0;

    /// Asked for each remote call that names no "ClientProfileID" itself. A failure refuses the call, unless it holds
    /// kTrustedContextCode. `session` is empty if the host has dropped it meanwhile.
    virtual Common::Error GetClientIdentity(const Common::ErrorLocation& location, const SessionPtr& session,
                                            ClientIdentity& identity, const ClientIdentityOptions& options) = 0;
};

}  // namespace Corvalux
