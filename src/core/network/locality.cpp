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

bool Contains(const AddressList& addresses, const Address& address) {
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

}  // namespace

Locality Locate(const AddressList& addresses) {
    // Most hosts have no address of this machine, and its addresses alone cost the kernel a fraction of what its
    // interfaces do. So the interfaces are listed only for an address that may be on one, or if the addresses could
    // not be listed.
    std::optional<AddressList> any;
    std::optional<AddressList> own;
    for (Address address : addresses) {
        if (address.IsLoopback()) {
            return Locality::Loopback;
        }
        address.SetPort(0);
        if (!any && !own) {
            any.emplace();
            if (!EnumAddresses(*any)) {
                any.reset();
                own = InterfaceAddresses();
            }
        }
        if (any && !Contains(*any, address)) {
            continue;
        }
        if (!own) {
            own = InterfaceAddresses();
        }
        if (Contains(*own, address)) {
            return Locality::LocalInterface;
        }
    }
    return Locality::Remote;
}

bool IsLocalAddress(const AddressList& addresses) {
    return Locate(addresses) != Locality::Remote;
}

}  // namespace Socket
