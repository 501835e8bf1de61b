#include <malloc.h>

#include "fixtures.h"
#include "ipc/message/auth_messages.h"
#include "ipc/message/rpc_messages.h"
#include "ipc/message/user_info_message.h"

namespace Corvalux::Imp {
namespace {

TEST(AuthMessages, TicketIsSixteenBytes) {
    const Message message = MakeTicketMessage(kSession, kOther);
    ExpectMessage(message, "/auth/ticket", Hex(kOtherHex));
    Common::Guid ticket;
    EXPECT_OK(ParseTicketMessage(message, ticket));
    EXPECT_EQ(ticket, kOther);
    EXPECT_CODE(ParseTicketMessage(MessageWith("/auth/ticket", "short"), ticket), kEndOfStream);
    EXPECT_TRUE(ticket.IsNull());
}

TEST(AuthMessages, JwtIsALengthAndTheToken) {
    ExpectMessage(MakeJwtMessage(kSession, ""), "/auth/jwt", Zeros(4));
    const Message message = MakeJwtMessage(kSession, "a.b.c");
    ExpectMessage(message, "/auth/jwt", Hex("05000000") + "a.b.c");
    std::string token;
    EXPECT_OK(ParseJwtMessage(message, token));
    EXPECT_EQ(token, "a.b.c");
    EXPECT_CODE(ParseJwtMessage(MessageWith("/auth/jwt", Hex("FFFFFFFF") + "a.b.c"), token), kEndOfStream);
    EXPECT_EQ(token, "");
}

TEST(AuthMessages, CredentialsReachTheAuthenticator) {
    const Message message = MakeCredMessage(kSession, u"Al", u"€");
    ExpectMessage(message, "/auth/credentials/plain", Hex("4100 6C00 0000 AC20 0000"));

    std::uint32_t kind = 99;
    BufferRef blob;
    ASSERT_OK(ParseCredMessage(message, kind, blob));
    EXPECT_EQ(kind, 0U);
    const std::optional<PlainCredentials> credentials = ParsePlainCredentials(blob);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->user, u"Al");
    EXPECT_EQ(credentials->password, u"€");
}

TEST(AuthMessages, OnlyThePlainTypeIsKnown) {
    std::uint32_t kind = 99;
    BufferRef blob;
    for (const std::string& type : {std::string(), std::string("plainer"), std::string(40, 'x')}) {
        const Common::Error error = ParseCredMessage(MessageWith("/auth/credentials/" + type, "blob"), kind, blob);
        EXPECT_CODE(error, 0x2E50005);
        EXPECT_EQ(TextOf(error), "Unknown cred type was detected: '" + type.substr(0, 32) + "'");
    }
    EXPECT_CODE(ParseCredMessage(MessageWith("/auth/credentials/plain", ""), kind, blob), kNoPayloadCode);
    EXPECT_EQ(kind, 99U);
}

TEST(CredentialsBlob, IsExactlyTwoTerminatedTexts) {
    EXPECT_EQ(TextOf(MakeClientAuthBlob(0, nullptr, u"A", nullptr)), Hex("4100 0000 0000"));
    for (const std::uint32_t kind : {1, 32, 64}) {
        EXPECT_EQ(MakeClientAuthBlob(kind, nullptr, u"A", u"B").size, 0U) << kind;
    }
    EXPECT_TRUE(ParsePlainCredentials(MakeClientAuthBlob(0, nullptr, nullptr, nullptr)));
    for (const char* bytes : {"", "0000", "4100", "4100 0000 4200", "4100 0000 0000 00", "4100 0000 0000 4200 0000"}) {
        EXPECT_FALSE(ParsePlainCredentials(Chunks({Hex(bytes)}).front())) << bytes;
    }
}

class UserInfoMessage : public testing::Test {
protected:
    Common::Error Parse(const std::string& body) {
        return ParseUserInfoMessage(MessageWith("/session/userinfo", body), userName_, fullName_, administrator_,
                                    info_);
    }

    const std::string head_ = Hex("04000000 4100 6C00 00000000 01 00 01");
    const std::string pair_ = Hex("01000000") + "a" + Hex("02000000") + "bc";
    std::u16string userName_;
    std::u16string fullName_ = u"stale";
    std::uint8_t administrator_ = 0;
    SessionUserInfo info_;
};

TEST_F(UserInfoMessage, ListsItsRulesInOrder) {
    const SessionUserInfo info{false, {{"b", ""}, {"a", "bc"}}, true, {kOther, kSession}};
    const std::string body = head_ + Hex("02000000") + pair_ + Hex("01000000 62 00000000") + Hex("02000000") +
                             Hex(kSessionHex) + Hex(kOtherHex);
    ExpectMessage(MakeUserInfoMessage(kSession, u"Al", u"", true, info), "/session/userinfo", body);

    ASSERT_OK(Parse(body));
    EXPECT_EQ(userName_, u"Al");
    EXPECT_EQ(fullName_, u"");
    EXPECT_EQ(administrator_, 1);
    EXPECT_EQ(info_, info);
}

TEST_F(UserInfoMessage, AdministratorByteTravelsAsItIs) {
    for (const std::uint8_t flag : {0x00, 0x01, 0x02, 0xFF}) {
        const std::string body = Zeros(8) + static_cast<char>(flag) + Zeros(10);
        ExpectMessage(MakeUserInfoMessage(kSession, u"", u"", flag, {}), "/session/userinfo", body);
        ASSERT_OK(Parse(body));
        EXPECT_EQ(administrator_, flag);
    }
}

TEST_F(UserInfoMessage, CountBeyondTheDataKeepsOnlyWhatWasComplete) {
    EXPECT_CODE(Parse(head_ + Hex("FFFFFFFF") + pair_ + pair_ + Hex("01000000") + "z"), kEndOfStream);
    EXPECT_CODE(Parse(head_ + Zeros(4) + Hex("FFFFFFFF") + Hex(kOtherHex) + "z"), kEndOfStream);
    EXPECT_EQ(info_, (SessionUserInfo{false, {{"a", "bc"}}, true, {kOther}}));
}

TEST_F(UserInfoMessage, ClientKeepsTheRulesAboutAsCompactAsTheyCame) {
    SessionUserInfo info{.invertIdentifiers = true, .identifiers = {kOther}};
    for (int pair = 0; pair < 20000; ++pair) {
        info.pairs.insert({"p" + std::to_string(pair), "x"});
    }
    const Message message = MakeUserInfoMessage(kSession, u"", u"", 0, info);
    const std::size_t sent = message.Body().front().size;

    const std::size_t before = mallinfo2().uordblks;
    SessionRules rules;
    ASSERT_OK(ParseUserInfoMessage(message, userName_, fullName_, administrator_, rules));
    const std::size_t kept = mallinfo2().uordblks - before;
    EXPECT_LT(kept, 2 * sent) << "a tree of strings would take several times the message";

    const std::pair<std::pair<const char*, const char*>, bool> lookups[] = {{{"p0", "x"}, true},
                                                                            {{"p19999", "x"}, true},
                                                                            {{"p123", "y"}, false},
                                                                            {{"x", "p123"}, false},
                                                                            {{"", ""}, false}};
    for (const auto& [pair, allowed] : lookups) {
        EXPECT_EQ(rules.AllowsPair(pair.first, pair.second), allowed) << pair.first << " " << pair.second;
    }
    EXPECT_FALSE(rules.AllowsIdentifier(kOther));
    EXPECT_TRUE(rules.AllowsIdentifier(kSession));
}

TEST_F(UserInfoMessage, CompactRulesKeepWhatWasComplete) {
    SessionRules rules;
    EXPECT_CODE(ParseUserInfoMessage(
                    MessageWith("/session/userinfo", head_ + Hex("03000000") + pair_ + pair_ + Hex("01000000") + "z"),
                    userName_, fullName_, administrator_, rules),
                kEndOfStream);
    EXPECT_TRUE(rules.AllowsPair("a", "bc"));
    EXPECT_FALSE(rules.AllowsPair("a", "b"));
    EXPECT_TRUE(rules.AllowsIdentifier(kOther)) << "no identifier came, and the list denies";
}

TEST(RpcMessages, StubInfoIsFourNumbers) {
    const Message message = MakeStubInfoMessage(kSession, {1, 2, 3, 4});
    ExpectMessage(message, "/rpc/10/stubinfo", Hex("01000000 02000000 03000000 04000000"));
    StubInfo stub;
    EXPECT_OK(ParseStubInfoMessage(message, stub));
    EXPECT_EQ(stub, (StubInfo{.componentId = 1, .version = 2, .minVersion = 3, .extraInfo = 4}));
    EXPECT_CODE(ParseStubInfoMessage(MessageWith("/rpc/10/stubinfo", Zeros(15)), stub), kEndOfStream);
}

TEST(RpcMessages, RequestRouteEndsWithComponentMethodAndVersion) {
    const BufferRef body = Chunks({"call"}).front();
    const Message made = MakeRpc10ReqMessage(kSession, kOther, 7, /*version=*/3, /*method=*/12, body);
    ExpectMessage(made, "/rpc/10/req/" + kOtherText + "/7/12/3", "call");
    EXPECT_EQ(made.Body().front().data, body.data);

    using Numbers = std::array<std::uint32_t, 3>;
    const struct {
        const char* tail;
        std::optional<Numbers> numbers;
    } cases[] = {
        {"/7/12/3", Numbers{7, 12, 3}},
        {"//7///12/3", Numbers{7, 12, 3}},
        {"/x/ +5z/4294967297", Numbers{0, 5, 1}},
        {""},
        {"/7/12"},
        {"/7/12/"},
        {"/7/12/3/"},
        {"/7/12/3/4"},
    };
    for (const auto& c : cases) {
        const std::string route = "/rpc/10/req/" + kOtherText + c.tail;
        SCOPED_TRACE(route);
        Common::Guid request;
        std::uint32_t component = 0;
        std::uint32_t method = 0;
        std::uint32_t version = 0;
        BufferRef read;
        const Common::Error error =
            ParseRpc10ReqMessage(MessageWith(route, "call"), request, component, version, method, read);
        if (!c.numbers) {
            EXPECT_EQ(TextOf(error), "The requested route is incorrect: '" + route + "'.");
            continue;
        }
        EXPECT_OK(error);
        EXPECT_EQ(request, kOther);
        EXPECT_EQ((Numbers{component, method, version}), c.numbers);
        EXPECT_EQ(TextOf(read), "call");
    }
}

TEST(RpcMessages, ReplyNeedsABodyAndCancelHasNone) {
    const Message reply = MakeRpc10RepMessage(kSession, kOther, Chunks({"result"}).front());
    const Message cancel = MakeRpc10CancelMessage(kSession, kOther);
    ExpectMessage(reply, "/rpc/10/rep/" + kOtherText, "result");
    ExpectMessage(cancel, "/rpc/10/cancel/" + kOtherText, "");

    Common::Guid replied;
    Common::Guid cancelled;
    BufferRef body;
    EXPECT_OK(ParseRpc10RepMessage(reply, replied, body));
    EXPECT_OK(ParseRpc10CancelMessage(cancel, cancelled));
    EXPECT_EQ(replied, kOther);
    EXPECT_EQ(cancelled, kOther);
    EXPECT_EQ(body.data, reply.Body().front().data);
    EXPECT_CODE(ParseRpc10RepMessage(MessageWith(reply.Route(), ""), replied, body), kNoPayloadCode);
    EXPECT_CODE(ParseRpc10CancelMessage(reply, cancelled), kInvalidRouteCode);
}

}  // namespace
}  // namespace Corvalux::Imp
