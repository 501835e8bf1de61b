#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <corvalux/core/tls/peer_type.h>
#include <corvalux/ipc/transport/protocols.h>

namespace Corvalux::Config {

/// One way in which a server is reached.
struct ListenerConfig {
    /// The host's own label; the server goes by the key.
    std::string protocol{};
    /// Of "host-local". A relative name lies under /var/run.
    std::string pipeName{};
    /// With 0 the system chooses, for each family by itself.
    std::uint16_t port = 0;
    bool ipv4 = true;
    bool ipv6 = true;
    /// Of "imp-tls". With the kinds 1 and 2 the server presents a certificate. Any other kind encrypts without one, so
    /// that a client cannot tell whom it has reached.
    PeerType tlsPeerType = kUnknownPeerType;
};

/// What Ipc_Server_InitFromMemory takes. The library copies it.
struct ServerConfig {
    /// The server's own kind, which clients learn in the handshake.
    PeerType selfType = kUnknownPeerType;
    /// Sent to clients after `selfType`. The library gives it no meaning.
    std::uint32_t selfSubtype = 0;
    /// By protocol. A server does not start without kPlainProtocol.
    std::map<std::string, ListenerConfig> listeners{};
    /// Whether remote calls of the type "Unknown" run as their caller, as "Business" calls always do.
    bool security = false;
    /// The event loops that the server half adds to the process's pool.
    std::uint32_t loopCount = 1;
    /// The URI of the certificate that "imp-tls" presents when no CertStore has been set.
    std::u16string certificateStorePath{};
};

}  // namespace Corvalux::Config
