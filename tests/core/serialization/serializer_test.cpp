#include <gtest/gtest.h>

#include "packets.h"

namespace {

using namespace Serialization;
using namespace Testing;

constexpr std::uint32_t kFormat = XMLPacketSerializer::kDefaultFormat;

FieldDescriptor ForFilter(const char* name, std::uint32_t filter, std::uint64_t version = 0) {
    FieldDescriptor field(name, version);
    field.FilterVersion = filter;
    field.FilteredVersion = 7;
    return field;
}

TEST(PacketSerializer, WritesFieldsAndNestedObjectsInOrder) {
    XMLPacketSerializer out;
    out.Write("Id", 7U).Write("Name", u"ab").BeginTag({"Inner", 2}).Write({"Flag", 3}, true);
    out.BeginTag("").Write("", "bare").EndTag("");
    EXPECT_EQ(out.GetCurrentField().Name, "Inner");
    out.EndTag("Inner");
    EXPECT_EQ(out.GetCurrentField().Name, "");
    EXPECT_EQ(Finish(out),
              Packet(R"(<Id>7</Id><Name>ab</Name><Inner version="2"><Flag version="3">1</Flag>bare</Inner>)"));
}

TEST(PacketSerializer, HandsThePacketOutOnce) {
    XMLPacketSerializer out;
    const SharedBytes packet = out.GetResultArray();
    EXPECT_EQ(Common::AsText({packet.Data.get(), packet.Size}), Packet(""));
    EXPECT_EQ(Finish(out), "</XML_SERIALIZER>");
}

TEST(PacketSerializer, VersionFilterLeavesFieldsOutAndReplacesVersions) {
    const auto writeWith = [](std::uint32_t filter) {
        XMLPacketSerializer out(kFormat, filter);
        out.Write(ForFilter("a", 4, 1), 1).Write(ForFilter("b", 5, 1), 2).Write(ForFilter("c", 5), 3);
        return Finish(out.Write(ForFilter("d", 0, 1), 4).Write(ForFilter("", 4), 5));
    };
    EXPECT_EQ(writeWith(5), Packet(R"(<b version="7">2</b><c>3</c><d version="1">4</d>)"));
    EXPECT_EQ(writeWith(0), Packet(R"(<a version="1">1</a><b version="1">2</b><c>3</c><d version="1">4</d>5)"));
}

TEST(PacketSerializer, FilteredObjectLosesExactlyItsOwnTags) {
    XMLPacketSerializer out(kFormat, 5);
    out.BeginTag("Outer").BeginTag(ForFilter("Old", 4)).Write("a", 1);
    EXPECT_EQ(out.GetCurrentField().Name, "Outer");
    out.BeginTag("Kept").BeginTag(ForFilter("Older", 3)).Write("b", 2).EndTag("Older").EndTag("Kept");
    out.EndTag("Old").Write("c", 3).EndTag("Outer");
    EXPECT_EQ(Finish(out), Packet("<Outer><a>1</a><Kept><b>2</b></Kept><c>3</c></Outer>"));
}

TEST(PacketSerializer, TraitsComeLastInTheirField) {
    FieldDescriptor field = WithTraits("a", {{"n", "int", "1"}});
    field.ExtraTraits = std::make_shared<TraitList>(TraitList{{"m", "str", "x <\xE9"}});
    XMLPacketSerializer out;
    out.Write(field, 1).BeginTag("b").EndTag(WithTraits("b", {}));
    EXPECT_EQ(Finish(out),
              Packet(R"(<a>1<traits><trait  name="n" type="int">1</trait>)"
                     R"(<trait  name="m" type="str">x &lt;é</trait></traits></a><b><traits></traits></b>)"));
}

TEST(PacketSerializer, EndTagWithoutABeginningIsWrittenAsAsked) {
    XMLPacketSerializer out;
    EXPECT_EQ(Finish(out.EndTag("a")), Packet("</a>"));
}

}  // namespace
