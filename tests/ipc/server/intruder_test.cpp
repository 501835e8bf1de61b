// The peer chooses its session's identifier, and these peers have learnt somebody else's.

#include <corvalux/base/thread.h>

#include "ipc/message/system_messages.h"
#include "ipc/server/running_server.h"
#include "ipc/session/sessional.h"

namespace Corvalux {
namespace {

using namespace Testing;

// Connections here share the fixture's session identifier unless a test passes another one, so
// each test differs only in who has logged in, and when.
class Intruder : public RunningServer {
protected:
    // Every route must give the same refusal. "/missing" has no handler, so its WrongSession shows
    // that the session is checked before the route is looked up: an intruder does not even learn
    // which routes exist.
    static void ExpectShutOut(Client& intruder) {
        for (const char* route : {kOpenRoute, "/session/userinfo", "/session/clear", "/session/ended",
                                  "/session/started", "/sys/connect", "/sys/disconnect", "/rpc/10/stubs", "/missing"}) {
            EXPECT_CODE(intruder.Call(route), Errors::WrongSession.code) << route;
        }
        EXPECT_CODE(intruder.CallMethod(), Errors::WrongSession.code);
        EXPECT_TRUE(intruder.replies.empty());
    }
};

// An intruder that joined as a guest before the login must fare no better than one that connects
// after it.
TEST_F(Intruder, CanNeitherUseNorEndAnotherConnectionsLogin) {
    Start();
    Client early = Connect();
    ASSERT_OK(early.Call(kOpenRoute));
    Client owner = Connect();
    ASSERT_OK(owner.LogIn(u"root"));
    // The guest's first message started the session, and the login only joined it.
    EXPECT_EQ(host.events.Take(), Started(session));

    Client late = Connect();
    for (Client* intruder : {&early, &late}) {
        ExpectShutOut(*intruder);
        // A wrong password still reaches the host's check and gets the host's refusal, but the
        // attempt must not loosen the shut-out that is checked again next.
        EXPECT_TRUE(IsRefusal(intruder->LogIn(u"root", u"guess"), kRefusedByHost));
        ExpectShutOut(*intruder);
        // Pings are answered whoever holds the session, so the refusals above are not those of a
        // dead connection.
        intruder->Peer().Send(Imp::MakePingMessage(session));
        EXPECT_TRUE(Imp::IsPongMessage(intruder->Peer().Receive()));
        intruder->HangUp();
    }

    EXPECT_EQ(owner.UserName(), u"root");
    EXPECT_OK(owner.CallMethod());
    // Two intruders have hung up by now. An event here would mean that one of them had ended the
    // owner's session or started another.
    EXPECT_TRUE(host.events.IsEmpty());
}

// The hold on a session must not depend on the host lending a session object for it.
TEST_F(Intruder, IsShutOutOfAHostWithoutSessions) {
    host.lendsSessions = false;
    Start();
    Client owner = Connect();
    ASSERT_OK(owner.LogIn(u"root"));
    Client intruder = Connect();
    ExpectShutOut(intruder);
}

// The host keeps the token after its owner has gone. A newcomer may not use it, but may log in as
// somebody else, and that login's token replaces the old one.
TEST_F(Intruder, IsShutOutOfATokenThatOutlivesItsConnection) {
    host.keepsSessions = true;
    Start();
    Client owner = Connect();
    ASSERT_OK(owner.LogIn(u"root"));
    owner.HangUp();

    Client intruder = Connect();
    ExpectShutOut(intruder);
    ASSERT_OK(intruder.LogIn(u"nobody"));
    EXPECT_EQ(intruder.UserName(), u"nobody");
    EXPECT_EQ(SessionToken().UserName(), u"nobody");
}

// Here the token comes from the host's own handler for the start of the session, not from a login,
// so the connection that caused the start gains nothing by it.
TEST_F(Intruder, IsShutOutOfATokenThatTheHostBringsBack) {
    const auto restore = [&](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn& done) {
        host.sessions.OnSessionStarted(session);
        done(Sessional::SetToken(session, &host.sessions, TokenOf(u"root"), nullptr));
    };
    ASSERT_OK(Server().SetRoute("/session/started", restore));
    Start();
    EXPECT_CODE(Connect().CallMethod(), Errors::WrongSession.code);
}

// A connection that holds the session alone may change its user, as the owner does from nobody to
// root. Once a second one holds it as root, neither may change.
TEST_F(Intruder, JoinsAHeldSessionOnlyAsTheSameUser) {
    Start();
    Client owner = Connect();
    ASSERT_OK(owner.LogIn(u"nobody"));
    ASSERT_OK(owner.LogIn(u"root"));

    Client second = Connect();
    EXPECT_TRUE(IsRefusal(second.LogIn(u"nobody"), Errors::WrongSession.code));
    EXPECT_TRUE(IsRefusal(second.LogIn(u"without a token"), Errors::WrongSession.code));
    EXPECT_TRUE(IsRefusal(second.LogInWithJwt("ann user acme 1"), Errors::WrongSession.code));
    ExpectShutOut(second);

    ASSERT_OK(second.LogIn(u"root"));
    EXPECT_OK(second.CallMethod());
    EXPECT_TRUE(IsRefusal(owner.LogIn(u"nobody"), Errors::WrongSession.code));
    EXPECT_EQ(SessionToken().UserName(), u"root");
}

// JSON Web Tokens act as the process's own user, so comparing identities alone would let anyone's
// token in. A different first or third word is refused, while a different last word, as in a
// renewed token, is accepted.
TEST_F(Intruder, JsonWebTokensAreToldApartByTheirClaims) {
    Start();
    Client owner = Connect();
    ASSERT_OK(owner.LogInWithJwt("ann user acme 1"));

    Client second = Connect();
    EXPECT_TRUE(IsRefusal(second.LogInWithJwt("bob user acme 1"), Errors::WrongSession.code));
    EXPECT_TRUE(IsRefusal(second.LogInWithJwt("ann user other 1"), Errors::WrongSession.code));
    // A ticket fetched by this process has the same identity as the web token but carries no
    // claims, so it does not match.
    EXPECT_TRUE(IsRefusal(second.LogInWithTicket(FetchTicket().ticket), Errors::WrongSession.code));
    EXPECT_OK(second.LogInWithJwt("ann user acme renewed"));
}

// The intruder stays connected after giving up its login. If root could then log in under the same
// identifier, the intruder would be sitting in root's session.
TEST_F(Intruder, CannotLieInWaitWithALoginThatItHasGivenUp) {
    Start();
    for (const char* givingUp : {"/sys/disconnect", "/session/clear"}) {
        const Common::Guid id = Common::Guid::New();
        Client intruder = Connect(id);
        ASSERT_OK(intruder.LogIn(u"nobody"));
        ASSERT_OK(intruder.Call(givingUp));
        EXPECT_TRUE(IsRefusal(Connect(id).LogIn(u"root"), Errors::WrongSession.code)) << givingUp;
    }
}

TEST_F(Intruder, HandlerDoesNotSeeALoginThatArrivesWhileItRuns) {
    Inbox<bool> handlerRuns;
    // The password check cannot finish before the slow handler has started, which puts the login
    // in the middle of the handler's run.
    host.passwords->beforeCheck = [&] { handlerRuns.Take(); };
    ASSERT_OK(Server().SetRoute("/slow", [&](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn& done) {
        handlerRuns.Put(true);
        // Nothing may happen, so there is no event to wait for.
        Common::Sleep(100);
        done(SessionToken().IsEmpty() ? Common::Success : Refusal());
    }));
    Start();
    Client owner = Connect();
    // Waiting for the login here would block for good, since its check waits for a handler that is
    // only called further down.
    const Imp::Message login = owner.Post(MakeCredMessage(session, u"root", u"secret"));
    ASSERT_OK(owner.Call(kOpenRoute));

    EXPECT_OK(Connect().Call("/slow"));
    EXPECT_OK(owner.Await(login));
}

// A guest on another connection ends the session while nobody is logged in; the owner, still
// connected, must be able to log in and call methods afterwards.
TEST_F(Intruder, EndingASessionBeforeItsLoginDoesNotSpoilTheLogin) {
    Start();
    Client owner = Connect();
    ASSERT_OK(owner.Call(kOpenRoute));
    ASSERT_OK(Connect().Call("/sys/disconnect"));

    ASSERT_OK(owner.LogIn(u"root"));
    EXPECT_OK(owner.CallMethod());
}

}  // namespace
}  // namespace Corvalux
