#pragma once

#include <corvalux/core/file/file.h>

#include "core/tls/openssl_handles.h"

namespace Network {

/// A BIO through which OpenSSL reads `file`, which must outlive it.
class FileBio {
public:
    explicit FileBio(ri_file* file);

    /// Null if it could not be made.
    BIO* Get() const { return bio_.get(); }

private:
    /// One for the whole module would be lost each time that a plug-in is unloaded.
    const Common::CHandle<BIO_METHOD, BIO_meth_free> method_;
    const UniqueBio bio_;
};

}  // namespace Network
