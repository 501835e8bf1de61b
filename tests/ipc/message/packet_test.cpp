#include "ipc/message/packet.h"

#include "base/little_endian.h"
#include "fixtures.h"

namespace Corvalux::Imp {
namespace {

const std::string kHeader = Hex(kOtherHex) + Hex(kSessionHex) + "/a/b";
const std::string kPacket = Hex("706D695F 24000000 15000000 05000000") + kHeader + Hex("01000000 02000000") + "kv1" +
                            Hex("02000000 00000000") + "k2" + "hello";

/// A packet with the route "/a/b", whose prefix announces exactly these meta bytes and this body.
std::string PacketWith(const std::string& meta, const std::string& body) {
    Common::Bytes prefix;
    Common::Append(prefix, PacketPrefix{.headerLength = 36,
                                        .metaLength = static_cast<std::uint32_t>(meta.size()),
                                        .bodyLength = static_cast<std::uint32_t>(body.size())});
    return std::string(Common::AsText(prefix)) + kHeader + meta + body;
}

TEST(Packet, IsWrittenByteForByteAndSharesTheMessagesBuffers) {
    Message message("/a/b", kSession);
    message.AddMeta("k", "v1");
    message.AddMeta("k2", "");
    message.SetBody(Chunks({"he", "l", "lo"}));

    const BufferList packet = message.Serialize();
    std::string expected = kPacket;
    Common::Store(&expected[sizeof(PacketPrefix)], message.Id());
    EXPECT_EQ(TextOf(packet), expected);
    ASSERT_EQ(packet.size(), 7U);
    EXPECT_EQ(packet.back().data, message.Body().back().data);
}

TEST(Packet, ReadsTheSameWhereverItIsSplit) {
    for (const PacketBytes bytes : {PacketBytes::Copy, PacketBytes::Share}) {
        for (std::size_t cut = 0; cut <= kPacket.size(); ++cut) {
            SCOPED_TRACE(cut);
            Message message("/replaced", kOther);
            message.AddMeta("old", "entry");
            message.AddBody("old body");
            const BufferList packet = Chunks({kPacket.substr(0, cut), "", kPacket.substr(cut) + "what follows"});

            ASSERT_OK(ParsePacket(packet, bytes, *message.Get()));
            ExpectMessage(message, "/a/b", "hello");
            EXPECT_EQ(message.Id(), kOther);
            EXPECT_EQ(message.Body().size(), 1U);
            EXPECT_EQ(message.MetaCount(), 2U);
            EXPECT_EQ(message.GetMeta(0), (MetaEntry{"k", "v1"}));
            EXPECT_EQ(message.GetMeta(1), (MetaEntry{"k2", ""}));
        }
    }
}

TEST(Packet, ReceivedBodyStaysWhereItIsButAHostMayReuseItsBuffer) {
    const BufferList packet = Chunks({kPacket});
    std::uint8_t* const body = packet.front().data.get() + kPacket.size() - 5;
    const Message received(Ipc_ImpMessage_CreateEmpty());
    ASSERT_OK(ParsePacket(packet, PacketBytes::Share, *received.Get()));
    EXPECT_EQ(received.Body().front().data.get(), body);

    Message parsed;
    ASSERT_OK(Message::Parse(packet, parsed));
    *body = 'J';
    EXPECT_EQ(parsed.BodyText(), "hello");
}

TEST(Packet, WithoutPayloadHasNoBuffers) {
    Message message;
    ASSERT_OK(Message::Parse(Chunks({PacketWith("", "")}), message));
    EXPECT_EQ(message.MetaCount(), 0U);
    EXPECT_TRUE(message.Body().empty());
}

TEST(Packet, CutShortAnywhereIsRefused) {
    for (std::size_t length = 0; length < kPacket.size(); ++length) {
        Message message;
        EXPECT_CODE(Message::Parse(Chunks({kPacket.substr(0, length)}), message), kEndOfStream) << length;
    }
}

TEST(Packet, MetaEntryMayNotOverrunTheAnnouncedLength) {
    for (const char* meta : {
             "01000000 02000000 6B76",         // One byte too long: it would eat into the body.
             "FFFFFFFF 02000000 6B",           // The sum wraps around to the announced length.
             "F8FFFFFF 00000000",              // The sum wraps around to 0.
             "01000000 00000000 6B 00000000",  // Half of the lengths of a second entry.
         }) {
        const Message message(Ipc_ImpMessage_CreateEmpty());
        const BufferList packet = Chunks({PacketWith(Hex(meta), Zeros(64))});
        EXPECT_CODE(ParsePacket(packet, PacketBytes::Copy, *message.Get()), kEndOfStream) << meta;
        EXPECT_EQ(message.Id(), kOther) << "the refusal cannot be addressed";
    }
}

TEST(Packet, ReceivedEmptyKeyAnswersNoSearch) {
    const std::string meta = Hex("00000000 06000000") + "forged" + Hex("04000000 04000000") + "UserJane";
    Message message;
    ASSERT_OK(Message::Parse(Chunks({PacketWith(meta, "")}), message));
    std::string value;
    EXPECT_EQ(Ipc_ImpMessage_FindMeta(message.Get(), "User", 0, &value), 1U);
    EXPECT_EQ(value, "Jane");
}

TEST(Packet, BodyBeyondFourGibibytesDoesNotPassForASmallOne) {
    Message message("/huge", kSession);
    BufferRef block = BufferRef::Allocate(1 << 20);
    block.size = block.capacity;
    message.SetBody(BufferList(4097, block));
    const BufferList packet = message.Serialize();
    PacketPrefix prefix;
    std::copy_n(packet.front().data.get(), sizeof prefix, reinterpret_cast<std::uint8_t*>(&prefix));
    EXPECT_CODE(EnsureWellFormed(prefix), 0x2E50004);
}

TEST(PacketPrefix, LimitsAreExact) {
    constexpr std::uint32_t kGood = 0x5F696D70;
    const std::string badRoute = "A packet with invalid message route length was detected. The socket will be closed.";
    const auto badLength = [](const std::string& numbers) {
        return "A packet with invalid length was detected: " + numbers + ". The socket will be closed.";
    };
    const struct {
        PacketPrefix prefix;
        std::uint32_t code;
        std::string text;
    } cases[] = {
        {{kGood, 36, 0, 0}, 0, ""},
        {{kGood, 65536, 0x4000000, 0}, 0, ""},
        {{kGood, 36, 1, 0x3FFFFFF}, 0, ""},
        {{0x706D695F, 0, 0, 0}, 0x2E50001, "A packet with invalid signature was detected. The socket will be closed."},
        {{kGood, 35, 0, 0xFFFFFFFF}, 0x2E50002, badRoute},
        {{kGood, 65537, 0, 0}, 0x2E50002, badRoute},
        {{kGood, 40, 0x4000001, 0}, 0x2E50004, badLength("route 40: meta 67108865: body 0")},
        {{kGood, 36, 1, 0x4000000}, 0x2E50004, badLength("route 36: meta 1: body 67108864")},
        {{kGood, 36, 2, 0xFFFFFFFF}, 0x2E50004, badLength("route 36: meta 2: body 4294967295")},
    };
    Common::Error error = Errors::NoData(Common::Here());
    for (const auto& c : cases) {
        EXPECT_EQ(Ipc_ImpMessage_EnsureWellFormed(&c.prefix, &error), c.code == 0);
        EXPECT_CODE(error, c.code);
        EXPECT_EQ(TextOf(error), c.text);
    }
    Message message;
    EXPECT_CODE(Message::Parse(Chunks({"x" + kPacket.substr(1)}), message), 0x2E50001);
}

TEST(RouteCheck, NamesThePrefixThatWasExpected) {
    const Message bare("/sys/connected", kSession);
    Common::Error error;
    EXPECT_FALSE(Ipc_ImpMessage_EnsureWellFormedWithBody(bare, "/auth", true, &error));
    EXPECT_CODE(error, 0x2E50002);
    EXPECT_EQ(TextOf(error), "A packet has wrong route '/auth'.");

    EXPECT_FALSE(Ipc_ImpMessage_EnsureWellFormedWithBody(bare, "/sys/connect", false, &error));
    EXPECT_CODE(error, 0x2E50006);
    EXPECT_EQ(TextOf(error), "A packet with no payload was detected at route '/sys/connect'.");

    EXPECT_TRUE(Ipc_ImpMessage_EnsureWellFormedWithBody(bare, "/sys/connect", true, &error));
    EXPECT_OK(error);
    EXPECT_FALSE(Ipc_ImpMessage_EnsureWellFormedWithBody(Message(), "/", false, &error));
}

TEST(RouteCheck, RequestIdentifierIsAWholeGuidOtherThanNull) {
    Common::Guid id;
    Common::Error error;
    for (const std::string& text : {kOtherText + "/7", std::string("a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90")}) {
        EXPECT_TRUE(Ipc_ImpMessage_ParseRequestID(Message("/x/" + text, kSession), "/x/", true, &id, &error));
        EXPECT_EQ(id, kOther);
    }
    for (const std::string& text :
         {std::string(), kOtherText.substr(0, 35), "Z" + kOtherText.substr(1), Common::Guid().ToString()}) {
        id = kOther;
        EXPECT_FALSE(Ipc_ImpMessage_ParseRequestID(Message("/x/" + text, kSession), "/x/", true, &id, &error)) << text;
        EXPECT_CODE(error, 0x2E50002);
        EXPECT_EQ(TextOf(error), "A packet with invalid route ID was detected at '/x/'.");
        EXPECT_TRUE(id.IsNull());
    }
}

}  // namespace
}  // namespace Corvalux::Imp
