#include "ipc/message/packet.h"

#include <algorithm>
#include <limits>
#include <string>

#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>

#include "ipc/message/buffer_reader.h"
#include "ipc/message/packet_writer.h"
#include "ipc/message/record.h"
#include "ipc/message/wire_bytes.h"

namespace Corvalux::Imp {
namespace {

Common::Error Refusal(std::uint32_t code, std::string_view pattern, std::initializer_list<std::string_view> arguments,
                      const Common::ErrorLocation& location) {
    return {code, Common::FormatString(pattern, arguments).c_str(), location};
}

BufferRef ReadPart(BufferReader& reader, std::uint32_t length, PacketBytes bytes) {
    return bytes == PacketBytes::Share ? reader.ReadShared(length) : reader.ReadCopy(length);
}

/// Reads `remaining` bytes of meta entries, each into `meta` unless that is null.
Common::Error ReadMeta(BufferReader& reader, std::uint32_t remaining, PacketBytes bytes, BufferList* meta) {
    while (remaining > 0) {
        const auto lengths = reader.Peek<MetaLengths>();
        const std::uint64_t size = sizeof lengths + std::uint64_t{lengths.key} + lengths.value;
        if (size > remaining) {
            return Errors::UnexpectedEndOfStream(Common::Here());
        }
        BufferRef entry = ReadPart(reader, static_cast<std::uint32_t>(size), bytes);
        if (!reader.IsOk()) {
            return reader.GetError();
        }
        remaining -= entry.size;
        if (meta != nullptr) {
            meta->push_back(std::move(entry));
        }
    }
    return Common::Success;
}

}  // namespace

Common::Error EnsureWellFormed(const PacketPrefix& prefix) {
    if (prefix.signature != PacketPrefix::kSignature) {
        return {kInvalidSignatureCode, "A packet with invalid signature was detected. The socket will be closed.",
                Common::Here()};
    }
    if (prefix.headerLength < PacketPrefix::kMinHeaderLength || prefix.headerLength > PacketPrefix::kMaxHeaderLength) {
        return {kInvalidRouteCode,
                "A packet with invalid message route length was detected. The socket will be closed.", Common::Here()};
    }
    if (std::uint64_t{prefix.metaLength} + prefix.bodyLength > PacketPrefix::kMaxPayloadLength) {
        return Refusal(
            kInvalidLengthCode,
            "A packet with invalid length was detected: route {0}: meta {1}: body {2}. The socket will be closed.",
            {std::to_string(prefix.headerLength), std::to_string(prefix.metaLength), std::to_string(prefix.bodyLength)},
            Common::Here());
    }
    return Common::Success;
}

BufferList SerializePacket(const Ipc_ImpMessage& record) {
    // The prefix is a buffer of its own, and the parts are shared.
    struct Out {
        BufferList packet;
        void Put(Common::ByteView bytes) { packet.push_back(BufferRef::Copy(bytes)); }
        void Put(const BufferRef& buffer) { packet.push_back(buffer); }
    } out;
    out.packet.reserve(2 + record.meta.size() + record.body.size());
    WritePacket(out, record);
    return std::move(out.packet);
}

Common::Error ParsePacket(const BufferList& packet, PacketBytes bytes, Ipc_ImpMessage& record) {
    BufferReader reader(packet);
    const auto prefix = reader.Read<PacketPrefix>();
    if (!reader.IsOk()) {
        return reader.GetError();
    }
    if (Common::Error error = EnsureWellFormed(prefix)) {
        return error;
    }
    // The packet may be the record's own body, so every part is read before the record changes.
    BufferRef header = ReadPart(reader, prefix.headerLength, bytes);
    BufferRef meta = ReadPart(reader, prefix.metaLength, bytes);
    BufferRef body = ReadPart(reader, prefix.bodyLength, bytes);
    const Common::Error cut = reader.GetError();
    const Common::Error error = TakeParts(std::move(header), meta, std::move(body), record);
    return cut ? cut : error;
}

Common::Error TakeParts(BufferRef header, const BufferRef& meta, BufferRef body, Ipc_ImpMessage& record) {
    record.header = std::move(header);
    record.meta.clear();
    if (meta.size > 0) {
        BufferReader reader(std::span<const BufferRef>(&meta, 1));
        if (Common::Error error = ReadMeta(reader, meta.size, PacketBytes::Share, &record.meta)) {
            return error;
        }
    }
    record.body.clear();
    if (body.size > 0) {
        record.body.push_back(std::move(body));
    }
    return Common::Success;
}

Common::Error CheckMeta(const BufferRef& meta) {
    if (meta.size == 0) {
        return Common::Success;
    }
    BufferReader reader(std::span<const BufferRef>(&meta, 1));
    return ReadMeta(reader, meta.size, PacketBytes::Share, nullptr);
}

Common::Error EnsureWellFormed(const Message& message, std::string_view prefix, bool allowEmptyBody) {
    if (!IsRoutedTo(message.Get(), prefix)) {
        return Refusal(kInvalidRouteCode, "A packet has wrong route '{0}'.", {prefix}, Common::Here());
    }
    if (!allowEmptyBody && message.Get()->body.empty()) {
        return NoPayloadAt(prefix);
    }
    return Common::Success;
}

Common::Error NoPayloadAt(std::string_view prefix) {
    return Refusal(kNoPayloadCode, "A packet with no payload was detected at route '{0}'.", {prefix}, Common::Here());
}

Common::Error ParseRequestID(const Message& message, std::string_view prefix, bool allowEmptyBody, Common::Guid& id,
                             std::size_t& next) {
    if (Common::Error error = EnsureWellFormed(message, prefix, allowEmptyBody)) {
        return error;
    }
    id = {};
    const std::string_view text = RouteOf(message).substr(prefix.size(), Common::Guid::kTextLength);
    if (text.size() < Common::Guid::kTextLength || !Common::ParseGuid(text, id) || id.IsNull()) {
        return Refusal(kInvalidRouteCode, "A packet with invalid route ID was detected at '{0}'.", {prefix},
                       Common::Here());
    }
    next = prefix.size() + text.size();
    return Common::Success;
}

Common::Error ParseRequestID(const Message& message, std::string_view prefix, bool allowEmptyBody, Common::Guid& id) {
    std::size_t next = 0;
    return ParseRequestID(message, prefix, allowEmptyBody, id, next);
}

}  // namespace Corvalux::Imp
