#pragma once

#include <vector>

#include <corvalux/base/bytes.h>

#include "core/network/interfaces.h"

namespace Socket {

enum class DumpState { Continues, Done, Failed };

/// Adds the links, and the addresses of links already listed, that one datagram of a routing netlink dump describes.
/// `family` is the only address family to take, or AF_UNSPEC. Malformed messages and attributes are passed over.
DumpState ReadNetlinkDump(Common::ByteView datagram, int family, std::vector<Interface>& interfaces);

/// Adds the addresses, of any family and on links of any kind, that one datagram of an address dump describes.
DumpState ReadAddressDump(Common::ByteView datagram, AddressList& addresses);

}  // namespace Socket
