#pragma once

#include <memory>
#include <string_view>

#include <corvalux/base/dynamic_caster.h>
#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>
#include <corvalux/base/non_copyable.h>

namespace Core::Sessions {

/// Something that is kept in a session under a name.
class SessionObject : Common::NonCopyable, public Common::DynamicCasterImpl {
public:
    /// The host calls this when it drops the session. It runs callbacks, so the host holds none of its own locks.
    virtual void OnSessionClosed() = 0;
};

/// One session's store of objects. The library keeps the caller's token there. Any thread may call.
class Session : Common::NonCopyable {
public:
    virtual ~Session() = default;

    /// Empty when nothing is stored under the name.
    virtual std::shared_ptr<SessionObject> GetObject(std::string_view name) = 0;

    /// Takes the object by clearing the pointer. Two threads may offer one under the same name at once: a store that
    /// keeps the first loses nothing that was written to it meanwhile.
    virtual Common::Error SetObject(std::string_view name, std::unique_ptr<SessionObject>& object) = 0;
};

/// The host's sessions, lent to the server with Ipc_Server_SetSessionManager. Without them no remote call is admitted.
///
/// The library never creates a session here. The host does, when its SessionListener hears that one has started, and
/// drops it when it hears that it has closed. Any thread may call, and no operation should block.
class SessionManager : Common::NonCopyable {
public:
    virtual ~SessionManager() = default;

    /// Empty when the session is unknown; looking must not create one. `location` tells who asks.
    virtual std::shared_ptr<Session> FindSession(const Common::ErrorLocation& location, const Common::Guid& id) = 0;

    /// The peer has asked, with "/session/clear", that its session be forgotten. No listener is told.
    virtual void RemoveSession(const Common::ErrorLocation& location, const Common::Guid& id) = 0;
};

}  // namespace Core::Sessions
