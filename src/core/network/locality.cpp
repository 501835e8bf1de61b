#include "core/network/locality.h"

#include <algorithm>
#include <optional>

#include "core/network/interfaces.h"

namespace Socket {
namespace {

AddressList InterfaceAddresses() {
    AddressList addresses;
    if (std::vector<Interface> interfaces; EnumInterfaces(interfaces)) {
        for (const Interface& interface : interfaces) {
            for (const InterfaceAddress& entry : interface.addresses) {
                addresses.push_back(entry.address);
            }
        }
    }
    return addresses;
}

}  // namespace

Locality Locate(const AddressList& addresses) {
    std::optional<AddressList> own;
    for (Address address : addresses) {
        if (address.IsLoopback()) {
            return Locality::Loopback;
        }
        if (!own) {
            own = InterfaceAddresses();
        }
        address.SetPort(0);
        if (std::find(own->begin(), own->end(), address) != own->end()) {
            return Locality::LocalInterface;
        }
    }
    return Locality::Remote;
}

bool IsLocalAddress(const AddressList& addresses) {
    return Locate(addresses) != Locality::Remote;
}

}  // namespace Socket
