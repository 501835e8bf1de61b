/*
 * Forks a child that runs the example's server, with a route added that answers a request with the
 * last bytes of its body. The parent first reserves two ports, and after the fork waits on a pipe
 * for the one byte that the child writes when it is ready. From then on the parent only reads the
 * child's memory use and at last kills it. The child never returns from the constructor.
 */
#include "server_process.h"

#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <corvalux/base/unique_fd.h>
#include <corvalux/base/user_account.h>
#include <corvalux/corvalux.h>

#include "allocation_count.h"
#include "meter.h"

namespace Bench {
namespace {

using Corvalux::Imp::DoneFn;
using Corvalux::Imp::Message;
using Corvalux::Imp::SendFn;

void OnRequest(const Message& request, const SendFn& send, DoneFn done) {
    Security::Token caller;
    Ipc_Server_GetAuthorizationToken(request.Session(), &caller, nullptr);
    const Corvalux::Imp::BufferRef body = Corvalux::FlattenBody(request.Body());
    // The reply takes the last kReplySize bytes, which a shorter body does not have. Such a
    // request gets only an error status, at which the client ends.
    if (caller.IsEmpty() || body.size < kReplySize) {
        done(Corvalux::Errors::AccessDenied(Common::Here()));
        return;
    }
    Message reply(kReplyRoute, request.Session());
    reply.AddBody(body.View().last(kReplySize));
    // The client wants the reply before the status, so `done` is handed over with the reply and
    // not called here.
    send(std::move(reply), std::move(done));
}

[[noreturn]] void Serve(const Example::ServerOptions& options, const Common::UniqueFd& toParent) {
    // The server dies with the thread that forked it, even when a failed Require ends the client
    // without running ~ServerProcess.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const Example::Server server(options);
    const std::string route = kRequestRoute;
    const Corvalux::Imp::RouteHandler handler = OnRequest;
    Common::Error error;
    Ipc_Server_SetRoute(&route, &handler, &error);
    Require(error);
    Require(write(toParent.Get(), "!", 1) == 1, "the client has gone.");
    // pause returns after a signal handler has run, hence the loop.
    for (;;) {
        pause();
    }
}

/// While the socket is open a server may listen on the port, but the system gives it to nobody else.
Common::UniqueFd ReservePort(std::uint16_t& port) {
    Common::UniqueFd reservation(socket(AF_INET, SOCK_STREAM, 0));
    const int on = 1;
    // The port is left at zero, so bind picks a free one, and getsockname then tells which.
    sockaddr_in address{.sin_family = AF_INET};
    socklen_t length = sizeof address;
    Require(setsockopt(reservation.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                bind(reservation.Get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                getsockname(reservation.Get(), reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "there is no free port.");
    port = ntohs(address.sin_port);
    return reservation;
}

std::string OwnUserName() {
    Common::UserAccountInfo account;
    Common::GetPasswdEntry(geteuid(), account);
    return account.name;
}

}  // namespace

ServerProcess::ServerProcess(const std::string& folder)
    : options_{.pipe = std::filesystem::absolute(folder + "/pipe"),
               .stateFolder = folder + "/state",
               .user = OwnUserName(),
               .password = Common::Guid::New().ToString()} {
    std::filesystem::create_directories(folder);
    // Held together, so the two ports differ, and until the constructor returns, when the server
    // already listens on them.
    const Common::UniqueFd reservations[] = {ReservePort(options_.port), ReservePort(options_.tlsPort)};

    int ends[2];
    Require(pipe(ends) == 0, "there is no pipe to the server.");
    const Common::UniqueFd fromServer(ends[0]);
    Common::UniqueFd toParent(ends[1]);
    pid_ = fork();
    if (pid_ == 0) {
        CountAsServer();
        // An exception must not unwind into the child's copy of the parent.
        try {
            Serve(options_, toParent);
        } catch (const Common::Error& error) {
            Require(error);
        } catch (const std::exception& failure) {
            Require(false, failure.what());
        }
    }
    // While the parent kept its own writing end, read would wait for ever on a child that had
    // died. With it closed, read returns 0 and the check fails.
    toParent.Reset();
    char ready = 0;
    Require(read(fromServer.Get(), &ready, 1) == 1, "the server did not start.");
}

ServerProcess::~ServerProcess() {
    kill(pid_, SIGKILL);
    // Collects the killed child, which would otherwise stay as a zombie.
    waitpid(pid_, nullptr, 0);
}

double ServerProcess::ResidentKib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string word;
    // A line such as "VmRSS: 5120 kB" yields 5120. If there is none, the stream ends, kib stays 0
    // and the check below fails.
    while (status >> word && word != "VmRSS:") {
    }
    double kib = 0;
    status >> kib;
    Require(kib > 0, "the server's memory cannot be read.");
    return kib;
}

}  // namespace Bench
