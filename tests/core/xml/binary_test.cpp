/*
 * Tests reading and writing of the binary XML form in its two versions: exact bytes, damaged or
 * overlong input, and limits on depth, attributes and memory. Documents are assembled from string
 * pieces and loaded either into a tree, which is compared as an outline or saved again, or through
 * Events, which shows the raw calls that the reader makes. The later tests build documents that
 * are small for the tree they describe, to check that the reader's memory stays in proportion.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <new>

#include <gtest/gtest.h>

#include <corvalux/core/xml/binary.h>

#include "documents.h"
#include "support/errors.h"
#include "support/process.h"

namespace {

using namespace Testing;
using namespace std::string_literals;

// Octal escapes, since a hexadecimal one would swallow the letters after it.
const std::string kVersion1 = "BXML\1\1";
const std::string kVersion2 = "BXML\2\1";
// Seven bits a byte, lowest first: four times 7 set bits and 4 more make 4,294,967,295, the
// largest 32-bit value.
const std::string kHugeInteger = "\377\377\377\377\17";

// clang-format off
// <r a="é">x<a r=""/>yz</r>
const std::string kSample1 = kVersion1 + "\0\1r" "\1" "\1\1a\2é" "\2" "\1x" "\1" "\1" "\0\0" "\1" "\0" "\2yz"s;
// <r a="é" a="2">x<a>(three raw bytes)</a>yz</r>
const std::string kSample2 = kVersion2 + "\7\1r" "\3\1a\4é" "\3\2" "2" "\0" "\2x" "\3" "\0" "\7raw" "\0" "\4yz" "\0"s;
// clang-format on

class Recorder final : public xml_reader_interface {
public:
    // Each event adds a short mark, so <a><b/></a> becomes {<a<b>>}. Attribute values are left
    // out.
    void StartDocument() override { events += '{'; }
    void EndDocument() override { events += '}'; }
    void StartTag(const std::string& name) override { events += '<' + name; }
    void EndTag() override { events += '>'; }
    void Attribute(const std::string& name, const std::u16string&) override { events += '@' + name; }
    void Text(const std::u16string& text) override { events += '(' + Common::Utf16ToUtf8(text) + ')'; }
    void Data(const std::string& bytes) override { events += '[' + bytes + ']'; }

    std::string events;
};

std::string Events(std::string_view document) {
    // The reader is called directly here and expects its input to start after the four letters of
    // the signature.
    Stream input(document.substr(4));
    Recorder recorder;
    xml_load_binary(&recorder, &input);
    return recorder.events;
}

TEST(BinaryXml, Version1SpellsEachNameOnce) {
    // The byte order mark flag adds nothing to the binary form: the output still starts with the
    // signature.
    EXPECT_EQ(Save(*Load("<r a='é'>x<a r=''/>yz</r>").root, kXmlBinary | kXmlByteOrderMark), kSample1);
    EXPECT_EQ(Outline(kSample1), "r a=é(x<a r=()>yz)");

    const std::string text(300, 't');
    const std::string document = kVersion1 + "\0\1r\0\1\254\2"s + text;
    EXPECT_EQ(Save(*WithTexts({Common::Widen(text)}), kXmlBinary), document);
    EXPECT_EQ(Outline(document), "r(" + text + ")");
}

TEST(BinaryXml, Version2KeepsTheFirstOfTwoAttributesAndDropsRawBytes) {
    // The reader reports both attributes and the raw bytes; it is the tree, outlined below, that
    // keeps the first value and drops the bytes.
    EXPECT_EQ(Events(kSample2), "{<r@a@a(x)<a[raw]>(yz)>}");
    EXPECT_EQ(Outline(kSample2), "r a=é(x<a()>yz)");

    const Loaded empty = Load(kVersion2 + '\0');
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.root, nullptr);
}

TEST(BinaryXml, ReadingEndsWithTheDocument) {
    const std::string bytes = kSample1 + "next";
    Stream input(bytes);
    EXPECT_TRUE(Load(input).ok);
    // The bytes after the document must stay in the stream, so the reader may not read ahead.
    EXPECT_EQ(input.rest, "next");
}

TEST(BinaryXml, DocumentCutAnywhereFails) {
    for (const std::string& document : {kSample1, kSample2}) {
        // The cuts start after the signature, and each must be reported as an error of the stream.
        for (std::size_t size = 4; size < document.size(); ++size) {
            Stream input(std::string_view(document).substr(0, size));
            EXPECT_FALSE(Load(input).ok) << size;
            EXPECT_CODE(input.GetError(), 0x40002);
        }
    }
}

TEST(BinaryXml, WhatTheFormCannotCarryFails) {
    // An integer may be padded to five bytes, as here, where \201\200\200\200\0 is 1; the cases
    // below go past that size or past 32 bits.
    EXPECT_EQ(Outline(kVersion1 + kHugeInteger + "\1r\0\201\200\200\200\0\0"s), "r()");
    for (const std::string& document : {
             "BXML\3\1\0\1r\0\1\0"s,
             kVersion1 + "\0\1r\0\0\0"s,                      // No text at all.
             kVersion1 + "\0\1r\0\201\200\200\200\200\0\0"s,  // An integer of six bytes.
             kVersion1 + "\0\1r\0\201\200\200\200\20\0"s,     // An integer of 33 bits.
             kVersion2 + "\1\1r\2\1a\3x\0\0\0"s,              // An attribute whose length marks raw bytes.
         }) {
        EXPECT_EQ(Outline(document), "failed") << testing::PrintToString(document);
    }
}

TEST(BinaryXml, HugeClaimsCostNothing) {
    for (const std::string& document : {
             kVersion1 + '\0' + kHugeInteger + "name",
             kVersion1 + "\0\1r\0\1"s + kHugeInteger + std::string(10'000, 't'),
             kVersion2 + "\1\1r\0"s + kHugeInteger + "raw",
         }) {
        Stream input(document);
        EXPECT_FALSE(Load(input).ok);
        // A length of 4 GiB may be claimed, but memory must not be requested for it before the
        // bytes are there.
        EXPECT_LE(input.largestRequest, 10'000U);
    }
    // On failure the end of the document is still reported, while the open element gets no end:
    // there is a "}" but no ">" before it.
    EXPECT_EQ(Events(kVersion1 + "\0\1r\0"s + kHugeInteger + '\0'), "{<r()}");
    EXPECT_EQ(Events(kVersion1 + "\0\1r\377"s), "{<r}");
}

/// A tree whose names are most of what its text form holds.
struct LongNamed {
    std::string description;
    std::unique_ptr<xml_tag> root;
};

std::vector<LongNamed> LongNamedTrees() {
    std::vector<LongNamed> trees;
    const auto wide = [&](std::string description, std::size_t children, std::size_t nameSize) {
        auto root = std::make_unique<xml_tag>("r");
        const std::string name(nameSize, 'w');
        for (std::size_t i = 0; i < children; ++i) {
            root->AppendChild(name);
        }
        trees.push_back({std::move(description), std::move(root)});
    };
    wide("3,000 elements of one 1,000-byte name", 3'000, 1'000);
    // Each child takes "<", the name and "/>": just under 64 MiB in all.
    wide("1,023 elements of one name of nearly 64 KiB", 1'023, 65'533);

    // Each level takes "<", the name, " ", the attribute's name, "=\"\">" and "</", the name, ">".
    const std::string name(21'800, 'd');
    // A level takes at most 3 * 21,800 + 9 = 65,409 bytes, so 1,024 of them make 66,978,816, just
    // below the 67,108,864 of 64 MiB.
    auto root = std::make_unique<xml_tag>(name);
    xml_tag* innermost = root.get();
    for (std::size_t depth = 1; depth <= kXmlMaxDepth; ++depth) {
        innermost->SetAttribute(name, u"");
        if (depth < kXmlMaxDepth) {
            innermost = &innermost->AppendChild(name);
        }
    }
    trees.push_back({"1,024 levels, each with an attribute, of one 21,800-byte name", std::move(root)});
    return trees;
}

TEST(BinaryXml, WhatTheWriterMakesOfATextFormOf64MiBReadsBack) {
    constexpr std::size_t kTextFormLimit = 64 << 20;
    for (const LongNamed& tree : LongNamedTrees()) {
        SCOPED_TRACE(tree.description);
        EXPECT_LE(Save(*tree.root, 0).size(), kTextFormLimit);
        const std::string binary = Save(*tree.root, kXmlBinary);
        const Loaded loaded = Load(binary);
        // The writer's output is the tree's own, byte for byte.
        EXPECT_TRUE(loaded.ok && Save(*loaded.root, kXmlBinary) == binary);
    }
}

// The length prefix is 4 << 14, or 65,536.
const std::string kLongName = "\200\200\4" + std::string(65'536, 'n');

std::string UsedAsElements(const std::string& name, std::size_t uses) {
    // The name is spelled out once, at the root; each child is five bytes that refer back to it.
    return kVersion2 + '\1' + name + "\0\0"s + Repeat("\1\0\0\0\0"s, uses) + '\0';
}

std::string Integer(std::size_t value) {
    // Seven bits a byte, lowest first, with the top bit set on all but the last. 300 becomes 0xAC
    // 0x02, since its low bits are 0x2C and 300 >> 7 is 2; zero is a single zero byte.
    std::string bytes;
    for (; value > 0x7F; value >>= 7) {
        bytes += static_cast<char>(0x80 | (value & 0x7F));
    }
    return bytes + static_cast<char>(value);
}

/// Children c, each with an attribute of that name.
std::string UsedAsAttributes(const std::string& name, std::size_t uses) {
    // Version 1 counts the texts around the children, one more than there are children. The first
    // child spells the name out, which leaves uses - 1 to refer to it.
    return kVersion1 + "\0\1r\0"s + Integer(uses + 1) + '\0' + "\1\1c\1\2" + name + "\0\1\0\0"s +
           Repeat("\1\1\2\0\1\0\0"s, uses - 1);
}

TEST(BinaryXml, NameUsedManyTimesIsHeldOnce) {
    for (const std::string& document : {UsedAsElements(kLongName, 20'000), UsedAsAttributes(kLongName, 20'000)}) {
        const Loaded loaded = Load(document);
        ASSERT_TRUE(loaded.ok);
        ASSERT_EQ(loaded.root->Children.size(), 20'000U);
        const xml_tag& first = *loaded.root->Children.front();
        const xml_tag& last = *loaded.root->Children.back();
        const std::string_view name = first.Attributes.empty() ? first.Name.view() : (*first.Attributes.begin()).first;
        const std::string_view lastName = last.Attributes.empty() ? last.Name.view() : (*last.Attributes.begin()).first;
        EXPECT_EQ(name.size(), 65'536U);
        // Equal pointers mean shared storage. Separate copies for 20,000 children would take 1.3
        // GB.
        EXPECT_EQ(name.data(), lastName.data());
    }
}

TEST(BinaryXml, TreeCostsNoMoreThanTheDocumentedBound) {
#ifdef __has_feature
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer ends the process when memory runs out";
#endif
#endif
    enum Outcome { kRefused, kRead, kOutOfMemory };
    // 64 MiB and 64 bytes for each byte of the document. The last is a 16 MiB document whose every 5 bytes are an
    // element of a 320-byte name.
    for (const std::string& document : {UsedAsElements(kLongName, 20'000), UsedAsAttributes(kLongName, 20'000),
                                        UsedAsElements("\300\2" + std::string(320, 'n'), 3'300'000)}) {
        SCOPED_TRACE(document.size());
        // The limit is set in a child process, so the test process keeps its own.
        Process child([&] {
            std::size_t mappedPages = 0;
            std::ifstream("/proc/self/statm") >> mappedPages;
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            // What is already mapped counts towards the limit and is added first. In the last
            // document a child has 5 * 64 = 320 bytes to itself, which a copy of its name alone
            // would use up.
            limit.rlim_cur = mappedPages * getpagesize() + (64 << 20) + 64 * document.size();
            setrlimit(RLIMIT_AS, &limit);
            try {
                return Load(document).ok ? kRead : kRefused;
            } catch (const std::bad_alloc&) {
                return kOutOfMemory;
            }
        });
        EXPECT_EQ(child.Wait(), kRead);
    }
}

TEST(BinaryXml, NestingIsLimited) {
    // The root is a level too, so 1,023 elements below it reach the limit of 1,024. The largest
    // depth would also exhaust the stack of a reader that recursed without a limit.
    for (const std::size_t below : {1023U, 1024U, 100'000U}) {
        const bool allowed = below == 1023;
        const std::string opened1 = kVersion1 + "\0\1a"s + Repeat("\0\2\0\0"s, below);
        const std::string opened2 = kVersion2 + "\1\1a"s + Repeat("\0\0\1"s, below);
        // The closing bytes make the document complete, so only its depth can make it fail.
        EXPECT_EQ(Load(opened1 + "\0\1\0"s + std::string(below, '\0')).ok, allowed);
        EXPECT_EQ(Load(opened2 + "\0\0\0"s + std::string(2 * below, '\0')).ok, allowed);
    }
}

TEST(BinaryXml, TooManyAttributesFailBeforeAnythingIsWritten) {
    // The long text comes before the child, so a writer that counted attributes only on reaching
    // it would already have written something.
    const auto root = WithTexts({std::u16string(50'000, u'x'), u""});
    xml_tag& child = *root->Children[0];
    for (int i = 0; i < 255; ++i) {
        child.SetAttribute("a" + std::to_string(i), u"v");
    }
    EXPECT_TRUE(Outline(Save(*root, kXmlBinary)) == Outline(*root));

    // This is the 256th attribute; 255 were still accepted above.
    child.SetAttribute("extra", u"v");
    const auto file = Common::MemoryFile::Create();
    EXPECT_FALSE(xml_save_binary(root.get(), file.get()));
    EXPECT_CODE(file->GetError(), 0x40003);
    EXPECT_EQ(file->GetSize(), 0U);
}

}  // namespace
