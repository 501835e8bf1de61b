#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>

#include <corvalux/base/safe_assert.h>
#include <corvalux/core/security/scoped_context.h>

#include "fixtures.h"
#include "support/temp_dir.h"

namespace Security {
namespace {

using Common::Here;
using testing::HasSubstr;

void ReportAsCaller(const char* expression) {
    const ScopedContext caller(Here(), Testing::TokenOf(Testing::kNobody));
    Common::SafeAssert(expression, "f.cpp", 1);
}

void ReportOnAThreadOfTheProcess(const char* expression) {
    std::thread([expression] { Common::SafeAssert(expression, "f.cpp", 1); }).join();
}

TEST(WhatTheProcessKeeps, AssertionLogIsTheProcessesWhoeverReportsFirst) {
    SKIP_UNLESS_ROOT("to report first as another user");
    const struct {
        const char* log;
        bool exists;
    } logs[] = {{"absent, in a folder that everyone may write to", false}, {"an existing file of root's", true}};
    const struct {
        const char* first;
        void (*report)(const char*);
        void (*then)(const char*);
    } firsts[] = {{"in a caller's identity", ReportAsCaller, ReportOnAThreadOfTheProcess},
                  {"on a thread of the process", ReportOnAThreadOfTheProcess, ReportAsCaller}};
    for (const auto& [log, exists] : logs) {
        for (const auto& order : firsts) {
            const char* const first = order.first;
            const Testing::TempDir folder;
            ASSERT_EQ(chmod(folder.Path().c_str(), 01777), 0);
            const std::string path = folder / "assert.log";
            if (exists) {
                Testing::WriteFile(path, "");
                ASSERT_EQ(chmod(path.c_str(), 0644), 0);
            }
            Testing::InChildProcess([&] {
                setenv("QUENDRY_SAFE_ASSERT", "log", 1);
                setenv("QUENDRY_SAFE_ASSERT_LOGFILE", path.c_str(), 1);
                order.report("first");
                order.then("second");
            });

            struct stat status {};
            ASSERT_EQ(stat(path.c_str(), &status), 0) << log << ", " << first;
            EXPECT_EQ(status.st_uid, 0U) << log << ", " << first;
            EXPECT_EQ(status.st_mode & 0777U, exists ? 0644U : 0600U) << log << ", " << first;
            const std::string contents = Testing::ReadFile(path);
            EXPECT_THAT(contents, HasSubstr("Assertion failed: first")) << log << ", " << first;
            EXPECT_THAT(contents, HasSubstr("Assertion failed: second")) << log << ", " << first;
        }
    }
}

}  // namespace
}  // namespace Security
