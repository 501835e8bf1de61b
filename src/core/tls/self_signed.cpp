#include <limits>
#include <optional>
#include <string>

#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <corvalux/base/error.h>
#include <corvalux/base/text.h>
#include <corvalux/core/network/error_codes.h>
#include <corvalux/core/tls/self_signed.h>

#include "base/scope_exit.h"
#include "base/trace.h"
#include "core/tls/certificate_impl.h"
#include "core/tls/openssl_error.h"

namespace Network {
namespace {

constexpr int kKeyBits = 2048;
constexpr long kSecondsPerDay = 86400;
constexpr int kWholeText = -1;
constexpr int kAtTheEnd = -1;

// A name that X.509 does not allow leaves the subject empty.
void SetCommonName(X509& certificate, const char* name) {
    X509_NAME_add_entry_by_txt(X509_get_subject_name(&certificate), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(name), kWholeText, kAtTheEnd, 0);
}

void AddExtension(X509& certificate, const CertificateExtension& request) {
    X509V3_CTX context{};
    X509V3_set_ctx(&context, &certificate, &certificate, nullptr, nullptr, 0);
    const Common::CHandle<X509_EXTENSION, X509_EXTENSION_free> extension(
        X509V3_EXT_nconf(nullptr, &context, request.first.c_str(), request.second.c_str()));
    if (!extension) {
        Common::TraceError(kOpenSslTraceLevel, GetSslErrors("Error creating extension"));
    } else if (X509_add_ext(&certificate, extension.get(), kAtTheEnd) != 1) {
        Common::TraceError(kOpenSslTraceLevel, GetSslErrors("Error adding X509 extension to certificate"));
    }
}

bool Fill(X509& certificate, EVP_PKEY& key, const char* name, int days,
          const std::vector<CertificateExtension>& extensions) {
    if (X509_set_version(&certificate, X509_VERSION_3) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(&certificate), 0) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(&certificate), -kSecondsPerDay) ||
        !X509_gmtime_adj(X509_getm_notAfter(&certificate), days * kSecondsPerDay) ||
        X509_set_pubkey(&certificate, &key) != 1) {
        return false;
    }
    if (name) {
        SetCommonName(certificate, name);
    }
    if (X509_set_issuer_name(&certificate, X509_get_subject_name(&certificate)) != 1) {
        return false;
    }
    for (const CertificateExtension& request : extensions) {
        AddExtension(certificate, request);
    }
    return X509_sign(&certificate, &key, EVP_sha256()) > 0;
}

}  // namespace

int GenerateSelfSignCertificate(X509*& certificate, EVP_PKEY*& key, const char* name, int days,
                                const std::vector<CertificateExtension>& extensions) {
    // Only the outcome is reported, and some failures leave no reason at all.
    ERR_set_mark();
    const Common::ScopeExit forgetReasons(ERR_pop_to_mark);
    UniqueX509 made(X509_new());
    // The public exponent is 65537.
    UniqueKey madeKey(EVP_RSA_gen(kKeyBits));
    if (!made || !madeKey || !Fill(*made, *madeKey, name, days, extensions)) {
        return 0;
    }
    certificate = made.release();
    key = madeKey.release();
    return 1;
}

std::unique_ptr<CertificateObject> GenerateSelfSignCertificateObject(
    const char16_t* name, std::uint32_t days, const std::vector<CertificateExtension>& extensions) {
    // Host names become UTF-8: the low byte of each unit would turn one name into another.
    const std::optional<std::string> utf8 = name ? std::optional(Common::Utf16ToUtf8(name)) : std::nullopt;
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    // More days than an int holds would reach far past the year 9999 anyway.
    if (days > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
        GenerateSelfSignCertificate(certificate, key, utf8 ? utf8->c_str() : nullptr, static_cast<int>(days),
                                    extensions) == 0) {
        throw Common::Error(kCannotGenerateCertificate, Common::Here());
    }
    return std::make_unique<CertificateObjectImpl>(UniqueX509(certificate), UniqueKey(key));
}

}  // namespace Network
