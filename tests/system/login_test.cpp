#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>

#include <gmock/gmock.h>
#include <jwt.h>

#include "base/c_handle.h"
#include "host/client.h"
#include "host/codes.h"
#include "support/errors.h"
#include "support/raw_peer.h"
#include "system/server_process.h"

namespace Example {
namespace {

namespace Errors = Corvalux::Errors;
using Testing::ServerProcess;

constexpr std::uint32_t kCertificateRejected = 0x02E50065;

std::string MakeJwt(std::string_view key, const char* tenant, long secondsToLive) {
    jwt_t* made = nullptr;
    jwt_new(&made);
    const Common::CHandle<jwt_t, jwt_free> token(made);
    jwt_add_grant(made, "tenant", tenant);
    jwt_add_grant_int(made, "exp", std::time(nullptr) + secondsToLive);
    if (!key.empty()) {
        jwt_set_alg(made, JWT_ALG_HS256, Common::AsBytes(key).data(), static_cast<int>(key.size()));
    }
    return Common::CHandle<char, std::free>(jwt_encode_str(made)).get();
}

Common::Error TryToConnect(const Corvalux::ConnectSettings& settings, const std::string& tenant = {}) {
    return Testing::Thrown([&] { Echo(*Connect(settings, tenant), u"text"); });
}

testing::AssertionResult IsRefused(const Common::Error& error, std::uint32_t reason) {
    return testing::AssertionResult(error.Code() == Corvalux::kAuthenticationFailedCode && error.Contains(reason))
           << Common::Describe(error);
}

TEST(Logins, WrongPasswordAndWrongUserAreRefused) {
    const ServerProcess process;
    const Client client;
    Corvalux::ConnectSettings wrongPassword = process.Plain();
    wrongPassword.password += u"!";
    Corvalux::ConnectSettings wrongUser = process.Plain();
    wrongUser.user = u"daemon";

    EXPECT_TRUE(IsRefused(TryToConnect(wrongPassword), Codes::kWrongPassword));
    EXPECT_TRUE(IsRefused(TryToConnect(wrongUser), Codes::kWrongPassword));
}

TEST(Logins, TokenMustBeSignedCurrentAndForTheTenant) {
    const ServerProcess process;
    const Client client;
    const auto present = [&](const std::string& token) {
        return TryToConnect({.token = token, .port = process.Port()}, "ours");
    };

    EXPECT_OK(present(MakeJwt(ServerProcess::kJwtKey, "ours", 600)));
    EXPECT_TRUE(
        IsRefused(present(MakeJwt(ServerProcess::kJwtKey, "theirs", 600)), Errors::JwtInsufficientPrivileges.code));
    for (const std::string& token : {MakeJwt(ServerProcess::kJwtKey, "ours", -600), MakeJwt("another key", "ours", 600),
                                     MakeJwt("", "ours", 600), std::string("junk")}) {
        EXPECT_TRUE(IsRefused(present(token), Codes::kInvalidToken)) << token;
    }
}

TEST(Logins, WithoutItsSecretALoginIsOff) {
    const ServerProcess process({"CORVALUX_EXAMPLE_PASSWORD=", "CORVALUX_EXAMPLE_JWT_KEY="});
    const Client client;
    Corvalux::ConnectSettings settings = process.Plain();
    settings.password.clear();
    EXPECT_TRUE(IsRefused(TryToConnect(settings), Errors::AuthenticatorNotFound.code));
    settings.token = MakeJwt("", "ours", 600);
    EXPECT_TRUE(IsRefused(TryToConnect(settings, "ours"), Errors::JwtNotAvailable.code));
}

TEST(Logins, StrangerGetsNoEchoNotEvenUnderAnotherClientsSession) {
    const ServerProcess process;
    const Client client;
    const auto server = Connect(process.Pipe());

    EXPECT_CODE(Testing::RawPeer(process.Port()).Call({kEchoRoute, Common::Guid::New()}), Errors::AccessDenied.code);
    EXPECT_CODE(Testing::RawPeer(process.Port()).Call({kEchoRoute, server->GetSessionId()}), Errors::WrongSession.code);
    EXPECT_EQ(EchoMessage(*server, "mine"), "mine");
}

TEST(Logins, PinOutlastsARestartButRefusesAnotherCertificate) {
    ServerProcess process;
    const Testing::TempDir pins;
    const Client client(pins.Path());
    ASSERT_OK(TryToConnect(process.Tls()));

    ASSERT_EQ(process.Stop(SIGTERM), 0);
    process.Start();
    EXPECT_OK(TryToConnect(process.Tls()));

    ASSERT_EQ(process.Stop(SIGTERM), 0);
    std::filesystem::remove_all(process.StateFolder());
    process.Start();
    EXPECT_TRUE(TryToConnect(process.Tls()).Contains(kCertificateRejected));
}

TEST(Logins, DamagedPinRefusesTheServerAndSaysHowToResetIt) {
    ServerProcess process;
    const Testing::TempDir folder;
    const std::string pins = folder / "pins";
    const std::string pin = pins + "/127.0.0.2.pin";
    const Client client(pins);
    const struct {
        std::function<void()> damage;
        const char* fault;
    } cases[] = {
        {[&] { Testing::WriteFile(pin, ""); }, " is empty."},
        {[&] { Testing::WriteFile(pin, "half a pin"); }, " does not hold the 20 bytes of a pin."},
        {[&] { std::filesystem::create_directory(pin); }, " cannot be read: Is a directory."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.fault);
        std::filesystem::remove_all(pin);
        row.damage();
        const Common::Error error = TryToConnect(process.Tls());
        EXPECT_TRUE(error.Contains(kCertificateRejected)) << Common::Describe(error);
        EXPECT_THAT(Common::Describe(error), testing::HasSubstr("The pin file " + pin + row.fault + " Delete it"));
    }

    std::filesystem::remove_all(pins);
    EXPECT_OK(TryToConnect(process.Tls())) << "a folder that was deleted is made again";
    EXPECT_EQ(std::filesystem::file_size(pin), 20U);
    EXPECT_OK(TryToConnect(process.Tls()));
}

}  // namespace
}  // namespace Example
