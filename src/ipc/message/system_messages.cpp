/*
 * Turns the library's own control exchanges into messages and back. A maker joins its fixed-size
 * parts and any serialized text into one buffer and gives that to NewMessage; the matching parser
 * checks the route and then takes the fields from a BufferReader in the order in which the maker
 * wrote them, so the two must change together. Acknowledgements, success statuses and pongs can
 * also be written straight into a SmallPacket. The functions share no state.
 */
#include "ipc/message/system_messages.h"

#include "base/unique_guid.h"
#include "ipc/message/buffer_reader.h"
#include "ipc/message/handshake_json.h"
#include "ipc/message/read_body.h"
#include "ipc/message/record.h"
#include "ipc/message/routes.h"
#include "ipc/message/wire_bytes.h"

namespace Corvalux::Imp {

Message MakeAckMessage(const Message& received) {
    return NewMessage(Routes::kAck, received.Session(), Concatenate(received.Id()));
}

bool IsAckMessage(const Message& message) {
    return HasRoutePrefix(message, Routes::kAck);
}

Common::Error ParseAckMessage(const Message& message, Common::Guid& acknowledged) {
    return ReadBody(message, Routes::kAck, [&](BufferReader& reader) { acknowledged = reader.Read<Common::Guid>(); });
}

// An Error tests true when it is a failure, so a success skips the serializer and gives a body of
// 16 + 4 + 0 = 20 bytes.
Message MakeStatusMessage(const Message& request, const Common::Error& result) {
    const Common::Bytes record = result ? Common::Error::Serialize(result) : Common::Bytes();
    return NewMessage(Routes::kStatus, request.Session(),
                      Concatenate(request.Id(), LengthOf(record), Common::ByteView(record)));
}

namespace {

/// The packet of a new message with this route and session, no meta entries, and the wire forms of `body`.
template <typename... Parts>
SmallPacket ShortPacket(std::string_view route, const Common::Guid& session, const Parts&... body) {
    // WireBytes only borrows, so the identifier needs a name that lives until WritePacket returns.
    // The body parts may be temporaries of the caller's, which last until its full expression
    // ends.
    const Common::Guid id = Common::NewUniqueGuid();
    const std::array<Common::ByteView, 3> header{WireBytes(id), WireBytes(session), Common::AsBytes(route)};
    // With no parts, as for a pong, this is an empty array and the packet has no body. For a
    // success status the header is 16 + 16 + 11 = 43 bytes and the body 16 + 4 = 20.
    const std::array<Common::ByteView, sizeof...(Parts)> bodyParts{WireBytes(body)...};
    SmallPacket packet;
    WritePacket(packet, std::span(header), std::span<const BufferRef, 0>(), std::span(bodyParts));
    return packet;
}

}  // namespace

SmallPacket AckPacket(const Message& received) {
    return ShortPacket(Routes::kAck, received.Session(), received.Id());
}

SmallPacket SuccessStatusPacket(const Message& request) {
    // The zero stands for the length of the empty record in MakeStatusMessage, and its type fixes
    // the four bytes it takes on the wire.
    return ShortPacket(Routes::kStatus, request.Session(), request.Id(), std::uint32_t{0});
}

SmallPacket PongPacket(const Common::Guid& session) {
    return ShortPacket(Routes::kPong, session);
}

bool IsStatusMessage(const Message& message) {
    return HasRoutePrefix(message, Routes::kStatus);
}

Common::Error ParseStatusMessage(const Message& message, Common::Guid& request, Common::Error& result) {
    // An empty body is let through here because ReadStatusBody has its own error for it. When this
    // check fails, both outputs stay untouched.
    if (Common::Error error = EnsureWellFormed(message, Routes::kStatus, /*allowEmptyBody=*/true)) {
        return error;
    }
    return ReadStatusBody(message.Body(), request, result);
}

// Two errors come out: the returned one says whether the body could be read, and `result` is what
// the peer reported. A caller must look at the returned one first.
Common::Error ReadStatusBody(std::span<const BufferRef> body, Common::Guid& request, Common::Error& result) {
    if (body.empty()) {
        return NoPayloadAt(Routes::kStatus);
    }
    BufferReader reader(body);
    request = reader.Read<Common::Guid>();
    result = reader.ReadError();
    // Asked for after both reads, so that it covers a failure in either.
    return reader.GetError();
}

Message MakePingMessage(const Common::Guid& session) {
    return NewMessage(Routes::kPing, session);
}

bool IsPingMessage(const Message& message) {
    return HasRoutePrefix(message, Routes::kPing);
}

Message MakePongMessage(const Common::Guid& session) {
    return NewMessage(Routes::kPong, session);
}

bool IsPongMessage(const Message& message) {
    return HasRoutePrefix(message, Routes::kPong);
}

Message MakeDisconnectMessage(const Common::Guid& session) {
    return NewMessage(Routes::kDisconnect, session);
}

bool IsDisconnectMessage(const Message& message) {
    return HasRoutePrefix(message, Routes::kDisconnect);
}

Message MakeConnectMessage(const Common::Guid& session, const ConnectBlock& block,
                           const std::optional<Core::Sessions::ClientSessionInfo>& info) {
    const std::string json = SerializeClientSessionInfo(info);
    // A view into `json`, which must therefore stay alive until Concatenate has copied it. With
    // 100 bytes of JSON the body is 60 + 4 + 100 = 164 bytes.
    const Common::ByteView text = Common::AsBytes(json);
    return NewMessage(Routes::kConnect, session, Concatenate(block, LengthOf(text), text));
}

Common::Error ParseConnectMessage(const Message& message, ConnectBlock& block,
                                  std::optional<Core::Sessions::ClientSessionInfo>& info) {
    return ReadBody(message, Routes::kConnect, [&](BufferReader& reader) {
        reader.ReadBuffer(&block, sizeof block);
        if (reader.IsEnd()) {
            return Common::Success;
        }
        const std::string json = reader.ReadString();
        // The JSON is parsed only if the whole string was read, so a cut text ends as the reader's
        // error and `info` is not touched.
        return reader.IsOk() ? DeserializeClientSessionInfo(json, info) : reader.GetError();
    });
}

Message MakeConnectedMessage(const Common::Guid& session, const ConnectedBlock& block,
                             const Core::IpcHandshakeReply& reply) {
    const std::string json = SerializeHandshakeReply(reply);
    const Common::ByteView text = Common::AsBytes(json);
    // The time goes ahead of the JSON in binary, so a reader can have it without parsing any text.
    return NewMessage(Routes::kConnected, session, Concatenate(block, reply.ServerTime, LengthOf(text), text));
}

Common::Error ParseConnectedMessage(const Message& message, ConnectedBlock& block, Core::IpcHandshakeReply& reply) {
    return ReadBody(message, Routes::kConnected, [&](BufferReader& reader) {
        reader.ReadBuffer(&block, sizeof block);
        if (reader.IsEnd()) {
            return Common::Success;
        }
        const auto serverTime = reader.Read<std::uint64_t>();
        // A body of 40 bytes has ended above, one of 48 ends here, and a longer one goes on to the
        // JSON. IsOk is asked as well, so that only a time that was read whole counts.
        if (reader.IsOk() && reader.IsEnd()) {
            // Replaces the whole reply: the members not named here go back to their defaults, and
            // Caps has the server time's flag alone.
            reply = {.Caps = Core::IpcHandshakeReply::kCapsServerTime, .ServerTime = serverTime};
            return Common::Success;
        }
        const std::string json = reader.ReadString();
        return reader.IsOk() ? DeserializeHandshakeReply(json, reply) : reader.GetError();
    });
}

}  // namespace Corvalux::Imp
