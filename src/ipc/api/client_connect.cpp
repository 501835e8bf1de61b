#include "ipc/api/client_connect.h"

#include <corvalux/core/catalog/errors.h>

#include "ipc/api/client_handshake.h"
#include "ipc/client/connection_manager.h"

namespace Corvalux {
namespace {

/// One connection, for those who may outlive the client half and must not keep it alive.
struct WeakConnection {
    std::weak_ptr<ConnectionManager> manager;
    std::uint64_t tag;

    /// Null once the library is down.
    std::shared_ptr<ConnectionManager> Lock() const { return Libevent::Api::IsStopped() ? nullptr : manager.lock(); }
};

std::shared_ptr<Imp::ProactiveMessenger> MakeMessenger(const WeakConnection& connection) {
    auto messenger = std::make_shared<Imp::ProactiveMessenger>();
    messenger->send = [connection](Imp::Message message, Imp::DoneFn done) {
        if (const auto manager = connection.Lock()) {
            manager->SndMessage(connection.tag, std::move(message), std::move(done));
        } else if (done) {
            done(Errors::IpcDown(Common::Here("ClientConnect")));
        }
        return Imp::CancelFn();
    };
    messenger->setRoute = [connection](const std::string& route, const Imp::RouteHandler& handler) {
        const auto manager = connection.Lock();
        return manager ? manager->SetRoute(connection.tag, route, handler)
                       : Errors::IpcDown(Common::Here("ClientConnect"));
    };
    return messenger;
}

std::unique_ptr<AccessPoint> MakeAccessPoint(const WeakConnection& connection, PeerType peerType, const Logon& logon,
                                             const ClientHandshake::Link& link) {
    const auto disconnect = [connection] {
        if (const auto manager = connection.Lock()) {
            manager->UnregConnection(connection.tag);
        }
    };
    return std::make_unique<AccessPoint>(AccessPoint::Link{
        .tag = connection.tag,
        .peerComponent = PeerTypeToComponentCode(peerType),
        .sessionId = logon.session,
        .peerIsLocal = link.peerIsLocal,
        .host = logon.host,
        .messenger = link.messenger,
        .onDestroy = disconnect,
    });
}

/// The observer hears of the connection's start now, and only after that of its end.
Common::Error Activate(ConnectionManager& manager, std::uint64_t tag,
                       const std::shared_ptr<ConnectionObserver>& observer, Binding::AccessPoint* accessPoint) {
    if (!observer) {
        return manager.SetActive(tag, nullptr);
    }
    const auto onDisconnect = [observer, accessPoint](const Common::Error& error) {
        if (error) {
            observer->OnFailed(accessPoint, error);
        }
        observer->OnDisconnected(accessPoint);
    };
    return manager.SetActive(tag, onDisconnect, [&] { observer->OnConnected(accessPoint); });
}

}  // namespace

Common::Error ClientConnect(const LibraryState::ClientHalf& client, PeerType peerType, const Logon& logon,
                            const Core::Sessions::ClientSessionInfo* info, std::unique_ptr<Binding::AccessPoint>& out) {
    if (!client.connections) {
        return Errors::ClientNotInitialized(Common::Here());
    }
    const ConnectDeadline deadline(logon.connectTimeoutMs);
    const auto handshake = std::make_shared<ClientHandshake>(
        logon, client.selfType, info != nullptr ? std::optional(*info) : std::nullopt, deadline);
    // The handshake starts on the loop thread that connected the socket, so this thread wakes only at its end.
    client.connections->Open(peerType, logon, deadline,
                             [handshake, manager = std::weak_ptr(client.connections)](
                                 const std::shared_ptr<Connection>& connection, const Common::Error& error) {
                                 if (!connection) {
                                     handshake->Begin({}, {}, error);
                                     return;
                                 }
                                 handshake->Begin({.tag = connection->Tag(),
                                                   .peerIsLocal = connection->IsPeerLocal(),
                                                   .messenger = MakeMessenger({manager, connection->Tag()})},
                                                  connection->Ticket(), error);
                             });
    ClientHandshake::Link link;
    const Common::Error result = handshake->Wait(link);
    if (link.tag == 0) {
        return result;
    }

    // From here on, a failure disconnects by destroying the access point.
    const std::uint64_t tag = link.tag;
    std::unique_ptr<AccessPoint> accessPoint = MakeAccessPoint({client.connections, tag}, peerType, logon, link);
    if (result) {
        return result;
    }
    handshake->Fill(*accessPoint);
    client.connections->ClearRoutes(tag);
    if (Common::Error error = Activate(*client.connections, tag, logon.observer, accessPoint.get())) {
        return error;
    }
    out = std::move(accessPoint);
    return Common::Success;
}

}  // namespace Corvalux
