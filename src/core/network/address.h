#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Socket {

/// An IPv4 or IPv6 address with its port, the path of a local socket, or no address at all. A plain value.
class Address {
public:
    static constexpr socklen_t kMaxLength = sizeof(sockaddr_un);
    static constexpr std::size_t kMaxPathLength = sizeof(sockaddr_un::sun_path) - 1;

    /// No address: the length is 0.
    Address() = default;

    /// Copies a system socket address. One longer than kMaxLength gives no address.
    Address(const void* address, std::size_t length);

    /// 0.0.0.0 and ::
    static Address AnyIPv4(std::uint16_t port);
    static Address AnyIPv6(std::uint16_t port);

    /// 127.0.0.1 and ::1
    static Address LoopbackIPv4(std::uint16_t port);
    static Address LoopbackIPv6(std::uint16_t port);

    /// An IPv4 or IPv6 address in its standard numeric form, with port 0. Any other text gives no address.
    static Address FromNumeric(const std::string& text);

    /// A local socket. The path is cut to kMaxPathLength.
    static Address FromPath(std::string_view path);

    /// The address as system calls take it.
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(storage_); }
    socklen_t Length() const { return length_; }

    bool IsEmpty() const { return length_ == 0; }

    /// AF_UNSPEC for no address.
    int Family() const;

    bool IsIPv4() const;
    bool IsIPv6() const;
    bool IsAny() const;

    /// Exactly 127.0.0.1, ::1 or ::ffff:127.0.0.1; the rest of 127.0.0.0/8 does not count.
    bool IsLoopback() const;

    /// In host byte order. An address that has no port reports 0 and is left alone by SetPort.
    std::uint16_t GetPort() const;
    void SetPort(std::uint16_t port);

    /// The host without the port, or the path of a local socket. It is numeric unless `names` asks for a reverse
    /// lookup, which may block.
    std::optional<std::string> ToHostName(bool names = false) const;

    /// Ports count; the flow and scope of IPv6 addresses do not.
    bool operator==(const Address& other) const;

private:
    template <typename T>
    T As() const;

    alignas(std::uint64_t) unsigned char storage_[kMaxLength] = {};
    socklen_t length_ = 0;
};

using AddressList = std::vector<Address>;

}  // namespace Socket
