#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include <corvalux/core/security/identity.h>

#include "support/errors.h"
#include "support/process.h"

namespace Testing {

/// An id that no user database has an account or a group for.
inline constexpr uid_t kStranger = 54321;

/// A token for a user whose group has the same id.
inline Security::Token TokenOf(uid_t id) {
    return Security::CreatePosixToken(Common::Here(), {id, id});
}

/// Runs checks that change the whole process in a child, and fails the test when they fail there.
inline void InChildProcess(const std::function<void()>& checks) {
    std::fflush(stdout);
    Process child([&checks] {
        EXPECT_OK(Thrown(checks));
        std::fflush(stdout);
        return testing::Test::HasFailure() ? 1 : 0;
    });
    const std::string output = child.ReadAll();
    EXPECT_EQ(child.Wait(), 0) << output;
}

}  // namespace Testing
