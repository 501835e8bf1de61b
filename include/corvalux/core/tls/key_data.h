#pragma once

#include <cstdint>

#include <corvalux/base/bytes.h>

namespace Network {

/// The number that leads a key blob. The alternative numbers are understood but never written.
enum class KeyType : std::uint32_t { Rsa = 1, RsaAlternative = 2, Dsa = 3, DsaAlternative = 4, Dh = 5, Ec = 6 };

/// A private key in a portable form, the key blob: the KeyType in host byte order, then the key in the DER form of that
/// type. The key is not encrypted.
class KeyData {
public:
    virtual ~KeyData() = default;

    /// The blob without its type. False, leaving `der` alone, if the blob is empty.
    virtual bool GetKeyDer(Common::Bytes& der) const = 0;

    virtual KeyType GetKeyType() const = 0;

    virtual Common::Bytes GetBlob() const = 0;
};

}  // namespace Network
