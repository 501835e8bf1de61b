#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <corvalux/core/tls/peer_type.h>
#include <corvalux/ipc/message/handshake.h>
#include <corvalux/ipc/message/message.h>

#include "ipc/message/packet_writer.h"

// The messages under "/sys/". The tests and the parsers also accept a longer route that begins with theirs.
namespace Corvalux::Imp {

/// "/sys/ack" says that a message has arrived. Its body is that message's identifier.
Message MakeAckMessage(const Message& received);
bool IsAckMessage(const Message& message);
Common::Error ParseAckMessage(const Message& message, Common::Guid& acknowledged);

/// "/sys/status" gives the result of handling a request: its identifier, a u32 length, and the error's binary form.
/// Success has length 0.
Message MakeStatusMessage(const Message& request, const Common::Error& result);
bool IsStatusMessage(const Message& message);

/// The packets of MakeAckMessage, of MakeStatusMessage for a success and of MakePongMessage, made without making the
/// messages.
SmallPacket AckPacket(const Message& received);
SmallPacket SuccessStatusPacket(const Message& request);
SmallPacket PongPacket(const Common::Guid& session);
/// When the body is short or damaged, `result` is that failure too, and an identifier that was not read is null.
Common::Error ParseStatusMessage(const Message& message, Common::Guid& request, Common::Error& result);
/// The reading of a status's body that ParseStatusMessage does after the route check, for a body that may still lie
/// where it was received: no buffer at all is a status without payload.
Common::Error ReadStatusBody(std::span<const BufferRef> body, Common::Guid& request, Common::Error& result);

Message MakePingMessage(const Common::Guid& session);
bool IsPingMessage(const Message& message);
Message MakePongMessage(const Common::Guid& session);
bool IsPongMessage(const Message& message);
Message MakeDisconnectMessage(const Common::Guid& session);
bool IsDisconnectMessage(const Message& message);

struct ConnectBlock {
    PeerType clientType = kUnknownPeerType;
    std::array<std::uint8_t, 56> reserved{};
};
static_assert(sizeof(ConnectBlock) == 60);

/// "/sys/connect" opens the handshake: the block, a u32 length, and the session information as JSON.
Message MakeConnectMessage(const Common::Guid& session, const ConnectBlock& block,
                           const std::optional<Core::Sessions::ClientSessionInfo>& info);
/// A body that ends after the block leaves `info` as it is.
Common::Error ParseConnectMessage(const Message& message, ConnectBlock& block,
                                  std::optional<Core::Sessions::ClientSessionInfo>& info);

struct ConnectedBlock {
    PeerType serverType = kUnknownPeerType;
    std::uint32_t serverDetail = 0;  ///< Copied from the server's configuration. No client reads it.
    Common::Guid instance;           ///< New each time the server starts listening.
    std::array<std::uint8_t, 16> reserved{};
};
static_assert(sizeof(ConnectedBlock) == 40);

/// "/sys/connected" answers it: the block, the server's time as a u64, a u32 length, and the reply as JSON.
Message MakeConnectedMessage(const Common::Guid& session, const ConnectedBlock& block,
                             const Core::IpcHandshakeReply& reply);
/// A body that ends after the block leaves `reply` as it is, and one that ends after the time gives only that.
Common::Error ParseConnectedMessage(const Message& message, ConnectedBlock& block, Core::IpcHandshakeReply& reply);

}  // namespace Corvalux::Imp
