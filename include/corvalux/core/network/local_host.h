#pragma once

#include <string>
#include <string_view>

namespace Network {

/// Whether a host name or numeric address designates this machine: it resolves to a loopback address or to the address
/// of a local interface. A name that does not resolve is not local. May block on a name lookup.
bool IsLocalHost(std::u16string_view host);

/// This machine's host name; empty if the system does not tell it.
std::u16string GetLocalHostName();

}  // namespace Network
