#pragma once

#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>

#include <corvalux/core/security/token.h>

#include "ipc/sso/sso_ticket.h"

namespace Network {
class Pipe;
}

namespace Corvalux {

/// The address families that go with "127.0.0.1" and "::1".
constexpr int GetInetFamily() {
    return AF_INET;
}
constexpr int GetInet6Family() {
    return AF_INET6;
}

/// The client's side of single sign-on.
class SsoPipeClient {
public:
    /// Shows `token` to the server that listens on `pipeName`, and gives its answer; every failure is in the result's
    /// error. The address is never the any-address: loopback stands in for it.
    /// Blocks the calling thread until the exchange is over or `deadline` has passed. Calls share nothing.
    static SsoTicket GetTicket(const std::string& pipeName, const Security::Token& token,
                               std::optional<std::chrono::steady_clock::time_point> deadline = {});

private:
    static Common::Error Exchange(const std::string& pipeName, const Security::Token& token,
                                  std::optional<std::chrono::steady_clock::time_point> deadline, SsoTicket& ticket);
    static Common::Error RecvTicket(SsoTicket& ticket, Network::Pipe& pipe);
};

}  // namespace Corvalux
