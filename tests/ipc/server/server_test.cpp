/*
 * Tests starting, stopping and restarting a server, and what a stop does to connections, sessions
 * and calls under way. Server().Stop() and StopAutoListen() keep the server object, which can be
 * started again, while DestroyServer() makes the next Server() build a new one from `config`.
 * Where timing matters, a handler or method signals through an Inbox that it is running, and only
 * then does the test begin the stop.
 */
#include <thread>

#include <corvalux/base/thread.h>

#include "ipc/server/running_server.h"

namespace Corvalux {
namespace {

using namespace Testing;
using Lifecycle = RunningServer;

/// More than a socket's buffers take, so that most of it is still the server's to send.
constexpr std::size_t kLargeReply = 12 << 20;

// The constructor of RawPeer makes the connection and throws if it cannot, so an exception means
// that nobody listens.
bool Accepts(const Socket::Address& address) {
    try {
        RawPeer peer(address);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TEST_F(Lifecycle, StartRefusesAConfigurationThatCannotListen) {
    config.listeners["imp-tls"] = {.ipv4 = false, .ipv6 = false};
    Common::Error error = Server().Start(true);
    EXPECT_CODE(error, Errors::UnsupportedTransport.code);
    EXPECT_EQ(error.Text(), u"Unsupported transport for protocol 'imp-tls'.");

    // Without this, Server() would return the server made from the earlier configuration.
    DestroyServer();
    config.listeners["imp"].ipv4 = false;
    // The unusable imp-tls entry is still configured, yet the error names imp, so imp is reported
    // first.
    EXPECT_EQ(Server().Start(true).Text(), u"Unsupported transport for protocol 'imp'.");

    DestroyServer();
    config.listeners.erase("imp");
    EXPECT_CODE(Server().Start(true), Errors::AutolistenNotImplemented.code);
    Security::Token token;
    // A server whose start has failed still answers a look-up, with an ordinary error.
    EXPECT_CODE(Server().GetToken(Common::Guid::New(), token), Errors::TicketNotFound.code);
}

TEST_F(Lifecycle, PipeThatCannotBeOpenedIsThrown) {
    WriteFile(folder / "file", "");
    // A plain file stands where the path needs a directory, so the pipe cannot be created.
    config.listeners["host-local"].pipeName = folder / "file/pipe";
    EXPECT_TRUE(Thrown([&] { Server().Start(true); }));
}

TEST_F(Lifecycle, HostsRouteKeepsItsHandlerUntilStop) {
    ASSERT_OK(Server().SetRoute("/session/userinfo", [](const Imp::Message&, const Imp::SendFn&,
                                                        const Imp::DoneFn& done) { done(Refusal()); }));
    Start();
    EXPECT_CODE(Connect().Call("/session/userinfo"), kRefusedByHost);

    ASSERT_OK(Server().Stop());
    Start();
    Client client = Connect();
    // The stop dropped this route too, and Server() sets it only when it builds a server, which a
    // restart does not.
    EXPECT_CODE(client.Call(kOpenRoute), Errors::UnknownRoute.code);
    ASSERT_OK(client.LogIn(u"root"));
    EXPECT_EQ(client.UserName(), u"root");
    EXPECT_OK(client.CallMethod());
}

TEST_F(Lifecycle, StopAutoListenLeavesTheConnections) {
    ASSERT_OK(Server().SetRoute("/stop", [&](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn& done) {
        done(Server().StopAutoListen());
    }));
    Start();
    EXPECT_EQ(address, Socket::Address::LoopbackIPv4(address.GetPort()));
    Client client = Connect();
    ASSERT_OK(client.Call(kOpenRoute));

    EXPECT_OK(Server().StopAutoListen());
    // Stopping again when nothing listens any more is no error.
    EXPECT_OK(Server().StopAutoListen());
    EXPECT_FALSE(Accepts(address));
    EXPECT_TRUE(FetchTicket().error);
    EXPECT_OK(client.Call(kOpenRoute));

    // From a handler it must not wait for the loop that it runs on.
    Start();
    // This client connected before the first StopAutoListen(), so its connection has outlasted the
    // second Start() as well.
    EXPECT_OK(client.Call("/stop"));
}

TEST_F(Lifecycle, StopEndsEverySessionAndClosesEverything) {
    Start();
    Client silent = Connect();
    Client user = Connect();
    Client guest = Connect(Common::Guid::New());
    ASSERT_OK(user.LogIn(u"root"));
    ASSERT_OK(guest.Call(kOpenRoute));
    // Three connections make two sessions, since `silent` has sent no message and so has started
    // none.
    EXPECT_EQ(host.sessions.SessionCount(), 2U);

    EXPECT_OK(Server().Stop());
    EXPECT_EQ(host.sessions.SessionCount(), 0U);
    EXPECT_EQ(Counted("OnSessionEnded", "success"), 2);
    for (Client* client : {&silent, &user, &guest}) {
        EXPECT_TRUE(client->IsClosedByServer());
    }
    EXPECT_FALSE(Accepts(address));
    EXPECT_TRUE(FetchTicket().error);
}

TEST_F(Lifecycle, StopWaitsForAHandlerThatIsRunning) {
    Inbox<bool> running;
    std::atomic<bool> returned = false;
    ASSERT_OK(Server().SetRoute("/slow", [&](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn& done) {
        running.Put(true);
        Common::Sleep(50);
        // The sleep gives the stop time to begin, and the session must still be there while the
        // handler runs.
        EXPECT_EQ(host.sessions.SessionCount(), 1U);
        done(Common::Success);
        // Set after done(), so that the check below proves a wait for the handler's return and not
        // just for its answer.
        returned = true;
    }));
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogIn(u"root"));
    // Closing a listener waits for the loop too, which would hide what is tested here.
    ASSERT_OK(Server().StopAutoListen());
    const Imp::Message request = client.Post(Imp::Message("/slow", session));
    running.Take();

    DestroyServer();
    EXPECT_TRUE(returned);
    EXPECT_OK(client.Await(request));
}

TEST_F(Lifecycle, CallThatRunsAtStopGetsItsReplyAndStatus) {
    Inbox<bool> release;
    std::atomic<bool> first = true;
    Inbox<bool> running;
    method = [&] {
        // exchange() yields true only once, so the first call blocks and the later ones return at
        // once.
        if (!first.exchange(false)) {
            return std::string("quick");
        }
        running.Put(true);
        release.Take();
        return std::string(kLargeReply, 'x');
    };
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogIn(u"root"));
    const Imp::Message call = client.PostMethod();
    running.Take();

    // The stop needs its own thread, because it waits for the call that the test still holds back.
    std::jthread stopper([&] { DestroyServer(); });
    // Calls succeed until the stop turns new ones away. The first failure shows that the stop is
    // under way, and only then may the held call finish.
    while (!client.CallMethod()) {
    }
    release.Put(true);

    EXPECT_OK(client.Await(call));
    ASSERT_EQ(client.replies.size(), 1U);
    EXPECT_EQ(Imp::TotalSize(client.replies.front().Body()), kLargeReply);
    EXPECT_TRUE(client.IsClosedByServer());
}

TEST_F(Lifecycle, PeerThatDoesNotReadCannotHoldUpStop) {
    Inbox<bool> running;
    method = [&] {
        running.Put(true);
        // The reply is 3 * 12 MiB = 36 MiB, and the client never reads it. The test passes only if
        // DestroyServer() gives up on sending the rest.
        return std::string(3 * kLargeReply, 'x');
    };
    Start();
    Client deaf = Connect();
    ASSERT_OK(deaf.LogIn(u"root"));
    deaf.PostMethod();
    running.Take();

    DestroyServer();
    EXPECT_EQ(host.sessions.SessionCount(), 0U);
}

TEST_F(Lifecycle, StopCopesWithPeersThatComeAndGoMeanwhile) {
    Start();
    Inbox<bool> busy;
    const auto churn = [&] {
        try {
            for (;;) {
                Client client = Connect(Common::Guid::New());
                client.LogIn(u"root");
                busy.Put(true);
                // Names a session other than the connection's own, and the client is destroyed
                // right after, so the server meets closes with messages still pending.
                client.Post(MakeCredMessage(session, u"root", u"secret"));
            }
        } catch (const std::exception&) {
            // The server has gone.
        }
    };
    const std::jthread peers[] = {std::jthread(churn), std::jthread(churn), std::jthread(churn)};
    // Waits for 20 login attempts across the three threads, so that the stop falls into live
    // traffic.
    for (int login = 0; login < 20; ++login) {
        busy.Take();
    }

    // The threads leave their loops only when connecting or sending throws, so the server must be
    // gone before the jthreads are joined at the end of the scope.
    DestroyServer();
    EXPECT_EQ(host.sessions.SessionCount(), 0U);
}

}  // namespace
}  // namespace Corvalux
