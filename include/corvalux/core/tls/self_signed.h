#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <corvalux/core/tls/certificate.h>

// OpenSSL's own names for its types, so that this header needs none of OpenSSL's.
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace Network {

/// Makes a 2048-bit RSA key, which is slow, and a self-signed certificate for it: version 3, serial number 0, valid
/// from a day ago until `days` days from now, and signed with SHA-256. Nothing is written to disk. Any thread may call.
///
/// `name` is UTF-8 and becomes the common name of the subject and the issuer; a null name, or one that X.509 does not
/// allow (such as one longer than 64 characters), leaves both empty. Extensions are written as in OpenSSL's
/// configuration files and added in their order; one that OpenSSL does not understand is left out.
///
/// Returns 1 and hands both to the caller, who frees them with X509_free and EVP_PKEY_free. Returns 0 on failure, for
/// instance when `days` reaches past the year 9999, and then leaves both as they were. Either way it leaves no error of
/// its own on the calling thread's OpenSSL error queue.
int GenerateSelfSignCertificate(X509*& certificate, EVP_PKEY*& key, const char* name, int days,
                                const std::vector<CertificateExtension>& extensions);

/// The same, with a UTF-16 name, as one object that holds the certificate and its key. Throws a Common::Error with
/// the code kCannotGenerateCertificate on failure.
std::unique_ptr<CertificateObject> GenerateSelfSignCertificateObject(
    const char16_t* name, std::uint32_t days, const std::vector<CertificateExtension>& extensions = {});

}  // namespace Network
