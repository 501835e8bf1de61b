/*
 * Turns a command line into one remote call: the words pick a command, the options pick a way to
 * log in, and the command runs on the connection that results. Parsing yields a closure, so a
 * mistyped command is refused before the library is initialised or a server is contacted. Results
 * go to standard output; mistakes and failures leave as exceptions, which RunProgram turns into a
 * message and an exit code.
 */
#include <filesystem>
#include <iostream>
#include <limits>

#include "command_line.h"
#include "host/client.h"

namespace Example {
namespace {

constexpr std::string_view kUsage = R"(usage: corvalux-example-client LOGIN COMMAND

Makes one call to corvalux-example-server.

LOGIN is one of
  --pipe PATH               single sign-on, on this machine
  SERVER --user NAME        with the password in CORVALUX_EXAMPLE_PASSWORD
  SERVER --tenant ID        with the JSON Web Token in CORVALUX_EXAMPLE_JWT

SERVER is [--host HOST] --port N [--pins DIR]
  localhost (the default), 127.0.0.1 and ::1 are reached plainly. Any other host is reached over TLS: N is then the
  server's TLS port, and DIR keeps the hash of the certificate that each host showed first, which it must show again.

COMMAND is one of
  echo TEXT                 gets the text back from a remote call
  message TEXT              gets it back from a plain message
  whoami                    prints the user id under which the server runs the call
  wait MILLISECONDS         has the server wait
  cancel MILLISECONDS       the same, but cancels the call at once
  fail                      has the server fail
)";

constexpr std::uint32_t kConnectTimeoutMs = 10'000;
constexpr std::uint32_t kKeepAlivePeriodMs = 2'000;

using Command = std::function<void(Binding::AccessPoint& server)>;

// Checks the words at once but defers the call, so the closures own copies of their arguments. The
// expected count includes the command itself: echo a b is three words and matches nothing, while a
// quoted "a b" passes.
Command ParseCommand(const std::vector<std::string>& words) {
    // The count is compared first, so words[0] is not read when there are no words.
    const auto is = [&](std::string_view name, std::size_t count) { return words.size() == count && words[0] == name; };
    if (is("echo", 2)) {
        return [text = Common::Utf8ToUtf16(words[1])](Binding::AccessPoint& server) {
            std::cout << Common::Utf16ToUtf8(Echo(server, text)) << '\n';
        };
    }
    if (is("message", 2)) {
        return [text = words[1]](Binding::AccessPoint& server) { std::cout << EchoMessage(server, text) << '\n'; };
    }
    if (is("whoami", 1)) {
        return [](Binding::AccessPoint& server) { std::cout << WhoAmI(server) << '\n'; };
    }
    if (is("wait", 2) || is("cancel", 2)) {
        // ParseNumber refuses 0, so a wait lasts from 1 to 2147483647 milliseconds.
        const std::uint32_t milliseconds = ParseNumber(words[1], std::numeric_limits<std::int32_t>::max());
        return [milliseconds, cancel = words[0] == "cancel"](Binding::AccessPoint& server) {
            // Declared before the job and so destroyed after it, because the job is given a
            // pointer to this handler.
            JobWaiter waiter;
            const std::unique_ptr<JobManagement::Job> job = MakeWaitJob(server, milliseconds);
            Check(job->Start(&waiter));
            if (cancel) {
                job->Cancel();
            }
            // Waits after a cancel too, since the handler must stay alive until the job has
            // finished.
            Check(waiter.Wait());
        };
    }
    if (is("fail", 1)) {
        return [](Binding::AccessPoint& server) { Check(MakeJob(server, Method::Fail)->Run(nullptr)); };
    }
    throw UsageError("Give one of the commands, with its argument.");
}

std::string Secret(const char* variable) {
    std::string value = Environment(variable);
    if (value.empty()) {
        throw UsageError(std::string(variable) + " is not set.");
    }
    return value;
}

std::unique_ptr<Binding::AccessPoint> LogIn(const CommandLine& line) {
    // Each count is 0 or 1, so --user with --tenant gives 2, no login gives 0, and both are
    // refused.
    if (line.options.count("--pipe") + line.options.count("--user") + line.options.count("--tenant") != 1) {
        throw UsageError("Give one of --pipe, --user and --tenant.");
    }
    if (line.Has("--pipe")) {
        return Connect(std::filesystem::absolute(line.Get("--pipe")));
    }
    Corvalux::ConnectSettings settings{
        .host = line.Has("--host") ? line.Get("--host") : "localhost",
        .port = line.GetPort("--port"),
        .connectTimeoutMs = kConnectTimeoutMs,
        .keepAlivePeriodMs = kKeepAlivePeriodMs,
    };
    if (!line.Has("--pins") && settings.host != "localhost" && settings.host != "127.0.0.1" && settings.host != "::1") {
        throw UsageError("--pins is missing, and TLS needs it.");
    }
    if (line.Has("--tenant")) {
        settings.token = Secret("CORVALUX_EXAMPLE_JWT");
        return Connect(settings, line.Get("--tenant"));
    }
    settings.user = Common::Utf8ToUtf16(line.Get("--user"));
    settings.password = Common::Utf8ToUtf16(Secret("CORVALUX_EXAMPLE_PASSWORD"));
    return Connect(settings);
}

void Call(const CommandLine& line) {
    const Command command = ParseCommand(line.words);
    // Outlives the connection, which is a temporary that ends with the next statement.
    const Client client(line.Has("--pins") ? line.Get("--pins") : "");
    command(*LogIn(line));
}

}  // namespace
}  // namespace Example

int main(int argc, char** argv) {
    return Example::RunProgram(argc, argv, Example::kUsage,
                               {"--pipe", "--host", "--port", "--pins", "--user", "--tenant"}, Example::Call);
}
