/*
 * Checks what a routine finds in the context of its call: properties, client identity, and data
 * that may be kept after the call. PropertiesFor registers a routine that copies its properties,
 * sends one request with the given meta entries and returns the copy once the status has come.
 * OneClient supplies the identity, and a test changes its result between calls to see when the
 * handler depends on it. The last test needs no handler and asks a user info object directly.
 */
#include <corvalux/base/text.h>

#include "calls.h"
#include "ipc/rpc/user_info_ext.h"
#include "support/process.h"

namespace Corvalux {
namespace {

using Core::Properties;

/// Knows every client as the same one, or fails.
class OneClient final : public ProfileDispatcher {
public:
    Common::Error GetClientIdentity(const Common::ErrorLocation&, const SessionPtr& session, ClientIdentity& identity,
                                    const ClientIdentityOptions&) override {
        EXPECT_NE(session, nullptr);
        // Filled in even when the result is a failure, so an identity used in spite of the error
        // would show up in the properties.
        identity = {u"Ada", u"S-1", profileId};
        return result;
    }

    Common::Error GetDispatchMode(const Security::Token&, const std::optional<Core::Sessions::ClientSessionInfo>&,
                                  DispatchMode&) override {
        return Failure();
    }
    // Neither sends a reply nor calls the completion, so a call handed over here would get no
    // status from it.
    void DispatchForUser(const SessionPtr&, const std::u16string&, const std::u16string&, const Security::Token&,
                         Imp::DoneFn, ReplyPtr) override {}
    void DispatchAsync(const SessionPtr&, const Security::Token&, Imp::DoneFn, ReplyPtr) override {}
    Common::Error DispatchSync(const SessionPtr&, const Security::Token&, ReplyPtr) override { return Failure(); }

    const Common::Guid profileId = Common::Guid::New();
    Common::Error result;
};

class OperationalContextTest : public CallsTest {
protected:
    /// The properties that a routine finds for these meta entries.
    Properties PropertiesFor(const std::vector<Imp::MetaEntry>& meta, bool infrastructural = false) {
        // The stale entry shows that GetProperties replaces the contents: no expected set contains
        // it.
        Properties seen{{"stale", u"value"}};
        Serve([&](const Invocation& call) {
            call.Context().GetProperties(seen);
            return Common::Success;
        })->infrastructural = infrastructural;
        Imp::Message request = Request();
        for (const auto& [key, value] : meta) {
            request.AddMeta(key, value);
        }
        // The status comes after the routine has run, so the copy is complete when it is returned.
        EXPECT_OK(Call(request));
        return seen;
    }

    const std::string callType = "{CF46EE27-08A0-4590-A3F7-908862CBEFD2}";
};

TEST_F(OperationalContextTest, PropertiesAreTheMetaEntriesAndTheServersOwnCallType) {
    using namespace std::string_literals;
    // Of two entries with one name the first counts, a value ends at its first null, and a call
    // type sent by the client gives way to the server's.
    EXPECT_EQ(PropertiesFor({{"twice", "first"}, {"twice", "second"}, {"cut", "ü\0rest"s}, {callType, "Forged"}}),
              (Properties{{"twice", u"first"}, {"cut", u"ü"}, {callType, u"Business"}}));
    EXPECT_EQ(PropertiesFor({}, true), (Properties{{callType, u"Infrastructural"}}));
}

TEST_F(OperationalContextTest, TheProfileDispatcherNamesAClientThatDoesNotNameItself) {
    OneClient profiles;
    handler.Init(&sessions, &profiles, false);
    // A name alone does not count as naming oneself. Without ClientProfileID the dispatcher is
    // asked, and its "Ada" replaces "claimed".
    EXPECT_EQ(PropertiesFor({{"ClientName", "claimed"}}),
              (Properties{{"ClientProfileID", Common::Widen(profiles.profileId.ToString())},
                          {"ClientSID", u"S-1"},
                          {"ClientName", u"Ada"},
                          {callType, u"Business"}}));

    // This cause inside the failure changes its meaning: the call goes on as a trusted context,
    // without any client names.
    profiles.result = Failure().WithCause(Failure(0x1580014));
    EXPECT_EQ(PropertiesFor({}), (Properties{{"IsTrustedContext", u"1"}, {callType, u"Business"}}));

    // The same outer failure without that cause refuses the call. A request that brings its own
    // ClientProfileID passes all the same and keeps the name it claims.
    profiles.result = Failure();
    EXPECT_CODE(Call(Request()), kHostFailure);
    EXPECT_EQ(PropertiesFor({{"ClientProfileID", "mine"}, {"ClientName", "claimed"}}),
              (Properties{{"ClientProfileID", u"mine"}, {"ClientName", u"claimed"}, {callType, u"Business"}}));
}

TEST_F(OperationalContextTest, ACallHasNoCallbackAndNoPeerAddress) {
    Serve([](const Invocation& call) {
        Common::Bytes reply;
        EXPECT_CODE(call.Context().Callback({}, reply), 0x2E500B9);
        // Must come back empty, which shows that the output is cleared although the call fails.
        std::u16string address = u"stale";
        EXPECT_CODE(call.Context().GetRemotePeerAddress(address), 0x2E500BA);
        EXPECT_EQ(address, u"");
        return Common::Success;
    });
    EXPECT_OK(Call(Request()));
    // The routine's context is not visible on the thread that made the call.
    EXPECT_EQ(Core::GetOperationalContextAccessor().GetContext(), nullptr);
}

TEST_F(OperationalContextTest, ItsDataOutlivesTheCall) {
    std::shared_ptr<Core::OperationalContextData> data;
    Serve([&](const Invocation& call) {
        data = call.Context().GetData();
        // Asking again gives the same object, not a second copy.
        EXPECT_EQ(call.Context().GetData(), data);
        return Common::Success;
    });
    // The session gets a token made here, so that its handle can be compared with the one found in
    // the data.
    const auto token = Security::CreatePosixToken(Common::Here(), {Testing::kNobody, Testing::kNobody});
    ASSERT_OK(Call(Request(LogIn(token), requestId)));
    // The routine is over once this returns, so what follows reads data held only by the pointer
    // taken out of the call.
    handler.WaitAllWorks();

    EXPECT_STREQ(data->GetLocation()->function, "OnRequest");
    EXPECT_EQ(data->GetStartupInfo()->properties, (Properties{{callType, u"Business"}}));
    EXPECT_EQ(data->GetSequence(), kSequence);
    EXPECT_EQ(data->GetKind(), 1U);
    Security::Token caller;
    data->GetUserInfo()->CopyToken(caller);
    // The same handle comes back, so the token is shared and not created anew.
    EXPECT_EQ(caller.Handle(), token.Handle());
}

TEST(UserInfoExt, AnswersFromTheTokenUnlessTheLogonSaysMore) {
    const struct {
        uid_t user;
        std::uint16_t logonFlags;
        const char16_t* name;
        bool administrator;
        bool secondFlag;
    } cases[] = {
        {0, 0, u"root", true, false},
        {Testing::kNobody, 0, u"nobody", false, false},
        {Testing::kNobody, 0x0001, u"nobody", true, false},
        {Testing::kNobody, 0x0100, u"nobody", false, true},
    };
    // Root is an administrator by its token alone. For nobody, flag 0x0001 gives the
    // administrator's answers and 0x0100 only the second flag.
    for (const auto& [user, logonFlags, name, administrator, secondFlag] : cases) {
        SCOPED_TRACE(testing::Message() << user << " " << logonFlags);
        // The questions go to a clone whose original is a temporary, already destroyed, so the
        // clone must carry both the token and the logon flags.
        const auto info =
            Connectivity::UserInfoExt(Security::CreatePosixToken(Common::Here(), {user, user}), {logonFlags}).Clone();
        const auto ask = [&](auto question) {
            // Starts as false, so a true answer must have been written by the question.
            bool answer = false;
            EXPECT_OK((*info.*question)(answer));
            return answer;
        };
        std::u16string text;
        EXPECT_OK(info->GetFirstText(text));
        EXPECT_EQ(text, name);
        EXPECT_FALSE(ask(&Core::UserInfo::GetFlagBit1));
        EXPECT_EQ(ask(&Core::UserInfo::GetFlagBit3), administrator);
        EXPECT_EQ(ask(&Core::UserInfo::GetFlagBit5), administrator);
        EXPECT_EQ(ask(&Core::UserInfo::GetSecondFlag), secondFlag);

        bool member = false;
        EXPECT_OK(info->IsMemberOf(0, member));
        // Membership follows the token only: nobody with flag 0x0001 counts as an administrator
        // above but is still not a member.
        EXPECT_EQ(member, user == 0);
    }
}

}  // namespace
}  // namespace Corvalux
