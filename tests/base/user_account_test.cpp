#include <pwd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <corvalux/base/user_account.h>

namespace {

/// The room that an entry of the user database takes, and how often the database was asked for one.
std::size_t entrySize = 0;
int lookups = 0;

}  // namespace

// The linker sends this program's calls of getpwuid_r here.
int RealLookUp(uid_t, passwd*, char*, std::size_t, passwd**) asm("__real_getpwuid_r");
int CountedLookUp(uid_t, passwd*, char*, std::size_t, passwd**) asm("__wrap_getpwuid_r");

int CountedLookUp(uid_t uid, passwd* entry, char* buffer, std::size_t size, passwd** found) {
    *found = nullptr;
    if (size < entrySize) {
        return ERANGE;
    }
    ++lookups;
    return RealLookUp(uid, entry, buffer, size, found);
}

namespace Common {
namespace {

TEST(UserAccount, KnownAndUnknownIdsAreLookedUpAgainOnlyOnRequest) {
    for (const bool refresh : {true, false, true}) {
        lookups = 0;
        UserAccountInfo account;
        ASSERT_TRUE(GetUserAccountInfo(0, account, refresh));
        EXPECT_EQ(account.name, "root");
        EXPECT_EQ(account.id, 0U);

        EXPECT_FALSE(GetUserAccountInfo(0x7FFFFFF0, account, refresh));
        EXPECT_EQ(account.id, UserAccountInfo::kNotFound);
        EXPECT_EQ(account.name + account.home, "");
        EXPECT_EQ(lookups, refresh ? 2 : 0);
    }
}

TEST(UserAccount, BufferGrowsUpToTwoMebibytes) {
    UserAccountInfo account;
    entrySize = 2 * 1024 * 1024;
    EXPECT_TRUE(GetPasswdEntry(0, account));
    ++entrySize;
    EXPECT_FALSE(GetPasswdEntry(0, account));
    entrySize = 0;
}

}  // namespace
}  // namespace Common
