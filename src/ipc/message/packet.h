#pragma once

#include <cstddef>
#include <string_view>

#include <corvalux/ipc/message/message.h>
#include <corvalux/ipc/message/packet_prefix.h>

namespace Corvalux::Imp {

/// Checks the signature and the three lengths. A failure is final for the connection.
Common::Error EnsureWellFormed(const PacketPrefix& prefix);

/// A new prefix, followed by the record's own buffers.
BufferList SerializePacket(const Ipc_ImpMessage& record);

/// What becomes of a packet's bytes when it is parsed.
enum class PacketBytes {
    /// The caller may reuse its buffers.
    Copy,
    /// The record keeps each part that lies within one buffer where it is, so the caller must never write to the
    /// buffers that hold header, meta entries or body again. The bytes of the prefix are not kept.
    Share,
};

/// Fills a record from a whole packet, prefix included, whose buffers may be split anywhere.
/// After a failure the record holds the parts that came before it, which is enough to answer it with a status.
Common::Error ParsePacket(const BufferList& packet, PacketBytes bytes, Ipc_ImpMessage& record);

/// Fills a record from the three parts of a packet whose prefix was well formed, each whole: the record keeps header
/// and body, and the meta entries where they lie in `meta`. How a failure leaves the record is as for ParsePacket.
Common::Error TakeParts(BufferRef header, const BufferRef& meta, BufferRef body, Ipc_ImpMessage& record);

/// What ParsePacket demands of the meta entries, for entries that lie in one buffer: they fill it exactly.
Common::Error CheckMeta(const BufferRef& meta);

/// The first step of every message parser: the route begins with `prefix`, and the body has a buffer unless it may
/// be empty.
Common::Error EnsureWellFormed(const Message& message, std::string_view prefix, bool allowEmptyBody);

/// The failure of that check for a message without a body.
Common::Error NoPayloadAt(std::string_view prefix);

/// The same check, and then reads the GUID that follows the prefix. `next` is where the route goes on after it.
Common::Error ParseRequestID(const Message& message, std::string_view prefix, bool allowEmptyBody, Common::Guid& id,
                             std::size_t& next);
Common::Error ParseRequestID(const Message& message, std::string_view prefix, bool allowEmptyBody, Common::Guid& id);

}  // namespace Corvalux::Imp
