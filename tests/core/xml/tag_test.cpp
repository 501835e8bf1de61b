#include <gtest/gtest.h>

#include "documents.h"

namespace {

using namespace Testing;

TEST(XmlTag, AttributeIsReplacedAndAMissingOneGivesTheDefault) {
    xml_tag tag("r");
    tag.SetAttribute("a", u"old");
    tag.SetAttribute("a", u"");
    EXPECT_EQ(tag.GetAttribute("a", u"default"), u"");
    EXPECT_EQ(tag.GetAttribute("A", u"default"), u"default");
}

TEST(XmlTag, ChildGoesDirectlyAfterTheTextBeforeItsPosition) {
    const char* const expected[] = {"r(<new()>a<c()>b)", "r(a<new()><c()>b)", "r(a<c()>b<new()>)"};
    for (std::size_t position = 0; position < std::size(expected); ++position) {
        const auto root = WithTexts({u"a", u"b"});
        root->InsertChild(position, new xml_tag("new"));
        EXPECT_EQ(Outline(*root), expected[position]);
    }
}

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
    deepest->Parent = nullptr;
    root.reset();
}

}  // namespace
