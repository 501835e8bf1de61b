/*
 * Compares the writer's output byte by byte for the flags, the layout and the escapes, then saves
 * a large set of awkward texts and reads them back to see that nothing changed. The last tests
 * concern the file rather than the document: an output that runs full must end with an error in
 * the file, and a null root must leave the file untouched.
 */
#include <gtest/gtest.h>

#include "documents.h"
#include "support/errors.h"

namespace {

using namespace Testing;
using namespace std::string_view_literals;

/// Takes `room` bytes and no more.
class SmallDisk final : public o_file {
public:
    explicit SmallDisk(std::size_t size) : room(size) {}

    // A short write sets no error here, it only reports the smaller count. The error that a test
    // finds afterwards comes from the code that uses the file.
    void Write(const void*, std::size_t count, std::size_t* done) override {
        *done = std::min(count, room);
        room -= *done;
    }
    void Flush() override { ++flushes; }

    std::size_t room;
    int flushes = 0;
};

TEST(XmlWriter, FlagsChooseThePrologueAndTheLayout) {
    // The attributes are given as b, a and are saved as a, b, the order in which the element keeps
    // them.
    const auto root = Load("<r b='2' a='1'><c>x</c><d><e/></d></r>").root;
    EXPECT_EQ(Save(*root, kXmlNoDeclaration), "<r a=\"1\" b=\"2\"><c>x</c><d><e/></d></r>\r\n");
    EXPECT_EQ(Save(*root, kXmlIndent | kXmlByteOrderMark),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
              "<r a=\"1\" b=\"2\">\r\n\t<c>x</c>\r\n\t<d>\r\n\t\t<e />\r\n\t</d>\r\n</r>\r\n");
}

// Next to a child one space is written as a line break, which the reader folds back into a space.
// Of two spaces only one can go that way, so the last case writes "  " as &#32; and a line break.
// Flat output of an element without children escapes its last space instead.
TEST(XmlWriter, SpacesNextToChildrenBecomeLineBreaks) {
    const struct {
        std::vector<std::u16string> texts;
        const char* flat;
        const char* indented;
    } cases[] = {
        {{u""}, "<r/>\r\n", "<r>\r\n</r>\r\n"},
        {{u"x "}, "<r>x&#32;</r>\r\n", "<r>\r\n\tx\r\n</r>\r\n"},
        {{u"x ", u" y"}, "<r>x\r\n<c/>\r\ny</r>\r\n", "<r>\r\n\tx\r\n\t<c />\r\n\ty\r\n</r>\r\n"},
        {{u" x", u"y "}, "<r>&#32;x<c/>y\r\n</r>\r\n", "<r>\r\n\t&#32;x\r\n\t<c />\r\n\ty\r\n</r>\r\n"},
        {{u" ", u"  "}, "<r>\r\n<c/>&#32;\r\n</r>\r\n", "<r>\r\n\t<c />\r\n\t&#32;\r\n</r>\r\n"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Save(*WithTexts(test.texts), kXmlNoDeclaration), test.flat);
        EXPECT_EQ(Save(*WithTexts(test.texts), kXmlNoDeclaration | kXmlIndent), test.indented);
    }
}

// The reader folds plain spaces that touch and trims those at the edges, so they alternate with
// references: three spaces alone become &#32; &#32;, but between c and d they become a plain one,
// &#32; and a plain one. The text saved as a CDATA section has a line feed and nothing that needs
// a reference. A \r, a lone surrogate or ]]> rules the section out, since references are not read
// inside it.
TEST(XmlWriter, EscapesExactlyWhatTheReaderWouldChangeOrRefuse) {
    const struct {
        std::u16string_view text;
        std::string inElement;
        // Follows inElement unless a case gives a third value.
        std::string inAttribute = inElement;
    } cases[] = {
        {u" ", "&#32;"},
        {u"   ", "&#32; &#32;"},
        {u"a b  c   d", "a b &#32;c &#32; d"},
        {u"x<y & z>'", "x&lt;y &amp; z>'"},
        {u"\"", "\"", "&quot;"},
        {u"\0\t\x1F\x7F"sv, "&#0;&#9;&#31;\x7F"},
        {u"é\u0120€\U0001F600", "é\u0120€\U0001F600"},
        {u"\xDC00\xD800x\xFFFE\xFFFF\xD800", "&#56320;&#55296;x&#65534;&#65535;&#55296;"},
        {u" <\n\t\U0001F600", "<![CDATA[ <\r\n\t\U0001F600]]>", "&#32;&lt;&#10;&#9;\U0001F600"},
        {u"x\r\ny", "x&#13;&#10;y"},
        {u"\n]]>", "&#10;]]>"},
        {u"\n\xD800", "&#10;&#55296;"},
    };
    for (const auto& test : cases) {
        xml_tag tag("r");
        tag.Text[0] = test.text;
        tag.SetAttribute("v", tag.Text[0]);
        EXPECT_EQ(Save(tag, kXmlNoDeclaration), "<r v=\"" + test.inAttribute + "\">" + test.inElement + "</r>\r\n");
    }
}

TEST(XmlWriter, EveryShortRunOfAwkwardPiecesComesBack) {
    // Three out of 17 pieces make 4913 texts. Neighbours also combine: \r with \n, ] with ]]>, and
    // the two lone surrogates into one valid pair.
    const std::u16string_view pieces[] = {u"",  u"a", u" ",   u"\n",   u"\r",     u"\t",     u"<",      u"&", u"\"",
                                          u"'", u"]", u"]]>", u"\0"sv, u"\xD800", u"\xDC00", u"\xFFFF", u"é"};
    xml_tag root("r");
    const auto add = [&root](const std::u16string& text) {
        xml_tag& child = root.AppendChild("c");
        child.Text[0] = text;
        child.SetAttribute("v", text);
    };
    for (const auto first : pieces) {
        for (const auto second : pieces) {
            for (const auto third : pieces) {
                add(std::u16string(first).append(second).append(third));
            }
        }
    }
    // Plain text is examined in blocks: try each flaw at every offset, and texts longer than the output buffer.
    for (std::size_t offset = 0; offset <= 20; ++offset) {
        // The last two have the low bytes 0x41 and 0x61, those of A and a, so a check that looked
        // at low bytes alone would take them for plain text.
        for (const char16_t* flaw : {u"  ", u"<", u"&", u"\"", u"\t", u"\u0141", u"\x8061"}) {
            add(std::u16string(20, u'a').insert(offset, flaw));
        }
    }
    add(std::u16string(40'000, u'a'));
    add(std::u16string(40'000, u' '));

    for (const std::uint32_t flags : {0U, kXmlIndent}) {
        const Loaded loaded = Load(Save(root, flags));
        ASSERT_TRUE(loaded.ok) << loaded.line << ':' << loaded.column;
        ASSERT_EQ(loaded.root->Children.size(), root.Children.size());
        for (std::size_t i = 0; i < root.Children.size(); ++i) {
            // Only the children are compared: indenting puts line breaks between them, which come
            // back as spaces in the root's own texts.
            ASSERT_EQ(loaded.root->Children[i]->Text, root.Children[i]->Text);
            ASSERT_EQ(loaded.root->Children[i]->Attributes, root.Children[i]->Attributes);
        }
    }
}

// A zero width space goes between hyphens that touch, so --- holds no -- any more. References mean
// nothing in a comment, so the lone surrogate becomes U+FFFD.
TEST(XmlWriter, CommentCannotEndItselfEarly) {
    xml_tag root("r");
    xml_tag& comment = root.AppendChild(kXmlCommentName);
    comment.Text[0] = u"-a--->\n\xD800\U0001F600<";
    // A comment's children are left out of the output.
    comment.AppendChild("unwritten");
    const std::string document = Save(root, kXmlNoDeclaration);
    EXPECT_EQ(document, "<r><!-- -a-\u200B-\u200B->\r\n\uFFFD\U0001F600< --></r>\r\n");
    EXPECT_EQ(Outline(document), "r()");
}

TEST(XmlWriter, FullDiskIsLeftInTheFilesError) {
    const auto root = WithTexts({std::u16string(50'000, u'x')});
    for (const std::uint32_t flags : {0U, kXmlBinary}) {
        const std::size_t size = Save(*root, flags).size();
        // One byte short is the hardest case, as only the very end of the output is lost. With
        // exactly enough room there must be no error.
        for (const std::size_t room : {std::size_t{0}, size / 2, size - 1, size}) {
            SmallDisk disk(room);
            xml_save_document(root.get(), &disk, flags);
            EXPECT_CODE(disk.GetError(), room == size ? 0 : 0x40004);
            // The file is flushed once, even after a write that fell short.
            EXPECT_EQ(disk.flushes, 1);
        }
    }
}

TEST(XmlWriter, NullRootLeavesTheFileAlone) {
    // With no room at all, even the byte order mark would leave an error if it were written.
    SmallDisk disk(0);
    xml_save_document(nullptr, &disk, kXmlByteOrderMark);
    EXPECT_OK(disk.GetError());
    EXPECT_EQ(disk.flushes, 0);
}

}  // namespace
