#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include <corvalux/base/mutex.h>

#include "ipc/server/server_connection.h"
#include "ipc/transport/call_load.h"
#include "ipc/transport/socket_info.h"

namespace Corvalux {

/// Keeps the server's accepted connections, each from its first byte to its close.
///
/// The listeners call OnConnected and OnSocketEvent, on loop threads. The server's owner calls Start and Stop.
/// It is held by a shared pointer, which the receive loops share.
class SessionControl : public std::enable_shared_from_this<SessionControl> {
public:
    /// How long a stopping server waits for a peer to take what was sent to it.
    static constexpr std::uint32_t kDrainTimeoutMs = 2000;

    /// `holdsToken` is that of ConnectionContext. It is not called once Stop has returned.
    explicit SessionControl(std::function<bool(const Common::Guid&)> holdsToken);

    Router& GetRouter() { return context_->router; }

    void OnConnected(std::uint64_t tag, Libevent::IoBase* io, NodeId node);
    void OnSocketEvent(std::uint64_t tag, NodeId node, SockEvt event);

    /// Takes connections again after Stop. Connections accepted from now on have these bounds.
    void Start(Libevent::CallBounds bounds = {});
    /// Waits for the handlers that are running, ends every session, and waits until every socket has closed.
    void Stop();

private:
    struct Entry {
        std::shared_ptr<ServerConnection> connection;
        Libevent::IoBase* io = nullptr;
        NodeId node = 0;
    };
    using Table = std::unordered_map<std::uint64_t, Entry>;

    /// The connection's receive loop has ended, or will free the socket itself once the calls under way have ended.
    void OnReceiveEnded(std::uint64_t tag, NodeId node);
    /// Empty unless the tag is that of `node`.
    Table::node_type Take(std::uint64_t tag, NodeId node);
    Table TakeAll();

    const std::shared_ptr<ConnectionContext> context_;
    Common::Mutex mutex_;
    Table table_ GUARDED_BY(mutex_);
    Libevent::CallBounds bounds_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
