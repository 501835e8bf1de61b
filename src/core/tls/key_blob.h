#pragma once

#include <memory>

#include <corvalux/base/bytes.h>
#include <corvalux/core/tls/key_data.h>

#include "core/tls/openssl_handles.h"

namespace Network {

/// Throws kCannotEncodeKey, or kUnknownKeyType for a key that a blob cannot hold.
std::unique_ptr<KeyData> MakeKeyData(const EVP_PKEY& key);

/// Null if the blob does not hold a key of its type. Throws kUnknownKeyType.
UniqueKey KeyBlobToPKey(Common::ByteView blob);

/// KeyBlobToPKey of the key's blob, of which it leaves no copy behind.
UniqueKey ToPKey(const KeyData& key);

}  // namespace Network
