/*
 * Kills, stops or cuts off one end of a connection and checks that the other end notices and lets
 * go of what it held. Calls that would wait for an hour are left pending, so one that ends within
 * a test was ended by the loss. Whether the server still keeps a session is asked over a raw
 * connection that names it without a login. Each test ends by comparing threads and descriptors
 * with a Baseline, so leaks add up over the rounds and show.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <iostream>
#include <random>
#include <thread>

#include "support/raw_peer.h"
#include "system/soak/trial.h"

namespace Soak {
namespace {

using namespace Example;
using Testing::RawPeer;

/// Calls that would wait for an hour, and that the server has admitted.
class WaitingCalls {
public:
    void Add(std::unique_ptr<Binding::AccessPoint> connection, int count) {
        for (int i = 0; i < count; ++i) {
            jobs_.push_back(MakeWaitJob(*connection, kAnHourMs));
            Check(jobs_.back()->Start(&waiters_.emplace_back()));
        }
        // Requests are admitted in order.
        WhoAmI(*connection);
        connections_.push_back(std::move(connection));
    }

    /// The codes with which they end.
    std::vector<std::uint32_t> Wait() {
        std::vector<std::uint32_t> codes;
        for (JobWaiter& waiter : waiters_) {
            codes.push_back(waiter.Wait().Code());
        }
        return codes;
    }

private:
    // A deque keeps the addresses given to Start valid while it grows, which a vector would not.
    // Members are destroyed in reverse order, so the waiters go last, after the jobs that were
    // given them.
    std::deque<JobWaiter> waiters_;
    std::vector<std::unique_ptr<Binding::AccessPoint>> connections_;
    std::vector<std::unique_ptr<JobManagement::Job>> jobs_;
};

using LostServer = Trial;

TEST_F(LostServer, KillFailsEveryCallAndARestartServesAgain) {
    const int rounds = Size(2, 50);
    const int callsEach = Size(4, 100);
    const Baseline client(getpid());
    std::int64_t slowestMs = 0;
    for (int round = 0; round < rounds; ++round) {
        WaitingCalls calls;
        for (int road = 0; road < kRoads; ++road) {
            calls.Add(ConnectBy(road), callsEach);
        }
        const Clock::time_point start = Clock::now();
        server_.Stop(SIGKILL);
        // Any error will do. Only zero, the code of a success, may not occur.
        EXPECT_EQ(std::ranges::count(calls.Wait(), 0U), 0);
        slowestMs = std::max(slowestMs, MillisecondsSince(start));

        EXPECT_TRUE(Testing::Thrown([&] { ConnectBy(round); }));
        server_.Start();
    }
    ExpectHonestClientsServed();
    EXPECT_TRUE(client.IsRegained());
    Report("kills", rounds);
    Report("calls waiting at each", kRoads * callsEach);
    Report("ms at most until all had failed", slowestMs);
}

TEST_F(LostServer, StopIsFoundOutByTheKeepAlive) {
    constexpr std::uint32_t kPeriodMs = 400;
    const int callsEach = Size(4, 100);
    const Baseline server(ServerId());
    const auto watched = [](Corvalux::ConnectSettings settings) {
        settings.keepAlivePeriodMs = kPeriodMs;
        return settings;
    };
    WaitingCalls calls;
    calls.Add(Connect(watched(server_.Plain())), callsEach);
    calls.Add(Connect(watched(server_.Tls())), callsEach);

    server_.Child().Signal(SIGSTOP);
    const Clock::time_point start = Clock::now();
    siginfo_t stopped{};
    // The signal may take effect only after Signal has returned. Without this wait a server still
    // running could answer the login below.
    waitid(P_PID, ServerId(), &stopped, WSTOPPED);
    // The system still accepts connections for a stopped server, so this one waits in its login.
    EXPECT_TRUE(Testing::Thrown([&] { Connect(watched(server_.Plain())); }));
    EXPECT_EQ(std::ranges::count(calls.Wait(), Errors::ServerNotResponding.code), 2 * callsEach);
    const std::int64_t tookMs = MillisecondsSince(start);
    Report("calls and one login waiting", 2 * callsEach);
    Report("ms in a keep-alive period", kPeriodMs);
    Report("ms until all had failed", tookMs);
    EXPECT_TRUE(!IsFullSize() || tookMs < 7 * kPeriodMs);

    server_.Child().Signal(SIGCONT);
    ExpectHonestClientsServed();
    EXPECT_TRUE(server.IsRegained());
}

/// A stranger who names a session is an intruder while it lasts, and afterwards merely has no login.
bool HasEnded(const ServerProcess& server, const Common::Guid& session) {
    return RawPeer(server.Port()).Call({kEchoRoute, session}).Code() == Errors::AccessDenied.code;
}

/// Logs in again and again beside a connection that has a call waiting and large packets under way.
[[noreturn]] void BeBusyUntilKilled(Corvalux::ConnectSettings settings, const Common::Guid& session) {
    // The thread copies the settings before the session is put into them, so its logins stay out
    // of the session that the test watches.
    std::thread([settings] {
        for (;;) {
            Connect(settings);
        }
    }).detach();
    settings.session = session;
    const auto connection = Connect(settings);
    JobWaiter waiter;
    const auto job = MakeWaitJob(*connection, kAnHourMs);
    job->Start(&waiter);
    const std::string large(4 << 20, 'x');
    // Printed only once the login is done and the call started, and flushed by endl, because the
    // parent waits for this line before it kills.
    std::cout << "busy" << std::endl;
    for (;;) {
        EchoMessage(*connection, large);
    }
}

TEST(LostClient, KilledProcessesLoseTheirSessions) {
    const int rounds = Size(4, 500);
    ServerProcess server;
    // Belongs to the parent, as a client ended by SIGKILL runs no destructors that could clean up.
    const Testing::TempDir pins;
    const Baseline baseline(server.Child().Id());
    std::mt19937 random;
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        const Common::Guid session = Common::Guid::New();
        Testing::Process client([&]() -> int {
            const Client library(pins.Path());
            BeBusyUntilKilled(round % 2 == 0 ? server.Plain() : server.Tls(), session);
        });
        ASSERT_EQ(client.ReadLine(), "busy");
        // Shows that the session was there, without which its end below would prove nothing.
        EXPECT_FALSE(HasEnded(server, session));
        // Just under 20 ms at most, so that the kill strikes at varying points of the logins and
        // packets. The generator has its default seed, so each run draws the same delays.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20'000));
        client.Signal(SIGKILL);
        EXPECT_EQ(client.Wait(), 128 + SIGKILL);
        EXPECT_TRUE(Eventually([&] { return HasEnded(server, session); }));
    }
    EXPECT_TRUE(baseline.IsRegained());
    Report("clients killed, half of them on TLS", rounds);
    ExpectGrowthWithin("in the server", baseline.GrownKib(), 128 * kKibPerMib);
}

/// Carries bytes both ways until either side ends, or the client has sent `budget` of them.
void Relay(RawPeer& client, RawPeer& server, std::size_t budget) {
    std::uint8_t bytes[4096];
    const auto carry = [&](RawPeer& from, RawPeer& to, std::size_t most) {
        // Reads no more than is left of the budget, which therefore cannot wrap below zero: with
        // 41 bytes allowed and 30 carried, at most 11 more are taken.
        const ssize_t count = recv(from.Fd(), bytes, std::min(most, sizeof bytes), 0);
        // Without MSG_NOSIGNAL, a send to an end that has closed could raise SIGPIPE and end the
        // whole test program.
        return count > 0 ? send(to.Fd(), bytes, count, MSG_NOSIGNAL) : -1;
    };
    pollfd ends[] = {{client.Fd(), POLLIN, 0}, {server.Fd(), POLLIN, 0}};
    while (budget > 0 && poll(ends, std::size(ends), std::chrono::milliseconds(Testing::kPatience).count()) > 0) {
        const bool fromClient = ends[0].revents != 0;
        const ssize_t carried = fromClient ? carry(client, server, budget) : carry(server, client, sizeof bytes);
        if (carried <= 0) {
            return;
        }
        budget -= fromClient ? carried : 0;
    }
}

class CutClient : public Trial {
protected:
    /// Whether a login and a call get through a connection that ends after so many of the client's bytes.
    bool GetsThrough(Corvalux::ConnectSettings settings, std::size_t budget) {
        Testing::RawListener listener(Socket::Address::AnyIPv4(0));
        // The port is copied here because settings.port is overwritten below while the thread
        // runs. The rest is taken by reference, which holds because the jthread is joined before
        // the listener goes.
        const std::jthread relay([&, port = static_cast<std::uint16_t>(settings.port)] {
            RawPeer client = listener.Accept();
            RawPeer server(port);
            Relay(client, server, budget);
            budget % 2 == 0 ? server.Reset() : server.Close();
        });
        settings.port = listener.Port();
        return !Testing::Thrown([&] { Echo(*Connect(settings), u"through"); });
    }
};

TEST_F(CutClient, EndAtAnyByteOfHandshakeOrCallEndsItsSession) {
    constexpr std::size_t kMostBytes = 4096;
    // This is 41 at the small size and 1 at the full one, which tries every byte. With 41, the
    // budgets 0, 41 and 82 are even and odd in turn, so resets and closes alternate.
    const std::size_t stride = 41 / Size(1, 41);
    const Baseline server(ServerId());
    for (Corvalux::ConnectSettings settings : {server_.Plain(), server_.Tls()}) {
        int cuts = 0;
        for (bool through = false; !through; ++cuts) {
            ASSERT_LT(cuts * stride, kMostBytes);
            settings.session = Common::Guid::New();
            through = GetsThrough(settings, cuts * stride);
            // Must hold as well for a cut before any login, and for the last connection, which got
            // through and was then dropped.
            ASSERT_TRUE(Eventually([&] { return HasEnded(server_, settings.session); })) << cuts * stride;
        }
        Report(settings.port == server_.Port() ? "plain connections cut" : "TLS connections cut", cuts);
    }
    EXPECT_TRUE(server.IsRegained());
}

}  // namespace
}  // namespace Soak
