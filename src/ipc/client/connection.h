#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <corvalux/base/guid.h>
#include <corvalux/base/mutex.h>
#include <corvalux/ipc/message/route_handler.h>

#include "ipc/message/route_map.h"
#include "ipc/transport/socket_info.h"

namespace Corvalux {

class KeepAlive;

/// A socket that has been connected to a peer, and what was learned on the way.
struct PeerLink {
    SocketInfo socket;
    Common::Guid ticket;  ///< Null unless the way was single sign-on.
    bool isLocal = false;
};

/// The life of a client connection. It only moves forward, by Connection::Advance, and may skip Active and Closed.
enum class ConnectionState {
    Connected,  ///< The handshake may run.
    Active,     ///< The handshake is done.
    Closed,     ///< The socket has failed: sends are refused, and the manager ends the connection next.
    Ended,      ///< End has run: the routes, the requests and the keep-alive are gone, and no failure is noted.
};

/// One client connection: its routes, the requests that wait for their status, and its keep-alive.
/// It is held by shared pointers, and its manager calls End before letting go. Any thread may call.
class Connection : public std::enable_shared_from_this<Connection>, Common::NonCopyable {
public:
    Connection(const PeerLink& link, const Common::Guid& session);
    ~Connection();

    std::uint64_t Tag() const { return link_.socket.tag; }
    NodeId Node() const { return link_.socket.node; }
    const SocketInfo& Socket() const { return link_.socket; }
    /// The single sign-on ticket to log in with; null when there is none.
    const Common::Guid& Ticket() const { return link_.ticket; }
    bool IsPeerLocal() const { return link_.isLocal; }

    /// Pings the peer from now on, and fails the connection with ServerNotResponding when it falls silent; its silence
    /// counts from `since`.
    Common::Error StartKeepAlive(std::uint32_t periodMs, std::chrono::steady_clock::time_point since);

    /// `done` runs exactly once: with the result that the peer's "/sys/status" carries, or with what ended the
    /// connection first. It runs at once, and nothing is sent, if the connection has failed or a message with this
    /// identifier is still pending (EALREADY). Without `done` the message is sent and forgotten.
    void Send(const Imp::Message& message, Imp::DoneFn done);

    Common::Error SetRoute(std::string_view route, const Imp::RouteHandler& handler);
    void ClearRoutes();

    /// Fails with the connection's error if it has closed. Otherwise runs `onActive`, and only then installs
    /// `onDisconnect` in place of any earlier one; if the connection has ended meanwhile, it calls that itself.
    /// Either may be empty.
    Common::Error SetActive(Imp::DoneFn onDisconnect, const std::function<void()>& onActive);

    /// Notes a pong, or runs the message's handler. Whatever nobody waits for is dropped. Answers to requests do not
    /// come this way: the receive loop reads them.
    void OnMessage(Imp::Message message);

    /// Completes the request with this identifier, if it is pending, with the result that its "/sys/status" carries.
    void CompleteRequest(const Common::Guid& id, const Common::Error& result);

    /// Refuses further sends, and stores the reason unless the connection has failed before.
    void MarkClosed(const Common::Error& reason);

    /// Says "/sys/disconnect" and frees the socket. Then completes the pending requests, with the connection's failure
    /// or else ConnectionCanceled, and last calls the disconnect handler, with that failure or else success.
    /// It waits for no loop. To be called once.
    void End();

private:
    /// Hashed: the host picks the identifiers, and the peer's statuses only look them up.
    using PendingRequests = std::unordered_map<Common::Guid, Imp::DoneFn>;

    /// Takes `done` over, and queues the message, if it may be sent.
    Common::Error AdmitAndQueue(const Imp::Message& message, Imp::DoneFn& done);
    void Post(const Imp::Message& message) const;
    bool HasEnded();
    /// False, and no change, unless `next` lies ahead.
    bool Advance(ConnectionState next) REQUIRES(mutex_);
    void RunHandler(Imp::Message message);
    /// Stores the failure in place of any earlier one, unless the connection has ended.
    void Fail(const Common::Error& failure);
    void ReleaseSocket() const;

    const PeerLink link_;
    const Common::Guid session_;

    Common::Mutex mutex_;
    ConnectionState state_ GUARDED_BY(mutex_) = ConnectionState::Connected;
    /// The first failure, or the one that a handler reported last. It says why sends are refused.
    Common::Error lastError_ GUARDED_BY(mutex_);
    Imp::DoneFn onDisconnect_ GUARDED_BY(mutex_);
    Imp::RouteMap routes_ GUARDED_BY(mutex_);
    PendingRequests pending_ GUARDED_BY(mutex_);
    /// The entry of the request that was completed last, which the next one reuses: a send then costs no allocation
    /// for its entry.
    PendingRequests::node_type spareEntry_ GUARDED_BY(mutex_);
    /// Last, so that its thread has ended before any other field goes.
    std::unique_ptr<KeepAlive> keepAlive_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
