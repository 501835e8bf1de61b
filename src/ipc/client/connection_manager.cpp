#include "ipc/client/connection_manager.h"

#include <cerrno>

#include <corvalux/base/event.h>
#include <corvalux/core/catalog/errors.h>

#include "ipc/client/dialer.h"
#include "ipc/client/keep_alive.h"
#include "ipc/transport/io_base.h"
#include "ipc/transport/receive_loop.h"

namespace Corvalux {

ConnectionManager::ConnectionManager(const Config::ClientConfig& config, std::atomic<std::uint64_t>* tags)
    : endpoints_(config.endpoints), tags_(tags) {}

ConnectionManager::~ConnectionManager() {
    Shutdown();
}

void ConnectionManager::SetCertStore(std::shared_ptr<CertStore> store) {
    tlsContexts_.SetPins(std::move(store));
}

void ConnectionManager::Open(PeerType peerType, const Logon& logon, const ConnectDeadline& deadline, OpenedFn opened) {
    if (Libevent::IoBase::OnLoopThread()) {
        opened(nullptr, Common::Success.WithErrno(EDEADLK));
        return;
    }
    const auto dialed = KeepAlive::Clock::now();
    const Dialer dialer({
        .endpoints = endpoints_,
        .peerType = peerType,
        .logon = logon,
        .tag = ++*tags_,
        .onSocketEvent = SocketEventCallback(),
        .tlsContexts = &tlsContexts_,
        .deadline = deadline,
    });
    dialer.Dial([weak = weak_from_this(), session = logon.session, keepAlivePeriodMs = logon.keepAlivePeriodMs, dialed,
                 opened = std::move(opened)](const PeerLink& link, const Common::Error& error) {
        const auto self = weak.lock();
        if (!error && self) {
            self->Adopt(link, session, keepAlivePeriodMs, dialed, opened);
            return;
        }
        if (!error) {
            link.socket.io->FreeNode(link.socket.node);
        }
        opened(nullptr, error ? error : Errors::ConnectionCanceled(Common::Here("Connect")));
    });
}

void ConnectionManager::Adopt(const PeerLink& link, const Common::Guid& session, std::uint32_t keepAlivePeriodMs,
                              KeepAlive::Clock::time_point dialed, const OpenedFn& opened) {
    auto connection = std::make_shared<Connection>(link, session);
    Common::Error error =
        keepAlivePeriodMs != 0 ? connection->StartKeepAlive(keepAlivePeriodMs, dialed) : Common::Success;
    if (!error) {
        error = RegConnection(connection);
    }
    if (error) {
        connection->End();
        opened(nullptr, error);
        return;
    }
    StartReceiving(connection);
    opened(connection, Common::Success);
}

std::pair<std::shared_ptr<Connection>, Common::Error> ConnectionManager::Connect(PeerType peerType, const Logon& logon,
                                                                                 const ConnectDeadline& deadline) {
    struct Ending {
        Common::Event over{false, false};
        std::shared_ptr<Connection> connection;
        Common::Error error;
    };
    const auto ending = std::make_shared<Ending>();
    Open(peerType, logon, deadline,
         [ending](const std::shared_ptr<Connection>& connection, const Common::Error& error) {
             ending->connection = connection;
             ending->error = error;
             ending->over.Set();
         });
    ending->over.Wait();
    return {std::move(ending->connection), ending->error};
}

Common::Error ConnectionManager::RegConnection(const std::shared_ptr<Connection>& connection) {
    const Common::MutexLock lock(mutex_);
    if (shutDown_) {
        return Errors::ConnectionCanceled(Common::Here("Connect"));
    }
    connections_.emplace(connection->Tag(), connection);
    return Common::Success;
}

void ConnectionManager::StartReceiving(const std::shared_ptr<Connection>& connection) {
    // The loop reaches its connection without a lookup for each packet. One that has ended drops what comes.
    const SocketInfo& socket = connection->Socket();
    Detail::Recv(
        socket, Detail::RecvMode::Client,
        [weak = std::weak_ptr(connection)](Imp::Message message, const Detail::ReplyFn&, const Imp::DoneFn& done) {
            if (const auto self = weak.lock()) {
                self->OnMessage(std::move(message));
            }
            done(Common::Success);
        },
        // A socket may have reported its end before the connection was registered, and does not repeat it.
        [onEvent = SocketEventCallback(), tag = socket.tag, node = socket.node](const Common::Error& reason) {
            onEvent(tag, node, SockEvt::Closed, reason);
        },
        [weak = std::weak_ptr(connection)](const Common::Guid& request, const Common::Error& result) {
            if (const auto self = weak.lock()) {
                self->CompleteRequest(request, result);
            }
        });
}

SocketEventFn ConnectionManager::SocketEventCallback() {
    return [weak = weak_from_this()](std::uint64_t tag, NodeId node, SockEvt event, const Common::Error& error) {
        if (const auto self = weak.lock()) {
            self->OnSocketEvent(tag, node, event, error);
        }
    };
}

std::shared_ptr<Connection> ConnectionManager::Find(std::uint64_t tag) {
    const Common::MutexLock lock(mutex_);
    const auto found = connections_.find(tag);
    return found != connections_.end() ? found->second : nullptr;
}

void ConnectionManager::SndMessage(std::uint64_t tag, Imp::Message message, Imp::DoneFn done) {
    if (const auto connection = Find(tag)) {
        connection->Send(message, std::move(done));
    } else if (done) {
        done(Errors::ConnectionTagNotFound(Common::Here(), tag));
    }
}

Common::Error ConnectionManager::SetRoute(std::uint64_t tag, std::string_view route, const Imp::RouteHandler& handler) {
    const auto connection = Find(tag);
    return connection ? connection->SetRoute(route, handler) : Errors::ConnectionTagNotFound(Common::Here(), tag);
}

void ConnectionManager::ClearRoutes(std::uint64_t tag) {
    if (const auto connection = Find(tag)) {
        connection->ClearRoutes();
    }
}

Common::Error ConnectionManager::SetActive(std::uint64_t tag, Imp::DoneFn onDisconnect,
                                           const std::function<void()>& onActive) {
    const auto connection = Find(tag);
    return connection ? connection->SetActive(std::move(onDisconnect), onActive)
                      : Errors::ConnectionTagNotFound(Common::Here(), tag);
}

void ConnectionManager::UnregConnection(std::uint64_t tag) {
    Table::node_type entry;
    {
        const Common::MutexLock lock(mutex_);
        entry = connections_.extract(tag);
    }
    if (entry) {
        entry.mapped()->End();
    }
}

void ConnectionManager::Shutdown() {
    Table open;
    {
        const Common::MutexLock lock(mutex_);
        shutDown_ = true;
        open.swap(connections_);
    }
    for (const auto& [tag, connection] : open) {
        connection->MarkClosed(Errors::ConnectionCanceled(Common::Here()));
        connection->End();
    }
    // The host's store goes now, and not whenever the last reference to this manager does.
    tlsContexts_.SetPins(nullptr);
}

void ConnectionManager::OnSocketEvent(std::uint64_t tag, NodeId node, SockEvt event, const Common::Error& error) {
    if (event != SockEvt::Closed) {
        return;
    }
    // The attempts that lost the race to connect have the same tag.
    if (const auto connection = Find(tag); connection && connection->Node() == node) {
        connection->MarkClosed(error);
        UnregConnection(tag);
    }
}

}  // namespace Corvalux
