#include <gtest/gtest.h>

#include <corvalux/base/base64.h>
#include <corvalux/base/numbers.h>
#include <corvalux/base/text.h>
#include <corvalux/base/version.h>

#include "base/module_path.h"

namespace Common {
namespace {

using namespace std::string_literals;

TEST(Text, ConvertsBothWaysAndOnlyUtf16StopsAtNul) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", ""},
        {u"a\u007F\u0080\u07FF\u0800\uFFFF", "a\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {u"\xD83D", "\xED\xA0\xBD"},
    };
    for (const auto& [wide, narrow] : cases) {
        std::u16string out = u"old";
        EXPECT_TRUE(Utf8ToUtf16(out, narrow + "\0rest"s));
        EXPECT_EQ(out, wide + u"\0rest"s);
        EXPECT_EQ(Utf16ToUtf8(wide + u"\0rest"s), narrow);
    }
}

TEST(Text, InvalidUtf8IsReportedAndReplaced) {
    // An overlong form is never the character that it spells.
    const std::pair<std::string, std::u16string> cases[] = {
        {"\xC0\x80", u"\uFFFD"},         {"\xC0\xB1", u"\uFFFD"}, {"t\xE0\x80\xB1", u"t\uFFFD"},
        {"\xF0\x80\x81\x81", u"\uFFFD"}, {"\xFF", u"\uFFFD"},     {"\xF4\x90\x80\x80", u"\uFFFD"},
        {"\xE2\x82", u"\uFFFD\uFFFD"},   {"\xC3z", u"\uFFFDz"},
    };
    for (const auto& [narrow, wide] : cases) {
        std::u16string out;
        EXPECT_FALSE(Utf8ToUtf16(out, narrow));
        EXPECT_EQ(out, wide);
    }
}

TEST(Text, PlaceholdersAreFilledOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"a{1}b{0}c{1}", "a{0}bxc{0}"}, {"{0}{2}{0}", "x{2}{0}"}, {"{x}{}{{0}{0", "{x}{}{x{0"}, {"{0x}{00}", "{0x}x"}};
    for (const auto& [pattern, expected] : cases) {
        EXPECT_EQ(FormatString(pattern, {"x", "{0}"}), expected);
    }
    EXPECT_EQ(FormatString(u"é{0}", {u"ü"}), u"éü");
}

TEST(Text, UpperCasingMayLengthenTheText) {
    std::u16string text = u"straße iя";
    EXPECT_TRUE(ToUpperCase(text));
    EXPECT_EQ(text, u"STRASSE IЯ");
}

TEST(Numbers, ParseUnsignedTakesThreeNotationsAndNothingElse) {
    for (const char16_t* text : {u"31", u"  0x1F ", u"000X1f", u"1Fh", u"1fH "}) {
        std::uint64_t value = 0;
        EXPECT_TRUE(ParseUnsigned(value, text, 10));
        EXPECT_EQ(value, 31U);
    }
    for (const char16_t* text :
         {u"", u" ", u"1 2", u"0x", u"x1", u"1x1", u"0x1h", u"h", u"1F", u"-1", u"18446744073709551616"}) {
        std::uint64_t value = 0;
        EXPECT_FALSE(ParseUnsigned(value, text, 10)) << Utf16ToUtf8(text);
    }
}

TEST(Numbers, DecimalConversionsAreLenient) {
    EXPECT_EQ(ParseUInt32(" 4294967298 apples"), 2U);
    EXPECT_EQ(ParseUInt32(std::string(63, '0') + "7"), 0U);
    EXPECT_EQ(ParseUInt32FromWide(u"12x"), 12U);
    EXPECT_EQ(StrToInt32("-5"), -5);
}

TEST(Numbers, HexFlagsAddPrefixSuffixAndEnd) {
    const std::pair<std::uint32_t, std::u16string> cases[] = {
        {0, u"000000FF...."}, {0x64, u"0x000000FFh\0"s}, {0x30, u"0X000000FF.."}, {0x50, u"0000000FFH.."}};
    for (const auto& [flags, expected] : cases) {
        std::u16string out(12, u'.');
        FormatHex32(out.data(), 255, flags);
        EXPECT_EQ(out, expected);
    }
}

TEST(Base64, RoundTripsAndIsStrictAboutAllButWhiteSpace) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""}, {"A", u"QQ=="}, {"AB", u"QUI="}, {"ABC", u"QUJD"}, {"\xFB\xFF\xBF\x00"s, u"+/+/AA=="}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64Encode(AsBytes(bytes)), text);
        EXPECT_EQ(AsText(Base64Decode(text).value()), bytes);
    }
    EXPECT_EQ(AsText(Base64Decode(" Q\tQ=\r\n= ").value()), "A");
    for (const char* text : {"QQ", "QUI", "QQ=", "Q===", "====", "QUI==", "QUJD=", "QQ==QQ==", "QQ-_", "QUJ\xC4"}) {
        EXPECT_FALSE(Base64Decode(text)) << text;
    }
}

TEST(Base64, ByPointersItStaysInTheCallersAreaAndMayDoWithoutPadding) {
    /// The bytes, or "-" for a failure, strictly and not.
    const auto decode = [](std::u16string_view text, bool strict) {
        constexpr std::uint8_t kGuard = 0xEE;
        Bytes area((text.size() * 3 + 6) / 4 + 1, kGuard);
        const std::uint8_t* end =
            Base64Decode(area.data(), text.data(), text.data() + text.size(), kBase64DecodeTable.data(), strict);
        EXPECT_EQ(area.back(), kGuard) << Utf16ToUtf8(text);
        const std::uint8_t* const start = area.data();
        return end != nullptr ? std::string(AsText({start, end})) : "-";
    };
    const std::tuple<std::u16string_view, std::string, std::string> cases[] = {
        {u"QUJD", "ABC", "ABC"},  {u"QQ", "-", "A"},
        {u"QUI", "-", "AB"},      {u"Q", "-", "-"},
        {u"QQ = =\n", "A", "A"},  {u"QQ=x", "-", "-"},
        {u"QU\u0149=", "-", "-"}, {u"////", "\xFF\xFF\xFF", "\xFF\xFF\xFF"},
    };
    for (const auto& [text, strict, lax] : cases) {
        EXPECT_EQ(decode(text, true), strict) << Utf16ToUtf8(text);
        EXPECT_EQ(decode(text, false), lax) << Utf16ToUtf8(text);
    }

    const std::uint8_t bytes[] = {'A', 'B'};
    char16_t text[4] = {};
    EXPECT_EQ(std::u16string_view(text, Base64Encode(text, bytes, bytes + 1, kBase64Alphabet, false)), u"QQ");
    EXPECT_EQ(std::u16string_view(text, Base64Encode(text, bytes, bytes + 2, kBase64Alphabet, false)), u"QUI");
}

TEST(Version, ComparesByPartsAndKeepsItsText) {
    EXPECT_EQ(Version("5.1 beta").Compare(Version(5, 1, 0, 0)), 0);
    EXPECT_EQ(Version("5.1 beta").Text(), "5.1 beta");
    EXPECT_EQ(Version("1.2.3.4").Compare(Version(1, 2, 3, 5)), -1);
    EXPECT_EQ(Version("1.10").Compare(Version("1.9.9.9")), 1);
    EXPECT_EQ(Version(1, 2, 3, 4).Text(), "1.2.3.4");
}

TEST(Path, DotsAreResolvedAndNeverLeadAboveTheRoot) {
    const std::array<std::string, 3> cases[] = {
        {"/a/b", "../c/./d", "/a/c/d"}, {"/", "../x", "/x"}, {"/a", "/b//c/", "/b/c"}, {"/a", "../..", "/"}};
    for (auto [base, path, expected] : cases) {
        NormalizePath(base, path);
        EXPECT_EQ(base, expected);
    }
    EXPECT_TRUE(GetModulePath().starts_with('/') && GetModulePath().ends_with("/bin/base_test")) << GetModulePath();
}

}  // namespace
}  // namespace Common
