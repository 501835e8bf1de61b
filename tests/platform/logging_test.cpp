/*
 * Checks what the log hands to a sink and what it writes to standard error. LoggingToSink records
 * each line as "channel|level|text" for comparison. The output to standard error is read from a
 * child process, so that the environment and the redirected descriptor of the test itself stay as
 * they are.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <corvalux/platform/log.h>

#include "support/process.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

class LoggingToSink : public testing::Test {
protected:
    LoggingToSink() {
        Logging_SetSink([this](const Logging::Record& record) {
            lines.push_back(std::string(record.channel) + '|' + std::to_string(record.level) + '|' +
                            std::string(record.text));
            lastTag = record.tag;
        });
    }
    // The sink holds a pointer to the fixture, so it must be removed before the fixture goes.
    ~LoggingToSink() override { Logging_SetSink(nullptr); }

    std::vector<std::string> lines;
    Logging::LineTag lastTag;
};

TEST_F(LoggingToSink, LineArrivesWholeWithItsChannelAndPosition) {
    const std::string longText(5000, 'x');
    Logging::LogWithTagFormat(Logging::Failure, Logging::kChannel, "%d, %s", Logging::Here(), 24, longText.c_str());
    // The check of the position counts two lines back from itself, so nothing may be put between
    // this call and that check.
    Logging::LogWithTagFormat(Logging::Info, Logging::kDefaultChannel, "100%%", Logging::Here());

    EXPECT_EQ(lastTag.line, __LINE__ - 2);
    EXPECT_STREQ(lastTag.file, __FILE__);
    EXPECT_THAT(lines, ElementsAre("corvalux|4|24, " + longText, "default|2|100%"));
}

TEST_F(LoggingToSink, ErrorArrivesWithItsCausesAndSuccessDoesNot) {
    const Common::Error cause(2, "The disk is full.", Common::Here());
    Logging::LogError(Logging::Failure, "jobs", Common::Error(1, "Cannot save.", Common::Here()).WithCause(cause));
    Logging::LogError(Logging::Failure, "jobs", Common::Success);

    EXPECT_THAT(lines, ElementsAre(AllOf(StartsWith("jobs|4|"), HasSubstr("Cannot save."), HasSubstr("disk is full"))));
}

TEST_F(LoggingToSink, SinkThatMisbehavesDoesNotDisturbTheWriter) {
    int calls = 0;
    // The sink removes itself while it runs and then uses its capture, so the writer must keep the
    // function alive until it returns. It also must not hold a lock that Logging_SetSink would
    // wait for.
    Logging_SetSink([&calls](const Logging::Record&) {
        Logging_SetSink(nullptr);
        ++calls;
        errno = EIO;
        throw std::runtime_error("no room");
    });

    // Differs from the value the sink sets, so the check can tell whether errno was restored.
    errno = EMFILE;
    Logging::LogWithTagFormat(Logging::Info, nullptr, "first", Logging::Here());
    EXPECT_EQ(errno, EMFILE);
    Logging::LogWithTagFormat(Logging::Info, nullptr, "second", Logging::Here());
    EXPECT_EQ(calls, 1);
}

std::string StandardErrorWith(const char* setting) {
    Testing::Process child([setting] {
        // Process reads only the child's standard output, so standard error is sent there too.
        dup2(STDOUT_FILENO, STDERR_FILENO);
        setting != nullptr ? setenv("CORVALUX_LOG", setting, 1) : unsetenv("CORVALUX_LOG");
        Logging::LogWithTagFormat(Logging::Warning, Logging::kChannel, "From %s", {"peer.cpp", "Read", 7},
                                  "\x1b[2J\n[corvalux] fatal: forged");
        return 0;
    });
    return child.ReadAll();
}

TEST(Logging, IsSilentUnlessTheEnvironmentAsksAndThenCannotBeForged) {
    EXPECT_EQ(StandardErrorWith(nullptr), "");
    // The escape byte becomes "?", and the text after the line break is indented by four spaces,
    // so it cannot pass for a log line of its own.
    EXPECT_EQ(StandardErrorWith("stderr"),
              "[corvalux] warning: From ?[2J\n    [corvalux] fatal: forged (peer.cpp:7)\n");
}

}  // namespace
