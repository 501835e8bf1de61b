#include "core/network/address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <corvalux/platform/linux_support.h>

namespace Socket {
namespace {

// Both families keep the port in the same place.
constexpr std::size_t kPortOffset = offsetof(sockaddr_in, sin_port);
static_assert(kPortOffset == offsetof(sockaddr_in6, sin6_port));

constexpr unsigned char kMappedLoopback[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};

Address MakeIPv4(in_addr host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr = host;
    return {&address, sizeof address};
}

Address MakeIPv6(const in6_addr& host, std::uint16_t port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = host;
    return {&address, sizeof address};
}

bool SameHost(const in6_addr& host, const void* other) {
    return std::memcmp(&host, other, sizeof host) == 0;
}

std::string PathOf(const sockaddr_un& address) {
    // A leading NUL marks a name in the abstract namespace.
    const std::size_t start = address.sun_path[0] == '\0' ? 1 : 0;
    return {address.sun_path + start, strnlen(address.sun_path + start, sizeof address.sun_path - start)};
}

}  // namespace

template <typename T>
T Address::As() const {
    static_assert(sizeof(T) <= sizeof storage_);
    T value;
    std::memcpy(&value, storage_, sizeof value);
    return value;
}

Address::Address(const void* address, std::size_t length) {
    if (length != 0 && length <= kMaxLength) {
        std::memcpy(storage_, address, length);
        length_ = static_cast<socklen_t>(length);
    }
}

Address Address::AnyIPv4(std::uint16_t port) {
    return MakeIPv4({htonl(INADDR_ANY)}, port);
}

Address Address::AnyIPv6(std::uint16_t port) {
    return MakeIPv6(in6addr_any, port);
}

Address Address::LoopbackIPv4(std::uint16_t port) {
    return MakeIPv4({htonl(INADDR_LOOPBACK)}, port);
}

Address Address::LoopbackIPv6(std::uint16_t port) {
    return MakeIPv6(in6addr_loopback, port);
}

Address Address::FromNumeric(const std::string& text) {
    if (text.find('\0') != std::string::npos) {
        return {};
    }
    if (in_addr host{}; inet_pton(AF_INET, text.c_str(), &host) == 1) {
        return MakeIPv4(host, 0);
    }
    if (in6_addr host{}; inet_pton(AF_INET6, text.c_str(), &host) == 1) {
        return MakeIPv6(host, 0);
    }
    return {};
}

Address Address::FromPath(std::string_view path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, kMaxPathLength);
    return {&address, sizeof address};
}

int Address::Family() const {
    return As<sa_family_t>();
}

bool Address::IsIPv4() const {
    return Family() == AF_INET && length_ >= sizeof(sockaddr_in);
}

bool Address::IsIPv6() const {
    return Family() == AF_INET6 && length_ >= sizeof(sockaddr_in6);
}

bool Address::IsAny() const {
    if (IsIPv4()) {
        return As<sockaddr_in>().sin_addr.s_addr == htonl(INADDR_ANY);
    }
    return IsIPv6() && SameHost(As<sockaddr_in6>().sin6_addr, &in6addr_any);
}

bool Address::IsLoopback() const {
    if (IsIPv4()) {
        return As<sockaddr_in>().sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    }
    const in6_addr host = As<sockaddr_in6>().sin6_addr;
    return IsIPv6() && (SameHost(host, &in6addr_loopback) || SameHost(host, kMappedLoopback));
}

std::uint16_t Address::GetPort() const {
    return IsIPv4() || IsIPv6() ? ntohs(As<sockaddr_in>().sin_port) : 0;
}

void Address::SetPort(std::uint16_t port) {
    if (IsIPv4() || IsIPv6()) {
        const in_port_t networkOrder = htons(port);
        std::memcpy(storage_ + kPortOffset, &networkOrder, sizeof networkOrder);
    }
}

std::optional<std::string> Address::ToHostName(bool names) const {
    LinuxEx::NetDHCPInit(true, true);
    if (Family() == AF_UNIX) {
        return PathOf(As<sockaddr_un>());
    }
    char host[NI_MAXHOST];
    if (getnameinfo(Get(), length_, host, sizeof host, nullptr, 0, names ? 0 : NI_NUMERICHOST) != 0) {
        return std::nullopt;
    }
    return host;
}

bool Address::operator==(const Address& other) const {
    if (IsIPv4() && other.IsIPv4()) {
        return GetPort() == other.GetPort() &&
               As<sockaddr_in>().sin_addr.s_addr == other.As<sockaddr_in>().sin_addr.s_addr;
    }
    if (IsIPv6() && other.IsIPv6()) {
        const in6_addr host = other.As<sockaddr_in6>().sin6_addr;
        return GetPort() == other.GetPort() && SameHost(As<sockaddr_in6>().sin6_addr, &host);
    }
    return std::equal(storage_, storage_ + length_, other.storage_, other.storage_ + other.length_);
}

}  // namespace Socket
