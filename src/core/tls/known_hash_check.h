#pragma once

#include <memory>

#include <corvalux/core/tls/cert_store.h>
#include <corvalux/core/tls/check_certificate.h>

namespace Corvalux {

/// Trusts a server on first use: the hash of the first certificate that a peer presents goes into the store, and from
/// then on only that certificate is accepted. Without a store nothing is accepted, and a fault further up the chain is
/// never forgiven.
class CheckCertificateByKnownHash final : public Network::CheckCertificateCallback {
public:
    explicit CheckCertificateByKnownHash(std::shared_ptr<CertStore> store);

    bool Check(const Network::CertificateObject& certificate, Network::CheckCertificateInfo& info) override;

private:
    const std::shared_ptr<CertStore> store_;
};

}  // namespace Corvalux
