#include "ipc/client/keep_alive.h"

#include <sys/socket.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "client_fixture.h"
#include "ipc/message/system_messages.h"

namespace Corvalux {
namespace {

using KeepAliveTest = ClientTest;

/// A silent peer gets at most this many pings: the last comes a little more than five periods after the start, which
/// is the start of the dial, so a thread that starts late sends fewer.
constexpr int kPingsToASilentPeer = 5;
constexpr std::uint32_t kPeriodMs = 20;

TEST(KeepAlive, PeerIsGivenUpAtTheFifthPingAfterTheStartOrItsLastPong) {
    using Clock = KeepAlive::Clock;
    for (const int answered : {0, 1, 3}) {
        std::atomic<int> pings = 0;
        std::atomic<Clock::time_point> lastAnswer = Clock::now();
        Testing::Inbox<std::pair<int, Clock::duration>> givenUp;
        KeepAlive keepAlive(
            kPeriodMs, lastAnswer.load(),
            [&] {
                // The pong comes before the ping is looked at, so this one does not count as unanswered.
                if (++pings <= answered) {
                    lastAnswer = Clock::now();
                    keepAlive.OnPong();
                }
            },
            [&] {
                givenUp.Put({pings.load(), Clock::now() - lastAnswer.load()});
            },
            [&] { return std::uint64_t(pings); });
        ASSERT_OK(keepAlive.Start());
        const auto [pingsSent, silence] = givenUp.Take();
        EXPECT_GT(pingsSent, answered) << answered;
        EXPECT_LE(pingsSent, answered + kPingsToASilentPeer) << answered;
        // In whole milliseconds, as the keep-alive counts them.
        EXPECT_GT(silence, kPingsToASilentPeer * std::chrono::milliseconds(kPeriodMs) - std::chrono::milliseconds(1))
            << answered;
    }
}

TEST(KeepAlive, TimeThatItsOwnLoopStoodStillIsNotBlamedOnThePeer) {
    // The loop is held up, as by a long handler, for the first pings; after that it runs, and the peer stays silent.
    constexpr int kPingsWhileStuck = 20;
    std::atomic<int> pings = 0;
    std::atomic<std::uint64_t> steps = 0;
    Testing::Inbox<int> givenUpAfter;
    KeepAlive keepAlive(
        kPeriodMs, KeepAlive::Clock::now(),
        [&] {
            if (++pings > kPingsWhileStuck) {
                ++steps;
            }
        },
        [&] { givenUpAfter.Put(pings); }, [&] { return steps.load(); });
    ASSERT_OK(keepAlive.Start());
    EXPECT_GE(givenUpAfter.Take(), kPingsWhileStuck + kPingsToASilentPeer);
}

TEST_F(KeepAliveTest, PeerThatAnswersIsKept) {
    logon_.keepAlivePeriodMs = 200;
    Testing::RawPeer peer = Open();
    // One ping more than a silent peer gets.
    for (int pings = 0; pings <= kPingsToASilentPeer; ++pings) {
        const Imp::Message ping = peer.Receive();
        EXPECT_EQ(ping.Route(), "/sys/ping");
        EXPECT_EQ(ping.Session(), logon_.session);
        peer.Send(Imp::MakePongMessage(ping.Session()));
    }
    EXPECT_TRUE(disconnects_.IsEmpty());
}

TEST_F(KeepAliveTest, ALoopThatAHandlerHoldsUpCostsNoHonestServerItsConnection) {
    logon_.keepAlivePeriodMs = 20;
    Configure({{"imp", kPeer, listener_.Port()}});
    ASSERT_OK(Connect());
    const std::uint64_t honestTag = tag_;
    // False when the connection ends.
    Testing::Inbox<bool> pinged;
    ASSERT_OK(manager_->SetActive(honestTag, [&](const Common::Error& error) {
        disconnects_.Put(error);
        pinged.Put(false);
    }));
    Testing::RawPeer honest = listener_.Accept();
    std::thread answering([&] {
        try {
            while (const std::optional<Imp::Message> message = honest.ReceiveUnlessEnded()) {
                if (Imp::IsPingMessage(*message)) {
                    honest.Send(Imp::MakePongMessage(message->Session()));
                    pinged.Put(true);
                }
            }
        } catch (const std::exception&) {
            // The client has hung up while a pong was on its way.
        }
    });

    // A second connection on the same loop, whose handler holds the loop for many periods.
    logon_.keepAlivePeriodMs = 0;
    ASSERT_OK(Connect());
    Testing::RawPeer busy = listener_.Accept();
    Testing::Inbox<bool> held;
    ASSERT_OK(manager_->SetRoute(tag_, "/hold", [&](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn& done) {
        std::this_thread::sleep_for(20 * std::chrono::milliseconds(20));
        done(Common::Success);
        held.Put(true);
    }));
    busy.Send(NewMessage("/hold"));
    held.Take();
    // Enough pings after the hold for a keep-alive that blamed the server to have given it up.
    bool kept = true;
    for (int ping = 0; kept && ping <= kPingsToASilentPeer; ++ping) {
        kept = pinged.Take();
    }
    EXPECT_TRUE(kept) << "the honest server was given up";

    manager_->UnregConnection(honestTag);
    answering.join();
    EXPECT_OK(disconnects_.Take());
}

TEST_F(KeepAliveTest, PeerThatSendsAnythingButPongsIsGivenUp) {
    logon_.keepAlivePeriodMs = 100;
    const auto start = std::chrono::steady_clock::now();
    Testing::RawPeer peer = Open();
    Request();
    int pings = 0;
    while (const std::optional<Imp::Message> message = peer.ReceiveUnlessEnded()) {
        if (Imp::IsPingMessage(*message)) {
            ASSERT_LE(++pings, kPingsToASilentPeer);
            // The client may have hung up already, so a failure means nothing.
            const Common::Bytes chatter = Testing::PacketOf(NewMessage("/news"));
            send(peer.Fd(), chatter.data(), chatter.size(), MSG_NOSIGNAL);
        }
    }
    // The socket is cancelled right after the last ping has been queued, which may then never leave.
    EXPECT_GE(pings, kPingsToASilentPeer - 1);
    EXPECT_CODE(results_.Take(), Errors::ServerNotResponding.code);
    EXPECT_CODE(disconnects_.Take(), Errors::ServerNotResponding.code);
    EXPECT_GT(std::chrono::steady_clock::now() - start, 5 * std::chrono::milliseconds(logon_.keepAlivePeriodMs));
}

}  // namespace
}  // namespace Corvalux
