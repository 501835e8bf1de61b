#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <corvalux/base/mutex.h>
#include <corvalux/core/tls/cert_store.h>
#include <corvalux/ipc/client/client_config.h>
#include <corvalux/ipc/message/route_handler.h>

#include "ipc/client/connect_deadline.h"
#include "ipc/client/connection.h"
#include "ipc/client/endpoints.h"
#include "ipc/client/keep_alive.h"
#include "ipc/client/logon.h"
#include "ipc/client/tls_context_cache.h"
#include "ipc/transport/socket_info.h"

namespace Corvalux {

/// The client half of the library: it makes connections on the loops of Libevent::Api::Instance(), and owns them until
/// they are unregistered. A tag that is not registered gives ConnectionTagNotFound.
///
/// It must be owned by a shared pointer; its sockets call back through weak ones. Any thread may call, and any may drop
/// the last reference, a completion or a handler too. No callback runs, or is destroyed, while a lock is held.
class ConnectionManager : public std::enable_shared_from_this<ConnectionManager>, Common::NonCopyable {
public:
    /// Copies the endpoints. `tags` is the counter that the server shares, and outlives the manager.
    ConnectionManager(const Config::ClientConfig& config, std::atomic<std::uint64_t>* tags);
    /// Does what Shutdown does.
    ~ConnectionManager();

    /// The store that keeps the pins of later TLS connects. The one it replaces is released before this returns, unless
    /// a connection or a connect under way still has it.
    void SetCertStore(std::shared_ptr<CertStore> store);

    /// Hears how a connect has ended: with a connection that is registered and receives, or with null and the reason.
    using OpenedFn = std::function<void(const std::shared_ptr<Connection>& connection, const Common::Error& error)>;

    /// Starts a connect. `opened` runs once: on the loop thread that connected the socket, right after its connection
    /// was registered, so that what it sends goes out on that thread; or with a failure, on any thread and perhaps
    /// before this returns. It blocks only for the pipe exchange of single sign-on, and throws only when that needs the
    /// calling thread's token and it cannot be had. On a loop thread, which could be waiting for itself there, the
    /// failure is EDEADLK.
    /// The dial gives up at `deadline` with EventProcessingTimeout, or earlier when a keep-alive would have given up
    /// a silent peer.
    void Open(PeerType peerType, const Logon& logon, const ConnectDeadline& deadline, OpenedFn opened);

    /// The same, blocking until the connect has ended.
    std::pair<std::shared_ptr<Connection>, Common::Error> Connect(PeerType peerType, const Logon& logon,
                                                                  const ConnectDeadline& deadline);
    /// The same, with a deadline that counts from now.
    std::pair<std::shared_ptr<Connection>, Common::Error> Connect(PeerType peerType, const Logon& logon) {
        return Connect(peerType, logon, ConnectDeadline(logon.connectTimeoutMs));
    }

    /// As Connection::Send: `done` runs exactly once, perhaps before this returns.
    void SndMessage(std::uint64_t tag, Imp::Message message, Imp::DoneFn done);

    /// Sets or removes the handler for messages from the peer, as RouteMap::SetRoute does. A handler that fails, or
    /// throws, fails every later send. One that has already been picked for a message may still run after it was
    /// removed or its connection has ended, so a handler shares what it writes to.
    Common::Error SetRoute(std::uint64_t tag, std::string_view route, const Imp::RouteHandler& handler);
    /// Removes every route of the connection.
    void ClearRoutes(std::uint64_t tag);

    /// As Connection::SetActive: on success `onActive` has run, and `onDisconnect` runs once, after it.
    Common::Error SetActive(std::uint64_t tag, Imp::DoneFn onDisconnect, const std::function<void()>& onActive = {});

    /// Ends the connection, as Connection::End describes. Does nothing the second time.
    void UnregConnection(std::uint64_t tag);

    /// Ends every connection with ConnectionCanceled, unless it has failed before, and so every connect still under
    /// way, and releases the certificate store. An owner calls it before tearing the loops down, since its own
    /// reference need not be the last.
    void Shutdown();

    /// What the sockets report, on their loop threads.
    void OnSocketEvent(std::uint64_t tag, NodeId node, SockEvt event, const Common::Error& error);

private:
    using Table = std::unordered_map<std::uint64_t, std::shared_ptr<Connection>>;

    /// Null for a tag that is not registered.
    std::shared_ptr<Connection> Find(std::uint64_t tag);
    Common::Error RegConnection(const std::shared_ptr<Connection>& connection);
    /// Makes the connection of a dialed socket, on the loop thread that connected it.
    void Adopt(const PeerLink& link, const Common::Guid& session, std::uint32_t keepAlivePeriodMs,
               KeepAlive::Clock::time_point dialed, const OpenedFn& opened);
    void StartReceiving(const std::shared_ptr<Connection>& connection);
    SocketEventFn SocketEventCallback();

    const Endpoints endpoints_;
    std::atomic<std::uint64_t>* const tags_;
    TlsContextCache tlsContexts_;

    Common::Mutex mutex_;
    Table connections_ GUARDED_BY(mutex_);
    bool shutDown_ GUARDED_BY(mutex_) = false;
};

}  // namespace Corvalux
