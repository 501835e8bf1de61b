/*
 * Logs in by ticket, password and JSON Web Token over real connections, and checks the token left
 * in the session, the error sent back and the counts of successes and failures. The host's checks,
 * roles and authorization are replaced through the fixture's `host`, before Start. Password checks
 * run on threads of their own, so tests of slow ones step them through inboxes: a check reports
 * that it has begun, then blocks until the test releases it. PasswordChecks and CheckThreads,
 * which limit and run those checks, are also tested alone.
 */
#include <pthread.h>

#include <deque>
#include <stdexcept>

#include <gmock/gmock.h>

#include <corvalux/base/text.h>
#include <corvalux/core/security/identity.h>
#include <corvalux/platform/logging.h>

#include "ipc/message/user_info_message.h"
#include "ipc/server/password_checks.h"
#include "ipc/server/running_server.h"
#include "ipc/server/server_connection.h"
#include "ipc/session/sessional.h"

namespace Corvalux {
namespace {

using namespace Testing;

class Login : public RunningServer {
protected:
    std::uint64_t Sequence(const Common::Guid& id) {
        std::uint64_t sequence = 0;
        EXPECT_OK(Sessional::GetSeq(id, &host.sessions, sequence));
        return sequence;
    }

    /// The next password check waits for `release`. `gone` hears when its thread has let go of the authenticator.
    void HoldPasswordChecks() {
        // A shared_ptr runs its deleter even when it holds null. Once this function returns, only
        // the callback and its copies keep the witness, so `gone` is filled when the last of them
        // is destroyed.
        const std::shared_ptr<void> witness(nullptr, [this](void*) { gone.Put(true); });
        // Reports before it blocks, so a test that has taken from `checking` knows that a check is
        // under way. Each check uses up one `release`.
        host.passwords->beforeCheck = [this, witness] {
            checking.Put(true);
            release.Take();
        };
    }

    Inbox<bool> checking, release, gone;
};

struct RefusesEverybody final : AuthorizationCallback {
    Common::Error Authorize(Security::Token) override {
        ++asked;
        return Refusal();
    }
    // Atomic because the server may ask on a thread other than the one that reads the count.
    std::atomic<int> asked = 0;
};

// A ticket is used up by whoever redeems it first, whether a client or the host through GetToken.
// The host's own redemption is not counted, hence one success and two failures.
TEST_F(Login, TicketIsRedeemedOnlyOnce) {
    Start();
    const Common::Guid ticket = FetchTicket().ticket;
    Client client = Connect();
    ASSERT_OK(client.LogInWithTicket(ticket));
    EXPECT_EQ(client.UserName(), Security::GetProcessToken(Common::Here()).UserName());
    // Tried from a fresh session, so that the refusal can only be about the ticket and not about a
    // session held by somebody else.
    EXPECT_TRUE(IsRefusal(Connect(Common::Guid::New()).LogInWithTicket(ticket), Errors::TicketNotFound.code));

    const Common::Guid forTheHost = FetchTicket().ticket;
    Security::Token token;
    EXPECT_OK(Server().GetToken(forTheHost, token));
    EXPECT_TRUE(Security::IsSameIdentity(token, SessionToken()));
    EXPECT_TRUE(IsRefusal(client.LogInWithTicket(forTheHost), Errors::TicketNotFound.code));
    EXPECT_EQ(Counted("OnTicket", "success"), 1);
    EXPECT_EQ(Counted("OnTicket", "fail"), 2);
}

// A refused password must leave no token behind. Sequence numbers grow from one login to the next
// across sessions, and 0 is not used for a login.
TEST_F(Login, PasswordGivesTheUsersTokenAndANewSequenceNumber) {
    Start();
    Client first = Connect();
    EXPECT_TRUE(IsRefusal(first.LogIn(u"nobody", u"wrong"), kRefusedByHost));
    EXPECT_TRUE(SessionToken().IsEmpty());
    ASSERT_OK(first.LogIn(u"nobody"));
    EXPECT_EQ(SessionToken().UserName(), u"nobody");

    const Common::Guid other = Common::Guid::New();
    Client second = Connect(other);
    ASSERT_OK(second.LogIn(u"root"));
    EXPECT_GT(Sequence(session), 0U);
    EXPECT_GT(Sequence(other), Sequence(session));
    EXPECT_EQ(Counted("OnCreds", "success"), 2);
    EXPECT_EQ(Counted("OnCreds", "fail"), 1);
}

// The session gets the process's identity, and the user named in the web token is found only in
// the payload kept beside it.
TEST_F(Login, JsonWebTokenActsAsTheProcessAndKeepsItsClaims) {
    Start();
    Client client = Connect();
    EXPECT_TRUE(IsRefusal(client.LogInWithJwt("forged"), kRefusedByHost));
    EXPECT_TRUE(IsRefusal(client.LogInWithJwt("ann agent acme 1"), Errors::JwtNotAvailableForAgents.code));
    // The role is compared with its case, so "Agent" passes where "agent" was refused.
    ASSERT_OK(client.LogInWithJwt("ann Agent acme 1"));

    Security::Token token;
    std::shared_ptr<Network::JWT::Payload> payload;
    ASSERT_OK(Sessional::GetToken(session, &host.sessions, token, payload));
    EXPECT_TRUE(Security::IsSameIdentity(token, Security::GetProcessToken(Common::Here())));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->subject, u"ann");
    EXPECT_EQ(Counted("OnJwt", "success"), 1);
    EXPECT_EQ(Counted("OnJwt", "fail"), 2);
}

// An empty request is refused for its missing payload even though the host has no check at all.
// Only a well-formed login gets as far as the error about the missing check.
TEST_F(Login, IsRefusedWhenMalformedOrWhenTheHostHasNoCheck) {
    host.passwords.reset();
    host.tokens.reset();
    Start();
    Client client = Connect();
    for (const char* route : {"/auth/ticket", "/auth/jwt", "/auth/credentials/plain"}) {
        EXPECT_TRUE(IsRefusal(client.Call(route), Imp::kNoPayloadCode)) << route;
    }
    EXPECT_TRUE(IsRefusal(client.LogIn(u"root"), Errors::AuthenticatorNotFound.code));
    EXPECT_TRUE(IsRefusal(client.LogInWithJwt("ann user acme 1"), Errors::JwtNotAvailable.code));

    // An unknown route below the login routes has an error of its own that names the route, unlike
    // the UnknownRoute given elsewhere.
    const Common::Error unknown = client.Call("/auth/credentials/plainer");
    EXPECT_CODE(unknown, Errors::RouteNotImplemented.code);
    EXPECT_EQ(unknown.Text(), u"The route '/auth/credentials/plainer' is not implemented.");
    EXPECT_TRUE(SessionToken().IsEmpty());
}

// The client sees AccessDenied, with the host's reason two causes down. A user without a token is
// refused before authorization is asked, and a web token login does not ask it, so four logins
// make only two questions.
TEST_F(Login, AuthorizationDecidesOnTicketsAndPasswords) {
    RefusesEverybody authorization;
    host.authorization = &authorization;
    Start();
    Client client = Connect();
    for (const Common::Error& result : {client.LogInWithTicket(FetchTicket().ticket), client.LogIn(u"root")}) {
        EXPECT_TRUE(IsRefusal(result, Errors::AccessDenied.code));
        EXPECT_CODE(result.Cause().Cause(), kRefusedByHost);
    }
    EXPECT_CODE(client.LogIn(u"without a token"), Errors::NoTokenOnSource.code);
    EXPECT_TRUE(SessionToken().IsEmpty());
    EXPECT_OK(client.LogInWithJwt("ann user acme 1"));
    EXPECT_EQ(authorization.asked, 2);
}

// The exception must stay within the one login: the client gets an error, and its connection goes
// on working.
TEST_F(Login, AuthenticatorThatThrowsRefusesOneLogin) {
    host.passwords->beforeCheck = [] { throw std::runtime_error("The directory is down."); };
    Start();
    Client client = Connect();
    EXPECT_CODE(client.LogIn(u"root"), kAuthenticationFailedCode);
    EXPECT_OK(client.Call(kOpenRoute));
}

TEST_F(Login, ThreadThatCannotBeStartedFailsOneRequest) {
    Start();
    Client client = Connect();
    pthread_attr_t usual, impossible;
    ASSERT_EQ(pthread_getattr_default_np(&usual), 0);
    ASSERT_EQ(pthread_getattr_default_np(&impossible), 0);
    // No thread can get a stack of 2^60 bytes, so while this is the process's default, starting a
    // thread with default attributes fails.
    ASSERT_EQ(pthread_attr_setstacksize(&impossible, std::size_t{1} << 60), 0);

    ASSERT_EQ(pthread_setattr_default_np(&impossible), 0);
    // The result is kept and checked only after the usual default is back, so that a failed
    // expectation cannot leave the process unable to start threads.
    const Common::Error starved = client.LogIn(u"root");
    ASSERT_EQ(pthread_setattr_default_np(&usual), 0);
    pthread_attr_destroy(&usual);
    pthread_attr_destroy(&impossible);

    EXPECT_TRUE(IsRefusal(starved, Common::kPosixErrorCode));
    EXPECT_OK(client.LogIn(u"root"));
}

// The limit must refuse a further login at once, without running its check, and must give the
// places back when the held checks end.
TEST_F(Login, SlowAuthenticatorHoldsOnlySoManyThreadsForOneConnection) {
    HoldPasswordChecks();
    Start();
    Client flooding = Connect();
    std::vector<Imp::Message> held;
    while (held.size() < PasswordChecks::kMaxPerConnection) {
        held.push_back(flooding.Post(MakeCredMessage(session, u"root", u"guess")));
        // Waits until this check is really running before posting the next, so the loop ends with
        // every place taken.
        checking.Take();
    }
    EXPECT_TRUE(IsRefusal(flooding.LogIn(u"root"), Common::kPosixErrorCode));

    // One release more than there are held checks: the spare one lets the final login through,
    // whose check blocks in the same way.
    for (std::size_t i = 0; i <= held.size(); ++i) {
        release.Put(true);
    }
    for (const Imp::Message& guess : held) {
        EXPECT_TRUE(IsRefusal(flooding.Await(guess), kRefusedByHost));
    }
    EXPECT_OK(flooding.LogIn(u"root"));
    // The host outlives `gone`.
    host.passwords->beforeCheck = nullptr;
}

TEST(PasswordChecks, AreLimitedAcrossConnectionsToo) {
    // Checks are counted by the connection's address, and a deque does not move its elements when
    // it grows at the end, as a vector would.
    std::deque<ServerConnection> connections;
    PasswordChecks checks;
    while (connections.size() < PasswordChecks::kMaxInAll) {
        // One check for each connection, so that only the limit on the total can be reached.
        ASSERT_TRUE(checks.Begin(&connections.emplace_back(nullptr)));
    }
    EXPECT_FALSE(checks.Begin(&connections.back()));
    // Ending one connection's check makes room for another's: the last connection may now hold
    // two.
    checks.End(&connections.front());
    EXPECT_TRUE(checks.Begin(&connections.back()));
}

// A check that blocks must not delay the next one, and Stop must neither wait for a running check
// nor cut it short.
TEST(CheckThreads, SlowCheckHoldsUpNoOtherAndStopEndsNoRunningOne) {
    const auto threads = std::make_shared<CheckThreads>();
    Inbox<pthread_t> started;
    Inbox<bool> release, finished;
    const auto check = [&] {
        started.Put(pthread_self());
        release.Take();
        finished.Put(true);
    };
    // Each check keeps its thread until it is released, so two at once take two threads; the second round may reuse
    // them.
    for (int round = 0; round < 2; ++round) {
        ASSERT_OK(threads->Run(check));
        ASSERT_OK(threads->Run(check));
        const pthread_t first = started.Take();
        const pthread_t second = started.Take();
        // Both checks have started and neither has been released, so they can only be on two
        // threads.
        EXPECT_FALSE(pthread_equal(first, second));
        EXPECT_FALSE(pthread_equal(first, pthread_self()));
        release.Put(true);
        release.Put(true);
        finished.Take();
        finished.Take();
    }

    ASSERT_OK(threads->Run(check));
    started.Take();
    threads->Stop();
    release.Put(true);
    // Besides showing that the check ran to its end, this wait keeps the test from returning while
    // the check still uses its local variables.
    EXPECT_TRUE(finished.Take());
}

// The host keeps its sessions here, so a token set too late would remain and be seen by the next
// connection with the same identifier.
TEST_F(Login, CheckThatOutlivesItsConnectionLeavesNothingBehind) {
    host.keepsSessions = true;
    HoldPasswordChecks();
    Start();
    Client client = Connect();
    client.Post(MakeCredMessage(session, u"root", u"secret"));
    checking.Take();
    client.HangUp();
    EXPECT_EQ(host.events.Take(), Started(session));
    EXPECT_EQ(host.events.Take(), Closed(session));

    // The host lets go of the authenticator first, so that `gone` waits only for the check's
    // thread to do the same.
    host.passwords.reset();
    release.Put(true);
    gone.Take();
    EXPECT_TRUE(host.events.IsEmpty());
    EXPECT_TRUE(SessionToken().IsEmpty());
    EXPECT_CODE(Connect().Call("/session/userinfo"), Errors::NoToken.code);
}

// Destroying the server does not wait for the blocked check. When the check ends with a correct
// password, it must neither ask for authorization nor create a session, since the host's objects
// may be gone by then.
TEST_F(Login, CheckThatOutlivesTheServerTouchesNothingOfTheHosts) {
    RefusesEverybody authorization;
    host.authorization = &authorization;
    HoldPasswordChecks();
    Start();
    Client client = Connect();
    client.Post(MakeCredMessage(session, u"root", u"secret"));
    checking.Take();

    DestroyServer();
    host.passwords.reset();
    release.Put(true);
    gone.Take();
    EXPECT_EQ(authorization.asked, 0);
    EXPECT_EQ(host.sessions.SessionCount(), 0U);
}

// Each secret takes part in a refused login, where it could slip into a message: a wrong password,
// the subject of an agent's web token and a ticket that was never issued.
TEST_F(Login, SecretsShowInNoErrorAndNoLog) {
    const auto said = std::make_shared<Inbox<std::string>>();
    Logging_SetSink([said](const Logging::Record& record) { said->Put(std::string(record.text)); });
    Start();
    const Common::Guid ticket = Common::Guid::New();
    Client client = Connect();
    // The errors go into the same inbox as the log lines, so one loop checks both.
    said->Put(Describe(client.LogIn(u"root", u"swordfish")));
    said->Put(Describe(client.LogInWithJwt("swordfish agent acme 1")));
    said->Put(Describe(client.LogInWithTicket(ticket)));
    client.HangUp();
    // Stopped while the sink is still in place, so that what the server logs on its way down is
    // searched too.
    Server().Stop();
    Logging_SetSink({});

    while (!said->IsEmpty()) {
        using testing::HasSubstr;
        EXPECT_THAT(said->Take(), Not(AnyOf(HasSubstr("swordfish"), HasSubstr(ticket.ToString()))));
    }
}

TEST_F(Login, UserInfoLastsFromTheLoginUntilTheSessionIsCleared) {
    Start();
    Client client = Connect();
    EXPECT_CODE(client.Call("/session/userinfo"), Errors::NoToken.code);
    ASSERT_OK(client.LogIn(u"root"));
    const UserInfo root = client.AskUserInfo();
    EXPECT_EQ(root.fullName, TokenOf(u"root").FullName());
    EXPECT_TRUE(root.administrator);
    // Without a role manager, root's rights have nothing but the two invert flags set.
    EXPECT_EQ(root.rights, (SessionUserInfo{.invertPairs = true, .invertIdentifiers = true}));

    EXPECT_OK(client.Call("/session/clear"));
    EXPECT_CODE(client.Call("/session/userinfo"), Errors::NoToken.code);
    EXPECT_CODE(client.CallMethod(), Errors::SessionDataUnavailable.code);
    EXPECT_EQ(host.events.Take(), Started(session));
    // Clearing the session takes its token away, but the host is not told that the session has
    // closed.
    EXPECT_TRUE(host.events.IsEmpty());

    // The end of the session is counted by the time Stop returns, so the counts are read after it.
    // The two failures are the questions before the login and after the clearing.
    Server().Stop();
    EXPECT_EQ(Counted("OnUserInfo", "success"), 1);
    EXPECT_EQ(Counted("OnUserInfo", "fail"), 2);
    for (const char* handler : {"OnSessionStarted", "OnClearSession", "OnSessionEnded"}) {
        EXPECT_EQ(Counted(handler, "success"), 1) << handler;
    }
}

// With a role manager, its answer replaces the default rights.
TEST_F(Login, RoleManagerStatesTheRightsAndGrantsNoneWhenItFails) {
    struct Roles final : RoleManager {
        SessionUserInfo GetUserInfo(Security::Token token) override {
            if (token.UserName() != u"nobody") {
                throw Refusal();
            }
            return {.pairs = {{"files", "read"}}};
        }
    } roles;
    host.roles = &roles;
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogIn(u"nobody"));
    const UserInfo nobody = client.AskUserInfo();
    EXPECT_FALSE(nobody.administrator);
    EXPECT_EQ(nobody.rights, (SessionUserInfo{.pairs = {{"files", "read"}}}));
    ASSERT_OK(client.LogIn(u"root"));
    // The manager throws for root, and the client gets empty rights. Falling back on the default
    // here would hand root the inverted flags.
    EXPECT_EQ(client.AskUserInfo().rights, SessionUserInfo());
}

}  // namespace
}  // namespace Corvalux
