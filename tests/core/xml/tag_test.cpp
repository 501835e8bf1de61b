/*
 * Builds elements in memory, changes them and checks their attributes, their texts and how they
 * are freed. Most results are compared as outlines, which show each text in its place among the
 * children. An element keeps one text more than it has children, so inserting a child has to add a
 * text and removing one has to join the two around it.
 */
#include <gtest/gtest.h>

#include "documents.h"

namespace {

using namespace Testing;

TEST(XmlTag, AttributeIsReplacedAndAMissingOneGivesTheDefault) {
    xml_tag tag("r");
    tag.SetAttribute("a", u"old");
    tag.SetAttribute("a", u"");
    // An empty value is still a value, so the default is not used.
    EXPECT_EQ(tag.GetAttribute("a", u"default"), u"");
    // Names are compared with regard to case.
    EXPECT_EQ(tag.GetAttribute("A", u"default"), u"default");
}

TEST(XmlTag, AttributesStayInTheOrderOfTheirBytesAndTakeValuesOfTheirOwn) {
    xml_tag tag("r");
    // The last name to sort is é: its first byte is 0xC3, which comes after z only if bytes are
    // compared as unsigned.
    for (const char* name : {"m", "\xC3\xA9", "b", "z", "a"}) {
        tag.SetAttribute(name, Common::Utf8ToUtf16(name));
    }
    // A value that is one of the element's own survives the change that it causes.
    tag.SetAttribute("c", tag.Attributes.find("z")->second);
    // Here the name exists already, so the value is overwritten, where the line above inserts a
    // new attribute.
    tag.SetAttribute("m", tag.Attributes.find("a")->second);
    EXPECT_EQ(Outline(tag), "r a=a b=b c=z m=a z=z \xC3\xA9=\xC3\xA9()");
}

TEST(XmlTag, TextsKeepTheirPlacesThroughGrowthAndSelfAssignment) {
    const auto root = std::make_unique<xml_tag>("r");
    std::string expected = "r(";
    // Past several powers of two, where the texts move to a larger block.
    for (int i = 0; i < 40; ++i) {
        root->AppendChild("c");
        // Lengths cycle through 0, 1 and 2, so a text that lands one place off shows in the
        // outline.
        root->Text[i] = std::u16string(i % 3, u'x');
        expected += std::string(i % 3, 'x') + "<c()>";
    }
    EXPECT_EQ(Outline(*root), expected + ")");
    // The last of the 41 texts is still empty here. It takes "xx" from place 2 and then passes it
    // on to the first.
    root->Text.back() = root->Text[2];
    root->Text[0] = root->Text.back();
    EXPECT_EQ(root->Text.front(), u"xx");
    EXPECT_EQ(root->Text.back(), u"xx");
    EXPECT_EQ(root->Text.size(), 41U);
}

// The position is the number of existing texts that stay ahead of the new child. An empty text
// fills the gap: at position 1, a<c()>b becomes a<new()><c()>b.
TEST(XmlTag, ChildGoesDirectlyAfterTheTextBeforeItsPosition) {
    const char* const expected[] = {"r(<new()>a<c()>b)", "r(a<new()><c()>b)", "r(a<c()>b<new()>)"};
    for (std::size_t position = 0; position < std::size(expected); ++position) {
        const auto root = WithTexts({u"a", u"b"});
        root->InsertChild(position, new xml_tag("new"));
        EXPECT_EQ(Outline(*root), expected[position]);
    }
}

// Two spaces that meet become one, and a space that ends up at the start or end of the element is
// dropped. In the sixth case "a " keeps its space because another child follows.
TEST(XmlTag, RemovingAChildLeavesNoDoubledOrDanglingSpace) {
    const struct {
        std::vector<std::u16string> texts;
        std::size_t removed;
        const char* expected;
    } cases[] = {
        {{u"a ", u" b"}, 0, "r(a b)"},
        {{u"a ", u""}, 0, "r(a)"},
        {{u"", u" b"}, 0, "r(b)"},
        {{u"a", u"b"}, 0, "r(ab)"},
        {{u"a ", u"b"}, 0, "r(a b)"},
        {{u"a ", u"", u"z"}, 0, "r(a <c()>z)"},
        {{u"a", u"", u" z"}, 1, "r(a<c()> z)"},
    };
    for (const auto& test : cases) {
        const auto root = WithTexts(test.texts);
        // RemoveChild detaches the child without freeing it, so it is owned here and can be
        // offered a second time, which must be refused.
        const std::unique_ptr<xml_tag> child(root->Children[test.removed]);
        EXPECT_TRUE(root->RemoveChild(child.get()));
        EXPECT_FALSE(root->RemoveChild(child.get()));
        EXPECT_EQ(Outline(*root), test.expected);
    }
}

TEST(XmlTag, TreeOfAnyDepthIsFreedWithoutOverflowingTheStack) {
    auto root = std::make_unique<xml_tag>("r");
    xml_tag* deepest = root.get();
    for (int level = 0; level < 200'000; ++level) {
        deepest = &deepest->AppendChild("c");
    }
    // With this link cut, the freeing cannot rely on climbing back up from the deepest element
    // through Parent.
    deepest->Parent = nullptr;
    root.reset();
}

}  // namespace
