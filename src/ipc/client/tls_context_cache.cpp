#include "ipc/client/tls_context_cache.h"

#include <utility>

#include "core/tls/known_hash_check.h"

namespace Corvalux {

Common::Error TlsContextCache::Get(const ClientTlsSettings& settings, SslContext& context) {
    {
        const Common::MutexLock lock(mutex_);
        if (!context_.IsNull() && settings_ == settings) {
            context = context_;
            return Common::Success;
        }
    }
    // Outside the lock, so that connects with other settings do not wait for each other.
    if (Common::Error error = Build(settings, context)) {
        return error;
    }
    // What is replaced goes after the lock: the pins are the host's, and may go with their last reference.
    ClientTlsSettings replaced = settings;
    SslContext replacedContext = context;
    {
        const Common::MutexLock lock(mutex_);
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
