#include <thread>

#include <corvalux/corvalux.h>

#include "ipc/message/rpc_messages.h"
#include "ipc/message/system_messages.h"
#include "ipc/message/user_info_message.h"
#include "support/errors.h"
#include "support/inbox.h"
#include "support/raw_peer.h"

namespace Corvalux {
namespace {

/// Notes what it hears: "connected", "failed" and "disconnected".
struct Observer final : ConnectionObserver {
    void OnConnected(Binding::AccessPoint*) override { heard.Put("connected"); }
    void OnDisconnected(Binding::AccessPoint*) override { heard.Put("disconnected"); }
    void OnFailed(Binding::AccessPoint*, const Common::Error& error) override {
        failure = error;
        heard.Put("failed");
    }

    Testing::Inbox<std::string> heard;
    Common::Error failure;
};

/// A client that connects on a thread of its own, to a server that the test plays.
class Handshake : public testing::Test {
protected:
    void SetUp() override {
        const Config::ClientConfig config = Config::MakeDefaultClientConfig(4, listener_.Port());
        ASSERT_TRUE(Ipc_Client_InitFromMemory(&config, nullptr));
    }

    void TearDown() override {
        Ipc_Client_Deinit(nullptr);
        if (connecting_.joinable()) {
            connecting_.join();
        }
    }

    void StartConnect() {
        connecting_ = std::thread([this] {
            const std::uint32_t code = 35;
            const std::shared_ptr<ConnectionObserver> observer = observer_;
            Common::Error error;
            Ipc_Client_ConnectTo(&code, &settings_, &info_, &accessPoint_, &observer, &error);
            results_.Put(error);
        });
        server_.emplace(listener_.Accept());
    }

    /// Answers the next request, which must have this route, and returns it.
    Imp::Message Answer(const std::string& route, const std::vector<Imp::Message>& replies = {},
                        const Common::Error& result = {}) {
        Imp::Message request = server_->Receive();
        EXPECT_EQ(request.Route(), route);
        EXPECT_EQ(request.Session(), session_);
        for (const Imp::Message& reply : replies) {
            server_->Send(reply);
        }
        server_->Send(Imp::MakeStatusMessage(request, result));
        return request;
    }

    Imp::Message Damaged(const std::string& route) const {
        Imp::Message message(route, session_);
        message.AddBody("x");
        return message;
    }

    void ConnectWithoutReplies() {
        StartConnect();
        for (const char* route : {"/auth/credentials/plain", "/sys/connect", "/rpc/10/stubs", "/session/userinfo"}) {
            Answer(route);
        }
        ASSERT_OK(results_.Take());
        ASSERT_EQ(observer_->heard.Take(), "connected");
    }

    Testing::RawListener listener_;
    std::optional<Testing::RawPeer> server_;
    const Common::Guid session_ = Common::Guid::New();
    ConnectSettings settings_{.host = "127.0.0.1", .user = u"user", .password = u"secret", .session = session_};
    const Core::Sessions::ClientSessionInfo info_{.TenantID = u"tenant"};
    const std::shared_ptr<Observer> observer_ = std::make_shared<Observer>();
    std::unique_ptr<Binding::AccessPoint> accessPoint_;
    Testing::Inbox<Common::Error> results_;
    std::thread connecting_;
};

TEST_F(Handshake, FillsTheAccessPointFromTheReplies) {
    settings_.token = "wins over the password";
    StartConnect();
    Answer("/auth/jwt");
    const Core::IpcHandshakeReply sent{.Caps = 3, .UserName = u"name", .UserSID = u"sid", .ProfileID = session_};
    const Imp::Message connect = Answer("/sys/connect", {Imp::MakeConnectedMessage(session_, {.serverType = 3}, sent)});
    Answer("/rpc/10/stubs", {MakeStubInfoMessage(session_, {9, 2, 1, 0}), Damaged("/rpc/10/stubinfo"),
                             MakeStubInfoMessage(session_, {7, 1, 1, 0})});
    Answer("/session/userinfo", {MakeUserInfoMessage(session_, u"user", u"Full Name", true, {.invertPairs = true})});
    ASSERT_OK(results_.Take());

    Imp::ConnectBlock block;
    std::optional<Core::Sessions::ClientSessionInfo> info;
    ASSERT_OK(Imp::ParseConnectMessage(connect, block, info));
    EXPECT_EQ(block.clientType, 4U);
    EXPECT_EQ(info, info_);

    Core::IpcHandshakeReply reply;
    accessPoint_->GetHandshakeReply(reply);
    EXPECT_EQ(reply.UserSID, u"sid");
    EXPECT_EQ(accessPoint_->GetPeerComponent(), 33U) << "what the server says, not what was asked for";
    std::vector<StubInfo> stubs;
    accessPoint_->GetInterfaces(stubs);
    EXPECT_EQ(stubs, (std::vector<StubInfo>{{9, 2, 1, 0}, {7, 1, 1, 0}}));
    EXPECT_EQ(accessPoint_->GetSessionUser().fullName, u"Full Name");
    EXPECT_TRUE(accessPoint_->CreateRole()->IsAllowed("any", "thing"));
    EXPECT_TRUE(accessPoint_->GetConnectionInfo().isLocal);

    const Imp::RouteHandler own = [](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn&) {};
    EXPECT_OK(accessPoint_->GetMessenger()->setRoute("/sys/connected", own)) << "the handshake's routes are gone";
}

TEST_F(Handshake, GoesOnWithoutTheStubsAndTheUser) {
    StartConnect();
    Answer("/auth/credentials/plain");
    Answer("/sys/connect");
    Answer("/rpc/10/stubs", {}, Errors::AccessDenied(Common::Here()));
    Answer("/session/userinfo", {Damaged("/session/userinfo")});
    ASSERT_OK(results_.Take());
    EXPECT_TRUE(accessPoint_->GetSessionUser().notReceived);
}

TEST_F(Handshake, RefusedLoginDisconnectsAndTellsTheObserverNothing) {
    StartConnect();
    Answer("/auth/credentials/plain", {}, Errors::AccessDenied(Common::Here()));
    EXPECT_CODE(results_.Take(), Errors::AccessDenied.code);
    EXPECT_EQ(server_->Receive().Route(), "/sys/disconnect");
    EXPECT_TRUE(server_->WaitForEnd());
    EXPECT_EQ(accessPoint_, nullptr);
    EXPECT_TRUE(observer_->heard.IsEmpty());
}

TEST_F(Handshake, MalformedConnectedReplyFailsTheConnect) {
    StartConnect();
    Answer("/auth/credentials/plain");
    Answer("/sys/connect", {Damaged("/sys/connected")});
    EXPECT_CODE(results_.Take(), Errors::UnexpectedEndOfStream.code);
}

TEST_F(Handshake, EndsWhenTheClientIsDeinitialised) {
    StartConnect();
    server_->Receive();
    ASSERT_TRUE(Ipc_Client_Deinit(nullptr));
    EXPECT_CODE(results_.Take(), Errors::ConnectionCanceled.code);
}

TEST_F(Handshake, ObserverHearsOfAnOrderlyEndWithoutAFailure) {
    ConnectWithoutReplies();
    accessPoint_.reset();
    EXPECT_EQ(observer_->heard.Take(), "disconnected");
}

TEST_F(Handshake, ObserverHearsOfALostServerOnce) {
    ConnectWithoutReplies();
    server_->Close();
    EXPECT_EQ(observer_->heard.Take(), "failed");
    EXPECT_CODE(observer_->failure, Errors::PeerDisconnected.code);
    EXPECT_EQ(observer_->heard.Take(), "disconnected");
    accessPoint_.reset();
    EXPECT_TRUE(observer_->heard.IsEmpty());
}

TEST_F(Handshake, AccessPointThatOutlivesTheClientReportsItDownEvenAfterANewStart) {
    ConnectWithoutReplies();
    ASSERT_TRUE(Ipc_Client_Deinit(nullptr) && Ipc_Client_Init(nullptr));
    accessPoint_->GetMessenger()->send({"/route", session_}, results_.Callback());
    EXPECT_CODE(results_.Take(), Errors::IpcDown.code);
    EXPECT_CODE(accessPoint_->GetMessenger()->setRoute("/route", nullptr), Errors::IpcDown.code);
}

}  // namespace
}  // namespace Corvalux
