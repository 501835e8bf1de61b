#include <cerrno>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/ipc/api/server.h>

#include "ipc/api/library_state.h"
#include "ipc/api/report.h"
#include "ipc/server/server.h"
#include "ipc/session/sessional.h"
#include "ipc/transport/io_base.h"

using namespace Corvalux;
using Common::Here;

namespace {

/// Report for an action on the server, which runs only while the server half is initialised.
template <typename Action>
bool OnServer(Common::Error* error, const Common::ErrorLocation& location, Action action) {
    return Report(error, location, [&] {
        const std::shared_ptr<Server> server = LibraryState::Instance().GetServer().server;
        return server ? Common::CatchError(location, [&] { return action(*server); })
                      : Errors::ServerNotInitialized(location);
    });
}

/// The same for one of the host's objects.
template <typename Setter, typename Object>
bool Lend(Common::Error* error, const Common::ErrorLocation& location, Setter set, const Object& object) {
    return OnServer(error, location, [&](Server&) { (LibraryState::Instance().Services().*set)(object); });
}

bool StartAutoListen(Common::Error* error, bool loopbackOnly) {
    const Common::ErrorLocation location = Here("ServerStartAutoListen");
    return OnServer(error, location, [&](Server& server) {
        // The start waits for a loop to bind each listener, so a loop thread would wait for itself.
        if (Libevent::IoBase::OnLoopThread()) {
            return Common::Success.WithErrno(EDEADLK);
        }
        // A session listener that hears of the ends while the last de-initialisation stops the server: the listeners
        // would outlive the server, which is destroyed next.
        if (LibraryState::Instance().IsStoppingServer()) {
            return Errors::ServerNotInitialized(location);
        }
        return server.Start(loopbackOnly);
    });
}

bool RefuseToListen(Common::Error* error, const Common::ErrorLocation& location) {
    return OnServer(error, location, [&](Server&) { return Errors::AutolistenNotImplemented(location); });
}

}  // namespace

bool Ipc_Server_InitFromMemory(const Config::ServerConfig* config) {
    return config != nullptr && Report(nullptr, Here(), [&] { return LibraryState::Instance().ServerInit(*config); });
}

bool Ipc_Server_InitFromFile(const std::string* /*path*/, Common::Error* error) {
    const Common::ErrorLocation here = Here();
    return Report(error, here, [&] { return Errors::FunctionNotSupported(here); });
}

bool Ipc_Server_Deinit() {
    return Report(nullptr, Here(), [] { return LibraryState::Instance().ServerDeinit(); });
}

bool Ipc_Server_GetSecurityConfiguration(SecurityConfiguration* configuration) {
    if (const LibraryState::ServerHalf half = LibraryState::Instance().GetServer(); half.server) {
        configuration->security = half.security;
    }
    return true;
}

bool Ipc_Server_RegisterStub(std::unique_ptr<Core::ComponentStub>* stub, Common::Error* error) {
    std::unique_ptr<Core::ComponentStub> taken = std::move(*stub);
    return OnServer(error, Here("ServerRegisterStub"),
                    [&](Server& server) { return server.RegisterStub(std::move(taken)); });
}

bool Ipc_Server_SetRoute(const std::string* route, const Imp::RouteHandler* handler, Common::Error* error) {
    return OnServer(error, Here("ServerSetRoute"), [&](Server& server) { return server.SetRoute(*route, *handler); });
}

bool Ipc_Server_SetJwtCallback(const std::shared_ptr<JwtCallback>* callback, Common::Error* error) {
    return Lend(error, Here("ServerSetJwtCallback"), &HostServices::SetJwtCallback, *callback);
}

bool Ipc_Server_SetAuthorizationCallback(const std::shared_ptr<AuthorizationCallback>* callback, Common::Error* error) {
    return Lend(error, Here("ServerSetAuthorizationCallback"), &HostServices::SetAuthorizationCallback, *callback);
}

bool Ipc_Server_SetAuthenticator(const std::shared_ptr<Authenticator>* authenticator) {
    Lend(nullptr, Here("ServerSetAuthenticator"), &HostServices::SetAuthenticator, *authenticator);
    return true;
}

bool Ipc_Server_StartAutoListenAllAddresses(Common::Error* error) {
    return StartAutoListen(error, /*loopbackOnly=*/false);
}

bool Ipc_Server_StartAutoListenLoopback(Common::Error* error) {
    return StartAutoListen(error, /*loopbackOnly=*/true);
}

bool Ipc_Server_StopAutoListen(Common::Error* error) {
    return OnServer(error, Here("ServerStopAutoListen"), [](Server& server) { return server.StopAutoListen(); });
}

bool Ipc_Server_StartListen(const Config::ListenerConfig* /*listener*/, Common::Error* error) {
    return RefuseToListen(error, Here("ServerStartListen"));
}

bool Ipc_Server_StopListen(const Config::ListenerConfig* /*listener*/, Common::Error* error) {
    return RefuseToListen(error, Here("ServerStopListen"));
}

bool Ipc_Server_InitializeAccessVerifier(std::unique_ptr<AccessVerifier>* verifier) {
    verifier->reset();
    return true;
}

bool Ipc_Server_SetRoleManager(RoleManager* manager) {
    Lend(nullptr, Here(), &HostServices::SetRoleManager, manager);
    return true;
}

bool Ipc_Server_SetProfileDispatcher(ProfileDispatcher* dispatcher) {
    Lend(nullptr, Here(), &HostServices::SetProfileDispatcher, dispatcher);
    return true;
}

bool Ipc_Server_SetSessionManager(Core::Sessions::SessionManager* manager) {
    Lend(nullptr, Here(), &HostServices::SetSessionManager, manager);
    return true;
}

bool Ipc_Server_SsoPipeGetToken(const Common::Guid* ticket, Security::Token* token, Common::Error* error) {
    OnServer(error, Here(), [&](Server& server) { return server.GetToken(*ticket, *token); });
    return true;
}

bool Ipc_Server_AddSessionListener(const std::shared_ptr<SessionListener>* listener, Common::Error* error) {
    return Lend(error, Here("ServerAddSessionListener"), &HostServices::AddSessionListener, *listener);
}

bool Ipc_Server_RemoveSessionListener(const std::shared_ptr<SessionListener>* listener, Common::Error* error) {
    return Lend(error, Here("ServerRemoveSessionListener"), &HostServices::RemoveSessionListener, *listener);
}

bool Ipc_Server_GetAuthorizationToken(Common::Guid session, Security::Token* token, Network::JWT::Payload* payload) {
    OnServer(nullptr, Here("GetToken"), [&](Server&) {
        std::shared_ptr<Network::JWT::Payload> stored;
        Sessional::GetToken(session, LibraryState::Instance().Services().GetSessionManager(), *token, stored);
        if (stored && payload != nullptr) {
            *payload = *stored;
        }
    });
    return false;
}

bool Ipc_Server_GetLocalServiceManager(std::shared_ptr<LocalServiceManager>* manager) {
    manager->reset();
    return false;
}
