#include "core/tls/certificate_impl.h"

#include <algorithm>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <corvalux/base/error.h>
#include <corvalux/base/text.h>
#include <corvalux/core/network/error_codes.h>

#include "base/scope_exit.h"
#include "base/trace.h"
#include "core/tls/encoding.h"
#include "core/tls/key_blob.h"
#include "core/tls/list_iterator.h"
#include "core/tls/openssl_error.h"

namespace Network {
namespace {

constexpr int kDisplayAttributes[] = {NID_commonName, NID_organizationalUnitName, NID_organizationName};

// The tag and the length of a short DER value.
constexpr std::size_t kDerHeaderSize = 2;

UniqueX509 Copy(X509* certificate, const Common::ErrorLocation& location) {
    UniqueX509 copy = Share(certificate);
    if (!copy) {
        throw Common::Error(kCannotCopyCertificate, location);
    }
    return copy;
}

std::u16string OneLine(const X509_NAME* name) {
    char line[256];
    return X509_NAME_oneline(name, line, sizeof line) ? Common::Widen(line) : std::u16string();
}

// An attribute comes in one of several character sets. One that holds a NUL would pass for a shorter name.
std::u16string Decode(const ASN1_STRING* attribute) {
    unsigned char* utf8 = nullptr;
    const int size = ASN1_STRING_to_UTF8(&utf8, attribute);
    if (size < 0) {
        return {};
    }
    const Common::ScopeExit release([&] { OPENSSL_free(utf8); });
    const std::string_view text = Common::AsText({utf8, static_cast<std::size_t>(size)});
    return text.find('\0') == std::string_view::npos ? Common::Utf8ToUtf16(text) : std::u16string();
}

}  // namespace

CertificateObjectImpl::CertificateObjectImpl(UniqueX509 certificate, UniqueKey key, std::optional<Uri> source)
    : certificate_(std::move(certificate)), key_(std::move(key)), source_(std::move(source)) {}

CertificateObjectImpl::CertificateObjectImpl(UniqueX509 certificate, X509_STORE_CTX& verification)
    : certificate_(std::move(certificate)), verdict_(X509_STORE_CTX_get_error(&verification)) {
    const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(&verification);
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        chain_.push_back(Copy(sk_X509_value(chain, i), Common::Here()));
    }
}

std::unique_ptr<CertificateObject> CertificateObjectImpl::Clone() const {
    return std::make_unique<CertificateObjectImpl>(Copy(certificate_.get(), Common::Here()), Share(key_.get()),
                                                   source_);
}

std::u16string CertificateObjectImpl::GetDisplayName() const {
    const X509_NAME* subject = X509_get_subject_name(certificate_.get());
    for (const int attribute : kDisplayAttributes) {
        if (const int index = X509_NAME_get_index_by_NID(subject, attribute, -1); index >= 0) {
            return Decode(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
        }
    }
    return {};
}

bool CertificateObjectImpl::IsVerified() const {
    return verdict_ == X509_V_OK;
}

bool CertificateObjectImpl::IsSelfSigned() const {
    return X509_check_issued(certificate_.get(), certificate_.get()) == X509_V_OK;
}

bool CertificateObjectImpl::IsTimeInvalid() const {
    return verdict_ == X509_V_ERR_CERT_NOT_YET_VALID || verdict_ == X509_V_ERR_CERT_HAS_EXPIRED;
}

bool CertificateObjectImpl::HasPrivateKey() const {
    return key_ != nullptr;
}

std::unique_ptr<KeyData> CertificateObjectImpl::GetPrivateKey() const {
    if (!key_) {
        throw Common::Error(kNoPrivateKey, Common::Here());
    }
    return MakeKeyData(*key_);
}

std::u16string CertificateObjectImpl::Path() const {
    if (!source_) {
        throw Common::Error(kBadLocation, Common::Here());
    }
    return Uri::FromPath(source_->Path()).ToString() + u'#' + ThumbprintOf(*certificate_);
}

Common::Bytes CertificateObjectImpl::GetCertificate(CertificateFormat format) const {
    switch (format) {
    case CertificateFormat::Der:
        return X509ToDer(*certificate_);
    case CertificateFormat::Pem:
        return ToPem();
    }
    throw Common::Error(kCannotExportCertificate, Common::Here());
}

Common::Bytes CertificateObjectImpl::ToPem() const {
    const UniqueBio memory(BIO_new(BIO_s_mem()));
    if (!memory) {
        throw Common::Error(kGeneralFailure, "Memory BIO was failed to create.", Common::Here("GetCertificate"));
    }
    if (PEM_write_bio_X509(memory.get(), certificate_.get()) != 1) {
        throw Common::Error(kCannotExportCertificate, Common::Here("GetCertificate"));
    }
    if (key_ && PEM_write_bio_PrivateKey(memory.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        const Common::Error error = GetSslErrors("Failed to dump PrivateKey to BIO!");
        throw error ? error : Common::Error(kCannotEncodeKey, Common::Here("GetCertificate"));
    }
    char* text = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &text);
    if (size <= 0) {
        throw Common::Error(kGeneralFailure, "Failed to get data from BIO!", Common::Here("GetCertificate"));
    }
    return {text, text + size};
}

std::u16string CertificateObjectImpl::GetIssuerName() const {
    return OneLine(X509_get_issuer_name(certificate_.get()));
}

std::u16string CertificateObjectImpl::GetSubjectName() const {
    return OneLine(X509_get_subject_name(certificate_.get()));
}

std::vector<std::u16string> CertificateObjectImpl::GetDnsAltNames() const {
    const Common::CHandle<GENERAL_NAMES, GENERAL_NAMES_free> names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate_.get(), NID_subject_alt_name, nullptr, nullptr)));
    std::vector<std::u16string> dnsNames;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type != GEN_DNS) {
            continue;
        }
        const std::string_view text = Common::AsText(BytesOf(*name->d.dNSName));
        if (text.find('\0') != std::string_view::npos) {
            return {};
        }
        dnsNames.push_back(Common::Utf8ToUtf16(text));
    }
    return dnsNames;
}

CertificateValidity CertificateObjectImpl::GetValidity() const {
    return {ConvertTime(*X509_get0_notBefore(certificate_.get())),
            ConvertTime(*X509_get0_notAfter(certificate_.get()))};
}

Common::Bytes CertificateObjectImpl::GetHash() const {
    return HashOf(*certificate_);
}

std::uint32_t CertificateObjectImpl::GetKeyBits() const {
    const EVP_PKEY* key = X509_get0_pubkey(certificate_.get());
    return key ? static_cast<std::uint32_t>(EVP_PKEY_get_bits(key)) : kUnknownKeyBits;
}

std::vector<CertificateExtension> CertificateObjectImpl::GetExtensionNames() const {
    std::vector<CertificateExtension> extensions;
    for (int i = 0; i < X509_get_ext_count(certificate_.get()); ++i) {
        X509_EXTENSION* extension = X509_get_ext(certificate_.get(), i);
        std::string_view value = Common::AsText(BytesOf(*X509_EXTENSION_get_data(extension)));
        value.remove_prefix(std::min(kDerHeaderSize, value.size()));
        extensions.emplace_back(OBJ_nid2sn(OBJ_obj2nid(X509_EXTENSION_get_object(extension))),
                                value.substr(0, value.find('\0')));
    }
    return extensions;
}

std::unique_ptr<CertIterator<CertificateObject>> CertificateObjectImpl::GetChain() const {
    std::vector<std::unique_ptr<CertificateObject>> objects;
    for (const UniqueX509& link : chain_) {
        objects.push_back(std::make_unique<CertificateObjectImpl>(Copy(link.get(), Common::Here())));
    }
    return Iterate(std::move(objects));
}

void CertificateObjectImpl::AppendChainCertificate(const Common::Bytes& der) {
    UniqueX509 link = DerToX509(der);
    if (!link) {
        const Common::Error error = GetSslErrors("CertDeserializer: failed restore certificate from DER data!");
        Common::TraceError(kOpenSslTraceLevel, error);
        throw error ? error : Common::Error(kNotACertificate, Common::Here());
    }
    chain_.push_back(std::move(link));
}

}  // namespace Network

namespace Corvalux {

std::unique_ptr<Network::CertificateObject> MakeCertificateObject(X509_STORE_CTX* verification, X509* certificate) {
    using Network::CertificateObjectImpl;
    try {
        Network::UniqueX509 copy = Network::Copy(certificate, Common::Here());
        return verification ? std::make_unique<CertificateObjectImpl>(std::move(copy), *verification)
                            : std::make_unique<CertificateObjectImpl>(std::move(copy));
    } catch (const Common::Error&) {
        return nullptr;
    }
}

}  // namespace Corvalux
