#pragma once

#include <cstdint>
#include <ostream>
#include <utility>

#include <gtest/gtest.h>

#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>

namespace Common {

void PrintTo(const Error& error, std::ostream* out);
void PrintTo(const Guid& guid, std::ostream* out);

}  // namespace Common

namespace Testing {

testing::AssertionResult HasCode(const Common::Error& error, std::uint32_t code);

/// The Error that the action throws, or success.
template <typename Action>
Common::Error Thrown(Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const Common::Error& error) {
        return error;
    }
    return Common::Success;
}

}  // namespace Testing

// Each prints the whole chain when it fails.
#define EXPECT_OK(error) EXPECT_TRUE(::Testing::HasCode(error, 0))
#define ASSERT_OK(error) ASSERT_TRUE(::Testing::HasCode(error, 0))
#define EXPECT_CODE(error, code) EXPECT_TRUE(::Testing::HasCode(error, code))
#define ASSERT_CODE(error, code) ASSERT_TRUE(::Testing::HasCode(error, code))
