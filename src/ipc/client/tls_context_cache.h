#pragma once

#include <functional>
#include <memory>
#include <string>

#include <corvalux/base/mutex.h>
#include <corvalux/core/tls/cert_store.h>
#include <corvalux/core/tls/peer_type.h>

#include "core/tls/ssl_context.h"

namespace Corvalux {

/// All that a client's TLS context is made from.
struct ClientTlsSettings {
    /// The host that the logon names. The pins are kept under it.
    std::string peerName;
    /// Presented only under the mutual policy. May be null.
    std::shared_ptr<Network::CertificateObject> certificate;
    /// Where the servers' certificates are pinned; TlsContextCache::Get puts in those in force. Null trusts no server
    /// that OpenSSL rejects.
    std::shared_ptr<CertStore> pins;
    /// Chooses the policy and the ciphers.
    PeerType tlsPeerType = kUnknownPeerType;

    bool operator==(const ClientTlsSettings&) const = default;
};

/// Keeps the pins of a client, and the latest TLS context for the next connect with the same settings: building one
/// costs the client about a quarter of its work in a handshake. Sessions are never kept, so each connect still shakes
/// hands in full, and has the server's certificate checked against the pins as they are then.
///
/// A context holds what it was made from, the host's store and certificate among them. So the cache holds only a
/// context made with the pins in force: replacing them lets the old store go in the setter, as far as the cache is
/// concerned, and not on the thread of some later connect. A connect under way keeps the context it took.
class TlsContextCache : Common::NonCopyable {
public:
    using BuildFn = std::function<Common::Error(const ClientTlsSettings& settings, SslContext& context)>;

    /// `build` makes an activated context, as Build does.
    explicit TlsContextCache(BuildFn build = Build) : build_(std::move(build)) {}

    /// Replaces the pins of later connects. What it replaces is released before it returns, outside the lock.
    void SetPins(std::shared_ptr<CertStore> pins);

    /// An activated context for these settings, with the pins in force. One that cannot be activated is not kept.
    /// Any thread may call.
    Common::Error Get(ClientTlsSettings settings, SslContext& context);

    /// A new activated context for these settings.
    static Common::Error Build(const ClientTlsSettings& settings, SslContext& context);

private:
    const BuildFn build_;

    Common::Mutex mutex_;
    std::shared_ptr<CertStore> pins_ GUARDED_BY(mutex_);
    ClientTlsSettings settings_ GUARDED_BY(mutex_);
    SslContext context_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
