#include <corvalux/core/xml/tag.h>

#include "registry_fixture.h"

namespace Testing {
namespace {

namespace fs = std::filesystem;
using RegistryKey = RegistryFixture;

TEST_F(RegistryKey, NamesMatchInAnyCaseAndKeepTheirSpelling) {
    const KeyPtr app = App();
    Set(*app, u"Straße", u"kept");
    CreateKey(*app, u"Straße");

    ValuePtr value;
    ASSERT_OK(app->CreateValue(u"STRASSE", value));
    EXPECT_EQ(NameOf(*value), u"Straße");
    EXPECT_EQ(Get(*app, u"strasse"), Data(u"kept"));
    EXPECT_EQ(NameOf(*CreateKey(*app, u"STRASSE")), u"Straße");

    ASSERT_OK(app->DeleteValue(u"STRASSE"));
    EXPECT_EQ(ValueNames(*app), Names{});
    EXPECT_EQ(SubkeyNames(*app), Names{u"Straße"});
}

TEST_F(RegistryKey, WhatIsMissingIsNamedAsItWasPassed) {
    KeyPtr key = App();
    const KeyPtr a = CreateKey(*key, u"A");
    Set(*a, u"x", 1U);
    Set(*key, u"A\\x", 2U);

    for (const Common::Error& error : {key->OpenSubkey(u"a\\x", key), key->DeleteSubkey(u"a\\x", 0)}) {
        ASSERT_CODE(error, kNoSubkey);
        EXPECT_EQ(error.Text(), u"The subkey cannot be found.");
        EXPECT_EQ(error.Head()->GetFieldNames(), "Key,$module");
        EXPECT_EQ(std::u16string(error.Head()->GetWideString("Key")), u"a\\x");
    }
    ValuePtr value;
    for (const Common::Error& error : {key->OpenValue(u"A\\x", value), key->DeleteValue(u"A\\x")}) {
        ASSERT_CODE(error, kNoValue);
        EXPECT_EQ(std::u16string(error.Head()->GetWideString("Value")), u"A\\x");
    }
    EXPECT_EQ(ValueNames(*key), Names{u"A\\x"});
}

TEST_F(RegistryKey, EmptyComponentIsAKeyButAFinalBackslashIsNot) {
    KeyPtr key = App();
    EXPECT_EQ(NameOf(*CreateKey(*key, u"A\\\\B\\")), u"B");
    ASSERT_OK(key->OpenSubkey(u"A\\", key));
    EXPECT_EQ(SubkeyNames(*key), Names{u""});
    EXPECT_DEATH(key->OpenSubkey(u"", key), "!name.empty");
}

TEST_F(RegistryKey, IteratorsVisitTheirOwnSortInTheOrderOfTheFile) {
    WriteApp(R"(<key name="k2"/><value name="v2"/><Value name="odd"/><value name="v1"/><key/>)");
    EXPECT_EQ(ValueNames(*App()), (Names{u"v2", u"v1"}));
    EXPECT_EQ(SubkeyNames(*App()), (Names{u"k2", u"odd", u""}));
}

TEST_F(RegistryKey, IteratorSurvivesDeletionsBeforeUnderAndAfterIt) {
    const Names names{u"a", u"b", u"c", u"d", u"e"};
    for (const std::u16string& name : names) {
        CreateKey(*App(), name);
        CreateKey(*Root(Registry::kUsers), name);
    }
    for (const KeyPtr& parent : {App(), Root(Registry::kUsers)}) {
        const Names order = SubkeyNames(*parent);
        ASSERT_EQ(order.size(), names.size());
        const auto entry = parent->GetSubkeyIterator();
        entry->Next();

        ASSERT_OK(parent->DeleteSubkey(order[0].c_str()));
        EXPECT_EQ(NameOf(*entry->Get()), order[1]);

        ASSERT_OK(parent->DeleteSubkey(order[1].c_str()));
        ASSERT_OK(parent->DeleteSubkey(order[2].c_str()));
        EXPECT_FALSE(entry->Get());
        entry->Next();
        EXPECT_EQ(NameOf(*entry->Get()), order[3]);

        ASSERT_OK(parent->DeleteSubkey(order[4].c_str()));
        entry->Next();
        entry->Next();
        EXPECT_FALSE(entry->IsValid());
        EXPECT_FALSE(entry->Get());
    }
}

TEST_F(RegistryKey, DeletionReachesEveryHolderAndNothingIsWrittenBack) {
    WriteApp(R"(<key name="A"><value name="x" type="Tdword">1</value></key>)");
    const KeyPtr company = Company();
    {
        const KeyPtr a = OpenKey(*company, u"App\\A");
        const auto entry = a->GetValueIterator();
        ValuePtr value = entry->Get();
        ASSERT_OK(value->SetValue(2U));
        ASSERT_OK(company->DeleteSubkey(u"app"));

        KeyPtr key;
        Data data;
        EXPECT_CODE(a->CreateSubkey(u"B", key), kDeleted);
        EXPECT_CODE(a->CreateValue(u"y", value), kDeleted);
        EXPECT_CODE(a->OpenValue(u"x", value), kNoValue);
        EXPECT_CODE(a->DeleteSubkey(u"B"), kNoSubkey);
        EXPECT_CODE(value->GetValue(data, 0), kCannotReadValue);
        EXPECT_CODE(value->SetValue(3U), kCannotReadValue);
        EXPECT_FALSE(a->GetValueIterator());
        EXPECT_FALSE(a->GetSubkeyIterator());
        entry->Next();
        EXPECT_FALSE(entry->IsValid());
        EXPECT_FALSE(entry->Get());
        EXPECT_EQ(NameOf(*a), u"A");
    }
    EXPECT_TRUE(Files().empty());
}

TEST_F(RegistryKey, DeletedEntryCanBeMadeAnewWhileTheOldOneIsHeld) {
    const KeyPtr app = App();
    ValuePtr old;
    ASSERT_OK(app->CreateValue(u"x", old));
    ASSERT_OK(app->DeleteValue(u"x"));

    Set(*app, u"x", 2U);
    EXPECT_CODE(old->SetValue(1U), kCannotReadValue);
    EXPECT_EQ(Get(*app, u"x"), Data(2U));
    EXPECT_OK(app->DeleteValue(u"x"));
}

TEST_F(RegistryKey, KeyFileThatCannotBeRemovedIsAFailure) {
    fs::create_directories(file_);
    EXPECT_TRUE(Company()->DeleteSubkey(u"App"));
}

TEST_F(RegistryKey, NewKeyFileIsSharedAtOnceButWrittenWithItsLastHolder) {
    const KeyPtr company = Company();
    ValuePtr value;
    ASSERT_OK(CreateKey(*company, u"App")->CreateValue(u"x", value));
    ASSERT_OK(value->SetValue(1U));
    EXPECT_EQ(Get(*CreateKey(*company, u"APP"), u"x"), Data(1U));
    EXPECT_TRUE(Files().empty());

    value.reset();
    EXPECT_EQ(Files(), std::set<std::string>{"App.config"});
}

TEST_F(RegistryKey, KeysNestOnlyAsDeepAsAFileCanBeRead) {
    std::u16string deepest;
    for (std::size_t depth = 2; depth <= kXmlMaxDepth; ++depth) {
        deepest += u"k\\";
    }
    KeyPtr key;
    EXPECT_CODE(App()->CreateSubkey((deepest + u"k").c_str(), key), kNotSupported);
    EXPECT_OK(App()->OpenSubkey(deepest.c_str(), key));
}

}  // namespace
}  // namespace Testing
