#pragma once

#include <memory>

#include <corvalux/core/tls/certificate.h>
#include <corvalux/core/tls/self_signed.h>

// Self-signed certificates with their keys. Making a key is slow, so each is made on its first use in a process; every
// call gives a copy of its own. A test that uses them links the folder `tls`, or the core.
namespace Testing {

/// For "localhost".
inline std::shared_ptr<Network::CertificateObject> SelfSignedCertificate() {
    static const auto certificate = Network::GenerateSelfSignCertificateObject(u"localhost", 30);
    return certificate->Clone();
}

/// For "localhost" too, but with another key.
inline std::shared_ptr<Network::CertificateObject> ImpostorCertificate() {
    static const auto certificate = Network::GenerateSelfSignCertificateObject(u"localhost", 30);
    return certificate->Clone();
}

}  // namespace Testing
