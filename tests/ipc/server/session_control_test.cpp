/*
 * Tests how connections bind to sessions: which message starts one, which connections keep it
 * alive, and when the host hears of its end. The host puts what it hears into `host.events`, and
 * tests take the entries in order, so an event that is missing, extra or early shows up as a
 * mismatch or as a queue that is not empty. Several connections may share the fixture's `session`,
 * while a new Guid gives a connection a session of its own. Some tests use
 * `host.lender.beforeFind` to pause or throw inside the host's session look-up.
 */
#include <atomic>
#include <stdexcept>
#include <thread>

#include "ipc/message/auth_messages.h"
#include "ipc/message/system_messages.h"
#include "ipc/server/running_server.h"

namespace Corvalux {
namespace {

using namespace Testing;
using SessionBinding = RunningServer;

TEST_F(SessionBinding, FirstMessageStartsTheSessionAndTheCloseEndsIt) {
    ASSERT_OK(Server().SetRoute("/note", [&](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn& done) {
        host.events.Put("handled");
        done(Common::Success);
    }));
    Start();
    // A connection that closes without a message starts no session, so it leaves no event ahead of
    // those expected below.
    Connect().HangUp();
    Client client = Connect();
    EXPECT_OK(client.Call("/note"));
    EXPECT_CODE(client.Call(Imp::Message("/note", Common::Guid::New())), Errors::WrongSession.code);
    EXPECT_CODE(client.Call("/missing"), Errors::UnknownRoute.code);
    client.HangUp();

    // "handled" appears once, although two messages went to the route: the one under a foreign
    // identifier was refused before it reached the handler.
    for (const std::string& event : {Started(session), std::string("handled"), Closed(session)}) {
        EXPECT_EQ(host.events.Take(), event);
    }
    EXPECT_EQ(host.sessions.SessionCount(), 0U);
}

TEST_F(SessionBinding, DisconnectEndsTheSessionButLeavesTheConnectionBound) {
    Start();
    Client client = Connect();
    EXPECT_OK(client.Call("/sys/disconnect"));
    // The connection is still served, but this call starts no new session; otherwise a second
    // start would follow in the events.
    EXPECT_OK(client.Call(kOpenRoute));
    EXPECT_CODE(client.Call(Imp::Message(kOpenRoute, Common::Guid::New())), Errors::WrongSession.code);
    client.HangUp();

    // The session has ended already, and the host never hears of an end without a start.
    for (const std::string& event : {Started(session), Closed(session)}) {
        EXPECT_EQ(host.events.Take(), event);
    }
    Connect().HangUp();
    EXPECT_TRUE(host.events.IsEmpty());
}

TEST_F(SessionBinding, LoginAfterADisconnectStartsTheNextSession) {
    Start();
    // Whether or not the host drops a session at its end, the next login has one in which to keep its token.
    for (const bool keepsSessions : {false, true}) {
        SCOPED_TRACE(keepsSessions ? "keeps its sessions" : "drops its sessions");
        host.keepsSessions = keepsSessions;
        Client client = Connect();
        ASSERT_OK(client.LogIn(u"nobody"));
        ASSERT_OK(client.Call("/sys/disconnect"));
        // The connection is a guest again after the disconnect, so the token of the first login
        // must not be found.
        EXPECT_CODE(client.Call("/session/userinfo"), Errors::NoToken.code);
        ASSERT_OK(client.LogIn(u"root"));
        EXPECT_EQ(client.UserName(), u"root");
        EXPECT_OK(client.CallMethod());
        client.HangUp();

        // Two logins with an end after each make two pairs: the disconnect closes the first
        // session and the hang-up the second.
        for (const std::string& event : {Started(session), Closed(session), Started(session), Closed(session)}) {
            EXPECT_EQ(host.events.Take(), event);
        }
        EXPECT_TRUE(host.events.IsEmpty());
        host.sessions.RemoveSession(Common::Here(), session);
    }
}

TEST_F(SessionBinding, SessionLastsUntilItsLastHolderHasGone) {
    Start();
    // A client that connects again under its session before the server has seen its old socket die.
    Client old = Connect();
    ASSERT_OK(old.LogIn(u"root"));
    Client again = Connect();
    ASSERT_OK(again.LogIn(u"root"));
    old.HangUp();
    EXPECT_EQ(again.UserName(), u"root");
    EXPECT_OK(again.CallMethod());
    // Two logins under one session announce a single start, and the first hang-up announces no end
    // because `again` still holds it.
    EXPECT_EQ(host.events.Take(), Started(session));
    EXPECT_TRUE(host.events.IsEmpty());

    again.HangUp();
    EXPECT_EQ(host.events.Take(), Closed(session));
    EXPECT_EQ(host.sessions.SessionCount(), 0U);
}

TEST_F(SessionBinding, EndThatCameDuringAnotherLoginIsAnnouncedWhenThatLoginKeepsNoHolder) {
    Start();
    Client first = Connect();
    ASSERT_OK(first.LogIn(u"root"));
    EXPECT_EQ(host.events.Take(), Started(session));

    // The second login of the same user stops in its token store, while both connections go.
    std::atomic<bool> pauses = true;
    Inbox<bool> storing, resume;
    host.lender.beforeFind = [&] {
        // Only the first look-up pauses. Later ones, such as those for other clients, must pass or
        // the test would hang.
        if (pauses.exchange(false)) {
            storing.Put(true);
            resume.Take();
        }
    };
    Client second = Connect();
    // Posted without waiting for the answer, since the login cannot finish until the test resumes
    // it.
    second.Post(MakeCredMessage(session, u"root", u"secret"));
    storing.Take();
    first.HangUp();
    second.HangUp();
    // The one loop has seen both closes once it answers somebody else.
    const Common::Guid other = Common::Guid::New();
    Client stranger = Connect(other);
    ASSERT_OK(stranger.Call(kOpenRoute));
    // The next event is the stranger's start, so the end of `session` has not been announced while
    // the login is still storing. The answer also shows that the paused store does not block the
    // loop.
    EXPECT_EQ(host.events.Take(), Started(other));
    resume.Put(true);

    // Both connections have gone, so the resumed login keeps no holder and the delayed end is due
    // now.
    EXPECT_EQ(host.events.Take(), Closed(session));
    EXPECT_EQ(host.sessions.FindSession(Common::Here(), session), nullptr);
    EXPECT_OK(Connect().Call(kOpenRoute));
    // The closes to come must not find the hook's state gone.
    DestroyServer();
}

TEST_F(SessionBinding, SessionManagerThatThrowsRefusesGuestsAndHoldsUpNoLogin) {
    std::atomic<bool> armed = true, throws = false;
    host.lender.beforeFind = [&] {
        if (throws) {
            throw std::runtime_error("no");
        }
    };
    // From the first start on, so that the guest's look for a token that came with the start throws.
    ASSERT_OK(
        Server().SetRoute("/session/started", [&](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn& done) {
            // This route takes the place of the host's own start handler, so it has to register
            // the session itself.
            host.sessions.OnSessionStarted(session);
            // armed is true only at the first start, so look-ups begin to throw there, and a later
            // start switches them off.
            throws = armed.exchange(false);
            done(Common::Success);
        }));
    Start();
    Client guest = Connect();
    // What the host throws counts as a token held: the guest is refused, and its close ends nothing.
    EXPECT_CODE(guest.Call(kOpenRoute), Errors::WrongSession.code);
    guest.HangUp();

    throws = false;
    Client owner = Connect();
    ASSERT_OK(owner.LogIn(u"root"));
    EXPECT_OK(owner.CallMethod());
    // The hook and the route refer to this test's local flags, so the server must go before they
    // do.
    DestroyServer();
}

TEST_F(SessionBinding, NewcomerWhoJoinsAfterAnEndHasTheStartAnnounced) {
    host.keepsSessions = true;
    Start();
    Client holder = Connect();
    ASSERT_OK(holder.LogIn(u"root"));
    Client ender = Connect();
    ASSERT_OK(ender.LogIn(u"root"));
    ASSERT_OK(ender.Call("/sys/disconnect"));
    ender.HangUp();

    // The newcomer may well take the place in memory of the connection that ended the session.
    for (int round = 0; round < 3; ++round) {
        Client newcomer = Connect();
        // `holder` has stayed connected since before the first end, so the session never lacks a
        // holder. The start must be announced all the same, because the last one has been followed
        // by an end.
        ASSERT_OK(newcomer.LogIn(u"root"));
        ASSERT_OK(newcomer.Call("/sys/disconnect"));
        newcomer.HangUp();
    }
    // The first pair comes from `holder` and `ender` together, and each of the three rounds adds
    // one, which makes 1 + 3 = 4 pairs.
    for (const std::string& event : {Started(session), Closed(session), Started(session), Closed(session),
                                     Started(session), Closed(session), Started(session), Closed(session)}) {
        EXPECT_EQ(host.events.Take(), event);
    }
}

TEST_F(SessionBinding, PeerCannotAnnounceTheStartOrEndOfASession) {
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogIn(u"root"));
    for (const char* announcement : {"/session/started", "/session/ended"}) {
        SCOPED_TRACE(announcement);
        // The host's handlers for these routes are for the server to call; a message from a peer
        // gets the same answer as an unknown route.
        EXPECT_CODE(client.Call(announcement), Errors::UnknownRoute.code);
    }
    EXPECT_EQ(client.UserName(), u"root");
    EXPECT_OK(client.CallMethod());
    client.HangUp();

    for (const std::string& event : {Started(session), Closed(session)}) {
        EXPECT_EQ(host.events.Take(), event);
    }
    EXPECT_TRUE(host.events.IsEmpty());
}

TEST_F(SessionBinding, ZeroIdentifierNeverBindsAndTakesNoLogin) {
    Start();
    // A default-constructed Guid is all zeros.
    const Common::Guid zero;
    Client client = Connect(zero);
    EXPECT_OK(client.Call(kOpenRoute));
    EXPECT_TRUE(IsRefusal(client.LogIn(u"root"), Errors::WrongSession.code));
    EXPECT_TRUE(IsRefusal(client.LogInWithJwt("ann user acme 1"), Errors::WrongSession.code));
    client.HangUp();
    Server().Stop();

    // The open call and the two refused logins each announce a start, because the connection is
    // never bound and every message looks like its first. No end follows any of them.
    for (int message = 0; message < 3; ++message) {
        EXPECT_EQ(host.events.Take(), Started(zero));
    }
    EXPECT_TRUE(host.events.IsEmpty());
    EXPECT_EQ(host.sessions.SessionCount(), 0U);
}

TEST_F(SessionBinding, GarbageEndsTheSessionLikeAnyOtherClose) {
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogIn(u"root"));
    // The client does not hang up here, so the end that follows comes from the server's own close.
    client.Peer().Write(Common::AsBytes("This is no packet prefix at all."));
    EXPECT_EQ(host.events.Take(), Started(session));
    EXPECT_EQ(host.events.Take(), Closed(session));

    // Another account can log in under the same session, which shows that nothing of root's hold
    // is left.
    EXPECT_OK(Connect().LogIn(u"nobody"));
}

TEST_F(SessionBinding, HostsHandlerThatThrowsHarmsNobodyElse) {
    const auto fail = [](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn&) {
        throw std::runtime_error("no");
    };
    for (const char* route : {"/session/started", "/session/ended", "/throws"}) {
        ASSERT_OK(Server().SetRoute(route, fail));
    }
    Start();
    Client client = Connect();
    // As the first message it also sets off the start handler, which throws too. The caller must
    // still get an error and not wait for a done() that never comes.
    EXPECT_TRUE(client.Call("/throws"));
    EXPECT_OK(client.Call(kOpenRoute));
    // The stop ends the session, so the throwing end handler runs here and must not make the stop
    // fail.
    EXPECT_OK(Server().Stop());
    EXPECT_TRUE(client.IsClosedByServer());
}

TEST_F(SessionBinding, RoutesMayChangeWhileMessagesArrive) {
    Start();
    std::atomic<bool> finished = false;
    std::thread changer([&] {
        while (!finished) {
            const auto state = std::make_shared<Common::Error>();
            // The handler shares ownership of `state` and reads it when called, so one that was
            // destroyed during a call would read freed memory.
            EXPECT_OK(Server().SetRoute("/changing/*", [state](const Imp::Message&, const Imp::SendFn&,
                                                               const Imp::DoneFn& done) { done(*state); }));
            // An empty function removes the route.
            EXPECT_OK(Server().SetRoute("/changing/*", {}));
        }
    });
    Client client = Connect();
    for (int round = 0; round < 300; ++round) {
        const Common::Error result = client.Call("/changing/route");
        // A call finds the route either set, which gives the default Error and so success, or
        // removed. No other result is allowed.
        EXPECT_TRUE(!result || result.Code() == Errors::UnknownRoute.code);
    }
    // The thread runs until it sees this flag, and it must be joined before `changer` and
    // `finished` go out of scope.
    finished = true;
    changer.join();
}

}  // namespace
}  // namespace Corvalux
