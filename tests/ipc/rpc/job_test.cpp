/*
 * Runs client jobs against either the fixture's in-process handler or a test that plays the server
 * by hand. A job sets a reply route and sends its request through the fixture's messenger; replies
 * come back through the route map, and the send's completion then ends the run. Tests that play
 * the server take each message with its completion from `sent`, deliver replies first and call the
 * completion last. The end of a run arrives as the return value of Run or, for runs begun with
 * Begin, in `results`.
 */
#include "ipc/rpc/job.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <corvalux/base/text.h>
#include <corvalux/ipc/message/packet_prefix.h>

#include "calls.h"
#include "ipc/message/route_map.h"
#include "support/threads.h"

namespace Corvalux {
namespace {

using JobManagement::Job;
using Testing::Inbox;
using Text = std::shared_ptr<std::u16string>;

// Sends a string and reads the reply into that same string, which the test shares. The pointer is
// const but the string is not, so each reply that is read replaces what the next run of the job
// sends.
class EchoRequest : public Binding::Detail::RequestBase {
public:
    explicit EchoRequest(Text text) : RequestBase(kComponent, 1, kMinVersion), text_(std::move(text)) {}

    void Serialize(Serialization::Serializer& arguments) override { arguments.Write("Text", *text_); }
    void ReadReply(Serialization::Deserializer& results) override { results.Read("Text", *text_); }

private:
    const Text text_;
};

// The request test compares a sent body with this text byte for byte, so the leading mark and the
// root element must match the serializer's output exactly.
std::string Packet(const std::string& fields) {
    return "\xEF\xBB\xBF<XML_SERIALIZER>" + fields + "</XML_SERIALIZER>";
}

// Notes the calls in their order, without a lock. Tests therefore read the notes only after the
// run has ended or Detach has returned.
class Handler final : public JobManagement::JobHandler {
public:
    void OnSuccess() override { Note("success"); }
    void OnFailure(const Common::Error& error) override {
        failure = error;
        Note("failure");
    }
    // The thread is stored before the hook runs and "finished" is noted after it returns. A test
    // can thus signal from the hook and later tell whether the whole call was completed.
    void OnFinished() override {
        thread = std::this_thread::get_id();
        onFinished();
        Note("finished");
    }

    std::vector<std::string> events;
    Common::Error failure;
    std::thread::id thread;
    std::function<void()> onFinished = [] {};

private:
    void Note(const char* event) { events.push_back(event); }
};

const std::vector<std::string> kSucceeded{"success", "finished"};
const std::vector<std::string> kFailed{"failure", "finished"};

/// A client's routes, as a connection keeps them.
class ClientRoutes {
public:
    Common::Error Set(const std::string& route, const Imp::RouteHandler& handler) {
        // Declared before the lock, so it is destroyed after the unlock. What a displaced handler
        // holds is then released outside the mutex.
        Imp::RouteHandler removed;
        const std::lock_guard lock(mutex_);
        return routes_.SetRoute(route, handler, &removed);
    }

    // Returns a copy, empty when the route is not set, so that the caller can run the handler
    // without holding the mutex.
    Imp::RouteHandler Find(const std::string& route) {
        Imp::RouteHandler handler;
        const std::lock_guard lock(mutex_);
        routes_.FindRoute(route, handler);
        return handler;
    }

    // A message for an empty handler is dropped without a failure, because replies may come when
    // no run has a route. A handler that is there must accept the message, even one whose contents
    // it ignores.
    static void Deliver(const Imp::RouteHandler& handler, const Imp::Message& message) {
        if (handler) {
            handler(message, {}, [](const Common::Error& result) { EXPECT_OK(result); });
        }
    }

private:
    std::mutex mutex_;
    Imp::RouteMap routes_;
};

/// Joins an access point to the handler. Tests that play the server themselves replace `messenger->send`.
class JobTest : public CallsTest {
protected:
    struct Sent {
        Imp::Message message;
        Imp::DoneFn done;
    };

    JobTest() {
        // The function shares ownership of the routes instead of capturing the fixture, so the
        // routes live as long as the function does.
        messenger->setRoute = [routes = routes](const std::string& route, const Imp::RouteHandler& routeHandler) {
            return routes->Set(route, routeHandler);
        };
        // Plays the connection for the handler's replies: the message is delivered to the client's
        // route before its send is reported as done, both on the thread that sends.
        const auto reply = [routes = routes](const Imp::Message& message, const Imp::DoneFn& done) {
            ClientRoutes::Deliver(routes->Find(message.Route()), message);
            done(Common::Success);
            return Imp::CancelFn();
        };
        // A sender may leave out the completion, but the handler is given something to call in
        // every case.
        messenger->send = [this, reply](Imp::Message message, const Imp::DoneFn& done) {
            handler.Process(
                std::move(message), reply, done ? done : [](const Common::Error&) {});
            return Imp::CancelFn();
        };
    }

    // From here on a request gets neither reply nor status until the test takes it from `sent` and
    // acts on it.
    void PlayTheServer() {
        messenger->send = [this](Imp::Message message, Imp::DoneFn done) {
            sent.Put({std::move(message), std::move(done)});
            return Imp::CancelFn();
        };
    }

    // The completion is called inside the send, so the failure is known before the send returns.
    void FailEverySend() {
        messenger->send = [](const Imp::Message&, const Imp::DoneFn& done) {
            done(Failure());
            return Imp::CancelFn();
        };
    }

    static Imp::Message ReplyMessage(const Common::Guid& id, const std::string& fields) {
        return MakeRpc10RepMessage({}, id, Imp::BufferRef::Copy(Common::AsBytes(Packet(fields))));
    }

    // Looks the route up at the moment of delivery. Once a run has ended its route is gone, and
    // the reply goes nowhere; a test that needs a late delivery keeps the route handler itself.
    void Reply(const Common::Guid& id, const std::string& fields) {
        ClientRoutes::Deliver(routes->Find(Rpc10ReplyRoute(id)), ReplyMessage(id, fields));
    }

    std::unique_ptr<Job> MakeJob(const Text& argument, const Core::Properties& properties = {}) {
        std::unique_ptr<Binding::Request> request = std::make_unique<EchoRequest>(argument);
        for (const auto& [name, value] : properties) {
            request->SetProperty(name, value);
        }
        std::unique_ptr<Job> job;
        // The job outlives its access point.
        EXPECT_OK(AccessPoint({.sessionId = session, .messenger = messenger}).CreateJob(request, job));
        // Creating the job takes the request over. The string stays shared with the test, which
        // reads the reply there.
        EXPECT_EQ(request, nullptr);
        return job;
    }

    // Begins a run without waiting for its end, which goes to `results`. The overload with a
    // completion belongs to the concrete job class, hence the cast.
    void Begin(Job& job, JobManagement::JobHandler* jobHandler) {
        static_cast<AccessPoint::Job&>(job).Run(jobHandler, results.Callback());
    }

    const std::shared_ptr<ClientRoutes> routes = std::make_shared<ClientRoutes>();
    const std::shared_ptr<Imp::ProactiveMessenger> messenger = std::make_shared<Imp::ProactiveMessenger>();
    const Text text = std::make_shared<std::u16string>(u"asked");
    Inbox<Sent> sent;
    Inbox<Common::Error> results;
    Handler observer;
};

Common::Error Echo(const Invocation& call) {
    // The mark goes in front of the closing tag, so "<Text>asked</Text>" is answered with
    // "<Text>asked!</Text>". The body must contain that tag: inserting at npos would throw.
    std::string packet = call.body;
    call.Reply(packet.insert(packet.find("</Text>"), "!"));
    return Common::Success;
}

TEST_F(JobTest, ARequestTravelsWithItsNumbersAndProperties) {
    PlayTheServer();
    // The explicit length of 6 keeps the null inside the string, and the meta entry must end
    // before it, as "ü". The stale session property must give way to the session's own identifier.
    const auto job = MakeJob(text, {{"Name", std::u16string(u"ü\0rest", 6)}, {"ClientSessionID", u"stale"}});
    EXPECT_OK(job->Start(nullptr));

    const auto [request, done] = sent.Take();
    EXPECT_EQ(request.Route(), "/rpc/10/req/" + job->GetId().ToString() + "/7/1/2");
    EXPECT_EQ(request.Session(), session);
    EXPECT_EQ(request.BodyText(), Packet("<Text>asked</Text>"));
    EXPECT_EQ(request.MetaCount(), 2U);
    EXPECT_EQ(request.GetMeta(0), (Imp::MetaEntry{"ClientSessionID", session.ToString()}));
    EXPECT_EQ(request.GetMeta(1), (Imp::MetaEntry{"Name", "ü"}));

    // Success without a reply is a complete answer. The route is looked up straight afterwards, so
    // it must be removed within the completion.
    done(Common::Success);
    EXPECT_FALSE(routes->Find(Rpc10ReplyRoute(job->GetId())));
}

TEST_F(JobTest, EachRunEndsOnceAndIsReportedOnAThreadOfItsOwn) {
    Serve(Echo);
    const auto job = MakeJob(text);
    EXPECT_OK(job->Run(nullptr));
    EXPECT_OK(job->Run(&observer));
    // Each run sends what the one before it read: "asked" becomes "asked!" and then "asked!!".
    EXPECT_EQ(*text, u"asked!!");
    // Emptied here, so that the failing run below is judged by its own events.
    EXPECT_EQ(std::exchange(observer.events, {}), kSucceeded);

    FailEverySend();
    EXPECT_CODE(job->Run(&observer), kHostFailure);
    EXPECT_EQ(observer.events, kFailed);
    EXPECT_CODE(observer.failure, kHostFailure);
    // The send failed on the calling thread, yet the handler must hear of it on another one.
    EXPECT_NE(observer.thread, std::this_thread::get_id());
    // Sends still fail here. Start answers only for having begun the run, so the failure is not
    // its result.
    EXPECT_OK(job->Start(nullptr));
}

TEST_F(JobTest, ManyCallersEachGetTheirOwnReplyAndLeaveNoThread) {
    // The handler is stopped before the count and started after it, so the threads it starts
    // belong to what must be gone at the end.
    handler.WaitAllWorks();
    const Testing::ThreadCensus census;
    handler.Init(&sessions, nullptr, false);
    Serve(Echo);

    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([this, caller] {
            // Jobs that overlap share their threads.
            std::unique_ptr<Job> previous;
            for (int call = 0; call < 15; ++call) {
                // No two calls send the same text: caller 3 sends "314" in its call 14 and must
                // read "314!". A reply given to the wrong job would show.
                const std::u16string argument = Common::Widen(std::to_string(caller * 100 + call));
                const auto echoed = std::make_shared<std::u16string>(argument);
                Handler own;
                auto job = MakeJob(echoed);
                EXPECT_OK(job->Run(&own));
                // Keeps this job alive while the next one is made and run, so that the lifetimes
                // overlap.
                previous = std::move(job);
                EXPECT_EQ(*echoed, argument + u"!");
                EXPECT_EQ(own.events, kSucceeded);
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    handler.WaitAllWorks();
    EXPECT_TRUE(census.ComesBack());
}

TEST_F(JobTest, AReplyThatTheRequestCannotReadIsTheResult) {
    PlayTheServer();
    // Nor does a reply that is not a packet at all cause an assertion, which would end this test.
    for (const std::string& body : {Packet("<Other>1</Other>"), std::string("not XML"), std::string("BXML\2\1\0", 7)}) {
        SCOPED_TRACE(testing::PrintToString(body));
        const auto job = MakeJob(text);
        // Hides the fixture's handler within the loop. Being new in each pass, it starts without
        // events.
        Handler handler;
        Begin(*job, &handler);
        ClientRoutes::Deliver(routes->Find(Rpc10ReplyRoute(job->GetId())),
                              MakeRpc10RepMessage({}, job->GetId(), Imp::BufferRef::Copy(Common::AsBytes(body))));
        sent.Take().done(Common::Success);
        // The status was success, but the reply that could not be read decides the result.
        EXPECT_CODE(results.Take(), 0x9C0002);
        EXPECT_EQ(handler.events, kFailed);
    }
}

TEST_F(JobTest, RepliesThatAreEmptyForeignOrLateAreIgnored) {
    PlayTheServer();
    const auto job = MakeJob(text);
    Begin(*job, nullptr);
    // A copy taken while the run is under way. It still reaches the run's handler after the route
    // has been removed, which the late reply below needs.
    const Imp::RouteHandler route = routes->Find(Rpc10ReplyRoute(job->GetId()));
    ClientRoutes::Deliver(route, Imp::Message(Rpc10ReplyRoute(job->GetId()), session));
    ClientRoutes::Deliver(route, ReplyMessage(Common::Guid::New(), "<Text>foreign</Text>"));
    sent.Take().done(Common::Success);
    ClientRoutes::Deliver(route, ReplyMessage(job->GetId(), "<Text>late</Text>"));

    EXPECT_OK(results.Take());
    EXPECT_EQ(*text, u"asked");
}

/// Notes the thread on which it reads its reply.
class ThreadNotingRequest : public EchoRequest {
public:
    using EchoRequest::EchoRequest;
    // Notes the thread before reading, so the note is there even if the reading fails.
    void ReadReply(Serialization::Deserializer& results) override {
        readOn.Put(std::this_thread::get_id());
        EchoRequest::ReadReply(results);
    }
    Inbox<std::thread::id> readOn;
};

TEST_F(JobTest, TheReplyIsReadByWhoeverWaitsForTheEndNotByTheThreadThatBroughtIt) {
    PlayTheServer();
    auto owned = std::make_unique<ThreadNotingRequest>(text);
    // Stays valid after the request is given away, because the job owns the request and lives to
    // the end of the test.
    ThreadNotingRequest& request = *owned;
    std::unique_ptr<Binding::Request> given = std::move(owned);
    std::unique_ptr<Job> job;
    ASSERT_OK(AccessPoint({.sessionId = session, .messenger = messenger}).CreateJob(given, job));

    // The server's side runs on a thread of its own, as a loop thread would.
    const auto serveOnce = [&] {
        return std::thread([&] {
            // Waits for the request first. The job sets its route before it sends, so the reply
            // then finds it.
            const Imp::DoneFn status = sent.Take().done;
            Reply(job->GetId(), "<Text>read</Text>");
            status(Common::Success);
        });
    };
    std::thread server = serveOnce();
    // Without a handler, the caller blocked in Run is the one that reads the reply.
    EXPECT_OK(job->Run(nullptr));
    server.join();
    EXPECT_EQ(request.readOn.Take(), std::this_thread::get_id());

    server = serveOnce();
    // Taken before the join, after which a thread object no longer has an identifier.
    const std::thread::id loop = server.get_id();
    EXPECT_OK(job->Run(&observer));
    server.join();
    const std::thread::id readOn = request.readOn.Take();
    EXPECT_EQ(readOn, observer.thread);
    EXPECT_NE(readOn, loop);
    EXPECT_EQ(*text, u"read");
}

TEST_F(JobTest, AReplyThatFailsLeavesTheLaterOnesUnread) {
    PlayTheServer();
    const auto job = MakeJob(text);
    Begin(*job, nullptr);
    Reply(job->GetId(), "<Other>1</Other>");
    Reply(job->GetId(), "<Text>later</Text>");
    // Reading begins with this status. The first reply fails, so the second, which could be read,
    // must not reach the text.
    sent.Take().done(Common::Success);
    EXPECT_CODE(results.Take(), 0x9C0002);
    EXPECT_EQ(*text, u"asked");
}

TEST_F(JobTest, RepliesBeyondTheLimitOfOneMessageFailTheCall) {
    PlayTheServer();
    const auto job = MakeJob(text);
    Begin(*job, nullptr);
    // One buffer, delivered three times, stands for three large replies.
    const std::string third(Imp::PacketPrefix::kMaxPayloadLength / 3 + 1, ' ');
    const Imp::Message large = ReplyMessage(job->GetId(), "<Text>large</Text>" + third);
    const Imp::RouteHandler route = routes->Find(Rpc10ReplyRoute(job->GetId()));
    for (int reply = 0; reply < 3; ++reply) {
        ClientRoutes::Deliver(route, large);
    }
    sent.Take().done(Common::Success);
    EXPECT_CODE(results.Take(), Errors::RepliesTooLarge.code);
    // Each reply could be read alone, but none may be once their sum is too large.
    EXPECT_EQ(*text, u"asked");
}

TEST_F(JobTest, ACancelledRunEndsAtOnceAndWhatTheServerSaysLaterIsIgnored) {
    PlayTheServer();
    const auto job = MakeJob(text);
    Begin(*job, &observer);
    const Imp::DoneFn firstRun = sent.Take().done;
    // This reply has arrived but has not been read when the cancel comes, so it is dropped with
    // the run.
    Reply(job->GetId(), "<Text>dropped</Text>");
    EXPECT_OK(job->Cancel());
    // Nobody completes this send, and Cancel has already returned success: it does not wait for
    // the server.
    const Imp::Message cancel = sent.Take().message;
    EXPECT_EQ(cancel.Route(), "/rpc/10/cancel/" + job->GetId().ToString());
    EXPECT_EQ(cancel.Session(), session);
    EXPECT_CODE(results.Take(), Errors::ActivityCanceled.code) << "without waiting for the server";
    EXPECT_EQ(observer.events, kFailed);
    EXPECT_FALSE(routes->Find(Rpc10ReplyRoute(job->GetId())));

    // The cancelled request still waits for its status, and its identifier cannot go out again before that.
    Begin(*job, nullptr);
    const Common::Error again = results.Take();
    EXPECT_CODE(again, Errors::ActivityCanceled.code);
    // The second run fails before anything is sent.
    EXPECT_TRUE(sent.IsEmpty());

    // The late status frees the identifier for the next run but must not end a run a second time.
    firstRun(Common::Success);
    EXPECT_TRUE(results.IsEmpty());
    EXPECT_EQ(*text, u"asked");

    // A cancel that finds no run under way asks the server, and ends nothing.
    Begin(*job, nullptr);
    Reply(job->GetId(), "<Text>delivered</Text>");
    sent.Take().done(Common::Success);
    EXPECT_OK(results.Take());
    EXPECT_OK(job->Abort());
    EXPECT_EQ(sent.Take().message.Route(), cancel.Route());
    EXPECT_TRUE(results.IsEmpty());
    EXPECT_EQ(*text, u"delivered");
}

TEST_F(JobTest, ALostConnectionEndsARunOnceThoughTheServerNeverAnswers) {
    PlayTheServer();
    const auto job = MakeJob(text);
    // Run blocks until the status comes, so it needs a thread of its own while this one plays the
    // server.
    std::thread caller([&] { results.Put(job->Run(nullptr)); });
    const Imp::DoneFn status = sent.Take().done;
    status(Errors::PeerDisconnected(Common::Here()));
    // The first status has ended the run. This second one must neither change the result nor add
    // another.
    status(Common::Success);
    caller.join();
    EXPECT_CODE(results.Take(), Errors::PeerDisconnected.code);
    EXPECT_TRUE(results.IsEmpty());
}

TEST_F(JobTest, AJobThatIsDestroyedStillTakesItsReplyButTellsNoHandler) {
    PlayTheServer();
    auto job = MakeJob(text);
    // Copied, because the reply has to be addressed after the job is gone.
    const Common::Guid id = job->GetId();
    Begin(*job, &observer);
    job.reset();
    Reply(id, "<Text>answered</Text>");
    sent.Take().done(Common::Success);

    EXPECT_OK(results.Take());
    EXPECT_EQ(*text, u"answered");
    // The result and the text did arrive, so it is only the handler that the destruction cuts off.
    EXPECT_TRUE(observer.events.empty());
}

TEST_F(JobTest, DetachWaitsForAHandlerThatIsBeingTold) {
    FailEverySend();
    const auto job = MakeJob(text);
    // Signals from inside OnFinished, while "finished" has not been noted yet.
    observer.onFinished = [this] { started.Put(true); };
    Begin(*job, &observer);
    started.Take();
    job->Detach();
    // A Detach that returned too early could leave only "failure" here.
    EXPECT_EQ(observer.events, kFailed);
    // The run's callback writes to the fixture, so the test waits for it before the fixture goes
    // away.
    results.Take();
}

/// Does something with its own job when it first hears of an end, and notes the ends after that.
class SelfUser final : public JobManagement::JobHandler {
public:
    using Act = std::function<void(std::unique_ptr<Job>& job, SelfUser& self)>;

    // Refers to the test's own pointer, so an act can destroy the job through it.
    SelfUser(std::unique_ptr<Job>& job, Act act) : job_(job), act_(std::move(act)) {}

    void OnSuccess() override {}
    void OnFailure(const Common::Error&) override {}
    void OnFinished() override {
        // Counted before the act runs: a run that the act begins with this handler finds 2 and
        // does not act again. The counter is atomic because that end may be told on another thread
        // while the first call still waits.
        if (++finishes_ == 1) {
            act_(job_, *this);
        } else {
            laterFinishes.Put(true);
        }
    }

    Inbox<bool> laterFinishes;

private:
    std::unique_ptr<Job>& job_;
    const Act act_;
    std::atomic<int> finishes_ = 0;
};

TEST_F(JobTest, AHandlerMayDoAnythingWithItsOwnJob) {
    Serve(Echo);
    const std::pair<const char*, SelfUser::Act> cases[] = {
        {"runs it again", [](std::unique_ptr<Job>& job, SelfUser& self) { EXPECT_OK(job->Run(&self)); }},
        {"starts it and waits",
         [](std::unique_ptr<Job>& job, SelfUser& self) {
             // The second end must be told while this first OnFinished has not returned, or the
             // wait below would never finish.
             EXPECT_OK(job->Start(&self));
             self.laterFinishes.Take();
         }},
        {"detaches it", [](std::unique_ptr<Job>& job, SelfUser&) { job->Detach(); }},
        {"destroys it",
         [](std::unique_ptr<Job>& job, SelfUser&) {
             // A nested run, the destruction of the job and an exception leaving the handler: none
             // of them may change the result of the run being reported.
             EXPECT_OK(job->Run(nullptr));
             job.reset();
             throw Failure();
         }},
    };
    for (const auto& [name, act] : cases) {
        SCOPED_TRACE(name);
        auto job = MakeJob(text);
        SelfUser handler(job, act);
        Begin(*job, &handler);
        // The handler is local to this pass, so the pass waits for the run's result before the
        // handler goes.
        EXPECT_OK(results.Take());
    }
}

TEST_F(JobTest, WithoutAThreadTheEndIsStillReportedOnce) {
    PlayTheServer();
    // Lasts to the end of the test, so no thread can be started to report the end.
    const Testing::NoNewStacks shortage;
    const auto job = MakeJob(text);
    Begin(*job, &observer);
    sent.Take().done(Common::Success);

    EXPECT_OK(results.Take());
    EXPECT_TRUE(results.IsEmpty());
    EXPECT_EQ(observer.events, kSucceeded);
    // The thread that gives the status, here the test's own, does the reporting instead.
    EXPECT_EQ(observer.thread, std::this_thread::get_id());
}

TEST_F(JobTest, ACallMadeByARoutineInheritsThePropertiesThatItLacks) {
    Core::Properties seen;
    Serve([&](const Invocation& call) {
        // Only the outer call has this body. The job made here sends a packet, so its call takes
        // the other path and records the properties.
        if (call.body == "body") {
            return MakeJob(text, {{"Both", u"inner"}})->Run(nullptr);
        }
        call.Context().GetProperties(seen);
        return Common::Success;
    });
    Imp::Message outer = Request();
    for (const char* name : {"Both", "Outer", "ClientSessionID", "{24E83BF2-B460-4754-8C44-A7638FA7E3D2}",
                             "{5DBAA488-688A-4459-B13E-ED6B2B551ECD}"}) {
        outer.AddMeta(name, "outer");
    }
    EXPECT_OK(Call(outer));
    // "Both" keeps the inner job's value and "Outer" is inherited. The session and the call type
    // are set anew, and the two names in braces are not passed on, since the sets must be equal.
    EXPECT_EQ(seen, (Core::Properties{{"Both", u"inner"},
                                      {"Outer", u"outer"},
                                      {"ClientSessionID", Common::Widen(session.ToString())},
                                      {Core::kCallTypeProperty, u"Business"}}));
}

}  // namespace
}  // namespace Corvalux
