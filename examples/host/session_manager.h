#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include <corvalux/ipc/session/session_listener.h>
#include <corvalux/ipc/session/session_manager.h>

namespace Example {

/// Keeps a server's sessions in memory, each from its start to its close.
///
/// Lend it to the server twice: with Ipc_Server_SetSessionManager, so that the library finds the sessions, and with
/// Ipc_Server_AddSessionListener, so that it hears when to make one and when to drop it.
class SessionManager final : public Core::Sessions::SessionManager, public Corvalux::SessionListener {
public:
    std::shared_ptr<Core::Sessions::Session> FindSession(const Common::ErrorLocation& location,
                                                         const Common::Guid& id) override;
    void RemoveSession(const Common::ErrorLocation& location, const Common::Guid& id) override;

    void OnSessionStarted(const Common::Guid& id) override;
    void OnSessionClosed(const Common::Guid& id, const Common::Error& reason) override;

    std::size_t SessionCount() const;

private:
    class Session;

    mutable std::mutex mutex_;
    // Peers choose the identifiers, and could choose them to collide in a hash table.
    std::map<Common::Guid, std::shared_ptr<Session>> sessions_;
};

}  // namespace Example
