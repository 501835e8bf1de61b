#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <csignal>
#include <random>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <corvalux/ipc/message/packet_prefix.h>

#include "base/c_handle.h"
#include "base/little_endian.h"
#include "base/scope_exit.h"
#include "core/network/pipe.h"
#include "ipc/message/auth_messages.h"
#include "ipc/message/system_messages.h"
#include "support/raw_peer.h"
#include "system/soak/trial.h"

// None of these peers has logged in.
namespace Soak {
namespace {

using Corvalux::Imp::PacketPrefix;
using Testing::RawPeer;

/// What the allocator and the library's pools may keep, however many peers there were.
constexpr std::int64_t kSlackKib = 32 * kKibPerMib;

Common::Bytes LargestAnnouncement() {
    Common::Bytes bytes;
    Common::Append(bytes, PacketPrefix{.headerLength = PacketPrefix::kMaxHeaderLength,
                                       .bodyLength = PacketPrefix::kMaxPayloadLength});
    return bytes;
}

Common::Bytes Garbage(std::mt19937& random, std::size_t size) {
    Common::Bytes bytes(size);
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<std::uint8_t>(random()); });
    return bytes;
}

/// The server may have hung up already.
void Offer(int socket, Common::ByteView bytes) {
    send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

class Hostile : public Trial {
protected:
    /// The honest are served beside the peers, which then go and leave nothing behind.
    void ExpectHarmless(std::int64_t limitKib) {
        EXPECT_TRUE(Testing::ComesToRest(ServerId()));
        ExpectGrowthWithin("in the server", baseline_.GrownKib(), limitKib + kSlackKib);
        const Clock::time_point start = Clock::now();
        ExpectHonestClientsServed();
        Report("ms to serve three honest clients", MillisecondsSince(start));
        peers_.clear();
        EXPECT_TRUE(baseline_.IsRegained());
    }

    const Baseline baseline_{ServerId()};
    std::vector<RawPeer> peers_;
    std::mt19937 random_;
};

TEST_F(Hostile, PeersThatNeverSpeakOrOnlyAnnounceCostLittle) {
    constexpr std::int64_t kKibEach = 128;
    const int count = Size(10, 3'000);
    for (int i = 0; i < count; ++i) {
        peers_.emplace_back(server_.Port());
        peers_.emplace_back(server_.TlsPort());
        peers_.emplace_back(server_.Port()).Write(LargestAnnouncement());
    }
    Report("peers each: silent, silent on TLS, announcing 64 MiB", count);
    ExpectHarmless(count * kKibEach);
}

TEST_F(Hostile, HalfSentPacketsCostWhatWasSentAndAreGivenBack) {
    const int count = Size(4, 64);
    const int sentMib = Size(2, 32);
    const Common::Bytes part(sentMib << 20);
    for (int i = 0; i < count; ++i) {
        peers_.emplace_back(server_.Port()).Write(LargestAnnouncement());
        peers_.back().Write(part);
    }
    Report("peers", count);
    Report("MiB sent by each", sentMib);
    // The last page of each may be a huge one.
    ExpectHarmless(count * (sentMib + 2) * kKibPerMib);
    EXPECT_TRUE(Testing::ComesToRest(ServerId()));
    ExpectGrowthWithin("once they have gone", baseline_.GrownKib(), kSlackKib);
}

TEST_F(Hostile, PeersThatNeverReadAreNoLongerReadFrom) {
    constexpr std::int64_t kKibEach = 40 * kKibPerMib;
    constexpr std::size_t kMostBytesEach = 256 << 20;
    // A server that is merely slow ends the sending early, which weakens the trial but cannot fail it.
    constexpr int kStalledMs = 500;
    const int count = Size(1, 16);
    // The refusal repeats the route, so the answers pile up as fast as the requests come.
    const Common::Bytes request = Testing::PacketOf({"/" + std::string(30'000, 'x'), Common::Guid()});
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        pollfd writable{peers_.emplace_back(server_.Port()).Fd(), POLLOUT, 0};
        std::size_t sent = 0;
        while (poll(&writable, 1, kStalledMs) == 1) {
            const Common::ByteView rest = Common::ByteView(request).subspan(sent % request.size());
            const ssize_t taken = send(writable.fd, rest.data(), rest.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            ASSERT_GT(taken, 0);
            sent += taken;
            ASSERT_LT(sent, kMostBytesEach);
        }
        total += sent;
    }
    Report("peers", count);
    Report("KiB taken from them", static_cast<std::int64_t>(total / 1024));
    ExpectHarmless(count * kKibEach);
}

TEST_F(Hostile, FloodOfPasswordsIsRefusedOneByOne) {
    constexpr int kPeers = 4;
    const int attemptsEach = Size(100, 50'000);
    for (int i = 0; i < kPeers; ++i) {
        peers_.emplace_back(server_.Port());
    }
    std::atomic<int> flooding = kPeers;
    std::int64_t mostThreads = 0;
    const auto flood = [&](RawPeer& peer) {
        const Common::Bytes attempt = Testing::PacketOf(Corvalux::MakeCredMessage(Common::Guid::New(), u"a", u"guess"));
        for (int i = 0; i < attemptsEach; ++i) {
            peer.Write(attempt);
        }
    };
    const auto readRefusals = [&](RawPeer& peer) {
        const Common::ScopeExit finished([&] { --flooding; });
        for (int refused = 0; refused < attemptsEach;) {
            Common::Guid request;
            Common::Error result;
            if (!Corvalux::Imp::ParseStatusMessage(peer.Receive(), request, result)) {
                ASSERT_CODE(result, Corvalux::kAuthenticationFailedCode);
                ++refused;
            }
        }
    };
    const std::jthread attack([&] {
        InParallel(2 * kPeers, [&](int i) { i < kPeers ? flood(peers_[i]) : readRefusals(peers_[i - kPeers]); });
    });
    do {
        mostThreads = std::max(mostThreads, Testing::ThreadsOf(ServerId()));
        ExpectHonestClientsServed();
    } while (flooding > 0);
    Report("attempts", kPeers * attemptsEach);
    Report("threads at most, as sampled", mostThreads);
    ExpectHarmless(0);
}

TEST_F(Hostile, NamedSessionsLeaveNothingBehindAndHarmNoOwner) {
    constexpr const char* kRoutes[] = {"/sys/disconnect",   "/session/started", "/session/ended", "/session/clear",
                                       "/session/userinfo", "/auth/ticket",     "/sys/connect",   Example::kEchoRoute};
    const int count = Size(24, 100'000);
    const auto owner = ConnectBy(0);
    for (int i = 0; i < count && !HasFailure(); ++i) {
        const char* const route = kRoutes[i % std::size(kRoutes)];
        const Common::Guid names[] = {Common::Guid::New(), Common::Guid(), owner->GetSessionId()};
        RawPeer peer(server_.Port());
        const Common::Error result = peer.Call({route, names[i % std::size(names)]});
        EXPECT_TRUE(result || names[i % std::size(names)] != owner->GetSessionId()) << route;
        EXPECT_CODE(peer.Call({Example::kEchoRoute, owner->GetSessionId()}), Errors::WrongSession.code);
        peer.Reset();
    }
    EXPECT_EQ(Example::WhoAmI(*owner), geteuid());
    Report("strangers", count);
    ExpectGrowthWithin("in the server", baseline_.GrownKib(), 4 * kKibPerMib);
}

TEST_F(Hostile, GarbageAndSecondHandshakesOnTheTlsPortEndOnlyThemselves) {
    const int count = Size(8, 2'000);
    const Common::CHandle<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_client_method()));
    // OpenSSL writes to the socket without MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < count && !HasFailure(); ++i) {
        RawPeer peer(server_.TlsPort());
        const Common::CHandle<SSL, SSL_free> tls(SSL_new(context.get()));
        SSL_set_fd(tls.get(), peer.Fd());
        if (i % 4 >= 2) {
            ASSERT_EQ(SSL_connect(tls.get()), 1);
        }
        if (i % 4 == 3) {
            ASSERT_EQ(SSL_renegotiate(tls.get()), 1);
            EXPECT_NE(SSL_do_handshake(tls.get()), 1);
            ERR_clear_error();
        } else if (i % 4 != 0) {
            const std::uint8_t recordOf256Bytes[] = {SSL3_RT_HANDSHAKE, 3, 3, 1, 0};
            peer.Write(recordOf256Bytes);
        }
        Offer(peer.Fd(), Garbage(random_, 256));
        peers_.push_back(std::move(peer));
    }
    Report("peers", count);
    ExpectHarmless(count * 128);
}

RawPeer ConnectToPipe(const std::string& path) {
    RawPeer peer(Common::UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    sockaddr_un address{.sun_family = AF_UNIX};
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(connect(peer.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return peer;
}

TEST_F(Hostile, GarbageOnTheSignOnPipeEndsOnlyItself) {
    const int count = Size(50, 20'000);
    for (int i = 0; i < count && !HasFailure(); ++i) {
        Common::Bytes bytes;
        Common::Append(bytes, Network::kPipeConnectionTag);
        // Small numbers pass for kinds and lengths.
        for (int word = 0; word < 4; ++word) {
            Common::Append(bytes, static_cast<std::uint32_t>(random_() % 4 != 0 ? random_() % 4 : random_()));
        }
        bytes.resize(random_() % (bytes.size() + 1));
        Offer(ConnectToPipe(server_.Pipe()).Fd(), bytes);
    }
    Report("peers", count);
    ExpectHarmless(0);
}

}  // namespace
}  // namespace Soak
