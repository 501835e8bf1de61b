/*
 * Compares the hash of a peer's certificate with the one in the store, and reports through
 * info.status why it answered as it did.
 */
#include "core/tls/known_hash_check.h"

#include <utility>

#include <openssl/x509_vfy.h>

namespace Corvalux {

using Network::CertificateStatus;

CheckCertificateByKnownHash::CheckCertificateByKnownHash(std::shared_ptr<CertStore> store) : store_(std::move(store)) {}

bool CheckCertificateByKnownHash::Check(const Network::CertificateObject& certificate,
                                        Network::CheckCertificateInfo& info) {
    // Only the peer's own certificate is pinned. For its issuers OpenSSL's verdict stands, and the
    // status is left as it came.
    if (info.depth > 0) {
        return info.error == X509_V_OK;
    }
    info.status = CertificateStatus::Undecided;
    if (!store_) {
        return false;
    }
    const Common::Bytes hash = certificate.GetHash();
    if (hash.empty()) {
        return false;
    }

    Common::Bytes known;
    store_->FindKnownHash(info, known);
    if (known.empty()) {
        store_->AddKnownHash(info, hash);
    } else if (known != hash) {
        // PeerVerifier looks for this status to tell a changed certificate from other refusals.
        info.status = CertificateStatus::HashDiffers;
        return false;
    }
    info.status = CertificateStatus::Accepted;
    return true;
}

}  // namespace Corvalux
