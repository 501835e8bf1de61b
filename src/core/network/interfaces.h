#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/network/address.h"

namespace Socket {

struct InterfaceAddress {
    Address address;  ///< Its port is 0.
    std::uint8_t prefixLength = 0;
};

struct Interface {
    std::vector<InterfaceAddress> addresses;    ///< In the kernel's order, each one once.
    std::vector<std::uint8_t> hardwareAddress;  ///< Empty if it is longer than 8 bytes.
    std::uint32_t index = 0;
    std::string name;
};

/// Lists the Ethernet-like interfaces, which leaves out the loopback interface and most tunnels, with their addresses
/// of one family or of all. False if the kernel did not give the whole list.
bool EnumInterfaces(std::vector<Interface>& interfaces, int family = AF_UNSPEC);

/// Lists the addresses of every interface, of any kind, each as often as the kernel gives it. It costs the kernel a
/// fraction of what listing the interfaces does. False if the kernel did not give the whole list.
bool EnumAddresses(AddressList& addresses);

}  // namespace Socket
