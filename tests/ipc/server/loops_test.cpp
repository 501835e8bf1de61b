// A server whose connections are spread over two loops: 127.0.0.1 is accepted on one and ::1 on the other.

#include <corvalux/ipc/rpc/cancellation.h>
#include <corvalux/ipc/rpc/operational_context.h>

#include "ipc/message/auth_messages.h"
#include "ipc/rpc/admission_step.h"
#include "ipc/server/running_server.h"
#include "ipc/session/sessional.h"
#include "ipc/transport/api.h"
#include "support/reserved_port.h"
#include "support/usage.h"

namespace Corvalux {
namespace {

using namespace Testing;

class TwoLoops : public RunningServer {
protected:
    // Once for the binary: a loop cannot be taken back, and no test here minds the second.
    static void SetUpTestSuite() { ASSERT_OK(Libevent::Api::Instance()->StartLoops(1)); }

    TwoLoops() {
        config.listeners["imp"].ipv6 = true;
        config.listeners["imp"].port = port_.Port();
    }

    void SetUp() override {
        if (ReservedPort(Socket::Address::LoopbackIPv6(0)).Port() == 0) {
            GTEST_SKIP() << "This machine has no ::1.";
        }
        Start();
        SetSlowRoute();
    }

    Client OnFirstLoop(const Common::Guid& id) { return Client(Socket::Address::LoopbackIPv4(port_.Port()), id); }
    Client OnSecondLoop(const Common::Guid& id) { return Client(Socket::Address::LoopbackIPv6(port_.Port()), id); }

    /// A test that fails must not leave the slow route running, or the server would never stop.
    void TearDown() override {
        release.Put(true);
        DestroyServer();
    }

    /// Sends the guest's request to the slow route, and returns it once its handler runs.
    Imp::Message BlockGuest(Client& guest, const Common::Guid& id) {
        const Imp::Message request = guest.Post(Imp::Message("/slow", id));
        running.Take();
        return request;
    }

    /// Runs until the test releases it, and succeeds if it has seen no token in its session.
    void SetSlowRoute() {
        ASSERT_OK(Server().SetRoute("/slow",
                                    [this](const Imp::Message& request, const Imp::SendFn&, const Imp::DoneFn& done) {
                                        running.Put(true);
                                        release.Take();
                                        done(SeesNoToken(request.Session()) ? Common::Success : Refusal());
                                    }));
    }

    /// A session that has ended meanwhile, as it may once its other connection has gone, holds no token either.
    bool SeesNoToken(const Common::Guid& id) {
        Security::Token token;
        std::shared_ptr<Network::JWT::Payload> payload;
        return Sessional::GetToken(id, &host.sessions, token, payload) || token.IsEmpty();
    }

    Inbox<bool> running, release;

private:
    // On every address of both families: a port held on ::1 alone may be another process's on 127.0.0.1.
    const ReservedPort port_;
};

TEST_F(TwoLoops, SlowHandlerOfAGuestHoldsUpNeitherItsSessionNorAnotherLoop) {
    Client slow = OnFirstLoop(session);
    const Imp::Message request = BlockGuest(slow, session);

    // Without a login between them, connections of one session do not wait for each other's handlers.
    Client sibling = OnSecondLoop(session);
    EXPECT_OK(sibling.Call(kOpenRoute));
    Client stranger = OnSecondLoop(Common::Guid::New());
    EXPECT_OK(stranger.Call(kOpenRoute));

    release.Put(true);
    EXPECT_OK(slow.Await(request));
}

TEST_F(TwoLoops, LoginWaitsForTheGuestsThatRunWithoutHoldingUpAnotherLoop) {
    Client slow = OnFirstLoop(session);
    const Imp::Message request = BlockGuest(slow, session);

    // The password is checked, and the login waits, on a thread of its own.
    Inbox<bool> checked;
    host.passwords->beforeCheck = [&] { checked.Put(true); };
    Client owner = OnSecondLoop(session);
    const Imp::Message login = owner.Post(MakeCredMessage(session, u"root", u"secret"));
    checked.Take();
    Client stranger = OnSecondLoop(Common::Guid::New());
    EXPECT_OK(stranger.Call(kOpenRoute));

    // The guest's handler looks at its session after the login has had every chance to slip in.
    release.Put(true);
    EXPECT_OK(slow.Await(request));
    EXPECT_OK(owner.Await(login));
    EXPECT_EQ(owner.UserName(), u"root");
    EXPECT_CODE(slow.Call(kOpenRoute), Errors::WrongSession.code);
}

TEST_F(TwoLoops, TicketOrJwtLoginWaitsForTheGuestsThatRunWithoutHoldingUpItsLoop) {
    for (const bool byTicket : {true, false}) {
        SCOPED_TRACE(byTicket ? "ticket" : "JSON Web Token");
        const Common::Guid id = Common::Guid::New();
        Client slow = OnFirstLoop(id);
        const Imp::Message request = BlockGuest(slow, id);

        // The login waits on a thread of its own, while its loop goes on with the next messages of every connection.
        Client owner = OnSecondLoop(id);
        const Imp::Message login =
            owner.Post(byTicket ? MakeTicketMessage(id, FetchTicket().ticket) : MakeJwtMessage(id, "ann user acme 1"));
        EXPECT_OK(owner.Call(kOpenRoute));
        Client stranger = OnSecondLoop(Common::Guid::New());
        EXPECT_OK(stranger.Call(kOpenRoute));

        release.Put(true);
        EXPECT_OK(slow.Await(request));
        EXPECT_OK(owner.Await(login));
        EXPECT_FALSE(owner.UserName().empty());
        EXPECT_CODE(slow.Call(kOpenRoute), Errors::WrongSession.code);
    }
}

TEST_F(TwoLoops, LoginWhoseConnectionClosesWhileItWaitsGivesUpAndLeavesNoTokenBehind) {
    Client slow = OnFirstLoop(session);
    const Imp::Message request = BlockGuest(slow, session);

    Client owner = OnSecondLoop(session);
    owner.Post(MakeJwtMessage(session, "ann user acme 1"));
    // The loop takes the connection's messages in order, so the login now waits for the guest.
    ASSERT_OK(owner.Call(kOpenRoute));
    owner.HangUp();
    // The server hears of the hang-up in its own time; the guest may end only once the login has given up.
    ASSERT_TRUE(Eventually([&] { return Counted("OnJwt", "fail") == 1; })) << "the login still waits for the guest";

    // The guest still binds the session, so it goes on; the login has given up and made no holder.
    release.Put(true);
    EXPECT_OK(slow.Await(request));
    EXPECT_CODE(slow.Call("/session/userinfo"), Errors::NoToken.code);
    EXPECT_OK(slow.Call(kOpenRoute));
    slow.HangUp();
    for (const std::string& event : {Started(session), Closed(session)}) {
        EXPECT_EQ(host.events.Take(), event);
    }
}

/// A call's cancel handler, which tells the test what it hears.
class Hearing final : public Core::CancelHandler {
public:
    explicit Hearing(std::shared_ptr<Inbox<std::string>> heard) : heard_(std::move(heard)) {}

    Common::Error OnCancel(const Common::Error&) override {
        heard_->Put("cancel");
        return Common::Success;
    }
    Common::Error OnSessionClosed() override {
        heard_->Put("closed");
        return Common::Success;
    }

private:
    const std::shared_ptr<Inbox<std::string>> heard_;
};

TEST_F(TwoLoops, AnEndFromAnotherHolderWhileACallIsOnItsWayInReachesItsRoutine) {
    // The routine may outlive a test that fails, and then gives up soon.
    const auto heard = std::make_shared<Inbox<std::string>>();
    const auto finish = std::make_shared<Inbox<bool>>();
    method = [heard, finish] {
        Core::GetOperationalContextAccessor().GetContext()->SetCancelHandler(std::make_shared<Hearing>(heard));
        finish->Take(std::chrono::seconds(5), "the test to let the routine finish");
        return std::string("reply");
    };
    for (const char* end : {"/sys/disconnect", "/session/clear"}) {
        SCOPED_TRACE(end);
        const Common::Guid id = Common::Guid::New();
        Client ending = OnFirstLoop(id);
        Client calling = OnSecondLoop(id);
        ASSERT_OK(ending.LogIn(u"root"));
        ASSERT_OK(calling.LogIn(u"root"));

        // The calling connection's loop holds its request between admission and entry while the other loop ends the
        // session.
        Inbox<bool> admitted, entering;
        struct Unhooking {
            ~Unhooking() { Detail::SetAdmissionHook({}); }
        } const unhooking;
        Detail::SetAdmissionHook([&admitted, &entering, id](const CallId& call) {
            if (call.session == id) {
                admitted.Put(true);
                entering.Take(std::chrono::seconds(5), "the test to let the request enter");
            }
        });
        const Imp::Message request = calling.PostMethod();
        admitted.Take(std::chrono::seconds(5), "the request to be admitted");
        EXPECT_OK(ending.Call(end));
        entering.Put(true);

        EXPECT_EQ(heard->Take(std::chrono::seconds(5), "the routine to hear of the end"), "closed");
        finish->Put(true);
        EXPECT_OK(calling.Await(request));
        EXPECT_TRUE(heard->IsEmpty());
    }
}

}  // namespace
}  // namespace Corvalux
