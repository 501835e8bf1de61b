#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>
#include <corvalux/base/mutex.h>
#include <corvalux/core/tls/cert_store.h>
#include <corvalux/ipc/message/route_handler.h>
#include <corvalux/ipc/server/server_config.h>

#include "ipc/session/external_services.h"

namespace Core {
class ComponentStub;
}

namespace Corvalux {

class Listeners;
class Rpc10Handler;
class ServiceCalls;
class SessionControl;
class SsoPipeListener;

/// The server half of the library: it listens, binds each connection to a session, and routes the messages.
///
/// The owner calls Start, StopAutoListen, Stop and the destructor one at a time, and, but for StopAutoListen, never
/// from a handler. Any thread may call the rest. The loops of Libevent::Api::Instance run from Start until Stop has
/// returned.
class Server : Common::NonCopyable {
public:
    /// Both pointers are borrowed until Stop has returned. The counter is the one that the client half uses too.
    Server(const Config::ServerConfig& config, ExternalServices* services, std::atomic<std::uint64_t>* tagCounter);
    /// Stops, if the owner has not.
    ~Server();

    /// Sets the library's routes, where the host has set none, and opens the listeners; "imp-tls" unless
    /// `loopbackOnly`. A port that is taken is tried for five seconds. After a failure, what was opened stays open.
    /// Throws a Common::Error when no certificate can be made or the pipe cannot be opened.
    ///
    /// Starting again first closes the listeners and voids the tickets of the earlier start. Connections stay.
    Common::Error Start(bool loopbackOnly);

    /// Closes the listeners and the pipe. Connections stay. Always succeeds.
    Common::Error StopAutoListen();

    /// Stops listening, lets the running remote calls finish, ends every session and removes every route. A peer has
    /// two seconds to take what was sent to it. Afterwards no handler runs. Always succeeds.
    Common::Error Stop();

    /// As Imp::RouteMap::SetRoute. A handler that has just been removed may still be running.
    Common::Error SetRoute(const std::string& route, Imp::RouteHandler handler);

    Common::Error RegisterStub(const std::shared_ptr<Core::ComponentStub>& stub);

    /// Redeems a single sign-on ticket. Before Start there are none.
    Common::Error GetToken(const Common::Guid& ticket, Security::Token& token);

    /// The owner makes it one of the listeners behind ExternalServices::GetSessionListener.
    std::shared_ptr<Rpc10Handler> GetRpc10Handler() const { return rpcHandler_; }

    /// For the TLS listeners of later starts.
    void SetCertStore(std::shared_ptr<CertStore> store);

private:
    Common::Error CheckListeners() const;
    const Config::ListenerConfig* FindListener(const char* name) const;
    std::shared_ptr<ServiceCalls> GetServiceCalls();
    void SetServiceCalls(std::shared_ptr<ServiceCalls> serviceCalls);
    std::shared_ptr<CertStore> GetCertStore();
    void SetLibraryRoutes();
    Imp::RouteHandler ServiceRouteHandler();

    const Config::ServerConfig config_;
    ExternalServices* const services_;
    std::atomic<std::uint64_t>* const tagCounter_;
    const std::shared_ptr<Rpc10Handler> rpcHandler_;
    const std::shared_ptr<SessionControl> sessions_;
    const std::unique_ptr<Listeners> listeners_;
    std::unique_ptr<SsoPipeListener> ssoListener_;

    Common::Mutex mutex_;
    std::shared_ptr<ServiceCalls> serviceCalls_ GUARDED_BY(mutex_);
    std::shared_ptr<CertStore> certStore_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
