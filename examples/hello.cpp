// The least that a server and a client need, here in one process: the client signs on and sends one message.

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <corvalux/base/event.h>
#include <corvalux/corvalux.h>

using namespace Corvalux::Imp;

namespace {

// Each step runs only if the one before it succeeded, and the route is set before listening
// starts, so no message can arrive ahead of its handler.
bool Serve(const std::string& pipe, Common::Error& error) {
    Corvalux::Config::ServerConfig config;
    config.listeners["imp"] = {.port = 0, .ipv6 = false};
    config.listeners["host-local"] = {.pipeName = pipe};

    const std::string route = "/hello";
    const RouteHandler greet = [](const Message& message, const SendFn&, const DoneFn& done) {
        std::cout << "Hello, " << message.BodyText() << "!\n";
        // The client's send completes with this result, and Greet waits for that.
        done(Common::Success);
    };
    return Ipc_Server_InitFromMemory(&config) && Ipc_Server_SetRoute(&route, &greet, &error) &&
           Ipc_Server_StartAutoListenLoopback(&error);
}

bool Greet(const std::string& pipe, Common::Error& error) {
    const Common::Guid newSession;
    std::unique_ptr<Binding::AccessPoint> server;
    if (!Ipc_Client_Init(&error) || !Ipc_Client_ConnectProcess(&pipe, &newSession, nullptr, nullptr, &server, &error)) {
        return false;
    }
    Message message("/hello", server->GetSessionId());
    message.AddBody("world");
    Common::Event handled(/*manualReset=*/true, /*initiallySignalled=*/false);
    // The callback writes to locals by reference, so this function must not return before the wait
    // below has ended.
    server->GetMessenger()->send(message, [&](const Common::Error& result) {
        error = result;
        handled.Set();
    });
    return handled.Wait() && !error;
}

}  // namespace

int main() {
    // A fresh name per run keeps two runs from meeting at one path.
    const std::string pipe = std::filesystem::temp_directory_path() / Common::Guid::New().ToString();
    Common::Error error;
    const bool greeted = Serve(pipe, error) && Greet(pipe, error);
    if (!greeted) {
        std::cerr << Common::Describe(error) << '\n';
    }
    // Runs after a failure too. Greet has released its connection by now, and the client half is
    // taken down before the server half.
    Ipc_Client_Deinit(nullptr);
    Ipc_Server_Deinit();
    std::filesystem::remove(pipe);
    return greeted ? EXIT_SUCCESS : EXIT_FAILURE;
}
