/*
 * Takes part in OpenSSL's check of the peer's chain and can overrule its verdict. Attach leaves a
 * pointer to the verifier in the context; during a handshake VerifyCallback finds it again through
 * the SSL and lets Decide judge the certificate at hand. A refusal that has its own words is kept
 * in the SSL, from which Refusal copies it for the caller. The verifier must stay at its address
 * for as long as the context is in use.
 */
#include "core/tls/peer_verifier.h"

#include <string>

#include <openssl/x509_vfy.h>

#include <corvalux/base/safe_assert.h>
#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "core/tls/certificate_impl.h"

namespace Corvalux {
namespace {

constexpr int kMaxChainDepth = 10;

// Decide refuses these before it asks the callback, so a host or a known hash cannot let them
// through.
bool IsBelowSecurityLevel(int verifyError) {
    switch (verifyError) {
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
        return true;
    default:
        return false;
    }
}

Common::Error TooWeak(int verifyError) {
    const std::string text = std::string("The peer's certificate is refused, even where it is pinned: ") +
                             X509_verify_cert_error_string(verifyError) + ", below the security level in force.";
    return {kCertificateRefusedCode, Common::Widen(text), {}, Common::Here("VerifyCallback")};
}

// OpenSSL calls this when it frees an SSL, also for one without a refusal, where deleting null
// does nothing.
void FreeRefusal(void* /*state*/, void* refusal, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<Common::Error*>(refusal);
}

int RefusalIndex() {
    // Each call of SSL_get_ex_new_index reserves another slot, so the static makes sure that it
    // happens once, also between threads.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeRefusal);
    return index;
}

// Without memory the reason is lost, and the refusal stands all the same.
void KeepRefusal(SSL* state, const Common::Error& refusal) noexcept {
    auto* const kept = new (std::nothrow) Common::Error(refusal);
    // Setting the slot does not free what it held, so the earlier refusal is fetched first. It is
    // deleted only after the new one is in place, and if that fails it stays.
    auto* const earlier = static_cast<Common::Error*>(SSL_get_ex_data(state, RefusalIndex()));
    if (kept != nullptr && SSL_set_ex_data(state, RefusalIndex(), kept) == 1) {
        delete earlier;
        return;
    }
    delete kept;
}

}  // namespace

PeerVerifier::PeerVerifier(std::u16string peerName, std::shared_ptr<Network::CheckCertificateCallback> callback)
    : peerName_(std::move(peerName)), callback_(std::move(callback)) {}

void PeerVerifier::Attach(SSL_CTX* context) {
    // A client ignores the second flag.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, VerifyCallback);
    SSL_CTX_set_verify_depth(context, kMaxChainDepth);
    SSL_CTX_set_app_data(context, this);
}

Common::Error PeerVerifier::Refusal(const SSL* state) {
    const auto* const refusal = static_cast<const Common::Error*>(SSL_get_ex_data(state, RefusalIndex()));
    return refusal != nullptr ? *refusal : Common::Success;
}

int PeerVerifier::VerifyCallback(int preverifyOk, X509_STORE_CTX* verification) {
    auto* const ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(verification, SSL_get_ex_data_X509_STORE_CTX_idx()));
    SAFE_ASSERT(ssl);
    const auto* vfyData = ssl ? static_cast<PeerVerifier*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
    SAFE_ASSERT(vfyData);
    // Without a verifier nobody can judge the certificate, and 0 refuses it.
    if (!ssl || !vfyData) {
        return 0;
    }
    Common::Error refusal;
    bool accepted = false;
    try {
        // If this throws, `accepted` is still false, so an exception refuses the certificate.
        accepted = vfyData->Decide(preverifyOk != 0, verification, refusal);
    } catch (...) {
        // The callback runs a host's code, whose exceptions cannot pass through OpenSSL.
        refusal = Common::CurrentException(Common::Here("VerifyCallback"));
    }
    if (refusal) {
        KeepRefusal(ssl, refusal);
    }
    // A 1 lets the verification go on even where OpenSSL had found a fault; a 0 ends it.
    return accepted ? 1 : 0;
}

bool PeerVerifier::Decide(bool preverified, X509_STORE_CTX* verification, Common::Error& refusal) const {
    if (!preverified && IsBelowSecurityLevel(X509_STORE_CTX_get_error(verification))) {
        refusal = TooWeak(X509_STORE_CTX_get_error(verification));
        return false;
    }
    // A certificate that OpenSSL passed goes to the callback only if that wants to see all of
    // them.
    const bool checkAll = callback_ && callback_->CheckAll();
    if (preverified && !checkAll) {
        return true;
    }
    X509* current = X509_STORE_CTX_get_current_cert(verification);
    const std::unique_ptr<Network::CertificateObject> certificate = MakeCertificateObject(verification, current);
    // With no object to show to the callback, OpenSSL's verdict stands.
    if (!certificate) {
        return preverified;
    }

    Network::CheckCertificateInfo info;
    info.peerName = peerName_;
    if (certificate->IsVerified()) {
        // On this branch -1 stands in place of an OpenSSL code, and the depth only tells the
        // peer's own certificate, 0, from any other, -1.
        info.error = -1;
        info.depth = X509_cmp(X509_STORE_CTX_get0_cert(verification), current) == 0 ? 0 : -1;
        info.status = Network::CertificateStatus::Accepted;
        if (!checkAll) {
            return true;
        }
    } else {
        // Here the callback gets OpenSSL's own findings. A self-signed server certificate, for
        // example, arrives with its error at depth 0, and CheckCertificateByKnownHash may still
        // accept it by its hash.
        info.error = X509_STORE_CTX_get_error(verification);
        info.depth = X509_STORE_CTX_get_error_depth(verification);
        info.status = Network::CertificateStatus::Rejected;
        if (!callback_) {
            return false;
        }
    }
    // callback_ is set by now: the first branch goes on only with checkAll, which implies it, and
    // the second returns without it.
    if (callback_->Check(*certificate, info)) {
        return true;
    }
    // OpenSSL's words for it would be "certificate verify failed", which sends a host looking elsewhere.
    if (info.status == Network::CertificateStatus::HashDiffers) {
        // For any other status `refusal` stays empty and nothing is kept, so a refused handshake
        // can leave Refusal with Success to report.
        refusal = Errors::PinnedCertificateDiffers(Common::Here("VerifyCallback"), Common::Utf16ToUtf8(peerName_));
    }
    return false;
}

}  // namespace Corvalux
