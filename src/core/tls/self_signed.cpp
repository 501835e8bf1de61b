#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <corvalux/base/error.h>
#include <corvalux/base/text.h>
#include <corvalux/core/network/error_codes.h>
#include <corvalux/core/tls/self_signed.h>

#include "base/trace.h"
#include "core/tls/certificate_impl.h"
#include "core/tls/openssl_error.h"

namespace Network {
namespace {

constexpr unsigned kKeyBits = 2048;
constexpr long kSecondsPerDay = 86400;

// A name that X.509 does not allow leaves the subject empty.
void SetCommonName(X509* certificate, const char16_t* name) {
    const std::string utf8 = Common::Utf16ToUtf8(name);
    const Common::ByteView bytes = Common::AsBytes(utf8);
    if (X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_UTF8, bytes.data(),
                                   static_cast<int>(bytes.size()), -1, 0) != 1) {
        ERR_clear_error();
    }
}

void AddExtension(X509* certificate, const CertificateExtension& request) {
    X509V3_CTX context{};
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const Common::CHandle<X509_EXTENSION, X509_EXTENSION_free> extension(
        X509V3_EXT_nconf(nullptr, &context, request.first.c_str(), request.second.c_str()));
    if (!extension) {
        Common::TraceError(kOpenSslTraceLevel, GetSslErrors("Error creating extension"));
    } else if (X509_add_ext(certificate, extension.get(), -1) != 1) {
        Common::TraceError(kOpenSslTraceLevel, GetSslErrors("Error adding X509 extension to certificate"));
    }
}

// Null on failure.
UniqueX509 GenerateSelfSignCertificate(EVP_PKEY* key, const char16_t* name, std::uint32_t days,
                                       const std::vector<CertificateExtension>& extensions) {
    UniqueX509 owned(X509_new());
    X509* certificate = owned.get();
    if (!certificate || X509_set_version(certificate, X509_VERSION_3) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 0) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(certificate), -kSecondsPerDay) ||
        !X509_gmtime_adj(X509_getm_notAfter(certificate), days * kSecondsPerDay) ||
        X509_set_pubkey(certificate, key) != 1) {
        return nullptr;
    }
    if (name) {
        SetCommonName(certificate, name);
    }
    if (X509_set_issuer_name(certificate, X509_get_subject_name(certificate)) != 1) {
        return nullptr;
    }
    for (const CertificateExtension& request : extensions) {
        AddExtension(certificate, request);
    }
    return X509_sign(certificate, key, EVP_sha256()) > 0 ? std::move(owned) : nullptr;
}

}  // namespace

std::unique_ptr<CertificateObject> GenerateSelfSignCertificateObject(
    const char16_t* name, std::uint32_t days, const std::vector<CertificateExtension>& extensions) {
    UniqueKey key(EVP_RSA_gen(kKeyBits));
    UniqueX509 certificate = key ? GenerateSelfSignCertificate(key.get(), name, days, extensions) : nullptr;
    if (!certificate) {
        ERR_clear_error();
        throw Common::Error(kCannotGenerateCertificate, Common::Here());
    }
    return std::make_unique<CertificateObjectImpl>(std::move(certificate), std::move(key));
}

}  // namespace Network
