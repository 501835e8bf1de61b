#include <grp.h>
#include <pwd.h>

#include <thread>
#include <vector>

#include <corvalux/base/text.h>
#include <corvalux/core/security/views.h>

#include "fixtures.h"
#include "support/descriptor_limit.h"

namespace Security {
namespace {

using Common::Here;
using Testing::kStranger;
using Testing::Thrown;
using Testing::TokenOf;

Common::Bytes ExternalFormOf(const Token& token) {
    const ExternalView view = GetExternalView(token);
    return {view.bytes, view.bytes + view.length};
}

Token FromExternalForm(const Common::Bytes& form, std::uint8_t type = kPosixTokenType) {
    return CreateExternalToken(Here(), type, form.data(), static_cast<std::uint32_t>(form.size()));
}

Common::Error Refusal(const Common::Bytes& form, std::uint8_t type = kPosixTokenType) {
    return Thrown([&] { FromExternalForm(form, type); });
}

TEST(Token, IsRefusedRatherThanMadeWithoutNameAndGroupsWhenDescriptorsHaveRunOut) {
    // The database's answers are kept for a second, under the user and the group. Root with a group that nobody has
    // asked about yet makes sure that this test reads the database.
    static gid_t unasked = kStranger + 1000;
    const PosixIds ids{0, unasked++};
    {
        const Testing::DescriptorLimit shortage(0);
        const Common::Error error = Thrown([&] { CreatePosixToken(Here(), ids); });
        EXPECT_CODE(error, CoreErrors::kSystemFailure);
    }
    EXPECT_EQ(CreatePosixToken(Here(), ids).UserName(), u"root");
}

TEST(Token, CarriesTheNameAndGroupsOfTheUserDatabase) {
    const std::string name = getpwuid(0)->pw_name;
    EXPECT_EQ(TokenOf(0).UserName(), Common::Utf8ToUtf16(name));
    EXPECT_FALSE(TokenOf(0).CheckGroupMembership(kStranger));

    std::vector<std::pair<std::string, gid_t>> memberships;
    setgrent();
    while (const group* entry = getgrent()) {
        for (char** member = entry->gr_mem; *member != nullptr; ++member) {
            memberships.emplace_back(*member, entry->gr_gid);
        }
    }
    endgrent();
    for (const auto& [member, gid] : memberships) {
        if (const passwd* user = getpwnam(member.c_str())) {
            EXPECT_TRUE(CreatePosixToken(Here(), {user->pw_uid, kStranger}).CheckGroupMembership(gid)) << member;
        }
    }
}

TEST(Token, UserWithoutAnAccountHasANumberForANameAndOneGroup) {
    const Token token = CreatePosixToken(Here(), {kStranger, kStranger + 1});

    EXPECT_EQ(PosixView::StringField2(token), u"54321");
    EXPECT_EQ(PosixView::StringField3(token), u"");
    EXPECT_EQ(GetPosixView(token).uid, kStranger);
    EXPECT_EQ(GetPosixView(token).gid, kStranger + 1);
    EXPECT_TRUE(token.CheckGroupMembership(kStranger + 1));
    EXPECT_FALSE(token.CheckGroupMembership(0));
}

TEST(Token, FlagsTellWhoTheUserIsAndWhereTheTokenCameFrom) {
    const auto flags = [](const Token& token) {
        return std::string(PosixView::FlagBit0(token) ? "E" : "") + (PosixView::FlagBit1(token) ? "S" : "") +
               (PosixView::FlagBit3(token) ? "A" : "") + (PosixView::FlagBit5(token) ? "P" : "");
    };
    EXPECT_EQ(flags(TokenOf(kStranger)), "");
    EXPECT_EQ(flags(CreatePosixToken(Here(), {kStranger, 0})), "P");
    EXPECT_EQ(flags(CreatePosixToken(Here(), {0, kStranger})), "AP");
    EXPECT_EQ(flags(FromExternalForm(ExternalFormOf(TokenOf(kStranger)))), "E");

    const Token process = GetProcessToken(Here());
    EXPECT_TRUE(process.Has(TokenFlag::Process));
    EXPECT_FALSE(FromExternalForm(ExternalFormOf(process)).Has(TokenFlag::Process));
}

TEST(Token, IdThatTheKernelReadsAsUnchangedIsRefused) {
    for (const PosixIds ids : {PosixIds{~0U, kStranger}, PosixIds{kStranger, ~0U}}) {
        EXPECT_CODE(Thrown([&] { CreatePosixToken(Here(), ids); }), CoreErrors::kInvalidArgument);
    }
}

TEST(Token, SameIdentityMeansSameUserAndGroup) {
    EXPECT_TRUE(IsSameIdentity(TokenOf(kStranger), TokenOf(kStranger)));
    EXPECT_FALSE(IsSameIdentity(TokenOf(kStranger), CreatePosixToken(Here(), {kStranger, 0})));
    EXPECT_FALSE(IsSameIdentity(TokenOf(kStranger), CreatePosixToken(Here(), {0, kStranger})));
    EXPECT_FALSE(IsSameIdentity(Token(), Token()));
}

TEST(Token, LivesAsLongAsItsLastHolderOnAnyThread) {
    Token token = TokenOf(kStranger);
    const TokenSource source(Token(token.Handle()));
    std::vector<std::jthread> holders(4);
    for (std::jthread& holder : holders) {
        holder = std::jthread([copy = token] { EXPECT_FALSE(ExternalFormOf(copy).empty()); });
    }
    token.Reset();
    holders.clear();

    token = source;
    EXPECT_EQ(token.UserName(), u"54321");
    token = TokenSource();
    EXPECT_TRUE(token.IsEmpty());
}

TEST(Token, MissingTokenIsAnError) {
    const Common::Error nullHandle = Thrown([] { const Token token{TokenHandle()}; });
    EXPECT_CODE(nullHandle, 0x2740002);
    EXPECT_EQ(nullHandle.Text(), u"Invalid security token handle is given.");
    EXPECT_CODE(Thrown([] { TokenSource().GetToken(); }), 0x2740003);
    EXPECT_CODE(Thrown([] { GetPosixView(Token()); }), CoreErrors::kInvalidArgument);

    // The core's reason has been taken, and is not given twice.
    EXPECT_CODE(MakeSecurityError(Here()), 0x2740004);
}

TEST(TokenDeathTest, ReadingAnEmptyTokenIsReported) {
    EXPECT_DEATH(Token().UserName(), "Assertion failed: px != 0");
}

TEST(ExternalToken, IsBelievedOnlyExactlyAsItWasSealed) {
    const Token original = CreatePosixToken(Here(), {kStranger, kStranger + 1});
    const Common::Bytes form = ExternalFormOf(original);
    EXPECT_TRUE(IsSameIdentity(FromExternalForm(form, ExternalView::Type(original)), original));

    for (std::size_t i = 0; i < form.size(); ++i) {
        Common::Bytes altered = form;
        altered[i] ^= 1;
        EXPECT_CODE(Refusal(altered), CoreErrors::kInvalidSeal) << "byte " << i;
        EXPECT_CODE(Refusal({form.begin(), form.begin() + i}), CoreErrors::kInvalidSeal) << i << " bytes";
    }
    Common::Bytes longer = form;
    longer.push_back(0);
    EXPECT_CODE(Refusal(longer), CoreErrors::kInvalidSeal);
    EXPECT_CODE(Refusal(form, kPosixTokenType + 1), CoreErrors::kInvalidArgument);
}

TEST(ExternalToken, RandomKeyIsNotSharedEvenWithAForkedChild) {
    const Common::Bytes form = ExternalFormOf(TokenOf(kStranger));
    Testing::InChildProcess([&] { EXPECT_CODE(Refusal(form), CoreErrors::kInvalidSeal); });
}

TEST(ExternalToken, ProcessesThatShareAKeyBelieveEachOther) {
    Testing::InChildProcess([] {
        const std::string key = "a secret that two processes share";
        EXPECT_NE(Security_SetSealKey(key.data(), kMinSealKeySize - 1), 0);
        ASSERT_EQ(Security_SetSealKey(key.data(), key.size()), 0);
        const Common::Bytes form = ExternalFormOf(TokenOf(kStranger));

        Testing::InChildProcess([&] {
            EXPECT_OK(Refusal(form));
            Security_SetSealKey(key.data(), key.size() - 1);
            EXPECT_CODE(Refusal(form), CoreErrors::kInvalidSeal);
        });
    });
}

TEST(ExternalToken, LocalTokenHasNone) {
    const Token local = CreatePosixToken(Here(), {kStranger, kStranger}, TokenMode::Local);
    EXPECT_CODE(Thrown([&] { GetExternalView(local); }), CoreErrors::kNotDelegable);
}

}  // namespace
}  // namespace Security
