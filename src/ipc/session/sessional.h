#pragma once

#include <cstdint>
#include <memory>

#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/core/security/token.h>
#include <corvalux/ipc/session/jwt_payload.h>
#include <corvalux/ipc/session/role_manager.h>
#include <corvalux/ipc/session/session_manager.h>

/// What the server knows of a session. It lies in the host's session, in an object that is made on first use.
///
/// Any thread may call. Without a manager, or for a session that the host does not know, each function but Clear fails
/// with SessionDataUnavailable and leaves its outputs alone.
namespace Corvalux::Sessional {

using Core::Sessions::SessionManager;

/// Hears that a session has closed, once for each time that it was added.
class ClosureCallback : Common::NonCopyable {
public:
    virtual ~ClosureCallback() = default;
    virtual void OnClosed() = 0;
};

/// `payload` is empty unless the login was by JSON Web Token. Nobody changes it once it is stored.
Common::Error SetToken(const Common::Guid& id, SessionManager* manager, const Security::Token& token,
                       const std::shared_ptr<Network::JWT::Payload>& payload);
/// Succeeds with an empty token for a session in which nobody has logged in.
Common::Error GetToken(const Common::Guid& id, SessionManager* manager, Security::Token& token,
                       std::shared_ptr<Network::JWT::Payload>& payload);

/// The library stores no role, so the result is empty.
Common::Error GetRole(const Common::Guid& id, SessionManager* manager, std::shared_ptr<Core::Role>& role);

/// The number of the session's latest login, unique in the process; 0 before the first.
Common::Error SetSeq(const Common::Guid& id, SessionManager* manager, std::uint64_t sequence);
Common::Error GetSeq(const Common::Guid& id, SessionManager* manager, std::uint64_t& sequence);

/// The callback is dropped when its last owner lets go of it.
Common::Error AddCallback(const Common::Guid& id, SessionManager* manager,
                          const std::weak_ptr<ClosureCallback>& callback);
/// Runs the callbacks in the order of their adding, with the session's recursive lock held, and forgets them.
Common::Error FireCallbacks(const Common::Guid& id, SessionManager* manager);

/// Asks the host to forget the session. Always succeeds.
Common::Error Clear(const Common::Guid& id, SessionManager* manager);

}  // namespace Corvalux::Sessional
