#pragma once

#include <cstdint>
#include <string>

#include "core/network/address.h"

namespace Socket {

/// Narrows a lookup. A zero leaves the choice open.
struct ResolveOptions {
    int family = AF_UNSPEC;
    int socketType = 0;
    int protocol = 0;
    std::uint16_t port = 0;
    /// Whether a name that the system's resolver does not know is tried as a NetBIOS name.
    bool netbiosFallback = true;
};

/// The addresses of a host in the resolver's order; none on failure. May block.
/// With AF_UNIX, `host` is a socket's path.
AddressList Resolve(const std::string& host, const ResolveOptions& options = {});

/// The first address of a host, with port 0; no address on failure.
Address ResolveFirst(const std::string& host, int family);

}  // namespace Socket
