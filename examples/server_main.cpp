#include <csignal>
#include <filesystem>
#include <iostream>

#include "command_line.h"
#include "host/server.h"

namespace Example {
namespace {

constexpr std::string_view kUsage =
    R"(usage: corvalux-example-server --port N --tls-port N --pipe PATH --state DIR --user NAME

Serves the example's calls until it gets SIGTERM or SIGINT. Prints "listening" when it is ready.

  --port N       plain connections, on the loopback addresses only
  --tls-port N   TLS connections, on every address
  --pipe PATH    the socket on which the server's user and group sign on; chmod it to let others in
  --state DIR    where the server keeps its certificate
  --user NAME    the local account that may log in with a password

Each of these variables turns on one more kind of login:

  CORVALUX_EXAMPLE_PASSWORD   the password of NAME
  CORVALUX_EXAMPLE_JWT_KEY    the key under which JSON Web Tokens are signed with HS256
)";

void Serve(const CommandLine& line) {
    if (!line.words.empty()) {
        throw UsageError("\"" + line.words[0] + "\" is no option.");
    }

    // Blocked from the start, so that a signal waits for sigwait() whenever it comes.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const Server server({
        .port = line.GetPort("--port"),
        .tlsPort = line.GetPort("--tls-port"),
        .pipe = std::filesystem::absolute(line.Get("--pipe")),
        .stateFolder = line.Get("--state"),
        .user = line.Get("--user"),
        .password = Environment("CORVALUX_EXAMPLE_PASSWORD"),
        .jwtKey = Environment("CORVALUX_EXAMPLE_JWT_KEY"),
    });
    std::cout << "listening" << std::endl;

    int signal = 0;
    sigwait(&stop, &signal);
}

}  // namespace
}  // namespace Example

int main(int argc, char** argv) {
    return Example::RunProgram(argc, argv, Example::kUsage, {"--port", "--tls-port", "--pipe", "--state", "--user"},
                               Example::Serve);
}
