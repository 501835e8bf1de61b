#include "core/tls/ssl_context.h"

#include <utility>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>

#include "base/scope_exit.h"
#include "core/tls/groups.h"
#include "core/tls/openssl_error.h"
#include "core/tls/own_certificate.h"
#include "core/tls/peer_verifier.h"

namespace Corvalux {
namespace {

using Network::CertificatePolicy;
using Network::CipherKind;
using UniqueContext = Common::CHandle<SSL_CTX, SSL_CTX_free>;

enum class Side { Client, Server };

const char* CipherList(const Network::SSLServerConfig& config) {
    if (config.cipherKind == CipherKind::Anonymous) {
        return config.preferAes256 ? "AECDH-AES256-SHA:AECDH-AES128-SHA" : "AECDH-AES128-SHA:AECDH-AES256-SHA";
    }
    return config.preferAes256 ? "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256"
                               : "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384";
}

// Null on failure.
UniqueContext NewContext(Side side, CipherKind cipherKind) {
    UniqueContext context(SSL_CTX_new(side == Side::Server ? TLS_server_method() : TLS_client_method()));
    const std::string& groups = OfferedGroups();
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
        (!groups.empty() && SSL_CTX_set1_groups_list(context.get(), groups.c_str()) != 1)) {
        return nullptr;
    }
    if (side == Side::Server) {
        SSL_CTX_set_mode(context.get(), SSL_MODE_AUTO_RETRY);
        // Our order of suites and groups, and not the peer's, which under many systems' defaults costs four times as
        // much for the same strength.
        SSL_CTX_set_options(context.get(), SSL_OP_CIPHER_SERVER_PREFERENCE);
    }
    // Every connect shakes hands in full and has the certificate checked as the pins are then: no session is kept, in
    // a cache or in a ticket.
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context.get(), SSL_OP_NO_TICKET);
    if (cipherKind == CipherKind::Anonymous) {
        // Every higher level rules out ciphers that do not authenticate.
        SSL_CTX_set_security_level(context.get(), 0);
    }
    return context;
}

}  // namespace

class SslContext::Impl {
public:
    Impl(const Network::SSLServerConfig& config, Side side, std::u16string peerName)
        : config_(config), side_(side), verifier_(std::move(peerName), config.checkCallback) {}

    Common::Error Activate() {
        if (context_) {
            return Common::Success;
        }
        // What stayed in the queue would be blamed on this thread's next TLS operation.
        const Common::ScopeExit emptyQueue(ERR_clear_error);
        UniqueContext context;
        if (Common::Error error = InitContext(context)) {
            return error;
        }
        if (SSL_CTX_set_cipher_list(context.get(), CipherList(config_)) != 1) {
            return Errors::SetCiphersFailed(Common::Here()).WithCause(GetLatestOpenSSLError());
        }
        context_ = std::move(context);
        return Common::Success;
    }

    SSL_CTX* Get() const { return context_.get(); }

private:
    bool PresentsCertificate() const { return Authenticates(side_); }
    bool VerifiesPeer() const { return Authenticates(side_ == Side::Server ? Side::Client : Side::Server); }

    bool Authenticates(Side side) const {
        return config_.policy == CertificatePolicy::Mutual ||
               (config_.policy == CertificatePolicy::ServerOnly && side == Side::Server);
    }

    Common::Error CheckPolicy() const {
        const bool hasCertificate = config_.certificate || !config_.certificateStorePath.empty();
        if (config_.policy == CertificatePolicy::Disabled && (hasCertificate || side_ == Side::Server)) {
            return Errors::CertificatePolicyDisabled(Common::Here("InitContext"));
        }
        if (config_.policy == CertificatePolicy::Disabled || config_.policy > CertificatePolicy::Mutual ||
            (PresentsCertificate() && !hasCertificate)) {
            return Errors::CertificatePolicyParseFailed(Common::Here("InitContext"));
        }
        return Common::Success;
    }

    Common::Error InitContext(UniqueContext& context) {
        if (Common::Error error = CheckPolicy()) {
            return error;
        }
        OwnCertificate own;
        if (Common::Error error = PresentsCertificate() ? own.Load(config_) : Common::Success) {
            return error;
        }
        context = NewContext(side_, config_.cipherKind);
        if (!context) {
            return Errors::CreateSslContextFailed(Common::Here()).WithCause(GetLatestOpenSSLError());
        }
        if (VerifiesPeer()) {
            verifier_.Attach(context.get());
        }
        return PresentsCertificate() ? own.Present(context.get()) : Common::Success;
    }

    const Network::SSLServerConfig config_;
    const Side side_;
    PeerVerifier verifier_;
    UniqueContext context_;
};

Common::Error SslContext::Initialize() {
    OPENSSL_init_ssl(0, nullptr);
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    return Common::Success;
}

Common::Error SslContext::Uninitialize() {
    // The host may be using OpenSSL too.
    return Common::Success;
}

void SslContext::KeepOpenSslAtExit() {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

SslContext SslContext::CreateClient(const Network::SSLClientConfig& config) {
    return SslContext(std::make_shared<Impl>(config, Side::Client, Common::Utf8ToUtf16(config.peerName)));
}

SslContext SslContext::CreateServer(const Network::SSLServerConfig& config) {
    return SslContext(std::make_shared<Impl>(config, Side::Server, std::u16string()));
}

SslContext::SslContext(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Common::Error SslContext::Activate() const {
    return impl_ ? impl_->Activate() : Errors::SslContextNull(Common::Here());
}

Common::Error SslContext::GetState(SSL*& state) const {
    if (!impl_) {
        state = nullptr;
        return Common::Success;
    }
    if (Common::Error error = impl_->Activate()) {
        return error;
    }
    state = SSL_new(impl_->Get());
    return state ? Common::Success : Errors::CreateSslStateFailed(Common::Here()).WithCause(GetLatestOpenSSLError());
}

void SslContext::ReleaseState(SSL*& state) {
    if (!state) {
        return;
    }
    // The first call sends our farewell; 0 means that the peer's is still to be read.
    int result = SSL_shutdown(state);
    if (result == 0) {
        result = SSL_shutdown(state);
    }
    if (result <= 0) {
        SSL_set_shutdown(state, SSL_RECEIVED_SHUTDOWN);
        // The other sockets of this thread share its error queue.
        ERR_clear_error();
    }
    SSL_free(std::exchange(state, nullptr));
}

}  // namespace Corvalux
