#pragma once

#include <string>

#include <corvalux/core/tls/cert_store.h>

namespace Example {

/// Keeps a server's certificate, or a client's pins, in a folder that only its owner can read.
///
/// The certificate is the file "server.pem". A pin is a file named after the server, with the hash of the first
/// certificate that the server showed; delete it, or the whole folder, to trust a new one. A pin file that cannot be
/// read, or does not hold a hash, refuses every connect to its server, and the error says so.
class CertificateStore final : public Corvalux::CertStore {
public:
    /// Creates the folder if it is missing, and again when a pin is to be kept in it.
    explicit CertificateStore(const std::string& folder);

    std::shared_ptr<Network::CertificateObject> FindCertificate(const std::u16string& hostName) override;
    void AddCertificate(const std::u16string& hostName, Network::CertificateObject* certificate) override;
    void FindKnownHash(const Network::CheckCertificateInfo& info, Common::Bytes& hash) override;
    void AddKnownHash(const Network::CheckCertificateInfo& info, const Common::Bytes& hash) override;

private:
    std::string PinPath(const std::u16string& serverName) const;

    const std::string folder_;
};

}  // namespace Example
