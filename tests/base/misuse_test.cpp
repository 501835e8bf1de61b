#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string_view>
#include <thread>

#include <gmock/gmock.h>

#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>
#include <corvalux/base/safe_assert.h>
#include <corvalux/base/safe_close.h>
#include <corvalux/base/thread.h>
#include <corvalux/base/unique_fd.h>

#include "base/file_step.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace Common {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

constexpr int kAborted = 128 + SIGABRT;
const std::string kReport = "Assertion failed: 1 == 2, file f.cpp, line 3\n";

/// What a process with these settings writes to standard error when an assertion fails.
::Testing::Outcome FailAssertion(const char* mode, const std::string& logFile = "stderr") {
    ::Testing::Process child([&] {
        dup2(STDOUT_FILENO, STDERR_FILENO);
        setenv("QUENDRY_SAFE_ASSERT", mode, 1);
        setenv("QUENDRY_SAFE_ASSERT_LOGFILE", logFile.c_str(), 1);
        SafeAssert("1 == 2", "f.cpp", 3);
        return 0;
    });
    std::string output = child.ReadAll();
    return {child.Wait(), output};
}

TEST(SafeAssert, ReportsWithAStackTraceAndGoesOnByDefault) {
    const ::Testing::Outcome outcome = FailAssertion("");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_THAT(outcome.output, StartsWith(kReport));
    EXPECT_THAT(outcome.output, HasSubstr("__libc_start_main"));
}

TEST(SafeAssert, ModeIsANumberOrWords) {
    const std::tuple<const char*, int, std::string> cases[] = {
        {"0x24", kAborted, kReport}, {"24", kAborted, kReport},     {"log  abort", kAborted, kReport},
        {"log", 0, kReport},         {"log nonsense abort", 0, ""}, {"break", 0, ""},
    };
    for (const auto& [mode, exitCode, output] : cases) {
        const ::Testing::Outcome outcome = FailAssertion(mode);
        EXPECT_EQ(outcome.exitCode, exitCode) << mode;
        EXPECT_EQ(outcome.output, output) << mode;
    }
}

TEST(SafeAssert, AppendsToALogFileOrStaysOnStandardError) {
    const ::Testing::TempDir folder;
    FailAssertion("log", folder / "log");
    EXPECT_EQ(FailAssertion("log abort", folder / "log").output, "");
    EXPECT_EQ(::Testing::ReadFile(folder / "log"), kReport + kReport);
    EXPECT_EQ(FailAssertion("log", folder.Path()).output, kReport);
}

TEST(SafeAssert, LogFileIsANewOrRegularFileAndNothingElse) {
    const ::Testing::TempDir folder;
    FailAssertion("log", folder / "new");
    struct stat status {};
    ASSERT_EQ(stat((folder / "new").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode, S_IFREG | 0600U);

    ::Testing::WriteFile(folder / "kept", "kept\n");
    ASSERT_EQ(symlink((folder / "kept").c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    // With a reader there, a writer's open would not block, and what it wrote would show here.
    const UniqueFd reader(open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    for (const char* name : {"link", "fifo"}) {
        EXPECT_EQ(FailAssertion("log", folder / name).output, kReport) << name;
    }
    EXPECT_EQ(::Testing::ReadFile(folder / "kept"), "kept\n");
    char byte = 0;
    EXPECT_EQ(read(reader.Get(), &byte, 1), 0);
}

TEST(SafeAssert, LogFileThatIsSwappedWhileItIsOpenedIsNotWrittenTo) {
    const ::Testing::TempDir folder;
    const std::string log = folder / "log";
    ::Testing::WriteFile(folder / "kept", "kept\n");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    const UniqueFd reader(open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    const auto linkTo = [&](const char* target) {
        return [&log, path = folder / target] { unlink(log.c_str()), symlink(path.c_str(), log.c_str()); };
    };
    const struct {
        const char* what;
        bool exists;
        FileStep step;
        std::function<void()> change;
    } cases[] = {
        {"a link to a file, before the open", true, FileStep::Open, linkTo("kept")},
        {"a link to a FIFO, before the open", true, FileStep::Open, linkTo("fifo")},
        {"a link to a file, before the log is made", false, FileStep::Create, linkTo("kept")},
    };
    for (const auto& row : cases) {
        const char* const what = row.what;
        unlink(log.c_str());
        if (row.exists) {
            ::Testing::WriteFile(log, "");
        }
        ::Testing::Process child([&] {
            dup2(STDOUT_FILENO, STDERR_FILENO);
            setenv("QUENDRY_SAFE_ASSERT", "log", 1);
            setenv("QUENDRY_SAFE_ASSERT_LOGFILE", log.c_str(), 1);
            Common::Testing::SetFileStepHook([&, done = false](FileStep now, int, const char* name) mutable {
                if (!done && now == row.step && name == std::string_view("log")) {
                    done = true;
                    row.change();
                }
            });
            SafeAssert("1 == 2", "f.cpp", 3);
            return 0;
        });
        EXPECT_EQ(child.ReadAll(), kReport) << what;
        EXPECT_EQ(child.Wait(), 0) << what;
    }
    EXPECT_EQ(::Testing::ReadFile(folder / "kept"), "kept\n");
    char byte = 0;
    EXPECT_EQ(read(reader.Get(), &byte, 1), 0);
}

TEST(Mutex, UnlockByAThreadThatDoesNotOwnItIsReportedAndChangesNothing) {
#ifdef __has_feature
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the thread sanitizer reports a stranger's unlock itself, and fails the process for it";
#endif
#endif
    ::Testing::Process child([]() NO_THREAD_SAFETY_ANALYSIS {
        dup2(STDOUT_FILENO, STDERR_FILENO);
        setenv("QUENDRY_SAFE_ASSERT", "log", 1);
        Mutex mutex;
        mutex.Lock();
        std::thread([&mutex]() NO_THREAD_SAFETY_ANALYSIS { mutex.Unlock(); }).join();
        // Had the stranger released it, this would be reported too.
        mutex.Unlock();
        return 0;
    });
    const std::string output = child.ReadAll();
    EXPECT_EQ(child.Wait(), 0);
    const std::string report = "Assertion failed: ret == 0 && \"Probably unlock from non-owner thread!\"";
    EXPECT_THAT(output, HasSubstr(report));
    EXPECT_EQ(output.find(report), output.rfind(report));
}

TEST(Thread, OneThatIsNotWaitedForIsReportedAndRunsOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto abandon = [] {
        setenv("QUENDRY_SAFE_ASSERT", "log", 1);
        Event proceed(true, false);
        Event finished(true, false);
        {
            const Thread thread([&] {
                proceed.Wait();
                finished.Set();
                return 0U;
            });
        }
        proceed.Set();
        finished.Wait();
        _exit(0);
    };
    EXPECT_EXIT(abandon(), testing::ExitedWithCode(0), "not called for destroying thread");
}

TEST(SafeClose, DoubleCloseDoesWhatTheEnvironmentSaidAtLoad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int kNotOpen = 999;
    unsetenv("QUENDRY_SAFE_CLOSE");
    EXPECT_EXIT(SafeClose(kNotOpen), testing::KilledBySignal(SIGABRT), "");
    setenv("QUENDRY_SAFE_CLOSE", "please break", 1);
    EXPECT_EXIT(SafeClose(kNotOpen), testing::KilledBySignal(SIGTRAP), "");
    setenv("QUENDRY_SAFE_CLOSE", "ignore", 1);
    EXPECT_EXIT(_exit(-SafeClose(kNotOpen)), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace Common
