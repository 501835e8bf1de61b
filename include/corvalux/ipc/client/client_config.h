#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <corvalux/core/tls/peer_type.h>
#include <corvalux/ipc/transport/protocols.h>

namespace Corvalux::Config {

/// One way to reach a kind of peer. The host to reach it on comes with each connect.
struct Endpoint {
    /// kPlainProtocol, kTlsProtocol or kPipeProtocol. Other names are ignored.
    std::string protocol{};
    /// The kind that the endpoint belongs to. The library goes by the key under which it is stored.
    PeerType peerType = kUnknownPeerType;
    /// A TCP endpoint without a port is skipped.
    std::uint16_t port = 0;
    /// The pipe name of "host-local". A relative one lies under /var/run.
    std::string address{};
    std::uint32_t reserved = 1;  ///< Carried, never read.
    /// Selects the mode of "imp-tls". With 1 or 2 the server's certificate is checked against its pin; any other value
    /// encrypts without authenticating the server.
    PeerType tlsPeerType = 1;
    std::uint64_t reservedWide = 1;  ///< Carried, never read.

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

/// What Ipc_Client_InitFromMemory takes. The library keeps a copy.
struct ClientConfig {
    /// The client's own kind. It is told to servers, and chooses the client's certificate.
    PeerType selfType = kUnknownPeerType;
    /// The first usable endpoint of a protocol counts. A kind without an "imp" port takes that of kUnknownPeerType.
    std::multimap<PeerType, Endpoint> endpoints{};
    /// The number of loop threads that the client adds to the process's pool.
    std::uint32_t loopCount = 1;

    /// Adds an endpoint after those that the kind already has.
    void AddEndpoint(PeerType peerType, Endpoint endpoint) { endpoints.emplace(peerType, std::move(endpoint)); }
};

/// The base port that Ipc_Client_Init uses.
inline constexpr std::uint16_t kDefaultBasePort = 9850;

/// The endpoints of the product's services. Only the "imp" port of kind 2 follows `basePort`.
inline ClientConfig MakeDefaultClientConfig(PeerType selfType, std::uint32_t basePort) {
    const Endpoint endpoints[] = {
        {"agent", 0, 9876},
        {kPipeProtocol, 2, 0, "kvt_imp_sso_pipe"},
        {kPlainProtocol, 2, static_cast<std::uint16_t>(basePort)},
        {kTlsProtocol, 2, 9860},
        {kPipeProtocol, 3, 0, "Quendry/zep_imp_sso_pipe"},
        {kPlainProtocol, 3, 9851},
        {kTlsProtocol, 3, 9861},
        {kPipeProtocol, 4, 0, "zor_imp_sso_pipe"},
        {kPlainProtocol, 4, 9852},
        {kTlsProtocol, 4, 9862},
        {kPipeProtocol, 6, 0, "tyrhost_imp_sso_pipe"},
        {kPipeProtocol, 5, 0, "vesk_imp_sso_pipe"},
    };
    ClientConfig config;
    config.selfType = selfType;
    for (const Endpoint& endpoint : endpoints) {
        config.AddEndpoint(endpoint.peerType, endpoint);
    }
    return config;
}

}  // namespace Corvalux::Config
