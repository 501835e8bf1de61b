/*
 * Gives messages straight to the handler and checks replies, statuses and the order in which they
 * come. Serve registers a stub whose script becomes the routine; Send returns an exchange that
 * collects replies in `sent` and the end in `status`, while Call waits for the status alone.
 * Scripts report through `started` and are held at `go`, which fixes the moment at which a test
 * acts. WaitAllWorks stops the handler, and Init must follow before it accepts calls again.
 */
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "base/catch_error.h"
#include "calls.h"
#include "support/process.h"
#include "support/threads.h"

namespace Corvalux {
namespace {

using Rpc10HandlerTest = CallsTest;
using Testing::Inbox;

Common::Error Succeed(const Invocation&) {
    return Common::Success;
}

Common::Error ReplyWithUser(const Invocation& call) {
    // The reply carries the effective user at the time the routine runs, which shows whom it acts
    // as.
    call.Reply(std::to_string(geteuid()));
    return Common::Success;
}

Security::Token TokenOf(uid_t user) {
    return Security::CreatePosixToken(Common::Here(), {user, user});
}

TEST_F(Rpc10HandlerTest, TheReplyComesOnTheRequestsRouteAndThenTheStatus) {
    Serve([&](const Invocation& call) {
        call.Reply(call.body + " " + std::to_string(call.version));
        // Holds the routine between its reply and its return, so the test can see that a reply
        // alone brings no status.
        go.Wait();
        return Common::Success;
    });
    const auto exchange = Send(Request(0, kMinVersion));
    const Imp::Message reply = exchange->sent.Take();
    EXPECT_EQ(reply.Route(), "/rpc/10/rep/" + requestId.ToString());
    EXPECT_EQ(reply.Session(), session);
    EXPECT_EQ(reply.BodyText(), "body 2");
    EXPECT_TRUE(exchange->status.IsEmpty());
    go.Set();
    EXPECT_OK(exchange->status.Take());

    // A version one above the stub's newest is accepted and reaches the routine unchanged, whereas
    // one below the oldest is refused.
    EXPECT_EQ(Send(Request(0, kVersion + 1))->sent.Take().BodyText(), "body 4");
}

TEST_F(Rpc10HandlerTest, ARefusedRequestNeverReachesTheStub) {
    // Reached only when a routine is about to be made, which must not happen for any case below.
    Serve(Succeed)->onCreate = [] {
        ADD_FAILURE();
        return true;
    };
    const auto body = Imp::BufferRef::Copy(Common::AsBytes("body"));
    // One number short: a complete route has three after the identifier, as in "/7/1/2".
    Imp::Message twoNumbers("/rpc/10/req/" + requestId.ToString() + "/7/1", session);
    twoNumbers.AddBody(body);

    const struct {
        const char* what;
        Imp::Message message;
        std::uint32_t code;
    } cases[] = {
        {"unknown session", Request(Common::Guid::New(), requestId), 0x2E50085},
        {"no login", Request(LogIn({}), requestId), 0x2740003},
        {"short route", twoNumbers, 0x2E500B2},
        {"unknown component", MakeRpc10ReqMessage(session, requestId, 99, kVersion, 0, body), 0x2E500BC},
        {"old version", Request(0, kMinVersion - 1), 0x2E500BD},
        {"unknown method", Request(9), kNoSuchMethod},
        {"unknown route", Imp::Message("/rpc/10/other", session), 0x2E500BB},
    };
    for (const auto& [what, message, code] : cases) {
        const auto exchange = Send(message);
        EXPECT_CODE(exchange->status.Take(), code) << what;
        // Exactly one status and no reply: the first status has been taken, so a second one would
        // be found here.
        EXPECT_TRUE(exchange->status.IsEmpty() && exchange->sent.IsEmpty()) << what;
    }
    // Index 3 is the unknown component, so the order of the table matters.
    EXPECT_EQ(Call(cases[3].message).Text(), u"Component 99 not found.");
}

TEST_F(Rpc10HandlerTest, AStrangerHearsTheSameWhateverItNames) {
    Serve(Succeed);
    // A session that exists but has no login. All four cases must give one code, although a caller
    // who is logged in gets different ones for a missing component, a missing method and an old
    // version. The login is therefore checked before anything is looked up.
    const Common::Guid stranger = LogIn({});
    const auto body = Imp::BufferRef::Copy(Common::AsBytes("body"));
    const struct {
        const char* what;
        Imp::Message message;
    } cases[] = {
        {"an existing method", Request(stranger, requestId)},
        {"a missing method", Request(stranger, requestId, "body", 9)},
        {"a missing component", MakeRpc10ReqMessage(stranger, requestId, 99, kVersion, 0, body)},
        {"an old version", MakeRpc10ReqMessage(stranger, requestId, kComponent, kMinVersion - 1, 0, body)},
    };
    for (const auto& [what, message] : cases) {
        EXPECT_CODE(Call(message), 0x2740003) << what;
    }
}

TEST_F(Rpc10HandlerTest, EveryWayInWhichARoutineFailsIsTheCallsResult) {
    const struct {
        const char* what;
        Script script;
        std::uint32_t code;
    } cases[] = {
        {"returned", [](const Invocation&) { return Failure(); }, kHostFailure},
        {"thrown", [](const Invocation&) -> Common::Error { throw Failure(); }, kHostFailure},
        {"standard exception", [](const Invocation&) -> Common::Error { throw std::runtime_error("no"); },
         Common::kForeignExceptionCode},
        {"other exception", [](const Invocation&) -> Common::Error { throw 1; }, Common::kForeignExceptionCode},
        {"given to Complete",
         [](const Invocation& call) {
             // An error handed to the call counts even though the routine then returns success.
             call.Fail(Failure());
             return Common::Success;
         },
         kHostFailure},
    };
    for (const auto& [what, script, code] : cases) {
        // Takes the place of the stub from the pass before, since both serve the same component.
        Serve(script);
        const auto exchange = Send(Request());
        EXPECT_CODE(exchange->status.Take(), code) << what;
        EXPECT_TRUE(exchange->sent.IsEmpty()) << what;
    }
}

TEST_F(Rpc10HandlerTest, AStubThatMakesNoRoutineFailsThatCall) {
    const auto stub = Serve(Succeed);
    // The stub stays registered while its hook changes: a throw, a refusal and a success follow
    // each other, and a failed creation must not spoil the next call.
    stub->onCreate = []() -> bool { throw std::runtime_error("no"); };
    EXPECT_CODE(Call(Request()), Common::kForeignExceptionCode);
    stub->onCreate = [] { return false; };
    EXPECT_CODE(Call(Request()), Errors::FunctionNotSupported.code);
    stub->onCreate = [] { return true; };
    EXPECT_OK(Call(Request()));
}

TEST_F(Rpc10HandlerTest, AThreadThatCannotBeStartedFailsThatCall) {
    Serve(Succeed);
    // Ends the threads that were started ahead. Init then runs during the shortage and cannot
    // replace them, so the request finds no thread at all.
    handler.WaitAllWorks();
    {
        const Testing::NoNewStacks shortage;
        handler.Init(&sessions, nullptr, false);
        const auto exchange = Send(Request());
        EXPECT_CODE(exchange->status.Take(), Common::kPosixErrorCode);
        // Only the test still holds the exchange, so the callbacks that shared it have been
        // released.
        EXPECT_EQ(exchange.use_count(), 1) << "something of the call is left";
    }
    // The shortage is over, and the same handler serves again without another Init.
    EXPECT_OK(Call(Request()));
}

TEST_F(Rpc10HandlerTest, ACallThatWaitsInVainForAThreadFails) {
    // Hides the fixture's event. It stays set after one Set, which lets every held routine go and
    // the last call below pass straight through.
    Common::Event go(true, false);
    Serve([&](const Invocation&) {
        go.Wait();
        return Common::Success;
    });
    {
        // The first few take the threads that were started ahead.
        const Testing::NoNewStacks shortage;
        // A call that gets a thread keeps it until the event is set. Ten use up those that exist,
        // and the next one waits for a thread that does not come.
        for (int i = 0; i < 10; ++i) {
            Send(Request());
        }
        EXPECT_CODE(Call(Request()), Common::kPosixErrorCode);
    }
    go.Set();
    EXPECT_OK(Call(Request()));
    // The routines refer to the local event, so they must be over before it goes out of scope.
    handler.WaitAllWorks();
}

TEST_F(Rpc10HandlerTest, TheCallTypeDecidesWhoARoutineRunsAs) {
    SKIP_UNLESS_ROOT("to act as another user");
    Serve(ReplyWithUser);
    const Common::Guid nobody = LogIn(TokenOf(Testing::kNobody));
    const struct {
        std::uint32_t callType;
        bool impersonateUnknown;
        uid_t user;
    } cases[] = {
        {0, true, 0}, {1, false, Testing::kNobody}, {2, false, 0}, {2, true, Testing::kNobody}, {3, true, 0},
    };
    // Only call type 2 depends on the setting: it runs as user 0 without it and as the caller with
    // it. Type 1 runs as the caller even when it is off, types 0 and 3 as user 0 even when it is
    // on.
    for (const auto& [callType, impersonateUnknown, user] : cases) {
        handler.Init(&sessions, nullptr, impersonateUnknown);
        EXPECT_EQ(Send(Request(nobody, requestId, "body", callType))->sent.Take().BodyText(), std::to_string(user))
            << callType << " " << impersonateUnknown;
    }
}

TEST_F(Rpc10HandlerTest, ARoutineThatCannotRunAsItsCallerDoesNotRun) {
    if (geteuid() == 0) {
        // Root could act as anyone, so the process gives that up first. The test does not undo it.
        Testing::BecomeNobody();
    }
    Serve(ReplyWithUser);
    const auto exchange = Send(Request(LogIn(TokenOf(0)), requestId, "body", 1));
    EXPECT_CODE(exchange->status.Take(), 0x2740005);
    EXPECT_TRUE(exchange->sent.IsEmpty());
}

TEST_F(Rpc10HandlerTest, StubsMayBeReplacedWhileTheirCallsRun) {
    // Held weakly, so that only the handler and the running call keep this stub alive.
    std::weak_ptr<ScriptedStub> first = Serve([&](const Invocation&) {
        go.Wait();
        return Failure();
    });
    const auto running = Send(Request());
    Serve(Succeed);
    // A null stub is accepted without an error.
    EXPECT_OK(handler.RegisterStub(nullptr));

    std::thread registrar([&] {
        for (int i = 0; i < 100; ++i) {
            Serve(Succeed);
        }
    });
    for (int i = 0; i < 50; ++i) {
        // Each call has a fresh identifier, because the held call still uses the fixture's.
        EXPECT_OK(Call(Request(session, Common::Guid::New())));
        EXPECT_OK(Call(Imp::Message("/rpc/10/stubs", session)));
    }
    registrar.join();

    // The stub was replaced long ago, but its running call still owns it. Only when that call is
    // over may it go.
    EXPECT_FALSE(first.expired());
    go.Set();
    EXPECT_CODE(running->status.Take(), kHostFailure);
    handler.WaitAllWorks();
    EXPECT_TRUE(first.expired());
}

TEST_F(Rpc10HandlerTest, TheListingEndsAfterItsLastSendWithTheFirstFailure) {
    const Imp::Message ask("/rpc/10/stubs", session);
    const auto empty = Send(ask);
    EXPECT_OK(empty->status.Take());
    EXPECT_TRUE(empty->sent.IsEmpty());

    for (const std::uint32_t id : {1, 2, 3}) {
        const auto stub = std::make_shared<ScriptedStub>(Succeed);
        stub->componentId = id;
        // The upper part must not show in the listing: 0x500000001 has 1 in its lower 32 bits, and
        // no listed number is larger than 103.
        stub->newest = 0x500000000 + id;
        handler.RegisterStub(stub);
    }
    std::vector<StubInfo> listed;
    std::vector<Imp::DoneFn> sends;
    Inbox<Common::Error> status;
    const auto send = [&](const Imp::Message& message, Imp::DoneFn done) {
        EXPECT_EQ(message.Session(), session);
        EXPECT_OK(ParseStubInfoMessage(message, listed.emplace_back()));
        sends.push_back(std::move(done));
        return Imp::CancelFn();
    };
    // The listing is complete when Process returns, since all sends are made on this thread; the
    // vectors need no lock.
    handler.Process(ask, send, status.Callback());
    ASSERT_EQ(listed, (std::vector<StubInfo>{{1, 1, 2, 101}, {2, 2, 2, 102}, {3, 3, 2, 103}}));

    // The third send fails first, and its error is the one kept, not that of the first send, which
    // fails later. The status waits until the last completion has come.
    sends[2](Failure());
    sends[0](Failure(kOtherFailure));
    EXPECT_TRUE(status.IsEmpty());
    sends[1](Common::Success);
    EXPECT_CODE(status.Take(), kHostFailure);
    EXPECT_TRUE(status.IsEmpty());
}

TEST_F(Rpc10HandlerTest, StoppingWaitsForCallsThatWereCancelledOrHaveReplied) {
    // Stopped before the count, so the threads that Init starts below must be gone again at the
    // end.
    handler.WaitAllWorks();
    const Testing::ThreadCensus census;
    handler.Init(&sessions, nullptr, false);
    Serve([&](const Invocation& call) {
        if (call.body == "reply") {
            call.Reply("early");
        }
        if (call.body != "probe") {
            // Probes pass without stopping here, so the loop below can repeat them while the other
            // two routines are held.
            started.Put(true);
            go.Wait();
        }
        return Common::Success;
    });
    const auto replied = Send(Request(session, Common::Guid::New(), "reply"));
    const auto cancelled = Send(Request());
    // One for each held routine: both are surely running before the cancel and the stop.
    started.Take();
    started.Take();
    EXPECT_OK(Call(MakeRpc10CancelMessage(session, requestId)));

    std::thread stopper([&] {
        handler.WaitAllWorks();
        // The stop may return only when both calls have ended, the cancelled one and the one that
        // had replied, so both statuses must be there.
        EXPECT_FALSE(replied->status.IsEmpty());
        EXPECT_FALSE(cancelled->status.IsEmpty());
    });
    Common::Error refusal;
    // The stopper needs time to begin. Probes succeed until it has, and the first refusal shows
    // that the stop is under way.
    while (!refusal) {
        refusal = Call(Request(session, Common::Guid::New(), "probe"));
    }
    EXPECT_CODE(refusal, Errors::IpcDown.code);
    // Released only after the refusal, so the stop has met routines that were still running.
    go.Set();
    stopper.join();
    EXPECT_TRUE(census.ComesBack());
}

TEST_F(Rpc10HandlerTest, APeerThatTakesNoReplyHoldsItsRoutineButNotTheStop) {
    Serve([](const Invocation& call) {
        call.Reply("before the stop");
        call.Reply("during the stop");
        return Common::Success;
    });
    Inbox<Imp::DoneFn> untaken;
    Inbox<Common::Error> status;
    const auto send = [&](const Imp::Message&, Imp::DoneFn done) {
        // Keeps the completion without calling it, as a peer that takes no reply would; the
        // routine stays in its first Reply.
        untaken.Put(std::move(done));
        return Imp::CancelFn();
    };
    handler.Process(Request(), send, status.Callback());
    const Imp::DoneFn first = untaken.Take();
    // The second reply is not sent while the first is untaken.
    EXPECT_TRUE(untaken.IsEmpty() && status.IsEmpty());

    // The stop lets the routine go on: it sends the second reply without waiting for it to be
    // taken, and the call ends with success.
    handler.WaitAllWorks();
    EXPECT_OK(status.Take());
    // The connection reports on its sends when it closes, after the call is gone.
    first(Failure());
    untaken.Take()(Failure());
}

}  // namespace
}  // namespace Corvalux
