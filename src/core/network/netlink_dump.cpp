#include "core/network/netlink_dump.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace Socket {
namespace {

using Common::ByteView;

// Ethernet, 802.11, raw IP and IPv6 tunnels pass this test; loopback, PPP, other tunnels and InfiniBand do not.
constexpr unsigned kHardwareTypeMask = 0x1009;
constexpr unsigned kEthernetLike = 1;

constexpr std::size_t kMaxHardwareAddressSize = 8;

template <typename T>
bool Peek(ByteView bytes, T& value) {
    if (bytes.size() < sizeof value) {
        return false;
    }
    std::memcpy(&value, bytes.data(), sizeof value);
    return true;
}

// Messages and attributes are padded to four bytes, except perhaps for the last one.
ByteView Skip(ByteView bytes, std::size_t size) {
    return bytes.subspan(std::min<std::size_t>(NLMSG_ALIGN(size), bytes.size()));
}

template <typename Visit>
void ForEachAttribute(ByteView bytes, Visit visit) {
    rtattr header{};
    while (Peek(bytes, header) && header.rta_len >= sizeof header && header.rta_len <= bytes.size()) {
        visit(header.rta_type, bytes.first(header.rta_len).subspan(sizeof header));
        bytes = Skip(bytes, header.rta_len);
    }
}

Interface* FindInterface(std::vector<Interface>& interfaces, std::uint32_t index) {
    const auto found = std::find_if(interfaces.begin(), interfaces.end(),
                                    [index](const Interface& interface) { return interface.index == index; });
    return found == interfaces.end() ? nullptr : &*found;
}

void AddLink(ByteView body, std::vector<Interface>& interfaces) {
    ifinfomsg link{};
    if (!Peek(body, link) || (link.ifi_type & kHardwareTypeMask) != kEthernetLike) {
        return;
    }
    Interface interface;
    interface.index = static_cast<std::uint32_t>(link.ifi_index);
    if (FindInterface(interfaces, interface.index)) {
        return;
    }
    ForEachAttribute(Skip(body, sizeof link), [&](unsigned type, ByteView value) {
        if (type == IFLA_ADDRESS && value.size() <= kMaxHardwareAddressSize) {
            interface.hardwareAddress.assign(value.begin(), value.end());
        } else if (type == IFLA_IFNAME) {
            const auto end = std::find(value.begin(), value.end(), 0);
            if (end != value.end() && end - value.begin() < IF_NAMESIZE) {
                interface.name.assign(value.begin(), end);
            }
        }
    });
    interfaces.push_back(std::move(interface));
}

Address ToAddress(int family, ByteView host) {
    if (sockaddr_in address{}; family == AF_INET && host.size() == sizeof address.sin_addr) {
        address.sin_family = AF_INET;
        Peek(host, address.sin_addr);
        return {&address, sizeof address};
    }
    if (sockaddr_in6 address{}; family == AF_INET6 && host.size() == sizeof address.sin6_addr) {
        address.sin6_family = AF_INET6;
        Peek(host, address.sin6_addr);
        return {&address, sizeof address};
    }
    return {};
}

// Calls `visit(index, address, prefixLength)` for each address that the message gives, of `family` or of any.
template <typename Visit>
void ForEachAddress(ByteView body, int family, Visit visit) {
    ifaddrmsg message{};
    if (!Peek(body, message) || (family != AF_UNSPEC && family != message.ifa_family)) {
        return;
    }
    ForEachAttribute(Skip(body, sizeof message), [&](unsigned type, ByteView value) {
        const Address address = type == IFA_ADDRESS ? ToAddress(message.ifa_family, value) : Address();
        if (!address.IsEmpty()) {
            visit(message.ifa_index, address, message.ifa_prefixlen);
        }
    });
}

void AddAddresses(ByteView body, int family, std::vector<Interface>& interfaces) {
    ForEachAddress(body, family, [&](std::uint32_t index, const Address& address, std::uint8_t prefixLength) {
        Interface* const interface = FindInterface(interfaces, index);
        const auto isSame = [&](const InterfaceAddress& entry) { return entry.address == address; };
        if (interface && std::none_of(interface->addresses.begin(), interface->addresses.end(), isSame)) {
            interface->addresses.push_back({address, prefixLength});
        }
    });
}

// A dump that fails half-way ends with the usual message, which then holds a negative error number.
DumpState EndOfDump(ByteView body) {
    int result = 0;
    Peek(body, result);
    return result < 0 ? DumpState::Failed : DumpState::Done;
}

template <typename Take>
DumpState ReadDump(ByteView datagram, Take take) {
    nlmsghdr header{};
    while (Peek(datagram, header) && header.nlmsg_len >= sizeof header && header.nlmsg_len <= datagram.size()) {
        const ByteView body = datagram.first(header.nlmsg_len).subspan(sizeof header);
        switch (header.nlmsg_type) {
        case NLMSG_DONE:
            return EndOfDump(body);
        case NLMSG_ERROR:
            return DumpState::Failed;
        default:
            take(header.nlmsg_type, body);
            break;
        }
        datagram = Skip(datagram, header.nlmsg_len);
    }
    return DumpState::Continues;
}

}  // namespace

DumpState ReadNetlinkDump(ByteView datagram, int family, std::vector<Interface>& interfaces) {
    return ReadDump(datagram, [&](std::uint16_t type, ByteView body) {
        if (type == RTM_NEWLINK) {
            AddLink(body, interfaces);
        } else if (type == RTM_NEWADDR) {
            AddAddresses(body, family, interfaces);
        }
    });
}

DumpState ReadAddressDump(ByteView datagram, AddressList& addresses) {
    return ReadDump(datagram, [&](std::uint16_t type, ByteView body) {
        if (type == RTM_NEWADDR) {
            ForEachAddress(body, AF_UNSPEC,
                           [&](std::uint32_t, const Address& address, std::uint8_t) { addresses.push_back(address); });
        }
    });
}

}  // namespace Socket
