#pragma once

#include <cstdint>
#include <memory>

#include <corvalux/base/error.h>

#include "core/tls/ssl_config.h"

using SSL = struct ssl_st;

namespace Corvalux {

/// A handshake that failed because the peer's certificate was refused reports this code.
inline constexpr std::uint32_t kCertificateRefusedCode = 0x2E50065;

/// The TLS 1.2 configuration of a listener or of an outgoing connection. Copies share one OpenSSL context, and an empty
/// handle stands for a plain connection.
///
/// The owner calls Activate before it hands the handle to other threads; from then on any thread may call GetState.
class SslContext {
public:
    /// Prepares OpenSSL for use, and ends that use. Both always succeed.
    static Common::Error Initialize();
    static Common::Error Uninitialize();
    /// Keeps OpenSSL from freeing its state when the process exits. It works only before OpenSSL's first use.
    static void KeepOpenSslAtExit();

    static SslContext CreateClient(const Network::SSLClientConfig& config);
    static SslContext CreateServer(const Network::SSLServerConfig& config);

    SslContext() = default;

    bool IsNull() const { return !impl_; }

    /// Loads the certificate and builds the OpenSSL context, once. After a failure it may be tried again.
    Common::Error Activate() const;

    /// Activates the context and makes the TLS state of one socket, which is null for an empty handle. The caller keeps
    /// a copy of this handle until it has given the state to ReleaseState.
    Common::Error GetState(SSL*& state) const;

    /// Tells the peer that the connection ends, frees the state and nulls the pointer. Since it writes to the socket,
    /// the socket must still be open. A null state is left alone.
    static void ReleaseState(SSL*& state);

private:
    class Impl;

    explicit SslContext(std::shared_ptr<Impl> impl);

    std::shared_ptr<Impl> impl_;
};

}  // namespace Corvalux
