#include <cctype>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

std::string WithoutSpaces(std::string text) {
    std::erase_if(text, [](unsigned char c) { return std::isspace(c) != 0; });
    return text;
}

std::string ReadFolder(const std::string& folder) {
    std::string contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        contents += entry.is_regular_file() ? Testing::ReadFile(entry.path()) : "";
    }
    return contents;
}

TEST(Documents, ShowOnlyCodeThatStandsInTheExamples) {
    constexpr std::string_view kOpening = "```cpp\n";
    const std::string examples = WithoutSpaces(ReadFolder(PROJECT_ROOT "/examples"));
    const std::string documents = Testing::ReadFile(PROJECT_ROOT "/README.md") + ReadFolder(PROJECT_ROOT "/docs");

    std::size_t start = documents.find(kOpening);
    ASSERT_NE(start, std::string::npos);
    for (; start != std::string::npos; start = documents.find(kOpening, start)) {
        start += kOpening.size();
        const std::string code = documents.substr(start, documents.find("```", start) - start);
        EXPECT_NE(examples.find(WithoutSpaces(code)), std::string::npos) << code;
    }
}

}  // namespace
