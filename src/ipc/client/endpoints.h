#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <corvalux/ipc/client/client_config.h>

namespace Corvalux {

using Endpoints = std::multimap<PeerType, Config::Endpoint>;

/// The kind's first endpoint of this protocol that has a port; null when there is none.
const Config::Endpoint* FindEndpoint(const Endpoints& endpoints, PeerType peerType, std::string_view protocol);

/// The kind's "imp" port, or else that of kUnknownPeerType, or else 0.
std::uint16_t GetImpPort(const Endpoints& endpoints, PeerType peerType);

/// The name of the kind's single sign-on pipe; empty when it has none of its own.
std::string GetHostLocalPath(const Endpoints& endpoints, PeerType peerType);

}  // namespace Corvalux
