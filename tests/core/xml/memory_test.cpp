#include <malloc.h>

#include <gtest/gtest.h>

#include "documents.h"

namespace {

using namespace Testing;

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/// Records with attributes, a short text and a long one, as a typical document of settings or results has.
std::string Records(std::size_t size) {
    constexpr std::string_view kWords[] = {"amber", "bridge", "cloud", "delta", "engine", "field", "garden"};
    std::string text = "<records>";
    for (std::size_t i = 0; text.size() < size; ++i) {
        std::string note;
        for (std::size_t word = 0; word < 4 + i % 20; ++word) {
            note += std::string(word == 0 ? "" : " ") + std::string(kWords[(i + word * 3) % std::size(kWords)]);
        }
        text += "<record id=\"" + std::to_string(i) + "\" kind=\"" + std::string(kWords[i % 7]) + "\" score=\"" +
                std::to_string(i % 1000) + ".25\"><name lang=\"en\">" + std::string(kWords[(i + 1) % 7]) + ' ' +
                std::string(kWords[(i + 2) % 7]) + "</name><position x=\"" + std::to_string(i % 10'000) + "\" y=\"" +
                std::to_string(i * 7 % 10'000) + "\"/><note>" + note + (i % 8 == 0 ? " &lt;a&gt;" : "") +
                "</note></record>";
    }
    return text + "</records>";
}

TEST(XmlMemory, TreeHoldsLittleMoreThanItsTextAsUtf16) {
#ifdef __has_feature
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer's heap is not malloc's";
#endif
#endif
    const std::string document = Records(2'000'000);
    Stream input(document);
    const std::size_t before = HeapInUse();
    const std::unique_ptr<xml_tag> root = xml_load_document(&input);
    const std::size_t held = HeapInUse() - before;
    ASSERT_NE(root, nullptr);
    // The texts alone take 1.2 bytes for each byte of the document. The bound is what the lean readers hold.
    EXPECT_LE(static_cast<double>(held) / static_cast<double>(document.size()), 3.8);
}

}  // namespace
