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
                                             bool peerIsLocal) {
    const auto disconnect = [connection] {
        if (const auto manager = connection.Lock()) {
            manager->UnregConnection(connection.tag);
        }
    };
    return std::make_unique<AccessPoint>(AccessPoint::Link{
        .tag = connection.tag,
        .peerComponent = PeerTypeToComponentCode(peerType),
        .sessionId = logon.session,
        .peerIsLocal = peerIsLocal,
        .host = logon.host,
        .messenger = MakeMessenger(connection),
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
    const auto connected = client.connections->Connect(peerType, logon, deadline);
    const std::shared_ptr<Connection>& connection = connected.first;
    if (!connection) {
        return connected.second;
    }

    // From here on, a failure disconnects by destroying the access point.
    const std::uint64_t tag = connection->Tag();
    std::unique_ptr<AccessPoint> accessPoint =
        MakeAccessPoint({client.connections, tag}, peerType, logon, connection->IsPeerLocal());
    const auto handshake =
        std::make_shared<ClientHandshake>(accessPoint->GetMessenger(), logon, connection->Ticket(), client.selfType,
                                          info != nullptr ? std::optional(*info) : std::nullopt);
    if (Common::Error error = handshake->Run(*accessPoint, deadline)) {
        return error;
    }
    client.connections->ClearRoutes(tag);
    if (Common::Error error = Activate(*client.connections, tag, logon.observer, accessPoint.get())) {
        return error;
    }
    out = std::move(accessPoint);
    return Common::Success;
}

}  // namespace Corvalux
