#pragma once

#include <cstdint>

namespace Corvalux {

/// The kind of service at one end of a connection. It keys a client's endpoints and selects the TLS mode.
/// The kinds 2 to 7 are the product's services.
using PeerType = std::uint32_t;

/// The kind of a peer that is none of the product's services. It also keys a client's default endpoints.
inline constexpr PeerType kUnknownPeerType = 0;

namespace Detail {

struct PeerComponent {
    PeerType peerType;
    std::uint32_t componentCode;
};

inline constexpr PeerComponent kPeerComponents[] = {{2, 35}, {3, 33}, {4, 34}, {5, 45}, {6, 46}, {7, 43}};

}  // namespace Detail

/// The exported functions name a peer by its component code. An unknown code gives kUnknownPeerType.
constexpr PeerType ComponentCodeToPeerType(std::uint32_t componentCode) {
    for (const auto& row : Detail::kPeerComponents) {
        if (row.componentCode == componentCode) {
            return row.peerType;
        }
    }
    return kUnknownPeerType;
}

/// A kind that is none of the product's services gives 0.
constexpr std::uint32_t PeerTypeToComponentCode(PeerType peerType) {
    for (const auto& row : Detail::kPeerComponents) {
        if (row.peerType == peerType) {
            return row.componentCode;
        }
    }
    return 0;
}

}  // namespace Corvalux
