#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <iostream>
#include <thread>

#include "support/raw_peer.h"
#include "system/soak/trial.h"
#include "system/soak/whole_host.h"

namespace Soak {
namespace {

using namespace Example;

/// A process that spins uses all of the time that passes, and a busy machine can only give it less.
void ExpectNoSpin(pid_t process) {
    const std::chrono::milliseconds watched(Size(400, 3'000));
    const std::chrono::milliseconds before = Testing::ProcessorTimeOf(process);
    std::this_thread::sleep_for(watched);
    const std::chrono::milliseconds used = Testing::ProcessorTimeOf(process) - before;
    Report("ms watched in the shortage", watched.count());
    Report("ms of processor time used in them", used.count());
    EXPECT_LT(used, watched / 4);
}

using Shortage = Trial;

TEST_F(Shortage, OfDescriptorsKeepsNewcomersWaitingUntilItEnds) {
    constexpr int kSpare = 16;
    const int rounds = Size(1, 3);
    const Baseline server(ServerId());
    ExpectHonestClientsServed();
    const rlim_t most = server.Descriptors() + kSpare;
    const rlimit limit{most, most};
    ASSERT_EQ(prlimit(ServerId(), RLIMIT_NOFILE, &limit, nullptr), 0);

    for (int round = 0; round < rounds; ++round) {
        const auto earlier = Connect(server_.Tls());
        std::vector<Testing::RawPeer> crowd;
        for (int i = 0; i < Size(4 * kSpare, 1'000); ++i) {
            crowd.emplace_back(i % 2 == 0 ? server_.Port() : server_.TlsPort());
        }
        ASSERT_TRUE(Eventually([&] { return Testing::DescriptorsOf(ServerId()) >= static_cast<std::int64_t>(most); }));

        Corvalux::ConnectSettings impatient = server_.Tls();
        impatient.connectTimeoutMs = 100;
        EXPECT_TRUE(Testing::Thrown([&] { Connect(impatient); }));
        // It must not be left hanging, but it may fail: the rest of the crowd is let in at the same moment.
        const std::jthread patient([&] { Testing::Thrown([&] { WhoAmI(*Connect(server_.Pipe())); }); });
        ExpectNoSpin(ServerId());
        EXPECT_EQ(Echo(*earlier, u"still served"), u"still served");
        crowd.clear();
        // These two queue behind the crowd, so the shortage is over once they have been served.
        for (const Corvalux::ConnectSettings& road : {server_.Plain(), server_.Tls()}) {
            EXPECT_TRUE(Eventually([&] { return !Testing::Thrown([&] { WhoAmI(*Connect(road)); }); }));
        }
    }
    ExpectHonestClientsServed();
    EXPECT_TRUE(server.IsRegained());
}

/// Serves until SIGTERM. Each SIGUSR1 begins or ends a time in which the system refuses it new threads.
int ServeWithShortages(const Site& site) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The limit does not bind root.
    if (geteuid() == 0) {
        Testing::BecomeNobody();
    }
    const Server server(site.ServerOptions());

    rlimit other{};
    getrlimit(RLIMIT_NPROC, &other);
    other.rlim_cur = 0;
    std::cout << "ready" << std::endl;
    for (int signal = 0; sigwait(&signals, &signal) == 0 && signal == SIGUSR1;) {
        const rlimit next = other;
        prlimit(0, RLIMIT_NPROC, &next, &other);
        std::cout << "ready" << std::endl;
    }
    return 0;
}

TEST(ThreadShortage, FailsSingleRequestsUntilItEnds) {
    const int rounds = Size(2, 20);
    const int requests = Size(50, 1'000);
    const Testing::TempDir folder;
    chmod(folder.Path().c_str(), 0777);
    const Site site(folder.Path(), geteuid() == 0 ? Testing::kNobody : geteuid());
    Testing::Process server([&] { return ServeWithShortages(site); });
    ASSERT_EQ(server.ReadLine(), "ready");
    const auto toggleShortage = [&] {
        server.Signal(SIGUSR1);
        ASSERT_EQ(server.ReadLine(), "ready");
    };
    const Client client;
    const auto connection = Connect(site.Plain());

    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        toggleShortage();
        // The threads that stood ready serve the first few.
        const int refusedBefore = refused;
        for (int i = 0; i < requests; ++i) {
            refused += Testing::Thrown([&] { EXPECT_EQ(Echo(*connection, u"text"), u"text"); }) ? 1 : 0;
        }
        EXPECT_GT(refused, refusedBefore);
        // The password is checked on the thread that has stood ready since the last login, which needs no new one.
        EXPECT_EQ(EchoMessage(*Connect(site.Plain()), "logged in"), "logged in");
        EXPECT_EQ(EchoMessage(*connection, "needs no thread"), "needs no thread");
        if (round == 0) {
            ExpectNoSpin(server.Id());
        }

        toggleShortage();
        EXPECT_EQ(Echo(*connection, u"again"), u"again");
        EXPECT_EQ(Echo(*Connect(site.Plain()), u"again"), u"again");
    }
    Report("shortages", rounds);
    Report("calls refused", refused);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
}

}  // namespace
}  // namespace Soak
