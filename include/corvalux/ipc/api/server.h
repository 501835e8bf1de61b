#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/base/export.h>
#include <corvalux/base/guid.h>
#include <corvalux/core/security/token.h>
#include <corvalux/ipc/message/route_handler.h>
#include <corvalux/ipc/rpc/component_stub.h>
#include <corvalux/ipc/server/server_config.h>
#include <corvalux/ipc/session/authentication.h>
#include <corvalux/ipc/session/jwt_payload.h>
#include <corvalux/ipc/session/profile_dispatcher.h>
#include <corvalux/ipc/session/role_manager.h>
#include <corvalux/ipc/session/session_listener.h>
#include <corvalux/ipc/session/session_manager.h>

namespace Corvalux {

struct SecurityConfiguration {
    /// The host's own. The library leaves them as they are.
    std::array<std::uint8_t, 3> reserved{};
    /// Config::ServerConfig::security.
    bool security = false;
};

/// A host's object that the library has no use for.
class AccessVerifier {
public:
    virtual ~AccessVerifier() = default;
};

/// The library has none to give.
class LocalServiceManager;

}  // namespace Corvalux

// The server half of the library. A host calls, one at a time and in this order:
//
//   1. Ipc_Server_InitFromMemory,
//   2. the functions that lend its objects, and Ipc_Ssl_SetCertStore,
//   3. one of the two Ipc_Server_StartAutoListen functions,
//   4. in the end Ipc_Server_Deinit, but never from one of the library's callbacks.
//
// Routes, stubs and session listeners may be changed, and tokens asked for, by any thread at any time in between.
// The library's callbacks (route handlers, session listeners, cancel handlers) run on its loop threads, and three
// functions would wait there for that very loop: Ipc_Server_Deinit and the two Ipc_Server_StartAutoListen functions.
// Called there, they fail with EDEADLK and change nothing. So does Ipc_Client_Deinit, and a connect of the client.
//
// No function throws. One that takes `error` (which may be null) stores its outcome there, success included, and
// returns whether it succeeded, unless its result is said to be fixed. While the server half is not initialised, the
// outcome is Errors::ServerNotInitialized and nothing changes.
extern "C" {

/// The first initialisation starts the server's loop threads. Later ones are only counted, whatever they are given.
/// False for a null configuration, when the threads cannot be started, and during the last Ipc_Server_Deinit.
CORVALUX_EXPORT bool Ipc_Server_InitFromMemory(const Corvalux::Config::ServerConfig* config);

/// Always fails with Errors::FunctionNotSupported.
CORVALUX_EXPORT bool Ipc_Server_InitFromFile(const std::string* path, Common::Error* error);

/// Matches one initialisation; false for one too many. The last stops listening, waits for the running calls, gives
/// their callers two seconds to take the replies, and ends every session. Routes, stubs and session listeners are
/// dropped; the other objects that were lent serve the next initialisation too, until they are replaced. So a
/// plug-in that may be unloaded first replaces its authenticator and its callbacks with null. On a loop thread or in a
/// routine, for which it would wait, and in a callback of the last de-initialisation, it fails and changes nothing.
CORVALUX_EXPORT bool Ipc_Server_Deinit();

/// Always true.
CORVALUX_EXPORT bool Ipc_Server_GetSecurityConfiguration(Corvalux::SecurityConfiguration* configuration);

/// Takes the stub, also when it fails. It replaces any earlier stub of the same component.
CORVALUX_EXPORT bool Ipc_Server_RegisterStub(std::unique_ptr<Core::ComponentStub>* stub, Common::Error* error);

/// Sets the handler of a route, or of every route that begins with what stands before a '*'. An empty handler removes
/// the route; setting one twice is Errors::HandlerAlreadyRegistered. Of two prefixes that match, the shorter wins, so a
/// catch-all route such as "/*" takes the password logins and the remote calls away from the library.
///
/// **Anybody who can connect reaches the host's routes, logged in or not**, and "/rpc/10/stubs" too. A handler that
/// cares asks Ipc_Server_GetAuthorizationToken about the message's session, and refuses when the token stays empty.
/// It asks before it returns, not later on another thread: until then no connection can be using a session into which
/// it has not logged in itself. The answer proves nothing for routes under "/auth/", which a catch-all route gets too.
/// A JSON Web Token's scopes may not have been checked yet, so a handler to which they matter reads the payload.
///
/// **A host that sets its own "/sys/connect", itself or through a prefix such as "/sys/*" or "/*", bars every login by
/// JSON Web Token for good**: the library checks the token's scopes in its own handshake, and until that has passed
/// the session's remote calls fail with Errors::JwtInsufficientPrivileges. Such a host leaves "/sys/connect" to the
/// library, and does its part of the handshake in the profile dispatcher that it lends with
/// Ipc_Server_SetProfileDispatcher; it hears of sessions through Ipc_Server_AddSessionListener.
CORVALUX_EXPORT bool Ipc_Server_SetRoute(const std::string* route, const Corvalux::Imp::RouteHandler* handler,
                                         Common::Error* error);

/// Without one, no login by JSON Web Token succeeds.
CORVALUX_EXPORT bool Ipc_Server_SetJwtCallback(const std::shared_ptr<Corvalux::JwtCallback>* callback,
                                               Common::Error* error);

/// Without one, everybody who proves who they are gets a session: by single sign-on, whoever may open the pipe.
CORVALUX_EXPORT bool Ipc_Server_SetAuthorizationCallback(
    const std::shared_ptr<Corvalux::AuthorizationCallback>* callback, Common::Error* error);

/// Without one, no login by password succeeds. Always true.
CORVALUX_EXPORT bool Ipc_Server_SetAuthenticator(const std::shared_ptr<Corvalux::Authenticator>* authenticator);

/// Opens the listeners of the configuration, and returns once they are bound. A port that is taken is tried for five
/// seconds. On a loop thread it fails with EDEADLK, and in a callback of the last de-initialisation as
/// Ipc_Server_Deinit does; either way it changes nothing.
CORVALUX_EXPORT bool Ipc_Server_StartAutoListenAllAddresses(Common::Error* error);

/// The same without "imp-tls", so that only this machine can connect.
CORVALUX_EXPORT bool Ipc_Server_StartAutoListenLoopback(Common::Error* error);

/// Closes the listeners and the pipe. Connections stay.
CORVALUX_EXPORT bool Ipc_Server_StopAutoListen(Common::Error* error);

/// Both always fail, with Errors::AutolistenNotImplemented.
CORVALUX_EXPORT bool Ipc_Server_StartListen(const Corvalux::Config::ListenerConfig* listener, Common::Error* error);
CORVALUX_EXPORT bool Ipc_Server_StopListen(const Corvalux::Config::ListenerConfig* listener, Common::Error* error);

/// Takes the verifier and destroys it. Always true.
CORVALUX_EXPORT bool Ipc_Server_InitializeAccessVerifier(std::unique_ptr<Corvalux::AccessVerifier>* verifier);

/// Each object is borrowed whenever the server half is initialised, until it is replaced. Always true.
CORVALUX_EXPORT bool Ipc_Server_SetRoleManager(Corvalux::RoleManager* manager);
CORVALUX_EXPORT bool Ipc_Server_SetProfileDispatcher(Corvalux::ProfileDispatcher* dispatcher);
CORVALUX_EXPORT bool Ipc_Server_SetSessionManager(Core::Sessions::SessionManager* manager);

/// Redeems a single sign-on ticket, which works once. Always true: look at `error`.
CORVALUX_EXPORT bool Ipc_Server_SsoPipeGetToken(const Common::Guid* ticket, Security::Token* token,
                                                Common::Error* error);

/// An empty listener, one that is added twice and one that was never added change nothing.
/// One that has just been removed may still be hearing of a session.
CORVALUX_EXPORT bool Ipc_Server_AddSessionListener(const std::shared_ptr<Corvalux::SessionListener>* listener,
                                                   Common::Error* error);
CORVALUX_EXPORT bool Ipc_Server_RemoveSessionListener(const std::shared_ptr<Corvalux::SessionListener>* listener,
                                                      Common::Error* error);

/// Who has logged in to a session; needs a session manager. `*payload` (which may be null) is filled only after a login
/// by JSON Web Token. Always false, and a failure leaves both alone: pass an empty token, and see whether it stays so.
CORVALUX_EXPORT bool Ipc_Server_GetAuthorizationToken(Common::Guid session, Security::Token* token,
                                                      Network::JWT::Payload* payload);

/// Empties the pointer. Always false.
CORVALUX_EXPORT bool Ipc_Server_GetLocalServiceManager(std::shared_ptr<Corvalux::LocalServiceManager>* manager);
}
