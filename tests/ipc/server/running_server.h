#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/platform/metrics.h>

#include "ipc/server/client.h"
#include "ipc/server/host.h"
#include "ipc/server/server.h"
#include "ipc/sso/sso_ticket.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace Testing {

/// A route of the host's that succeeds for whoever reaches it.
inline constexpr char kOpenRoute[] = "/open";

/// Whether `error` is a refused login with a cause of this code.
testing::AssertionResult IsRefusal(const Common::Error& error, std::uint32_t cause);

/// A server with a plain listener, a pipe, kOpenRoute, and the method that Client::CallMethod calls.
class RunningServer : public testing::Test {
protected:
    RunningServer();

    /// Made from `config` on first use.
    Corvalux::Server& Server();
    void Start(bool loopbackOnly = true);
    void DestroyServer();

    Client Connect(const Common::Guid& id) { return Client(address, id); }
    Client Connect() { return Connect(session); }
    Corvalux::SsoTicket FetchTicket();

    /// What a handler finds under `session`.
    Security::Token SessionToken();
    /// Since the test began.
    int Counted(const std::string& handler, const std::string& result);

    const TempDir folder;
    const Common::Guid session = Common::Guid::New();
    Corvalux::Config::ServerConfig config;
    Host host;
    /// The body of the method. It gives the reply.
    std::function<std::string()> method = [] { return "reply"; };
    /// Of the plain listener, once started.
    Socket::Address address;

private:
    void TearDown() override { DestroyServer(); }

    const std::map<Metrics::Labels, double> countedBefore_;
    std::atomic<std::uint64_t> tags_{0};
    std::unique_ptr<Corvalux::Server> server_;
};

}  // namespace Testing
