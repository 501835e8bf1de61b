#include <atomic>
#include <cerrno>
#include <functional>
#include <future>
#include <utility>

#include <corvalux/core/security/identity.h>
#include <corvalux/core/security/views.h>
#include <corvalux/corvalux.h>

#include "host/session_manager.h"
#include "ipc/sso/sso_pipe_client.h"
#include "support/errors.h"
#include "support/inbox.h"
#include "support/infrastructural_stub.h"
#include "support/temp_dir.h"

namespace Corvalux {
namespace {

struct Listener final : SessionListener {
    void OnSessionStarted(const Common::Guid& session) override {
        started.Put(session);
        throw Errors::AccessDenied(Common::Here());
    }
    void OnSessionClosed(const Common::Guid&, const Common::Error&) override {}

    Testing::Inbox<Common::Guid> started;
};

/// Tries to end the server, and to start it again, when it hears of a session's end.
struct Restarter final : SessionListener {
    void OnSessionStarted(const Common::Guid&) override {}
    void OnSessionClosed(const Common::Guid&, const Common::Error&) override {
        const Config::ServerConfig config{.listeners = {{"imp", {.ipv6 = false}}}};
        results.Put(Ipc_Server_Deinit() || Ipc_Server_InitFromMemory(&config));
    }

    Testing::Inbox<bool> results;
};

struct AnyToken final : JwtCallback {
    Common::Error Decode(const std::string& text, Network::JWT::Payload& payload) override {
        payload.subject = Common::Utf8ToUtf16(text);
        payload.scopes = {{.tenantId = std::u16string(Network::JWT::kAllTenants)}};
        return Common::Success;
    }
};

/// Tries to listen again when it hears of a session's end.
struct Relistener final : SessionListener {
    void OnSessionStarted(const Common::Guid&) override {}
    void OnSessionClosed(const Common::Guid&, const Common::Error&) override {
        Common::Error error;
        results.Put(Ipc_Server_StartAutoListenLoopback(&error) || Ipc_Server_StartAutoListenAllAddresses(&error));
    }

    Testing::Inbox<bool> results;
};

/// What the two callbacks below share with their test.
struct Watch {
    Testing::Inbox<bool> calling, replaced;
    std::atomic<bool> inCall = false;
    std::atomic<bool> destroyedInCall = false;
};

/// Each call waits until the test has replaced the callback.
template <typename Base>
struct Replaceable : Base {
    explicit Replaceable(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) {}
    ~Replaceable() override {
        if (watch_->inCall) {
            watch_->destroyedInCall = true;
        }
    }

protected:
    Common::Error Wait() {
        // Not a member from here on, so that a callback destroyed meanwhile is not read.
        const std::shared_ptr<Watch> watch = watch_;
        watch->inCall = true;
        watch->calling.Put(true);
        watch->replaced.Take();
        watch->inCall = false;
        return Common::Success;
    }

private:
    const std::shared_ptr<Watch> watch_;
};

struct ReplaceableTokens final : Replaceable<JwtCallback> {
    using Replaceable::Replaceable;
    Common::Error Decode(const std::string& text, Network::JWT::Payload& payload) override {
        payload.subject = Common::Utf8ToUtf16(text);
        payload.scopes = {{.tenantId = std::u16string(Network::JWT::kAllTenants)}};
        return Wait();
    }
};

struct ReplaceableAuthorization final : Replaceable<AuthorizationCallback> {
    using Replaceable::Replaceable;
    Common::Error Authorize(Security::Token) override { return Wait(); }
};

/// Tries to de-initialise the server that it runs in.
struct Stopper final : Core::Routine {
    Common::Error Run() override {
        return Ipc_Server_Deinit() ? Common::Success : Common::Error(Errors::AccessDenied(Common::Here()));
    }
};

constexpr std::uint32_t kStoppingComponent = 7;

struct NoArguments final : Binding::Detail::RequestBase {
    NoArguments() : RequestBase(kStoppingComponent, 1, 1) {}
    void Serialize(Serialization::Serializer&) override {}
    void ReadReply(Serialization::Deserializer&) override {}
};

/// A process that is its own client.
class BothHalves : public testing::Test {
protected:
    void SetUp() override {
        Config::ClientConfig client{.selfType = 3};
        client.AddEndpoint(kUnknownPeerType, {.protocol = "host-local", .address = pipe_});
        ASSERT_TRUE(Ipc_Client_InitFromMemory(&client, nullptr));
        StartServer();
    }

    void TearDown() override { EXPECT_TRUE(Ipc_Server_Deinit() && Ipc_Client_Deinit(nullptr)); }

    void StartServer() {
        const Config::ServerConfig config{.listeners = {{"imp", {.ipv6 = false}}, {"host-local", {.pipeName = pipe_}}}};
        const std::shared_ptr<SessionListener> listener = sessions_;
        ASSERT_TRUE(Ipc_Server_InitFromMemory(&config) && Ipc_Server_SetSessionManager(sessions_.get()) &&
                    Ipc_Server_AddSessionListener(&listener, nullptr) && Ipc_Server_StartAutoListenLoopback(nullptr));
    }

    /// Through the endpoint of the configuration.
    static std::unique_ptr<Binding::AccessPoint> SignOn() {
        const std::string noName;
        const Common::Guid newSession;
        std::unique_ptr<Binding::AccessPoint> accessPoint;
        Common::Error error;
        if (!Ipc_Client_ConnectProcess(&noName, &newSession, nullptr, nullptr, &accessPoint, &error)) {
            throw std::runtime_error(Common::Describe(error));
        }
        return accessPoint;
    }

    SsoTicket FetchTicket() const { return SsoPipeClient::GetTicket(pipe_, Security::GetProcessToken(Common::Here())); }

    const Testing::TempDir folder_;
    const std::string pipe_ = folder_ / "pipe";
    const std::shared_ptr<Example::SessionManager> sessions_ = std::make_shared<Example::SessionManager>();
};

TEST_F(BothHalves, ListenersHearDespiteEachOthersFailuresUntilRemovedOrTheServerEnds) {
    const auto removed = std::make_shared<Listener>();
    const auto kept = std::make_shared<Listener>();
    for (const std::shared_ptr<SessionListener> listener : {removed, removed, kept}) {
        ASSERT_TRUE(Ipc_Server_AddSessionListener(&listener, nullptr));
    }
    const auto first = SignOn();
    EXPECT_EQ(removed->started.Take(), first->GetSessionId());
    EXPECT_EQ(kept->started.Take(), first->GetSessionId());

    const std::shared_ptr<SessionListener> toRemove = removed;
    ASSERT_TRUE(Ipc_Server_RemoveSessionListener(&toRemove, nullptr));
    const auto second = SignOn();
    EXPECT_EQ(kept->started.Take(), second->GetSessionId());

    ASSERT_TRUE(Ipc_Server_Deinit());
    StartServer();
    EXPECT_GT(SignOn()->GetConnectionTag(), second->GetConnectionTag());
    EXPECT_TRUE(removed->started.IsEmpty() && kept->started.IsEmpty());
}

TEST_F(BothHalves, HostLearnsWhoHasLoggedInToASession) {
    const std::shared_ptr<JwtCallback> callback = std::make_shared<AnyToken>();
    ASSERT_TRUE(Ipc_Server_SetJwtCallback(&callback, nullptr));
    const std::uint32_t code = 0;
    const ConnectSettings settings{.host = "127.0.0.1", .token = "subject", .port = FetchTicket().address.GetPort()};
    std::unique_ptr<Binding::AccessPoint> byToken;
    ASSERT_TRUE(Ipc_Client_ConnectTo(&code, &settings, nullptr, &byToken, nullptr, nullptr));

    Security::Token token;
    Network::JWT::Payload payload{.subject = u"untouched"};
    Ipc_Server_GetAuthorizationToken(Common::Guid::New(), &token, &payload);
    EXPECT_TRUE(token.IsEmpty());

    const auto byTicket = SignOn();
    EXPECT_FALSE(Ipc_Server_GetAuthorizationToken(byTicket->GetSessionId(), &token, &payload));
    EXPECT_EQ(Security::GetPosixView(token).uid, geteuid());
    EXPECT_EQ(payload.subject, u"untouched");
    Ipc_Server_GetAuthorizationToken(byToken->GetSessionId(), &token, &payload);
    EXPECT_EQ(payload.subject, u"subject");
}

TEST_F(BothHalves, CallbackReplacedDuringALoginLivesUntilItReturns) {
    const auto watch = std::make_shared<Watch>();
    std::shared_ptr<JwtCallback> tokens = std::make_shared<ReplaceableTokens>(watch);
    std::shared_ptr<AuthorizationCallback> authorization = std::make_shared<ReplaceableAuthorization>(watch);
    ASSERT_TRUE(Ipc_Server_SetJwtCallback(&tokens, nullptr) &&
                Ipc_Server_SetAuthorizationCallback(&authorization, nullptr));
    const std::function<void()> replaceTokens = [&] {
        const std::shared_ptr<JwtCallback> none;
        ASSERT_TRUE(Ipc_Server_SetJwtCallback(&none, nullptr));
    };
    const std::function<void()> replaceAuthorization = [&] {
        const std::shared_ptr<AuthorizationCallback> none;
        ASSERT_TRUE(Ipc_Server_SetAuthorizationCallback(&none, nullptr));
    };
    // The server holds the last reference to each.
    tokens.reset();
    authorization.reset();

    const std::uint32_t code = 0;
    const ConnectSettings settings{.host = "127.0.0.1", .token = "subject", .port = FetchTicket().address.GetPort()};
    const std::function<bool()> byToken = [&] {
        std::unique_ptr<Binding::AccessPoint> accessPoint;
        return Ipc_Client_ConnectTo(&code, &settings, nullptr, &accessPoint, nullptr, nullptr);
    };
    const std::function<bool()> byTicket = [&] {
        try {
            return SignOn() != nullptr;
        } catch (const std::exception&) {
            return false;
        }
    };
    for (const auto& [login, replace] :
         {std::pair{byToken, replaceTokens}, std::pair{byTicket, replaceAuthorization}}) {
        std::future<bool> loggedIn = std::async(std::launch::async, login);
        watch->calling.Take();
        replace();
        EXPECT_FALSE(watch->destroyedInCall);
        watch->replaced.Put(true);
        EXPECT_TRUE(loggedIn.get());
    }
    EXPECT_FALSE(watch->destroyedInCall);
}

TEST_F(BothHalves, HostMayRedeemATicketItselfButOnlyOnce) {
    const Common::Guid ticket = FetchTicket().ticket;
    Security::Token token;
    Common::Error error;
    Ipc_Server_SsoPipeGetToken(&ticket, &token, &error);
    ASSERT_OK(error);
    EXPECT_EQ(Security::GetPosixView(token).uid, geteuid());
    EXPECT_TRUE(Ipc_Server_SsoPipeGetToken(&ticket, &token, &error));
    EXPECT_CODE(error, Errors::TicketNotFound.code);
}

TEST_F(BothHalves, HandlerThatTriesToDeinitialiseIsRefusedInsteadOfWaitingForItself) {
    const std::string route = "/stop";
    const Imp::RouteHandler stop = [](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn& done) {
        Common::Error error;
        EXPECT_FALSE(Ipc_Server_Deinit() || Ipc_Client_Deinit(&error));
        done(error);
    };
    ASSERT_TRUE(Ipc_Server_SetRoute(&route, &stop, nullptr));
    Testing::Inbox<Common::Error> results;
    const auto server = SignOn();
    server->GetMessenger()->send({route, server->GetSessionId()}, results.Callback());
    EXPECT_EQ(results.Take().Head()->GetNumber("code"), std::uint64_t{EDEADLK});
}

TEST_F(BothHalves, HandlerThatTriesToStartListeningIsRefusedInsteadOfWaitingForItsLoop) {
    const std::string route = "/listen";
    const Imp::RouteHandler listen = [](const Imp::Message&, const Imp::SendFn&, const Imp::DoneFn& done) {
        Common::Error everywhere;
        Common::Error loopback;
        EXPECT_FALSE(Ipc_Server_StartAutoListenAllAddresses(&everywhere) ||
                     Ipc_Server_StartAutoListenLoopback(&loopback));
        EXPECT_EQ(everywhere.Head()->GetNumber("code"), std::uint64_t{EDEADLK});
        done(loopback);
    };
    ASSERT_TRUE(Ipc_Server_SetRoute(&route, &listen, nullptr));
    // A start would have replaced the service calls, and their tickets with them.
    const Common::Guid ticket = FetchTicket().ticket;
    Testing::Inbox<Common::Error> results;
    const auto server = SignOn();
    server->GetMessenger()->send({route, server->GetSessionId()}, results.Callback());
    EXPECT_EQ(results.Take().Head()->GetNumber("code"), std::uint64_t{EDEADLK});

    Security::Token token;
    Common::Error error;
    Ipc_Server_SsoPipeGetToken(&ticket, &token, &error);
    EXPECT_OK(error);
    EXPECT_NO_THROW(SignOn());
}

TEST_F(BothHalves, ListenerThatEndsOrStartsTheServerWhileItStopsIsRefusedAndLeavesTheCountAlone) {
    const auto restarter = std::make_shared<Restarter>();
    const std::shared_ptr<SessionListener> listener = restarter;
    ASSERT_TRUE(Ipc_Server_AddSessionListener(&listener, nullptr));
    const auto server = SignOn();

    ASSERT_TRUE(Ipc_Server_Deinit());
    EXPECT_FALSE(restarter->results.Take());
    EXPECT_FALSE(Ipc_Server_Deinit());
    StartServer();
    EXPECT_NO_THROW(SignOn());
}

TEST_F(BothHalves, ListenerThatStartsListeningWhileTheServerStopsIsRefused) {
    const auto relistener = std::make_shared<Relistener>();
    const std::shared_ptr<SessionListener> listener = relistener;
    ASSERT_TRUE(Ipc_Server_AddSessionListener(&listener, nullptr));
    const auto server = SignOn();

    // The server that it would start is about to be destroyed.
    ASSERT_TRUE(Ipc_Server_Deinit());
    EXPECT_FALSE(relistener->results.Take());
    StartServer();
    EXPECT_NO_THROW(SignOn());
}

TEST_F(BothHalves, RoutineThatTriesToStopItsServerIsRefusedInsteadOfWaitingForItself) {
    std::unique_ptr<Core::ComponentStub> stub = std::make_unique<Testing::InfrastructuralStub>(
        kStoppingComponent, [](std::weak_ptr<Core::CompletionHandler>) { return std::make_unique<Stopper>(); });
    ASSERT_TRUE(Ipc_Server_RegisterStub(&stub, nullptr));
    const auto server = SignOn();
    std::unique_ptr<Binding::Request> request = std::make_unique<NoArguments>();
    std::unique_ptr<JobManagement::Job> job;
    ASSERT_OK(server->CreateJob(request, job));
    EXPECT_CODE(job->Run(nullptr), Errors::AccessDenied.code);
    // Still initialised once, for TearDown to end.
    EXPECT_CODE(job->Run(nullptr), Errors::AccessDenied.code);
}

}  // namespace
}  // namespace Corvalux
