#include <filesystem>

#include <corvalux/core/network/error_codes.h>
#include <corvalux/core/registry/registry.h>
#include <corvalux/core/tls/certificate_folder.h>
#include <corvalux/ipc/api/client.h>

#include "core/tls/openssl_command.h"
#include "support/errors.h"
#include "support/private_etc.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace Testing {
namespace {

namespace Errors = Corvalux::Errors;

constexpr char16_t kClientKey[] = u"Software\\Quendry\\Encryption\\Client";

void SetCertificatesSetting(const Common::RegValue::Data& data) {
    std::unique_ptr<Common::RegKey> key;
    std::unique_ptr<Common::RegValue> value;
    ASSERT_OK(Registry::OpenPredefinedKey(key, Registry::kLocalMachine, 0));
    ASSERT_OK(key->CreateSubkey(kClientKey, key));
    ASSERT_OK(key->CreateValue(u"Certificates", value));
    ASSERT_OK(value->SetValue(data));
}

/// A client without endpoints fails in a way that shows which road it took. With a certificate it would log in over
/// TCP, and misses a port; without one it would use single sign-on, and misses a pipe.
bool ConnectsWithCertificate(std::uint32_t peerCode) {
    const Corvalux::ConnectSettings settings{.host = "127.0.0.1"};
    std::unique_ptr<Binding::AccessPoint> accessPoint;
    Common::Error secure;
    Common::Error trusted;
    Ipc_Client_SecureConnectTo(&peerCode, &settings, &accessPoint, nullptr, &secure);
    Ipc_Client_TrustedConnectTo(&peerCode, &settings.host, &accessPoint, nullptr, &trusted);
    EXPECT_EQ(secure, trusted);
    EXPECT_TRUE(secure.Contains(Errors::PortMissing.code) || secure.Contains(Errors::NoSsoPipe.code))
        << Common::Describe(secure);
    return secure.Contains(Errors::PortMissing.code);
}

Common::Error TrustedConnect(std::uint32_t peerCode) {
    const std::string host = "127.0.0.1";
    std::unique_ptr<Binding::AccessPoint> accessPoint;
    Common::Error error;
    EXPECT_FALSE(Ipc_Client_TrustedConnectTo(&peerCode, &host, &accessPoint, nullptr, &error));
    return error;
}

void ConnectAsZep(const std::u16string& baseFolder) {
    const Corvalux::Config::ClientConfig config{.selfType = Corvalux::ComponentCodeToPeerType(33)};
    ASSERT_TRUE(Ipc_Client_InitFromMemory(&config, nullptr));
    EXPECT_FALSE(ConnectsWithCertificate(35)) << "there is no setting yet";

    SetCertificatesSetting(7U);
    std::u16string text = u"untouched";
    EXPECT_CODE(RegistryReadValue(Registry::kLocalMachine, kClientKey, u"Certificates", text, 0), 0xBE0083);
    EXPECT_EQ(text, u"untouched");
    EXPECT_FALSE(ConnectsWithCertificate(35)) << "the setting is no string";

    SetCertificatesSetting(u"/etc/Quendry/Encryption.config/");
    EXPECT_CODE(TrustedConnect(35), Network::kCannotCreateStore) << "a folder that cannot be made is reported";

    SetCertificatesSetting(baseFolder);
    EXPECT_TRUE(ConnectsWithCertificate(35));
    EXPECT_FALSE(ConnectsWithCertificate(34)) << "that certificate is another component's";
    EXPECT_TRUE(Ipc_Client_Deinit(nullptr));
}

TEST(ClientCertificate, SecureConnectFindsItThroughTheRegistry) {
    const TempDir etc;
    const TempDir certificates;
    for (const auto& [component, peerCode] : {std::pair<std::string, std::string>{"ZEP", "35"}, {"KVT", "34"}}) {
        std::filesystem::create_directory(certificates / component);
        MakePemFile(certificates / (component + "/client.pem"), "/CN=client", {"nsComment=" + peerCode});
    }

    Process client([&] {
        if (!MountOverEtc(etc.Path())) {
            return kNoPrivateEtc;
        }
        ConnectAsZep(Common::Utf8ToUtf16(certificates / ""));
        return HasFailure() ? 1 : 0;
    });
    const std::string failures = client.ReadAll();
    const int exitCode = client.Wait();
    if (exitCode == kNoPrivateEtc) {
        GTEST_SKIP() << "needs a mount namespace, to have an /etc of its own";
    }
    EXPECT_EQ(exitCode, 0) << failures;
    EXPECT_TRUE(std::filesystem::exists(etc / "Quendry/Encryption.config"));
}

TEST(ClientCertificate, ClientOfNoKnownKindMustBringItsOwn) {
    const TempDir certificates;
    MakePemFile(certificates / "client.pem", "/CN=client");
    const Corvalux::Config::ClientConfig config{.selfType = Corvalux::kUnknownPeerType};
    ASSERT_TRUE(Ipc_Client_InitFromMemory(&config, nullptr));

    std::uint32_t peerCode = 35;
    Corvalux::ConnectSettings settings{.host = "127.0.0.1"};
    std::unique_ptr<Binding::AccessPoint> accessPoint;
    Common::Error error;
    EXPECT_FALSE(Ipc_Client_SecureConnectTo(&peerCode, &settings, &accessPoint, nullptr, &error));
    EXPECT_CODE(error, Errors::SelfIdUnknown.code);
    EXPECT_STREQ(error.Head()->Location().function, "ClientGetCertificateFor");
    EXPECT_CODE(TrustedConnect(peerCode), Errors::SelfIdUnknown.code);

    // The cache, and with it the registry, is not asked at all.
    settings.certificates[peerCode] =
        Network::OpenCertificate(Network::Uri::Parse(Common::Utf8ToUtf16(certificates / "client.pem")));
    ASSERT_TRUE(settings.certificates[peerCode]);
    EXPECT_FALSE(Ipc_Client_SecureConnectTo(&peerCode, &settings, &accessPoint, nullptr, &error));
    EXPECT_TRUE(error.Contains(Errors::PortMissing.code)) << Common::Describe(error);
    EXPECT_TRUE(Ipc_Client_Deinit(nullptr));
}

}  // namespace
}  // namespace Testing
