/*
 * Exercises an access point by itself, with no handler and no connection: a test builds it from a
 * link, feeds it what a handshake, a login or a component listing brings, and reads the result
 * through its getters. Roles get their rules by way of a user info message that is made and parsed
 * again, so those tests cover the message format as well.
 */
#include "ipc/rpc/access_point.h"

#include <corvalux/core/catalog/errors.h>

#include "ipc/message/user_info_message.h"
#include "support/errors.h"

namespace Corvalux {
namespace {

TEST(AccessPoint, TellsWhatTheConnectLearnedAndDisconnectsWhenItGoes) {
    int disconnects = 0;
    {
        AccessPoint point(
            {.tag = 0x100000005, .peerComponent = 33, .peerIsLocal = true, .host = "bücher.example", .onDestroy = [&] {
                 ++disconnects;
             }});
        // The tag keeps just the low 32 bits of the link's value: 0x100000005 is 2^32 + 5, which
        // leaves 5.
        EXPECT_EQ(point.GetConnectionTag(), 5U);
        EXPECT_TRUE(point.GetConnectionInfo().isLocal);
        EXPECT_EQ(point.GetConnectionInfo().host, u"bücher.example");
        EXPECT_TRUE(point.GetSessionUser().notReceived);

        point.SetHandshakeReply({.TenantName = u"North"}, 43);
        point.SetSessionUser(u"ada", u"Ada L.", true, {});
        Core::IpcHandshakeReply reply;
        point.GetHandshakeReply(reply);
        EXPECT_EQ(reply.TenantName, u"North");
        // The handshake's 43 has replaced the 33 that came with the link.
        EXPECT_EQ(point.GetPeerComponent(), 43U);
        EXPECT_FALSE(point.GetSessionUser().notReceived);
        EXPECT_EQ(point.GetSessionUser().fullName, u"Ada L.");
        EXPECT_EQ(disconnects, 0);
    }
    // The callback belongs to the destructor: the count is still 0 at the end of the inner scope
    // and 1 right after it.
    EXPECT_EQ(disconnects, 1);
}

TEST(AccessPoint, TheFirstListingOfAComponentCounts) {
    AccessPoint point({});
    const std::vector<StubInfo> listed{{7, 4, 2, 0}, {3, 1, 1, 0}, {7, 9, 9, 0}};
    for (const StubInfo& stub : listed) {
        point.AddInterface(stub);
    }
    // Starts with one element to show that the listing replaces what the vector held instead of
    // adding to it.
    std::vector<StubInfo> interfaces(1);
    EXPECT_OK(point.GetInterfaces(interfaces));
    // The listing keeps order and duplicates, so component 7 appears twice here, although a lookup
    // finds its first entry.
    EXPECT_EQ(interfaces, listed);

    std::uint32_t version = 0;
    std::uint32_t minVersion = 0;
    EXPECT_OK(point.GetInterfaceInfo(7, version, minVersion));
    const Common::Error unknown = point.GetInterfaceInfo(8, version, minVersion);
    EXPECT_CODE(unknown, 0xAD0013);
    EXPECT_EQ(unknown.Text(), u"Unknown interface.");
    // Checked after the failed lookup of 8, so this proves two things: 7 resolved to its first
    // entry (4 and 2, not 9 and 9), and a failure leaves the output arguments alone.
    EXPECT_EQ(version, 4U);
    EXPECT_EQ(minVersion, 2U);
}

SessionRules RulesOf(const SessionUserInfo& info) {
    std::u16string name;
    std::u16string fullName;
    std::uint8_t administrator = 0;
    SessionRules rules;
    EXPECT_OK(ParseUserInfoMessage(MakeUserInfoMessage({}, u"", u"", 0, info), name, fullName, administrator, rules));
    return rules;
}

TEST(AccessPoint, ARoleIsASnapshotOfAllowListsAndDenyLists) {
    const auto listed = Common::Guid::New();
    for (const bool denyPairs : {false, true}) {
        auto point = std::make_unique<AccessPoint>(AccessPoint::Link{});
        const auto early = point->CreateRole();
        // The two lists take opposite modes. With denyPairs false, disk/read is the one allowed
        // pair and the listed identifier is the one refused; with true, disk/read is the one
        // refused pair and the listed identifier the one allowed.
        point->SetSessionUser({}, {}, false, RulesOf({denyPairs, {{"disk", "read"}}, !denyPairs, {listed}}));
        const auto role = point->CreateRole();
        // The roles are questioned after their access point is gone, so a role has to own its
        // rules.
        point.reset();

        EXPECT_EQ(role->IsAllowed("disk", "read"), !denyPairs);
        EXPECT_EQ(role->IsAllowed("read", "disk"), denyPairs);
        EXPECT_EQ(role->IsAllowed(listed), denyPairs);
        EXPECT_EQ(role->IsAllowed(Common::Guid()), !denyPairs);
        // This role was made before the user was set. It allows nothing, and the rules that came
        // later do not change that.
        EXPECT_FALSE(early->IsAllowed("disk", "read") || early->IsAllowed(listed));
    }
}

TEST(AccessPoint, AJobNeedsARequest) {
    std::unique_ptr<Binding::Request> none;
    std::unique_ptr<JobManagement::Job> job;
    EXPECT_CODE(AccessPoint({}).CreateJob(none, job), Errors::NoData.code);
}

}  // namespace
}  // namespace Corvalux
