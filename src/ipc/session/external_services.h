#pragma once

#include <memory>

#include <corvalux/base/non_copyable.h>
#include <corvalux/ipc/session/authentication.h>
#include <corvalux/ipc/session/profile_dispatcher.h>
#include <corvalux/ipc/session/role_manager.h>
#include <corvalux/ipc/session/session_listener.h>
#include <corvalux/ipc/session/session_manager.h>

namespace Corvalux {

/// The host's objects, as the server sees them. Any thread may ask; null means that the host has lent none.
/// Once Server::Stop has returned, the server uses neither this nor any of them, but for an authenticator at work.
/// The objects given by shared pointer may be replaced at any time: a caller holds what it was given while it uses it.
class ExternalServices : Common::NonCopyable {
public:
    virtual ~ExternalServices() = default;

    virtual RoleManager* GetRoleManager() = 0;
    virtual Core::Sessions::SessionManager* GetSessionManager() = 0;
    virtual ProfileDispatcher* GetProfileDispatcher() = 0;
    virtual std::shared_ptr<JwtCallback> GetJwtCallback() = 0;
    virtual std::shared_ptr<Authenticator> GetAuthenticator() = 0;
    virtual std::shared_ptr<AuthorizationCallback> GetAuthorizationCallback() = 0;
    /// Stands for all listeners, the server's remote-call handler among them.
    virtual SessionListener* GetSessionListener() = 0;
};

}  // namespace Corvalux
