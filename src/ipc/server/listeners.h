#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <corvalux/base/error.h>
#include <corvalux/ipc/server/server_config.h>

#include "core/network/address.h"
#include "core/tls/ssl_config.h"
#include "ipc/transport/api.h"

namespace Corvalux {

/// Empty for a family that is not listened on.
struct BoundAddresses {
    Socket::Address ipv4;
    Socket::Address ipv6;
};

/// A server's listening sockets. One thread calls at a time.
class Listeners {
public:
    static constexpr int kPasses = 5;
    static constexpr std::uint32_t kPauseMs = 1000;

    /// `pauseMs` follows each pass that leaves a family unbound.
    explicit Listeners(ListenCallback callbacks, std::uint32_t pauseMs = kPauseMs);

    /// Listens on each enabled family: with `tls` on all its addresses, and without it on its loopback address alone.
    /// Fails, with the error of the first family, only when none could be bound. Blocks, so not for a loop thread.
    Common::Error ListenOne(const Config::ListenerConfig& listener, const std::optional<Network::SSLServerConfig>& tls,
                            BoundAddresses& bound);

    /// Closes them all, newest first. The ports are free when it returns, unless a loop thread has called it.
    void Close();

private:
    Common::Error StartListen(const Socket::Address& address, const std::optional<Network::SSLServerConfig>& tls,
                              Socket::Address& bound);

    const ListenCallback callbacks_;
    const std::uint32_t pauseMs_;
    std::vector<Libevent::StopListening> open_;
};

}  // namespace Corvalux
