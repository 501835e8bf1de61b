#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <corvalux/core/tls/certificate.h>

namespace Network {

/// Makes a 2048-bit RSA key, which is slow, and a self-signed certificate for it that is valid from yesterday until
/// `days` from now. Nothing is written to disk.
///
/// `name` becomes the common name; a null name, or one longer than 64 characters, leaves the subject empty. Extensions
/// are written as in OpenSSL's configuration files, and one that OpenSSL does not understand is left out.
/// Throws a Common::Error with the code kCannotGenerateCertificate.
std::unique_ptr<CertificateObject> GenerateSelfSignCertificateObject(
    const char16_t* name, std::uint32_t days, const std::vector<CertificateExtension>& extensions = {});

}  // namespace Network
