#include "ipc/message/system_messages.h"

#include <algorithm>

#include "fixtures.h"

namespace Corvalux::Imp {
namespace {

using Core::Sessions::ClientSessionInfo;

/// A received message whose identifier is kOther.
Message Request() {
    Message request;
    const std::string packet = Hex("706D695F 24000000") + Zeros(8) + Hex(kOtherHex) + Hex(kSessionHex) + "/req";
    EXPECT_OK(Message::Parse(Chunks({packet}), request));
    return request;
}

TEST(SystemMessages, EachIsRecognisedByItsOwnTestAlone) {
    const struct {
        Message message;
        const char* route;
        std::string body;
        bool (*test)(const Message&);
    } kinds[] = {
        {MakeAckMessage(Request()), "/sys/ack", Hex(kOtherHex), IsAckMessage},
        {MakeStatusMessage(Request(), Common::Success), "/sys/status", Hex(kOtherHex) + Zeros(4), IsStatusMessage},
        {MakePingMessage(kSession), "/sys/ping", "", IsPingMessage},
        {MakePongMessage(kSession), "/sys/pong", "", IsPongMessage},
        {MakeDisconnectMessage(kSession), "/sys/disconnect", "", IsDisconnectMessage},
    };
    for (const auto& kind : kinds) {
        ExpectMessage(kind.message, kind.route, kind.body);
        EXPECT_NE(kind.message.Id(), kOther);
        for (const auto& other : kinds) {
            EXPECT_EQ(other.test(kind.message), &other == &kind) << kind.route << " as " << other.route;
        }
    }
}

TEST(SystemMessages, AckNamesAMessageOrNobody) {
    Common::Guid id;
    EXPECT_OK(ParseAckMessage(MessageWith("/sys/ack", Hex(kOtherHex)), id));
    EXPECT_EQ(id, kOther);
    EXPECT_CODE(ParseAckMessage(MessageWith("/sys/ack", Hex(kOtherHex).substr(1)), id), kEndOfStream);
    EXPECT_TRUE(id.IsNull());
    EXPECT_CODE(ParseAckMessage(MessageWith("/sys/ack", ""), id), kNoPayloadCode);
    EXPECT_CODE(ParseAckMessage(MessageWith("/sys/status", Hex(kOtherHex)), id), kInvalidRouteCode);
}

TEST(SystemMessages, StatusCarriesTheWholeChain) {
    const Common::Error failure = Errors::AccessDenied(Common::Here()).WithCause(Errors::NoToken(Common::Here()));
    const Message status = MakeStatusMessage(Request(), failure);
    EXPECT_EQ(status.BodyText().substr(20), Common::AsText(Common::Error::Serialize(failure)));

    Common::Guid id;
    Common::Error result;
    ASSERT_OK(ParseStatusMessage(status, id, result));
    EXPECT_EQ(id, kOther);
    EXPECT_EQ(TextOf(result), "Access is denied.");
    EXPECT_CODE(result.Cause(), Errors::NoToken.code);

    ASSERT_OK(ParseStatusMessage(MessageWith("/sys/status", Hex(kOtherHex) + Zeros(4)), id, result));
    EXPECT_OK(result);
}

TEST(SystemMessages, DamagedStatusDoesNotReportTheRequestAsDone) {
    for (const char* tail : {"", "0500", "05000000 01", "05000000 01 7700E502"}) {
        Common::Guid id;
        Common::Error result;
        EXPECT_CODE(ParseStatusMessage(MessageWith("/sys/status", Hex(kOtherHex) + Hex(tail)), id, result),
                    kEndOfStream);
        EXPECT_EQ(id, kOther);
        EXPECT_CODE(result, kEndOfStream) << tail;
    }
}

std::string PacketBytes(const SmallPacket& packet) {
    return std::string(Common::AsText(packet.View()));
}

std::string PacketBytes(const Message& message) {
    return TextOf(message.Serialize());
}

// Messages and the answers that the loop sends without making them come from one writer, and a status is read by one
// reader whether it arrives in a message or is read where it was received.
TEST(SystemMessages, PacketsOfTheWriterReadBackAndStatusesSayWhatTheyCarry) {
    const Common::Error failure = Errors::AccessDenied(Common::Here()).WithCause(Errors::NoToken(Common::Here()));
    Message withMeta = MakeStatusMessage(Request(), failure);
    withMeta.AddMeta("k", "v");
    const std::string success = Hex(kOtherHex) + Zeros(4);
    const std::string failed = Hex(kOtherHex) + Hex("05000000 01");
    const struct {
        const char* what;
        std::string packet;
        std::string route;
        std::string body;
        std::size_t metaEntries;
        /// Of a status: the failure to read it, the request it names, and the code and cause of what it carries.
        std::uint32_t damage;
        Common::Guid request;
        std::uint32_t result;
        std::uint32_t cause;
    } cases[] = {
        {"the ack of a request", PacketBytes(AckPacket(Request())), "/sys/ack", Hex(kOtherHex), 0},
        {"a pong", PacketBytes(PongPacket(kSession)), "/sys/pong", "", 0},
        {"a success", PacketBytes(SuccessStatusPacket(Request())), "/sys/status", success, 0, 0, kOther, 0, 0},
        {"the same as a message", PacketBytes(MakeStatusMessage(Request(), {})), "/sys/status", success, 0, 0, kOther,
         0, 0},
        {"an error with its cause", PacketBytes(MakeStatusMessage(Request(), failure)), "/sys/status",
         MakeStatusMessage(Request(), failure).BodyText(), 0, 0, kOther, failure.Code(), Errors::NoToken.code},
        {"meta entries", PacketBytes(withMeta), "/sys/status", withMeta.BodyText(), 1, 0, kOther, failure.Code(),
         Errors::NoToken.code},
        {"no body", PacketBytes(MessageWith("/sys/status", "")), "/sys/status", "", 0, kNoPayloadCode, {}, 0, 0},
        {"a short identifier",
         PacketBytes(MessageWith("/sys/status", Hex(kOtherHex).substr(2))),
         "/sys/status",
         Hex(kOtherHex).substr(2),
         0,
         kEndOfStream,
         {},
         kEndOfStream,
         0},
        {"no length", PacketBytes(MessageWith("/sys/status", Hex(kOtherHex))), "/sys/status", Hex(kOtherHex), 0,
         kEndOfStream, kOther, kEndOfStream, 0},
        {"a damaged error", PacketBytes(MessageWith("/sys/status", failed)), "/sys/status", failed, 0, kEndOfStream,
         kOther, kEndOfStream, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        Message received;
        ASSERT_OK(Message::Parse(Chunks({row.packet}), received));
        EXPECT_EQ(received.Route(), row.route);
        EXPECT_EQ(received.Session(), kSession);
        EXPECT_EQ(received.BodyText(), row.body);
        EXPECT_EQ(received.MetaCount(), row.metaEntries);
        // Each packet has an identifier of its own.
        EXPECT_NE(received.Id(), kOther);
        EXPECT_EQ(received.Id().Data3 >> 12, 4);
        if (row.route != "/sys/status") {
            continue;
        }
        Common::Guid request;
        Common::Error result;
        EXPECT_CODE(ParseStatusMessage(received, request, result), row.damage);
        EXPECT_EQ(request, row.request);
        if (row.damage != kNoPayloadCode) {
            EXPECT_CODE(result, row.result);
            EXPECT_CODE(result.Cause(), row.cause);
        }
    }
}

TEST(SystemMessages, ConnectIsABlockAndOptionalSessionInformation) {
    const std::string block = Hex("03000000") + Zeros(56);
    const std::string json = R"({"IdentityDisabled":true,"TenantID":"t","UserName":"u"})";
    const ClientSessionInfo given{true, u"t", u"u"};
    ExpectMessage(MakeConnectMessage(kSession, {3}, given), "/sys/connect", block + Hex("37000000") + json);
    ExpectMessage(MakeConnectMessage(kSession, {3}, std::nullopt), "/sys/connect", block + Zeros(4));

    const ClientSessionInfo untouched{false, u"untouched"};
    const struct {
        std::string body;
        std::uint32_t code;
        std::optional<ClientSessionInfo> info;
    } cases[] = {
        {block + Hex("37000000") + json, 0, given},
        {block + Zeros(4), 0, std::nullopt},
        {block, 0, untouched},
        {block.substr(0, 59), kEndOfStream, untouched},
        {block + Hex("38000000") + json, kEndOfStream, untouched},
        {block + Hex("01000000") + "{", Errors::MalformedClientSessionInfo.code, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.size());
        ConnectBlock read;
        std::optional<ClientSessionInfo> info = untouched;
        EXPECT_CODE(ParseConnectMessage(MessageWith("/sys/connect", c.body), read, info), c.code);
        EXPECT_EQ(read.clientType, 3U);
        EXPECT_EQ(info, c.info);
    }
}

TEST(SystemMessages, ConnectedComesInThreeLengths) {
    const std::string block = Hex("02000000 09000000") + Hex(kOtherHex) + Zeros(16);
    const std::string time = Hex("0100000001000000");
    ExpectMessage(MakeConnectedMessage(kSession, {2, 9, kOther}, {.Caps = 1, .ServerTime = 0x100000001}),
                  "/sys/connected", block + time + Hex("0C000000") + R"({"Caps":"1"})");

    constexpr std::uint32_t kUntouched = 99;
    const struct {
        std::string body;
        std::uint32_t code;
        std::uint32_t caps;
        std::uint64_t serverTime;
    } cases[] = {
        {block + time + Hex("1E000000") + R"({"Caps":"17","ServerTime":"7"})", 0, 17, 7},
        {block + time, 0, 16, 0x100000001},
        {block, 0, kUntouched, 0},
        {block.substr(0, 39), kEndOfStream, kUntouched, 0},
        {block + Zeros(4), kEndOfStream, kUntouched, 0},
        {block + time + Zeros(4), Errors::MalformedHandshakeReply.code, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.size());
        ConnectedBlock read;
        Core::IpcHandshakeReply reply{.Caps = kUntouched};
        EXPECT_CODE(ParseConnectedMessage(MessageWith("/sys/connected", c.body), read, reply), c.code);
        EXPECT_EQ(read.serverType, 2U);
        EXPECT_EQ(reply.Caps, c.caps);
        EXPECT_EQ(reply.ServerTime, c.serverTime);
    }
}

}  // namespace
}  // namespace Corvalux::Imp
