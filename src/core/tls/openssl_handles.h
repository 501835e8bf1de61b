#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/c_handle.h"

namespace Network {

using UniqueBio = Common::CHandle<BIO, BIO_free>;
using UniqueKey = Common::CHandle<EVP_PKEY, EVP_PKEY_free>;
using UniqueX509 = Common::CHandle<X509, X509_free>;

// Nothing changes a finished certificate or key, so another reference serves as a copy, at a fraction of the cost.

/// Null for null.
inline UniqueX509 Share(X509* certificate) {
    return UniqueX509(certificate && X509_up_ref(certificate) == 1 ? certificate : nullptr);
}

inline UniqueKey Share(EVP_PKEY* key) {
    return UniqueKey(key && EVP_PKEY_up_ref(key) == 1 ? key : nullptr);
}

}  // namespace Network
