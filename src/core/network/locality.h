#pragma once

#include "core/network/address.h"

namespace Socket {

enum class Locality { Remote, LocalInterface, Loopback };

/// Where a host is, going by the first of its addresses that belongs to this machine. Ports are ignored.
/// The kernel is asked for its interfaces only if the list does not begin with a loopback address.
Locality Locate(const AddressList& addresses);

/// Whether any of the addresses belongs to this machine.
bool IsLocalAddress(const AddressList& addresses);

}  // namespace Socket
