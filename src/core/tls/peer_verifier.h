#pragma once

#include <memory>
#include <string>

#include <openssl/ssl.h>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/core/tls/check_certificate.h>

#include "core/tls/ssl_context.h"

namespace Corvalux {

/// Puts the peer's certificates before a check callback during handshakes, of which several may run at once.
///
/// No roots are trusted: the peer's name is not compared with its certificate, so anybody with a certificate from a
/// public authority would pass for any peer without the callback being asked. What OpenSSL's security level refuses, a
/// key or a signature too weak, stays refused whatever the callback would say: a pin proves who the peer is, not that
/// nobody else can forge what it shows.
class PeerVerifier : Common::NonCopyable {
public:
    /// Without a callback, OpenSSL's verdict stands.
    PeerVerifier(std::u16string peerName, std::shared_ptr<Network::CheckCertificateCallback> callback);

    /// Has the context's handshakes demand a certificate and verify it. This object must outlive them.
    void Attach(SSL_CTX* context);

    /// Why the peer of this handshake was refused, where more can be said than that it was: its certificate is below
    /// the security level, it is not the one pinned for the peer's name, or the callback threw. Success otherwise. It
    /// stays with the state until that is freed.
    static Common::Error Refusal(const SSL* state);

private:
    static int VerifyCallback(int preverifyOk, X509_STORE_CTX* verification);

    bool Decide(bool preverified, X509_STORE_CTX* verification, Common::Error& refusal) const;

    const std::u16string peerName_;
    const std::shared_ptr<Network::CheckCertificateCallback> callback_;
};

}  // namespace Corvalux
