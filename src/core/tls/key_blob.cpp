/*
 * Stores a private key as a blob, a KeyType followed by the key's DER form, and turns such a blob
 * back into an OpenSSL key. One table serves both directions, so a kind of key that is added there
 * can be written and read alike. The blob holds the key unencrypted, so its owners here wipe it
 * before they free it.
 */
#include "core/tls/key_blob.h"

#include <openssl/crypto.h>

#include <corvalux/base/error.h>
#include <corvalux/core/network/error_codes.h>

#include "base/little_endian.h"
#include "base/scope_exit.h"

namespace Network {
namespace {

struct KeyKind {
    KeyType type;
    int evpType;
};

// Of two rows for one OpenSSL type, the first is the one that is written.
constexpr KeyKind kKeyKinds[] = {
    {KeyType::Rsa, EVP_PKEY_RSA}, {KeyType::RsaAlternative, EVP_PKEY_RSA},
    {KeyType::Dsa, EVP_PKEY_DSA}, {KeyType::DsaAlternative, EVP_PKEY_DSA},
    {KeyType::Dh, EVP_PKEY_DH},   {KeyType::Ec, EVP_PKEY_EC},
};

int KeyType2EVP(KeyType type) {
    for (const KeyKind& kind : kKeyKinds) {
        if (kind.type == type) {
            return kind.evpType;
        }
    }
    throw Common::Error(kUnknownKeyType, Common::Here());
}

KeyType EVP2KeyType(int evpType) {
    for (const KeyKind& kind : kKeyKinds) {
        if (kind.evpType == evpType) {
            return kind.type;
        }
    }
    throw Common::Error(kUnknownKeyType, Common::Here());
}

// The blob is at least as long as a KeyType, which MakeKeyData sees to; the getters rely on that
// without a check.
class KeyDataImpl final : public KeyData {
public:
    explicit KeyDataImpl(Common::Bytes blob) : blob_(std::move(blob)) {}
    // A plain memset just before the memory is freed could be optimised away. Copies handed out by
    // GetKeyDer and GetBlob are the caller's to wipe.
    ~KeyDataImpl() override { OPENSSL_cleanse(blob_.data(), blob_.size()); }

    bool GetKeyDer(Common::Bytes& der) const override {
        der.assign(blob_.begin() + sizeof(KeyType), blob_.end());
        return true;
    }

    KeyType GetKeyType() const override { return Common::Load<KeyType>(blob_.data()); }
    Common::Bytes GetBlob() const override { return blob_; }

private:
    Common::Bytes blob_;
};

}  // namespace

std::unique_ptr<KeyData> MakeKeyData(const EVP_PKEY& key) {
    const int size = i2d_PrivateKey(&key, nullptr);
    if (size > 0) {
        Common::Bytes blob(sizeof(KeyType) + static_cast<std::size_t>(size));
        // An unknown type throws here, before any key bytes are in the blob. The base id folds
        // OpenSSL's aliases of a type into one.
        Common::Store(blob.data(), EVP2KeyType(EVP_PKEY_get_base_id(&key)));
        if (unsigned char* next = blob.data() + sizeof(KeyType); i2d_PrivateKey(&key, &next) == size) {
            return std::make_unique<KeyDataImpl>(std::move(blob));
        }
    }
    throw Common::Error(kCannotEncodeKey, Common::Here("GetPrivateKey"));
}

UniqueKey KeyBlobToPKey(Common::ByteView blob) {
    // A blob of just the type passes this check, but its empty DER part then yields null from
    // d2i_PrivateKey.
    if (blob.size() < sizeof(KeyType)) {
        return nullptr;
    }
    const int evpType = KeyType2EVP(Common::Load<KeyType>(blob.data()));
    const Common::ByteView der = blob.subspan(sizeof(KeyType));
    const unsigned char* next = der.data();
    return UniqueKey(d2i_PrivateKey(evpType, nullptr, &next, static_cast<long>(der.size())));
}

UniqueKey ToPKey(const KeyData& key) {
    Common::Bytes blob = key.GetBlob();
    // Declared after `blob`, so it runs before the bytes are freed, also when KeyBlobToPKey
    // throws.
    const Common::ScopeExit wipe([&] { OPENSSL_cleanse(blob.data(), blob.size()); });
    return KeyBlobToPKey(blob);
}

}  // namespace Network
