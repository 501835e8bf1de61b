#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <corvalux/ipc/client/connect_settings.h>
#include <corvalux/ipc/client/connection_observer.h>

namespace Corvalux {

/// The parameters of one connect, as the connection manager and the handshake use them.
struct Logon {
    std::string host;  ///< Never empty.
    std::u16string user;
    std::u16string password;
    std::string token;
    std::uint16_t port = 0;  ///< 0 takes the endpoint's.
    std::string pipeName;    ///< For single sign-on. Empty takes that of the "host-local" endpoint.
    std::shared_ptr<Network::CertificateObject> certificate;
    std::uint32_t reserved = 0;
    std::shared_ptr<ConnectionObserver> observer;  ///< May be empty.
    Common::Guid session;                          ///< Never null.
    std::uint32_t keepAlivePeriodMs = 0;
    std::uint32_t connectTimeoutMs = 0;

    /// Any credential rules out single sign-on.
    bool HasCredentials() const { return !user.empty() || !password.empty() || !token.empty() || certificate; }
};

/// The logon for a peer with this component code. A missing host becomes "localhost" and a missing session a new one.
/// The pipe name and the observer are left for the caller to set.
Logon MakeLogon(std::uint32_t componentCode, const ConnectSettings& settings);

}  // namespace Corvalux
