#pragma once

#include <cstdint>
#include <memory>

#include <corvalux/base/export.h>
#include <corvalux/core/tls/cert_store.h>

extern "C" {

/// Gives the store to the halves that are initialised now; one that is initialised later needs it again. A server
/// takes its certificate from it when it starts to listen, and a client keeps its pins there. The store it replaces is
/// released here, unless a TLS connection, or a connect or listener start under way, still holds it.
/// The result is an error code, and always 0.
CORVALUX_EXPORT std::uint32_t Ipc_Ssl_SetCertStore(const std::shared_ptr<Corvalux::CertStore>* store);
}
