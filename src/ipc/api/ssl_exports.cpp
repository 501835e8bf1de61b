#include <corvalux/ipc/api/ssl.h>

#include "core/tls/ssl_context.h"
#include "ipc/api/library_state.h"
#include "ipc/client/connection_manager.h"
#include "ipc/server/server.h"

namespace {

// A process may exit while loop threads are inside OpenSSL. Waiting for an initialisation would be too late, since the
// host may use OpenSSL before that.
[[gnu::constructor]] void OnLibraryLoaded() {
    Corvalux::SslContext::KeepOpenSslAtExit();
}

}  // namespace

std::uint32_t Ipc_Ssl_SetCertStore(const std::shared_ptr<Corvalux::CertStore>* store) {
    Corvalux::LibraryState& state = Corvalux::LibraryState::Instance();
    if (const auto server = state.GetServer().server) {
        server->SetCertStore(*store);
    }
    if (const auto connections = state.GetClient().connections) {
        connections->SetCertStore(*store);
    }
    return Common::Success.Code();
}
