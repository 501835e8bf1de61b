/*
 * Gives tests a live server, built on demand from a configuration they can edit, on one event loop
 * that the whole test program shares. The first call of Server() fixes `config`, so changes to it
 * must come before that or after DestroyServer(). Start() learns the address for clients from a
 * ticket fetched over the pipe, so it needs the pipe listener as well as the plain one. A call
 * then reaches the registered stub, whose routine runs the fixture's `method`.
 */
#include "ipc/server/running_server.h"

#include <utility>

#include <corvalux/core/security/identity.h>

#include "base/immortal.h"
#include "ipc/rpc/rpc10_handler.h"
#include "ipc/session/sessional.h"
#include "ipc/sso/sso_pipe_client.h"
#include "ipc/transport/api.h"
#include "support/infrastructural_stub.h"

namespace Testing {
namespace {

using namespace Corvalux;
using Method = std::function<std::string()>;

class Routine final : public Core::Routine {
public:
    // Keeps a reference to the fixture's `method`, so the fixture has to outlive the routine.
    Routine(const Method& method, std::weak_ptr<Core::CompletionHandler> completion)
        : method_(method), completion_(std::move(completion)) {}

    Common::Error Run() override {
        const std::string reply = method_();
        // If the method throws, control leaves Run() before this point and no reply is completed
        // here.
        completion_.lock()->Complete(Common::Success, reply.data(), reply.size());
        return Common::Success;
    }

private:
    const Method& method_;
    const std::weak_ptr<Core::CompletionHandler> completion_;
};

std::map<Metrics::Labels, double> ReadServiceCounters() {
    std::vector<Metrics::Sample> samples;
    Metric_ReadAll(&samples);
    std::map<Metrics::Labels, double> counters;
    for (const Metrics::Sample& sample : samples) {
        if (sample.family == "corvalux_service_calls") {
            counters[sample.labels] = sample.value;
        }
    }
    return counters;
}

/// Runs the one loop of the tests.
class Loop final : public testing::Environment {
    void SetUp() override {
        // A password check may complete after its test has ended.
        static Common::Immortal<Libevent::Api> api;
        Libevent::Api::SetInstance(&*api);
        ASSERT_OK(api->Init(true));
        // With a single loop, an answer to one client shows that the loop has dealt with what it
        // took up earlier, which tests rely on.
        ASSERT_OK(api->StartLoops(1));
    }
    void TearDown() override { EXPECT_OK(Libevent::Api::Instance()->TearDown()); }
};

const testing::Environment* const kLoop = testing::AddGlobalTestEnvironment(new Loop);

}  // namespace

testing::AssertionResult IsRefusal(const Common::Error& error, std::uint32_t cause) {
    // The cause is compared only if the outer code matches; otherwise the outer mismatch is what
    // the test reports.
    const testing::AssertionResult outer = HasCode(error, 0x00030068);
    return outer ? HasCode(error.Cause(), cause) : outer;
}

RunningServer::RunningServer() : countedBefore_(ReadServiceCounters()) {
    config.listeners["imp"].ipv6 = false;
    config.listeners["host-local"].pipeName = folder / "pipe";
}

Corvalux::Server& RunningServer::Server() {
    if (!server_) {
        server_ = std::make_unique<Corvalux::Server>(config, &host, &tags_);
        host.calls = server_->GetRpc10Handler().get();
        EXPECT_OK(server_->RegisterStub(std::make_shared<InfrastructuralStub>(
            1, [&method = method](std::weak_ptr<Core::CompletionHandler> completion) {
                return std::make_unique<Routine>(method, std::move(completion));
            })));
        EXPECT_OK(server_->SetRoute(kOpenRoute, [](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn& done) {
            done(Common::Success);
        }));
    }
    return *server_;
}

void RunningServer::DestroyServer() {
    // The host's pointer goes first, because it points to the handler obtained from the server.
    host.calls = nullptr;
    server_.reset();
}

void RunningServer::Start(bool loopbackOnly) {
    ASSERT_OK(Server().Start(loopbackOnly));
    // The system has chosen the port, and a ticket tells it.
    const SsoTicket ticket = FetchTicket();
    ASSERT_OK(ticket.error);
    address = ticket.address;
}

SsoTicket RunningServer::FetchTicket() {
    return SsoPipeClient::GetTicket(folder / "pipe", Security::GetProcessToken(Common::Here()));
}

Security::Token RunningServer::SessionToken() {
    Security::Token token;
    std::shared_ptr<Network::JWT::Payload> payload;
    EXPECT_OK(Sessional::GetToken(session, &host.sessions, token, payload));
    return token;
}

int RunningServer::Counted(const std::string& handler, const std::string& result) {
    const Metrics::Labels labels = {{"counter", handler}, {"result", result}};
    const auto before = countedBefore_.find(labels);
    // Labels without a baseline count from 0, so 3 before and 5 now give 2. Labels that have no
    // sample even now make at() throw.
    return static_cast<int>(ReadServiceCounters().at(labels) - (before != countedBefore_.end() ? before->second : 0));
}

}  // namespace Testing
