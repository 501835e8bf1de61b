/*
 * Tests the client's handshake: what the reply says of the server, which operation of the profile
 * dispatcher fills it, and when it lets a session logged in by JSON Web Token make remote calls.
 * The fixture gives Profiles to the host before the server starts, and each operation of Profiles
 * leaves its own kind of user name in the reply, which shows the path taken. ReadReply moves the
 * one pending reply into the shared `block` and `reply`. With `holds` set, completions wait in
 * `held`, so that a later login or the server's end can overtake them.
 */
#include <corvalux/base/date_time.h>

#include "ipc/message/record.h"
#include "ipc/message/system_messages.h"
#include "ipc/server/running_server.h"

namespace Corvalux {
namespace {

using namespace Testing;
using Core::Sessions::ClientSessionInfo;

constexpr PeerType kProfiled = 1;
const ClientSessionInfo kAcme{.TenantID = u"acme", .UserName = u"ann"};

/// Names the operation that ran as the reply's user. The mode is the length of the client's user name.
class Profiles final : public ProfileDispatcher {
public:
    Common::Error GetDispatchMode(const Security::Token&, const std::optional<ClientSessionInfo>& client,
                                  DispatchMode& mode) override {
        // The user "ab" has 2 characters and so asks for mode 2, which runs DispatchAsync. Without
        // client information the mode is ForUser.
        mode = client ? static_cast<DispatchMode>(client->UserName.size()) : DispatchMode::ForUser;
        return client && client->IdentityDisabled ? Refusal() : Common::Success;
    }
    void DispatchForUser(const SessionPtr&, const std::u16string& tenantId, const std::u16string& userName,
                         const Security::Token&, Imp::DoneFn done, ReplyPtr reply) override {
        Name(*reply, userName + u'@' + tenantId);
        Finish(std::move(done));
    }
    void DispatchAsync(const SessionPtr&, const Security::Token&, Imp::DoneFn done, ReplyPtr reply) override {
        Name(*reply, u"async");
        Finish(std::move(done));
    }
    // Completes by its return value, so `holds` does not delay it.
    Common::Error DispatchSync(const SessionPtr&, const Security::Token&, ReplyPtr reply) override {
        Name(*reply, u"sync");
        return Common::Success;
    }
    Common::Error GetClientIdentity(const Common::ErrorLocation&, const SessionPtr&, ClientIdentity&,
                                    const ClientIdentityOptions&) override {
        return Common::Success;
    }

    /// Whether completions go to `held`, for the test to call.
    bool holds = false;
    Inbox<Imp::DoneFn> held;

private:
    static void Name(Core::IpcHandshakeReply& reply, std::u16string name) {
        // Adds its bit to the capabilities that are already in the reply instead of replacing
        // them.
        reply.Caps |= Core::IpcHandshakeReply::kCapsIdentity;
        reply.UserName = std::move(name);
        reply.UserSID = u"S-1";
        reply.ProfileID = Common::Guid::New();
    }
    // The reply is filled before this runs, so a held completion delays only the outcome, not the
    // contents.
    void Finish(Imp::DoneFn done) { holds ? held.Put(std::move(done)) : done(Common::Success); }
};

class Handshake : public RunningServer {
protected:
    // Set here because the host's fields have to be in place before a test calls Start.
    Handshake() { host.profiles = &profiles; }

    /// Reads the client's only reply into `block` and `reply`.
    void ReadReply(Client& client) {
        // Insists on exactly one reply and clears it afterwards, so a test has to read each reply
        // before it makes a handshake that brings the next.
        ASSERT_EQ(client.replies.size(), 1U);
        EXPECT_OK(Imp::ParseConnectedMessage(client.replies.front(), block, reply));
        client.replies.clear();
    }

    Profiles profiles;
    Imp::ConnectedBlock block;
    Core::IpcHandshakeReply reply;
};

TEST_F(Handshake, NeedsALoginAndThenDescribesTheServer) {
    config.selfType = 3;
    config.selfSubtype = 9;
    Start();
    Client client = Connect();
    EXPECT_TRUE(IsRefusal(client.Handshake(), Errors::NoAccessToken.code));
    ASSERT_OK(client.LogIn(u"root"));
    EXPECT_CODE(client.Call("/sys/connect"), Imp::kNoPayloadCode);

    // The server's time has whole seconds, so it is compared with a clock reading from before the
    // handshake and one from after it.
    const auto before = static_cast<std::uint64_t>(Common::DateTime::NowUtc().Seconds());
    ASSERT_OK(client.Handshake(kUnknownPeerType, kAcme));
    ReadReply(client);
    EXPECT_EQ(block.serverType, 3U);
    EXPECT_EQ(block.serverDetail, 9U);
    EXPECT_EQ(reply.Caps, 25U);
    EXPECT_EQ(reply.ServerVersion.Text(), "26.5.42582.0");
    EXPECT_GE(reply.ServerTime, before);
    EXPECT_LE(reply.ServerTime, static_cast<std::uint64_t>(Common::DateTime::NowUtc().Seconds()));
    EXPECT_EQ(Counted("OnConnect", "success"), 1);
    // The handshake before the login and the call without a payload.
    EXPECT_EQ(Counted("OnConnect", "fail"), 2);

    // Copied because the next ReadReply overwrites `block`.
    const Common::Guid firstInstance = block.instance;
    Start();
    ASSERT_OK(client.Handshake());
    ReadReply(client);
    EXPECT_NE(block.instance, firstInstance);
}

TEST_F(Handshake, UnreadableJsonAndAnUnknownKindOfCredentialsComeAloneNotAsARefusedLogin) {
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogIn(u"root"));
    Imp::Message connect("/sys/connect", session);
    // The block, then one byte of JSON that cannot be read.
    std::vector<std::uint8_t> body(sizeof(Imp::ConnectBlock), 0);
    // The length 1 takes four bytes, lowest first, so the '{' after it is the whole JSON text.
    body.insert(body.end(), {1, 0, 0, 0, '{'});
    connect.AddBody(Imp::BufferRef::Copy(body));
    EXPECT_CODE(client.Call(connect), Errors::MalformedClientSessionInfo.code);
    EXPECT_CODE(client.Call("/auth/credentials/other"), Errors::RouteNotImplemented.code);
}

TEST_F(Handshake, HostWithoutSessionsAnswersAllButProfiledClients) {
    // The host now returns no session manager. The plain handshake then passes without a login,
    // which is refused when sessions are lent.
    host.lendsSessions = false;
    Start();
    Client client = Connect();
    EXPECT_OK(client.Handshake());
    EXPECT_CODE(client.Handshake(kProfiled), Errors::SessionDataUnavailable.code);
}

TEST_F(Handshake, DispatchersModeChoosesWhoFillsTheReply) {
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogIn(u"root"));
    // Without client information the dispatcher chooses ForUser, but there is no user or tenant to
    // hand to it.
    EXPECT_CODE(client.Handshake(kProfiled), Errors::OptionalValueNull.code);
    EXPECT_CODE(client.Handshake(kProfiled, ClientSessionInfo{.IdentityDisabled = true}), kRefusedByHost);

    // Names of 0 to 4 characters give modes 0 to 4. Modes 1, 2 and 3 run DispatchForUser,
    // DispatchAsync and DispatchSync; for 0 and 4 the handshake still succeeds, with no user in
    // the reply.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"", u""}, {u"a", u"a@acme"}, {u"ab", u"async"}, {u"abc", u"sync"}, {u"abcd", u""}};
    for (const auto& [user, filled] : cases) {
        ASSERT_OK(client.Handshake(kProfiled, ClientSessionInfo{.TenantID = u"acme", .UserName = user}));
        ReadReply(client);
        EXPECT_EQ(reply.UserName, filled);
    }
}

TEST_F(Handshake, JsonWebTokenMustGrantTheTenantAndNameIt) {
    Start();
    const std::string all = "00000000-0000-0000-0000-000000000000";
    const struct {
        std::string scope;
        PeerType clientType;
        std::optional<ClientSessionInfo> info;
        // 0 where the handshake succeeds, otherwise the code of its refusal.
        std::uint32_t refusal;
    } cases[] = {
        {"acme", kUnknownPeerType, kAcme, 0},
        {"acme", kProfiled, kAcme, 0},
        {all, kUnknownPeerType, std::nullopt, 0},
        {"acme", kUnknownPeerType, std::nullopt, Errors::JwtInsufficientPrivileges.code},
        {"ACME", kUnknownPeerType, kAcme, Errors::JwtInsufficientPrivileges.code},
        {all, kProfiled, std::nullopt, Errors::JwtNoSessionData.code},
        {all, kProfiled, ClientSessionInfo{}, Errors::JwtSessionDataMalformed.code},
        {all, kProfiled, ClientSessionInfo{true, u"acme", u""}, Errors::JwtSessionDataMalformed.code},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        // A session of its own for each row, so that no grant carries over from the row before.
        Client client = Connect(Common::Guid::New());
        // Host::Tokens splits this into subject, kind, tenant and token identifier, so the row's
        // scope becomes the only tenant granted.
        ASSERT_OK(client.LogInWithJwt("ann user " + row.scope + " 1"));
        const Common::Error result = client.Handshake(row.clientType, row.info);
        if (row.refusal != 0) {
            EXPECT_TRUE(IsRefusal(result, row.refusal));
            // The login itself succeeded, but without an accepted handshake the session's calls
            // stay barred.
            EXPECT_TRUE(IsRefusal(client.CallMethod(), Errors::JwtInsufficientPrivileges.code));
            EXPECT_TRUE(client.replies.empty());
        } else {
            EXPECT_OK(result);
            ReadReply(client);
            // "ann" has 3 characters, which is the mode of DispatchSync, yet the name is
            // "ann@acme" and not "sync": after a login by token the reply comes from
            // DispatchForUser whatever the mode.
            EXPECT_EQ(reply.UserName, row.clientType == kProfiled ? u"ann@acme" : u"");
            EXPECT_OK(client.CallMethod());
        }
    }
}

TEST_F(Handshake, TenantMustBeTheScopesByteForByte) {
    using namespace std::string_view_literals;
    Start();
    // JSON texts as a client may spell them, with NULs and overlong forms of "1" and of NUL.
    const std::pair<std::string_view, bool> cases[] = {
        {R"("t1")", true},
        {R"("t1\u0000x")", false},
        {"\"t1\0x\""sv, false},
        {"\"t\xC0\xB1\""sv, false},
        {"\"t\xE0\x80\xB1\""sv, false},
        {"\"t1\xC0\x80\""sv, false},
        {R"("T1")", false},
        {R"("t1 ")", false},
        {R"(" t1")", false},
    };
    // A lenient UTF-8 decoder would turn C0 B1 and E0 80 B1 into 0x31, the digit 1, and so read
    // "t1"; C0 80 would become a NUL, where a comparison of C strings stops. Only the exact bytes
    // may match.
    for (const auto& [tenant, granted] : cases) {
        SCOPED_TRACE(testing::PrintToString(tenant));
        const Common::Guid session = Common::Guid::New();
        Client client = Connect(session);
        ASSERT_OK(client.LogInWithJwt("ann user t1 1"));
        // The string_view knows its length, so a NUL inside the tenant is copied along with what
        // follows it.
        const std::string json = R"({"IdentityDisabled":false,"TenantID":)" + std::string(tenant) + "}";
        const auto length = static_cast<std::uint32_t>(json.size());
        std::string body(sizeof(Imp::ConnectBlock), '\0');
        // The block is followed by the length of the JSON in bytes, then by the JSON itself, with
        // any NUL counted.
        body.append(reinterpret_cast<const char*>(&length), sizeof length).append(json);
        const Common::Error result =
            client.Call(Imp::NewMessage("/sys/connect", session, Imp::BufferRef::Copy(Common::AsBytes(body))));
        if (granted) {
            EXPECT_OK(result);
        } else {
            EXPECT_TRUE(IsRefusal(result, Errors::JwtInsufficientPrivileges.code));
        }
    }
}

TEST_F(Handshake, EachJsonWebTokenLoginNeedsItsOwn) {
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogInWithJwt("ann user acme 1"));
    EXPECT_TRUE(IsRefusal(client.CallMethod(), Errors::JwtInsufficientPrivileges.code));
    ASSERT_OK(client.Handshake(kUnknownPeerType, kAcme));
    EXPECT_OK(client.CallMethod());

    // The new login takes back what the first handshake granted, although the session is the same.
    ASSERT_OK(client.LogInWithJwt("ann user nothing 2"));
    EXPECT_TRUE(IsRefusal(client.CallMethod(), Errors::JwtInsufficientPrivileges.code));
    // A login by password needs no handshake, even in a session that was barred a moment ago.
    ASSERT_OK(client.LogIn(u"root"));
    EXPECT_OK(client.CallMethod());
}

TEST_F(Handshake, HostsOwnHandshakeBarsTheLoginsByJsonWebToken) {
    // This handler reports success without looking at the tenant, so the handshake below succeeds
    // but grants the token nothing.
    ASSERT_OK(Server().SetRoute("/sys/connect", [](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn& done) {
        done(Common::Success);
    }));
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogInWithJwt("ann user acme 1"));
    ASSERT_OK(client.Handshake(kUnknownPeerType, kAcme));
    EXPECT_TRUE(IsRefusal(client.CallMethod(), Errors::JwtInsufficientPrivileges.code));
    ASSERT_OK(client.LogIn(u"root"));
    EXPECT_OK(client.CallMethod());
}

TEST_F(Handshake, SlowOneDoesNotVouchForALaterLogin) {
    profiles.holds = true;
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogInWithJwt("ann user acme 1"));
    // Posted rather than called: Await would block, since the completion is held until the test
    // takes it.
    const Imp::Message slow = client.Post(Imp::MakeConnectMessage(session, {kProfiled}, kAcme));
    ASSERT_OK(client.LogInWithJwt("ann user nothing 2"));

    profiles.held.Take()(Common::Success);
    EXPECT_OK(client.Await(slow));
    // The handshake that has just succeeded was for the first token and its tenant "acme". The
    // session now belongs to the second token, which still lacks a handshake.
    EXPECT_TRUE(IsRefusal(client.CallMethod(), Errors::JwtInsufficientPrivileges.code));
}

TEST_F(Handshake, ProfileMayFailLateOrOutliveTheServer) {
    profiles.holds = true;
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogInWithJwt("ann user acme 1"));
    const Imp::Message failing = client.Post(Imp::MakeConnectMessage(session, {kProfiled}, kAcme));
    profiles.held.Take()(Refusal());
    EXPECT_CODE(client.Await(failing), kRefusedByHost);
    // Profiles had already filled the reply, but a failed completion must keep it from being sent.
    EXPECT_TRUE(client.replies.empty());

    client.Post(Imp::MakeConnectMessage(session, {kProfiled}, kAcme));
    // Taken before the server is destroyed, so that the test owns a completion that outlives it.
    // Calling it afterwards must do no harm and count no success.
    const Imp::DoneFn late = profiles.held.Take();
    DestroyServer();
    late(Common::Success);
    EXPECT_EQ(Counted("OnConnect", "success"), 0);
}

}  // namespace
}  // namespace Corvalux
