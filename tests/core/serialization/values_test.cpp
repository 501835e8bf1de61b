/*
 * Checks how single values look inside a packet and what the reader makes of text, whether the
 * writer produced it or not. ExpectText ties the two directions together: a value must be written
 * as the given element content, and that content must read back as an equal value. The tests
 * beyond it feed ReadFrom odd, damaged or out-of-range text, often with an earlier value as second
 * argument, to show whether that value is replaced or kept. Where the reader must go on after a
 * failure, a test opens a packet and reads its fields in order.
 */
#include <locale.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>

#include <gtest/gtest.h>

#include <corvalux/base/base64.h>

#include "packets.h"
#include "support/errors.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace Serialization;
using namespace Testing;
using namespace std::string_literals;

constexpr std::uint32_t kNoData = 0x9C0004;
constexpr char kGuidText[] = "6B29FC40-CA47-1067-B31D-00DD010662DA";
constexpr Common::Guid kGuid{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

// The text is element content as it stands in the packet, escapes included, so one string serves
// as expected output and as input. It suits only values that compare equal after the trip: NaN
// would fail here.
template <typename Value>
void ExpectText(const Value& value, const std::string& text) {
    EXPECT_EQ(Written(value), Packet("<v>" + text + "</v>"));
    EXPECT_EQ(ReadFrom<Value>(text), value) << text;
}

template <typename Integer>
void ExpectLimits(const char* smallest, const char* largest) {
    ExpectText(std::numeric_limits<Integer>::min(), smallest);
    ExpectText(std::numeric_limits<Integer>::max(), largest);
}

std::string Base64(Common::ByteView bytes) {
    std::string text;
    Common::Base64Encode(text, bytes);
    return text;
}

TEST(PacketValues, NumbersTravelInDecimal) {
    ExpectLimits<bool>("0", "1");
    ExpectLimits<std::uint8_t>("0", "255");
    ExpectLimits<std::int16_t>("-32768", "32767");
    ExpectLimits<std::uint16_t>("0", "65535");
    ExpectLimits<std::int32_t>("-2147483648", "2147483647");
    ExpectLimits<std::uint32_t>("0", "4294967295");
    ExpectLimits<std::int64_t>("-9223372036854775808", "9223372036854775807");
    ExpectLimits<std::uint64_t>("0", "18446744073709551615");
    // Sixteen significant digits are enough for this double to come back equal.
    ExpectText(1.0 / 3, "0.3333333333333333");
    ExpectText(-2.5e-7, "-2.5e-07");
    // 1e15 has sixteen digits and is still written out; 1e16 would need seventeen and takes an
    // exponent.
    ExpectText(1e15, "1000000000000000");
    ExpectText(1e16, "1e+16");
    ExpectText(-std::numeric_limits<double>::infinity(), "-inf");
    // The sum is really 0.30000000000000004. Sixteen digits round it to 0.3, which is another
    // double, so only the writing is checked.
    EXPECT_EQ(Written(0.1 + 0.2), Packet("<v>0.3</v>"));
}

TEST(PacketValues, NumbersAreReadLeniently) {
    // The whole number is compared with zero: the low byte of 256 alone would give false. "true"
    // has no digits, counts as 0 and so replaces the earlier true.
    EXPECT_TRUE(ReadFrom("256", false));
    EXPECT_FALSE(ReadFrom("true", true));
    // Narrow types keep the low bits: 300 - 256 = 44, and -1 becomes the largest unsigned value.
    EXPECT_EQ(ReadFrom<std::uint8_t>("300"), 44);
    EXPECT_EQ(ReadFrom<std::uint32_t>("-1"), 4294967295U);
    // Space, sign and leading zero are passed over and the base stays ten: as octal, 042 would be
    // 34. Reading stops at the x.
    EXPECT_EQ(ReadFrom<std::int32_t>("&#32;+042x"), 42);
    // An integer without digits becomes 0 and does not keep the earlier 1, unlike a double, which
    // keeps its earlier value.
    EXPECT_EQ(ReadFrom<std::int32_t>("", 1), 0);
    // At 64 bits a number one past the range stops at the limit instead of wrapping.
    EXPECT_EQ(ReadFrom<std::uint64_t>("18446744073709551616"), UINT64_MAX);
    EXPECT_EQ(ReadFrom<std::int64_t>("-9223372036854775809"), INT64_MIN);
    EXPECT_EQ(ReadFrom("1e3x", 0.5), 1000);
    EXPECT_EQ(ReadFrom("abc", 0.5), 0.5);
}

/// What "%lf" makes of the text in the plain locale, or nothing when it finds no number.
std::optional<double> Scanned(const char* text) {
    const std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)> plain(
        newlocale(LC_ALL_MASK, "C", nullptr), &freelocale);
    // The locale is switched for this thread alone and must be switched back before the function
    // returns, because plain frees it then.
    const locale_t before = uselocale(plain.get());
    double number = 0;
    // sscanf gives 0 for text that does not match and EOF for text that ends first; both mean that
    // no number was found.
    const bool found = std::sscanf(text, "%lf", &number) == 1;
    uselocale(before);
    return found ? std::optional(number) : std::nullopt;
}

/// White space as character references, since the reader would drop it at the edges of an element.
std::string AsElementText(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        // isspace is undefined for a negative char, hence the cast. to_string takes the char as an
        // int, so a tab becomes "&#9;".
        escaped += std::isspace(static_cast<unsigned char>(c)) ? "&#" + std::to_string(c) + ';' : std::string(1, c);
    }
    return escaped;
}

TEST(PacketValues, DoubleIsReadAsScanfReadsIt) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // No row reads as this number, so getting it back proves that the earlier value was left
    // alone.
    constexpr double kUnchanged = -99.25;
    const struct {
        const char* text;
        double read;
    } cases[] = {
        // A prefix of a hexadecimal number or of "infinity" is no number, though strtod takes its start for one.
        {"0x", kUnchanged},
        {"0X", kUnchanged},
        {"0xg", kUnchanged},
        {"-0x", kUnchanged},
        {"+0x", kUnchanged},
        {" -0X", kUnchanged},
        {"0xx", kUnchanged},
        {"0xp1", kUnchanged},
        {"infin", kUnchanged},
        {"infini", kUnchanged},
        {"infinit", kUnchanged},
        {"-infin", kUnchanged},
        // Nor is a sign, a point or an exponent alone.
        {"", kUnchanged},
        {" \t\n", kUnchanged},
        {"abc", kUnchanged},
        {"-", kUnchanged},
        {"+-1", kUnchanged},
        {".", kUnchanged},
        {"-.", kUnchanged},
        {"e5", kUnchanged},
        {".e1", kUnchanged},
        // Numbers, with what follows them ignored.
        {"1e3x", 1000},
        {" \t\n\r\v\f7", 7},
        {"+.5", 0.5},
        {"1.", 1},
        {"1.e1", 10},
        {"-2.5e-7", -2.5e-7},
        {"1e", 1},
        {"1e+", 1},
        {"1e-x", 1},
        {"1.5e+3.2", 1500},
        {"1,5", 1},
        {"00x1", 0},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0},
        {"0x1p3", 8},
        {"0x1.8p1", 3},
        {"0x1P-2", 0.25},
        {"0xAbCp-1", 1374},
        {"0x1e", 30},
        {"0x1p", 1},
        {"0x1p-x", 1},
        {"0x1g", 1},
        {"0x.8", 0.5},
        {"0x.", 0},
        {"inf", kInf},
        {"+inf", kInf},
        {"-inf", -kInf},
        {"INFINITY", kInf},
        {"infinity1", kInf},
        {"infx", kInf},
        {"nan", kNaN},
        {"NaN", kNaN},
        {"nan(12ab)", kNaN},
        {"nan(", kNaN},
    };
    // NaN is unequal even to itself, so two of them need a check of their own.
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (const auto& [text, read] : cases) {
        // The table holds what the C library really does.
        const std::optional<double> scanned = Scanned(text);
        EXPECT_TRUE(same(scanned.value_or(kUnchanged), read))
            << text << " is scanned as " << scanned.value_or(kUnchanged);
        const double value = ReadFrom(AsElementText(text), kUnchanged);
        EXPECT_TRUE(same(value, read)) << text << " is read as " << value;
    }
}

TEST(PacketValues, DecimalPointIsAFullStopInEveryLocale) {
    const TempDir folder;
    // Defines a locale in which only the number format differs: its decimal point is a comma.
    WriteFile(folder / "source", "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n");
    Testing::Run({"localedef", "--quiet", "--force", "-i", folder / "source", folder / "comma"});
    // The C library looks for "comma" in LOCPATH, so this has to be set before setlocale. A
    // setlocale that fails changes nothing, so the skip has no locale to restore.
    setenv("LOCPATH", folder.Path().c_str(), 1);
    if (std::setlocale(LC_NUMERIC, "comma") == nullptr) {
        GTEST_SKIP() << "needs localedef and its character maps";
    }
    // Proves that the comma is in force; otherwise the checks below would pass without testing
    // anything.
    EXPECT_EQ(std::to_string(1.5), "1,500000");
    ExpectText(1.5, "1.5");
    // The comma ends the number even now: 1, not 1.5.
    EXPECT_EQ(ReadFrom("1,5", 0.5), 1);
    // The locale belongs to the whole process and would reach later tests.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(PacketValues, TextsComeBackUnchanged) {
    ExpectText(u""s, "");
    // A space at either edge, or after another space, becomes a reference, since the reader would
    // not keep it.
    ExpectText(u" a  <b> & \"€\" "s, "&#32;a &#32;&lt;b> &amp; \"€\"&#32;");
    // A line feed is written as CR LF inside CDATA and read back as a line feed alone.
    ExpectText(u"x\ny"s, "<![CDATA[x\r\ny]]>");
    // A carriage return, a NUL and a lone surrogate need references, and the line feed then
    // becomes one too. The s suffix keeps the NUL inside the string.
    ExpectText(u"x\r\n\0\xD800"s, "x&#13;&#10;&#0;&#55296;");
    // Each byte of narrow text travels as the character with the same number: 0xE9 as é, 0xFF as
    // ÿ.
    ExpectText("\xE9\xFF "s, "éÿ&#32;");
    ExpectText("\xE9\n"s, "<![CDATA[é\r\n]]>");
}

TEST(PacketValues, NarrowTextKeepsLowBytesUpToTheFirstNul) {
    // The euro sign is U+20AC, of which the byte 0xAC is left.
    EXPECT_EQ(ReadFrom("€&#0;rest", "old"s), "\xAC");
}

TEST(PacketValues, GuidChangesOnlyWhenItsTextIsOne) {
    ExpectText(kGuid, kGuidText);
    EXPECT_EQ(ReadFrom<Common::Guid>("6b29fc40-ca47-1067-b31d-00dd010662da"), kGuid);
    // Braces make the text invalid, so the earlier value stays instead of turning into zeros.
    EXPECT_EQ(ReadFrom("{00000000-0000-0000-0000-000000000000}", kGuid), kGuid);
}

TEST(PacketValues, BytesTravelInBase64) {
    ExpectText(Common::Bytes{0, 0xFF, 0xFE, 'A'}, "AP/+QQ==");
    // Empty text is a valid value of no bytes, so it replaces the earlier one.
    EXPECT_EQ(ReadFrom("", Common::Bytes{1}), Common::Bytes{});

    SharedBytes shared = ReadFrom<SharedBytes>("QU\r\n JD");
    EXPECT_EQ(Common::AsText({shared.Data.get(), shared.Size}), "ABC");
    // The writer goes by Size, not by what was once read into the buffer: "AB" is left of "ABC".
    shared.Size = 2;
    EXPECT_EQ(Written(shared), Packet("<v>QUI=</v>"));

    shared = ReadFrom("", shared);
    EXPECT_FALSE(shared.Data);
    EXPECT_EQ(Written(shared), Packet("<v></v>"));
}

TEST(PacketValues, DamagedBytesThrowAndLeaveTheNextFieldReadable) {
    // "QQ" lacks its padding and "QU-D" has a character outside the Base64 alphabet.
    auto in = Open(Packet("<a>QQ</a><b>QU-D</b><c>3</c>"));
    Common::Bytes bytes{1};
    SharedBytes shared;
    const Common::Error error = Thrown([&] { in.Read("a", bytes); });
    ASSERT_CODE(error, kNoData);
    EXPECT_EQ(error.Text(), u"SERIALIZER_ERROR_NO_DATA");
    EXPECT_STREQ(error.Head()->Location().function, "Read");
    // A failed read must not have touched its target.
    EXPECT_EQ(bytes, Common::Bytes{1});
    EXPECT_CODE(Thrown([&] { in.Read("b", shared); }), kNoData);
    EXPECT_EQ(ReadNumber(in, "c"), 3U);
}

TEST(PacketValues, ErrorComesBackWithItsCause) {
    const Common::Error sent = Common::Error(7, u"outer", Common::Here()).WithCause({8, u"inner", Common::Here()});
    Common::Error received;
    Open(Written(sent)).Read("v", received);
    EXPECT_CODE(received, 7);
    EXPECT_EQ(received.Cause().Text(), u"inner");
    // Success is the single byte 1.
    ExpectText(Common::Success, "AQ==");
}

TEST(PacketValues, DamagedErrorRecordIsNeverTakenForSuccess) {
    const Common::Error failure(7, u"failed", Common::Here());
    // A 1 followed by zeros counts as success, just as the bare byte 1 and empty text do, and
    // replaces the earlier failure.
    Common::Bytes codeZero(13);
    codeZero[0] = 1;
    for (const std::string& text : {""s, "AQ=="s, Base64(codeZero)}) {
        EXPECT_OK(ReadFrom(text, failure)) << text;
    }

    const Common::Bytes record = Common::Error::Serialize(failure);
    const Common::ByteView whole(record);
    // In turn: not Base64, a first byte of 2, a record cut after five bytes, and one that lacks
    // only its last byte. Each has to throw, since a quiet default could pass for success.
    for (const std::string& text : {"?"s, "Ag=="s, Base64(whole.first(5)), Base64(whole.first(whole.size() - 1))}) {
        EXPECT_CODE(Thrown([&] { ReadFrom<Common::Error>(text); }), kNoData) << text;
    }
}

}  // namespace
