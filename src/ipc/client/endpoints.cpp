#include "ipc/client/endpoints.h"

#include <algorithm>

namespace Corvalux {
namespace {

template <typename Predicate>
const Config::Endpoint* FindFirst(const Endpoints& endpoints, PeerType peerType, Predicate wanted) {
    const auto [begin, end] = endpoints.equal_range(peerType);
    const auto found = std::find_if(begin, end, [&](const auto& entry) { return wanted(entry.second); });
    return found != end ? &found->second : nullptr;
}

}  // namespace

const Config::Endpoint* FindEndpoint(const Endpoints& endpoints, PeerType peerType, std::string_view protocol) {
    return FindFirst(endpoints, peerType, [&](const Config::Endpoint& endpoint) {
        return endpoint.protocol == protocol && endpoint.port != 0;
    });
}

std::uint16_t GetImpPort(const Endpoints& endpoints, PeerType peerType) {
    for (const PeerType kind : {peerType, kUnknownPeerType}) {
        if (const Config::Endpoint* endpoint = FindEndpoint(endpoints, kind, Config::kPlainProtocol)) {
            return endpoint->port;
        }
    }
    return 0;
}

std::string GetHostLocalPath(const Endpoints& endpoints, PeerType peerType) {
    const Config::Endpoint* pipe = FindFirst(endpoints, peerType, [](const Config::Endpoint& endpoint) {
        return endpoint.protocol == Config::kPipeProtocol && !endpoint.address.empty();
    });
    return pipe != nullptr ? pipe->address : std::string();
}

}  // namespace Corvalux
