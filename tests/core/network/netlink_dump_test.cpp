#include "core/network/netlink_dump.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if_arp.h>

#include <cerrno>

#include <gmock/gmock.h>

#include "base/little_endian.h"

namespace Socket {
namespace {

using Common::Bytes;
using testing::ElementsAre;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        for (const std::uint8_t byte : part) {
            joined.push_back(byte);
        }
        joined.resize(NLMSG_ALIGN(joined.size()));
    }
    return joined;
}

template <typename T>
Bytes Raw(const T& value) {
    Bytes bytes;
    Common::Append(bytes, value);
    return bytes;
}

Bytes Attribute(std::uint16_t type, const Bytes& value) {
    return Join({Raw(rtattr{static_cast<std::uint16_t>(sizeof(rtattr) + value.size()), type}), value});
}

Bytes Message(std::uint16_t type, const Bytes& body) {
    return Join({Raw(nlmsghdr{static_cast<std::uint32_t>(sizeof(nlmsghdr) + body.size()), type}), body});
}

Bytes Link(int index, std::uint16_t hardware, const std::string& name, const Bytes& hardwareAddress = {}) {
    return Message(RTM_NEWLINK, Join({Raw(ifinfomsg{.ifi_type = hardware, .ifi_index = index}),
                                      Attribute(IFLA_IFNAME, {name.c_str(), name.c_str() + name.size() + 1}),
                                      Attribute(IFLA_ADDRESS, hardwareAddress)}));
}

Bytes HostAddress(std::uint32_t index, std::uint8_t family, const Bytes& host) {
    const ifaddrmsg header{.ifa_family = family, .ifa_prefixlen = 24, .ifa_index = index};
    return Message(RTM_NEWADDR, Join({Raw(header), Attribute(IFA_ADDRESS, host)}));
}

Bytes Dump() {
    return Join({
        Link(1, ARPHRD_LOOPBACK, "lo"),
        Link(2, ARPHRD_ETHER, "eth0", {1, 2, 3, 4, 5, 6}),
        Link(2, ARPHRD_ETHER, "again"),
        Link(3, ARPHRD_PPP, "ppp0"),
        Link(4, ARPHRD_IEEE80211, "sixteen-letters!", Bytes(9, 1)),
        HostAddress(1, AF_INET, {127, 0, 0, 1}),
        HostAddress(2, AF_INET, {10, 1, 2, 3}),
        HostAddress(2, AF_INET, {10, 1, 2, 3}),
        HostAddress(2, AF_INET, {10, 1, 2, 3, 4}),
        HostAddress(2, AF_INET6, {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}),
        HostAddress(9, AF_INET, {10, 9, 9, 9}),
    });
}

std::vector<std::string> AddressesOf(const Interface& interface) {
    std::vector<std::string> texts;
    for (const InterfaceAddress& entry : interface.addresses) {
        texts.push_back(entry.address.ToHostName().value() + '/' + std::to_string(entry.prefixLength));
    }
    return texts;
}

TEST(NetlinkDump, ListsEthernetLikeLinksWithEachAddressOnce) {
    std::vector<Interface> interfaces;
    EXPECT_EQ(ReadNetlinkDump(Dump(), AF_UNSPEC, interfaces), DumpState::Continues);

    ASSERT_EQ(interfaces.size(), 2U);
    EXPECT_EQ(interfaces[0].name, "eth0");
    EXPECT_THAT(interfaces[0].hardwareAddress, ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_THAT(AddressesOf(interfaces[0]), ElementsAre("10.1.2.3/24", "fe80::9/24"));
    EXPECT_EQ(interfaces[1].index, 4U);
    EXPECT_EQ(interfaces[1].name, "");
    EXPECT_THAT(interfaces[1].hardwareAddress, ElementsAre());

    interfaces.clear();
    ReadNetlinkDump(Dump(), AF_INET6, interfaces);
    EXPECT_THAT(AddressesOf(interfaces.at(0)), ElementsAre("fe80::9/24"));
}

TEST(NetlinkDump, AddressDumpListsTheAddressesOfEveryLink) {
    AddressList addresses;
    EXPECT_EQ(ReadAddressDump(Dump(), addresses), DumpState::Continues);
    std::vector<std::string> texts;
    for (const Address& address : addresses) {
        texts.push_back(address.ToHostName().value());
    }
    EXPECT_THAT(texts, ElementsAre("127.0.0.1", "10.1.2.3", "10.1.2.3", "fe80::9", "10.9.9.9"));
}

TEST(NetlinkDump, ErrorEndsTheDumpAsAFailure) {
    std::vector<Interface> interfaces;
    EXPECT_EQ(ReadNetlinkDump(Message(NLMSG_DONE, Raw(0)), AF_UNSPEC, interfaces), DumpState::Done);
    EXPECT_EQ(ReadNetlinkDump(Message(NLMSG_DONE, Raw(-EMSGSIZE)), AF_UNSPEC, interfaces), DumpState::Failed);
    EXPECT_EQ(ReadNetlinkDump(Message(NLMSG_ERROR, Raw(nlmsgerr{-EPERM})), AF_UNSPEC, interfaces), DumpState::Failed);
    AddressList addresses;
    EXPECT_EQ(ReadAddressDump(Message(NLMSG_DONE, Raw(-EMSGSIZE)), addresses), DumpState::Failed);
}

TEST(NetlinkDump, DamagedLengthsNeverLeadOutsideTheDatagram) {
    const Bytes whole = Dump();
    for (std::size_t i = 0; i < whole.size(); ++i) {
        for (const std::uint8_t damage : {0x00, 0x11, 0xFF}) {
            Bytes damaged = whole;
            damaged[i] = damage;
            std::vector<Interface> interfaces;
            EXPECT_EQ(ReadNetlinkDump(damaged, AF_UNSPEC, interfaces), DumpState::Continues);
            AddressList addresses;
            EXPECT_EQ(ReadAddressDump(damaged, addresses), DumpState::Continues);
        }
    }
}

}  // namespace
}  // namespace Socket
