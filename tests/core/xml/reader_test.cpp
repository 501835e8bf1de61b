/*
 * Runs small documents through the reader and compares good ones by their outline and faulty ones
 * by the line and column reported. The tables repeat each document in pieces of unlimited size,
 * one byte and three bytes, so a result may not depend on where a read ends. The other tests cover
 * tokens longer than one read, the limit on nesting, an input that fails, and what becomes of a
 * tree that the caller passes in.
 */
#include <gtest/gtest.h>

#include "documents.h"
#include "support/errors.h"

namespace {

using namespace Testing;
using namespace std::string_view_literals;

// One byte at a time puts the end of a read at every place inside every token.
constexpr std::size_t kPieceSizes[] = {SIZE_MAX, 1, 3};

struct Reading {
    std::string_view document;
    std::string_view outline;
};

void ExpectReadings(std::initializer_list<Reading> readings) {
    for (const Reading& reading : readings) {
        for (const std::size_t pieceSize : kPieceSizes) {
            EXPECT_EQ(Outline(reading.document, pieceSize), reading.outline) << reading.document << " by " << pieceSize;
        }
    }
}

// Attributes come out sorted by name, so z, y, x in the document are x, y, z in the outline. A
// reference may have leading zeros, and a bare ]]> in a text is accepted as it stands.
TEST(XmlReader, ReadsMarkupAndSkipsWhatIsNotContent) {
    ExpectReadings({
        {"<a/>", "a()"},
        {"\xEF\xBB\xBF<?xml version='1.0'?>\n<!DOCTYPE a SYSTEM 'x'><!-- - -- > --><a></a\n>\r\n<!----><?p ? >?> ",
         "a()"},
        {"<_n:a-1.b z = \"it's\"y='\"q\">' x=''/>", "_n:a-1.b x= y=\"q\"> z=it's()"},
        {"<a>x<b><c/>y</b>z</a>", "a(x<b(<c()>y)>z)"},
        {"<a v='&lt;&#65;'>&lt;&gt;&amp;&apos;&quot;&#x4a;&#x4B;&#0000076;]]></a>", "a v=<A(<>&'\"JKL]]>)"},
        {"<a>\x7Fé€\U0001F600&#x10000;&#1114111;</a>", "a(\x7Fé€\U0001F600\U00010000\U0010FFFF)"},
        {"<a><![CDATA[ <b>  &amp; ]] ]\r\n\té]]]></a>", "a( <b>  &amp; ]] ]\n\té])"},
    });
}

// A run of white space becomes one space and is dropped at the start or end of an element or
// value. A space written as &#32; is content: "&#32; &#32;" stays three spaces. A CDATA section
// counts as content even when empty, so the space after it is kept.
TEST(XmlReader, NormalisesWhiteSpace) {
    ExpectReadings({
        {"<a>  x \t\r\n y z  </a>", "a(x y z)"},
        {"<a>x <b/> y</a>", "a(x <b()> y)"},
        {"<a>\n\t<b> </b>\n\t<b/>\n</a>", "a(<b()> <b()>)"},
        {"<a v=' p \n q ' w=' '/>", "a v=p q w=()"},
        {"<a v='&#32; p'>&#32; &#32;</a>", "a v=  p(   )"},
        {"<a> <!----> x <!----> <?p?>y<!---->z <!----></a>", "a(x yz)"},
        {"<a> <![CDATA[x]]> <![CDATA[y]]> </a>", "a(x y)"},
        {"<a><![CDATA[]]> x</a>", "a( x)"},
    });
}

// Preserving is inherited, and xml:space='default' further in does not end it: b keeps " x ".
// Attribute values are trimmed all the same, as v=' p ' shows. Line ends stay \r\n in a preserved
// text.
TEST(XmlReader, PreservesWhiteSpaceWhereAsked) {
    ExpectReadings({
        {"<a xml:space='preserve'>  x \r\n y  </a>\r\n", "a xml:space=preserve(  x \r\n y  )"},
        {"<a xml:space='preserve'><b v=' p ' xml:space='default'> x </b> </a>",
         "a xml:space=preserve(<b v=p xml:space=default( x )> )"},
        {"<a><b xml:space='preserve'> </b>x  y<c> z </c></a>", "a(<b xml:space=preserve( )>x y<c(z)>)"},
        // The run directly after such an element still belongs to it.
        {"<a><b xml:space='preserve'/><!---->  x  y</a>", "a(<b xml:space=preserve()>  x y)"},
    });
}

// Lines and columns start at 1. A column counts bytes, so é takes two, and a tab moves to the next
// stop of eight: in the fourth case a tab, x and a tab lead from column 1 to 9, 10 and 17. The sv
// suffix keeps the NUL inside a document, where a plain literal would end.
TEST(XmlReader, TellsWhereAFaultyDocumentWentWrong) {
    const struct {
        std::string_view document;
        std::uint32_t line;
        std::uint32_t column;
    } cases[] = {
        {"", 1, 1},
        {" x<a/>", 1, 2},
        {"<a>", 1, 4},
        {"<a>\n\tx\t</b>", 2, 17},
        {"<a></A>", 1, 4},
        {"<a></a/>", 1, 7},
        {"<a/>\r\n text", 2, 2},
        {"<a/><b/>", 1, 5},
        {"<a/><![CDATA[]]>", 1, 5},
        {"<a/>\0"sv, 1, 5},
        {"<1/>", 1, 1},
        {"<a><é/></a>", 1, 4},
        {"<a / >", 1, 4},
        {"<a v='1' v='2'/>", 1, 10},
        {"<a v/>", 1, 5},
        {"<a v=1/>", 1, 5},
        {"<a v='<'/>", 1, 7},
        {"<a v='x", 1, 8},
        {"<a>x&nbsp;</a>", 1, 5},
        {"<a>&amp</a>", 1, 4},
        {"<a>&#;</a>", 1, 4},
        {"<a>&#65</a>", 1, 4},
        {"<a>&#6a;</a>", 1, 4},
        {"<a>&#X41;</a>", 1, 4},
        {"<a>&#1114112;</a>", 1, 4},
        {"<a>&#x100000041;</a>", 1, 4},
        {"<a>xy\0</a>"sv, 1, 6},
        {"<a>xy\x01</a>", 1, 6},
        {"<a>é\xC0\x80</a>", 1, 6},
        {"<a>\x80</a>", 1, 4},
        {"<a>\xC3</a>", 1, 4},
        {"<a>\xE0\x9F\xBF</a>", 1, 4},
        {"<a>\xED\xA0\x80</a>", 1, 4},
        {"<a>\xEF\xBF\xBE</a>", 1, 4},
        {"<a>\xF0\x8F\xBF\xBF</a>", 1, 4},
        {"<a>\xF4\x90\x80\x80</a>", 1, 4},
        {"<a>\xF8\x88\x80\x80\x80</a>", 1, 4},
        {"<a>\xE2\x82", 1, 4},
        {"<a><![CDATA[\x01]]></a>", 1, 13},
        {"<a><![CDATA[x]]", 1, 16},
        {"<a><!--\x01--></a>", 1, 8},
        {"<a/><!-->", 1, 10},
        {"<a/><?>", 1, 8},
        {"<!DOCTYPEa><a/>", 1, 1},
        {"<!DOCTYPE a [<!ENTITY e 'x'>]><a/>", 1, 13},
    };
    for (const auto& test : cases) {
        for (const std::size_t pieceSize : kPieceSizes) {
            SCOPED_TRACE(testing::Message() << test.document << " by " << pieceSize);
            const Loaded loaded = Load(test.document, pieceSize);
            EXPECT_FALSE(loaded.ok);
            EXPECT_EQ(std::pair(loaded.line, loaded.column), std::pair(test.line, test.column));
        }
    }
}

TEST(XmlReader, TokensMayBeLongerThanOneRead) {
    const std::string name(100'000, 'n');
    // The final word keeps the text from ending in a space, which the reader would drop.
    const std::string words = Repeat("é word ", 20'000) + "end";
    const std::string element = "<" + name + " v='" + words + "'>" + words + "</" + name + ">";
    // Compared with EXPECT_TRUE because a failing EXPECT_EQ would print strings of several hundred
    // thousand bytes.
    EXPECT_TRUE(Outline(element) == name + " v=" + words + "(" + words + ")");

    const Loaded loaded = Load(Repeat("\n", 70'000) + element + "x");
    EXPECT_EQ(loaded.line, 70'001U);
    EXPECT_EQ(loaded.column, element.size() + 1);
}

TEST(XmlReader, NestingIsLimited) {
    // A depth of 2 gives <a><a></a></a>.
    const auto nested = [](std::size_t depth) { return Repeat("<a>", depth) + Repeat("</a>", depth); };
    EXPECT_TRUE(Load(nested(1024)).ok);
    EXPECT_FALSE(Load(nested(1025)).ok);
    EXPECT_FALSE(Load(nested(100'000)).ok);
}

TEST(XmlReader, FailedReadFailsEvenACompleteDocument) {
    Stream input("<a/>");
    // The stream hands out the whole document first and fails on the next read, so the reader has
    // to read on past the root's end to notice.
    input.errorAtEnd = Common::Error(0x40001, Common::Here());
    // This overload gives null on any failure, while the one that takes a root by reference can
    // leave a partial tree.
    EXPECT_EQ(xml_load_document(&input), nullptr);
    EXPECT_CODE(input.GetError(), 0x40001);
}

TEST(XmlReader, OldTreeIsReplacedByAsMuchAsWasRead) {
    // Nothing here deletes a tree: the reader replaces the one that root refers to, and the last
    // call leaves null.
    xml_tag* root = new xml_tag("old");
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    // The input ends while a and b are both open, and both stay in the tree.
    Stream cutShort("<a>x<b>");
    EXPECT_FALSE(xml_load_document(root, &cutShort, line, column));
    EXPECT_EQ(Outline(*root), "a(x<b()>)");

    // No element was read this time, so the partial tree from before must give way to null.
    Stream empty("");
    EXPECT_FALSE(xml_load_document(root, &empty, line, column));
    EXPECT_EQ(root, nullptr);
}

}  // namespace
