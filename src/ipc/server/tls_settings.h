#pragma once

#include <string>

#include <corvalux/core/tls/cert_store.h>
#include <corvalux/ipc/server/server_config.h>

#include "core/tls/ssl_config.h"

namespace Corvalux {

/// The settings of a TLS listener. If there is a `store` and it has no sound certificate for this machine, a
/// self-signed one is made and given to it; the failure to make one is thrown.
Network::SSLServerConfig ConfigSsl(const Config::ListenerConfig& listener, const std::u16string& certificateStorePath,
                                   CertStore* store);

}  // namespace Corvalux
