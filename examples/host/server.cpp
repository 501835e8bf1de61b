/*
 * Ties the library's server half to the lifetime of one object. Construction builds the parts from
 * the options, initialises the library, attaches the parts and only then starts listening;
 * destruction stops listening first. Password logins, token logins and the TLS listener are set up
 * only if their option is filled in. Typed calls go to the registered stub, and plain messages on
 * the echo route go to a handler that answers on a second route.
 */
#include "host/server.h"

#include <corvalux/corvalux.h>

#include "host/certificate_store.h"
#include "host/logins.h"
#include "host/protocol.h"
#include "host/stub.h"

namespace Example {
namespace {

namespace Config = Corvalux::Config;
using Corvalux::Imp::DoneFn;
using Corvalux::Imp::Message;
using Corvalux::Imp::SendFn;

void OnEcho(const Message& request, const SendFn& send, DoneFn done) {
    // Anybody who can connect reaches a host's routes, so the handler checks for itself.
    Security::Token caller;
    Ipc_Server_GetAuthorizationToken(request.Session(), &caller, nullptr);
    // The result of the call above is not looked at: an empty token is the sign to refuse.
    if (caller.IsEmpty()) {
        done(Corvalux::Errors::AccessDenied(Common::Here()));
        return;
    }
    Message reply(kEchoedRoute, request.Session());
    reply.SetBody(request.Body());
    // Handing done on ties the end of the request to the sending of the reply; called here, it
    // could complete the client's send too early.
    send(std::move(reply), std::move(done));
}

Config::ServerConfig MakeConfig(const ServerOptions& options) {
    Config::ServerConfig config{.selfType = kServerType};
    config.listeners[Config::kPlainProtocol] = {.port = options.port};
    config.listeners[Config::kPipeProtocol] = {.pipeName = options.pipe};
    if (options.tlsPort != 0) {
        config.listeners[Config::kTlsProtocol] = {.port = options.tlsPort, .tlsPeerType = kServerType};
    }
    return config;
}

// The library would keep these two for its next initialisation, and by then a plug-in's code may have been unloaded.
void Deinit() {
    const std::shared_ptr<Corvalux::Authenticator> noPasswords;
    const std::shared_ptr<Corvalux::JwtCallback> noTokens;
    Ipc_Server_SetAuthenticator(&noPasswords);
    Ipc_Server_SetJwtCallback(&noTokens, nullptr);
    Ipc_Server_Deinit();
}

}  // namespace

Corvalux::ConnectSettings ServerOptions::Plain() const {
    return {.host = "127.0.0.1",
            .user = Common::Utf8ToUtf16(user),
            .password = Common::Utf8ToUtf16(password),
            .port = port};
}

Corvalux::ConnectSettings ServerOptions::Tls() const {
    // Only 127.0.0.1 counts as loopback, so this address is reached as another machine would be.
    Corvalux::ConnectSettings settings = Plain();
    settings.host = "127.0.0.2";
    settings.port = tlsPort;
    return settings;
}

Server::Server(const ServerOptions& options) {
    const Config::ServerConfig config = MakeConfig(options);
    // Parts whose making can throw, as for an unknown account, are built before the library is
    // initialised, so nothing has to be undone then.
    const std::shared_ptr<Corvalux::CertStore> certificates = std::make_shared<CertificateStore>(options.stateFolder);
    const std::shared_ptr<Corvalux::Authenticator> passwords =
        options.password.empty() ? nullptr : std::make_shared<PasswordAuthenticator>(options.user, options.password);
    tokens_ = options.jwtKey.empty() ? nullptr : std::make_shared<JwtVerifier>(options.jwtKey);
    const std::shared_ptr<Corvalux::SessionListener> listener = sessions_;
    const std::string echoRoute = kEchoRoute;
    const Corvalux::Imp::RouteHandler echo = OnEcho;
    std::unique_ptr<Core::ComponentStub> stub = MakeStub();

    if (!Ipc_Server_InitFromMemory(&config)) {
        throw Corvalux::Errors::ServerNotInitialized(Common::Here());
    }
    Ipc_Ssl_SetCertStore(&certificates);
    Ipc_Server_SetAuthenticator(&passwords);
    // The library gets a plain pointer, so sessions_ must live until Deinit. It does, as members
    // are destroyed after the destructor's body.
    Ipc_Server_SetSessionManager(sessions_.get());
    Common::Error error;
    // The chain stops at the first failure. Listening comes last, so that no client is let in
    // before the routes and logins are in place.
    if (!Ipc_Server_AddSessionListener(&listener, &error) || !Ipc_Server_SetJwtCallback(&tokens_, &error) ||
        !Ipc_Server_SetRoute(&echoRoute, &echo, &error) || !Ipc_Server_RegisterStub(&stub, &error) ||
        !Ipc_Server_StartAutoListenAllAddresses(&error)) {
        // A constructor that throws gets no destructor call, so it has to clean up here.
        Deinit();
        throw error;
    }
}

Server::~Server() {
    Ipc_Server_StopAutoListen(nullptr);
    Deinit();
}

}  // namespace Example
