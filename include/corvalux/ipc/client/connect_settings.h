#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <corvalux/base/guid.h>
#include <corvalux/core/tls/certificate.h>

namespace Corvalux {

/// A host's description of one connection.
///
/// A peer on this machine is reached by single sign-on when there is no user, password, token or certificate.
/// Otherwise the token logs in or, without one, the user and the password do. The connection then uses TLS unless the
/// peer is a loopback address or its kind has no "imp-tls" endpoint.
struct ConnectSettings {
    /// A name or an address, in UTF-8. Empty means "localhost".
    std::string host{};
    std::u16string user{};
    std::u16string password{};
    /// A JSON Web Token.
    std::string token{};
    /// Its low 16 bits replace the endpoint's port, unless they are 0. Single sign-on learns its port from the server.
    std::uint32_t port = 0;
    /// The client certificate to present, by the peer's component code.
    std::map<std::uint32_t, std::shared_ptr<Network::CertificateObject>> certificates{};
    std::uint32_t reserved = 0;  ///< Carried, never read.
    /// The limit on the whole connect: the pipe exchange of single sign-on, opening the socket, its TLS handshake and
    /// the login, to the last reply. 0 takes ConnectDeadline's default of 20 s. Past it the connect fails with
    /// 0x02E50075 "Event processing timeout.".
    std::uint32_t connectTimeoutMs = 0;
    bool reservedFlag = false;  ///< Carried, never read.
    /// How often to ping the server, which is given up after five periods without an answer; the first period begins
    /// with the connect, so a server that does not even finish the TLS handshake is given up as soon. 0 sends no pings.
    std::uint32_t keepAlivePeriodMs = 0;
    /// Null lets the library choose one.
    Common::Guid session{};
};

}  // namespace Corvalux
