#include "ipc/server/tls_settings.h"

#include <cstdint>

#include <corvalux/base/text.h>
#include <corvalux/core/network/local_host.h>
#include <corvalux/core/tls/self_signed.h>
#include <corvalux/platform/log.h>

namespace Corvalux {
namespace {

constexpr std::uint32_t kMinKeyBits = 2048;
constexpr std::uint32_t kSelfSignedDays = 15 * 365;

bool HasStrongKey(const Network::CertificateObject& certificate) {
    const std::uint32_t bits = certificate.GetKeyBits();
    return bits != Network::CertificateObject::kUnknownKeyBits && bits >= kMinKeyBits;
}

std::shared_ptr<Network::CertificateObject> FindOrMakeCertificate(CertStore& store) {
    std::u16string host = Network::GetLocalHostName();
    if (host.empty()) {
        host = u"localhost";
    }
    std::shared_ptr<Network::CertificateObject> certificate = store.FindCertificate(host);
    if (certificate && HasStrongKey(*certificate)) {
        return certificate;
    }
    Logging::LogWithTagFormat(Logging::Info, Logging::kDefaultChannel,
                              "Generating a new self-signed TLS certificate for %s", Logging::Here(),
                              Common::Utf16ToUtf8(host).c_str());
    certificate = Network::GenerateSelfSignCertificateObject(host.c_str(), kSelfSignedDays);
    store.AddCertificate(host, certificate.get());
    return certificate;
}

}  // namespace

Network::SSLServerConfig ConfigSsl(const Config::ListenerConfig& listener, const std::u16string& certificateStorePath,
                                   CertStore* store) {
    Network::SSLServerConfig settings;
    SetSslModeForPeerType(listener.tlsPeerType, settings);
    settings.certificateStorePath = certificateStorePath;
    if (store != nullptr) {
        settings.certificate = FindOrMakeCertificate(*store);
    }
    return settings;
}

}  // namespace Corvalux
