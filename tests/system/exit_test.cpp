#include <csignal>
#include <cstdlib>
#include <iostream>

#include "host/client.h"
#include "host/server.h"
#include "support/errors.h"
#include "system/server_process.h"

namespace Example {
namespace {

using Testing::ServerProcess;

sigset_t OnlySigterm() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    return signals;
}

void SayAndAwaitSigterm(const char* line) {
    std::cout << line << std::endl;
    const sigset_t signals = OnlySigterm();
    int signal = 0;
    sigwait(&signals, &signal);
}

/// Exit handlers run newest first, so this one holds the process up when all that the server set up has been torn down.
int ServeAndExitSlowly(const ServerOptions& options) {
    const sigset_t signals = OnlySigterm();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::atexit([] { SayAndAwaitSigterm("exiting"); });

    const Client client;
    const Server server(options);
    [[maybe_unused]] const auto ownConnection = Connect(options.pipe);
    SayAndAwaitSigterm("listening");
    std::exit(0);
}

TEST(Exit, ProcessThatNeverDeinitialisesStaysSoundToItsLastMoment) {
    const Testing::TempDir folder;
    const Testing::ReservedPort tlsPort;
    const ServerOptions options{.tlsPort = tlsPort.Port(),
                                .pipe = folder / "pipe",
                                .stateFolder = folder / "state",
                                .user = ServerProcess::User(),
                                .password = ServerProcess::kPassword};
    Testing::Process process([&] { return ServeAndExitSlowly(options); });
    ASSERT_EQ(process.ReadLine(), "listening");

    const Client client(folder / "pins");
    const Corvalux::ConnectSettings overTls{.host = "127.0.0.2",
                                            .user = Common::Utf8ToUtf16(options.user),
                                            .password = Common::Utf8ToUtf16(options.password),
                                            .port = options.tlsPort};
    const auto callOverEveryRoad = [&] {
        for (const auto& server : {Connect(options.pipe), Connect(overTls)}) {
            EXPECT_EQ(Echo(*server, u"text"), u"text");
            EXPECT_CODE(MakeJob(*server, Method::Echo)->Run(nullptr), Corvalux::Errors::InconsistentMetadata.code);
        }
    };
    EXPECT_OK(Testing::Thrown(callOverEveryRoad));

    process.Signal(SIGTERM);
    ASSERT_EQ(process.ReadLine(), "exiting");
    EXPECT_OK(Testing::Thrown(callOverEveryRoad));
    process.Signal(SIGTERM);
    EXPECT_EQ(process.Wait(), 0);
}

}  // namespace
}  // namespace Example
