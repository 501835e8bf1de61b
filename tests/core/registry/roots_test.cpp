#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gmock/gmock.h>

#include <corvalux/base/text.h>
#include <corvalux/base/user_account.h>

#include "core/registry/create_registry.h"
#include "registry_fixture.h"
#include "support/process.h"

namespace Testing {
namespace {

namespace fs = std::filesystem;
using RegistryRoots = RegistryFixture;

TEST_F(RegistryRoots, EachKeepsItsKeysInItsOwnFiles) {
    const struct {
        std::uint32_t root;
        const char16_t* name;
        const char16_t* path;
        const char* file;
    } cases[] = {
        {0x80000000, u"HKEY_CLASSES_ROOT", u"A\\B", "etc/Quendry/ClassesRoot/A.config"},
        {0x80000001, u"HKEY_CURRENT_USER", u"A\\B", "home/user/.Quendry/.hkcu_A.config"},
        {0x80000002, u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\quendry\\A\\B", "etc/Quendry/A.config"},
        {0x80000002, u"HKEY_LOCAL_MACHINE", u"Software\\Policies\\Quendry\\A\\B", "etc/Quendry/Policies/A.config"},
        {0x80000003, u"HKEY_USERS", u"A\\B", "etc/Quendry/Users/A.config"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(NameOf(*Root(row.root)), row.name);
        Set(*CreateKey(*Root(row.root), row.path), u"root", row.root);
        EXPECT_TRUE(fs::is_regular_file(top_ / row.file));
        EXPECT_EQ(Get(*OpenKey(*Root(row.root), row.path), u"root"), Data(row.root));
    }
}

TEST_F(RegistryRoots, UnknownHandleOrMissingDirectoryGivesNoKey) {
    KeyPtr key;
    std::u16string text = u"untouched";
    EXPECT_CODE(OpenRoot(0x80000004, key), 0xBE0061);
    EXPECT_CODE(Registry::DoCreateRegistry(key, Registry::kUsers, nullptr, Registry::BuildStandardTree(u"")), 0xBE0061);
    EXPECT_CODE(RegistryReadValue(7, u"A", u"b", text, 0), 0xBE0061);
    EXPECT_CODE(RegistryReadValue(Registry::kLocalMachine, u"System", u"b", text, 0), kNoSubkey);
    EXPECT_CODE(RegistryReadValue(Registry::kLocalMachine, u"Software", u"b", text, 0), kNoValue);
    EXPECT_FALSE(key);
    EXPECT_EQ(text, u"untouched");
}

TEST_F(RegistryRoots, UpperKeysCannotBeChanged) {
    const KeyPtr machine = Root(Registry::kLocalMachine);
    const KeyPtr software = OpenKey(*machine, u"Software");
    EXPECT_EQ(SubkeyNames(*software), (Names{u"Quendry", u"Policies"}));

    KeyPtr key;
    ValuePtr value;
    EXPECT_CODE(machine->CreateSubkey(u"System", key), kNotSupported);
    EXPECT_CODE(software->CreateValue(u"x", value), kNotSupported);
    EXPECT_CODE(Company()->CreateValue(u"x", value), kNotSupported);

    EXPECT_CODE(machine->DeleteSubkey(u"Software"), kNotSupported);
    EXPECT_CODE(software->CreateSubkey(u"Quendry", key), kDeleted);
    EXPECT_CODE(machine->OpenSubkey(u"Software", key), 0xBE0065);
    EXPECT_CODE(machine->DeleteSubkey(u"Software"), kDeleted);
}

TEST_F(RegistryRoots, DirectoryThatCannotBeMadeFailsOnlyThePathThatEndsThere) {
    WriteFile(top_ / "etc", "a file in the way");
    KeyPtr key;
    EXPECT_CODE(OpenRoot(Registry::kUsers, key), 0xBE0066);
    EXPECT_CODE(Root(Registry::kLocalMachine)->OpenSubkey(u"Software\\Quendry", key), 0xBE0066);
    EXPECT_CODE(Root(Registry::kLocalMachine)->OpenSubkey(u"Software\\Quendry\\App", key), kNoSubkey);
}

TEST_F(RegistryRoots, NameThatNoKeyFileCanHaveIsRefused) {
    for (const std::u16string& name : {std::u16string(u"../Escape"), std::u16string(u"a/b"),
                                       std::u16string(1, u'\xD800'), std::u16string(250, u'n')}) {
        KeyPtr key;
        EXPECT_CODE(Company()->CreateSubkey(name.c_str(), key), kNotSupported);
    }
    EXPECT_TRUE(Files().empty());
    EXPECT_FALSE(fs::exists(top_ / "etc/Escape.config"));

    CreateKey(*App(), u"inside/a/file");
    EXPECT_EQ(SubkeyNames(*App()), Names{u"inside/a/file"});
}

TEST_F(RegistryRoots, DirectoryListsStrayFilesButNotThoseOfAWriteBack) {
    WriteApp("");
    for (const char* name : {"notes.txt", "App.config.tmp", "App.config.damaged", "other.tmp"}) {
        WriteFile(folder_ + '/' + name, "");
    }
    EXPECT_THAT(SubkeyNames(*Company()), testing::UnorderedElementsAre(u"App", u"notes.txt", u"other.tmp"));
}

TEST_F(RegistryRoots, FolderWithTheNameOfAKeySwallowsNoSettings) {
    // Which of two entries a directory lists first depends on their names.
    for (const char16_t* name : {u"Users", u"Encryption", u"A", u"B", u"C", u"D", u"E", u"F"}) {
        fs::create_directories(folder_ + '/' + Common::Utf16ToUtf8(name));
        Set(*CreateKey(*Company(), name), u"x", 1U);
        EXPECT_EQ(Get(*OpenKey(*Company(), name), u"x"), Data(1U));
        EXPECT_OK(Company()->DeleteSubkey(name));
    }
}

TEST(RegistryCurrentUser, HomeIsTheAccountsAndElseTheEnvironments) {
    SKIP_UNLESS_ROOT("to become a user without an account");
    constexpr uid_t kStranger = 0x7654321;
    Process child([] {
        const auto print = [] {
            const Registry::DirInitializer found = Registry::CurrentUserDirectory();
            std::puts(Common::Utf16ToUtf8(found.path + u'/' + found.prefix + u'N' + found.suffix).c_str());
        };
        setenv("HOME", "/elsewhere", 1);
        print();
        const int result = setuid(kStranger);
        print();
        unsetenv("HOME");
        print();
        return result;
    });
    Common::UserAccountInfo root;
    ASSERT_TRUE(Common::GetPasswdEntry(0, root));
    EXPECT_EQ(child.ReadLine(), root.home + "/.Quendry/.hkcu_N.config");
    EXPECT_EQ(child.ReadLine(), "/elsewhere/.Quendry/.hkcu_N.config");
    EXPECT_EQ(child.ReadLine(), "/etc/Quendry/.hkcu_N.config");
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace Testing
