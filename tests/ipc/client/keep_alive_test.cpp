#include <sys/socket.h>

#include <chrono>

#include "client_fixture.h"
#include "ipc/message/system_messages.h"

namespace Corvalux {
namespace {

using KeepAliveTest = ClientTest;

/// A silent peer gets no more than this.
constexpr int kMostPings = 6;

TEST_F(KeepAliveTest, PeerThatAnswersIsKept) {
    logon_.keepAlivePeriodMs = 200;
    Testing::RawPeer peer = Open();
    for (int pings = 0; pings <= kMostPings; ++pings) {
        const Imp::Message ping = peer.Receive();
        EXPECT_EQ(ping.Route(), "/sys/ping");
        EXPECT_EQ(ping.Session(), logon_.session);
        peer.Send(Imp::MakePongMessage(ping.Session()));
    }
    EXPECT_TRUE(disconnects_.IsEmpty());
}

TEST_F(KeepAliveTest, PeerThatSendsAnythingButPongsIsGivenUp) {
    logon_.keepAlivePeriodMs = 100;
    const auto start = std::chrono::steady_clock::now();
    Testing::RawPeer peer = Open();
    Request();
    int pings = 0;
    while (const std::optional<Imp::Message> message = peer.ReceiveUnlessEnded()) {
        if (Imp::IsPingMessage(*message)) {
            ASSERT_LE(++pings, kMostPings);
            // The client may have hung up already, so a failure means nothing.
            const Common::Bytes chatter = Testing::PacketOf(NewMessage("/news"));
            send(peer.Fd(), chatter.data(), chatter.size(), MSG_NOSIGNAL);
        }
    }
    EXPECT_CODE(results_.Take(), Errors::ServerNotResponding.code);
    EXPECT_CODE(disconnects_.Take(), Errors::ServerNotResponding.code);
    EXPECT_GT(std::chrono::steady_clock::now() - start, 5 * std::chrono::milliseconds(logon_.keepAlivePeriodMs));
}

}  // namespace
}  // namespace Corvalux
