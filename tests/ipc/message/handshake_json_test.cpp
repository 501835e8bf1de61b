#include "ipc/message/handshake_json.h"

#include "fixtures.h"

namespace Corvalux::Imp {
namespace {

using Core::Sessions::ClientSessionInfo;

const std::string kFullReply =
    R"({"Caps":"31","ProfileID":"A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90","ServerTime":"18446744073709551615",)"
    R"("ServerVersion":"1.2","TenantKind":"-3","TenantLocator":"/t/","TenantName":"Tenant","UserName":"Zoë",)"
    R"("UserSID":"S-1"})";

/// The full reply with one piece of its text replaced.
std::string Changed(std::string_view from, std::string_view to) {
    std::string text = kFullReply;
    return text.replace(text.find(from), from.size(), to);
}

TEST(HandshakeReply, HoldsTheGroupsThatItsCapsName) {
    Core::IpcHandshakeReply reply{31, u"Zoë", u"S-1", kOther, u"Tenant", u"/t/", -3, Common::Version("1.2"), ~0ULL};
    EXPECT_EQ(SerializeHandshakeReply(reply), kFullReply);
    reply.Caps = 25;
    EXPECT_EQ(SerializeHandshakeReply(reply),
              R"({"Caps":"25","ServerTime":"18446744073709551615","ServerVersion":"1.2"})");
    reply.Caps = 30;
    EXPECT_EQ(SerializeHandshakeReply(reply), "");

    Core::IpcHandshakeReply read;
    ASSERT_OK(DeserializeHandshakeReply(kFullReply, read));
    EXPECT_EQ(SerializeHandshakeReply(read), kFullReply);
    EXPECT_EQ(read.ServerVersion.Minor(), 2U);

    ASSERT_OK(DeserializeHandshakeReply(Changed("31", "9"), read));
    EXPECT_EQ(read.UserName, u"");
    EXPECT_EQ(read.TenantKind, 0x7FFFFFFF);
    EXPECT_EQ(read.ServerTime, 0U);
}

TEST(HandshakeReply, EachFaultHasTheErrorOfItsGroup) {
    const struct {
        Errors::Entry error;
        std::vector<std::string> texts;
    } faults[] = {
        {Errors::MalformedHandshakeReply,
         {"", "{", "[]", "7", "\"text\"", Changed("\"31\"", "31"), Changed("\"S-1\"", std::string(100000, '['))}},
        {Errors::HandshakeCapsNotReady, {"null", "{}", Changed("31", "30"), Changed("\"31\"", "[\"31\"]")}},
        {Errors::MalformedHandshakeIdentity,
         {Changed("S-1", ""), Changed("UserName", "Other"), Changed("\"S-1\"", "1.5"), Changed("\"S-1\"", "{}"),
          Changed(kOtherText, Common::Guid().ToString()), Changed(kOtherText, kOtherText + "0"),
          Changed(kOtherText, "{" + kOtherText + "}")}},
        {Errors::MalformedHandshakeTenant,
         {Changed("\"Tenant\"", "null"), Changed("/t/", "//"), Changed("/t/", "/tt"), Changed("/t/", "tt/"),
          Changed("-3", ""), Changed("-3", "2147483647"), Changed("\"-3\"", "-3")}},
        {Errors::MalformedServerVersion, {Changed("1.2", ""), Changed("1.2", "0.0.0.0")}},
        {Errors::MalformedServerTime, {Changed("18446744073709551615", "0"), Changed("18446744073709551615", "noon")}},
    };
    for (const auto& fault : faults) {
        for (const std::string& text : fault.texts) {
            Core::IpcHandshakeReply reply;
            EXPECT_CODE(DeserializeHandshakeReply(text, reply), fault.error.code) << text.substr(0, 300);
        }
    }
}

TEST(ClientSessionInfo, ValidUtf8GoesOutAsItIsAndTheRestIsEscaped) {
    EXPECT_EQ(SerializeClientSessionInfo(std::nullopt), "");
    EXPECT_EQ(SerializeClientSessionInfo(ClientSessionInfo()),
              R"({"IdentityDisabled":false,"TenantID":"","UserName":""})");
    const std::u16string loneSurrogate(1, 0xD800);
    EXPECT_EQ(SerializeClientSessionInfo(ClientSessionInfo{true, u"é€\U0001F600\"\\\n", loneSurrogate + u"é"}),
              R"({"IdentityDisabled":true,"TenantID":"é€😀\"\\\n","UserName":"\u00ED\u00A0\u0080é"})");
    // Control characters have their short escapes or \u00xx; DEL and the solidus stand as they are.
    EXPECT_EQ(SerializeClientSessionInfo(ClientSessionInfo{false, u"\1\x1F\x7F/\b\f\r\t", u""}),
              "{\"IdentityDisabled\":false,\"TenantID\":\"\\u0001\\u001f\x7F/\\b\\f\\r\\t\",\"UserName\":\"\"}");
}

TEST(ClientSessionInfo, NoMemberIsRequired) {
    const struct {
        const char* text;
        std::optional<ClientSessionInfo> info;
    } cases[] = {
        {"", std::nullopt},
        {"null", ClientSessionInfo()},
        {R"({"Other":[1]})", ClientSessionInfo()},
        {R"({"IdentityDisabled":2.5,"TenantID":"\u20AC","UserName":true})", ClientSessionInfo{true, u"€", u"true"}},
        {R"({"IdentityDisabled":"true","TenantID":["t"],"UserName":null})", ClientSessionInfo()},
    };
    for (const auto& c : cases) {
        std::optional<ClientSessionInfo> info = ClientSessionInfo{true, u"stale", u"stale"};
        EXPECT_OK(DeserializeClientSessionInfo(c.text, info)) << c.text;
        EXPECT_EQ(info, c.info) << c.text;
    }
}

TEST(ClientSessionInfo, HostileTextIsMalformed) {
    const std::string texts[] = {
        "not json",
        "[]",
        R"({"TenantID":7})",
        R"({"UserName":1e300})",
        R"({"Deep":)" + std::string(5000, '[') + std::string(5000, ']') + "}",
        R"({"Long":")" + std::string(2 << 20, 'x') + "\"}",
    };
    for (const std::string& text : texts) {
        std::optional<ClientSessionInfo> info;
        EXPECT_CODE(DeserializeClientSessionInfo(text, info), Errors::MalformedClientSessionInfo.code)
            << text.substr(0, 30);
        // The thread keeps its reader, which carries nothing over from a text that it refused.
        ASSERT_OK(DeserializeClientSessionInfo(R"({"TenantID":"t"})", info)) << text.substr(0, 30);
        EXPECT_EQ(info->TenantID, u"t");
    }
}

}  // namespace
}  // namespace Corvalux::Imp
