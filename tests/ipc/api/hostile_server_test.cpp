#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include <corvalux/corvalux.h>

#include "ipc/message/rpc_messages.h"
#include "ipc/message/system_messages.h"
#include "support/errors.h"
#include "support/inbox.h"
#include "support/raw_peer.h"

namespace Corvalux {
namespace {

using Clock = std::chrono::steady_clock;
using Imp::Message;

constexpr std::uint32_t kCode = 35;
/// Only a hang breaks these. The connect timeout of each case is far below them.
constexpr auto kTimeBound = std::chrono::seconds(15);
constexpr std::size_t kFloodBound = 64 * 1024 * 1024;

/// A server that lies, played by the test on a socket of its own.
struct Server {
    Testing::RawPeer& peer;
    Common::Guid session;

    /// The next request, with pings answered on the way, or nothing once the client has gone.
    std::optional<Message> NextRequest() {
        while (std::optional<Message> message = peer.ReceiveUnlessEnded()) {
            if (message->Route() != "/sys/ping") {
                return message;
            }
            peer.Send(Imp::MakePongMessage(session));
        }
        return std::nullopt;
    }

    /// Answers the requests of the handshake truly, `steps` of them.
    void Answer(int steps) {
        for (int step = 0; step < steps; ++step) {
            peer.Send(Imp::MakeStatusMessage(NextRequest().value(), Common::Success));
        }
    }

    /// Reads, and answers only pings, until the client has gone.
    void Drain() {
        while (NextRequest()) {
        }
    }

    /// Sends `message` until the client has gone, and gives the bytes that it took. A pong rides along now and then,
    /// which keeps a keep-alive content for as long as the client reads.
    std::size_t Flood(const Message& message) const {
        Common::Bytes packet;
        for (int copy = 0; copy < 100; ++copy) {
            const Common::Bytes one = Testing::PacketOf(message);
            packet.insert(packet.end(), one.begin(), one.end());
        }
        const Common::Bytes pong = Testing::PacketOf(Imp::MakePongMessage(session));
        packet.insert(packet.end(), pong.begin(), pong.end());
        std::size_t sent = 0;
        try {
            while (sent < 4 * kFloodBound) {
                peer.Write(packet);
                sent += packet.size();
            }
        } catch (const std::exception&) {
            // The client has closed the connection.
        }
        return sent;
    }
};

struct Lie {
    const char* name;
    /// Plays the server once the client has connected; gives the bytes that the client took from a flood, if any.
    std::function<std::size_t(Server&)> play;
    std::uint32_t expected;
    std::uint32_t keepAliveMs = 0;
    /// Whichever comes first on a slow machine, the keep-alive or the time limit.
    std::uint32_t orElse = 0;
};

class HostileServer : public testing::Test {
protected:
    void SetUp() override {
        const Config::ClientConfig config = Config::MakeDefaultClientConfig(4, listener_.Port());
        ASSERT_TRUE(Ipc_Client_InitFromMemory(&config, nullptr));
    }

    void TearDown() override { Ipc_Client_Deinit(nullptr); }

    /// Connects on a thread of its own while `play` acts the server, and gives the connect's result. The server's
    /// socket stays open until `peer` goes.
    Common::Error Connect(ConnectSettings settings, const std::function<void(Server&)>& play,
                          std::optional<Testing::RawPeer>& peer) {
        settings.session = session_;
        Common::Error error;
        std::thread connecting(
            [&] { Ipc_Client_ConnectTo(&kCode, &settings, nullptr, &accessPoint_, nullptr, &error); });
        peer.emplace(listener_.Accept());
        Server server{*peer, session_};
        play(server);
        connecting.join();
        return error;
    }

    Common::Error ConnectAgainst(const Lie& lie, std::size_t& flooded) {
        std::optional<Testing::RawPeer> peer;
        return Connect(
            {.host = "127.0.0.1",
             .user = u"user",
             .password = u"secret",
             .connectTimeoutMs = 2000,
             .keepAlivePeriodMs = lie.keepAliveMs},
            [&](Server& server) { flooded = lie.play(server); }, peer);
    }

    Testing::RawListener listener_;
    const Common::Guid session_ = Common::Guid::New();
    std::unique_ptr<Binding::AccessPoint> accessPoint_;
};

TEST_F(HostileServer, EveryConnectEndsWithinItsTimeAndMemory) {
    const Common::Guid stranger = Common::Guid::New();
    const Lie lies[] = {
        {"answers pings and nothing else",
         [](Server& server) {
             server.Drain();
             return 0;
         },
         Errors::EventProcessingTimeout.code, /*keepAliveMs=*/100},
        {"acks without a status",
         [](Server& server) {
             while (const std::optional<Message> request = server.NextRequest()) {
                 server.peer.Send(Imp::MakeAckMessage(*request));
             }
             return 0;
         },
         Errors::EventProcessingTimeout.code},
        {"answers the connect with the status of another message",
         [&](Server& server) {
             server.Answer(1);
             server.NextRequest();
             server.peer.Send(Imp::MakeStatusMessage(Message("/sys/connect", stranger), Common::Success));
             server.Drain();
             return 0;
         },
         Errors::EventProcessingTimeout.code},
        {"answers the login with a status too short to name it",
         [](Server& server) {
             server.NextRequest();
             Message shortStatus("/sys/status", server.session);
             shortStatus.AddBody("x");
             server.peer.Send(shortStatus);
             server.Drain();
             return 0;
         },
         Errors::EventProcessingTimeout.code},
        {"lists stubs without end",
         [&](Server& server) {
             server.Answer(2);
             server.NextRequest();
             return server.Flood(MakeStubInfoMessage(server.session, {9, 2, 1, 0}));
         },
         Errors::TooManyStubs.code},
        {"pings without end and never reads",
         [](Server& server) { return server.Flood(Imp::MakePingMessage(server.session)); },
         Errors::ServerNotResponding.code, /*keepAliveMs=*/100, Errors::EventProcessingTimeout.code},
    };
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.name);
        const auto start = Clock::now();
        std::size_t flooded = 0;
        const Common::Error result = ConnectAgainst(lie, flooded);
        EXPECT_TRUE(result.Code() == lie.expected || (lie.orElse != 0 && result.Code() == lie.orElse))
            << testing::PrintToString(result);
        EXPECT_LT(Clock::now() - start, kTimeBound);
        EXPECT_LT(flooded, kFloodBound) << flooded;
        EXPECT_EQ(accessPoint_, nullptr);
    }
}

TEST_F(HostileServer, LossAtEachStepOfTheHandshakeIsItsOwnError) {
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        std::size_t flooded = 0;
        const Lie loss{"hangs up",
                       [step](Server& server) {
                           server.Answer(step);
                           server.NextRequest();
                           server.peer.Close();
                           return 0;
                       },
                       0};
        EXPECT_CODE(ConnectAgainst(loss, flooded), Errors::PeerDisconnected.code);
    }
}

struct NoArguments final : Binding::Detail::RequestBase {
    NoArguments() : RequestBase(7, 1, 1) {}
    void Serialize(Serialization::Serializer&) override {}
    void ReadReply(Serialization::Deserializer&) override {}
};

TEST_F(HostileServer, ACallThatTheServerNeverEndsEndsWhenCancelled) {
    std::optional<Testing::RawPeer> peer;
    ASSERT_OK(Connect(
        {.host = "127.0.0.1", .user = u"user", .password = u"secret"}, [](Server& server) { server.Answer(4); }, peer));
    Server server{*peer, session_};

    // From now on the server acks every call and never ends one.
    Testing::Inbox<Message> requests;
    std::thread serving([&] {
        while (const std::optional<Message> request = server.NextRequest()) {
            server.peer.Send(Imp::MakeAckMessage(*request));
            requests.Put(*request);
        }
    });
    std::unique_ptr<Binding::Request> request = std::make_unique<NoArguments>();
    std::unique_ptr<JobManagement::Job> job;
    ASSERT_OK(accessPoint_->CreateJob(request, job));
    Testing::Inbox<Common::Error> ended;
    std::thread calling([&] { ended.Put(job->Run(nullptr)); });
    EXPECT_EQ(requests.Take().Route().rfind("/rpc/10/req/", 0), 0U);
    EXPECT_OK(job->Cancel());
    EXPECT_CODE(ended.Take(), Errors::ActivityCanceled.code);
    calling.join();
    EXPECT_EQ(requests.Take().Route(), "/rpc/10/cancel/" + job->GetId().ToString());

    accessPoint_.reset();
    serving.join();
}

}  // namespace
}  // namespace Corvalux
