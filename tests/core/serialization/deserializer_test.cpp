#include <cstdlib>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "packets.h"
#include "support/errors.h"

namespace {

using namespace Serialization;
using namespace Testing;
using namespace std::string_view_literals;

constexpr std::uint32_t kInconsistent = 0x9C0002;
constexpr std::uint32_t kNoData = 0x9C0004;

Common::Error ReadError(Deserializer& in, const FieldDescriptor& field) {
    return Thrown([&] { ReadNumber(in, field); });
}

/// Runs the checks in a new process in which an assertion is only logged, and expects the log to match `reports`.
void ExpectReports(const testing::Matcher<const std::string&>& reports, const std::function<void()>& checks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("QUENDRY_SAFE_ASSERT", "log", 1);
    setenv("QUENDRY_SAFE_ASSERT_LOGFILE", "stderr", 1);
    EXPECT_EXIT((checks(), std::_Exit(testing::Test::HasFailure())), testing::ExitedWithCode(0), reports);
}

TEST(PacketDeserializer, TakesTheNextFieldOrElseTheFirstOfThatName) {
    // Few children are searched and many are indexed, to the same effect.
    for (const std::size_t padding : {0U, 100U}) {
        std::string fields = "<a>1</a><b>2</b><a>3</a><a>4</a><a>5</a>";
        for (std::size_t i = 0; i < padding; ++i) {
            fields += "<a>0</a>";
        }
        auto in = Open(Packet(fields));
        EXPECT_EQ(ReadNumber(in, "b"), 2U);
        EXPECT_EQ(ReadNumber(in, "a"), 1U);
        EXPECT_EQ(ReadNumber(in, "a"), 3U);
        EXPECT_CODE(ReadError(in, "absent"), kInconsistent);
        EXPECT_EQ(ReadNumber(in, "a"), 5U);
    }
}

TEST(PacketDeserializer, StrictFieldMustBeNextAndEveryReadCostsAChild) {
    auto in = Open(Packet("<a>1</a><b>2</b>"));
    FieldDescriptor strict("b");
    strict.StrictOrder = true;
    EXPECT_EQ(in.PeekNextField().Name, "a");
    EXPECT_CODE(ReadError(in, strict), kInconsistent);
    EXPECT_EQ(in.PeekNextField().Name, "b");
    EXPECT_EQ(ReadNumber(in, strict), 2U);
    EXPECT_EQ(in.PeekNextField().Name, "");

    const Common::Error error = ReadError(in, "a");
    ASSERT_CODE(error, kInconsistent);
    EXPECT_STREQ(error.Head()->Location().function, "Child");
}

TEST(PacketDeserializer, NestedObjectsInheritTheVersionUnlessTheyNameOne) {
    auto in =
        Open("<any version='1'><a version='5'>6<b version='0'><c version='x'><unread/></c></b></a><d>7</d></any>", 9);
    EXPECT_EQ(in.GetSubjectVersion(), 9U);
    EXPECT_EQ(in.EnterChild("a").EnterChild("").GetSubjectVersion(), 5U);
    EXPECT_EQ(ReadNumber(in, ""), 6U);
    EXPECT_EQ(in.EnterChild("b").EnterChild("c").GetSubjectVersion(), 5U);
    in.FinishReadMetaInfo("c").FinishReadMetaInfo("b").FinishReadMetaInfo("").FinishReadMetaInfo("a");
    EXPECT_EQ(in.GetSubjectVersion(), 9U);
    EXPECT_EQ(ReadNumber(in, "d"), 7U);
}

TEST(PacketDeserializer, FieldsWithTraitsReadBackAndSoDoThoseAfterThem) {
    const FieldDescriptor number = WithTraits("Number", {{"unit", "str", "ms"}});
    const FieldDescriptor list = WithTraits("List", {});
    XMLPacketSerializer out;
    out.Write(number, 1).BeginTag(list).Write("Item", 2).EndTag(list).Write("After", 3);

    auto in = Open(Finish(out));
    EXPECT_EQ(ReadNumber(in, number), 1U);
    EXPECT_EQ(ReadNumber(in.EnterChild(list), "Item"), 2U);
    EXPECT_EQ(in.PeekNextField().Name, "");
    EXPECT_EQ(ReadNumber(in.FinishReadMetaInfo(list), "After"), 3U);
}

TEST(PacketDeserializer, PacketMayBeABinaryDocument) {
    auto in = Open("BXML\2\1\1\1r\0\0\2\1a\0\00442\0\0\0"sv);
    EXPECT_EQ(ReadNumber(in, "a"), 42U);
}

TEST(PacketDeserializer, PacketWithoutARootIsInconsistentAndReportsNoAssertion) {
    ExpectReports(testing::Not(testing::HasSubstr("Assertion")), [] {
        for (const std::string_view packet : {
                 "<r><a>1</a>"sv, "not XML"sv, std::string_view(),
                 "BXML\2\1\0"sv,                   // A root id of 0: a document without an element.
                 "BXML\2\1\1\1r\1\1a\3x\0\0\0"sv,  // An attribute of odd length.
             }) {
            SCOPED_TRACE(testing::PrintToString(packet));
            auto in = Open(packet);
            EXPECT_CODE(ReadError(in, "a"), kInconsistent);
            EXPECT_CODE(ReadError(in, ""), kInconsistent);
            EXPECT_CODE(Thrown([&] { in.GetSubjectVersion(); }), kInconsistent);
            EXPECT_CODE(Thrown([&] { in.EnterChild("a"); }), kInconsistent);
            EXPECT_CODE(Thrown([&] { in.FinishReadMetaInfo("a"); }), kInconsistent);
            EXPECT_EQ(in.PeekNextField().Name, "");
        }
    });
}

TEST(PacketDeserializer, OnlyTheCurrentObjectCanBeLeftAndNeverTheRoot) {
    ExpectReports(testing::ContainsRegex("Inconsistent meta.*CurrentTag"), [] {
        auto in = Open("<r><a>1</a><b>2</b></r>", 9);
        EXPECT_CODE(Thrown([&] { in.FinishReadMetaInfo("a"); }), kInconsistent);
        EXPECT_EQ(ReadNumber(in, "a"), 1U);
        EXPECT_CODE(Thrown([&] { in.FinishReadMetaInfo("r"); }), kInconsistent);
        EXPECT_CODE(ReadError(in, "b"), kNoData);
        EXPECT_EQ(in.GetSubjectVersion(), 9U);
    });
}

}  // namespace
