#include "core/tls/ssl_config.h"

namespace Corvalux {

void SetSslModeForPeerType(PeerType peerType, Network::SSLServerConfig& config) {
    using Network::CertificatePolicy;
    using Network::CipherKind;

    switch (peerType) {
    case 1:
        config.policy = CertificatePolicy::ServerOnly;
        config.cipherKind = CipherKind::RsaAlternative;
        break;
    case 2:
        config.policy = CertificatePolicy::ServerOnly;
        config.cipherKind = CipherKind::Rsa;
        break;
    default:
        config.policy = CertificatePolicy::None;
        config.cipherKind = CipherKind::Anonymous;
        break;
    }
}

}  // namespace Corvalux
