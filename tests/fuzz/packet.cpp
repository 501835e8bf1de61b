// The input is a packet. If it does not parse as one, its first line is taken as the route of a message and the rest as
// the body, which spares the fuzzer the framing. Either way the parsers of the library's own messages get the result.

#include "ipc/message/packet.h"

#include <algorithm>
#include <tuple>

#include "fuzz/target.h"
#include "ipc/message/auth_messages.h"
#include "ipc/message/record.h"
#include "ipc/message/rpc_messages.h"
#include "ipc/message/system_messages.h"
#include "ipc/message/user_info_message.h"
#include "ipc/message/wire_bytes.h"

namespace Fuzz {
namespace {

using namespace Corvalux;
using Common::Guid;
using Imp::Message;

/// The bytes in buffers of a size that the input chooses.
Imp::BufferList Scatter(std::string_view bytes) {
    // The 1 keeps the step above zero, for instance at 7 bytes, where the other terms vanish and
    // the loop would never end. 100 bytes give 6 + 2 + 1 = 9, so twelve buffers, and no input
    // gives more than 16.
    const std::size_t pieceSize = bytes.size() / 16 + bytes.size() % 7 + 1;
    Imp::BufferList buffers;
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
        buffers.push_back(Imp::BufferRef::Copy(Common::AsBytes(bytes.substr(at, pieceSize))));
    }
    return buffers;
}

// A prefix is enough, so bytes that follow the part of interest are ignored. An empty front
// matches anything.
bool Begins(std::string_view bytes, const Imp::BufferList& front) {
    return bytes.starts_with(Common::AsText(FlattenBody(front).View()));
}

/// Whether a message that was made from what a parser found has the bytes that the parser read.
bool Rebuilds(const Message& made, const Message& parsed) {
    // The parsed body may be longer than the rebuilt one, but not the other way round.
    return Begins(parsed.BodyText(), made.Body());
}

/// Null if the input is no packet.
Message ReadPacket(std::string_view input) {
    Message copied;
    // The same bytes are parsed twice, once from a single buffer and once scattered and shared.
    // Where the buffers happen to end must change neither the error nor the result.
    const Common::Error error = Message::Parse({Imp::BufferRef::Copy(Common::AsBytes(input))}, copied);
    const Message shared(Ipc_ImpMessage_CreateEmpty());
    FUZZ_CHECK(Imp::ParsePacket(Scatter(input), Imp::PacketBytes::Share, *shared.Get()) == error);
    if (!error) {
        // Begins rather than equality, so input may go on after the packet.
        FUZZ_CHECK(Begins(input, copied.Serialize()) && Begins(input, shared.Serialize()));
    }
    return copied;
}

void CheckMeta(const Message& message) {
    for (std::uint32_t index = 0; index < message.MetaCount(); ++index) {
        const std::string key = message.GetMeta(index).value().key;
        // The search starts at the entry itself, so an earlier entry with the same key does not
        // matter. An empty key is never found.
        const std::uint32_t found = Ipc_ImpMessage_FindMeta(message.Get(), key, index, nullptr);
        FUZZ_CHECK(found == (key.empty() ? Imp::kNoMeta : index));
    }
}

void CheckStatus(const Message& message) {
    Guid request;
    Common::Error result;
    // The parsers report failure as true, so in this file a negated call is the successful case.
    if (Imp::ParseStatusMessage(message, request, result)) {
        // A status that cannot be read must not pass a request off as done.
        FUZZ_CHECK(result || !Imp::IsStatusMessage(message) || message.Body().empty());
        return;
    }
    Common::Error again;
    // The request is only a place to write to here. What has to survive is the result, compared in
    // its binary form.
    FUZZ_CHECK(!Imp::ParseStatusMessage(Imp::MakeStatusMessage(message, result), request, again));
    FUZZ_CHECK(Common::Error::Serialize(again) == Common::Error::Serialize(result));
}

/// Invalid UTF-8 can leave a NUL or a lone surrogate in a text, and those do not survive JSON.
bool SurvivesJson(std::u16string_view text) {
    // Paired surrogates are turned down as well, so a text with a character above U+FFFF does not
    // count as surviving.
    return std::none_of(text.begin(), text.end(), [](char16_t c) { return c == 0 || (c >= 0xD800 && c <= 0xDFFF); });
}

void CheckConnect(const Message& message) {
    Imp::ConnectBlock block;
    std::optional<Core::Sessions::ClientSessionInfo> info;
    std::optional<Core::Sessions::ClientSessionInfo> again;
    if (!Imp::ParseConnectMessage(message, block, info)) {
        FUZZ_CHECK(!Imp::ParseConnectMessage(Imp::MakeConnectMessage({}, block, info), block, again));
        // The right side is evaluated only if the two differ. If info is empty by then, value()
        // throws, so an information block that appears from nowhere is not excused.
        FUZZ_CHECK(again == info || !SurvivesJson(info.value().TenantID + info.value().UserName));
    }
}

void CheckConnected(const Message& message) {
    Imp::ConnectedBlock block;
    Core::IpcHandshakeReply reply;
    Core::IpcHandshakeReply again;
    const auto texts = [](const auto& r) { return r.UserName + r.UserSID + r.TenantName + r.TenantLocator; };
    // A tuple of references, which compares the four numbers in one step without copying them.
    const auto numbers = [](const auto& r) { return std::tie(r.Caps, r.ProfileID, r.TenantKind, r.ServerTime); };
    // Only a reply whose capabilities are marked ready, and whose texts JSON can carry, is sent
    // through the round trip.
    if (!Imp::ParseConnectedMessage(message, block, reply) && reply.Has(reply.kCapsReady) &&
        SurvivesJson(texts(reply))) {
        FUZZ_CHECK(!Imp::ParseConnectedMessage(Imp::MakeConnectedMessage({}, block, reply), block, again));
        FUZZ_CHECK(texts(again) == texts(reply) && numbers(again) == numbers(reply));
        FUZZ_CHECK(again.ServerVersion.Compare(reply.ServerVersion) == 0);
    }
}

void CheckLogins(const Message& message) {
    if (Guid ticket; !ParseTicketMessage(message, ticket)) {
        FUZZ_CHECK(Rebuilds(MakeTicketMessage({}, ticket), message));
    }
    if (std::string token; !ParseJwtMessage(message, token)) {
        FUZZ_CHECK(Rebuilds(MakeJwtMessage({}, token), message));
    }
    std::uint32_t kind = 0;
    if (Imp::BufferRef blob; !ParseCredMessage(message, kind, blob)) {
        // A blob that does not parse as plain credentials is passed over. One that does must
        // rebuild the complete body and not just its beginning.
        const std::optional<PlainCredentials> given = ParsePlainCredentials(blob);
        FUZZ_CHECK(!given || MakeCredMessage({}, given->user, given->password).BodyText() == message.BodyText());
    }
}

void CheckUserInfo(const Message& message) {
    struct User {
        std::u16string name;
        std::u16string fullName;
        std::uint8_t administrator = 0;
        SessionUserInfo info;

        // Turns the parser's result round, so true means that the message was read.
        bool Read(const Message& from) { return !ParseUserInfoMessage(from, name, fullName, administrator, info); }
        bool operator==(const User&) const = default;
    };
    if (User user, again; user.Read(message)) {
        FUZZ_CHECK(again.Read(MakeUserInfoMessage({}, user.name, user.fullName, user.administrator, user.info)));
        // Compares all four members, the nested info included, through the defaulted operator.
        FUZZ_CHECK(again == user);
    }
}

void CheckRequest(const Message& message) {
    struct Call {
        Guid id;
        std::uint32_t component = 0;
        std::uint32_t version = 0;
        std::uint32_t method = 0;

        bool operator==(const Call&) const = default;
    };
    // Both readings write to this one buffer, so the rebuilt message has to be made before the
    // second reading replaces it. Call leaves the body out, and Rebuilds covers it.
    Imp::BufferRef body;
    const auto read = [&body](const Message& from, Call& call) {
        return !ParseRpc10ReqMessage(from, call.id, call.component, call.version, call.method, body);
    };
    if (Call call, again; read(message, call)) {
        const Message made = MakeRpc10ReqMessage({}, call.id, call.component, call.version, call.method, body);
        FUZZ_CHECK(read(made, again) && again == call && Rebuilds(made, message));
    }
}

void CheckSmallMessages(const Message& message) {
    Guid id;
    Guid again;
    if (!Imp::ParseAckMessage(message, id)) {
        // There is nothing to rebuild here: the body simply has to start with the bytes of the id.
        FUZZ_CHECK(Begins(message.BodyText(), {Imp::Concatenate(id)}));
    }
    if (StubInfo stub; !ParseStubInfoMessage(message, stub)) {
        FUZZ_CHECK(Rebuilds(MakeStubInfoMessage({}, stub), message));
    }
    if (Imp::BufferRef body; !ParseRpc10RepMessage(message, id, body)) {
        // The inner message is made before the outer call runs, so body can be both its source and
        // the target of the second reading.
        FUZZ_CHECK(!ParseRpc10RepMessage(MakeRpc10RepMessage({}, id, body), again, body) && again == id);
    }
    if (!ParseRpc10CancelMessage(message, id)) {
        FUZZ_CHECK(!ParseRpc10CancelMessage(MakeRpc10CancelMessage({}, id), again) && again == id);
    }
}

}  // namespace

void Run(std::string_view input) {
    // Stays in scope to the end, so unlike in the fuzzer for errors it covers the checks as well
    // as the parsing.
    const MemoryBudget budget(input);
    Message message = ReadPacket(input);
    if (!message) {
        // Takes the first line off input, so it has to come before the body is set from what is
        // left.
        message = Imp::NewMessage(TakeUpTo(input, "\n"), {});
        message.SetBody(Scatter(input));
    }
    // Each check runs whatever the route says, and does little or nothing if its parser refuses
    // the message. A new check needs the same signature to join the list.
    for (const auto check : {CheckMeta, CheckStatus, CheckConnect, CheckConnected, CheckLogins, CheckUserInfo,
                             CheckRequest, CheckSmallMessages}) {
        check(message);
    }
}

}  // namespace Fuzz
