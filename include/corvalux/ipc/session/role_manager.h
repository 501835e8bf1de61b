#pragma once

#include <corvalux/base/non_copyable.h>
#include <corvalux/core/security/token.h>
#include <corvalux/ipc/message/session_user_info.h>

namespace Core {

/// What a session's user may do. Only the host knows its content; the library passes pointers to it.
class Role;

}  // namespace Core

namespace Corvalux {

/// Tells a client what its user may do. Without one, every user is reported as unrestricted.
class RoleManager : Common::NonCopyable {
public:
    virtual ~RoleManager() = default;

    /// Runs on a loop thread. If it throws a Common::Error, the client gets an empty record.
    virtual SessionUserInfo GetUserInfo(Security::Token token) = 0;
};

}  // namespace Corvalux
