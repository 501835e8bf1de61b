#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <corvalux/core/security/identity.h>
#include <corvalux/core/security/scoped_context.h>

#include "host/client.h"
#include "host/codes.h"
#include "support/errors.h"
#include "system/server_process.h"

namespace Example {
namespace {

namespace Errors = Corvalux::Errors;
using Testing::ServerProcess;

constexpr std::uint32_t kAnHour = 3'600'000;

TEST(Calls, TextsAndMessagesOfAnySizeComeBackOverEveryRoad) {
    const ServerProcess process;
    const Testing::TempDir pins;
    const Client client(pins.Path());
    const std::unique_ptr<Binding::AccessPoint> roads[] = {Connect(process.Pipe()), Connect(process.Plain()),
                                                           Connect(process.Tls())};

    std::string large(3 << 20, '\0');
    std::generate(large.begin(), large.end(), [n = 0]() mutable { return static_cast<char>(n++ % 251); });
    for (const auto& server : roads) {
        for (const std::u16string& text :
             {std::u16string(), std::u16string(u" <a&\"b'>\r\n\té😀 "), std::u16string(200'000, u'я')}) {
            EXPECT_TRUE(Echo(*server, text) == text) << text.size();
        }
        EXPECT_TRUE(EchoMessage(*server, large) == large);
        EXPECT_EQ(WhoAmI(*server), geteuid());
    }
}

TEST(Calls, FailureCrossesWithItsCauseAndLeavesTheConnectionUsable) {
    // The server inherits assertions that abort, and a packet that does not parse must cause none.
    const ServerProcess process;
    const Client client;
    const auto server = Connect(process.Pipe());

    const Common::Error error = MakeJob(*server, Method::Fail)->Run(nullptr);
    ASSERT_CODE(error, Codes::kReportFailed);
    EXPECT_EQ(error.Text(), u"The report cannot be written.");
    ASSERT_CODE(error.Cause(), Common::kPosixErrorCode);
    EXPECT_EQ(error.Cause().Head()->GetNumber("code"), std::uint64_t{ENOSPC});

    EXPECT_CODE(MakeJob(*server, Method{5})->Run(nullptr), Codes::kUnknownMethod);
    EXPECT_CODE(MakeJob(*server, Method::Echo)->Run(nullptr), Errors::InconsistentMetadata.code);
    const auto unclosed = [](Serialization::Serializer& arguments) { arguments.BeginTag("Open"); };
    EXPECT_CODE(MakeJob(*server, Method::WhoAmI, unclosed)->Run(nullptr), Errors::InconsistentMetadata.code);
    EXPECT_EQ(Echo(*server, u"still here"), u"still here");
}

TEST(Calls, WaitEndsEarlyOnCancelAndWhenItsSessionCloses) {
    ServerProcess process;
    const Client client;
    auto server = Connect(process.Pipe());
    JobWaiter cancelled;
    JobWaiter abandoned;
    const auto first = MakeWaitJob(*server, kAnHour);
    const auto second = MakeWaitJob(*server, kAnHour);
    ASSERT_OK(first->Start(&cancelled));
    ASSERT_OK(second->Start(&abandoned));

    first->Cancel();
    EXPECT_CODE(cancelled.Wait(), Errors::ActivityCanceled.code);
    server.reset();
    EXPECT_CODE(abandoned.Wait(), Errors::ConnectionCanceled.code);
    // The server waits for its calls, so it could not stop if the second still ran.
    EXPECT_EQ(process.Stop(SIGTERM), 0);
}

TEST(Calls, StopTellsACallThatWaitsForItsSessionsEndAndItGetsItsStatus) {
    ServerProcess process;
    const Client client;
    const auto server = Connect(process.Pipe());
    JobWaiter waiter;
    const auto job = MakeWaitJob(*server, 60'000);
    ASSERT_OK(job->Start(&waiter));
    // Requests are admitted in order, so the wait is running once this has returned.
    WhoAmI(*server);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(process.Stop(SIGTERM), 0);
    // Generous: only a stop that waits out the minute breaks it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_CODE(waiter.Wait(), Errors::SessionExpired.code);
    EXPECT_TRUE(Testing::Thrown([&] { WhoAmI(*server); }));
}

TEST(Calls, EachRunsAsItsOwnCallerWhileOthersRunAsTheirs) {
    SKIP_UNLESS_ROOT("to act as other users");
    constexpr int kCalls = 200;
    const ServerProcess process;
    chmod(std::filesystem::path(process.Pipe()).parent_path().c_str(), 0711);
    chmod(process.Pipe().c_str(), 0666);

    const auto callAs = [&](uid_t uid) {
        const auto server = Connect(process.Pipe());
        int wrong = 0;
        for (int i = 0; i < kCalls; ++i) {
            wrong += WhoAmI(*server) != uid ? 1 : 0;
        }
        return wrong;
    };
    Testing::Process nobody([&] {
        Testing::BecomeNobody();
        const Client client;
        return callAs(Testing::kNobody);
    });

    const Client client;
    const std::jthread impersonating([&] {
        constexpr uid_t kSomebody = 4321;
        const Security::ScopedContext scope(Common::Here(),
                                            Security::CreatePosixToken(Common::Here(), {kSomebody, kSomebody}));
        EXPECT_EQ(callAs(kSomebody), 0);
    });
    EXPECT_EQ(callAs(0), 0);
    EXPECT_EQ(nobody.Wait(), 0);
}

}  // namespace
}  // namespace Example
