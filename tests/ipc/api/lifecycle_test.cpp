/*
 * Checks the edges of the exported client and server functions: calls before initialisation,
 * repeated and failed initialisation, and the way errors and answers come back through pointer
 * arguments. The client and server halves are process-wide state with separate counts, so each
 * test that brings a half up also takes it down again. A refused call usually returns false and
 * gives its reason in an Error that may be null.
 */
#include <corvalux/corvalux.h>

#include "support/errors.h"
#include "support/threads.h"

namespace Corvalux {
namespace {

const Config::ServerConfig kServerConfig{.listeners = {{"imp", {}}}, .security = true};

TEST(Lifecycle, BeforeInitialisationEveryFunctionSaysSoAndChangesNothing) {
    const std::string text = "/route";
    const std::uint32_t code = 35;
    const Common::Guid guid;
    const ConnectSettings settings;
    const Imp::RouteHandler handler;
    const std::shared_ptr<JwtCallback> jwt;
    const std::shared_ptr<AuthorizationCallback> authorization;
    const std::shared_ptr<SessionListener> listener;
    const std::shared_ptr<CertStore> store;
    std::unique_ptr<Core::ComponentStub> stub;
    std::unique_ptr<Binding::AccessPoint> point;
    Security::Token token;

    using Call = std::function<bool(Common::Error*)>;
    const Call clientCalls[] = {
        Ipc_Client_Deinit,
        [&](auto* error) { return Ipc_Client_ConnectProcess(&text, &guid, nullptr, nullptr, &point, error); },
        [&](auto* error) { return Ipc_Client_ConnectLocal(nullptr, &text, &guid, nullptr, &point, error); },
        [&](auto* error) { return Ipc_Client_ConnectTo(&code, &settings, nullptr, &point, nullptr, error); },
        [&](auto* error) { return Ipc_Client_SecureConnectTo(&code, &settings, &point, nullptr, error); },
        [&](auto* error) { return Ipc_Client_TrustedConnectTo(&code, &text, &point, nullptr, error); },
    };
    // The last entry is negated because Ipc_Server_SsoPipeGetToken returns true even when it
    // refuses, while expectRefused looks for false.
    const Call serverCalls[] = {
        Ipc_Server_StartAutoListenAllAddresses,
        Ipc_Server_StartAutoListenLoopback,
        Ipc_Server_StopAutoListen,
        [&](auto* error) { return Ipc_Server_RegisterStub(&stub, error); },
        [&](auto* error) { return Ipc_Server_SetRoute(&text, &handler, error); },
        [&](auto* error) { return Ipc_Server_SetJwtCallback(&jwt, error); },
        [&](auto* error) { return Ipc_Server_SetAuthorizationCallback(&authorization, error); },
        [&](auto* error) { return Ipc_Server_StartListen(nullptr, error); },
        [&](auto* error) { return Ipc_Server_StopListen(nullptr, error); },
        [&](auto* error) { return Ipc_Server_AddSessionListener(&listener, error); },
        [&](auto* error) { return Ipc_Server_RemoveSessionListener(&listener, error); },
        [&](auto* error) { return !Ipc_Server_SsoPipeGetToken(&guid, &token, error); },
    };
    // Each entry is called with an Error and again with null, since || goes on only after a false.
    // Taking calls by reference keeps it an array, so the pointer difference is the entry's index:
    // a wrong StopAutoListen reports "call 2".
    const auto expectRefused = [](const auto& calls, std::uint32_t reason) {
        for (const Call& call : calls) {
            Common::Error error;
            EXPECT_FALSE(call(&error) || call(nullptr));
            EXPECT_CODE(error, reason) << "call " << &call - calls;
        }
    };

    // Once in a new process, and once more after a whole life.
    for (int round = 0; round < 2; ++round) {
        // In the second round these refusals show that de-initialisation has brought back the
        // state of a new process.
        expectRefused(clientCalls, Errors::ClientNotInitialized.code);
        expectRefused(serverCalls, Errors::ServerNotInitialized.code);
        EXPECT_FALSE(Ipc_Server_Deinit());
        EXPECT_FALSE(Ipc_Server_GetAuthorizationToken(guid, &token, nullptr));
        EXPECT_EQ(Ipc_Ssl_SetCertStore(&store), 0U);
        // The marker bytes 1, 2, 3 show further down whether the query touches more than the flag.
        SecurityConfiguration security{{1, 2, 3}, false};
        EXPECT_TRUE(Ipc_Server_GetSecurityConfiguration(&security));
        EXPECT_FALSE(security.security);

        ASSERT_TRUE(Ipc_Client_Init(nullptr) && Ipc_Server_InitFromMemory(&kServerConfig));
        Ipc_Server_GetSecurityConfiguration(&security);
        // Comparing the raw bytes shows that only the flag changed, from 0 to 1, and pins the
        // structure at four bytes without padding.
        EXPECT_EQ(Common::AsText({reinterpret_cast<std::uint8_t*>(&security), sizeof security}), "\1\2\3\1");
        ASSERT_TRUE(Ipc_Client_Deinit(nullptr) && Ipc_Server_Deinit());
    }
}

TEST(Lifecycle, HalvesAreCountedAndTheLoopsStopWithTheLast) {
    const Testing::ThreadCensus census;
    // The Error starts out with code 1, so EXPECT_OK below also shows that a successful call
    // clears it.
    Common::Error error(1, Common::Here());
    ASSERT_TRUE(Ipc_Client_Init(&error) && Ipc_Client_Init(&error) && Ipc_Server_InitFromMemory(&kServerConfig));
    EXPECT_OK(error);

    // The client count goes from 2 to 1 and the half stays initialised; the next call takes it to
    // 0, and a third finds nothing to undo.
    EXPECT_TRUE(Ipc_Client_Deinit(&error) && Ipc_Client_IsInitialized());
    EXPECT_TRUE(Ipc_Client_Deinit(&error) && !Ipc_Client_IsInitialized());
    EXPECT_FALSE(Ipc_Client_Deinit(&error));
    // The server holds its own count, so it can still start listening after the client half has
    // gone.
    EXPECT_TRUE(Ipc_Server_StartAutoListenLoopback(&error)) << Common::Describe(error);

    EXPECT_TRUE(Ipc_Server_Deinit());
    EXPECT_TRUE(census.ComesBack());
}

TEST(Lifecycle, FailedInitialisationIsNotCounted) {
    Common::Error error;
    EXPECT_FALSE(Ipc_Client_InitFromMemory(nullptr, &error));
    EXPECT_CODE(error, Errors::NoData.code);
    EXPECT_STREQ(error.Head()->Location().function, "Ipc_Client_InitFromMemory");
    EXPECT_FALSE(Ipc_Server_InitFromMemory(nullptr));
    {
        // A thread that cannot be started is also reported as an assertion.
        setenv("QUENDRY_SAFE_ASSERT", "off", 1);
        const Testing::NoNewStacks noThreads;
        EXPECT_FALSE(Ipc_Client_Init(&error) || Ipc_Server_InitFromMemory(&kServerConfig));
    }
    // Had a failed attempt been counted, one of these de-initialisations would succeed.
    EXPECT_FALSE(Ipc_Client_IsInitialized() || Ipc_Client_Deinit(&error) || Ipc_Server_Deinit());

    ASSERT_TRUE(Ipc_Client_Init(&error));
    EXPECT_TRUE(Ipc_Client_Deinit(&error) && !Ipc_Client_IsInitialized());
}

TEST(Exports, UnsupportedOnesSaySoAndThrownErrorsReachTheErrorArgument) {
    // No folder can be made under /proc, so the pipe fails when listening starts, while
    // initialisation itself still succeeds.
    const Config::ServerConfig config{.listeners = {{"imp", {}}, {"host-local", {.pipeName = "/proc/no/such/folder"}}}};
    ASSERT_TRUE(Ipc_Server_InitFromMemory(&config));
    Common::Error error;
    EXPECT_FALSE(Ipc_Server_InitFromFile(nullptr, &error));
    EXPECT_CODE(error, Errors::FunctionNotSupported.code);
    // Before initialisation the same call reports ServerNotInitialized, so that check comes ahead
    // of this one.
    EXPECT_FALSE(Ipc_Server_StartListen(nullptr, &error));
    EXPECT_CODE(error, Errors::AutolistenNotImplemented.code);
    EXPECT_FALSE(Ipc_Server_StartAutoListenLoopback(&error));
    EXPECT_CODE(error, Errors::PipeListenFailed.code);

    auto verifier = std::make_unique<AccessVerifier>();
    EXPECT_TRUE(Ipc_Server_InitializeAccessVerifier(&verifier) && !verifier);
    EXPECT_TRUE(Ipc_Server_Deinit());
}

TEST(Exports, QuestionsAreAnsweredThroughTheirArgument) {
    const auto isRetriable = [](const Common::Error& error) {
        bool answer = false;
        EXPECT_FALSE(Ipc_Client_IsRetriableError(&error, &answer));
        return answer;
    };
    const Common::Error outer(1, Common::Here());
    // Code 1 alone is not retriable, so the answer here comes from the cause.
    EXPECT_TRUE(isRetriable(outer.WithCause({0x30422, Common::Here()})));
    EXPECT_FALSE(isRetriable(outer) || isRetriable(Common::Success));

    for (const auto& [address, expected] : {std::pair("127.0.0.1", true), std::pair("192.0.2.77", false)}) {
        // Starting from the opposite of the expected answer catches a function that leaves the
        // argument unwritten.
        bool answer = !expected;
        EXPECT_FALSE(Ipc_Client_IsLocalAddress(address, &answer));
        EXPECT_EQ(answer, expected) << address;
    }
}

}  // namespace
}  // namespace Corvalux
