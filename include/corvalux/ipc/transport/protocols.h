#pragma once

// The ways to a server, by the names that its listeners and a client's endpoints have in the configuration.
namespace Corvalux::Config {

/// Plain TCP. A server listens for it on the loopback addresses only.
inline constexpr char kPlainProtocol[] = "imp";
/// TLS. A server listens for it on every address.
inline constexpr char kTlsProtocol[] = "imp-tls";
/// The local pipe on which clients fetch their single sign-on tickets.
inline constexpr char kPipeProtocol[] = "host-local";

}  // namespace Corvalux::Config
