#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <corvalux/core/tls/certificate.h>
#include <corvalux/core/tls/check_certificate.h>
#include <corvalux/core/tls/peer_type.h>

namespace Network {

/// Who presents a certificate. The other side verifies it.
enum class CertificatePolicy : std::uint32_t {
    None = 0,
    Disabled = 1,  ///< A context with this policy cannot be activated.
    ServerOnly = 2,
    Mutual = 3,
};

/// Every kind but Anonymous selects ECDHE-RSA with AES-GCM.
enum class CipherKind : std::uint32_t { Unset = 0, Anonymous = 1, Rsa = 2, RsaAlternative = 3 };

struct SSLServerConfig {
    CertificatePolicy policy = CertificatePolicy::None;
    /// No roots are trusted, so a side that verifies its peer completes no handshake without this.
    std::shared_ptr<CheckCertificateCallback> checkCallback;
    /// The URI of the certificate to present. It is read only if `certificate` is empty.
    std::u16string certificateStorePath;
    /// The certificate to present, with its private key and its chain.
    std::shared_ptr<CertificateObject> certificate;
    CipherKind cipherKind = CipherKind::Unset;
    bool preferAes256 = false;
};

struct SSLClientConfig : SSLServerConfig {
    /// The host to connect to, in UTF-8. It is handed to the check callback, and not compared with the certificate.
    std::string peerName;
};

}  // namespace Network

namespace Corvalux {

/// Sets the policy and the cipher kind: the peer types 1 and 2 have the server present a certificate, and all others
/// encrypt without authenticating either side.
void SetSslModeForPeerType(PeerType peerType, Network::SSLServerConfig& config);

}  // namespace Corvalux
