/*
 * Runs a server and a client in one process and sends the same calls through the pipe, the plain
 * port and the TLS port. A wrong outcome is thrown rather than asserted, so this also works
 * outside a test, as in the plug-in.
 */
#include "system/soak/whole_host.h"

#include <stdexcept>

#include <corvalux/base/user_account.h>

namespace Soak {
namespace {

using namespace Example;

std::string NameOf(uid_t user) {
    Common::UserAccountInfo account;
    Common::GetPasswdEntry(user, account);
    return account.name;
}

void Require(bool holds, const char* what) {
    if (!holds) {
        throw std::runtime_error(what);
    }
}

void MakeCalls(Binding::AccessPoint& server) {
    const std::string large(100'000, 'x');
    Require(Echo(server, u"text") == u"text", "a wrong reply");
    Require(EchoMessage(server, large) == large, "a wrong message");
    Require(static_cast<bool>(MakeJob(server, Method::Fail)->Run(nullptr)), "a failure was lost");

    // Declared before the job, so that it is destroyed after the job that was given its address.
    JobWaiter waiter;
    const auto job = MakeWaitJob(server, /*milliseconds=*/60'000);
    Check(job->Start(&waiter));
    job->Cancel();
    Require(waiter.Wait().Code() == Corvalux::Errors::ActivityCanceled.code, "a cancel was lost");
}

}  // namespace

// The ports are members declared before the options, so they are already reserved when their
// numbers are read here.
Site::Site(const std::string& folder, uid_t user)
    : options_{.port = port_.Port(),
               .tlsPort = tlsPort_.Port(),
               .pipe = folder + "/pipe",
               .stateFolder = folder + "/state",
               .user = NameOf(user),
               .password = "secret",
               .jwtKey = "unused"} {}

// The client goes before the server on destruction, as members are destroyed in reverse. Both use
// the same state folder.
WholeHost::WholeHost(const std::string& folder)
    : site_(folder), server_(site_.ServerOptions()), client_(site_.ServerOptions().stateFolder) {}

void WholeHost::MakeTraffic() const {
    MakeCalls(*Connect(site_.ServerOptions().pipe));
    MakeCalls(*Connect(site_.Plain()));
    MakeCalls(*Connect(site_.Tls()));
}

}  // namespace Soak
