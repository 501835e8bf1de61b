#include <gtest/gtest.h>

#include <corvalux/core/xml/binary.h>

#include "documents.h"
#include "support/errors.h"

namespace {

using namespace Testing;
using namespace std::string_literals;

// Octal escapes, since a hexadecimal one would swallow the letters after it.
const std::string kVersion1 = "BXML\1\1";
const std::string kVersion2 = "BXML\2\1";
const std::string kHugeInteger = "\377\377\377\377\17";

// clang-format off
// <r a="é">x<a r=""/>yz</r>
const std::string kSample1 = kVersion1 + "\0\1r" "\1" "\1\1a\2é" "\2" "\1x" "\1" "\1" "\0\0" "\1" "\0" "\2yz"s;
// <r a="é" a="2">x<a>(three raw bytes)</a>yz</r>
const std::string kSample2 = kVersion2 + "\7\1r" "\3\1a\4é" "\3\2" "2" "\0" "\2x" "\3" "\0" "\7raw" "\0" "\4yz" "\0"s;
// clang-format on

class Recorder final : public xml_reader_interface {
public:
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
    Stream input(document.substr(4));
    Recorder recorder;
    xml_load_binary(&recorder, &input);
    return recorder.events;
}

TEST(BinaryXml, Version1SpellsEachNameOnce) {
    EXPECT_EQ(Save(*Load("<r a='é'>x<a r=''/>yz</r>").root, kXmlBinary | kXmlByteOrderMark), kSample1);
    EXPECT_EQ(Outline(kSample1), "r a=é(x<a r=()>yz)");

    const std::string text(300, 't');
    const std::string document = kVersion1 + "\0\1r\0\1\254\2"s + text;
    EXPECT_EQ(Save(*WithTexts({Common::Widen(text)}), kXmlBinary), document);
    EXPECT_EQ(Outline(document), "r(" + text + ")");
}

TEST(BinaryXml, Version2KeepsTheFirstOfTwoAttributesAndDropsRawBytes) {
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
    EXPECT_EQ(input.rest, "next");
}

TEST(BinaryXml, DocumentCutAnywhereFails) {
    for (const std::string& document : {kSample1, kSample2}) {
        for (std::size_t size = 4; size < document.size(); ++size) {
            Stream input(std::string_view(document).substr(0, size));
            EXPECT_FALSE(Load(input).ok) << size;
            EXPECT_CODE(input.GetError(), 0x40002);
        }
    }
}

TEST(BinaryXml, WhatTheFormCannotCarryFails) {
    EXPECT_EQ(Outline(kVersion1 + kHugeInteger + "\1r\0\201\200\200\200\0\0"s), "r()");
    for (const std::string& document : {
             "BXML\3\1\0\1r\0\1\0"s,
             kVersion1 + "\0\1r\0\0\0"s,                      // No text at all.
             kVersion1 + "\0\1r\0\201\200\200\200\200\0\0"s,  // An integer of six bytes.
             kVersion1 + "\0\1r\0\201\200\200\200\20\0"s,     // An integer of 33 bits.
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
        EXPECT_LE(input.largestRequest, 10'000U);
    }
    EXPECT_EQ(Events(kVersion1 + "\0\1r\0"s + kHugeInteger + '\0'), "{<r()}");
    EXPECT_EQ(Events(kVersion1 + "\0\1r\377"s), "{<r}");
}

TEST(BinaryXml, LongNameUsedManyTimesFails) {
    const auto withUses = [](const std::string& name, std::size_t uses) {
        return kVersion2 + '\1' + name + "\0\0"s + Repeat("\1\0\0\0\0"s, uses) + '\0';
    };
    const std::string longName = "\200\200\4" + std::string(65'536, 'n');
    EXPECT_TRUE(Load(withUses(longName, 10)).ok);
    EXPECT_TRUE(Load(withUses("\177" + std::string(127, 'n'), 10'000)).ok);

    const Loaded loaded = Load(withUses(longName, 10'000));
    EXPECT_FALSE(loaded.ok);
    EXPECT_LT(loaded.root->Children.size(), 100U);
}

TEST(BinaryXml, NestingIsLimited) {
    for (const std::size_t below : {1023U, 1024U, 100'000U}) {
        const bool allowed = below == 1023;
        const std::string opened1 = kVersion1 + "\0\1a"s + Repeat("\0\2\0\0"s, below);
        const std::string opened2 = kVersion2 + "\1\1a"s + Repeat("\0\0\1"s, below);
        EXPECT_EQ(Load(opened1 + "\0\1\0"s + std::string(below, '\0')).ok, allowed);
        EXPECT_EQ(Load(opened2 + "\0\0\0"s + std::string(2 * below, '\0')).ok, allowed);
    }
}

TEST(BinaryXml, TooManyAttributesFailBeforeAnythingIsWritten) {
    const auto root = WithTexts({std::u16string(50'000, u'x'), u""});
    xml_tag& child = *root->Children[0];
    for (int i = 0; i < 255; ++i) {
        child.SetAttribute("a" + std::to_string(i), u"v");
    }
    EXPECT_TRUE(Outline(Save(*root, kXmlBinary)) == Outline(*root));

    child.SetAttribute("extra", u"v");
    const auto file = Common::MemoryFile::Create();
    EXPECT_FALSE(xml_save_binary(root.get(), file.get()));
    EXPECT_CODE(file->GetError(), 0x40003);
    EXPECT_EQ(file->GetSize(), 0U);
}

}  // namespace
