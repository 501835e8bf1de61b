#include "platform/security/seal.h"

#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <corvalux/base/error.h>
#include <corvalux/base/mutex.h>
#include <corvalux/base/random.h>

#include "base/immortal.h"
#include "base/little_endian.h"

namespace Platform {
namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kClaimSize = sizeof kVersion + sizeof(Security::PosixIds);
constexpr std::size_t kSealedSize = kClaimSize + SHA256_DIGEST_LENGTH;
constexpr std::size_t kRandomKeySize = 32;

class SealKey {
public:
    void Set(Common::ByteView key) {
        Common::Bytes copy(key.begin(), key.end());
        const Common::MutexLock lock(mutex_);
        OPENSSL_cleanse(key_.data(), key_.size());
        key_ = std::move(copy);
        givenByHost_ = true;
    }

    /// Writes SHA256_DIGEST_LENGTH bytes to `signature`.
    bool Sign(Common::ByteView claim, std::uint8_t* signature) {
        const Common::MutexLock lock(mutex_);
        // A forked child is another process, and gets another random key.
        if (!givenByHost_ && drawnBy_ != getpid()) {
            key_.resize(kRandomKeySize);
            Common::GetRandomBytes(key_.data(), key_.size());
            drawnBy_ = getpid();
        }
        return HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), claim.data(), claim.size(), signature,
                    nullptr) != nullptr;
    }

private:
    Common::Mutex mutex_;
    Common::Bytes key_ GUARDED_BY(mutex_);
    bool givenByHost_ GUARDED_BY(mutex_) = false;
    pid_t drawnBy_ GUARDED_BY(mutex_) = 0;
};

SealKey& TheKey() {
    static Common::Immortal<SealKey> key;
    return *key;
}

}  // namespace

void SetSealKey(Common::ByteView key) {
    TheKey().Set(key);
}

Common::Bytes Seal(Security::PosixIds ids) {
    Common::Bytes sealed(kSealedSize);
    sealed[0] = kVersion;
    Common::Store(&sealed[sizeof kVersion], ids);
    if (!TheKey().Sign({sealed.data(), kClaimSize}, &sealed[kClaimSize])) {
        throw Common::Error(Security::CoreErrors::kSystemFailure, "Cannot compute a token's seal.", Common::Here());
    }
    return sealed;
}

std::optional<Security::PosixIds> Unseal(Common::ByteView sealed) {
    if (sealed.size() != kSealedSize) {
        return std::nullopt;
    }
    const auto claimed = Common::Load<Security::PosixIds>(&sealed[sizeof kVersion]);
    // In constant time, or a peer could find the seal byte by byte.
    if (CRYPTO_memcmp(Seal(claimed).data(), sealed.data(), kSealedSize) != 0) {
        return std::nullopt;
    }
    return claimed;
}

}  // namespace Platform
