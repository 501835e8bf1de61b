#include "core/network/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <optional>

#include <corvalux/platform/linux_support.h>

#include "base/c_handle.h"

namespace Socket {
namespace {

std::optional<AddressList> AskSystem(const std::string& host, const ResolveOptions& options) {
    addrinfo hints{};
    hints.ai_family = options.family;
    hints.ai_socktype = options.socketType;
    hints.ai_protocol = options.protocol;
    const bool hinted = options.family != AF_UNSPEC || options.socketType != 0 || options.protocol != 0;
    const std::string service = std::to_string(options.port);

    addrinfo* first = nullptr;
    if (getaddrinfo(host.c_str(), options.port != 0 ? service.c_str() : nullptr, hinted ? &hints : nullptr, &first)) {
        return std::nullopt;
    }
    const Common::CHandle<addrinfo, freeaddrinfo> results(first);

    AddressList addresses;
    for (const addrinfo* result = first; result; result = result->ai_next) {
        if (const Address address(result->ai_addr, result->ai_addrlen); !address.IsEmpty()) {
            addresses.push_back(address);
        }
    }
    return addresses;
}

AddressList AskNetbios(const std::string& host, std::uint16_t port) {
    std::string dotted;
    sockaddr_in address{};
    if (!LinuxEx::ResolveNetbiosName(host, dotted) || inet_aton(dotted.c_str(), &address.sin_addr) == 0) {
        return {};
    }
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return {Address(&address, sizeof address)};
}

}  // namespace

AddressList Resolve(const std::string& host, const ResolveOptions& options) {
    // The system would look up only what precedes a NUL, which is another host.
    if (host.empty() || host.find('\0') != std::string::npos) {
        return {};
    }
    LinuxEx::NetDHCPInit(true, true);
    if (options.family == AF_UNIX) {
        return {Address::FromPath(host)};
    }
    if (std::optional<AddressList> addresses = AskSystem(host, options)) {
        return std::move(*addresses);
    }
    return options.netbiosFallback ? AskNetbios(host, options.port) : AddressList();
}

Address ResolveFirst(const std::string& host, int family) {
    const AddressList addresses = Resolve(host, {.family = family});
    return addresses.empty() ? Address() : addresses.front();
}

}  // namespace Socket
