#include "core/network/resolve.h"

#include <unistd.h>

#include <gmock/gmock.h>

#include <corvalux/base/text.h>
#include <corvalux/core/network/local_host.h>
#include <corvalux/platform/linux_support.h>

#include "core/network/interfaces.h"
#include "core/network/locality.h"

// No host name can hold these characters, so the system's resolver gives up without asking a name server.
constexpr char kNetbiosHost[] = "büro";
constexpr char kGarbledNetbiosHost[] = "büro-2";

// Takes the place of the platform's lookup, as a product's own would.
bool LinuxEx::ResolveNetbiosName(const std::string& name, std::string& address) {
    address = name == kNetbiosHost ? "127.0.0.1" : "no address";
    return name == kNetbiosHost || name == kGarbledNetbiosHost;
}

namespace Socket {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(Resolve, HonoursFamilyAndPort) {
    EXPECT_THAT(Resolve("127.0.0.1", {.socketType = SOCK_STREAM, .port = 80}), ElementsAre(Address::LoopbackIPv4(80)));
    EXPECT_THAT(Resolve("::1", {.socketType = SOCK_STREAM}), ElementsAre(Address::LoopbackIPv6(0)));
    EXPECT_EQ(ResolveFirst("localhost", AF_INET), Address::LoopbackIPv4(0));
    EXPECT_TRUE(ResolveFirst("::1", AF_INET).IsEmpty());

    const Address local = ResolveFirst(std::string(200, 'p'), AF_UNIX);
    EXPECT_EQ(local.Length(), 110U);
    EXPECT_EQ(local.ToHostName(), std::string(107, 'p'));
}

TEST(Resolve, EmptyNameAndNameWithNulFindNothing) {
    EXPECT_THAT(Resolve(""), IsEmpty());
    EXPECT_THAT(Resolve({"localhost\0.example", 18}), IsEmpty());
}

TEST(Resolve, FallsBackOnNetbiosUnlessForbidden) {
    EXPECT_THAT(Resolve(kNetbiosHost, {.port = 139}), ElementsAre(Address::LoopbackIPv4(139)));
    EXPECT_THAT(Resolve(kNetbiosHost, {.netbiosFallback = false}), IsEmpty());
    EXPECT_THAT(Resolve(kGarbledNetbiosHost), IsEmpty());
}

TEST(Locality, FirstAddressOfThisMachineDecides) {
    const Address remote = Address::FromNumeric("203.0.113.77");
    EXPECT_EQ(Locate({}), Locality::Remote);
    EXPECT_EQ(Locate({remote, Address::FromNumeric("127.0.0.2")}), Locality::Remote);
    EXPECT_EQ(Locate({remote, Address::LoopbackIPv6(5)}), Locality::Loopback);

    std::vector<Interface> interfaces;
    ASSERT_TRUE(EnumInterfaces(interfaces));
    for (const Interface& interface : interfaces) {
        EXPECT_NE(interface.name, "lo");
        for (InterfaceAddress entry : interface.addresses) {
            entry.address.SetPort(9850);
            EXPECT_EQ(Locate({remote, entry.address, Address::LoopbackIPv4(0)}), Locality::LocalInterface);
        }
    }
}

TEST(LocalHost, NamesAreLookedUpInUtf8) {
    EXPECT_TRUE(Network::IsLocalHost(u"localhost"));
    EXPECT_TRUE(Network::IsLocalHost(u"::1"));
    EXPECT_TRUE(Network::IsLocalHost(u"büro"));
    EXPECT_FALSE(Network::IsLocalHost(u"203.0.113.77"));
    EXPECT_FALSE(Network::IsLocalHost(u""));
    // The low bytes of this name spell "localhost".
    EXPECT_FALSE(Network::IsLocalHost(u"\u016Cocalhost"));
    EXPECT_FALSE(Network::IsLocalHost({u"localhost\0.example", 18}));
}

TEST(LocalHost, HasTheSystemsName) {
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name), 0);
    EXPECT_EQ(Common::Utf16ToUtf8(Network::GetLocalHostName()), name);
}

}  // namespace
}  // namespace Socket
