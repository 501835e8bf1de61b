#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include <corvalux/base/unique_fd.h>

#include "core/network/address.h"

namespace Testing {

/// Holds a port that a server may listen on, but that the system gives to nobody else.
class ReservedPort {
public:
    /// On every address of both families.
    ReservedPort() {
        if (!Reserve(Socket::Address::AnyIPv6(0))) {
            Reserve(Socket::Address::AnyIPv4(0));
        }
    }
    explicit ReservedPort(const Socket::Address& address) { Reserve(address); }

    /// 0 when the machine has no such address.
    std::uint16_t Port() const { return port_; }

private:
    bool Reserve(const Socket::Address& address) {
        socket_.Reset(socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        sockaddr_in6 bound{};
        socklen_t length = sizeof bound;
        if (setsockopt(socket_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            bind(socket_.Get(), address.Get(), address.Length()) == 0 &&
            getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
            port_ = Socket::Address(&bound, length).GetPort();
        }
        return port_ != 0;
    }

    Common::UniqueFd socket_;
    std::uint16_t port_ = 0;
};

}  // namespace Testing
