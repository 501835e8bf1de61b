#pragma once

#include <atomic>
#include <memory>

#include <corvalux/core/catalog/errors.h>

#include "ipc/client/connection_manager.h"
#include "ipc/transport/api.h"
#include "support/errors.h"
#include "support/inbox.h"
#include "support/raw_peer.h"

namespace Corvalux {

/// One loop, and a manager on it. The inboxes outlive both.
class ClientTest : public testing::Test {
protected:
    static constexpr PeerType kPeer = 2;

    void SetUp() override {
        Libevent::Api::SetInstance(&api_);
        ASSERT_OK(api_.Init(/*useTls=*/true));
        ASSERT_OK(api_.StartLoops(1));
    }

    void TearDown() override {
        manager_.reset();
        EXPECT_OK(api_.TearDown());
        Libevent::Api::SetInstance(nullptr);
    }

    /// Replaces the manager by one with these endpoints.
    void Configure(std::initializer_list<Config::Endpoint> endpoints) {
        Config::ClientConfig config;
        for (const Config::Endpoint& endpoint : endpoints) {
            config.AddEndpoint(endpoint.peerType, endpoint);
        }
        manager_ = std::make_shared<ConnectionManager>(config, &tags_);
    }

    /// Connects with `logon_`, which sets `connection_` and, on success, `tag_`.
    Common::Error Connect() {
        auto [connection, error] = manager_->Connect(kPeer, logon_);
        EXPECT_NE(static_cast<bool>(connection), static_cast<bool>(error));
        connection_ = connection;
        tag_ = connection ? connection->Tag() : 0;
        return error;
    }

    /// Makes an active connection to a peer that the test plays. Its end is reported to `disconnects_`.
    Testing::RawPeer Open() {
        Configure({{"imp", kPeer, listener_.Port()}});
        EXPECT_OK(Connect());
        connection_.reset();
        EXPECT_OK(manager_->SetActive(tag_, disconnects_.Callback()));
        return listener_.Accept();
    }

    Imp::Message NewMessage(const std::string& route) const { return {route, logon_.session}; }

    /// Sends a new message, whose outcome is reported to `results_`.
    Imp::Message Request(const std::string& route = "/request") {
        Imp::Message message = NewMessage(route);
        manager_->SndMessage(tag_, message, results_.Callback());
        return message;
    }

    Testing::Inbox<Common::Error> results_;
    Testing::Inbox<Common::Error> disconnects_;
    Testing::RawListener listener_;
    Logon logon_ = MakeLogon(0, {.host = "127.0.0.1", .user = u"user"});
    Libevent::Api api_;
    std::atomic<std::uint64_t> tags_{0};
    std::shared_ptr<ConnectionManager> manager_;
    std::shared_ptr<Connection> connection_;
    std::uint64_t tag_ = 0;
};

}  // namespace Corvalux
