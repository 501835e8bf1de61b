// How a session's end meets what is under way: a login that stores, and calls that run.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <corvalux/ipc/rpc/cancellation.h>
#include <corvalux/ipc/rpc/operational_context.h>

#include "ipc/message/auth_messages.h"
#include "ipc/message/rpc_messages.h"
#include "ipc/server/running_server.h"
#include "ipc/session/sessional.h"

namespace Corvalux {
namespace {

using namespace Testing;

/// What happens at once, or not at all.
constexpr std::chrono::seconds kBrief{5};

class SessionEnd : public RunningServer {
protected:
    /// From the password check on, the login's store meets `onFind` at its second look-up of the host's session,
    /// after it has put the token there.
    void HookTheStore(std::function<void()> onFind) {
        host.passwords->beforeCheck = [this] {
            int disarmed = -1;
            finds_.compare_exchange_strong(disarmed, 0);
        };
        host.lender.beforeFind = [this, onFind = std::move(onFind)] {
            if (finds_ >= 0 && ++finds_ == 2) {
                onFind();
            }
        };
    }

    /// Holds the store until the test resumes it.
    void PauseTheStore() {
        HookTheStore([this] {
            storing.Put(true);
            resume.Take();
        });
    }

    /// The next that the host has heard of the session, among the others.
    std::string NextOf(const Common::Guid& id) {
        for (;;) {
            std::string event = host.events.Take(kBrief, "the host to hear of the session");
            if (event.ends_with(id.ToString())) {
                return event;
            }
        }
    }

    /// The one loop has dealt with what came before once it answers somebody else.
    void AwaitTheLoop() { ASSERT_OK(Connect(Common::Guid::New()).Call(kOpenRoute)); }

    void TearDown() override {
        resume.Put(true);
        DestroyServer();
    }

    Inbox<bool> storing, resume;
    /// Of a call: its routine runs, the end has come, and the routine may finish. They outlive the routine.
    Inbox<bool> running, ended, finish, returned;

private:
    std::atomic<int> finds_{-1};
};

TEST_F(SessionEnd, CloseDuringALoginsStoreEndsTheSessionAndLeavesNoToken) {
    host.keepsSessions = true;
    PauseTheStore();
    Start();
    Client client = Connect();
    client.Post(MakeCredMessage(session, u"root", u"secret"));
    storing.Take();
    client.HangUp();
    AwaitTheLoop();
    resume.Put(true);

    for (const std::string& event : {Started(session), Closed(session)}) {
        EXPECT_EQ(NextOf(session), event);
    }
    // What the login stored has gone, so nobody holds the session, and somebody else may log in.
    Client newcomer = Connect();
    ASSERT_OK(newcomer.LogIn(u"nobody"));
    EXPECT_EQ(newcomer.UserName(), u"nobody");
    EXPECT_EQ(NextOf(session), Started(session));
}

TEST_F(SessionEnd, HandlersOfAHolderFindNoTokenOnceAnotherConnectionClearsOrEndsTheSession) {
    const auto findsToken = [this](const Imp::Message& request, const Imp::SendFn&, const Imp::DoneFn& done) {
        Security::Token token;
        std::shared_ptr<Network::JWT::Payload> payload;
        const Common::Error unavailable = Sessional::GetToken(request.Session(), &host.sessions, token, payload);
        done(unavailable || token.IsEmpty() ? Refusal() : Common::Success);
    };
    ASSERT_OK(Server().SetRoute("/caller", findsToken));
    Start();
    // After a clear the host has no session until the next start, so only an end lets the holder log in afresh.
    const std::pair<const char*, bool> ends[] = {{"/session/clear", false}, {"/sys/disconnect", true}};
    for (const auto& [end, logsInAfresh] : ends) {
        SCOPED_TRACE(end);
        const Common::Guid id = Common::Guid::New();
        Client holder = Connect(id);
        Client other = Connect(id);
        ASSERT_OK(holder.LogIn(u"root"));
        ASSERT_OK(other.LogIn(u"root"));
        for (int request = 0; request < 3; ++request) {
            ASSERT_OK(holder.Call("/caller"));
        }

        ASSERT_OK(other.Call(end));
        EXPECT_CODE(holder.Call("/caller"), Refusal().Code());
        if (logsInAfresh) {
            ASSERT_OK(holder.LogIn(u"root"));
            EXPECT_OK(holder.Call("/caller"));
        }
    }
}

TEST_F(SessionEnd, DisconnectDuringAnotherLoginEndsTheSessionForAllItsHolders) {
    Start();
    Client holder = Connect();
    ASSERT_OK(holder.LogIn(u"root"));
    PauseTheStore();
    Client other = Connect();
    const Imp::Message login = other.Post(MakeCredMessage(session, u"root", u"secret"));
    storing.Take();
    const Imp::Message disconnect = holder.Post(Imp::Message("/sys/disconnect", session));
    AwaitTheLoop();
    resume.Put(true);

    // The disconnect is answered once the other login is gone, and the session with it.
    EXPECT_TRUE(IsRefusal(other.Await(login), Errors::SessionExpired.code));
    EXPECT_OK(holder.Await(disconnect));
    for (const std::string& event : {Started(session), Closed(session)}) {
        EXPECT_EQ(NextOf(session), event);
    }
    EXPECT_CODE(holder.Call("/session/userinfo"), Errors::NoToken.code);
    // The holder still holds, as somebody whom the session no longer knows.
    EXPECT_CODE(other.Call("/session/userinfo"), Errors::WrongSession.code);
}

TEST_F(SessionEnd, SessionManagerThatThrowsDuringAStoreLeavesNothingAndTheLoginIsRefused) {
    Start();
    HookTheStore([] { throw std::runtime_error("The session manager is out of order."); });
    Client client = Connect();
    const Common::Error refused = client.LogIn(u"root");
    ASSERT_TRUE(HasCode(refused, 0x00030068));
    EXPECT_TRUE(refused.Cause());

    // Nothing of the login is left, and the connection is still a guest that may log in.
    EXPECT_CODE(client.Call("/session/userinfo"), Errors::NoToken.code);
    EXPECT_TRUE(SessionToken().IsEmpty());
    EXPECT_OK(client.Call(kOpenRoute));
    ASSERT_OK(client.LogIn(u"root"));
    EXPECT_OK(client.CallMethod());
}

/// A call's cancel handler, which tells the test what it hears.
class Listening final : public Core::CancelHandler {
public:
    Common::Error OnCancel(const Common::Error&) override {
        heard.Put("cancel");
        return Common::Success;
    }
    Common::Error OnSessionClosed() override {
        heard.Put("closed");
        return Common::Success;
    }

    Inbox<std::string> heard;
};

/// Each way in which a session's calls under way meet its end.
enum class End { Clear, Disconnect, Close, Stop };

struct Ending {
    const char* name;
    End end;
};

const Ending kEndings[] = {
    {"/session/clear", End::Clear}, {"/sys/disconnect", End::Disconnect}, {"close", End::Close}, {"stop", End::Stop}};

TEST_F(SessionEnd, EveryEndReachesTheCallsUnderWayWhetherTheirHandlersCameBeforeOrAfter) {
    std::shared_ptr<Listening> listening;
    bool registersFirst = false;
    // The method stays the same, since a routine may still be on its way out when the next case begins.
    method = [this, &listening, &registersFirst]() -> std::string {
        const std::shared_ptr<Listening> heard = listening;
        const bool first = registersFirst;
        struct Returning {
            Inbox<bool>& returned;
            ~Returning() { returned.Put(true); }
        } const returning{returned};
        Core::OperationalContext* const context = Core::GetOperationalContextAccessor().GetContext();
        if (first) {
            context->SetCancelHandler(heard);
        }
        running.Put(true);
        if (!first) {
            ended.Take();
            context->SetCancelHandler(heard);
        }
        finish.Take();
        throw Errors::SessionExpired(Common::Here());
    };
    // The stop looks up the session of each call that it tells, and then waits for the call.
    std::atomic<bool> stopping = false;
    Inbox<bool> toldByTheStop;
    host.lender.beforeFind = [&] {
        if (stopping.exchange(false)) {
            toldByTheStop.Put(true);
        }
    };
    Start();
    for (const Ending& ending : kEndings) {
        for (const bool handlerFirst : {true, false}) {
            SCOPED_TRACE(std::string(ending.name) + (handlerFirst ? ", handler first" : ", end first"));
            const Common::Guid id = Common::Guid::New();
            const Common::Guid call = Common::Guid::New();
            listening = std::make_shared<Listening>();
            registersFirst = handlerFirst;

            Client holder = Connect(id);
            ASSERT_OK(holder.LogIn(u"root"));
            const Imp::Message request =
                holder.Post(MakeRpc10ReqMessage(id, call, 1, 1, 1, Imp::BufferRef::Copy(Common::AsBytes("arguments"))));
            running.Take();
            std::jthread stopper;
            switch (ending.end) {
            case End::Clear:
                ASSERT_OK(holder.Call("/session/clear"));
                break;
            case End::Disconnect:
                ASSERT_OK(holder.Call("/sys/disconnect"));
                break;
            case End::Close:
                holder.HangUp();
                AwaitTheLoop();
                break;
            case End::Stop:
                stopping = true;
                stopper = std::jthread([this] { Server().Stop(); });
                toldByTheStop.Take(kBrief, "the stop to tell the call");
                break;
            }
            ended.Put(true);
            EXPECT_EQ(listening->heard.Take(kBrief, "the call to hear of the end"), "closed");

            // Another account's connection can reach the call no more than before: the holder still holds.
            if (ending.end != End::Close && ending.end != End::Stop) {
                Client stranger = Connect(id);
                EXPECT_CODE(stranger.Call(MakeRpc10CancelMessage(id, call)), Errors::WrongSession.code);
                EXPECT_TRUE(IsRefusal(stranger.LogIn(u"nobody"), Errors::WrongSession.code));
            }
            finish.Put(true);
            if (ending.end != End::Close) {
                EXPECT_CODE(holder.Await(request), Errors::SessionExpired.code);
            }
            returned.Take(kBrief, "the routine to return");
            EXPECT_TRUE(listening->heard.IsEmpty());
            if (ending.end == End::Stop) {
                stopper.join();
                Start();
            }
        }
    }
}

}  // namespace
}  // namespace Corvalux
