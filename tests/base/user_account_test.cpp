#include <gtest/gtest.h>

#include <corvalux/base/user_account.h>

namespace Common {
namespace {

TEST(UserAccount, KnownAndUnknownIdsAnswerTheSameFromTheCache) {
    for (const bool refresh : {false, false, true}) {
        UserAccountInfo account;
        ASSERT_TRUE(GetUserAccountInfo(0, account, refresh));
        EXPECT_EQ(account.name, "root");
        EXPECT_EQ(account.id, 0U);

        EXPECT_FALSE(GetUserAccountInfo(0x7FFFFFF0, account, refresh));
        EXPECT_EQ(account.id, UserAccountInfo::kNotFound);
        EXPECT_EQ(account.name + account.home, "");
    }
}

}  // namespace
}  // namespace Common
