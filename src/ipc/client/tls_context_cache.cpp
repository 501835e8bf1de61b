#include "ipc/client/tls_context_cache.h"

#include <utility>

#include "core/tls/known_hash_check.h"

namespace Corvalux {

void TlsContextCache::SetPins(std::shared_ptr<CertStore> pins) {
    // Destroyed after the lock, in this order: the host's store may go with its last reference.
    ClientTlsSettings forgotten;
    SslContext forgottenContext;
    const Common::MutexLock lock(mutex_);
    if (pins_ != pins) {
        std::swap(pins_, pins);
        std::swap(settings_, forgotten);
        std::swap(context_, forgottenContext);
    }
}

Common::Error TlsContextCache::Get(ClientTlsSettings settings, SslContext& context) {
    {
        const Common::MutexLock lock(mutex_);
        settings.pins = pins_;
        if (!context_.IsNull() && settings_ == settings) {
            context = context_;
            return Common::Success;
        }
    }
    // Outside the lock, so that connects with other settings do not wait for each other.
    if (Common::Error error = build_(settings, context)) {
        return error;
    }
    ClientTlsSettings replaced = std::move(settings);
    SslContext replacedContext = context;
    const Common::MutexLock lock(mutex_);
    // Pins replaced meanwhile are not kept alive here: the context goes with this connect.
    if (replaced.pins == pins_) {
        std::swap(settings_, replaced);
        std::swap(context_, replacedContext);
    }
    return Common::Success;
}

Common::Error TlsContextCache::Build(const ClientTlsSettings& settings, SslContext& context) {
    Network::SSLClientConfig config;
    config.peerName = settings.peerName;
    config.certificate = settings.certificate;
    config.checkCallback = std::make_shared<CheckCertificateByKnownHash>(settings.pins);
    SetSslModeForPeerType(settings.tlsPeerType, config);
    SslContext built = SslContext::CreateClient(config);
    if (Common::Error error = built.Activate()) {
        return error;
    }
    context = std::move(built);
    return Common::Success;
}

}  // namespace Corvalux
