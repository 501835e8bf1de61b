#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <corvalux/core/network/uri.h>
#include <corvalux/core/tls/certificate.h>

#include "core/tls/openssl_handles.h"

namespace Network {

class CertificateObjectImpl final : public CertificateObject {
public:
    /// A certificate that counts as verified and has no chain. It must not be null; the key may be.
    explicit CertificateObjectImpl(UniqueX509 certificate, UniqueKey key = nullptr,
                                   std::optional<Uri> source = std::nullopt);

    /// A peer's certificate, with the verdict and the chain that its verification has come to so far.
    CertificateObjectImpl(UniqueX509 certificate, X509_STORE_CTX& verification);

    std::unique_ptr<CertificateObject> Clone() const override;
    std::u16string GetDisplayName() const override;
    bool IsVerified() const override;
    bool IsSelfSigned() const override;
    bool IsTimeInvalid() const override;
    bool HasPrivateKey() const override;
    std::unique_ptr<KeyData> GetPrivateKey() const override;
    std::u16string Path() const override;
    Common::Bytes GetCertificate(CertificateFormat format) const override;
    std::u16string GetIssuerName() const override;
    std::u16string GetSubjectName() const override;
    std::vector<std::u16string> GetDnsAltNames() const override;
    CertificateValidity GetValidity() const override;
    Common::Bytes GetHash() const override;
    std::uint32_t GetKeyBits() const override;
    std::vector<CertificateExtension> GetExtensionNames() const override;
    std::unique_ptr<CertIterator<CertificateObject>> GetChain() const override;
    void AppendChainCertificate(const Common::Bytes& der) override;

    /// The file that the certificate came from.
    const std::optional<Uri>& Source() const { return source_; }

private:
    Common::Bytes ToPem() const;

    const UniqueX509 certificate_;
    const UniqueKey key_;
    const int verdict_ = X509_V_OK;
    std::vector<UniqueX509> chain_;
    const std::optional<Uri> source_;
};

}  // namespace Network

namespace Corvalux {

/// An object for `certificate`, with the outcome of `verification` unless that is null. Null if it cannot be made.
std::unique_ptr<Network::CertificateObject> MakeCertificateObject(X509_STORE_CTX* verification, X509* certificate);

}  // namespace Corvalux
