/*
 * Plays the peer of an active connection and checks what becomes of requests, routes and the
 * connection itself. Requests are matched to status messages by id, and their outcomes arrive in
 * results_, while the end of the connection arrives in disconnects_. The main rule is that a
 * request completes once, whether through an answer, a refusal, a lost peer, a cancellation or the
 * end of the loops. Checks that something did not happen first exchange a ping and a pong, so that
 * an empty inbox means something.
 */
#include <cerrno>
#include <stdexcept>
#include <thread>

#include <corvalux/base/event.h>

#include "client_fixture.h"
#include "ipc/message/system_messages.h"

namespace Corvalux {
namespace {

using Imp::DoneFn;
using Imp::MakeStatusMessage;
using Imp::Message;
using Imp::SendFn;

class ConnectionTest : public ClientTest {
protected:
    /// Returns when the client has dealt with all that the peer has sent, and checks that it sent nothing itself.
    void Settle(Testing::RawPeer& peer) {
        // The client handles messages in order, so its pong shows that the earlier ones are done.
        // Anything it had sent before would be received here in place of the pong.
        peer.Send(Imp::MakePingMessage(logon_.session));
        EXPECT_EQ(peer.Receive().Route(), "/sys/pong");
    }

    const Common::Error denied_ = Errors::AccessDenied(Common::Here());
    Testing::Inbox<std::string> heard_;
};

TEST_F(ConnectionTest, SendCompletesWithItsOwnStatusAndNothingElse) {
    Testing::RawPeer peer = Open();
    const Message first = Request();
    const Message second = Request();
    // A message without a completion still reaches the peer, and the status sent for it below must
    // not be credited to another request.
    manager_->SndMessage(tag_, NewMessage("/forgotten"), {});
    EXPECT_EQ(peer.Receive().Id(), first.Id());
    EXPECT_EQ(peer.Receive().Id(), second.Id());
    peer.Send(MakeStatusMessage(peer.Receive(), denied_));
    // An acknowledgement is no status, and the status message after it carries an id that belongs
    // to no request, so neither may complete anything.
    peer.Send(Imp::MakeAckMessage(first));
    peer.Send(NewMessage("/sys/status"));
    Settle(peer);
    EXPECT_TRUE(results_.IsEmpty());

    // The answers come in reverse order, and the second one twice. The inbox must hold the denial,
    // then the success, and no trace of the repeat.
    peer.Send(MakeStatusMessage(second, denied_));
    peer.Send(MakeStatusMessage(second, denied_));
    peer.Send(MakeStatusMessage(first, Common::Success));
    EXPECT_CODE(results_.Take(), denied_.Code());
    EXPECT_OK(results_.Take());

    // The next request takes over the entry of one that has completed, and answers to that one only to itself.
    const Message third = Request();
    EXPECT_EQ(peer.Receive().Id(), third.Id());
    peer.Send(MakeStatusMessage(first, denied_));
    peer.Send(MakeStatusMessage(second, denied_));
    Settle(peer);
    EXPECT_TRUE(results_.IsEmpty());
    peer.Send(MakeStatusMessage(third, Common::Success));
    EXPECT_OK(results_.Take());
}

TEST_F(ConnectionTest, DamagedStatusFailsItsRequest) {
    Testing::RawPeer peer = Open();
    // The body refers to the message's own bytes, so writing through it damages the status before
    // it is sent. The request must then fail with the decoding error instead of staying open.
    const Message status = MakeStatusMessage(Request(), denied_);
    const Imp::BufferRef& body = status.Body().front();
    body.data[body.size - 1] = '?';
    peer.Send(status);
    EXPECT_CODE(results_.Take(), Errors::UnexpectedEndOfStream.code);
}

TEST_F(ConnectionTest, MessageThatCannotBeTrackedIsRefusedAtOnce) {
    Testing::RawPeer peer = Open();
    const Message request = Request();
    // The id is already under way, so this send is refused with EALREADY. The first one keeps its
    // entry and completes normally further down.
    manager_->SndMessage(tag_, request, results_.Callback());
    EXPECT_EQ(results_.Take().Text(), Common::Error().WithErrno(EALREADY).Text());
    manager_->SndMessage(tag_, Message(), results_.Callback());
    EXPECT_CODE(results_.Take(), Errors::NoData.code);

    peer.Send(MakeStatusMessage(peer.Receive(), Common::Success));
    EXPECT_OK(results_.Take());

    // Now a completed request's entry waits to be taken over: a second send of one under way is refused all the
    // same, and leaves that entry to the next request.
    const Message pending = Request();
    EXPECT_EQ(peer.Receive().Id(), pending.Id());
    const Message finished = Request();
    peer.Send(MakeStatusMessage(peer.Receive(), Common::Success));
    EXPECT_OK(results_.Take());
    manager_->SndMessage(tag_, pending, results_.Callback());
    EXPECT_EQ(results_.Take().Text(), Common::Error().WithErrno(EALREADY).Text());
    const Message next = Request();
    EXPECT_EQ(peer.Receive().Id(), next.Id());
    // Answering in reverse order with different results shows that the two requests have separate
    // entries: the denial goes to next and the success to pending.
    peer.Send(MakeStatusMessage(next, denied_));
    peer.Send(MakeStatusMessage(pending, Common::Success));
    EXPECT_CODE(results_.Take(), denied_.Code());
    EXPECT_OK(results_.Take());
    Settle(peer);
    EXPECT_TRUE(results_.IsEmpty());
}

TEST_F(ConnectionTest, RoutesGetThePeersMessagesButNotItsBookkeeping) {
    Testing::RawPeer peer = Open();
    const auto echo = [this](const Message& message, const SendFn& send, const DoneFn& done) {
        EXPECT_FALSE(send(NewMessage("/echo" + message.Route()), {}));
        done(Common::Success);
    };
    ASSERT_OK(manager_->SetRoute(tag_, "*", echo));
    EXPECT_CODE(manager_->SetRoute(tag_, "*", echo), Errors::HandlerAlreadyRegistered.code);
    // The bookkeeping messages are sent first, so an echo of any of them would arrive ahead of
    // "/echo/news".
    for (const char* route : {"/sys/ack", "/sys/status", "/sys/pong", "/news"}) {
        peer.Send(NewMessage(route));
    }
    EXPECT_EQ(peer.Receive().Route(), "/echo/news");

    manager_->ClearRoutes(tag_);
    // With no route left the message is dropped, and the answered ping shows that the connection
    // stays up.
    peer.Send(NewMessage("/news"));
    Settle(peer);
    EXPECT_TRUE(disconnects_.IsEmpty());
}

TEST_F(ConnectionTest, HandlerThatFailsOrThrowsFailsEveryLaterSend) {
    const Imp::RouteHandler handlers[] = {
        [this](const Message&, const SendFn&, const DoneFn& done) { done(denied_); },
        [this](const Message&, const SendFn&, const DoneFn&) { throw denied_; },
    };
    // Open replaces the manager, so each handler gets a new connection that carries no earlier
    // failure.
    for (const Imp::RouteHandler& handler : handlers) {
        Testing::RawPeer peer = Open();
        ASSERT_OK(manager_->SetRoute(tag_, "/news", handler));
        peer.Send(NewMessage("/news"));
        // The failure does not close the connection, which still answers a ping. It is remembered,
        // and the next request fails with it without being sent, as the second Settle shows.
        Settle(peer);
        Request();
        EXPECT_CODE(results_.Take(), denied_.Code());
        Settle(peer);

        peer.Close();
        // The handler's error came first and remains the reason, in place of PeerDisconnected.
        EXPECT_CODE(disconnects_.Take(), denied_.Code());
    }
}

TEST_F(ConnectionTest, HandlersFunctionsMayOutliveTheConnection) {
    Testing::RawPeer peer = Open();
    Testing::Inbox<std::pair<SendFn, DoneFn>> kept;
    ASSERT_OK(manager_->SetRoute(tag_, "/news", [&](const Message&, SendFn send, DoneFn done) {
        kept.Put({std::move(send), std::move(done)});
    }));
    peer.Send(NewMessage("/news"));
    Settle(peer);
    const auto [send, done] = kept.Take();
    manager_.reset();

    // With the manager gone, done has nothing left to act on, while send must still run its
    // completion and report the unknown tag.
    done(denied_);
    send(NewMessage("/late"), results_.Callback());
    EXPECT_CODE(results_.Take(), Errors::ConnectionTagNotFound.code);
}

TEST_F(ConnectionTest, PeerThatClosesEndsWhatItLeftUnanswered) {
    Testing::RawPeer peer = Open();
    Request();
    Request();
    const Message answered = peer.Receive();
    peer.Receive();
    // The status is sent before the close, so the first request succeeds and only the second ends
    // with the connection.
    peer.Send(MakeStatusMessage(answered, Common::Success));
    peer.Close();

    EXPECT_OK(results_.Take());
    EXPECT_CODE(results_.Take(), Errors::PeerDisconnected.code);
    EXPECT_CODE(disconnects_.Take(), Errors::PeerDisconnected.code);
    // A connection that has ended is no longer found under its tag, so later calls fail at once.
    Request();
    EXPECT_CODE(results_.Take(), Errors::ConnectionTagNotFound.code);
    EXPECT_CODE(manager_->SetActive(tag_, {}), Errors::ConnectionTagNotFound.code);
    EXPECT_CODE(manager_->SetRoute(tag_, "/news", {}), Errors::ConnectionTagNotFound.code);
}

TEST_F(ConnectionTest, PeerThatTalksNonsenseEndsTheConnection) {
    Testing::RawPeer peer = Open();
    Request();
    peer.Write(Common::AsBytes("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_CODE(results_.Take(), Imp::kInvalidSignatureCode);
    EXPECT_CODE(disconnects_.Take(), Imp::kInvalidSignatureCode);
}

TEST_F(ConnectionTest, OnlyTheEndOfItsOwnSocketEndsIt) {
    Configure({{"imp", kPeer, listener_.Port()}});
    ASSERT_OK(Connect());
    // Neither a close for another node nor an event that is not a close may end the connection, so
    // it can still be made active below.
    manager_->OnSocketEvent(tag_, connection_->Node() + 1, SockEvt::Closed, denied_);
    manager_->OnSocketEvent(tag_, connection_->Node(), SockEvt::Connected, Common::Success);
    ASSERT_OK(manager_->SetActive(tag_, disconnects_.Callback()));

    manager_->OnSocketEvent(tag_, connection_->Node(), SockEvt::Closed, denied_);
    EXPECT_CODE(disconnects_.Take(), denied_.Code());
    // The test still holds the connection object, which remembers why it ended even after the
    // manager has let go of it.
    EXPECT_CODE(connection_->SetActive({}, {}), denied_.Code());
}

TEST_F(ConnectionTest, OwnerThatUnregistersCancelsItsRequestsAndSaysGoodbye) {
    Testing::RawPeer peer = Open();
    Message large = NewMessage("/large");
    // One MiB may well be only partly written when the connection is unregistered. The peer must
    // still receive all of it, then the goodbye, and only then the end.
    large.AddBody(std::string(1 << 20, 'x'));
    manager_->SndMessage(tag_, large, [this](const Common::Error& result) {
        results_.Put(result);
        throw std::runtime_error("a completion that throws stops no other");
    });
    manager_->UnregConnection(tag_);
    // A second call for the same tag has no effect: the completion and the disconnect are each
    // reported once.
    manager_->UnregConnection(tag_);

    EXPECT_EQ(peer.Receive().Body().front().size, 1U << 20);
    const Message goodbye = peer.Receive();
    EXPECT_EQ(goodbye.Route(), "/sys/disconnect");
    EXPECT_EQ(goodbye.Session(), logon_.session);
    EXPECT_TRUE(peer.WaitForEnd());
    EXPECT_CODE(results_.Take(), Errors::ConnectionCanceled.code);
    // The owner asked for this end, so it is reported as success, although the open request counts
    // as cancelled.
    EXPECT_OK(disconnects_.Take());
    EXPECT_TRUE(results_.IsEmpty() && disconnects_.IsEmpty());
}

TEST_F(ConnectionTest, EndIsNotAnnouncedBeforeTheBeginningHasBeen) {
    Testing::RawPeer peer = Open();
    Request();
    peer.Receive();
    // The peer goes away while the beginning is still being announced. The old handler confirms
    // the end before "connected" is noted, so an end reported too early would be heard first.
    const auto onActive = [&] {
        peer.Close();
        // The handler that Open installed shows that the connection has ended.
        disconnects_.Take();
        heard_.Put("connected");
    };
    const auto onDisconnect = [this](const Common::Error& reason) {
        EXPECT_CODE(reason, Errors::PeerDisconnected.code);
        heard_.Put("disconnected");
    };
    EXPECT_OK(manager_->SetActive(tag_, onDisconnect, onActive));
    EXPECT_EQ(heard_.Take(), "connected");
    EXPECT_EQ(heard_.Take(), "disconnected");
}

TEST_F(ConnectionTest, ShutdownCancelsWhatIsOpenAndWhatComesLater) {
    Testing::RawPeer peer = Open();
    Request();
    manager_->Shutdown();
    EXPECT_CODE(results_.Take(), Errors::ConnectionCanceled.code);
    EXPECT_CODE(disconnects_.Take(), Errors::ConnectionCanceled.code);
    // A manager that has been shut down takes no new connections and gives the same reason as for
    // the open ones.
    EXPECT_CODE(Connect(), Errors::ConnectionCanceled.code);
}

TEST_F(ConnectionTest, CompletionMayDropTheManager) {
    logon_.keepAlivePeriodMs = Common::kInfinite;
    Testing::RawPeer peer = Open();
    Request();
    // Taken first, because the capture below empties manager_. The completion then owns the last
    // reference, and the manager goes when that completion has run and is destroyed.
    ConnectionManager& manager = *manager_;
    manager.SndMessage(tag_, NewMessage("/last"), [last = std::move(manager_)](const Common::Error&) {});
    peer.Receive();
    // This answers "/last", as the request before it was read on the line above and stays open.
    // Destroying the manager then has to cancel that request, report the end and say goodbye.
    peer.Send(MakeStatusMessage(peer.Receive(), Common::Success));

    EXPECT_CODE(results_.Take(), Errors::ConnectionCanceled.code);
    EXPECT_CODE(disconnects_.Take(), Errors::ConnectionCanceled.code);
    EXPECT_EQ(peer.Receive().Route(), "/sys/disconnect");
}

TEST_F(ConnectionTest, TearingTheLoopsDownCompletesItsRequests) {
    const Testing::RawPeer peer = Open();
    Request();
    // The manager is still there, so both the request and the connection must be ended by the
    // loops going down, with IoShutdown as the reason.
    ASSERT_OK(api_.TearDown());
    EXPECT_CODE(results_.Take(), Errors::IoShutdown.code);
    EXPECT_CODE(disconnects_.Take(), Errors::IoShutdown.code);
}

TEST_F(ConnectionTest, EverySendCompletesOnceWhileBothEndsHangUp) {
    constexpr int kSenders = 4;
    constexpr int kSends = 500;
    logon_.keepAlivePeriodMs = 1000;
    Testing::RawPeer peer = Open();
    {
        std::vector<std::jthread> senders;
        for (int i = 0; i < kSenders; ++i) {
            senders.emplace_back([this] {
                for (int sent = 0; sent < kSends; ++sent) {
                    Request();
                }
            });
        }
        // Only 250 of the 2000 sends are answered. The rest meet the peer's reset, the
        // unregistering or an already missing tag while the senders are still running.
        for (int answered = 0; answered < kSends / 2; ++answered) {
            peer.Send(MakeStatusMessage(peer.Receive(), Common::Success));
        }
        peer.Reset();
        manager_->UnregConnection(tag_);
    }
    // The senders were joined at the end of the block above, so no send can follow, and tearing
    // down the loops completes what is left.
    ASSERT_OK(api_.TearDown());
    // Four senders with 500 sends each owe 2000 completions. A lost one would be missed here, and
    // a repeated one would leave the inbox filled at the final check.
    for (int completed = 0; completed < kSenders * kSends; ++completed) {
        results_.Take();
    }
    disconnects_.Take();
    EXPECT_TRUE(results_.IsEmpty() && disconnects_.IsEmpty());
}

}  // namespace
}  // namespace Corvalux
