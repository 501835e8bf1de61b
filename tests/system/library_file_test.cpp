#include <algorithm>
#include <sstream>

#include <gmock/gmock.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> Words(const std::string& text) {
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), {}};
}

TEST(LibraryFile, ExportsThe59FunctionsAndNothingElse) {
    const std::vector<std::string> expected = Words(Testing::ReadFile(PROJECT_ROOT "/tests/system/exports.txt"));
    ASSERT_EQ(expected.size(), 59U);
    const Testing::Outcome symbols = Testing::Run({"nm", "--dynamic", "--defined-only", "--just-symbols", LIBRARY});
    EXPECT_THAT(Words(symbols.output), testing::UnorderedElementsAreArray(expected));
}

}  // namespace
