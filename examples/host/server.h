#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/ipc/client/connect_settings.h>
#include <corvalux/ipc/session/authentication.h>

#include "host/session_manager.h"

namespace Example {

struct ServerOptions {
    std::uint16_t port = 0;
    /// 0 for no TLS listener.
    std::uint16_t tlsPort = 0;
    /// The absolute path of the single sign-on pipe.
    std::string pipe{};
    /// Where the certificate is kept.
    std::string stateFolder{};
    /// The local account that may log in with `password`.
    std::string user{};
    /// Each turns its kind of login off when it is empty.
    std::string password{};
    std::string jwtKey{};

    /// How a client on the same machine logs in with the password: plainly, and over TLS.
    Corvalux::ConnectSettings Plain() const;
    Corvalux::ConnectSettings Tls() const;
};

/// The library's server half with the example's logins, route and component. It listens for as long as it lives.
class Server : Common::NonCopyable {
public:
    /// Throws a Common::Error, or a std::exception for an account or a folder that cannot be used.
    explicit Server(const ServerOptions& options);
    /// Waits for the calls that are running.
    ~Server();

private:
    const std::shared_ptr<SessionManager> sessions_ = std::make_shared<SessionManager>();
    /// Kept until the de-initialisation is over, since a login may be using it when it is taken back.
    std::shared_ptr<Corvalux::JwtCallback> tokens_;
};

}  // namespace Example
