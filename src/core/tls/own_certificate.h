#pragma once

#include <vector>

#include <openssl/ssl.h>

#include <corvalux/base/error.h>

#include "core/tls/openssl_handles.h"
#include "core/tls/ssl_config.h"

namespace Corvalux {

/// What one side of a handshake presents.
class OwnCertificate {
public:
    /// Takes the settings' certificate object, or else the first certificate at their store path.
    Common::Error Load(const Network::SSLServerConfig& config);

    /// Has the context present what was loaded.
    Common::Error Present(SSL_CTX* context) const;

private:
    void LoadCertificateObject(const Network::CertificateObject& object);
    Common::Error SetCertificate(SSL_CTX* context) const;
    Common::Error SetPrivateKey(SSL_CTX* context) const;

    Network::UniqueX509 certificate_;
    Network::UniqueKey key_;
    std::vector<Network::UniqueX509> chain_;
};

}  // namespace Corvalux
