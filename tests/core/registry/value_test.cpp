#include <gmock/gmock.h>

#include "registry_fixture.h"

namespace Testing {
namespace {

using Common::Bytes;
using TypedBinary = Common::RegValue::TypedBinary;

class RegistryValue : public RegistryFixture {
protected:
    Common::Error ReadByHand(const std::string& type, const std::string& text, Data& data) const {
        WriteApp(R"(<value name="v" type=")" + type + "\">" + text + "</value>");
        return Registry::ReadKeyValue(*App(), u"v", data, 0);
    }
};

TEST_F(RegistryValue, EachTypeHasItsStoredForm) {
    const std::pair<Data, const char*> cases[] = {
        {u"abc", R"(type="TString">"abc"<)"},
        {u"", R"(type="TString">""<)"},
        {Names{u"x", u"", u"y"}, "type=\"TMultiString\"><![CDATA[\"x\r\n\r\ny\"]]><"},
        {0U, R"(type="Tdword">"0"<)"},
        {0xFFFFFFFFU, R"(type="Tdword">"4294967295"<)"},
        {~std::uint64_t{0}, R"(type="Tqword">"18446744073709551615"<)"},
        {Bytes{0x41}, R"(type="TBinaryValue">"QQ=="<)"},
        {Bytes{}, R"(type="TBinaryValue">""<)"},
        {TypedBinary{4, {1, 2, 3}}, R"(type="TTypedBinaryValue">"00000004;AQID"<)"},
        {TypedBinary{0xABCDEF01, {}}, R"(type="TTypedBinaryValue">"ABCDEF01;"<)"},
    };
    for (const auto& [data, stored] : cases) {
        Set(*App(), u"v", data);
        EXPECT_THAT(ReadFile(file_), testing::HasSubstr(stored));
        EXPECT_EQ(Get(*App(), u"v"), data) << stored;
    }
}

TEST_F(RegistryValue, AnyStringComesBackUnchangedAsNameAndAsText) {
    const Names strings{u"\"",       u"\"a\" \"",   u"  a  b ",     u"<&>']]>", u"a\r\nb",
                        u"\n\t \n ", u"\x01\xFFFF", u"ж\U0001F600", u"\xD800",  std::u16string(40'000, u'x')};
    for (const std::u16string& string : strings) {
        Set(*App(), string, string);
    }
    Set(*App(), u"nul", std::u16string(u"a\0b", 3));

    const KeyPtr app = App();
    for (const std::u16string& string : strings) {
        EXPECT_EQ(Get(*app, string), Data(string));
    }
    EXPECT_EQ(Get(*app, u"nul"), Data(std::u16string(u"a\0b", 3)));
}

TEST_F(RegistryValue, ValueThatWasNeverSetIsAnEmptyString) {
    ValuePtr value;
    ASSERT_OK(App()->CreateValue(u"v", value));
    value.reset();
    EXPECT_THAT(ReadFile(file_), testing::HasSubstr(R"(<value name="v" type="TString" />)"));
    EXPECT_EQ(Get(*App(), u"v"), Data(u""));
}

TEST_F(RegistryValue, HandWrittenTextsAreReadLeniently) {
    const struct {
        const char* type;
        const char* text;
        Data expected;
    } cases[] = {
        {"TString", "no quotes", u"no quotes"},
        {"TString", "one \" quote", u"one \" quote"},
        {"TString", "before \"a\"b\" after", u"a\"b"},
        {"TMultiString", "", Names{u""}},
        {"TMultiString", "\"x&#10;\"", Names{u"x"}},
        {"TMultiString", "\"&#10;x\"", Names{u"", u"x"}},
        {"Tdword", "\" 7\"", 7U},
        {"Tqword", "4294967296", std::uint64_t{1} << 32},
        {"TBinaryValue", "QU JD", Bytes{0x41, 0x42, 0x43}},
        {"TTypedBinaryValue", "\" abcdef ;QQ==\"", TypedBinary{0xABCDEF, {0x41}}},
    };
    for (const auto& row : cases) {
        Data data = 99U;
        EXPECT_OK(ReadByHand(row.type, row.text, data)) << row.text;
        EXPECT_EQ(data, row.expected) << row.text;
    }
}

TEST_F(RegistryValue, TextThatDoesNotSuitItsTypeChangesNothing) {
    const struct {
        const char* type;
        const char* text;
        std::uint32_t code = kCannotReadValue;
    } cases[] = {
        {"Tdword", "4294967296"},
        {"Tdword", "\"7 \""},
        {"Tdword", "0x7"},
        {"Tdword", ""},
        {"Tqword", "18446744073709551616"},
        {"TBinaryValue", "QQ"},
        {"TTypedBinaryValue", "00000004"},
        {"TTypedBinaryValue", "4;AQID"},
        {"TTypedBinaryValue", "0000000G;AQID"},
        {"TTypedBinaryValue", "00000004;A"},
        {"tstring", "x", 0xBE0063},
        {"", "x", 0xBE0063},
    };
    for (const auto& row : cases) {
        Data data = 99U;
        EXPECT_CODE(ReadByHand(row.type, row.text, data), row.code) << row.type << ' ' << row.text;
        EXPECT_EQ(data, Data(99U));
    }
}

}  // namespace
}  // namespace Testing
