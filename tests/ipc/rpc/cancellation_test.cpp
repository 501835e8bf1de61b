/*
 * Checks who hears of a cancel message or of a session's end while a call is running, and how
 * often. The fixture's routine hands its context to the test and then blocks, so the test
 * registers listeners from its own thread as if it were the routine. Listeners note each event and
 * then throw, so the tests also show that a failing listener does not disturb the handler or the
 * other listeners. Calls are found by session and request identifier together, and many tests
 * reuse one identifier on purpose to probe that.
 */
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "calls.h"
#include "ipc/rpc/admission_step.h"

namespace Corvalux {
namespace {

using Heard = std::vector<std::string>;

/// Notes what it is told, and then misbehaves.
class Listener final : public Core::CancelHandler, public Core::SessionNotifyTarget {
public:
    Common::Error OnCancel(const Common::Error& reason) override {
        EXPECT_CODE(reason, 0x135004C);
        Note("cancel");
        // Thrown although the method could return an error, so that the caller has to cope with an
        // exception from a handler.
        throw Failure();
    }
    Common::Error OnSessionClosed() override {
        Note("closed");
        throw std::runtime_error("no");
    }
    void Notify(void* reserved) override {
        EXPECT_EQ(reserved, nullptr);
        Note("notify");
        throw Failure();
    }

    // Returns a copy made under the lock, so a test compares a stable list even if another thread
    // notes an event meanwhile.
    Heard Events() {
        const std::lock_guard lock(mutex_);
        return events_;
    }

private:
    void Note(const char* event) {
        const std::lock_guard lock(mutex_);
        events_.push_back(event);
    }

    std::mutex mutex_;
    Heard events_;
};

class CancellationTest : public CallsTest {
protected:
    CancellationTest() {
        Serve([this](const Invocation& call) {
            // The context is good only while its routine runs. The wait below keeps it alive until
            // go is set, at the latest by the fixture's destructor.
            contexts_.Put(&call.Context());
            go.Wait();
            return Common::Success;
        });
    }

    /// Starts a call that runs until the test ends. The test then acts for its routine.
    Core::OperationalContext& Begin(const Common::Guid& from) {
        // Every call begun here carries the same requestId, so two calls differ by their session
        // or, within one session, by nothing in the message.
        Send(Request(from, requestId));
        return *contexts_.Take();
    }

    // Expects success even if there is no call to cancel, as when the intruder cancels before it
    // has started one.
    void Cancel(const Common::Guid& from) { EXPECT_OK(Call(MakeRpc10CancelMessage(from, requestId))); }

    const std::shared_ptr<Listener> older = std::make_shared<Listener>();
    const std::shared_ptr<Listener> newer = std::make_shared<Listener>();

private:
    Testing::Inbox<Core::OperationalContext*> contexts_;
};

TEST_F(CancellationTest, OnlyTheNewestHandlerIsToldAndOnlyOnce) {
    Core::OperationalContext& call = Begin(session);
    const auto popped = std::make_shared<Listener>();
    // A null handler takes off the newest one and does no harm when there is none. The
    // registrations thus go from empty to older, then older and newer, then all three, and back to
    // older and newer.
    call.SetCancelHandler(nullptr);
    call.SetCancelHandler(older);
    call.SetCancelHandler(newer);
    call.SetCancelHandler(popped);
    call.SetCancelHandler(nullptr);

    Cancel(session);
    Cancel(session);
    EXPECT_EQ(older->Events(), Heard{});
    EXPECT_EQ(newer->Events(), Heard{"cancel"});
    EXPECT_EQ(popped->Events(), Heard{});
}

TEST_F(CancellationTest, AHandlerThatComesLateIsToldAtOnceAndOneThatIsGoneIsSkipped) {
    Core::OperationalContext& call = Begin(session);
    // The test keeps no reference to this listener, so the cancel may find nobody to tell. It is
    // remembered all the same, and newer hears of it from within SetCancelHandler.
    call.SetCancelHandler(std::make_shared<Listener>());
    Cancel(session);
    call.SetCancelHandler(newer);
    EXPECT_EQ(newer->Events(), Heard{"cancel"});
}

TEST_F(CancellationTest, ACancelWithoutAnIdentifierFails) {
    // An error converts to true, so this expects a failure.
    EXPECT_TRUE(Call(Imp::Message("/rpc/10/cancel/x", session)));
}

TEST_F(CancellationTest, ASessionReachesOnlyItsOwnCalls) {
    const Common::Guid intruder = LogIn();
    Begin(session).SetCancelHandler(older);
    // The intruder has no call yet, but its message names the same request identifier as the
    // running call of the other session. A lookup by identifier alone would tell older.
    Cancel(intruder);
    Begin(intruder).SetCancelHandler(newer);
    Cancel(intruder);
    EXPECT_EQ(older->Events(), Heard{});
    EXPECT_EQ(newer->Events(), Heard{"cancel"});

    Cancel(session);
    EXPECT_EQ(older->Events(), Heard{"cancel"});
}

TEST_F(CancellationTest, TheEndOfAnEarlierCallLeavesItsNamesakeCancellable) {
    Common::Event finishEarlier(false, false);
    // Registered for the same component as the fixture's stub, and serves the two calls below in
    // its place.
    Serve([&](const Invocation& call) {
        call.Context().SetCancelHandler(call.body == "earlier" ? older : newer);
        (call.body == "earlier" ? finishEarlier : go).Wait();
        return Common::Success;
    });
    const auto earlier = Send(Request(session, requestId, "earlier"));
    // Same session and same identifier as the call before. When the earlier call ends, its
    // clean-up must remove its own entry and not whatever is filed under that identifier, or the
    // cancel below would find nothing.
    const auto later = Send(Request(session, requestId, "later"));
    finishEarlier.Set();
    EXPECT_OK(earlier->status.Take());

    Cancel(session);
    // Set only after the cancel, so that the later call is certainly still running when the cancel
    // arrives.
    go.Set();
    EXPECT_OK(later->status.Take());
    EXPECT_EQ(newer->Events(), Heard{"cancel"});
}

TEST_F(CancellationTest, TheEndOfASessionIsToldOnceToAllThatItsCallsRegistered) {
    const auto unsubscribed = std::make_shared<Listener>();
    const auto bystander = std::make_shared<Listener>();
    Begin(LogIn()).SetCancelHandler(bystander);
    Core::OperationalContext& call = Begin(session);
    std::shared_ptr<Core::SessionNotifyHolder> holder;
    call.SetCancelHandler(older);
    call.SetCancelHandler(newer);
    EXPECT_OK(call.SubscribeSessionClosed(unsubscribed.get(), holder));
    // Assigning to holder again releases the first subscription, which is why unsubscribed hears
    // nothing.
    EXPECT_OK(call.SubscribeSessionClosed(older.get(), holder));

    handler.OnSessionClosed(session, Common::Success);
    EXPECT_EQ(older->Events(), (Heard{"closed", "notify"}));
    // The same end now comes from the session manager too. Neither the handlers nor the subscriber
    // may be told a second time.
    sessions.OnSessionClosed(session, Common::Success);
    Cancel(session);

    EXPECT_EQ(older->Events(), (Heard{"closed", "notify"}));
    // Both handlers heard of the end, but the cancel that followed reached just the newest. The
    // call itself goes on running after its session has ended.
    EXPECT_EQ(newer->Events(), (Heard{"closed", "cancel"}));
    EXPECT_EQ(unsubscribed->Events(), Heard{});
    EXPECT_EQ(bystander->Events(), Heard{});
}

TEST_F(CancellationTest, ARoutineThatRegistersAfterItsSessionHasClosedStillLearnsOfIt) {
    Core::OperationalContext& call = Begin(session);
    std::shared_ptr<Core::SessionNotifyHolder> holder;
    handler.OnSessionClosed(session, Common::Success);
    call.SetCancelHandler(older);
    // The handler knows of the end while the session manager still has the session. A subscription
    // made in that gap succeeds and notifies its target at once.
    EXPECT_OK(call.SubscribeSessionClosed(older.get(), holder));
    EXPECT_EQ(older->Events(), (Heard{"closed", "notify"}));

    sessions.OnSessionClosed(session, Common::Success);
    const auto kept = holder;
    call.SetCancelHandler(newer);
    // Now that the session manager has closed the session too, subscribing fails. The failure must
    // leave holder as it was, so that the earlier subscription is not lost; a cancel handler is
    // still told at once.
    EXPECT_CODE(call.SubscribeSessionClosed(newer.get(), holder), 0x2E50085);
    EXPECT_EQ(holder, kept);
    EXPECT_EQ(older->Events(), (Heard{"closed", "notify"}));
    EXPECT_EQ(newer->Events(), Heard{"closed"});
}

TEST_F(CancellationTest, ACallLearnsOfTheEndThoughItsIdentifierWasReusedOrItsSessionRemoved) {
    Core::OperationalContext& earlier = Begin(session);
    Core::OperationalContext& later = Begin(session);
    // With the session gone from the manager, the handler has to find both calls by its own
    // records. One call has its listener before the end and the other registers after it, so both
    // ways of learning are covered.
    sessions.RemoveSession(Common::Here(), session);
    later.SetCancelHandler(newer);
    handler.OnSessionClosed(session, Common::Success);
    earlier.SetCancelHandler(older);
    EXPECT_EQ(older->Events(), Heard{"closed"});
    EXPECT_EQ(newer->Events(), Heard{"closed"});
}

TEST_F(CancellationTest, ATargetMayGoWithItsSubscriptionWhileTheSessionCloses) {
    // Repeated because the outcome of the race differs from run to run: the close may come before,
    // during or after the release of the subscription.
    for (int round = 0; round < 30; ++round) {
        const Common::Guid closing = LogIn();
        auto target = std::make_unique<Listener>();
        std::shared_ptr<Core::SessionNotifyHolder> holder;
        ASSERT_OK(Begin(closing).SubscribeSessionClosed(target.get(), holder));

        std::thread closer([&] {
            started.Put(true);
            sessions.OnSessionClosed(closing, Common::Success);
        });
        started.Take();
        // Has to come before the target goes. The subscription was given a bare pointer, so once
        // the holder is released no notification may still be using it.
        holder.reset();
        target.reset();
        closer.join();
    }
}

/// What reaches a request between its admission and its entry in the works table.
enum class Meanwhile { End, EndAndStartAnew, Stop };

TEST_F(CancellationTest, AnEndBetweenAdmissionAndEntryReachesTheCall) {
    Testing::Inbox<bool> finish;
    std::shared_ptr<Listener> listening, subscriber;
    Serve([&](const Invocation& call) {
        call.Context().SetCancelHandler(listening);
        std::shared_ptr<Core::SessionNotifyHolder> holder;
        // The holder lives until the routine returns, so the subscription covers the whole time
        // the routine waits for finish.
        call.Context().SubscribeSessionClosed(subscriber.get(), holder);
        started.Put(true);
        finish.Take();
        // A distinct error, which tells a call whose routine ran to its end (kHostFailure) from
        // one that was turned away by the stop (IpcDown).
        return Failure();
    });
    const struct {
        const char* what;
        Meanwhile meanwhile;
        std::uint32_t code;
        Heard heard;
    } cases[] = {
        // A disconnect, the last holder's close and a clear all reach the handler as this end.
        {"session end", Meanwhile::End, kHostFailure, {"closed"}},
        {"end, and a new start", Meanwhile::EndAndStartAnew, kHostFailure, {"closed"}},
        {"stop", Meanwhile::Stop, Errors::IpcDown.code, {}},
    };
    for (const auto& [what, meanwhile, code, heard] : cases) {
        SCOPED_TRACE(what);
        const Common::Guid ending = LogIn();
        listening = std::make_shared<Listener>();
        subscriber = std::make_shared<Listener>();
        // Steps in after the handler has admitted the request and before the call can be found in
        // the works table, where an end of the session could otherwise be missed.
        Detail::SetAdmissionHook([&, step = meanwhile](const CallId& call) {
            EXPECT_EQ(call.session, ending);
            switch (step) {
            case Meanwhile::EndAndStartAnew:
                handler.OnSessionClosed(ending, Common::Success);
                handler.OnSessionStarted(ending);
                break;
            case Meanwhile::End:
                handler.OnSessionClosed(ending, Common::Success);
                break;
            case Meanwhile::Stop:
                handler.WaitAllWorks();
                break;
            }
        });
        const auto exchange = Send(Request(ending, requestId));
        // The hook refers to variables of this round, so it is taken out before the round goes on.
        Detail::SetAdmissionHook({});
        // After a stop no routine runs, so waiting for started would block forever.
        if (meanwhile != Meanwhile::Stop) {
            started.Take();
            // Nobody's cancel reaches a call that has heard of its session's end.
            Cancel(ending);
            finish.Put(true);
        }
        EXPECT_CODE(exchange->status.Take(), code);
        EXPECT_EQ(listening->Events(), heard);
        EXPECT_EQ(subscriber->Events(), meanwhile == Meanwhile::Stop ? Heard{} : Heard{"notify"});
        EXPECT_TRUE(started.IsEmpty()) << "a routine ran after the stop";
        // The stop case leaves the handler refusing calls. Init makes it take work again for
        // whatever follows.
        handler.Init(&sessions, nullptr, false);
    }
}

TEST_F(CancellationTest, WhoeverBindsASessionAnewCannotCancelTheCallsOfItsLastLife) {
    Begin(session).SetCancelHandler(older);
    handler.OnSessionClosed(session, Common::Success);
    handler.OnSessionStarted(session);
    // The session has the same identifier as before and the request too, yet the call belongs to
    // the life that ended. The listener has heard of that end and must not hear of this cancel.
    Cancel(session);
    EXPECT_EQ(older->Events(), Heard{"closed"});
}

}  // namespace
}  // namespace Corvalux
