#include "core/tls/peer_verifier.h"

#include <corvalux/base/safe_assert.h>

#include "core/tls/certificate_impl.h"

namespace Corvalux {
namespace {

constexpr int kMaxChainDepth = 10;

}  // namespace

PeerVerifier::PeerVerifier(std::u16string peerName, std::shared_ptr<Network::CheckCertificateCallback> callback)
    : peerName_(std::move(peerName)), callback_(std::move(callback)) {}

void PeerVerifier::Attach(SSL_CTX* context) {
    // A client ignores the second flag.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, VerifyCallback);
    SSL_CTX_set_verify_depth(context, kMaxChainDepth);
    SSL_CTX_set_app_data(context, this);
}

int PeerVerifier::VerifyCallback(int preverifyOk, X509_STORE_CTX* verification) {
    const auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(verification, SSL_get_ex_data_X509_STORE_CTX_idx()));
    SAFE_ASSERT(ssl);
    const auto* vfyData = ssl ? static_cast<PeerVerifier*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
    SAFE_ASSERT(vfyData);
    try {
        return vfyData && vfyData->Decide(preverifyOk != 0, verification);
    } catch (...) {
        // The callback runs a host's code, whose exceptions cannot pass through OpenSSL.
        return 0;
    }
}

bool PeerVerifier::Decide(bool preverified, X509_STORE_CTX* verification) const {
    const bool checkAll = callback_ && callback_->CheckAll();
    if (preverified && !checkAll) {
        return true;
    }
    X509* current = X509_STORE_CTX_get_current_cert(verification);
    const std::unique_ptr<Network::CertificateObject> certificate = MakeCertificateObject(verification, current);
    if (!certificate) {
        return preverified;
    }

    Network::CheckCertificateInfo info;
    info.peerName = peerName_;
    if (certificate->IsVerified()) {
        info.error = -1;
        info.depth = X509_cmp(X509_STORE_CTX_get0_cert(verification), current) == 0 ? 0 : -1;
        info.status = Network::CertificateStatus::Accepted;
        return !checkAll || callback_->Check(*certificate, info);
    }
    info.error = X509_STORE_CTX_get_error(verification);
    info.depth = X509_STORE_CTX_get_error_depth(verification);
    info.status = Network::CertificateStatus::Rejected;
    return callback_ && callback_->Check(*certificate, info);
}

}  // namespace Corvalux
