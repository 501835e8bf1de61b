#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <corvalux/base/bytes.h>
#include <corvalux/base/guid.h>
#include <corvalux/ipc/message/packet_prefix.h>

#include "ipc/message/wire_bytes.h"

namespace Corvalux::Imp {

/// A whole packet, prefix included, held by value: the library's own short answers travel so, and cost no allocation.
struct SmallPacket {
    static constexpr std::size_t kMaxSize = 96;

    std::array<std::uint8_t, kMaxSize> bytes;
    std::uint32_t size = 0;

    Common::ByteView View() const { return {bytes.data(), size}; }
};

/// The packet of a message with a new identifier, no meta entries and a body of the wire forms of `body`, which must
/// fit.
template <typename... Parts>
SmallPacket MakeSmallPacket(std::string_view route, const Common::Guid& id, const Common::Guid& session,
                            const Parts&... body) {
    const PacketPrefix prefix{.headerLength = static_cast<std::uint32_t>(sizeof id + sizeof session + route.size()),
                              .bodyLength = static_cast<std::uint32_t>((WireBytes(body).size() + ... + 0))};
    SmallPacket packet;
    const auto append = [&packet](Common::ByteView bytes) {
        std::copy(bytes.begin(), bytes.end(), packet.bytes.begin() + packet.size);
        packet.size += static_cast<std::uint32_t>(bytes.size());
    };
    append(WireBytes(prefix));
    append(WireBytes(id));
    append(WireBytes(session));
    append(Common::AsBytes(route));
    (append(WireBytes(body)), ...);
    return packet;
}

}  // namespace Corvalux::Imp
