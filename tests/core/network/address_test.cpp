#include "core/network/address.h"

#include <fcntl.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <corvalux/base/bytes.h>

#include "core/network/create_socket.h"

namespace Socket {
namespace {

Common::Bytes BytesOf(const Address& address) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address.Get());
    return {bytes, bytes + address.Length()};
}

TEST(Address, HasTheLayoutThatPeersExchange) {
    EXPECT_EQ(BytesOf(Address::LoopbackIPv4(9850)),
              (Common::Bytes{2, 0, 0x26, 0x7A, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));

    Common::Bytes any{10, 0, 0x26, 0x7A};
    any.resize(28);
    EXPECT_EQ(BytesOf(Address::AnyIPv6(9850)), any);
}

TEST(Address, KnowsItsKind) {
    const struct {
        const char* text;
        bool ipv4, any, loopback;
    } cases[] = {
        {"127.0.0.1", true, false, true},
        {"127.0.0.2", true, false, false},
        {"0.0.0.0", true, true, false},
        {"::1", false, false, true},
        {"::", false, true, false},
        {"::ffff:127.0.0.1", false, false, true},
        {"::ffff:127.0.0.2", false, false, false},
        {"2001:db8::1", false, false, false},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        Address address = Address::FromNumeric(expected.text);
        address.SetPort(65000);
        EXPECT_EQ(address.IsIPv4(), expected.ipv4);
        EXPECT_EQ(address.IsIPv6(), !expected.ipv4);
        EXPECT_EQ(address.IsAny(), expected.any);
        EXPECT_EQ(address.IsLoopback(), expected.loopback);
        EXPECT_EQ(address.GetPort(), 65000);
        EXPECT_EQ(address.ToHostName(), expected.text);
    }
}

TEST(Address, EmptyTruncatedAndLocalAddressesHaveNoHostOrPort) {
    const Common::Bytes tooLong(Address::kMaxLength + 1, AF_INET);
    for (const Address& original : {Address(), Address(tooLong.data(), tooLong.size()),
                                    Address(Address::AnyIPv6(1).Get(), 16), Address::FromPath("/a/pipe")}) {
        Address address = original;
        address.SetPort(80);
        EXPECT_EQ(BytesOf(address), BytesOf(original));
        EXPECT_EQ(address.GetPort(), 0);
        EXPECT_FALSE(address.IsAny());
        EXPECT_FALSE(address.IsLoopback());
    }
    EXPECT_EQ(Address().ToHostName(), std::nullopt);
    EXPECT_EQ(Address::FromPath("/a/pipe").ToHostName(), "/a/pipe");
    EXPECT_EQ(Address::FromPath({"\0abstract", 9}).ToHostName(), "abstract");
}

TEST(Address, EqualityGoesByFamilyHostAndPortButNotByScope) {
    const Address distinct[] = {
        Address(),           Address::AnyIPv4(1),      Address::AnyIPv4(2),    Address::LoopbackIPv4(1),
        Address::AnyIPv6(1), Address::LoopbackIPv6(1), Address::FromPath("a"), Address::FromPath("b"),
        Address::AnyIPv6(2),
    };
    for (const Address& a : distinct) {
        for (const Address& b : distinct) {
            EXPECT_EQ(a == b, &a == &b);
        }
    }
    const sockaddr_in6 scoped{AF_INET6, htons(1), 7, in6addr_loopback, 3};
    EXPECT_EQ(Address(&scoped, sizeof scoped), Address::LoopbackIPv6(1));
}

TEST(CreateSocket, SocketsDoNotLeakIntoOtherPrograms) {
    EXPECT_EQ(fcntl(CreateSocket(AF_INET, SOCK_STREAM, 0).Get(), F_GETFD), FD_CLOEXEC);
}

}  // namespace
}  // namespace Socket
