#pragma once

#include <corvalux/core/file/file.h>

#include "core/tls/openssl_handles.h"

namespace Network {

/// A BIO through which OpenSSL reads `file`, which must outlive it. Null if it cannot be made.
UniqueBio CreateFileBio(ri_file* file);

}  // namespace Network
