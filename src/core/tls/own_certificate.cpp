/*
 * Reads a certificate, its private key and its chain from the settings, and installs them in an
 * SSL_CTX. Load comes first, on a fresh object, since it appends to the chain; Present then
 * changes nothing here, so it can serve several contexts. Inner failures become the cause of an
 * error that names the step.
 */
#include "core/tls/own_certificate.h"

#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/tls/certificate_folder.h>

#include "base/catch_error.h"
#include "core/tls/encoding.h"
#include "core/tls/key_blob.h"
#include "core/tls/openssl_error.h"

namespace Corvalux {
namespace {

// The object may be a host's, so only its interface is used.
Network::UniqueX509 ToX509(const Network::CertificateObject& object) {
    // Bytes that do not parse give null and no exception. For the main certificate this surfaces
    // in SetCertificate, as NoCertificate.
    return Network::DerToX509(object.GetCertificate(Network::CertificateFormat::Der));
}

}  // namespace

Common::Error OwnCertificate::Load(const Network::SSLServerConfig& config) {
    const Common::ErrorLocation here = Common::Here("InitContext");
    if (config.certificate) {
        // If there is an object, it alone counts: when it fails to load, the store path is not
        // tried.
        const Common::Error error = Common::CatchError(here, [&] { LoadCertificateObject(*config.certificate); });
        return error ? Errors::LoadCertificateFromObjectFailed(here).WithCause(error) : Common::Success;
    }

    std::unique_ptr<Network::CertificateObject> stored;
    // Opening and reading can both throw, so both happen inside. `stored` lives outside, so that a
    // path without a certificate, which leaves it null, can be told from a failure.
    const Common::Error error = Common::CatchError(here, [&] {
        stored = Network::OpenCertificate(Network::Uri::Parse(config.certificateStorePath));
        if (stored) {
            LoadCertificateObject(*stored);
        }
    });
    if (error) {
        const std::string path = Common::Utf16ToUtf8(config.certificateStorePath);
        return Errors::LoadCertificateFromFileFailed(here, path).WithCause(error);
    }
    return stored ? Common::Success : Errors::CertificateNotFound(here);
}

void OwnCertificate::LoadCertificateObject(const Network::CertificateObject& object) {
    certificate_ = ToX509(object);
    key_ = Network::ToPKey(*object.GetPrivateKey());
    for (const auto link = object.GetChain(); link && link->IsValid(); link->Next()) {
        chain_.push_back(ToX509(*link->Current()));
    }
}

Common::Error OwnCertificate::Present(SSL_CTX* context) const {
    // The certificate goes first, because SetPrivateKey checks the key against the one that the
    // context already holds.
    if (const Common::Error error = SetCertificate(context)) {
        return Errors::SetCertificateFailed(Common::Here("InitContext")).WithCause(error);
    }
    if (const Common::Error error = SetPrivateKey(context)) {
        return Errors::SetPrivateKeyFailed(Common::Here("InitContext")).WithCause(error);
    }
    return Common::Success;
}

Common::Error OwnCertificate::SetCertificate(SSL_CTX* context) const {
    if (!certificate_) {
        return Errors::NoCertificate(Common::Here());
    }
    if (SSL_CTX_use_certificate(context, certificate_.get()) != 1) {
        return Errors::LoadCertificateFailed(Common::Here()).WithCause(GetLatestOpenSSLError());
    }
    for (const Network::UniqueX509& link : chain_) {
        // SSL_CTX_add_extra_chain_cert takes over the caller's reference and adds none of its own.
        // It therefore gets an extra one, and chain_ keeps its own for the next context. If the
        // call fails, `copy` still owns the reference and frees it.
        Network::UniqueX509 copy = Network::Share(link.get());
        if (!copy || SSL_CTX_add_extra_chain_cert(context, copy.get()) != 1) {
            return Errors::LoadCertificateFailed(Common::Here()).WithCause(GetLatestOpenSSLError());
        }
        // The context has taken it over.
        static_cast<void>(copy.release());
    }
    return Common::Success;
}

Common::Error OwnCertificate::SetPrivateKey(SSL_CTX* context) const {
    // Having no key is no error at this point: the context is left with the certificate alone.
    if (!key_) {
        return Common::Success;
    }
    if (SSL_CTX_use_PrivateKey(context, key_.get()) != 1) {
        return Errors::LoadPrivateKeyFailed(Common::Here()).WithCause(GetLatestOpenSSLError());
    }
    if (SSL_CTX_check_private_key(context) != 1) {
        return Errors::PrivateKeyMismatch(Common::Here());
    }
    return Common::Success;
}

}  // namespace Corvalux
