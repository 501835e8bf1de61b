/*
 * Wires the listeners, the sessions, the remote-call handler and the library's own routes
 * together, and takes them apart again. A listener hands an accepted connection to the session
 * control, whose router picks the handler: one group of routes leads to the current ServiceCalls,
 * the other to the remote-call handler. Each start makes a new ServiceCalls, so the users look it
 * up when called, under the mutex that also guards the certificate store. Start puts it and the
 * routes in place before it opens a listener, and Stop drops them only after the sessions have
 * stopped.
 */
#include "ipc/server/server.h"

#include <optional>
#include <string_view>
#include <utility>

#include <corvalux/core/catalog/errors.h>

#include "ipc/message/routes.h"
#include "ipc/rpc/rpc10_handler.h"
#include "ipc/server/call_bounds_setting.h"
#include "ipc/server/listeners.h"
#include "ipc/server/service_calls.h"
#include "ipc/server/session_control.h"
#include "ipc/server/tls_settings.h"
#include "ipc/sso/sso_pipe_listener.h"

namespace Corvalux {
namespace {

/// A server of this kind keeps its clients' tokens to itself: they cannot be passed on to another process.
constexpr PeerType kLocalTokenServerType = 7;

// The ticket route is not among these: Start sets it only if a pipe is configured.
constexpr std::string_view kServiceRoutes[] = {
    Routes::kAuthCredentials, Routes::kAuthJwt,  Routes::kSessionStarted, Routes::kSessionEnded,
    Routes::kSessionClear,    Routes::kUserInfo, Routes::kConnect,
};
constexpr std::string_view kRemoteCallRoutes[] = {Routes::kRpc10Request, Routes::kRpc10Cancel, Routes::kRpc10Stubs};

std::string RouteKey(std::string_view route) {
    return std::string(route) + (route.ends_with('/') ? "*" : "");
}

/// The callbacks share the session control, since a listener closes some time after it has been asked to.
ListenCallback AcceptInto(const std::shared_ptr<SessionControl>& sessions, std::atomic<std::uint64_t>* tagCounter) {
    const SocketEventFn onEvent = [sessions](std::uint64_t tag, NodeId node, SockEvt event, const Common::Error&) {
        sessions->OnSocketEvent(tag, node, event);
    };
    // The counter is raised and read in one atomic step, so two listeners that accept at once
    // cannot give out the same tag: from 5, the next two are 6 and 7.
    return {
        .NewConnection = [onEvent, tagCounter] { return std::pair(++*tagCounter, onEvent); },
        .Accepted = [sessions](std::uint64_t tag, Libevent::IoBase* io,
                               NodeId node) { sessions->OnConnected(tag, io, node); },
    };
}

}  // namespace

// The sessions come before the listeners, whose callbacks hold them. The token check fetches the
// ServiceCalls only when it runs, since none exists before Start.
Server::Server(const Config::ServerConfig& config, ExternalServices* services, std::atomic<std::uint64_t>* tagCounter)
    : config_(config),
      services_(services),
      tagCounter_(tagCounter),
      rpcHandler_(std::make_shared<Rpc10Handler>()),
      sessions_(std::make_shared<SessionControl>(
          [this](const Common::Guid& session) { return GetServiceCalls()->HoldsToken(session); })),
      listeners_(std::make_unique<Listeners>(AcceptInto(sessions_, tagCounter))) {}

Server::~Server() {
    Stop();
}

Common::Error Server::Start(bool loopbackOnly) {
    // Checked before anything is touched, so a restart that is refused here leaves the open
    // listeners as they were.
    if (Common::Error error = CheckListeners()) {
        return error;
    }
    // The pipe listener was given the earlier ServiceCalls by reference, so it has to go before
    // that object is replaced below.
    StopAutoListen();
    rpcHandler_->Init(services_->GetSessionManager(), services_->GetProfileDispatcher(), config_.security);
    const auto serviceCalls = std::make_shared<ServiceCalls>(
        services_, tagCounter_,
        Imp::ConnectedBlock{
            .serverType = config_.selfType, .serverDetail = config_.selfSubtype, .instance = Common::Guid::New()},
        rpcHandler_);
    // Precedes the routes, whose handler uses the pointer without checking it for null.
    SetServiceCalls(serviceCalls);
    SetLibraryRoutes();
    sessions_->Start(ReadCallBounds());

    BoundAddresses plain;
    // CheckListeners has made sure that this listener is configured, so the pointer is not null.
    // The bound addresses are kept for the tickets.
    if (Common::Error error = listeners_->ListenOne(*FindListener(Config::kPlainProtocol), std::nullopt, plain)) {
        return error;
    }
    if (const auto* const tls = FindListener(Config::kTlsProtocol); tls != nullptr && !loopbackOnly) {
        const Network::SSLServerConfig settings = ConfigSsl(*tls, config_.certificateStorePath, GetCertStore().get());
        BoundAddresses unused;
        if (Common::Error error = listeners_->ListenOne(*tls, settings, unused)) {
            return error;
        }
    }
    if (const auto* const pipe = FindListener(Config::kPipeProtocol)) {
        // The address and the route are ready before Begin, since a client may present a ticket as
        // soon as the pipe has handed it out.
        serviceCalls->SetTicketAddress(plain.ipv4, plain.ipv6);
        sessions_->GetRouter().SetRoute(Routes::kAuthTicket, ServiceRouteHandler());
        ssoListener_ =
            std::make_unique<SsoPipeListener>(pipe->pipeName, *serviceCalls, config_.selfType == kLocalTokenServerType);
        ssoListener_->Begin();
    }
    return Common::Success;
}

Common::Error Server::StopAutoListen() {
    ssoListener_.reset();
    listeners_->Close();
    return Common::Success;
}

// The destructor comes here again after the owner's own Stop, so each step has to bear being
// repeated.
Common::Error Server::Stop() {
    StopAutoListen();
    // The connections are still served meanwhile, so that the calls can be answered. Each call first hears that its
    // session is ending.
    rpcHandler_->WaitAllWorks();
    sessions_->Stop();
    sessions_->GetRouter().Clear();
    // Comes last, because a service route that still ran would need the object.
    SetServiceCalls(nullptr);
    return Common::Success;
}

// The route is passed on as given, without the star that RouteKey adds to the library's own.
Common::Error Server::SetRoute(const std::string& route, Imp::RouteHandler handler) {
    return sessions_->GetRouter().SetRoute(route, handler);
}

Common::Error Server::RegisterStub(const std::shared_ptr<Core::ComponentStub>& stub) {
    return rpcHandler_->RegisterStub(stub);
}

Common::Error Server::GetToken(const Common::Guid& ticket, Security::Token& token) {
    // This copy keeps the object alive during the call, even if it is replaced meanwhile. After
    // Stop there is none, and the ticket counts as not found.
    const std::shared_ptr<ServiceCalls> serviceCalls = GetServiceCalls();
    return serviceCalls ? serviceCalls->GetToken(ticket, token) : Errors::TicketNotFound(Common::Here());
}

void Server::SetCertStore(std::shared_ptr<CertStore> store) {
    const Common::MutexLock lock(mutex_);
    certStore_.swap(store);
}

Common::Error Server::CheckListeners() const {
    if (FindListener(Config::kPlainProtocol) == nullptr) {
        return Errors::AutolistenNotImplemented(Common::Here("Start"));
    }
    // The TLS listener may be missing, but if configured it needs IPv4 or IPv6, and one of them is
    // enough.
    for (const char* name : {Config::kPlainProtocol, Config::kTlsProtocol}) {
        const auto* const listener = FindListener(name);
        if (listener != nullptr && !listener->ipv4 && !listener->ipv6) {
            return Errors::UnsupportedTransport(Common::Here("Start"), name);
        }
    }
    return Common::Success;
}

// The result points into `config_`, which never changes, so it stays valid as long as the server.
// It is null if the protocol is not configured.
const Config::ListenerConfig* Server::FindListener(const char* name) const {
    const auto found = config_.listeners.find(name);
    return found != config_.listeners.end() ? &found->second : nullptr;
}

std::shared_ptr<ServiceCalls> Server::GetServiceCalls() {
    const Common::MutexLock lock(mutex_);
    return serviceCalls_;
}

void Server::SetServiceCalls(std::shared_ptr<ServiceCalls> serviceCalls) {
    const Common::MutexLock lock(mutex_);
    // The swap leaves the old object in the parameter, which outlives the lock. Its destructor,
    // which stops threads, therefore does not run under the mutex.
    serviceCalls_.swap(serviceCalls);
}

std::shared_ptr<CertStore> Server::GetCertStore() {
    const Common::MutexLock lock(mutex_);
    return certStore_;
}

void Server::SetLibraryRoutes() {
    // A route that has a handler already, the host's or that of an earlier start, keeps it.
    Router& router = sessions_->GetRouter();
    for (const std::string_view route : kServiceRoutes) {
        router.SetRoute(RouteKey(route), ServiceRouteHandler());
    }
    for (const std::string_view route : kRemoteCallRoutes) {
        router.SetRoute(RouteKey(route), [this](Imp::Message message, Imp::SendFn send, Imp::DoneFn done) {
            rpcHandler_->Process(std::move(message), std::move(send), std::move(done));
        });
    }
}

// A route kept from an earlier start reaches the newest ServiceCalls this way. The temporary
// pointer keeps that object alive until Process returns.
Imp::RouteHandler Server::ServiceRouteHandler() {
    return [this](const Imp::Message& message, const Imp::SendFn& send, Imp::DoneFn done) {
        GetServiceCalls()->Process(message, send, std::move(done));
    };
}

}  // namespace Corvalux
